// The hud kind: its lines for health, keys, counts and the timer, the health bar's fill and
// place, the letter height in each view mode, the fonts it takes, and its pin.
#include "engine/games/hud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/stats.h"
#include "tests/engine/games/piece_scene.h"
#include "tests/engine/words/small_font.h"
#include "tools/writers/props_writer.h"

namespace vk::hud_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::texts;
using writers::operator+;

// A font of every printable letter as a box one em tall and half an em wide, so a line's
// width and its letters' top are known; `tall` sets the box height in font units.
smallfont::Built boxFont(vk::i16 tall) {
  std::vector<smallfont::GlyphSpec> glyphs;
  // Codes 32 to 126 are the 95 printable ASCII letters; each gets advance 500 and a quad split
  // into triangles (0,1,2) and (0,2,3), so a space is drawn as a box too and every letter costs
  // four vertices.
  for (u32 c = 32; c < 127; ++c) {
    glyphs.push_back({c, 500, {{0, 0}, {500, 0}, {500, tall}, {0, tall}}, {{0, 1, 2}, {0, 2, 3}}});
  }
  return smallfont::build(glyphs);
}

// 3280 is ⌊164 × 40960 / 2048⌋, with 164 the size the HudHeight cases call the default; it is
// even, so clearing the lowest bit leaves it unchanged.
constexpr Num kViewScale = 40960;  // so a letter of the default size is 3280 tall
// The letter height in modes 1 and 2, which with the one-em box font is also the top of every
// letter.
constexpr Num kTall = 3280;
constexpr Num kTallModeZero = 4428;  // ⌊3280 × 5530 / 4096⌋

// Each test gets a scene, the two box fonts, a frame and a 256 KiB arena that draw() reuses.
struct Hud : piece_scene::PieceScene {
  smallfont::Built regular = boxFont(1000);
  // Half as tall as regular, so a hud drawn in it tops out at half the letter height.
  smallfont::Built light = boxFont(500);
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(1 << 18);
  Arena arena{memory.data(), memory.size()};

  // Registers the fonts under the names the hud looks up: "font" is what it draws with when no
  // font is named, and in mode 0 whatever is named, as the font cases below show.
  void fonts() {
    scene.library.add("font"_h, regular.data(), regular.bytes);
    scene.library.add("light"_h, light.data(), light.bytes);
  }
  // The player "you" with its own properties and any more rows, then the hud "h".
  void loadHud(Bytes hud, Bytes yours = {}, std::vector<writers::EntityRow> more = {}) {
    std::vector<writers::EntityRow> rows = {{"you", "group", {}, std::move(yours)}};
    rows.insert(rows.end(), more.begin(), more.end());
    rows.push_back({"h", "hud", {}, std::move(hud)});
    load(rows);
    fonts();
    // The eye's half height scales the letter size; fixing it at kViewScale gives the default
    // letter height kTall.
    space().eye.halfHeight = kViewScale;
  }
  // Renders each line as its text, with the bar's fill in 4096ths appended in brackets, so 25 of
  // 100 health reads "Health 25 [1024]".
  std::vector<std::string> lines() {
    parts::HudLine out[kHudLines];
    // hudLines fills at most kHudLines entries and returns how many it filled.
    const int n = parts::hudLines(space(), get("h"), out);
    std::vector<std::string> shown;
    for (int i = 0; i < n; ++i) {
      shown.push_back(out[i].text);
      // A negative fill marks a line without a bar, as for health read from a plain number.
      if (out[i].fill >= 0) shown.back() += " [" + std::to_string(out[i].fill) + "]";
    }
    return shown;
  }
  // Clears the frame and rewinds the arena first so each call draws alone; returns the single
  // instance, or null when nothing or more than one was drawn.
  const Instance* draw(int mode) {
    clearFrame(*frame);
    arena.reset(0);
    hudDraw(space(), get("h"), *frame, arena, mode);
    return frame->instanceCount == 1 ? &frame->instances[0] : nullptr;
  }
};

// A health piece of `you` with its amount.
writers::EntityRow healthOfYou(Num amount, Num most = num(100)) {
  return {"life", "health", "you", nums("amount", {amount}) + nums("most", {most})};
}

TEST_F(Hud, lines_show_health_keys_counts_and_the_bar_fill) {
  struct Case {
    const char* name;
    Bytes hud;
    Bytes yours;
    std::vector<writers::EntityRow> more;
    std::vector<std::string> shown;
  };
  // Worked fills: 500 of 1000 gives 2048; a most of 0.25 counts as 1, so 0.5 gives 2048 while the
  // text truncates to 0; with two health pieces the last one counts, 10 of 100 giving ⌊409.6⌋ =
  // 409. Counts truncate toward zero (3.99 shows 3, -3.5 shows -3), a name with no label shows its
  // bare number, and "of" reads the values from another thing, or zeros if it is missing.
  const std::vector<Case> cases = {
      {"full health, no shows", {}, {}, {healthOfYou(num(100))}, {"Health 100 [4096]"}},
      {"a quarter", {}, {}, {healthOfYou(num(25))}, {"Health 25 [1024]"}},
      {"dead", {}, {}, {healthOfYou(0)}, {"Health 0 [0]"}},
      {"a large most", {}, {}, {healthOfYou(num(500), num(1000))}, {"Health 500 [2048]"}},
      {"a most under one counts as one",
       {},
       {},
       {healthOfYou(num(0.5), num(0.25))},
       {"Health 0 [2048]"}},
      {"no health piece: its number, no bar", {}, nums("health", {num(7.9)}), {}, {"Health 7"}},
      {"no health piece and no number", {}, {}, {}, {"Health 0"}},
      {"the last health piece gives the bar",
       {},
       {},
       {healthOfYou(num(100)), {"second", "health", "you", nums("amount", {num(10)})}},
       {"Health 10 [409]"}},
      {"keys", names("shows", {"keys"}), texts("keys", {"red", "blue"}), {}, {"Keys red, blue"}},
      {"one key", names("shows", {"keys"}), texts("keys", {"gold"}), {}, {"Keys gold"}},
      {"no keys", names("shows", {"keys"}), {}, {}, {"Keys none"}},
      {"ammo, coins and an unknown count",
       names("shows", {"ammo", "coins", "gems", "debt"}),
       nums("ammo", {num(12)}) + nums("coins", {num(3.99)}) + nums("gems", {num(41)}) +
           nums("debt", {num(-3.5)}),
       {},
       {"Ammo 12", "Coins 3", "41", "-3"}},
      {"seven names give six lines",
       names("shows", {"ammo", "coins", "keys", "timer", "gems", "stars", "moons"}),
       {},
       {},
       {"Ammo 0", "Coins 0", "Keys none", "0:00", "0", "0"}},
      {"of another thing",
       names("shows", {"health", "coins"}) + names("of", {"other"}),
       nums("coins", {num(9)}),
       {{"other", "group", {}, nums("coins", {num(2)}) + nums("health", {num(5)})}},
       {"Health 5", "Coins 2"}},
      {"of a missing thing",
       names("shows", {"health", "keys", "coins"}) + names("of", {"nobody"}),
       texts("keys", {"red"}),
       {},
       {"Health 0", "Keys none", "Coins 0"}},
  };
  for (const Case& c : cases) {
    fresh();
    loadHud(c.hud, c.yours, c.more);
    steps(1);
    EXPECT_EQ(lines(), c.shown) << c.name;
  }
}

TEST_F(Hud, a_line_is_cut_at_95_bytes) {
  // 120 bytes, past the cut: "Keys " takes 5 of the 95 bytes, leaving 90 for the key.
  const std::string key(120, 'k');
  loadHud(names("shows", {"keys"}), texts("keys", {key}));
  const std::vector<std::string> shown = lines();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Keys " + std::string(90, 'k'));
}

TEST_F(Hud, the_timer_counts_ticks_and_stops_when_a_zone_is_won) {
  loadHud(names("shows", {"timer"}), {},
          {{"goal", "zone", {}, names("does", {"win"}) + nums("at", {0, 0, num(50)})}});
  EXPECT_EQ(lines(), std::vector<std::string>{"0:00"});
  // The timer counts 60 ticks a second: 3900 ticks are 65 seconds, shown as 1:05, and 60 more make
  // 1:06.
  steps(3900);
  EXPECT_EQ(lines(), std::vector<std::string>{"1:05"});
  steps(60);
  EXPECT_EQ(lines(), std::vector<std::string>{"1:06"});
  const Num one[1] = {kOne};
  // Marks the zone won directly; the next step records the tick in the hud's state.
  ASSERT_TRUE(space().set(writers::id("goal"), "won"_h, one, 1));
  steps(1);
  EXPECT_NE(static_cast<const HudState*>(get("h").state)->wonAt, 0u);
  // Once wonAt is set the shown time no longer moves, even 360000 ticks (100 minutes) later.
  steps(600);
  EXPECT_EQ(lines(), std::vector<std::string>{"1:06"});
  steps(3600 * 100);
  EXPECT_EQ(lines(), std::vector<std::string>{"1:06"});
}

TEST_F(Hud, make_pins_it_to_the_top_left_unless_it_has_a_pin) {
  loadHud({});
  // With no pin given, making the hud writes a two-number pin and sets overlay to kOne.
  const Prop* pin = get("h").props.find("pin"_h);
  ASSERT_NE(pin, nullptr);
  ASSERT_EQ(pin->words(), 2u);
  EXPECT_EQ(pin->nums()[0], -3768);
  EXPECT_EQ(pin->nums()[1], 3523);
  EXPECT_EQ(number("h", "overlay"_h), kOne);

  fresh();
  // A pin given in the row is kept as it is and overlay is left at -1.
  loadHud(nums("pin", {num(0.5), num(-0.5)}));
  EXPECT_EQ(get("h").props.at("pin"_h, 0, 0), num(0.5));
  EXPECT_EQ(get("h").props.at("pin"_h, 1, 0), num(-0.5));
  EXPECT_EQ(number("h", "overlay"_h), -1) << "a pinned hud says itself whether it overlays";
}

// The vertices of one colour.
std::vector<Vertex> coloured(const Instance& in, const u8* rgb) {
  // An exact colour match, used to split the words, the fill and the grey rest of the bar.
  std::vector<Vertex> out;
  for (int i = 0; i < in.vertexCount; ++i) {
    const Vertex& v = in.vertices[i];
    if (v.r == rgb[0] && v.g == rgb[1] && v.b == rgb[2]) out.push_back(v);
  }
  return out;
}

struct Span {
  // Starts inverted at ±2^30 so the first vertex sets every bound; an empty list leaves them
  // inverted.
  int x0 = 1 << 30, x1 = -(1 << 30), y0 = 1 << 30, y1 = -(1 << 30);
};
Span spanOf(const std::vector<Vertex>& vs) {
  Span s;
  for (const Vertex& v : vs) {
    s.x0 = std::min<int>(s.x0, v.x);
    s.x1 = std::max<int>(s.x1, v.x);
    s.y0 = std::min<int>(s.y0, v.y);
    s.y1 = std::max<int>(s.y1, v.y);
  }
  return s;
}

TEST_F(Hud, draws_its_words_and_bar_where_the_letter_height_puts_them) {
  // The words are near-white; the fill is green or red by the health share, and grey covers the
  // part of the bar that is not filled.
  constexpr u8 kWords[3] = {240, 240, 235};
  constexpr u8 kGreen[3] = {90, 210, 90};
  constexpr u8 kRed[3] = {230, 70, 90};
  constexpr u8 kGrey[3] = {60, 60, 60};
  struct Case {
    const char* name;
    Num amount;
    int mode;
    Num h;
    const u8* fill;
    Num filled;  // of the bar's 4h
  };
  // A third: 34 of 100 fills ⌊34 × 4096 / 100⌋ = 1392, so the fill spans 1392 × 4 × 3280 / 4096 =
  // 4458 of the bar's 13120; a quarter fills exactly 1024, which is one h.
  const Case cases[] = {
      {"full, mode 2", num(100), 2, kTall, kGreen, 4 * kTall},
      {"full, mode 1", num(100), 1, kTall, kGreen, 4 * kTall},
      {"full, mode 0 is 1.35 times taller", num(100), 0, kTallModeZero, kGreen, 4 * kTallModeZero},
      {"a quarter is red", num(25), 2, kTall, kRed, kTall},
      {"a third is green", num(34), 2, kTall, kGreen, 1392 * 4 * kTall / 4096},
  };
  for (const Case& c : cases) {
    fresh();
    loadHud({}, {}, {healthOfYou(c.amount)});
    steps(1);
    const Instance* in = draw(c.mode);
    ASSERT_NE(in, nullptr) << c.name;
    EXPECT_EQ(in->flags, kUnlit) << c.name;
    EXPECT_EQ(in->bias, 8) << c.name;
    EXPECT_EQ(in->roughness, 140) << c.name;
    EXPECT_EQ(in->opacity, 255) << c.name;
    EXPECT_EQ(in->metallic, 0) << c.name;
    // "Health 100" is 10 letters, while "Health 25" and "Health 34" are 9.
    const int letters = (c.amount == num(100) ? 10 : 9);
    // Four vertices per letter plus the fill's quad, and a second, grey quad only when the bar is
    // not full.
    EXPECT_EQ(in->vertexCount, 4 * letters + (c.filled < 4 * c.h ? 8 : 4)) << c.name;

    const Span words = spanOf(coloured(*in, kWords));
    // The one-em box letters run from the baseline at 0 up to the letter height.
    EXPECT_EQ(words.y0, 0) << c.name;
    EXPECT_EQ(words.y1, meshCoordinate(c.h)) << c.name;
    // The text is `letters` half-em advances; the bar starts 0.4 h after it.
    const Num x0 = letters * c.h / 2 + c.h * 1638 / 4096;
    // For full health in mode 2, x0 = 10 × 3280 / 2 + ⌊3280 × 1638 / 4096⌋ = 16400 + 1311 = 17711;
    // the bar is lifted ⌊3280 × 205 / 4096⌋ = 164 and is ⌊3280 × 2253 / 4096⌋ = 1804 high.
    const Num lift = c.h * 205 / 4096;
    const Span fill = spanOf(coloured(*in, c.fill));
    EXPECT_EQ(fill.x0, meshCoordinate(x0)) << c.name;
    EXPECT_EQ(fill.x1, meshCoordinate(x0 + c.filled)) << c.name;
    EXPECT_EQ(fill.y0, meshCoordinate(lift)) << c.name;
    EXPECT_EQ(fill.y1, meshCoordinate(c.h * 2253 / 4096 + lift)) << c.name;
    const std::vector<Vertex> rest = coloured(*in, kGrey);
    // The grey part runs from the fill's end to the bar's full length of 4h.
    if (c.filled < 4 * c.h) {
      const Span grey = spanOf(rest);
      EXPECT_EQ(grey.x0, meshCoordinate(x0 + c.filled)) << c.name;
      EXPECT_EQ(grey.x1, meshCoordinate(x0 + 4 * c.h)) << c.name;
    } else {
      EXPECT_TRUE(rest.empty()) << c.name;
    }
  }
}

TEST_F(Hud, lines_go_down_and_take_the_colour_bias_and_size) {
  // Three lines at double the default size, with a colour and a bias that every vertex and the
  // instance must carry.
  loadHud(names("shows", {"ammo", "coins", "gems"}) + nums("colour", {num(10), num(20), num(30)}) +
          nums("bias", {num(-3)}) + nums("size", {328}));
  const Instance* in = draw(2);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->bias, -3);
  const u8 colour[3] = {10, 20, 30};
  EXPECT_EQ(coloured(*in, colour).size(), static_cast<std::size_t>(in->vertexCount));
  // ⌊328 × 40960 / 2048⌋ = 6560.
  constexpr Num h = 6560;
  // Each line sits ⌈h × 5325 / 4096⌉ lower: 6560 × 5325 / 4096 = 8528.3, rounded up to 8529, so
  // the baselines are at 0, -8529 and -17058.
  const Num step = -((h * 5325 + 4095) / 4096);
  std::vector<int> tops;
  // Every vertex of a box lies on a line's baseline or top, so the distinct y values are each
  // line's two edges, sorted lowest first.
  for (int i = 0; i < in->vertexCount; ++i) tops.push_back(in->vertices[i].y);
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  const std::vector<int> expected = {meshCoordinate(2 * step),
                                     meshCoordinate(2 * step + h),
                                     meshCoordinate(step),
                                     meshCoordinate(step + h),
                                     0,
                                     meshCoordinate(h)};
  EXPECT_EQ(tops, expected);
}

TEST_F(Hud, the_font_mode_zero_takes_and_a_missing_font) {
  struct Case {
    const char* name;
    Bytes hud;
    int mode;
    bool fontInLibrary;
    Num top;  // 0: nothing drawn
  };
  // A "light" font tops at kTall / 2; mode 0 always draws with "font" at the taller mode-0 height,
  // and outside mode 0 a missing named font draws nothing.
  const Case cases[] = {
      {"light in mode 2", names("font", {"light"}), 2, true, kTall / 2},
      {"light in mode 1", names("font", {"light"}), 1, true, kTall / 2},
      {"mode 0 ignores the named font", names("font", {"light"}), 0, true, kTallModeZero},
      {"a missing font", names("font", {"nothing"}), 2, true, 0},
      {"mode 0 takes font even when the named one is missing", names("font", {"nothing"}), 0, true,
       kTallModeZero},
      {"no font in the library", {}, 0, false, 0},
      {"no font in the library, mode 2", {}, 2, false, 0},
  };
  for (const Case& c : cases) {
    fresh();
    // The rows are loaded by hand so the fonts can be left out of the library.
    std::vector<writers::EntityRow> rows = {{"you", "group"}, {"h", "hud", {}, c.hud}};
    load(rows);
    if (c.fontInLibrary) fonts();
    // Set after the load, as loadHud does, to keep the default letter height.
    space().eye.halfHeight = kViewScale;
    const Instance* in = draw(c.mode);
    // A top of 0 marks the cases where no instance may be drawn.
    if (c.top == 0) {
      EXPECT_EQ(in, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(in, nullptr) << c.name;
    std::vector<Vertex> all(in->vertices, in->vertices + in->vertexCount);
    EXPECT_EQ(spanOf(all).y1, meshCoordinate(c.top)) << c.name;
  }
}

TEST_F(Hud, no_room_in_the_arena_draws_nothing_and_a_full_frame_counts_a_shortfall) {
  loadHud({}, {}, {healthOfYou(num(100))});
  steps(1);
  // 256 bytes are too few for the draw's vertices, so no instance is added and the arena counts
  // the shortfall.
  std::vector<u8> small(256);
  Arena tight{small.data(), small.size()};
  clearFrame(*frame);
  hudDraw(space(), get("h"), *frame, tight, 2);
  EXPECT_EQ(frame->instanceCount, 0);
  EXPECT_GT(tight.shortfalls, 0u);

  clearFrame(*frame);
  // A frame with no free instance slot: the draw is refused and the stats count one instance
  // short.
  frame->instanceCount = kMaxInstances;
  const u32 before = stats.instancesShort;
  // The arena is rewound so only the full frame can stop the draw.
  arena.reset(0);
  hudDraw(space(), get("h"), *frame, arena, 2);
  EXPECT_EQ(stats.instancesShort, before + 1);
}

// The height is ⌊size × view / 2048⌋ with the lowest bit cleared, then ⌊× 5530 / 4096⌋ in mode 0:
// 164 × 1774 / 2048 = 142, which gives 191 in mode 0; 164 × 1787 / 2048 = 143 is cleared to 142.
// Products past a Num's range end at kNumMax or -kNumMax - 1.
TEST(HudHeight, letter_heights_clear_their_lowest_bit_and_end_at_a_nums_bounds) {
  struct Case {
    const char* name;
    Num size, view;
    int mode;
    Num h;
  };
  const Case cases[] = {
      {"default size, mode 2", 164, 1774, 2, 142},
      {"default size, mode 0", 164, 1774, 0, 191},
      {"an odd height loses its lowest bit", 164, 1787, 1, 142},
      {"the largest size", kNumMax, kNumMax, 0, kNumMax},
      {"the most negative size", -kNumMax - 1, kNumMax, 0, -kNumMax - 1},
      {"the most negative size, mode 2", -kNumMax - 1, kNumMax, 2, -kNumMax - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parts::hudLetterHeight(c.size, c.view, c.mode), c.h) << c.name;
  }
}

struct Rng {
  u64 state;
  u32 next() {
    // A 64-bit linear congruential step; the high 31 bits are returned because the low bits of
    // such a generator repeat with short periods.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<u32>(state >> 33);
  }
  // n must be positive; the modulo maps the draw to 0 through n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<u32>(n)); }
  // Mostly small, sometimes the extremes of a Num.
  Num number() {
    // Half the time a value in tenths from -100 to 100, a quarter of the time a Num's extreme, and
    // a quarter of the time a raw 31-bit value.
    switch (below(4)) {
      case 0:
        return below(2) == 0 ? kNumMax : -kNumMax - 1;
      case 1:
        return static_cast<Num>(next());
      default:
        return (below(2001) - 1000) * kOne / 10;
    }
  }
};

// Random shows, keys, sizes, counts, health and view scales, drawn in every view mode: run in
// the sanitizer tree, where any fault of memory or arithmetic is reported.
TEST_F(Hud, random_huds_draw_within_their_room_in_every_view_mode) {
  // "you" is not a count the hud knows, so it exercises the bare-number line.
  const char* const kShown[] = {"health", "ammo", "coins", "keys", "timer", "gems", "you"};
  for (int round = 0; round < 300; ++round) {
    // Seeded from the round so any failing round reruns alike; the + 1 keeps round 0's seed
    // nonzero.
    Rng rng{static_cast<u64>(round) * 7919 + 1};
    std::vector<std::string> shows;
    // Up to nine shows, more than the hud has lines for.
    const int n = rng.below(10);
    for (int i = 0; i < n; ++i) shows.push_back(kShown[rng.below(7)]);
    std::vector<std::string> keys;
    const int held = rng.below(6);
    for (int i = 0; i < held; ++i) {
      // One key in four may reach 299 bytes, past the 95-byte line cut; bytes 1 to 255 keep zero
      // out, since a zero ends each key in the text record.
      std::string key(static_cast<std::size_t>(rng.below(rng.below(4) == 0 ? 300 : 12)), 'a');
      for (char& c : key) c = static_cast<char>(1 + rng.below(255));
      keys.push_back(key);
    }
    Bytes hud = nums("size", {rng.number()}) + nums("bias", {rng.number()});
    // With no shows, the record is written empty half the time and left out otherwise.
    if (n > 0 || rng.below(2) == 0) {
      std::vector<u32> hashes;
      for (const std::string& name : shows) hashes.push_back(fnv1a(name));
      writers::putRecord(hud, fnv1a("shows"), kPropNames, hashes.data(),
                         static_cast<u32>(hashes.size()));
    }
    // "gone" is a font missing from the library.
    if (rng.below(3) == 0) hud = hud + names("font", {rng.below(2) == 0 ? "light" : "gone"});
    Bytes yours = nums("ammo", {rng.number()}) + nums("coins", {rng.number()}) +
                  nums("gems", {rng.number()}) + nums("health", {rng.number()});
    if (!keys.empty()) {
      std::vector<u8> payload;
      for (const std::string& k : keys) {
        payload.insert(payload.end(), k.begin(), k.end());
        payload.push_back(0);
      }
      while (payload.size() % 4 != 0) payload.push_back(0);
      // The record's length is given in 4-byte words, which is why the payload was padded to a
      // multiple of 4.
      writers::putRecord(yours, fnv1a("keys"), kPropText, payload.data(),
                         static_cast<u32>(payload.size() / 4));
    }
    std::vector<writers::EntityRow> more;
    if (rng.below(2) == 0) more.push_back(healthOfYou(rng.number(), rng.number()));
    fresh();
    loadHud(hud, yours, more);
    steps(1 + rng.below(3));
    // Any scale, including the extremes and negative values, to push letter heights to a Num's
    // bounds.
    space().eye.halfHeight = rng.number();
    for (int mode = 0; mode < 3; ++mode) {
      const Instance* in = draw(mode);
      if (in == nullptr) continue;
      // Each index is checked against the vertex count so no triangle points past the instance's
      // vertices.
      EXPECT_LE(in->triangleCount, 65535) << round;
      for (int t = 0; t < in->triangleCount; ++t) {
        ASSERT_LT(in->triangles[t].a, in->vertexCount) << round;
        ASSERT_LT(in->triangles[t].b, in->vertexCount) << round;
        ASSERT_LT(in->triangles[t].c, in->vertexCount) << round;
      }
    }
  }
}

}  // namespace
}  // namespace vk::hud_tests
