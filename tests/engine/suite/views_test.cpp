// Drawing the suite and listing its views: the scene view, the chat strip and the menu band,
// and the live views that run beside the open scene.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/engine/suite/suite_fixture.h"

namespace {

using fixtures::Bytes;
using fixtures::Screen;
using vk::fnv1a;
using vk::Suite;

// Fixture that starts the suite in its constructor and owns a heap frame, a 4 MiB draw arena and
// room for twenty views; draw() rewinds the arena to 0 before every suite draw, so repeated draws
// reuse the same memory.
struct Drawing : Screen {
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> drawMemory = std::vector<vk::u8>(4 << 20);
  vk::Arena drawArena{drawMemory.data(), drawMemory.size()};
  vk::View out[20];

  Drawing() { EXPECT_TRUE(start()); }
  void draw(int mode = 2) {
    drawArena.reset(0);
    suite->draw(*frame, drawArena, mode);
  }
  // Returns how many views the suite wrote into out, bounded by capacity; the default of 20
  // matches the size of out.
  int views(int capacity = 20) { return suite->views(*frame, out, capacity); }
};

// With the chat on there are two views, yet a capacity of 0 or a null array lists none, and a
// capacity of 1 lists just the scene view, at 0,0 and 4096 by 4096 over the whole frame.
TEST(Views, lists_the_scene_alone_when_room_is_short) {
  Drawing d;
  d.suite->chat(true);
  EXPECT_EQ(d.views(0), 0);
  EXPECT_EQ(d.suite->views(*d.frame, nullptr, 4), 0);
  ASSERT_EQ(d.views(1), 1);
  EXPECT_EQ(d.out[0].frame, d.frame.get());
  EXPECT_EQ(d.out[0].x, 0);
  EXPECT_EQ(d.out[0].y, 0);
  EXPECT_EQ(d.out[0].width, 4096);
  EXPECT_EQ(d.out[0].height, 4096);
  EXPECT_EQ(d.views(20), 2);
}

// Each case pairs a screen aspect and the developer flag with the band height they should give.
// The flag raises it (7282 gives 910, or 1324 with the flag), an aspect of 1000 gives 573 either
// way, and the largest i32 aspect stops at 1638. The band is a full-width second view resting on
// the bottom edge, so its y is 4096 minus that height.
TEST(Views, sizes_the_menu_band_by_the_screen_aspect) {
  struct Case {
    vk::i32 aspect;
    vk::u8 developer;
    vk::i32 height;
  };
  const Case cases[] = {{7282, 0, 910},   {7282, 1, 1324}, {14564, 0, 1229},
                        {14564, 1, 1638}, {5461, 0, 682},  {5461, 1, 992},
                        {1000, 0, 573},   {1000, 1, 573},  {2147483647, 1, 1638}};
  Drawing d;
  d.suite->menu(true);
  for (const Case& c : cases) {
    // Each case sets the fields directly and reads the height back through menuHeight and views,
    // with no draw between.
    d.suite->aspect = c.aspect;
    d.suite->developer = c.developer;
    EXPECT_EQ(d.suite->menuHeight(), c.height) << c.aspect << " " << int{c.developer};
    ASSERT_EQ(d.views(), 2);
    EXPECT_EQ(d.out[1].frame, &d.suite->overlay);
    EXPECT_EQ(d.out[1].x, 0);
    EXPECT_EQ(d.out[1].y, 4096 - c.height);
    EXPECT_EQ(d.out[1].width, 4096);
    EXPECT_EQ(d.out[1].height, c.height);
  }
}

// The chat strip is a second view pinned at x 2683 with width 1413, reaching the right edge (2683
// + 1413 = 4096). The slide moves its top down: 12 gives y 1146 and 24 gives y 2294. Its height is
// what is left below, and chatShown reports that same visible height.
TEST(Views, slides_the_chat_strip_aside) {
  struct Case {
    int slide;
    vk::i32 y;
  };
  const Case cases[] = {{0, 0}, {12, 1146}, {24, 2294}};
  Drawing d;
  d.suite->chat(true);
  for (const Case& c : cases) {
    d.suite->chatBox.slide = c.slide;
    ASSERT_EQ(d.views(), 2) << c.slide;
    EXPECT_EQ(d.out[1].frame, &d.suite->overlay);
    EXPECT_EQ(d.out[1].x, 2683);
    EXPECT_EQ(d.out[1].width, 1413);
    EXPECT_EQ(d.out[1].y, c.y) << c.slide;
    EXPECT_EQ(d.out[1].height, 4096 - c.y) << c.slide;
    EXPECT_EQ(d.suite->chatShown(), 4096 - c.y) << c.slide;
  }
}

// The band is marked shown with its timer at 180, yet while the chat is on the second view is the
// chat strip at x 2683, and drawing leaves the band scene's aspect as it was.
TEST(Views, neither_lists_nor_draws_the_menu_under_the_chat) {
  Drawing d;
  Suite& s = *d.suite;
  s.chat(true);
  s.menuBand.shown = 1;
  s.menuBand.hideTimer = 180;
  const vk::Num menuAspect = s.menuScene.aspect;
  d.draw();
  ASSERT_EQ(d.views(), 2);
  EXPECT_EQ(d.out[1].x, 2683);
  EXPECT_EQ(s.menuScene.aspect, menuAspect);

  // Without the chat the band is fitted and drawn.
  s.chat(false);
  d.draw();
  // Fitting gives the band scene the screen aspect divided by the band's height.
  EXPECT_EQ(s.menuScene.aspect, vk::divNum(s.aspect, s.menuHeight()));
  ASSERT_EQ(d.views(), 2);
  EXPECT_EQ(d.out[1].x, 0);
  // Hidden, with its timer run out, the band goes.
  s.menu(false);
  EXPECT_EQ(d.views(), 1);
}

// Opening the menu hides the chat at once: shown and slide go to 0 and the chat field's active
// number drops from 4096 to 0, while the band shows with its hide timer at 180.
TEST(Views, opening_the_menu_closes_the_chat) {
  Drawing d;
  Suite& s = *d.suite;
  s.chat(true);
  s.chatBox.slide = 12;
  // The -1 fallback only comes back when the field lacks the number, so 4096 shows it is present
  // and set.
  ASSERT_EQ(s.chatField()->props.num(fnv1a("active"), -1), 4096);
  s.menu(true);
  EXPECT_EQ(s.chatBox.shown, 0);
  EXPECT_EQ(s.chatBox.slide, 0);
  EXPECT_EQ(s.chatField()->props.num(fnv1a("active"), -1), 0);
  EXPECT_EQ(s.menuBand.shown, 1);
  EXPECT_EQ(s.menuBand.hideTimer, 180);
}

// The place fade is copied onto the frame, and the blend amount holds for one draw only. After it,
// blendAmount is back at 4096, so the second draw blends at 4096, and the open scene is left with
// no blend pointer.
TEST(Views, draws_with_the_place_fade_and_the_blend_once) {
  Drawing d;
  Suite& s = *d.suite;
  s.fade = 100;
  s.blendAmount = 1000;
  d.draw();
  EXPECT_EQ(d.frame->fade, 100);
  EXPECT_EQ(s.blend.amount, 1000);
  EXPECT_EQ(s.blendAmount, 4096);
  EXPECT_EQ(s.openScene.blend, nullptr);
  d.draw();
  EXPECT_EQ(s.blend.amount, 4096);
}

// A live-views block over memory of its own.
struct Live : Drawing {
  // Room for two view slots plus 4 MiB and 64 bytes more; the constructor fails the test if
  // initViews refuses it.
  std::vector<vk::u8> memory = std::vector<vk::u8>(2 * sizeof(Suite::ViewSlot) + (4u << 20) + 64);
  vk::Arena arena{memory.data(), memory.size()};
  Live() { EXPECT_TRUE(suite->initViews(arena)); }
};

// Builds a one-entity scene whose title text and scene id both come from the given title, so a
// slot's sceneId can be checked against fnv1a of that title.
Bytes viewScene(const char* title) {
  Bytes props;
  writers::putTexts(props, "text", {title});
  return writers::writeScene({{"title", "text", {}, props}}, fnv1a(title));
}

// Only the first case succeeds. A block one byte smaller than the two slots plus kViewRoom is
// refused, as is one starting 8 bytes into its vector and the arena the open scene already uses;
// each refusal leaves liveViews null.
TEST(Views, refuses_a_live_views_block_without_room) {
  struct Case {
    const char* name;
    vk::u64 size;
    vk::u64 offset;
    bool open;
    bool ok;
  };
  const vk::u64 slots = 2 * sizeof(Suite::ViewSlot);
  const Case cases[] = {
      {"enough", slots + Suite::kViewRoom + 64, 0, false, true},
      {"a byte short", slots + Suite::kViewRoom - 1, 0, false, false},
      {"unaligned", slots + Suite::kViewRoom + 64, 8, false, false},
      {"the open scene's arena", 0, 0, true, false},
  };
  for (const Case& c : cases) {
    Drawing d;
    // The 16 extra bytes keep the arena inside the vector when it starts 8 bytes in.
    std::vector<vk::u8> memory(c.size + 16);
    vk::Arena arena(memory.data() + c.offset, c.size);
    EXPECT_EQ(d.suite->initViews(c.open ? d.open : arena), c.ok) << c.name;
    EXPECT_EQ(d.suite->liveViews != nullptr, c.ok) << c.name;
    // Whatever initViews takes from the arena, its position stays within its capacity, even when
    // it refuses.
    EXPECT_LE(arena.position, arena.capacity) << c.name;
  }
  // A suite that was never started refuses even a block of the accepted size.
  auto bare = std::make_unique<Suite>();
  std::vector<vk::u8> memory(2 * sizeof(Suite::ViewSlot) + Suite::kViewRoom + 64);
  vk::Arena arena(memory.data(), memory.size());
  EXPECT_FALSE(bare->initViews(arena));
}

TEST(Views, refuses_live_views_that_do_not_pass_the_strict_check) {
  Live live;
  Suite& s = *live.suite;
  Bytes openText;
  writers::putRecord(openText, fnv1a("text"), vk::kPropText, "abcd", 1);
  const Bytes noZero = writers::writeScene({{"title", "text", {}, openText}});
  // An entity two bytes longer than a multiple of 4, the scene grown to hold it.
  Bytes ragged = viewScene("ragged");
  // The scene keeps the first entity's offset as a u32 at byte 16 and its total size at byte 8,
  // and the entity keeps its byte count as a u16 14 bytes in. Growing both by two zero bytes keeps
  // the sizes consistent while the entity length stops being a multiple of 4.
  const vk::u64 first = vk::readU32(ragged.data() + 16);
  const vk::u16 bytes = vk::readU16(ragged.data() + first + 14);
  writers::setU16(ragged, first + 14, static_cast<vk::u16>(bytes + 2));
  ragged.insert(ragged.end(), {0, 0});
  writers::setU32(ragged, 8, static_cast<vk::u32>(ragged.size()));
  const Bytes good = viewScene("good");

  struct Case {
    const char* name;
    vk::u32 id;
    const Bytes* scene;
    vk::Num aspect;
  };
  const Case cases[] = {{"text without its zero byte", 1, &noZero, 7282},
                        {"ragged entity", 1, &ragged, 7282},
                        {"id 0", 0, &good, 7282},
                        {"no aspect", 1, &good, 0}};
  for (const Case& c : cases) {
    EXPECT_FALSE(s.showView(c.id, c.scene->data(), c.scene->size(), c.aspect)) << c.name;
    // A refused view leaves the first slot empty, with id 0.
    EXPECT_EQ(s.liveViews[0].id, 0u) << c.name;
  }
  // A null scene is refused even with a size given, while the good scene passes with a nonzero id
  // and aspect, so each failure above came from its own flaw.
  EXPECT_FALSE(s.showView(1, nullptr, 64, 7282));
  EXPECT_TRUE(s.showView(1, good.data(), good.size(), 7282));
}

// Only two slots exist, so id 33 is refused while 11 and 22 are held; a view's scene runs quiet.
TEST(Views, runs_two_live_views_and_refuses_a_third) {
  Live live;
  Suite& s = *live.suite;
  const Bytes a = viewScene("a"), b = viewScene("b"), c = viewScene("c");
  ASSERT_TRUE(s.showView(11, a.data(), a.size(), 4096));
  ASSERT_TRUE(s.showView(22, b.data(), b.size(), 8192));
  EXPECT_FALSE(s.showView(33, c.data(), c.size(), 4096));
  EXPECT_EQ(s.liveViews[0].scene.sceneId, fnv1a("a"));
  EXPECT_EQ(s.liveViews[1].aspect, 8192);
  EXPECT_EQ(s.liveViews[0].scene.quiet, 1);
  // Showing a view again replaces it in a free slot.
  const vk::u32 stamp = s.liveViews[0].stamp;
  // Id 11 is already held, so showing it again swaps in scene c without needing a third slot, and
  // its stamp grows.
  ASSERT_TRUE(s.showView(11, c.data(), c.size(), 4096));
  EXPECT_EQ(s.liveViews[0].scene.sceneId, fnv1a("c"));
  EXPECT_GT(s.liveViews[0].stamp, stamp);

  // Each step advances both live scenes, so after three both ticks read 3.
  live.step(3);
  EXPECT_EQ(s.liveViews[0].scene.tick, 3u);
  EXPECT_EQ(s.liveViews[1].scene.tick, 3u);
  EXPECT_TRUE(s.usesAsset(0) == false);

  // Dropping clears the slot's id and its scene, and jumping to place 1 empties the remaining slot
  // too.
  s.dropView(22);
  EXPECT_EQ(s.liveViews[1].id, 0u);
  EXPECT_EQ(s.liveViews[1].scene.sceneId, 0u);
  // A new place drops them all.
  s.jump(1);
  EXPECT_EQ(s.liveViews[0].id, 0u);
}

TEST(Views, draws_only_the_live_views_the_frame_shows) {
  Live live;
  Suite& s = *live.suite;
  const Bytes a = viewScene("a"), b = viewScene("b");
  ASSERT_TRUE(s.showView(11, a.data(), a.size(), 4096));
  ASSERT_TRUE(s.showView(22, b.data(), b.size(), 8192));
  // Drawing the suite alone puts no live views into the frame; drawViews adds one only for a view
  // id that an instance in the frame names.
  live.draw();
  EXPECT_EQ(live.frame->liveViewCount, 0);

  vk::Instance* shows = vk::addInstance(*live.frame);
  ASSERT_NE(shows, nullptr);
  shows->view = 22;
  s.drawViews(*live.frame, 1);
  ASSERT_EQ(live.frame->liveViewCount, 1);
  // The frame's entry copies slot 1's id, stamp, tick, frame address and aspect, since id 22 was
  // shown second.
  const vk::LiveView& v = live.frame->liveViews[0];
  EXPECT_EQ(v.id, 22u);
  EXPECT_EQ(v.stamp, s.liveViews[1].stamp);
  EXPECT_EQ(v.tick, s.liveViews[1].scene.tick);
  EXPECT_EQ(v.frame, &s.liveViews[1].frame);
  EXPECT_EQ(v.aspect, 8192);
}

}  // namespace
