// The suite with a wall: a brand builds it, records reach its slots, the tick steps it and
// hands the open tile the pad, sounds and controls, and the suite draws and lists it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/pick.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"
#include "tools/writers/operations_writer.h"

namespace zoket::suite_wall_tests {

using fixtures::Bytes;
using fixtures::envelope;
using fixtures::Screen;
using vk::fnv1a;
using vk::kOne;
using vk::Num;
using vk::Suite;
using vk::u16;
using vk::u32;
using vk::u64;
using vk::u8;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// Bits of the pad's button word that the tests hold in `step` and `press`.
constexpr u16 kA = 0x0010, kB = 0x0020, kStart = 0x0400;

// A screen of a brand, with wall memory beyond the record itself.
struct Branded : Screen {
  // The buffer the wall lives in. The suite only gets a raw pointer to it through `assets`, so the
  // vector must outlive the suite and is never resized after construction.
  std::vector<u8> wallMemory;
  // By default this adds 40 MiB (40 << 20 bytes) beyond `sizeof(vk::Wall)`. The first test shows
  // that 65536 extra bytes leave the suite with no wall.
  explicit Branded(const char* brand, u64 extra = u64{40} << 20)
      : wallMemory(sizeof(vk::Wall) + extra) {
    assets.brand = brand;
    assets.wall = wallMemory.data();
    assets.wallSize = wallMemory.size();
  }
  // Dereferences without a check, so it is only valid after `start()` for a brand that built a
  // wall.
  vk::Wall& wall() { return *suite->wall; }
  // Steps until the opening fade has settled on the wall.
  void settle() { step(60); }
  // A press of these buttons, then a tick without them.
  void press(u16 buttons) {
    // Holding for one tick and then releasing for one gives the suite a press and a release. That
    // lets the next `press` of the same button count again.
    step(1, buttons);
    step(1, 0);
  }
};

// A "VKN1" control record naming a slot. The later tests use slot 0 to close the open tile.
Bytes openSlotRecord(u16 slot) {
  return fixtures::control("VKN1", slot, 0);
}

// Unknown brands still get a wall (showing the "empty" scene). The "zoket" brand, an empty brand,
// or too little memory gives none.
TEST(SuiteWall, a_brand_builds_the_wall_with_its_home_scene) {
  struct Case {
    const char* brand;
    u64 extra;
    bool walled;
    const char* wallScene;
  };
  const Case cases[] = {
      {"brackenhall", u64{40} << 20, true, "brackenhall-home"},
      {"nobody", u64{40} << 20, true, "empty"},
      {"zoket", u64{40} << 20, false, ""},
      {"", u64{40} << 20, false, ""},
      {"brackenhall", 65536, false, ""},  // the record and no more
  };
  for (const Case& c : cases) {
    Branded screen(c.brand, c.extra);
    screen.start();
    Suite& s = *screen.suite;
    // Streams the brand and memory size so a failing case can be identified. `ASSERT` stops the
    // test here, because the checks after it dereference `s.wall`.
    ASSERT_EQ(s.wall != nullptr, c.walled) << c.brand << " " << c.extra;
    if (!c.walled) continue;
    // With a wall, the suite has no home scene and starts at the wall's place.
    EXPECT_EQ(s.homeScene, 0u) << c.brand;
    EXPECT_EQ(s.place, Suite::kWall) << c.brand;
    EXPECT_EQ(s.wall->scene.sceneId, fnv1a(c.wallScene)) << c.brand;
  }
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  // The brackenhall home scene starts slots 1 to 3 running and leaves slot 4 idle.
  for (int slot = 1; slot <= 3; ++slot) EXPECT_EQ(screen.wall().at(slot).running, 1) << slot;
  EXPECT_EQ(screen.wall().at(4).running, 0);
}

TEST(SuiteWall, records_reach_the_wall_and_its_slots) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  struct Case {
    const char* name;
    Bytes record;
    vk::i32 result;
    u8 keep;
  };
  const Bytes sent = writers::writeScene({{"probe", "group"}}, fnv1a("sent-to-one"));
  const Bytes ops = writers::writeOperations(
      {{.op = writers::kMake, .entity = "made", .props = nums("at", {0, 0, 0}), .kind = "group"}});
  const Bytes bundle = writers::writeBundle({{"slot-picture", Bytes(40, 5)}});
  const Bytes refs = writers::writeRefs({{"slot-model", "https://example.com/slot-model"}});
  // The cases share one suite and run in order, so later ones rely on earlier ones. Slot 1 gets
  // its scene before operations target it, and "open slot 3" leaves tile 3 open for the checks
  // below. `keep` is 1 only where the envelope's second argument is 1 and the record is accepted.
  // Slot 9 runs nothing, slot 17 is out of range, slot 5 has no tile, and control records inside
  // an envelope are refused with -1.
  const Case cases[] = {
      {"a scene for slot 1, kept", envelope(1, 1, 9, sent), 0, 1},
      {"operations for slot 1", envelope(1, 0, 10, ops), 0, 0},
      {"operations for a slot that runs nothing", envelope(9, 1, 11, ops), -1, 0},
      {"a scene for slot 17", envelope(17, 1, 12, sent), -1, 0},
      {"a mode record in an envelope", envelope(2, 1, 13, fixtures::control("VKD1", 1, 1)), -1, 0},
      {"a volume record in an envelope", envelope(2, 1, 13, fixtures::control("VKV1", 0, 1)), -1,
       0},
      {"an asset bundle for slot 3, kept", envelope(3, 1, 15, bundle), 0, 1},
      {"asset references for slot 3, kept", envelope(3, 1, 16, refs), 0, 1},
      {"asset references for slot 2, not kept", envelope(2, 0, 17, refs), 0, 0},
      {"asset references for slot 17", envelope(17, 1, 18, refs), -1, 0},
      {"open slot 3", openSlotRecord(3), 0, 0},
      {"open slot 17", openSlotRecord(17), -1, 0},
      {"open slot 5, which has no tile", openSlotRecord(5), -1, 0},
  };
  for (const Case& c : cases) {
    const vk::Received r = screen.receive(c.record);
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.keep, c.keep) << c.name;
  }
  // What came for a slot is the screen's, as if it had come bare.
  EXPECT_NE(screen.pool.find(fnv1a("slot-picture")), nullptr);
  ASSERT_EQ(s.refCount, 2);
  EXPECT_EQ(s.refList[0].asset, fnv1a("slot-model"));
  EXPECT_STREQ(s.refList[1].text, "https://example.com/slot-model");
  // Slot 1 holds the scene from the first case, and the operations sent for slot 1 made "made"
  // inside it.
  EXPECT_EQ(screen.wall().at(1).scene.sceneId, fnv1a("sent-to-one"));
  EXPECT_NE(screen.wall().at(1).scene.find(fnv1a("made")), nullptr);
  // The refused opens of slots 17 and 5 left tile 3 open.
  EXPECT_EQ(screen.wall().open, 3);

  // Bare operations on the wall's place go to the wall's own scene.
  s.wall->close();
  ASSERT_TRUE(s.wallMode());
  EXPECT_EQ(screen.receive(ops).result, 0);
  EXPECT_NE(screen.wall().scene.find(fnv1a("made")), nullptr);

  // A new wall scene for slot 0 without a tile for slot 1: slot 1 stops.
  const Bytes wall = writers::writeScene(
      {{"t", "tile", "", nums("slot", {2 * kOne}) + nums("rect", {0, 0, kOne, kOne})}},
      fnv1a("small-wall"));
  // The envelope for slot 0 carries the wall's own scene, and replacing it stops any slot the new
  // scene gives no tile.
  EXPECT_EQ(screen.receive(envelope(0, 1, 14, wall)).result, 0);
  EXPECT_EQ(screen.wall().at(1).running, 0);
}

TEST(SuiteWall, opening_a_slot_from_a_sent_scene_comes_back_to_the_wall) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  // A bare scene takes the suite off the wall to show it, which is why `sent` becomes 1.
  ASSERT_EQ(screen.receive(writers::writeScene({{"thing", "group"}}, fnv1a("over"))).result, 0);
  ASSERT_EQ(s.sent, 1);
  // Opening a slot from a sent scene returns to wall mode at full fade with that tile open.
  EXPECT_EQ(screen.receive(openSlotRecord(2)).result, 0);
  EXPECT_TRUE(s.wallMode());
  EXPECT_EQ(s.fade, 255);
  EXPECT_EQ(s.wall->open, 2);
  // While a tile is open, back only closes the tile. Once slot 0 closes it, `leaves()` is true
  // again.
  EXPECT_FALSE(s.leaves());  // back closes the tile first
  EXPECT_EQ(screen.receive(openSlotRecord(0)).result, 0);
  EXPECT_EQ(s.wall->open, 0);
  EXPECT_TRUE(s.leaves());
}

TEST(SuiteWall, places_go_back_to_the_wall) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  screen.settle();
  // Back on the wall with nothing sent does nothing.
  s.back();
  EXPECT_EQ(s.nextPlace, Suite::kWall);
  s.jump(Suite::kNight);
  EXPECT_EQ(s.historyCount, 0);
  // "previous" with no history falls back to the wall rather than staying at night.
  EXPECT_TRUE(s.go(fnv1a("previous")));
  EXPECT_EQ(s.nextPlace, Suite::kWall);
}

TEST(SuiteWall, the_pad_browses_and_the_open_tile_hears_it) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  screen.settle();
  ASSERT_TRUE(s.wallMode());
  // Nothing is heard while no tile is open. After A opens one (which tile is not pinned, only that
  // it is at least 1), `heard()` returns that tile's scene.
  EXPECT_EQ(s.heard(), nullptr);
  screen.press(kA);
  const int open = s.wall->open;
  ASSERT_GE(open, 1);
  EXPECT_EQ(s.heard(), &s.wall->at(open).scene);
  screen.press(kB);
  EXPECT_EQ(s.wall->open, 0);
  EXPECT_EQ(s.heard(), nullptr);

  // A tile scene that holds every button closes only with start held a second.
  const Bytes holding = writers::writeScene({{"controls", "controls", "", nums("hold", {kOne})},
                                             {"knock", "panel", "", names("action", {"knock"})}},
                                            fnv1a("holding"));
  // Sent for slot 1 with keep off, then opened, so the pad's buttons reach this tile's scene.
  ASSERT_EQ(screen.receive(envelope(1, 0, 1, holding)).result, 0);
  ASSERT_EQ(screen.receive(openSlotRecord(1)).result, 0);
  screen.step(2);
  // B does not close a tile whose scene holds every button. `holds` records that it is held.
  screen.press(kB);
  EXPECT_EQ(s.wall->open, 1);
  EXPECT_EQ(s.holds, 1);
  // The open tile's scene is the one described for phones.
  EXPECT_NE(std::string(s.remoteLayout).find("\"hold\":1"), std::string::npos) << s.remoteLayout;
  // A now reaches the tile's panel and queues a press tagged with tile 1.
  screen.press(kA);  // the tile's own button
  vk::PressMessage press;
  ASSERT_TRUE(s.takePress(press));
  EXPECT_EQ(press.entity, fnv1a("knock"));
  EXPECT_EQ(press.tile, 1u);
  // 59 ticks of held start keep the tile open, and the 60th tick closes it.
  screen.step(59, kStart);
  EXPECT_EQ(s.wall->open, 1);
  screen.step(1, kStart);
  EXPECT_EQ(s.wall->open, 0);
}

TEST(SuiteWall, midi_moves_the_open_tiles_controls_with_its_slot) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  screen.settle();
  const Bytes faders = writers::writeScene(
      {{"fader", "control", "", text("midi", "cc 7", nums("range", {0, kOne}))}}, fnv1a("faders"));
  ASSERT_EQ(screen.receive(envelope(2, 0, 1, faders)).result, 0);
  // CC 7 with no tile open reaches nothing: no control message and no controllers.
  s.midi(0xB0, 7, 127);  // no tile open: nothing
  vk::ControlMessage m;
  EXPECT_FALSE(s.controlled(m));
  EXPECT_EQ(s.controllers(), 0u);

  ASSERT_EQ(screen.receive(openSlotRecord(2)).result, 0);
  // Opening slot 2 makes its fader scene the one controlled, reported together with its slot.
  EXPECT_EQ(s.controllers(), 1u);
  u32 slot = 0;
  EXPECT_EQ(s.controlling(slot), &s.wall->at(2).scene);
  EXPECT_EQ(slot, 2u);
  // Value 127, the top of the MIDI range, maps to the top of the fader's range, `kOne`.
  s.midi(0xB0, 7, 127);
  ASSERT_TRUE(s.controlled(m));
  u32 word = 0;
  // The message holds the slot in the 4 bytes at offset 8 and the new value at offset 16. Both are
  // read in host byte order.
  std::memcpy(&word, m.bytes + 8, 4);
  EXPECT_EQ(word, 2u);
  std::memcpy(&word, m.bytes + 16, 4);
  EXPECT_EQ(word, u32{kOne});
}

TEST(SuiteWall, notes_assets_and_views_come_from_the_wall) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  screen.settle();
  const Bytes named = writers::writeScene(
      {{"pic", "image", "", names("picture", {"only-a-tile-names-this"})}}, fnv1a("named"));
  ASSERT_EQ(screen.receive(envelope(3, 0, 1, named)).result, 0);
  // `usesAsset` also looks inside tile scenes, not only the wall's own scene.
  EXPECT_TRUE(s.usesAsset(fnv1a("only-a-tile-names-this")));
  EXPECT_FALSE(s.usesAsset(fnv1a("nothing-names-this")));

  // A note planted in the wall's scene is handed over once. A second call finds none.
  s.wall->scene.notes[0].pitch = 61;
  s.wall->scene.noteCount = 1;
  vk::Note note;
  ASSERT_TRUE(s.note(note));
  EXPECT_EQ(note.pitch, 61);
  EXPECT_FALSE(s.note(note));

  auto frame = std::make_unique<vk::Frame>();
  // 4 MiB of scratch memory for the arena that `draw` uses.
  std::vector<u8> memory(4 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  s.draw(*frame, arena, 2);
  vk::View views[20];
  const int n = s.views(*frame, views, 20);
  // The views run from the backdrop first to the wall's chrome frame last, with the tiles between
  // them.
  ASSERT_GE(n, 5);  // backdrop, three tiles, the wall's chrome
  EXPECT_EQ(views[0].frame, &s.wall->backdrop);
  EXPECT_EQ(views[n - 1].frame, &s.wall->frame);
  s.menu(true);
  // With the menu shown and room for only 2 views, the overlay still takes the second place.
  EXPECT_EQ(s.views(*frame, views, 2), 2);  // the band keeps its place
  EXPECT_EQ(views[1].frame, &s.overlay);
}

TEST(SuiteWall, a_tap_opens_the_tile_under_it_and_presses_in_the_open_one) {
  Branded screen("brackenhall");
  ASSERT_TRUE(screen.start());
  Suite& s = *screen.suite;
  screen.settle();
  // The third argument is the same in every tap and pick below.
  EXPECT_FALSE(s.tap(4000, 4000, 7282));  // the top right corner: no tile
  Num r[4];
  // `rect` fills `r` with tile 1's position and size. The tap coordinates come from it as x = 2 ×
  // (r[0] + r[2] − 2048) and y = kOne − 2 × (r[1] + r[3]).
  ASSERT_TRUE(s.wall->rect(1, r));
  // Exactly on the tile's bottom right corner.
  EXPECT_TRUE(s.tap(2 * (r[0] + r[2] - 2048), kOne - 2 * (r[1] + r[3]), 7282));
  // A tap exactly on the corner counts as inside the tile and opens it.
  EXPECT_EQ(s.wall->open, 1);
  s.wall->close();

  // A button a metre square in the middle of a tile's picture.
  const Bytes shown = nums("unit", {41}) + nums("appear", {-10 * kOne}) +
                      nums("width", {100 * kOne}) + nums("height", {100 * kOne});
  const Bytes knock = writers::writeScene(
      {{"knock", "panel", "", shown + names("action", {"knock"})}}, fnv1a("knocking"));
  ASSERT_EQ(screen.receive(envelope(2, 0, 1, knock)).result, 0);
  ASSERT_EQ(screen.receive(openSlotRecord(2)).result, 0);
  vk::Space& tile = s.wall->at(2).scene;
  // Turns on the tile's outside view, with the eye 2·kOne along z looking at the origin. The panel
  // then sits at the centre, where the tap at (0, 0) lands. The step and draw run before the taps.
  tile.outside.on = 1;
  tile.outside.view = vk::lookAt({0, 0, 2 * kOne}, {0, 0, 0});
  screen.step(1);
  auto frame = std::make_unique<vk::Frame>();
  std::vector<u8> memory(4 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  s.draw(*frame, arena, 2);
  EXPECT_FALSE(s.tap(4000, 4000, 7282));  // nothing there
  // A tap inside an open tile presses its panel. The press carries the entity, its action and tile
  // 2.
  ASSERT_TRUE(s.tap(0, 0, 7282));
  vk::PressMessage press;
  ASSERT_TRUE(s.takePress(press));
  EXPECT_EQ(press.entity, fnv1a("knock"));
  EXPECT_EQ(press.action, fnv1a("knock"));
  EXPECT_EQ(press.tile, 2u);
  vk::Pick pick;
  // `pick` at the same point reports the slot whose tile was hit.
  EXPECT_TRUE(s.pick(0, 0, 7282, pick));
  EXPECT_EQ(pick.slot, 2);
}

}  // namespace zoket::suite_wall_tests
