// Transitions and @keyframes animations on real pages, stepped by the page clock the system
// interface reports: values part way at the times asked, timing functions, the limit on
// running motions, and a still page once nothing moves.
#include "shells/desktop/pages/rml/motion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shells/desktop/pages/rml/effects.h"
#include "tests/shells/desktop/pages/rml/page_fixture.h"

namespace Rml::motion_tests {
namespace {

using page_fixture::page;

// The page clock, set by the test.
class Clock final : public SystemInterface {
 public:
  // Returns whatever time the test last set. frameAt stores it just before each frame, so every
  // Update sees that time.
  double GetElapsedTime() override { return time; }
  // Keeps only messages whose type is ordered before LT_INFO.
  bool LogMessage(Log::Type type, const String& message) override {
    if (type < Log::LT_INFO) messages.push_back(message);
    return true;
  }
  double time = 0;
  std::vector<std::string> messages;
};

// clock is declared before engine, so it is built first and destroyed last, outliving the engine's
// Shutdown. Engine's constructor installs its own Messages object as the system interface, so the
// constructor body must install clock after that.
struct Fixture {
  Fixture() { SetSystemInterface(&clock); }
  Clock clock;
  page_fixture::Engine engine{256, 256};
  ElementDocument* load(const std::string& body, const std::string& style) {
    // Installed again at each load, so the page is read with this clock and message log.
    SetSystemInterface(&clock);
    return engine.load(page(body, style));
  }
  // Returns engine.frame(), which is false when the raster's picture did not change. The tests use
  // this to see that a finished or paused motion draws nothing new.
  bool frameAt(double time) {
    clock.time = time;
    return engine.frame();
  }
};

TEST(PageMotion, a_transition_moves_with_the_page_clock) {
  Fixture f;
  ElementDocument* document = f.load("<div id=\"box\"></div>",
                                     "#box{width:100px;height:10px;background:#fff;"
                                     "transition:width 1s linear} #box.wide{width:200px}");
  ASSERT_NE(document, nullptr);
  Element* box = document->GetElementById("box");
  // This first frame styles the box before the class changes. The next frame sees the change, and
  // that is what starts the transition, at that frame's time.
  f.frameAt(0);
  box->SetClass("wide", true);
  struct Case {
    double time;
    float width;
  };
  // Linear over 1 s from 100 to 200, so at 0.5 s the width is 100 + 100 x 0.5 = 150.
  const Case cases[] = {{0, 100}, {0.5, 150}, {1.0, 200}};
  for (const Case& c : cases) {
    f.frameAt(c.time);
    EXPECT_NEAR(box->GetBox().size.x, c.width, 1) << "at " << c.time;
  }
  // Finished: nothing is styled or drawn again.
  EXPECT_TRUE(document->Animating().empty());
  EXPECT_FALSE(f.frameAt(1.5));
  EXPECT_FALSE(f.frameAt(2.0));
}

TEST(PageMotion, the_page_clocks_steps_put_a_transition_at_their_times) {
  Fixture f;
  ElementDocument* document = f.load("<div id=\"box\"></div>",
                                     "#box{width:100px;height:10px;transition:width 1s linear}"
                                     "#box.wide{width:200px}");
  ASSERT_NE(document, nullptr);
  Element* box = document->GetElementById("box");
  f.frameAt(0.5);
  box->SetClass("wide", true);
  // Steps of about 1/12 s after the start: at 1.0833 the width should be about 100 + 8.33 = 108.3.
  for (const double time : {1.0, 1.0833, 1.1667, 1.25}) {
    if (time == 1.0) {
      f.frameAt(time);  // the change is seen here: the transition starts at 1.0
      continue;
    }
    f.frameAt(time);
    EXPECT_NEAR(box->GetBox().size.x, 100 + 100 * (time - 1.0), 1) << "at " << time;
  }
}

TEST(PageMotion, keyframes_animate_with_their_timing) {
  Fixture f;
  ElementDocument* document =
      f.load("<div id=\"fade\"></div><div id=\"steps\"></div><div id=\"eased\"></div>",
             "@keyframes fade { from { opacity: 0 } to { opacity: 1 } }"
             "@keyframes grow { 0% { width: 0px } 100% { width: 100px } }"
             "#fade{width:10px;height:10px;background:#fff;animation:fade 2s linear}"
             "#steps{height:10px;animation:grow 1s steps(4) forwards}"
             "#eased{height:10px;animation-name:grow;animation-duration:1s;"
             "animation-iteration-count:infinite;animation-direction:alternate}");
  ASSERT_NE(document, nullptr);
  const auto opacity = [&] {
    return document->GetElementById("fade")->GetComputedValues().opacity;
  };
  const auto width = [&](const char* id) { return document->GetElementById(id)->GetBox().size.x; };
  // The first frame, at 10, starts all three animations, so 10 counts as their time zero.
  f.frameAt(10);
  EXPECT_NEAR(opacity(), 0, 0.001);
  f.frameAt(10.5);
  // fade is 2 s linear from 0 to 1, so 0.5 s in it stands at 0.25.
  EXPECT_NEAR(opacity(), 0.25, 0.001);
  struct Case {
    double time;
    float steps;
  };
  // steps(4) holds each quarter's start value: 0.1 s gives 0, 0.3 s gives 1 of 4 steps (25), 0.6 s
  // gives 50, and 0.9 s gives 75. At 1.5 s it has ended, and forwards keeps the last keyframe,
  // 100.
  for (const Case& c :
       {Case{10.1, 0}, Case{10.3, 25}, Case{10.6, 50}, Case{10.9, 75}, Case{11.5, 100}}) {
    f.frameAt(c.time);
    EXPECT_NEAR(width("steps"), c.steps, 0.5) << "at " << c.time;
  }
  // Alternate: the second cycle runs back, eased the same way.
  f.frameAt(11.5);
  // #eased names no timing function, so it uses ease. 1.5 s in is half way through the backward
  // cycle, giving 0.8024 of 100 px.
  EXPECT_NEAR(width("eased"), 80.24f, 0.5) << "ease is 0.8024 half way";
  // The clock is set back to 10.1 to read the width 0.1 s into the forward cycle, the value the
  // backward cycle should match at 11.9.
  f.frameAt(10.1);
  const float going = width("eased");
  f.frameAt(11.9);
  EXPECT_NEAR(width("eased"), going, 0.5) << "0.9 into the backward cycle is 0.1 of the way";
  // The fade has ended without fill: the page's own opacity again; the infinite one runs on.
  f.frameAt(13);
  EXPECT_EQ(opacity(), 1);
  // Only #eased still counts as animating. #steps ended at 11 and keeps its last width through
  // forwards, but it is no longer listed.
  EXPECT_EQ(document->Animating().size(), 1u);
}

TEST(PageMotion, a_paused_animation_holds_still_and_goes_on_from_where_it_stood) {
  Fixture f;
  ElementDocument* document =
      f.load("<div id=\"box\"></div>",
             "@keyframes grow { from { width: 0px } to { width: 100px } }"
             "#box{height:10px;background:#fff;animation:grow 1s linear forwards}"
             "#box.held{animation-play-state:paused}");
  ASSERT_NE(document, nullptr);
  Element* box = document->GetElementById("box");
  const auto width = [&] { return box->GetBox().size.x; };
  f.frameAt(10);
  f.frameAt(10.4);
  // Started at 10 and running 1 s linear to 100 px, so at 10.4 the width is 40.
  EXPECT_NEAR(width(), 40, 0.5);
  box->SetClass("held", true);
  // A frame at the same time picks up the pause, holding the animation at 0.4 of its progress.
  f.frameAt(10.4);
  // Held: the same width and the same drawing, frame after frame.
  f.frameAt(11);
  EXPECT_NEAR(width(), 40, 0.5);
  // The count of geometries compiled so far. If it is unchanged after the held frames, nothing was
  // rebuilt for drawing.
  const std::int64_t compiled = f.engine.context->Work().geometries_compiled;
  EXPECT_FALSE(f.frameAt(12));
  EXPECT_FALSE(f.frameAt(20));
  EXPECT_NEAR(width(), 40, 0.5);
  EXPECT_EQ(f.engine.context->Work().geometries_compiled, compiled);
  // Let go at 20, it runs the 0.6 s it had left.
  box->SetClass("held", false);
  f.frameAt(20);
  f.frameAt(20.3);
  // 0.4 s before the pause plus 0.3 s since gives 0.7 of 100 px.
  EXPECT_NEAR(width(), 70, 0.5);
  f.frameAt(21);
  EXPECT_NEAR(width(), 100, 0.5);
  EXPECT_TRUE(document->Animating().empty());
}

TEST(PageMotion, transforms_of_unlike_shapes_meet_part_by_part) {
  Fixture f;
  ElementDocument* document =
      f.load("<div id=\"turn\"></div><div id=\"move\"></div>",
             "div{width:100px;height:100px;transition:transform 1s linear}"
             "#turn{transform:scale(1)} #turn.on{transform:rotate(90deg)} #move{transform:scale(2)}"
             "#move.on{transform:translateX(50px) rotate(90deg)}");
  ASSERT_NE(document, nullptr);
  Element* turn = document->GetElementById("turn");
  Element* move = document->GetElementById("move");
  f.frameAt(0);
  turn->SetClass("on", true);
  move->SetClass("on", true);
  // The second frame at 0 sees both class changes, so both transitions start at 0, and 0.5 is half
  // way.
  f.frameAt(0);
  f.frameAt(0.5);
  // Rebuilds a matrix from the computed transform text for a 100 x 100 box. The check fails if
  // that text can't be read.
  const auto matrixOf = [](Element* e) {
    Matrix4f m;
    EXPECT_TRUE(Effects::Transform(e->GetComputedValues().transform, {100, 100}, m));
    return m;
  };
  // Half way to a quarter turn is an eighth of a turn, not a shrunken one.
  const float c = std::sqrt(0.5f);
  const Matrix4f t = matrixOf(turn);
  // Entries are read as m(row, column). A 45 degree turn has cos = sin = sqrt(0.5), with sin below
  // the diagonal and -sin above it.
  EXPECT_NEAR(t(0, 0), c, 1e-4);
  EXPECT_NEAR(t(1, 0), c, 1e-4);
  EXPECT_NEAR(t(0, 1), -c, 1e-4);
  // From scale 2 to a quarter turn moved 50 px: scale 1.5, an eighth of a turn, moved 25 px
  // (about the box's centre, which the origin adds after).
  const Matrix4f m = matrixOf(move);
  EXPECT_NEAR(m(0, 0), 1.5f * c, 1e-4);
  EXPECT_NEAR(m(1, 0), 1.5f * c, 1e-4);
  EXPECT_NEAR(m(0, 1), -1.5f * c, 1e-4);
  EXPECT_NEAR(m(0, 3), 25, 1e-3);
}

TEST(PageMotion, undeclared_values_transition_from_and_back_to_their_initial_ones) {
  Fixture f;
  ElementDocument* document =
      f.load("<div id=\"box\"></div>",
             "#box{width:100px;height:100px;transition:transform 1s linear, opacity 1s linear}"
             "#box.on{transform:translateX(100px);opacity:0}");
  ASSERT_NE(document, nullptr);
  Element* box = document->GetElementById("box");
  const auto shift = [&] {
    Matrix4f m;
    const String& text = box->GetComputedValues().transform;
    EXPECT_TRUE(text.empty() || Effects::Transform(text, {100, 100}, m)) << text;
    return m(0, 3);
  };
  const auto opacity = [&] { return box->GetComputedValues().opacity; };
  f.frameAt(0);
  box->SetClass("on", true);
  f.frameAt(0);
  f.frameAt(0.5);
  // Half way through 1 s linear, translateX 0 to 100 gives 50, and opacity 1 to 0 gives 0.5.
  EXPECT_NEAR(shift(), 50, 0.01);
  EXPECT_NEAR(opacity(), 0.5, 0.001);
  f.frameAt(1);
  EXPECT_NEAR(shift(), 100, 0.01);
  EXPECT_NEAR(opacity(), 0, 0.001);
  // Back again, from where it stands.
  box->SetClass("on", false);
  f.frameAt(2);
  // The reverse starts at 2 from 100 and 0, so 0.25 s later the shift is 100 - 25 = 75 and the
  // opacity is 0.25.
  f.frameAt(2.25);
  EXPECT_NEAR(shift(), 75, 0.01);
  EXPECT_NEAR(opacity(), 0.25, 0.001);
  f.frameAt(3);
  // Back at the initial value, the transform text is empty again rather than a zero translation.
  EXPECT_EQ(box->GetComputedValues().transform, "");
  EXPECT_EQ(opacity(), 1);
  EXPECT_TRUE(document->Animating().empty());
}

TEST(PageMotion, blended_matrices_keep_their_ends_and_refuse_flat_ones) {
  Matrix4f a, b, flat;
  ASSERT_TRUE(Effects::Transform(
      "translate3d(10px, -20px, 5px) rotateX(30deg) rotateY(-50deg) skew(10deg, 5deg) "
      "scale3d(2, 0.5, 1.5)",
      {100, 100}, a));
  ASSERT_TRUE(Effects::Transform("perspective(400px) rotate3d(1, 2, 3, 120deg) scale(-1, 1)",
                                 {100, 100}, b));
  // scale(0) collapses every point to one, and Blend is expected to refuse that matrix, as it is
  // one holding a NaN.
  ASSERT_TRUE(Effects::Transform("scale(0)", {100, 100}, flat));
  struct Case {
    const char* name;
    const Matrix4f& from;
    const Matrix4f& to;
    float t;
    const Matrix4f& want;
  };
  const Case cases[] = {
      {"the start", a, b, 0, a},         {"the end", a, b, 1, b},
      {"a to itself", a, a, 0.37f, a},   {"b to itself", b, b, 0.6f, b},
      {"back at the start", b, a, 1, a},
  };
  for (const Case& c : cases) {
    Matrix4f got;
    ASSERT_TRUE(Effects::Blend(c.from, c.to, c.t, got)) << c.name;
    // Both matrices are divided by their (3,3) entry before comparing, so matrices that differ
    // only by an overall scale still match. A zero (3,3) in the result is taken as 1.
    const float w = got(3, 3) != 0 ? got(3, 3) : 1, v = c.want(3, 3);
    for (int i = 0; i < 16; ++i)
      EXPECT_NEAR(got.values[i] / w, c.want.values[i] / v, 1e-4) << c.name << " [" << i << "]";
  }
  Matrix4f got;
  EXPECT_FALSE(Effects::Blend(a, flat, 0.5f, got));
  Matrix4f nan;
  nan.values[3] = std::nanf("");
  EXPECT_FALSE(Effects::Blend(nan, a, 0.5f, got));
}

TEST(PageMotion, visibility_transitions_showing_all_the_way_while_either_end_shows) {
  Fixture f;
  ElementDocument* document =
      f.load("<div id=\"box\"></div>",
             "#box{width:10px;height:10px;background:#fff;visibility:visible;"
             "transition:visibility 1s linear}"
             "#box.gone{visibility:hidden}");
  ASSERT_NE(document, nullptr);
  Element* box = document->GetElementById("box");
  const auto visible = [&] { return box->GetComputedValues().visible; };
  f.frameAt(0);
  box->SetClass("gone", true);
  struct Case {
    double time;
    bool visible;
  };
  // Hiding, the box stays visible through 0.99 and is hidden only at the end, 1.0.
  for (const Case& c : {Case{0, true}, Case{0.5, true}, Case{0.99, true}, Case{1.0, false}}) {
    f.frameAt(c.time);
    EXPECT_EQ(visible(), c.visible) << "hiding, at " << c.time;
  }
  box->SetClass("gone", false);
  f.frameAt(2.0);
  // Showing, from the frame at 2.0, the box is visible at once, already at 2.01.
  for (const Case& c : {Case{2.01, true}, Case{2.5, true}, Case{3.0, true}}) {
    f.frameAt(c.time);
    EXPECT_EQ(visible(), c.visible) << "showing, at " << c.time;
  }
  EXPECT_TRUE(document->Animating().empty());
}

TEST(PageMotion, timing_functions_ease_as_written) {
  struct Case {
    const char* name;
    Motion::Timing timing;
    float p, eased;
  };
  Motion::Timing linear;
  // cubic-bezier(0, 0, 1, 1) is a straight line, so linear returns its input.
  linear.x1 = 0, linear.y1 = 0, linear.x2 = 1, linear.y2 = 1;
  // A default Timing is taken as ease here, and 0.5 must give 0.8024.
  Motion::Timing ease;
  Motion::Timing steps4;
  // Plain steps(4) jumps at the end of each step: 0.2 is still step 0, and 0.6 has taken 2 of 4
  // steps, 0.5.
  steps4.steps = true, steps4.count = 4;
  Motion::Timing start4 = steps4;
  // With jump-start the first jump comes at 0, so 0.01 already gives 0.25. With neither jump, 4
  // steps cover 3 intervals, so 0.5 is step 2 of 3, which is 2/3.
  start4.jump_start = true, start4.jump_end = false;
  Motion::Timing none4 = steps4;
  none4.jump_end = false;
  const Case cases[] = {
      {"linear", linear, 0.3f, 0.3f},
      {"ease at the middle", ease, 0.5f, 0.8024f},
      {"ease at the start", ease, 0, 0},
      {"ease at the end", ease, 1, 1},
      {"steps(4) holds the first quarter", steps4, 0.2f, 0},
      {"steps(4) holds the third quarter", steps4, 0.6f, 0.5f},
      {"steps(4) at the end", steps4, 1, 1},
      {"steps(4, start) jumps at once", start4, 0.01f, 0.25f},
      {"steps(4, jump-none) keeps both ends", none4, 0.5f, 2 / 3.0f},
      {"past the end", linear, 1.5f, 1},
      {"before the start", linear, -1, 0},
  };
  // Progress outside 0 to 1 is clamped: 1.5 gives 1 and -1 gives 0.
  for (const Case& c : cases) EXPECT_NEAR(Motion::Ease(c.timing, c.p), c.eased, 0.001) << c.name;
}

TEST(PageMotion, past_the_limit_new_motions_jump_to_their_end) {
  Fixture f;
  std::string boxes;
  // The divs are written with nothing between them, so the 70 boxes are all of #all's children.
  for (int i = 0; i < 70; ++i) boxes += "<div class=\"box\"></div>";
  ElementDocument* document =
      f.load("<div id=\"all\">" + boxes + "</div>",
             ".box{width:10px;height:1px;transition:width 10s linear} .wide .box{width:50px}");
  ASSERT_NE(document, nullptr);
  f.frameAt(0);
  Element* all = document->GetElementById("all");
  all->SetClass("wide", true);
  // The frame at 1 starts the transitions. At 2, 1 s of 10 s in, a running box is 10 + 40 x 0.1 =
  // 14 px wide, while a box past the limit already shows its end width, 50.
  f.frameAt(1);
  f.frameAt(2);
  int moving = 0, ended = 0;
  for (int i = 0; i < all->GetNumChildren(); ++i) {
    const float w = all->GetChild(i)->GetBox().size.x;
    if (std::abs(w - 14) < 0.5f) ++moving;
    if (std::abs(w - 50) < 0.5f) ++ended;
  }
  EXPECT_EQ(moving, Motion::kMaxRunning);
  EXPECT_EQ(ended, 70 - Motion::kMaxRunning);
}

TEST(PageMotion, motion_values_are_read_or_refused) {
  struct Case {
    const char* property;
    const char* value;
    bool read;
  };
  // Refused: a negative duration, an unknown property name, three times where only a duration and
  // a delay fit, steps(0), and a cubic-bezier x of 2, outside 0 to 1. A huge duration such as
  // 1e30s is still read.
  const Case cases[] = {
      {"transition", "width 1s linear", true},
      {"transition", "opacity 200ms ease-in 0.5s, transform 1s cubic-bezier(0.1, 0.7, 1, 0.1)",
       true},
      {"transition", "all 2s steps(4, jump-start)", true},
      {"transition", "width -1s", false},
      {"transition", "sparkle 1s", false},
      {"transition", "width 1s 2s 3s", false},
      {"transition-duration", "1s, 250ms", true},
      {"transition-timing-function", "steps(0)", false},
      {"transition-timing-function", "cubic-bezier(2, 0, 1, 1)", false},
      {"animation", "spin 2s infinite alternate both paused", true},
      {"animation", "spin 1e30s linear", true},
      {"animation", "spin 2s 3s 4s", false},
      {"animation-iteration-count", "infinite, 2.5", true},
      {"animation-direction", "sideways", false},
      {"animation-fill-mode", "both", true},
      {"animation-play-state", "paused", true},
  };
  for (const Case& c : cases) {
    Vector<Declaration> out;
    // ParseProperty returns whether the value was read; the declarations it fills are not
    // inspected.
    EXPECT_EQ(ParseProperty(c.property, c.value, out), c.read) << c.property << ": " << c.value;
  }
}

TEST(PageMotion, absurd_keyframes_and_durations_do_no_harm) {
  Fixture f;
  std::string frames = "@keyframes many {";
  // 10000 keyframes whose percentages cycle through 0 to 100, so each percentage is written about
  // 99 times.
  for (int i = 0; i < 10000; ++i)
    frames += std::to_string(i % 101) + "% { width: " + std::to_string(i) + "px }";
  frames += "}";
  ElementDocument* document =
      f.load("<div id=\"a\"></div><div id=\"b\"></div><div id=\"c\"></div>",
             frames +
                 "#a{height:1px;animation:many 1s linear infinite}"
                 "#b{height:1px;animation:many 0s forwards}"
                 "#c{height:1px;animation:many 1e30s linear;transition:width 1e30s}");
  ASSERT_NE(document, nullptr);
  // Frames are drawn at odd times, including a huge one and then one before the first.
  for (double t : {0.0, 0.25, 1e9, -5.0}) f.frameAt(t);
  EXPECT_EQ(f.clock.messages.size(), 1u) << "more than 1024 keyframes";
}

}  // namespace
}  // namespace Rml::motion_tests
