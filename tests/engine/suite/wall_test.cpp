// The wall of tiles on its own: its memory, the wall scene and the slots it brings in line,
// browsing, opening and changing channel, the ident, the tick with its disturbance and presses,
// the rationed drawing, the listing of views, where the tiles sit and how they draw.
#include "engine/suite/wall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/stats.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/support/scenes.h"

namespace zoket::wall_tests {

using fixtures::Bytes;
using vk::fnv1a;
using vk::kOne;
using vk::Num;
using vk::u16;
using vk::u32;
using vk::u64;
using vk::u8;
using vk::Wall;
using writers::names;
using writers::nums;
using writers::text;
using writers::operator+;

// Pad button bits, combined into the pressed mask that Walled::step hands to the wall.
constexpr u16 kUp = 0x0001, kDown = 0x0002, kLeft = 0x0004, kRight = 0x0008;
constexpr u16 kA = 0x0010, kB = 0x0020, kStart = 0x0400;

// One tile of a test wall: its slot, its rect as x, y, width and height, and an optional scene
// name, title and extra props.
struct Tile {
  int slot;
  Num x, y, w, h;
  const char* scene = "";
  const char* title = "";
  Bytes more = {};
};

// Writes each tile as an entity named tile-<slot> of kind tile, with the slot scaled by kOne and
// the rect as four numbers. The scene and title props are added only when non-empty, and the wall
// scene's id is the hash of name.
Bytes wallScene(const std::vector<Tile>& tiles, const char* name = "test-wall") {
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names_;
  names_.reserve(tiles.size());
  for (const Tile& t : tiles) names_.push_back("tile-" + std::to_string(t.slot));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const Tile& t = tiles[i];
    Bytes props = nums("slot", {t.slot * kOne}) + nums("rect", {t.x, t.y, t.w, t.h}) + t.more;
    if (t.scene[0] != 0) props = props + names("scene", {t.scene});
    if (t.title[0] != 0) props = props + text("title", t.title);
    rows.push_back({names_[i], "tile", "", props});
  }
  return writers::writeScene(rows, fnv1a(name));
}

// A wall given its memory and a library, as the suite gives them.
struct Walled {
  // Gives the wall one block of memory (40 MiB by default), resolves the moment and records
  // whether init accepted them, so a test can check readiness itself.
  fixtures::Block memory;
  vk::Arena arena;
  vk::Library library;
  vk::Moment moment;
  std::unique_ptr<Wall> wall = std::make_unique<Wall>();
  bool ready = false;

  explicit Walled(u64 bytes = u64{40} << 20) : memory(bytes) {
    arena = vk::Arena(memory.data(), memory.size());
    vk::resolve(moment);
    ready = wall->init(arena, library, &vk::Suite::builtIn, moment, 7);
  }
  bool load(const Bytes& scene) { return wall->load(scene.data(), scene.size()); }
  bool show(int slot, const Bytes& scene) { return wall->show(slot, scene.data(), scene.size()); }
  // pressed applies only to the first tick and is cleared after it, while the pad is held for
  // every tick; each tick passes aspect 7282.
  void step(int n = 1, u16 pressed = 0, vk::Pad pad = {}) {
    for (int i = 0; i < n; ++i) {
      wall->step(pad, pressed, moment, 7282);
      pressed = 0;
    }
  }
  // Reads the tile's rect back from its props: empty when the slot has no tile, and a missing part
  // reads -1.
  std::vector<Num> rect(int slot) {
    const vk::Entity* t = wall->tile(slot);
    if (t == nullptr) return {};
    std::vector<Num> out;
    for (int i = 0; i < 4; ++i) out.push_back(t->props.at(fnv1a("rect"), i, -1));
    return out;
  }
};

// A small scene of one thing, for sending to a slot.
Bytes sentScene(const char* name, const Bytes& more = {}) {
  // A one-entity group scene whose id is the hash of name, sent to a slot in the tests.
  return writers::writeScene({{"thing", "group", "", more}}, fnv1a(name));
}

// The ident arena takes bytes/64 below 4 MiB and 65536 at 4 MiB, rounded down to 16, and two such
// shares come off the top. The rest must reach 0x88000 for the wall to be ready; then the scene,
// draw and every slot draw arena each get rest/544*16, a sixteen-byte-aligned thirty-fourth. For
// 600000: share 9360, rest 581280, ready, each arena 17088; for 570000: share 8896, rest 552208,
// too little.
TEST(Wall, its_memory_gives_every_arena_a_thirty_fourth_or_leaves_it_unready) {
  for (const u64 bytes : {u64{4} << 20, u64{600000}, u64{570000}}) {
    Walled w(bytes);
    const u64 c = (bytes < (u64{4} << 20) ? bytes / 64 : 65536) & ~u64{15};
    const u64 left = bytes - 2 * c;
    const bool ready = left >= 0x88000;
    EXPECT_EQ(w.ready, ready) << bytes;
    EXPECT_EQ(w.wall->identArena.capacity, c) << bytes;
    if (ready) {
      const u64 u = left / 544 * 16;
      EXPECT_EQ(w.wall->sceneArena.capacity, u) << bytes;
      EXPECT_EQ(w.wall->drawArena.capacity, u) << bytes;
      for (const Wall::Slot& s : w.wall->slots) EXPECT_EQ(s.drawArena.capacity, u) << bytes;
    } else {
      // An unready wall refuses loads and sends, and lists no views and no tiles even after a step
      // and a draw.
      const Bytes scene = wallScene({{1, 0, 0, kOne, kOne, "empty"}});
      EXPECT_FALSE(w.load(scene));
      EXPECT_FALSE(w.show(1, sentScene("x")));
      w.step();
      w.wall->draw(2);
      vk::View views[4];
      EXPECT_EQ(w.wall->views(views, 4, 255), 0);
      EXPECT_EQ(w.wall->tile(1), nullptr);
    }
  }
}

// Each case puts the focus on one tile and moves once; the expected slot is where the focus lands,
// or the start slot when nothing qualifies, as in the tie where slots 9 and 3 sit equally far and
// 3 wins.
TEST(Wall, moving_the_focus_takes_the_nearest_tile_in_that_direction) {
  struct Case {
    const char* name;
    std::vector<Tile> tiles;
    int from;
    int dx, dy;
    int to;
  };
  const Case cases[] = {
      {"a tile less than 42 to the right is not to the right",
       {{1, 0, 0, 1000, 1000}, {2, 41, 0, 1000, 1000}},
       1,
       1,
       0,
       1},
      {"straight across at 1000 beats 600 ahead and 300 off",
       {{1, 0, 1500, 1000, 1000}, {2, 1000, 1500, 1000, 1000}, {3, 600, 1800, 1000, 1000}},
       1,
       1,
       0,
       2},
      {"down", {{1, 0, 0, 1000, 1000}, {2, 0, 2000, 1000, 1000}}, 1, 0, 1, 2},
      {"nothing up", {{1, 0, 0, 1000, 1000}, {2, 0, 2000, 1000, 1000}}, 1, 0, -1, 1},
      {"a tie goes to the lower slot",
       {{5, 0, 0, 1000, 1000}, {9, 2000, 1000, 1000, 1000}, {3, 2000, -1000, 1000, 1000}},
       5,
       1,
       0,
       3},
  };
  for (const Case& c : cases) {
    Walled w;
    ASSERT_TRUE(w.load(wallScene(c.tiles))) << c.name;
    w.wall->focus = c.from;
    w.wall->move(c.dx, c.dy);
    EXPECT_EQ(w.wall->focus, c.to) << c.name;
  }

  // Left and right in one tick: left first, then right.
  Walled w;
  // Loading leaves the focus on slot 1, so the left press finds nothing and only the right one
  // moves it.
  ASSERT_TRUE(w.load(wallScene({{1, 0, 0, 1000, 1000}, {2, 2000, 0, 1000, 1000}})));
  EXPECT_EQ(w.wall->focus, 1);
  w.step(1, kLeft | kRight);
  EXPECT_EQ(w.wall->focus, 2);
}

TEST(Wall, opening_closing_and_changing_channel) {
  Walled w;
  // Slots 2, 5 and 16 have tiles, and only 5 has a title.
  ASSERT_TRUE(w.load(wallScene({{2, 0, 0, 2048, 2048, "empty"},
                                {5, 2048, 0, 2048, 2048, "empty", "Five"},
                                {16, 0, 2048, 2048, 2048}})));
  // Opening grows the tile over 30 ticks and names the channel for 180.
  w.wall->focus = 5;
  // A tick has already run after the press, so identTicks reads 179, not 180.
  w.step(1, kA);
  EXPECT_EQ(w.wall->open, 5);
  EXPECT_EQ(w.wall->grown, 5);
  EXPECT_EQ(w.wall->identTicks, 179);
  // Returns the text of an ident entity, or an empty string when the entity or its text is
  // missing.
  const auto label = [&](const char* entity) {
    const vk::Entity* e = w.wall->identScene.find(fnv1a(entity));
    const char* t = e != nullptr ? e->props.text(fnv1a("text")) : nullptr;
    return std::string(t != nullptr ? t : "");
  };
  EXPECT_EQ(label("number"), "05");
  EXPECT_EQ(label("name"), "Five");
  // Thirty ticks later the tile fills the screen; 149 more bring the ident's count to 0, 180 ticks
  // after the press.
  w.step(30);
  EXPECT_EQ(w.rect(5), (std::vector<Num>{0, 0, kOne, kOne}));
  w.step(149);
  EXPECT_EQ(w.wall->identTicks, 0);

  // b closes it: it shrinks back over 24 ticks, after which nothing is grown.
  w.step(1, kB);
  EXPECT_EQ(w.wall->open, 0);
  EXPECT_EQ(w.wall->focus, 5);
  // Ten ticks into the 24-tick shrink.
  w.step(10);
  // Opening another while this one shrinks puts its rect back at once, and it stays.
  w.wall->openSlot(2);
  // Slot 5 snaps back to its rect from the wall scene instead of finishing its shrink.
  EXPECT_EQ(w.rect(5), (std::vector<Num>{2048, 0, 2048, 2048}));
  w.step(30);
  EXPECT_EQ(w.rect(5), (std::vector<Num>{2048, 0, 2048, 2048}));
  EXPECT_EQ(w.rect(2), (std::vector<Num>{0, 0, kOne, kOne}));

  // Right changes channel at once, skipping slots without tiles and wrapping past 16.
  w.step(1, kRight);
  EXPECT_EQ(w.wall->open, 5);
  EXPECT_EQ(w.rect(2), (std::vector<Num>{0, 0, 2048, 2048}));
  EXPECT_EQ(w.rect(5), (std::vector<Num>{0, 0, kOne, kOne}));
  w.wall->channel(1);
  EXPECT_EQ(w.wall->open, 16);
  w.wall->channel(1);
  EXPECT_EQ(w.wall->open, 2);
  w.wall->channel(-1);
  EXPECT_EQ(w.wall->open, 16);
  EXPECT_EQ(w.rect(2), (std::vector<Num>{0, 0, 2048, 2048}));

  // Start closes too.
  w.step(1, kStart);
  EXPECT_EQ(w.wall->open, 0);
}

TEST(Wall, a_new_wall_scene_keeps_sent_slot_scenes_and_stops_slots_without_tiles) {
  Walled w;
  // Slots 3 and 4 start from the built-in empty scene, while 7 has a tile but no scene name.
  ASSERT_TRUE(w.load(wallScene({{3, 0, 0, 1000, 1000, "empty"},
                                {4, 1000, 0, 1000, 1000, "empty"},
                                {7, 0, 2000, 900, 900}})));
  EXPECT_EQ(w.wall->at(3).name, fnv1a("empty"));
  EXPECT_EQ(w.wall->at(3).running, 1);
  EXPECT_EQ(w.wall->at(7).running, 0);  // its tile names no scene
  ASSERT_TRUE(w.show(4, sentScene("sent-four")));
  ASSERT_TRUE(w.show(7, sentScene("sent-seven")));
  w.wall->openSlot(7);
  ASSERT_EQ(w.wall->open, 7);

  // The second wall names holodeck for 3 and 4 and has no tile 7. Slot 3 takes the new built-in
  // scene and slot 4 keeps the scene sent to it, whose name reads 0. Slot 7 stops, and the open
  // and grown tiles reset to 0.
  ASSERT_TRUE(w.load(wallScene(
      {{3, 0, 0, 1000, 1000, "holodeck"}, {4, 1000, 0, 1000, 1000, "holodeck"}}, "second-wall")));
  EXPECT_EQ(w.wall->at(3).scene.sceneId, fnv1a("holodeck"));   // a built-in scene follows
  EXPECT_EQ(w.wall->at(4).scene.sceneId, fnv1a("sent-four"));  // a sent one stays
  EXPECT_EQ(w.wall->at(4).name, 0u);
  EXPECT_EQ(w.wall->at(7).running, 0);
  EXPECT_EQ(w.wall->open, 0);
  EXPECT_EQ(w.wall->grown, 0);
}

TEST(Wall, slots_outside_one_to_sixteen_are_refused) {
  Walled w;
  // Slot 99 is the wall's only tile, so it takes the focus, but the per-slot calls below refuse
  // it, and slots 0 and 17 too. Nothing opens and no ident starts; tileAspect gives 7282 for it.
  ASSERT_TRUE(w.load(wallScene({{99, 0, 0, 1000, 1000, "empty"}})));
  EXPECT_EQ(w.wall->focus, 99);  // the only tile's slot, which opens nothing
  w.wall->openSlot(99);
  w.step(1, kA);
  EXPECT_EQ(w.wall->open, 0);
  EXPECT_EQ(w.wall->identTicks, 0);
  EXPECT_FALSE(w.show(99, sentScene("x")));
  EXPECT_FALSE(w.show(0, sentScene("x")));
  EXPECT_FALSE(w.wall->loadBuiltIn(17, fnv1a("empty")));
  EXPECT_EQ(w.wall->tile(99), nullptr);
  Num r[4];
  EXPECT_FALSE(w.wall->rect(99, r));
  EXPECT_EQ(w.wall->tileAspect(99), 7282);
  vk::View view;
  EXPECT_FALSE(w.wall->look(99, 2, view));
  int problems = 0;
  EXPECT_FALSE(w.wall->apply(99, nullptr, 0, problems));
}

TEST(Wall, four_quarter_tiles_rank_clockwise_from_the_top_left) {
  Walled w;
  ASSERT_TRUE(w.load(wallScene({{1, 0, 0, 2048, 2048},
                                {2, 2048, 0, 2048, 2048},
                                {3, 2048, 2048, 2048, 2048},
                                {4, 0, 2048, 2048, 2048}})));
  // ranks is indexed by slot, so 17 entries cover slots 1 to 16 with entry 0 unused; the four
  // quarters rank 0 to 3 going clockwise from the top left.
  int ranks[17] = {};
  w.wall->aroundTheWall(ranks);
  EXPECT_EQ(ranks[1], 0);
  EXPECT_EQ(ranks[2], 1);
  EXPECT_EQ(ranks[3], 2);
  EXPECT_EQ(ranks[4], 3);
}

TEST(Wall, a_disturbance_reaches_the_tiles_one_after_another) {
  Walled w;
  struct Case {
    int ticksLeft, rank;
    int came;
    Num unease;
  };
  // Rank r is reached once ticksLeft falls to 1320 - 72·r (rank 1 at 1248, rank 18 at 24), so rank
  // 19 never is. Unease is 0 on arrival and reaches kOne 300 ticks later. Over the last 360 ticks
  // it scales as ticksLeft·kOne/360, so 359 gives 359·kOne/360 and 1 gives 11.
  const Case cases[] = {
      {1320, 0, 1, 0},   {1319, 0, 1, 13}, {1320, 1, 0, 0},
      {1249, 1, 0, 0},   {1248, 1, 1, 0},  {1020, 0, 1, kOne},
      {360, 0, 1, kOne}, {24, 18, 1, 0},   {359, 3, 1, 359 * kOne / 360},
      {1, 0, 1, 11},     {1000, 19, 0, 0},
  };
  for (const Case& c : cases) {
    w.wall->uneaseTicks = c.ticksLeft;
    Num u = -1;
    int t = -1;
    EXPECT_EQ(w.wall->momentFor(c.rank, u, t), c.came) << c.ticksLeft << " " << c.rank;
    EXPECT_EQ(u, c.unease) << c.ticksLeft << " " << c.rank;
    // A tile's time is the ticks left once it has been reached, and 0 before.
    EXPECT_EQ(t, c.came != 0 ? c.ticksLeft : 0) << c.ticksLeft << " " << c.rank;
  }
  // With no disturbance running, rank 4 counts as reached, takes the stored unease as it is and
  // gets time 0.
  w.wall->uneaseTicks = 0;
  w.wall->unease = 99;
  Num u = 0;
  int t = 5;
  EXPECT_EQ(w.wall->momentFor(4, u, t), 1);
  EXPECT_EQ(u, 99);
  EXPECT_EQ(t, 0);
}

// A slot scene of two buttons, each pressing its own action.
Bytes buttonsScene() {
  // Two panels with different actions, giving the open tile buttons to move among.
  return writers::writeScene({{"one", "panel", "", names("action", {"one"})},
                              {"two", "panel", "", names("action", {"two"})}},
                             fnv1a("buttons"));
}

// The pad goes only to the open tile's scene, which reports having buttons.
TEST(Wall, only_the_open_tile_hears_the_pad_and_its_presses_carry_its_slot) {
  Walled w;
  ASSERT_TRUE(w.load(wallScene({{1, 0, 0, 2048, 2048}, {2, 2048, 0, 2048, 2048}})));
  ASSERT_TRUE(w.show(1, buttonsScene()));
  ASSERT_TRUE(w.show(2, sentScene("other")));
  w.wall->focus = 1;
  w.step(1, kA);
  ASSERT_EQ(w.wall->open, 1);
  vk::Pad pad;
  pad.buttons = kUp;
  w.step(2, 0, pad);
  EXPECT_EQ(w.wall->at(1).scene.pad.buttons, kUp);
  EXPECT_EQ(w.wall->at(2).scene.pad.buttons, 0);
  EXPECT_EQ(w.wall->at(1).scene.hasButtons, 1);

  // Its buttons keep the arrows: right moves among them, not to the next channel.
  w.step(1, kRight);
  EXPECT_EQ(w.wall->open, 1);

  // Select presses the focused button; the press waits with the tile's slot.
  w.step(1, kA);
  // One press waits after select: the message starts with VKE1 and carries the tile's slot 1 and a
  // nonzero entity, and a second read finds nothing.
  vk::PressMessage press;
  ASSERT_TRUE(w.wall->pressed(press));
  EXPECT_EQ(std::string(press.magic, 4), "VKE1");
  EXPECT_EQ(press.tile, 1u);
  EXPECT_NE(press.entity, 0u);
  EXPECT_FALSE(w.wall->pressed(press));
}

// The controls entity's hold number decides it: with 0 b closes the tile, and with kOne the tile
// stays open.
TEST(Wall, b_closes_the_tile_only_when_its_scene_does_not_hold_the_input) {
  for (const bool holds : {false, true}) {
    Walled w;
    ASSERT_TRUE(w.load(wallScene({{1, 0, 0, 2048, 2048}})));
    const Bytes scene = writers::writeScene(
        {{"controls", "controls", "", nums("hold", {holds ? kOne : 0})}}, fnv1a("holding"));
    ASSERT_TRUE(w.show(1, scene));
    w.step(1, kA);
    ASSERT_EQ(w.wall->open, 1);
    w.step(1, kB);
    EXPECT_EQ(w.wall->open, holds ? 1 : 0) << holds;
  }
}

TEST(Wall, the_level_bytes_blend_toward_the_growing_tile) {
  Walled w;
  // The wall's hearth has fire 200 and the tile's scene fire 100, and levels[0] moves from one to
  // the other as the tile grows.
  const Bytes tileProps = nums("slot", {kOne}) + nums("rect", {1024, 1024, 2048, 2048});
  ASSERT_TRUE(w.load(writers::writeScene(
      {{"tile-1", "tile", "", tileProps}, {"hearth", "air", "", nums("fire", {200 * kOne})}},
      fnv1a("warm-wall"))));
  ASSERT_TRUE(w.show(1, writers::writeScene({{"embers", "air", "", nums("fire", {100 * kOne})}},
                                            fnv1a("embers"))));
  w.step();
  EXPECT_EQ(w.wall->levels[0], 200);  // nothing grows: the wall's own
  w.step(1, kA);
  for (int i = 0; i < 40; ++i) {
    w.step();
    const vk::i64 width = w.rect(1)[2];
    // t is how far the tile has grown, 0 at its 2048 width and kOne at full width. The expected
    // level mixes the two fires by t, each part shifted right 12 bits, so it reads 200 at t 0.
    const vk::i64 t = (width - 2048) * kOne / (kOne - 2048);
    const vk::i64 want = ((200 * (kOne - t)) >> 12) + ((100 * t) >> 12);
    EXPECT_EQ(w.wall->levels[0], want) << i;
  }
  EXPECT_EQ(w.wall->levels[0], 100);  // grown whole: the tile's
  EXPECT_EQ(w.wall->levels[4], 0);
}

// A rate of 8 redraws every 7 wall stamps, 100 every stamp and 0 every 60. The first picture comes
// at once, and each later redraw shows as a change in the slot's drawnStamp.
TEST(Wall, slots_redraw_at_their_rate) {
  struct Case {
    const char* name;
    Num rate;
    int every;
  };
  const Case cases[] = {{"rate 8", 8 * kOne, 7}, {"rate 100", 100 * kOne, 1}, {"rate 0", 0, 60}};
  for (const Case& c : cases) {
    Walled w;
    ASSERT_TRUE(w.load(wallScene({{1, 0, 0, 2048, 2048, "empty", "", nums("rate", {c.rate})}})));
    w.step();
    w.wall->draw(2);  // the first picture at once
    ASSERT_EQ(w.wall->at(1).hasPicture, 1) << c.name;
    std::vector<u32> drawn;
    for (int i = 0; i < 120; ++i) {
      w.step();
      const u32 before = w.wall->at(1).drawnStamp;
      w.wall->draw(2);
      if (w.wall->at(1).drawnStamp != before) drawn.push_back(w.wall->stamp);
    }
    ASSERT_GE(drawn.size(), 2u) << c.name;
    for (std::size_t i = 1; i < drawn.size(); ++i) {
      EXPECT_EQ(drawn[i] - drawn[i - 1], u32(c.every)) << c.name;
    }
  }
}

// Before opening, the list holds the backdrop, both tiles and the chrome; once the open tile has
// grown for more than 30 ticks, only it, at full width, and the ident frame remain.
TEST(Wall, while_the_open_tile_covers_the_screen_only_it_and_the_ident_are_listed) {
  Walled w;
  ASSERT_TRUE(
      w.load(wallScene({{1, 0, 0, 2048, 2048, "empty"}, {2, 2048, 0, 2048, 2048, "empty"}})));
  w.step();
  w.wall->draw(2);
  vk::View views[8];
  int n = w.wall->views(views, 8, 255);
  ASSERT_EQ(n, 4);  // backdrop, both tiles, the wall's chrome
  EXPECT_EQ(views[0].frame, &w.wall->backdrop);
  EXPECT_EQ(views[1].frame, &w.wall->at(1).frame);
  EXPECT_EQ(views[1].width, 2048);
  EXPECT_EQ(views[3].frame, &w.wall->frame);

  w.step(1, kA);
  w.step(31);
  w.wall->draw(2);
  n = w.wall->views(views, 8, 255);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(views[0].frame, &w.wall->at(1).frame);
  EXPECT_EQ(views[0].width, kOne);
  EXPECT_EQ(views[1].frame, &w.wall->identFrame);
  EXPECT_EQ(w.wall->views(views, 1, 255), 1);  // never past the capacity
}

// Placing a full-screen tile for aspect 7282 writes its at position as -9459, 5321 and 0, its
// scale as 18918 and tall as 2304, the tall value the snow test uses for a 16:9 tile.
TEST(Wall, tiles_follow_the_screen) {
  vk::Space scene;
  std::vector<u8> memory(1 << 20);
  vk::Arena arena(memory.data(), memory.size());
  vk::Library library;
  vk::Moment moment;
  const Bytes bytes = wallScene({{1, 0, 0, kOne, kOne}});
  ASSERT_TRUE(scene.load(arena, bytes.data(), bytes.size(), library, moment, 1, 8));
  Wall::place(scene, 7282);
  const vk::Entity* t = scene.find(fnv1a("tile-1"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->props.at(fnv1a("at"), 0, 0), -9459);
  EXPECT_EQ(t->props.at(fnv1a("at"), 1, 0), 5321);
  EXPECT_EQ(t->props.at(fnv1a("at"), 2, -1), 0);
  EXPECT_EQ(t->props.num(fnv1a("scale"), 0), 18918);
  EXPECT_EQ(t->props.num(fnv1a("tall"), 0), 2304);
}

// Without a signal a tile draws snow as one instance, four vertices per quad, with bias 4. It has
// 24 columns in modes 1 and 2 and 12 in mode 0, two rows even at tall 205, 13 rows at 2304 and 682
// rows at 100000·kOne.
TEST(Wall, tiles_draw_snow_without_a_signal_and_a_ring_when_chosen) {
  struct Case {
    const char* name;
    Num tall;
    int mode;
    int quads;
  };
  const Case cases[] = {
      {"tall 0.05 still two rows, 24 columns", 205, 2, 2 * 24},
      {"tall 0.05 in the low look, 12 columns", 205, 0, 2 * 12},
      {"a 16:9 tile", 2304, 1, 13 * 24},
      {"tall 100000: one full mesh", 100000 * kOne, 2, 682 * 24},
  };
  for (const Case& c : cases) {
    fixtures::Bytes scene = writers::writeScene(
        {{"t", "tile", "", nums("tall", {c.tall}) + nums("slot", {kOne})}}, fnv1a("snow"));
    vk::Space space;
    std::vector<u8> memory(1 << 20);
    vk::Arena arena(memory.data(), memory.size());
    vk::Library library;
    vk::Moment moment;
    ASSERT_TRUE(space.load(arena, scene.data(), scene.size(), library, moment, 1, 8)) << c.name;
    auto frame = std::make_unique<vk::Frame>();
    std::vector<u8> drawMemory(8 << 20);
    vk::Arena drawArena(drawMemory.data(), drawMemory.size());
    vk::tileDraw(space, *space.find(fnv1a("t")), *frame, drawArena, c.mode);
    ASSERT_EQ(frame->instanceCount, 1) << c.name;
    EXPECT_EQ(frame->instances[0].vertexCount, c.quads * 4) << c.name;
    EXPECT_EQ(frame->instances[0].bias, 4) << c.name;

    // Once focused and given a signal, the same tile draws 16 vertices with bias -8 instead of
    // snow.
    const Num on = kOne;
    space.set(fnv1a("t"), fnv1a("focused"), &on, 1);
    space.set(fnv1a("t"), fnv1a("signal"), &on, 1);
    // clearFrame empties the instances, so the second draw is again the only one.
    vk::clearFrame(*frame);
    vk::tileDraw(space, *space.find(fnv1a("t")), *frame, drawArena, c.mode);
    ASSERT_EQ(frame->instanceCount, 1) << c.name;
    EXPECT_EQ(frame->instances[0].vertexCount, 16) << c.name;
    EXPECT_EQ(frame->instances[0].bias, -8) << c.name;
  }
}

TEST(Wall, the_tile_kind_stores_its_scene_and_detail_as_names) {
  // The tile kind stores scene and detail as names, while rate is not one.
  EXPECT_TRUE(vk::schema::names(fnv1a("tile"), fnv1a("scene")));
  EXPECT_TRUE(vk::schema::names(fnv1a("tile"), fnv1a("detail")));
  EXPECT_FALSE(vk::schema::names(fnv1a("tile"), fnv1a("rate")));
}

TEST(Wall, notes_names_and_listening_come_from_its_scenes) {
  Walled w;
  ASSERT_TRUE(w.load(wallScene({{1, 0, 0, 2048, 2048}})));
  ASSERT_TRUE(w.show(
      1, writers::writeScene({{"pic", "image", "", names("picture", {"only-a-tile-names-this"})}},
                             fnv1a("named"))));
  // names finds a hash named only by a picture in the sent slot scene.
  EXPECT_TRUE(w.wall->names(fnv1a("only-a-tile-names-this")));
  EXPECT_FALSE(w.wall->names(fnv1a("nothing-names-this")));

  vk::Note note;
  // With no notes queued, note() gives nothing.
  EXPECT_FALSE(w.wall->note(note));
  w.wall->scene.notes[0].pitch = 60;
  w.wall->scene.noteCount = 1;
  w.step(1, kA);  // the tile opens; the wall scene's note is taken when the tile has none
  // The notes are set again after the step, so both scenes hold one when note() is called; the
  // open tile's comes out first and the wall's second.
  w.wall->scene.notes[0].pitch = 60;
  w.wall->scene.noteCount = 1;
  w.wall->at(1).scene.notes[0].pitch = 72;
  w.wall->at(1).scene.noteCount = 1;
  ASSERT_TRUE(w.wall->note(note));
  EXPECT_EQ(note.pitch, 72);
  ASSERT_TRUE(w.wall->note(note));
  EXPECT_EQ(note.pitch, 60);
  // listening follows the open tile's scene flag.
  EXPECT_FALSE(w.wall->listening());
  w.wall->at(1).scene.listening = 1;
  EXPECT_TRUE(w.wall->listening());
}

}  // namespace zoket::wall_tests
