// The suite's tick as the shell steps it: presses and their queue, place fades, start held,
// back, disturbance and unease, the level bytes, volume and the sounds the shell collects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace {

using fixtures::Bytes;
using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;
using writers::names;
using writers::nums;

// Bits of the pad's button word held in `step` by these tests.
constexpr vk::u16 kB = 0x0020;
constexpr vk::u16 kD = 0x0080;
constexpr vk::u16 kStart = 0x0400;

// A sent scene with a fixture entity "toy", and whatever rows are added.
Bytes sentScene(std::vector<writers::EntityRow> rows = {}) {
  // The "toy" fixture goes first, and any rows given follow it.
  rows.insert(rows.begin(), {"toy", "fixture"});
  return writers::writeScene(rows, fnv1a("sent"));
}

// The suite started and showing a scene.
struct TickShowing : Screen {
  // Hooks such as `onStep` set on this member stay in effect for as long as the screen lives.
  fixtures::Kinds kinds;
  // Starts the suite and shows the scene. A failure here is recorded, but construction goes on.
  explicit TickShowing(const Bytes& scene) {
    EXPECT_TRUE(start());
    EXPECT_EQ(receive(scene).result, 0);
  }
};

TEST(Tick, queues_every_press_of_a_frame_in_order) {
  TickShowing screen(sentScene());
  // The toy presses itself once a tick, with a value of its tick.
  screen.kinds.onStep = [](vk::Space& s, vk::Entity& e) {
    s.outgoing.entity = e.id;
    s.outgoing.action = fnv1a("poke");
    s.outgoing.count = 1;
    s.outgoing.values[0] = static_cast<vk::Num>(s.tick);
  };
  screen.step(3);
  vk::PressMessage press;
  vk::u32 tick = 0;
  for (vk::u32 i = 1; i <= 3; ++i) {
    // `takePress` hands out the oldest press first, together with the tick that made it.
    ASSERT_TRUE(screen.suite->takePress(press, tick)) << i;
    EXPECT_EQ(std::string(press.magic, 4), "VKE1");
    EXPECT_EQ(press.entity, fnv1a("toy"));
    EXPECT_EQ(press.action, fnv1a("poke"));
    EXPECT_EQ(press.tile, 0u);
    EXPECT_EQ(press.count, 1u);
    EXPECT_EQ(press.values[0], static_cast<vk::Num>(i));
    EXPECT_EQ(tick, i);
  }
  EXPECT_FALSE(screen.suite->takePress(press));

  // Seventeen waiting: the newest replaces the sixteenth.
  screen.step(17);
  int taken = 0;
  while (screen.suite->takePress(press, tick)) ++taken;
  EXPECT_EQ(taken, 16);
  EXPECT_EQ(tick, 20u);
  EXPECT_EQ(press.values[0], 20);
}

TEST(Tick, queues_the_back_press_of_a_links_entity) {
  Bytes back = names("back", {"door"});
  TickShowing screen(sentScene(
      {{"links", "links", {}, back}, {"door", "fixture-bare", {}, names("action", {"knock"})}}));
  // B, a release, then B again. The links entity's back entry turns each B into a press on "door".
  screen.step(1, kB);
  screen.step(1, 0);
  screen.step(1, kB);
  vk::PressMessage press;
  ASSERT_TRUE(screen.suite->takePress(press));
  EXPECT_EQ(press.entity, fnv1a("door"));
  EXPECT_EQ(press.action, fnv1a("knock"));
  // The press carries the door's own action with no values.
  EXPECT_EQ(press.count, 0u);
  ASSERT_TRUE(screen.suite->takePress(press));
  EXPECT_FALSE(screen.suite->takePress(press));
  EXPECT_EQ(screen.suite->openScene.pressed.entity, fnv1a("door"));
  // B stays inside the scene, pressing the back entity rather than leaving, so `sent` remains 1.
  EXPECT_EQ(screen.suite->sent, 1);
}

TEST(Tick, sends_no_press_from_a_built_in_place_and_follows_links) {
  Screen screen;
  fixtures::Kinds kinds;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // Place 0 is a built-in place. Presses made there are never queued.
  s.jump(0);
  const Bytes make =
      writers::writeOperations({{.op = writers::kMake, .entity = "toy", .kind = "fixture"}});
  ASSERT_EQ(screen.receive(make).result, 0);
  kinds.onStep = [](vk::Space& scene, vk::Entity& e) {
    scene.outgoing.entity = e.id;
    scene.outgoing.action = fnv1a("poke");
  };
  screen.step();
  vk::PressMessage press;
  EXPECT_FALSE(s.takePress(press));

  // A pressed entity with a link goes there instead.
  const Bytes link = writers::writeOperations(
      {{.op = writers::kSet, .entity = "toy", .props = names("link", {"night"})}});
  ASSERT_EQ(screen.receive(link).result, 0);
  screen.step();
  EXPECT_FALSE(s.takePress(press));
  EXPECT_EQ(s.nextPlace, Suite::kNight);
}

TEST(Tick, fades_over_to_the_next_place) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  s.jump(0);
  ASSERT_EQ(s.fade, 255);
  ASSERT_TRUE(s.go(fnv1a("tuxedo")));
  // The fade falls by 7 each tick. After 36 ticks it is 255 − 252 = 3 and the suite is still at
  // hearth. The 37th tick would go below zero, so the suite enters tuxedo at fade 0.
  for (int i = 1; i <= 36; ++i) {
    screen.step();
    EXPECT_EQ(s.fade, 255 - 7 * i) << i;
    EXPECT_EQ(s.place, Suite::kHearth) << i;
  }
  screen.step();
  EXPECT_EQ(s.place, Suite::kTuxedo);
  EXPECT_EQ(s.fade, 0);
  screen.step(2);
  // The fade then climbs by 5 a tick, reaching 10 two ticks later. Hearth is pushed onto the
  // history.
  EXPECT_EQ(s.fade, 10);
  EXPECT_EQ(s.history[0], fnv1a("hearth"));
}

TEST(Tick, does_not_go_back_while_fading_over) {
  Screen screen;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  s.jump(0);
  ASSERT_TRUE(s.go(fnv1a("tuxedo")));
  // B pressed while the fade is under way leaves the next place alone.
  screen.step(1, kB);
  EXPECT_EQ(s.nextPlace, Suite::kTuxedo);
  // Settled, B goes back home.
  s.jump(0);
  screen.step(1, 0);
  screen.step(1, kB);
  EXPECT_EQ(s.nextPlace, Suite::kElsewhere);
  EXPECT_EQ(s.namedScene, fnv1a("opening"));
}

TEST(Tick, leaves_a_scene_that_holds_every_button_after_a_second_of_start) {
  TickShowing screen(sentScene({{"pads", "controls", {}, nums("hold", {4096})}}));
  Suite& s = *screen.suite;
  // Held start for 59 ticks does nothing to a scene that holds every button, and queues no press.
  screen.step(59, kStart);
  EXPECT_EQ(s.sent, 1);
  EXPECT_EQ(s.openScene.sceneId, fnv1a("sent"));
  EXPECT_EQ(s.holds, 1);
  vk::PressMessage press;
  EXPECT_FALSE(s.takePress(press));
  // On the 60th tick the suite leaves for "opening" and queues one press, the start entity's
  // "nav-start".
  screen.step(1, kStart);
  EXPECT_EQ(s.openName, fnv1a("opening"));
  ASSERT_TRUE(s.takePress(press));
  EXPECT_EQ(press.entity, fnv1a("start"));
  EXPECT_EQ(press.action, fnv1a("nav-start"));
  // Keeping start held afterwards neither presses again nor leaves again.
  screen.step(120, kStart);
  EXPECT_FALSE(s.takePress(press));
  EXPECT_EQ(s.openName, fnv1a("opening"));
}

TEST(Tick, start_goes_back_at_once_from_a_scene_that_does_not_hold) {
  // With a menu, Start opens it; without one Start reaches the scenes and goes back.
  TickShowing withMenu(sentScene());
  withMenu.step(1, kStart);
  EXPECT_EQ(withMenu.suite->holds, 0);
  // With a menu present, start shows the menu band instead of leaving.
  EXPECT_EQ(withMenu.suite->menuBand.shown, 1);
  fixtures::Kinds kinds;
  Screen screen;
  // A menu size of 0 means no menu, so start leaves the scene at once.
  screen.assets.menuSize = 0;
  ASSERT_TRUE(screen.start());
  ASSERT_EQ(screen.receive(sentScene()).result, 0);
  screen.step(1, kStart);
  EXPECT_EQ(screen.suite->holds, 0);
  EXPECT_EQ(screen.suite->openName, fnv1a("opening"));
}

TEST(Tick, disturbance_rises_holds_falls_and_calms_once) {
  struct Case {
    int place;
    bool starts;
  };
  // Places 3 and 4 do not start a disturbance on D. Every other place in the list does.
  const Case cases[] = {{0, true},  {1, true}, {2, true}, {3, false},
                        {4, false}, {5, true}, {6, true}};
  for (const Case& c : cases) {
    Screen screen;
    ASSERT_TRUE(screen.start());
    Suite& s = *screen.suite;
    // The elsewhere place needs a named scene and an `enter` call rather than a `jump`.
    if (c.place == Suite::kElsewhere) {
      s.namedScene = fnv1a("studio");
      s.enter(Suite::kElsewhere, screen.moment);
    } else {
      s.jump(c.place);
    }
    // Without a wall the wall's place shows the home scene, at place 6.
    const int at = s.place;
    screen.step(1, kD);
    EXPECT_EQ(s.disturbance > 0, c.starts) << c.place << " at " << at;
  }

  Screen screen;
  fixtures::Kinds kinds;
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  s.jump(0);
  const Bytes make =
      writers::writeOperations({{.op = writers::kMake, .entity = "toy", .kind = "fixture"}});
  ASSERT_EQ(screen.receive(make).result, 0);
  screen.step(1, kD);
  // The disturbance then falls by 1 a tick: 1319 minus 299 gives 1020, and minus 660 more gives
  // 360.
  EXPECT_EQ(s.disturbance, 1319);
  screen.step(299);
  // Unease reaches full 4096 within 300 ticks. It shows as 255 in level byte 4 and is copied into
  // the scene.
  EXPECT_EQ(s.unease, 4096);
  EXPECT_EQ(s.levels[4], 255);
  EXPECT_EQ(s.openScene.unease, 4096);
  screen.step(660);
  EXPECT_EQ(s.disturbance, 360);
  EXPECT_EQ(s.unease, 4096);
  screen.step(1);
  // Unease holds at 4096 through a disturbance of 360, and begins to fall on the tick that takes
  // it to 359.
  EXPECT_LT(s.unease, 4096);
  // D again while it runs changes nothing.
  screen.step(1, kD);
  // D during a running disturbance does not restart it. The count only falls to 358.
  EXPECT_EQ(s.disturbance, 358);
  EXPECT_TRUE(kinds.ids(fixtures::kCalm).empty());
  screen.step(357);
  EXPECT_EQ(s.disturbance, 1);
  EXPECT_TRUE(kinds.ids(fixtures::kCalm).empty());
  // When the count runs out, unease and its level byte drop to 0. The calm hook fires once, and
  // not again over the next 10 ticks.
  screen.step(1);
  EXPECT_EQ(s.unease, 0);
  EXPECT_EQ(s.levels[4], 0);
  EXPECT_EQ(kinds.ids(fixtures::kCalm).size(), 1u);
  screen.step(10);
  EXPECT_EQ(kinds.ids(fixtures::kCalm).size(), 1u);
}

TEST(Tick, scales_the_level_bytes_by_the_fade) {
  struct Case {
    vk::i16 fade;
    vk::u8 fire;
  };
  const Case cases[] = {{255, 200}, {125, 97}, {0, 0}};
  for (const Case& c : cases) {
    TickShowing screen(sentScene());
    screen.kinds.onStep = [](vk::Space& s, vk::Entity&) {
      s.fire = 200;
      s.wind = 255;
      s.purr = 1;
    };
    Suite& s = *screen.suite;
    // Unsettled, so the fade falls by 7 in the step.
    s.nextPlace = Suite::kTuxedo;
    s.fade = static_cast<vk::i16>(c.fade + 7);
    screen.step();
    // For the 0 case, the fade reaching zero enters the next place, so its levels are not checked.
    ASSERT_EQ(s.fade, c.fade == 0 ? 0 : c.fade);
    if (c.fade == 0) continue;  // entered the next place
    EXPECT_EQ(s.levels[0], c.fire) << c.fade;
    // At fade 255 the levels pass through unchanged. At fade 125, fire 200 becomes 97 and wind 255
    // becomes 124.
    EXPECT_EQ(s.levels[1], c.fade == 255 ? 255 : 124) << c.fade;
  }
}

TEST(Tick, turns_the_volume_up_and_down) {
  struct Case {
    vk::i32 volume;
    int thousandths;
    vk::i32 after;
  };
  // The change is in thousandths of full volume 4096, clamped to 0 to 4096. For example, +500 from
  // 0 gives 2048, and −1 from 4096 gives 4092.
  const Case cases[] = {{4096, -5000, 0}, {0, 500, 2048}, {4000, 500, 4096}, {4096, -1, 4092}};
  Screen screen;
  for (const Case& c : cases) {
    screen.suite->volume = c.volume;
    screen.suite->muted = 1;
    screen.suite->louder(c.thousandths);
    EXPECT_EQ(screen.suite->volume, c.after) << c.volume << " " << c.thousandths;
    // Any change of volume also unmutes.
    EXPECT_EQ(screen.suite->muted, 0);
  }
}

TEST(Tick, hands_over_notes_lines_and_cues_newest_first) {
  TickShowing screen(sentScene());
  screen.kinds.onStep = [](vk::Space& s, vk::Entity&) {
    for (vk::u8 i = 1; i <= 3; ++i) {
      s.notes[s.noteCount] = vk::Note();
      s.notes[s.noteCount++].pitch = i;
      s.cues[s.cueCount] = vk::Cue();
      s.cues[s.cueCount++].loudness = i;
    }
    s.sayings[s.sayingCount] = vk::Saying();
    s.sayings[s.sayingCount++].count = 9;
  };
  // Each step adds pitches and loudnesses 1, 2, 3 and one saying.
  screen.step();
  Suite& s = *screen.suite;
  vk::Note note;
  // Notes come back newest first: 3, 2, 1, then none. Cues follow the same order.
  for (vk::u8 i = 3; i >= 1; --i) {
    ASSERT_TRUE(s.note(note));
    EXPECT_EQ(note.pitch, i);
  }
  EXPECT_FALSE(s.note(note));
  vk::Cue cue;
  ASSERT_TRUE(s.cue(cue));
  EXPECT_EQ(cue.loudness, 3);
  vk::Saying saying;
  ASSERT_TRUE(s.saying(saying));
  EXPECT_EQ(saying.count, 9u);
  EXPECT_FALSE(s.saying(saying));
}

TEST(Tick, leaves_an_unmatched_go_request_for_the_shell) {
  TickShowing screen(sentScene());
  // A go request that names no known place is left in `goTarget` for the shell.
  screen.kinds.onStep = [](vk::Space& s, vk::Entity&) { s.goRequest = fnv1a("pairing"); };
  screen.step();
  EXPECT_EQ(screen.suite->goTarget, fnv1a("pairing"));
  screen.suite->goTarget = 0;
  // "night" names a place, so the suite goes there itself and leaves `goTarget` at 0.
  screen.kinds.onStep = [](vk::Space& s, vk::Entity&) { s.goRequest = fnv1a("night"); };
  screen.step();
  EXPECT_EQ(screen.suite->goTarget, 0u);
  EXPECT_EQ(screen.suite->nextPlace, Suite::kNight);
}

TEST(Tick, hears_a_station_or_media_that_is_not_hidden) {
  Bytes hiddenStation;
  writers::putTexts(hiddenStation, "station", {"hidden fm"});
  writers::putNums(hiddenStation, "hidden", {4096});
  Bytes media;
  writers::putTexts(media, "media", {"film"});
  writers::putTexts(media, "src", {"clip.mp4"});
  // A requested volume of 9000 is handed on clamped to 4096.
  writers::putNums(media, "volume", {9000});
  TickShowing screen(
      sentScene({{"first", "station", {}, hiddenStation}, {"second", "media", {}, media}}));
  vk::Suite::Listening l;
  // The hidden station is skipped, and the media entity is what is heard, playing in a loop.
  ASSERT_TRUE(screen.suite->listening(l));
  EXPECT_EQ(l.station, nullptr);
  EXPECT_STREQ(l.source, "clip.mp4");
  EXPECT_EQ(l.loop, 1);
  EXPECT_EQ(l.volume, 4096);
  vk::Num volume = 5;
  // With no station heard, `station` returns null and sets the volume it is given to 0.
  EXPECT_EQ(screen.suite->station(volume), nullptr);
  EXPECT_EQ(volume, 0);

  Bytes station;
  writers::putTexts(station, "station", {"radio one"});
  writers::putNums(station, "volume", {2048});
  TickShowing tuned(sentScene({{"radio", "station", {}, station}}));
  EXPECT_STREQ(tuned.suite->station(volume), "radio one");
  EXPECT_EQ(volume, 2048);
}

TEST(Tick, keeps_the_remote_layout_of_the_playing_scene) {
  Bytes pads = names("layout", {"stick"});
  TickShowing screen(sentScene({{"pads", "controls", {}, pads}}));
  Suite& s = *screen.suite;
  screen.step();
  // The layout is described as JSON for phones, and `layoutHash` is its fnv1a hash.
  EXPECT_STREQ(s.remoteLayout, "{\"layout\":\"stick\",\"hold\":0,\"buttons\":[]}");
  const vk::u32 hash = s.layoutHash;
  EXPECT_EQ(hash, fnv1a(std::string_view(s.remoteLayout)));
  // The same description leaves the text alone.
  s.remoteLayout[0] = '!';
  screen.step();
  EXPECT_EQ(s.remoteLayout[0], '!');
  // A changed one replaces it.
  const Bytes op = writers::writeOperations(
      {{.op = writers::kSet, .entity = "pads", .props = names("layout", {"buttons"})}});
  ASSERT_EQ(screen.receive(op).result, 0);
  // A changed layout property rewrites the text and gives a new hash.
  screen.step();
  EXPECT_STREQ(s.remoteLayout, "{\"layout\":\"buttons\",\"hold\":0,\"buttons\":[]}");
  EXPECT_NE(s.layoutHash, hash);
}

}  // namespace
