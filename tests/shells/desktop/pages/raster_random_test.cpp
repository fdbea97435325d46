// Random command lists, run under the sanitizers: broken numbers everywhere (NaN, infinities,
// 1e30), indices past the end, unbalanced layers, handles never given out, empty textures and
// absurd filter parameters. Nothing may crash, read out of bounds or leak, and what a replay
// reports stays on the page.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

#include "shells/desktop/pages/raster.h"
#include "tests/shells/desktop/pages/raster_scripts.h"

namespace zoket::pages {
namespace {

// Atlases for the random names to find: one of alpha texels, one of no pixels at all, and one
// freed.
struct RandomAtlases {
  // Three by three with one byte per texel, nine bytes in all, each 200.
  Texture alpha{3, 3, 1, std::vector<std::uint8_t>(9, 200), nullptr};
  // No width, height or bytes, so a name that finds it finds nothing to sample.
  Texture empty{0, 0, 0, {}, nullptr};
  // Two by two with four bytes per texel, sixteen in all; it is registered and then dropped at
  // once, so its index names a freed slot.
  Texture freed{2, 2, 0, std::vector<std::uint8_t>(16, 90), nullptr};
  // The three indices in the order above; call() builds atlas names from them, with "-1" as a
  // fourth choice.
  std::int32_t indices[3];
  RandomAtlases() {
    indices[0] = Raster::addAtlas(&alpha);
    indices[1] = Raster::addAtlas(&empty);
    indices[2] = Raster::addAtlas(&freed);
    // Dropped straight after registering: the index stays known to the script but should load
    // nothing.
    Raster::dropAtlas(indices[2]);
  }
};

// A function-local static, so the three atlases are registered once per process on first use and
// outlive every raster made in any seed.
RandomAtlases& randomAtlases() {
  static RandomAtlases atlases;
  return atlases;
}

// One seeded mt19937 drives every choice, so a seed replays the same calls. The handles the raster
// gave back are kept in lists so that later calls can name them, released or not.
class Script {
 public:
  explicit Script(std::uint32_t seed) : random_(seed) {}

  // A whole frame of random calls into `raster`.
  void frame(Raster& raster, int width, int height) {
    raster.begin(width, height);
    // Between 0 and 59 calls, so some frames record nothing between begin and end.
    const int calls = below(60);
    for (int i = 0; i < calls; ++i) call(raster);
    raster.end();
  }

  // Gives back every object still held, as the engine does before the raster goes.
  void releaseAll(Raster& raster) {
    // The lists may hold 0 and handles already released by case 18, so these releases also see
    // unknown and repeated handles.
    for (auto g : geometries_) raster.ReleaseGeometry(g);
    for (auto t : textures_) raster.ReleaseTexture(t);
    for (auto f : filters_) raster.ReleaseFilter(f);
    for (auto s : shaders_) raster.ReleaseShader(s);
    // Cleared so a second call releases nothing twice; layers_ is left alone because layer handles
    // are depths, not objects.
    geometries_.clear();
    textures_.clear();
    filters_.clear();
    shaders_.clear();
  }

 private:
  // Modulo gives 0 to n - 1; n must be positive, and callers pass a list size only after checking
  // the list is not empty.
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

  float number() {
    // Five of the twelve outcomes are broken values (NaN, both infinities, ±1e30, zero). The other
    // seven are uniform in [-40, 340), which reaches past both edges of any page in the small
    // test, whose pages are at most 64 wide.
    switch (below(12)) {
      case 0:
        return std::numeric_limits<float>::quiet_NaN();
      case 1:
        return std::numeric_limits<float>::infinity();
      case 2:
        return -std::numeric_limits<float>::infinity();
      case 3:
        return below(2) == 0 ? 1e30f : -1e30f;
      case 4:
        return 0;
      default:
        return std::uniform_real_distribution<float>(-40, 340)(random_);
    }
  }

  float small() {
    // Nine times in ten a value in [-2, 2), fit for texture coordinates and matrix entries;
    // otherwise any number() value, NaN included.
    return below(10) == 0 ? number() : std::uniform_real_distribution<float>(-2, 2)(random_);
  }

  // A handle this raster gave out, one it never did, or none.
  template <typename List>
  std::uintptr_t pick(const List& list) {
    // One time in eight, or whenever the list is empty, either 0 or a random value forced odd by
    // the low bit.
    if (list.empty() || below(8) == 0) return below(2) == 0 ? 0 : random_() | 1;
    // A stored handle; it may already have been released, or be 0 from a failed compile that was
    // pushed anyway.
    return list[static_cast<std::size_t>(below(static_cast<int>(list.size())))];
  }

  Rml::Variant value() {
    // The value's type is chosen without regard to the parameter name, so a "sigma" may get a
    // colour and a "color" a stop list.
    switch (below(5)) {
      case 0:
        return number();
      case 1:
        return Rml::Variant(Rml::Vector2f{number(), number()});
      case 2:
        return "1e30, -1e30";
      case 3:
        return Rml::Variant(Rml::Colourb{static_cast<Rml::byte>(random_()), 9, 9,
                                         static_cast<Rml::byte>(random_())});
      default: {
        // Zero to four stops, their positions from small(), so they may be unsorted, outside 0 to
        // 1, or NaN.
        Rml::ColorStopList stops(static_cast<std::size_t>(below(5)));
        for (auto& s : stops)
          s = {scripts::colour(below(256), below(256), below(256), below(256)),
               {small(), Rml::Unit::NUMBER}};
        return stops;
      }
    }
  }

  Rml::Dictionary parameters() {
    static const char* const kNames[] = {"value", "sigma",     "color",          "offset",
                                         "p0",    "p1",        "center",         "radius",
                                         "angle", "repeating", "color_stop_list"};
    Rml::Dictionary d;
    // Zero to five draws; a repeated name overwrites its earlier entry, so the dictionary may hold
    // fewer entries than draws.
    for (int i = below(6); i > 0; --i) d[kNames[below(11)]] = value();
    return d;
  }

  void call(Raster& raster) {
    switch (below(20)) {
      case 0: {
        // Zero to seven vertices, with positions from number().
        std::vector<Rml::Vertex> vertices(static_cast<std::size_t>(below(8)));
        for (auto& v : vertices) {
          v = {{number(), number()},
               scripts::colour(below(256), below(256), below(256), below(256)),
               {small(), small()}};
        }
        std::vector<int> indices(static_cast<std::size_t>(below(14)));
        // Values from -1 to 8: -1 is never a vertex, 7 and 8 are always past the end, and a count
        // of 0 to 13 need not be a multiple of three.
        for (int& i : indices) i = below(10) - 1;
        // Pushed even when the compile gives 0.
        geometries_.push_back(raster.CompileGeometry(vertices, indices));
        break;
      }
      case 1:
      case 2:
        raster.RenderGeometry(pick(geometries_), {small() * 20, small() * 20}, pick(textures_));
        break;
      case 3: {
        // Each side is -1 to 4 with 0 to 119 bytes, so a 4 x 4 texture needing 64 bytes sometimes
        // has enough and sometimes not.
        const Rml::Vector2i size{below(6) - 1, below(6) - 1};
        std::vector<Rml::byte> bytes(static_cast<std::size_t>(below(120)));
        for (auto& b : bytes) b = static_cast<Rml::byte>(random_());
        if (auto t = raster.GenerateTexture(bytes, size)) textures_.push_back(t);
        break;
      }
      case 4: {
        Rml::Vector2i size;
        const int which = below(4);
        const std::string name =
            "zoket-font:" + (which < 3 ? std::to_string(randomAtlases().indices[which]) : "-1");
        if (auto t = raster.LoadTexture(size, name)) textures_.push_back(t);
        break;
      }
      case 5:
        raster.EnableScissorRegion(below(2) == 0);
        break;
      case 6: {
        constexpr int kBig = std::numeric_limits<int>::max();
        // The extremes make corner differences leave int: kBig - (-kBig - 1) is 2^32 - 1.
        const int choices[] = {-kBig - 1, -5, 0, 3, 17, 40, 200, kBig};
        raster.SetScissorRegion(Rml::Rectanglei::FromCorners(
            {choices[below(8)], choices[below(8)]}, {choices[below(8)], choices[below(8)]}));
        break;
      }
      case 7:
        raster.EnableClipMask(below(2) == 0);
        break;
      case 8:
        raster.RenderToClipMask(static_cast<Rml::ClipMaskOperation>(below(4)), pick(geometries_),
                                {small(), small()});
        break;
      case 9: {
        if (below(3) == 0) {
          raster.SetTransform(nullptr);
          break;
        }
        Rml::Matrix4f m;
        // Each entry keeps its value two times in three; otherwise it is replaced by small().
        for (float& v : m.values) v = below(3) == 0 ? small() : v;
        raster.SetTransform(&m);
        break;
      }
      case 10:
        // Depths from every frame stay in the list, so later composites can name layers this frame
        // never pushed.
        layers_.push_back(raster.PushLayer());
        break;
      case 11: {
        std::vector<Rml::CompiledFilterHandle> list(static_cast<std::size_t>(below(4)));
        for (auto& f : list) f = pick(filters_);
        // One time in four the source is a raw 32-bit value; the destination is always 0 to 3.
        const Rml::LayerHandle source = below(4) == 0 ? random_() : pick(layers_);
        raster.CompositeLayers(source, static_cast<Rml::LayerHandle>(below(4)),
                               below(2) == 0 ? Rml::BlendMode::Blend : Rml::BlendMode::Replace,
                               list);
        break;
      }
      case 12:
        // Pops are not matched to pushes, so some go below the base layer.
        raster.PopLayer();
        break;
      case 13:
        if (auto t = raster.SaveLayerAsTexture()) textures_.push_back(t);
        break;
      case 14:
        // Pushed even when it is 0, unlike the checked saves above.
        filters_.push_back(raster.SaveLayerAsMaskImage());
        break;
      case 15: {
        static const char* const kFilters[] = {
            "opacity",   "blur",  "drop-shadow", "brightness", "contrast", "invert",
            "grayscale", "sepia", "saturate",    "hue-rotate", "unknown"};
        if (auto f = raster.CompileFilter(kFilters[below(11)], parameters())) filters_.push_back(f);
        break;
      }
      case 16: {
        static const char* const kShaders[] = {"linear-gradient", "radial-gradient",
                                               "conic-gradient", "shiny"};
        if (auto s = raster.CompileShader(kShaders[below(4)], parameters())) shaders_.push_back(s);
        break;
      }
      case 17:
        raster.RenderShader(pick(shaders_), pick(geometries_), {small(), small()}, pick(textures_));
        break;
      case 18: {
        // Releases, some of handles never given or given back already.
        switch (below(4)) {
          case 0:
            raster.ReleaseGeometry(pick(geometries_));
            break;
          case 1:
            raster.ReleaseTexture(pick(textures_));
            break;
          case 2:
            raster.ReleaseFilter(pick(filters_));
            break;
          default:
            raster.ReleaseShader(pick(shaders_));
            break;
        }
        break;
      }
      default:
        // Case 19 alone: one call in twenty renders a picked geometry untextured at the origin.
        raster.RenderGeometry(pick(geometries_), {0, 0}, 0);
        break;
    }
  }

  std::mt19937 random_;
  std::vector<std::uintptr_t> geometries_, textures_, filters_, shaders_, layers_;
};

void run(std::uint32_t seed, int largest) {
  Script script(seed);
  // A second generator for page sizes, so the size draws never shift the seed's stream of calls.
  std::mt19937 sizes(seed ^ 0x5bd1e995u);
  Raster raster;
  // Three frames on one raster, so handles, layers and the dirty area carry from frame to frame.
  for (int f = 0; f < 3; ++f) {
    const int width = 1 + static_cast<int>(sizes() % static_cast<std::uint32_t>(largest));
    const int height = 1 + static_cast<int>(sizes() % static_cast<std::uint32_t>(largest));
    script.frame(raster, width, height);
    const Box d = raster.dirty();
    // The dirty box is half-open: x1 may equal the width but no more.
    if (!d.empty()) {
      EXPECT_TRUE(d.x0 >= 0 && d.y0 >= 0 && d.x1 <= raster.width() && d.y1 <= raster.height())
          << "seed " << seed;
    }
  }
  // Odd seeds leave every object for the raster's destructor, so both ways of ending are run.
  if (seed % 2 == 0) script.releaseAll(raster);  // the rest goes with the raster
}

TEST(RasterRandom, small_pages_survive_random_command_lists) {
  // 2000 seeds on pages of 1 to 64 pixels a side.
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) run(seed, 64);
}

TEST(RasterRandom, large_pages_survive_random_command_lists) {
  // Only 20 seeds, on pages of up to 300 pixels a side.
  for (std::uint32_t seed = 9001; seed <= 9020; ++seed) run(seed, 300);
}

}  // namespace
}  // namespace zoket::pages
