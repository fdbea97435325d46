// The page raster's recording side: the frame hash deciding when to redraw, what a replay
// clears and reports dirty, textures by name and from pixels, layer handles, and objects that
// live until their frame ends.
#include "shells/desktop/pages/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/shells/desktop/pages/raster_scripts.h"

namespace zoket::pages {
namespace {

using scripts::at;
using scripts::colour;
using scripts::frame;
using scripts::Mesh;
using scripts::Pixel;

// All four channels zero: what a cleared page holds.
constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{255, 0, 0, 255};

TEST(RasterFrames, an_unchanged_frame_is_not_redrawn_and_keeps_its_pixels) {
  Raster raster;
  const auto box = Mesh().quad(2, 2, 6, 6, colour(255, 0, 0)).compile(raster);
  // The same call with the same handle each time, so both frames record the same commands.
  const auto draw = [&] { raster.RenderGeometry(box, {0, 0}, 0); };
  EXPECT_TRUE(frame(raster, 8, 8, draw));
  EXPECT_EQ(at(raster, 3, 3), kRed);
  EXPECT_EQ(raster.dirty(), (Box{0, 0, 8, 8}));
  // frame() returns end()'s result, and false here means the recorded frame matched the last one.
  EXPECT_FALSE(frame(raster, 8, 8, draw));
  EXPECT_EQ(at(raster, 3, 3), kRed);

  // Moved: redrawn, and the dirty area holds both the old and the new place.
  EXPECT_TRUE(frame(raster, 8, 8, [&] { raster.RenderGeometry(box, {1, 0}, 0); }));
  EXPECT_EQ(at(raster, 2, 3), kClear);
  EXPECT_EQ(at(raster, 6, 3), kRed);
  // The quad covered x 2 to 6 and now covers 3 to 7, with y 2 to 6 both times; the union of the
  // two is {2, 2, 7, 6}.
  EXPECT_EQ(raster.dirty(), (Box{2, 2, 7, 6}));
}

TEST(RasterFrames, a_frame_drawing_nothing_clears_what_was_drawn) {
  Raster raster;
  const auto box = Mesh().quad(1, 1, 3, 4, colour(255, 0, 0)).compile(raster);
  frame(raster, 8, 8, [&] { raster.RenderGeometry(box, {0, 0}, 0); });
  frame(raster, 8, 8, [&] { raster.RenderGeometry(box, {0, 0}, 0); });
  // The second frame repeated the first, so only the quad's own area {1, 1, 3, 4} is reported when
  // it is wiped, not the whole page.
  EXPECT_TRUE(frame(raster, 8, 8, [] {}));
  EXPECT_EQ(raster.dirty(), (Box{1, 1, 3, 4}));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(raster, x, y), kClear) << x << ", " << y;
  }
  // Nothing drawn twice: nothing to redraw and nothing dirty afterwards.
  EXPECT_FALSE(frame(raster, 8, 8, [] {}));
}

TEST(RasterFrames, a_new_or_resized_raster_reports_the_whole_page_dirty) {
  Raster raster;
  EXPECT_TRUE(frame(raster, 5, 7, [] {}));
  // A fresh raster has no earlier picture to compare against, so its first frame covers the whole
  // page.
  EXPECT_EQ(raster.dirty(), (Box{0, 0, 5, 7}));
  EXPECT_FALSE(frame(raster, 5, 7, [] {}));
  EXPECT_TRUE(frame(raster, 9, 3, [] {}));
  EXPECT_EQ(raster.dirty(), (Box{0, 0, 9, 3}));
  // A side past the largest page is no page at all.
  EXPECT_TRUE(frame(raster, kMaxSide + 1, 4, [] {}));
  // kMaxSide + 1 leaves both sides zero, not just the width that was too large.
  EXPECT_EQ(raster.width(), 0);
  EXPECT_EQ(raster.height(), 0);
}

TEST(RasterFrames, a_resized_page_starts_clear_where_the_last_one_was_drawn) {
  // Small pages and those of a megabyte or more come from different stores.
  for (const int side : {6, 600}) {
    Raster raster;
    // The quad is 600 wide, so it fills either page to its last pixel.
    const auto g = Mesh().quad(0, 0, 600, 600, colour(10, 20, 30, 255)).compile(raster);
    frame(raster, side, side, [&] { raster.RenderGeometry(g, {0, 0}, 0); });
    ASSERT_EQ(at(raster, side - 1, side - 1), (Pixel{10, 20, 30, 255}));
    frame(raster, side, side + 1, [] {});
    const std::uint8_t* p = raster.pixels();
    const std::size_t bytes = static_cast<std::size_t>(side) * (side + 1) * 4;
    // Every byte of the resized page must be zero, with none of the old quad left in a reused
    // store.
    EXPECT_EQ(std::count(p, p + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << side;
    EXPECT_EQ(raster.dirty(), (Box{0, 0, side, side + 1}));
  }
}

TEST(RasterFrames, a_geometry_released_in_its_frame_still_draws) {
  Raster raster;
  const auto box = Mesh().quad(0, 0, 2, 2, colour(255, 0, 0)).compile(raster);
  const auto texture = raster.GenerateTexture(std::vector<Rml::byte>(4, 255), {1, 1});
  EXPECT_TRUE(frame(raster, 4, 4, [&] {
    raster.RenderGeometry(box, {0, 0}, texture);
    // Releases inside the frame take effect only once the frame ends, so the recorded draw still
    // finds both objects.
    raster.ReleaseGeometry(box);
    raster.ReleaseTexture(texture);
    raster.ReleaseTexture(texture);  // twice: the second is not known any more
    raster.ReleaseTexture(0);
  }));
  EXPECT_EQ(at(raster, 1, 1), kRed);
  // Released and freed: the handle now draws as none.
  EXPECT_TRUE(frame(raster, 4, 4, [&] { raster.RenderGeometry(box, {0, 0}, 0); }));
  // Nothing else was drawn, so the replay leaves the pixel clear.
  EXPECT_EQ(at(raster, 1, 1), kClear);
}

TEST(RasterFrames, a_new_object_at_a_freed_address_hashes_differently) {
  Raster raster;
  // The same quad compiled again after the first was freed may land at the same address and get
  // the same handle value; the hash must still tell the two apart, or a frame could be skipped
  // wrongly.
  raster.begin(4, 4);
  const auto first = Mesh().quad(0, 0, 1, 1, colour(255, 0, 0)).compile(raster);
  raster.RenderGeometry(first, {0, 0}, 0);
  const std::uint64_t before = raster.hash();
  raster.ReleaseGeometry(first);
  raster.end();
  raster.begin(4, 4);
  const auto second = Mesh().quad(0, 0, 1, 1, colour(255, 0, 0)).compile(raster);
  raster.RenderGeometry(second, {0, 0}, 0);
  EXPECT_NE(raster.hash(), before);
  raster.end();
}

// ---- Textures --------------------------------------------------------------------------

// Two atlases of this test program, registered once: a 2 x 1 and a 3 x 2 alpha texture.
struct Atlases {
  Texture small, large;
  std::int32_t smallIndex = -1, largeIndex = -1;
  Atlases() {
    // small keeps a null data pointer while large points at its own pixels, so atlases are loaded
    // both ways.
    small = {2, 1, 1, {255, 255}, nullptr};
    large = {3, 2, 1, std::vector<std::uint8_t>(6, 255), nullptr};
    // Taken after the assignment above, which sets the vector's buffer.
    large.data = large.pixels.data();
    smallIndex = Raster::addAtlas(&small);
    // Registered one after the other, so the two indices are consecutive, as asserted below.
    largeIndex = Raster::addAtlas(&large);
  }
};
// A function-local static: registered once per process, on first use, and alive until exit.
Atlases& atlases() {
  static Atlases a;
  return a;
}

TEST(RasterTextures, atlas_names_load_only_registered_atlases) {
  const Atlases& a = atlases();
  ASSERT_EQ(a.largeIndex, a.smallIndex + 1);
  Raster raster;
  ASSERT_EQ(scripts::firstAtlasIndex, 0);
  Rml::Vector2i named{-1, -1};
  // No number after the prefix loads atlas 0, which is scripts::firstAtlas at 5 x 3.
  ASSERT_NE(raster.LoadTexture(named, "zoket-font:"), 0u);
  EXPECT_EQ(named, (Rml::Vector2i{5, 3}));

  Rml::Vector2i size;
  ASSERT_NE(raster.LoadTexture(size, "zoket-font:" + std::to_string(a.largeIndex)), 0u);
  EXPECT_EQ(size, (Rml::Vector2i{3, 2}));

  const std::string count = std::to_string(a.largeIndex + 1);
  // The failing names: a negative index, one past the last, trailing characters, a trailing space,
  // numbers past 32 bits, a wrong prefix or letter case, an empty name and a plain file name.
  for (const std::string& source : std::vector<std::string>{
           "zoket-font:-1", "zoket-font:" + count, "zoket-font:1x", "zoket-font:0 ",
           "zoket-font:12345678901234567890", "zoket-font:9999999999", "zoket-fonx:0", "zoket-font",
           "Zoket-font:0", "", "image.png"}) {
    Rml::Vector2i untouched{7, 7};
    EXPECT_EQ(raster.LoadTexture(untouched, source), 0u) << source;
    // A name that loads nothing must also leave the size as the caller set it.
    EXPECT_EQ(untouched, (Rml::Vector2i{7, 7})) << source;
  }
}

TEST(RasterTextures, generated_textures_need_every_byte_of_their_size) {
  struct Case {
    const char* name;
    Rml::Vector2i size;
    std::size_t bytes;
    bool made;
  };
  // A texture needs width × height × 4 bytes: 4 x 4 needs 64, and extra bytes are allowed. A side
  // of 2049 is refused even with the exact 8196 bytes it needs.
  constexpr Case kCases[] = {
      {"4 x 4 with 63 bytes", {4, 4}, 63, false},
      {"4 x 4 with 64 bytes", {4, 4}, 64, true},
      {"4 x 4 with 65 bytes", {4, 4}, 65, true},
      {"0 wide", {0, 4}, 64, false},
      {"negative", {-4, -4}, 64, false},
      {"past the largest side", {2049, 1}, 8196, false},
      {"the largest side", {2048, 1}, 8192, true},
  };
  Raster raster;
  for (const Case& c : kCases) {
    const std::vector<Rml::byte> bytes(c.bytes, 9);
    EXPECT_EQ(raster.GenerateTexture(bytes, c.size) != 0, c.made) << c.name;
  }
}

TEST(RasterTextures, a_freed_atlas_names_nothing_and_its_textures_draw_nothing) {
  auto atlas = std::make_unique<Texture>();
  atlas->width = 1;
  atlas->height = 1;
  atlas->alphaOnly = 1;
  atlas->pixels = {255};
  const std::int32_t index = Raster::addAtlas(atlas.get());
  const std::string name = "zoket-font:" + std::to_string(index);
  Raster raster;
  Rml::Vector2i size;
  const auto texture = raster.LoadTexture(size, name);
  ASSERT_NE(texture, 0u);
  const auto box = Mesh().quad(0, 0, 2, 2, colour(0, 0, 255)).compile(raster);
  frame(raster, 4, 4, [&] { raster.RenderGeometry(box, {0, 0}, texture); });
  EXPECT_EQ(at(raster, 0, 0), (Pixel{0, 0, 255, 255}));

  // Dropped before the Texture is freed, so no raster reads it afterwards.
  Raster::dropAtlas(index);
  atlas.reset();
  EXPECT_EQ(raster.LoadTexture(size, name), 0u);
  frame(raster, 4, 4, [&] { raster.RenderGeometry(box, {1, 1}, texture); });
  EXPECT_EQ(at(raster, 1, 1), kClear);
  // The moved quad covers (1, 1) but its texture is gone, and (0, 0) is wiped because the quad
  // moved off it.
  EXPECT_EQ(at(raster, 0, 0), kClear);
}

TEST(RasterTextures, a_saved_layer_holds_the_scissored_area_as_drawn) {
  Raster raster;
  const auto box = Mesh().quad(0, 0, 8, 8, colour(0, 255, 0)).compile(raster);
  const auto spot = Mesh().quad(3, 2, 4, 3, colour(255, 0, 0)).compile(raster);
  Rml::TextureHandle saved = 0;
  const auto copy = Mesh().quad(0, 0, 3, 2, colour(255, 255, 255), 0, 0, 1, 1).compile(raster);
  frame(raster, 8, 8, [&] {
    raster.EnableScissorRegion(true);
    raster.SetScissorRegion(Rml::Rectanglei::FromCorners({0, 0}, {0, 8}));
    // A zero-wide scissor saves nothing and returns 0.
    EXPECT_EQ(raster.SaveLayerAsTexture(), 0u);  // an empty area: nothing saved or recorded
    // A 3 x 2 area from (2, 2), so the red spot at (3, 2) lands on the saved texel (1, 0).
    raster.SetScissorRegion(Rml::Rectanglei::FromCorners({2, 2}, {5, 4}));
    raster.PushLayer();
    raster.RenderGeometry(spot, {0, 0}, 0);
    saved = raster.SaveLayerAsTexture();
    raster.PopLayer();
    raster.EnableScissorRegion(false);
    raster.RenderGeometry(box, {0, 0}, 0);
    raster.RenderGeometry(copy, {0, 5}, saved);
  });
  ASSERT_NE(saved, 0u);
  // The saved 3 x 2 area held the red pixel at its (1, 0); drawn 1:1 at (0, 5).
  EXPECT_EQ(at(raster, 1, 5), kRed);
  EXPECT_EQ(at(raster, 0, 5), (Pixel{0, 255, 0, 255}));
  // Saved texels other than (1, 0) are clear, so the green box shows through the copy there.
  EXPECT_EQ(at(raster, 2, 6), (Pixel{0, 255, 0, 255}));
  raster.ReleaseTexture(saved);
}

// ---- Layers ----------------------------------------------------------------------------

TEST(RasterLayers, pushes_give_the_depth_as_the_handle) {
  Raster raster;
  raster.begin(4, 4);
  EXPECT_EQ(raster.PushLayer(), 1u);
  EXPECT_EQ(raster.PushLayer(), 2u);
  raster.PopLayer();
  EXPECT_EQ(raster.PushLayer(), 2u);
  // The depth goes from 2 to 1 here, then 0; the two pops after that are below the base and
  // ignored, so the next push gives 1.
  raster.PopLayer();
  raster.PopLayer();
  raster.PopLayer();
  raster.PopLayer();  // below the base: ignored
  EXPECT_EQ(raster.PushLayer(), 1u);
  raster.end();
  raster.begin(4, 4);
  // Each frame starts again at depth 1.
  EXPECT_EQ(raster.PushLayer(), 1u);
  raster.end();
}

TEST(RasterLayers, pushes_past_the_last_layer_draw_on_in_the_top_one) {
  Raster raster;
  const auto box = Mesh().quad(0, 0, 4, 4, colour(255, 0, 0)).compile(raster);
  frame(raster, 4, 4, [&] {
    for (int i = 0; i < kMaxLayers + 1; ++i) raster.PushLayer();
    raster.RenderGeometry(box, {0, 0}, 0);  // into the top layer, kMaxLayers - 1
    raster.PopLayer();
    // kMaxLayers + 1 pushes leave the top layer plus two pushes past it; these two pops undo the
    // two extras, so the top layer is still pushed when it is composited.
    raster.PopLayer();  // the two pushes past the top are matched first
    raster.CompositeLayers(kMaxLayers - 1, 0, Rml::BlendMode::Blend, {});
  });
  EXPECT_EQ(at(raster, 2, 2), kRed);
}

TEST(RasterLayers, a_composite_naming_a_missing_layer_is_skipped) {
  Raster raster;
  const auto box = Mesh().quad(0, 0, 4, 4, colour(255, 0, 0)).compile(raster);
  for (const Rml::LayerHandle destination : {Rml::LayerHandle{5}, Rml::LayerHandle{0}}) {
    frame(raster, 4, 4, [&] {
      const Rml::LayerHandle layer = raster.PushLayer();
      raster.RenderGeometry(box, {0, 0}, 0);
      raster.CompositeLayers(layer, destination, Rml::BlendMode::Blend, {});
      raster.PopLayer();
    });
    // The pushed layer is 1; destination 5 was never pushed, so the composite is skipped and the
    // base stays clear.
    EXPECT_EQ(at(raster, 2, 2), destination == 0 ? kRed : kClear) << destination;
  }
}

// A page that redraws every frame keeps its layers' memory from frame to frame; what they held
// must not show through, nor may a layer the frame never pushed be named.
TEST(RasterLayers, layers_of_an_earlier_frame_are_neither_seen_nor_named) {
  Raster raster;
  const auto box = Mesh().quad(0, 0, 4, 4, colour(255, 0, 0)).compile(raster);
  const auto dot = Mesh().quad(0, 0, 1, 1, colour(0, 0, 255)).compile(raster);
  frame(raster, 4, 4, [&] {
    raster.PushLayer();
    raster.RenderGeometry(box, {0, 0}, 0);  // layer 1
    raster.PushLayer();
    raster.RenderGeometry(box, {0, 0}, 0);  // layer 2
    raster.PopLayer();
    raster.PopLayer();
  });
  EXPECT_EQ(at(raster, 2, 2), kClear);
  frame(raster, 4, 4, [&] {
    raster.RenderGeometry(dot, {0, 0}, 0);
    raster.CompositeLayers(1, 0, Rml::BlendMode::Blend, {});  // empty at every replay's start
    raster.CompositeLayers(2, 0, Rml::BlendMode::Blend, {});  // not pushed: skipped
  });
  // The red box drawn into layers 1 and 2 last frame must not reappear through either composite.
  EXPECT_EQ(at(raster, 2, 2), kClear);
  EXPECT_EQ(at(raster, 0, 0), (Pixel{0, 0, 255, 255}));
}

TEST(RasterLayers, drawing_in_a_pushed_layer_leaves_the_base_until_composited) {
  Raster raster;
  const auto box = Mesh().quad(0, 0, 2, 2, colour(255, 0, 0)).compile(raster);
  frame(raster, 4, 4, [] {});
  EXPECT_TRUE(frame(raster, 4, 4, [&] {
    raster.PushLayer();
    raster.RenderGeometry(box, {0, 0}, 0);
    raster.PopLayer();
  }));
  EXPECT_EQ(at(raster, 0, 0), kClear);
  // The changed commands force a replay, but no base pixel changes, so nothing is reported dirty.
  EXPECT_TRUE(raster.dirty().empty());
}

}  // namespace
}  // namespace zoket::pages
