// The asset folder the build writes beside the desktop program: what each file holds, that
// the engine's readers accept it, and that the makers make the same bytes again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "engine/suite/built_in.h"
#include "engine/words/font.h"

#include "tools/makers/stb_truetype_static.h"

namespace fs = std::filesystem;

namespace {

// The build tree this test program belongs to (the test programs live in its "tests" folder).
fs::path buildTree() {
  // The test program sits in the build tree's "tests" folder, so two parents up is the tree.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

fs::path assetFolder() {
  return buildTree() / "shells" / "desktop" / "assets";
}

// The source tree the build tree was made from, as its cache records it.
fs::path sourceTree() {
  // CMAKE_HOME_DIRECTORY holds the source folder. An empty path comes back if the cache or the
  // line is missing.
  std::ifstream cache(buildTree() / "CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(cache, line);) {
    // rfind with position 0 succeeds only when the line starts with the key.
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return {};
}

// Bytes in a buffer of whole 8-byte words, so the readers that want 4-aligned data get it.
struct File {
  // Storing the bytes as uint64 words gives 8-byte alignment to data().
  std::vector<std::uint64_t> words;
  std::size_t size = 0;
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
};

File readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  File f;
  f.size = s.size();
  // Rounds up to whole words and adds one zero word, so 13 bytes take 3 words. Bytes past `size`
  // are zero, which lets two File buffers be compared by their words.
  f.words.resize((s.size() + 7) / 8 + 1, 0);
  std::memcpy(f.words.data(), s.data(), s.size());
  return f;
}

// memcpy avoids an unaligned read and gives the host's byte order.
std::uint32_t u32At(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint16_t u16At(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

std::int16_t i16At(const std::uint8_t* p) {
  // Reinterprets the bits, so 0xFFFF reads as -1.
  return static_cast<std::int16_t>(u16At(p));
}

TEST(AssetFolder, holds_every_file_the_program_reads) {
  for (const char* name : {"cat.vkm", "hearth.vkm", "nook.vkm", "field.vkm", "font.vkf",
                           "light.vkf", "ClearSans-Regular.ttf", "ClearSans-Bold.ttf",
                           "ClearSans-copyright.txt", "textures.vkl", "base.json"}) {
    // file_size throws when a file is missing, which fails the test.
    EXPECT_GT(fs::file_size(assetFolder() / name), 0u) << name;
  }
  std::ifstream in(assetFolder() / "base.json");
  const std::string base((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Trailing newlines are trimmed first, so the file must be exactly this JSON with any number of
  // newlines after it.
  EXPECT_EQ(base.substr(0, base.find_last_not_of('\n') + 1), R"({"items": []})");
}

TEST(AssetFolder, models_open_with_what_their_users_need) {
  struct Case {
    const char* file;
    int version;
    int parts;  // 0: any
    bool sockets;
  };
  // For each model: its version, its part count (0 skips the check) and whether it has at least
  // one socket.
  const Case cases[] = {
      {"cat.vkm", 2, 1, false},
      {"hearth.vkm", 3, 2, false},
      {"nook.vkm", 3, 0, true},
      {"field.vkm", 2, 1, false},
  };
  bool materials = false, textures = false;
  for (const Case& c : cases) {
    const File f = readFile(assetFolder() / c.file);
    vk::Model model;
    ASSERT_TRUE(model.open(f.data(), f.size)) << c.file;
    EXPECT_EQ(model.version(), c.version) << c.file;
    if (c.parts > 0) {
      EXPECT_EQ(model.partCount(), c.parts) << c.file;
    }
    EXPECT_EQ(model.socketCount() >= 1, c.sockets) << c.file;
    EXPECT_GT(model.height(), 0) << c.file;
    // Materials and textures need to appear in only one of the models.
    materials = materials || model.materialCount() > 0;
    textures = textures || model.textureCount() > 0;
    // Every triangle names a vertex of its own part.
    for (int p = 0; p < model.partCount(); ++p) {
      const vk::Model::Part part = model.part(p);
      for (int t = 0; t < part.triangleCount; ++t) {
        const vk::Tri& tri = part.triangles[t];
        EXPECT_LT(std::max({tri.a, tri.b, tri.c}), part.vertexCount) << c.file << " part " << p;
      }
      for (int v = 0; v < part.vertexCount; ++v) {
        EXPECT_LT(part.vertices[v].bone, model.boneCount()) << c.file;
        // Every vertex must name a bone within the model's bone count and carry weight 0.
        EXPECT_EQ(part.vertices[v].weight, 0) << c.file;
      }
    }
  }
  EXPECT_TRUE(materials);
  EXPECT_TRUE(textures);
}

TEST(AssetFolder, the_nook_has_texture_coordinates_and_a_seat) {
  const File f = readFile(assetFolder() / "nook.vkm");
  vk::Model model;
  ASSERT_TRUE(model.open(f.data(), f.size));
  EXPECT_NE(model.part(0).uv, nullptr);
  // The first socket must be the one named "seat", compared by hash.
  EXPECT_EQ(model.socket(0).name, vk::fnv1a("seat"));
}

TEST(AssetFolder, the_cat_has_its_bones_and_three_stances) {
  const File f = readFile(assetFolder() / "cat.vkm");
  vk::Model model;
  ASSERT_TRUE(model.open(f.data(), f.size));
  for (const char* bone :
       {"head", "chest", "eyeL", "eyeR", "earL", "earR", "tail1", "tail2", "tail3", "tail4"}) {
    // findBone is negative for a missing bone.
    EXPECT_GE(model.findBone(vk::fnv1a(bone)), 0) << bone;
  }
  vk::LocalPose poses[3];
  const char* clips[] = {"loaf", "sit", "flop"};
  for (int i = 0; i < 3; ++i) {
    const int anim = model.findAnim(clips[i]);
    ASSERT_GE(anim, 0) << clips[i];
    // Each clip is sampled at the same arguments, so the three stances are compared at the same
    // point.
    vk::sampleLocal(model, anim, 0, 0, poses[i]);
  }
  auto same = [&](const vk::LocalPose& a, const vk::LocalPose& b) {
    for (int bone = 0; bone < model.boneCount(); ++bone) {
      // Exact comparison: any difference in any bone's rotation or translation makes the poses
      // differ.
      if (!(a.rotations[bone] == b.rotations[bone]) ||
          !(a.translations[bone] == b.translations[bone])) {
        return false;
      }
    }
    return true;
  };
  // All three pairs must differ, so no two stances are the same pose.
  EXPECT_FALSE(same(poses[0], poses[1]));
  EXPECT_FALSE(same(poses[0], poses[2]));
  EXPECT_FALSE(same(poses[1], poses[2]));
}

// Every picture the built-in scenes name, and nothing that is not a picture.
TEST(AssetFolder, the_texture_library_holds_valid_pictures_for_the_scenes) {
  const File f = readFile(assetFolder() / "textures.vkl");
  std::vector<std::uint8_t> region(4 << 20);
  vk::AssetPool pool(region.data(), region.size());
  // The pool must accept the whole library, with take returning 0.
  EXPECT_EQ(pool.take(f.data(), f.size), 0);

  std::set<std::uint32_t> held;
  // The library's count sits at offset 4, and its entries start at 8.
  const std::uint32_t count = u32At(f.data() + 4);
  EXPECT_LE(count, 58u);
  std::size_t at = 8;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each entry is a name hash, a byte size, then that many bytes of picture padded to 4.
    const std::uint32_t name = u32At(f.data() + at), size = u32At(f.data() + at + 4);
    const std::uint8_t* p = f.data() + at + 8;
    held.insert(name);
    ASSERT_GE(size, 12u);
    EXPECT_EQ(std::memcmp(p, "VKI1", 4), 0);
    // After "VKI1" come four 16-bit sizes: grid width and height, then the second width and
    // height.
    const int gw = u16At(p + 4), gh = u16At(p + 6), tw = u16At(p + 8), th = u16At(p + 10);
    EXPECT_GE(gw, 2);
    EXPECT_GE(gh, 2);
    // 3 bytes a grid cell rounded up to 4 (a 3 × 3 grid takes 27, rounded to 28), then 4 bytes a
    // texel.
    const std::size_t grid = (static_cast<std::size_t>(gw) * gh * 3 + 3) / 4 * 4;
    EXPECT_EQ(size, 12 + grid + static_cast<std::size_t>(tw) * th * 4) << std::hex << name;
    // Skips the 8-byte entry header and the padded data: a size of 30 advances 8 + 32.
    at += 8 + (size + 3) / 4 * 4;
  }
  // The entries must fill the file exactly, with nothing left over.
  EXPECT_EQ(at, f.size);

  // The names a scene gives its textures, images and lamp patterns.
  const std::uint32_t keys[] = {vk::fnv1a("texture"), vk::fnv1a("image"), vk::fnv1a("pattern")};
  // Walks each built-in scene's raw bytes. The entity table starts at the offset stored at 16, the
  // entity count is at 6, each entity's row count is at e + 12, its size at e + 14, and its rows
  // from e + 16.
  for (const vk::BuiltInScene& row : vk::kBuiltIn) {
    std::uint32_t e = u32At(row.data + 16);
    for (int d = 0; d < u16At(row.data + 6); ++d) {
      std::uint32_t off = e + 16;
      for (int r = 0; r < u16At(row.data + e + 12); ++r) {
        const std::uint32_t key = u32At(row.data + off);
        if (std::find(std::begin(keys), std::end(keys), key) != std::end(keys)) {
          // For a texture, image or pattern row, the value at off + 8 must name a picture the
          // library holds.
          EXPECT_TRUE(held.count(u32At(row.data + off + 8))) << "scene " << std::hex << row.name;
        }
        // Row length is 8 plus 4 bytes per word, the word count being the byte at off + 4 plus 256
        // times the u16 at off + 6: a byte of 3 and a u16 of 0 give 20.
        off += 8 + 4 * (row.data[off + 4] + 256u * u16At(row.data + off + 6));
      }
      // Moves to the next entity by the size stored in this one.
      e += u16At(row.data + e + 14);
    }
  }
}

// A glyph's triangles, in font units.
struct GlyphMesh {
  std::uint32_t code = 0;
  int advance = 0;
  std::vector<std::array<int, 2>> points;
  std::vector<std::array<int, 3>> triangles;
};

std::vector<GlyphMesh> glyphsOf(const File& f) {
  const std::uint8_t* p = f.data();
  // Offsets of the glyph, point and triangle tables sit at 20, 24 and 28, and the glyph count at
  // 6.
  const std::uint32_t glyphTable = u32At(p + 20), pointTable = u32At(p + 24),
                      triangleTable = u32At(p + 28);
  std::vector<GlyphMesh> out;
  for (int g = 0; g < u16At(p + 6); ++g) {
    // Each glyph record is 16 bytes: code, signed advance, first point and point count, first
    // triangle and triangle count.
    const std::uint8_t* r = p + glyphTable + 16 * g;
    GlyphMesh m;
    m.code = u32At(r);
    m.advance = i16At(r + 4);
    const int firstPoint = u16At(r + 6), points = u16At(r + 8);
    const int firstTriangle = u16At(r + 10), triangles = u16At(r + 12);
    for (int i = 0; i < points; ++i) {
      // A point is two signed 16-bit coordinates; a triangle is three unsigned 16-bit point
      // indices within the glyph.
      const std::uint8_t* q = p + pointTable + 4 * (firstPoint + i);
      m.points.push_back({i16At(q), i16At(q + 2)});
    }
    for (int i = 0; i < triangles; ++i) {
      const std::uint8_t* q = p + triangleTable + 6 * (firstTriangle + i);
      m.triangles.push_back({u16At(q), u16At(q + 2), u16At(q + 4)});
    }
    out.push_back(std::move(m));
  }
  return out;
}

// How many triangles cover each sample of a grid of pixels (`fine` samples a pixel each way)
// over the pixel box [left, right) x [top, bottom), y down, at `scale` pixels a font unit.
std::vector<int> coverage(const GlyphMesh& g, double scale, int fine, int left, int top, int right,
                          int bottom) {
  // The grid has `fine` × `fine` samples a pixel: a 10 × 8 pixel box at fine 4 makes 40 × 32
  // samples.
  const int w = (right - left) * fine, h = (bottom - top) * fine;
  std::vector<int> counts(static_cast<std::size_t>(w) * h, 0);
  const double s = scale * fine;
  for (const auto& t : g.triangles) {
    double xs[3], ys[3];
    for (int i = 0; i < 3; ++i) {
      // Font y points up and the grid's y points down, so y is negated; both axes are shifted so
      // the box's left and top sit at sample 0.
      xs[i] = g.points[t[i]][0] * s - left * fine;
      ys[i] = -g.points[t[i]][1] * s - top * fine;
    }
    // The triangle's bounding box, clamped to the grid, limits the samples tested.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({xs[0], xs[1], xs[2]}))));
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({xs[0], xs[1], xs[2]}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({ys[0], ys[1], ys[2]}))));
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({ys[0], ys[1], ys[2]}))));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        // Each sample is tested at its centre.
        const double px = x + 0.5, py = y + 0.5;
        bool inside = true;
        // Counter-clockwise with y up is clockwise with y down.
        for (int e = 0; e < 3 && inside; ++e) {
          const int f = (e + 1) % 3;
          // A centre is inside when it lies strictly on the same side of all three edges. Points
          // on an edge do not count, and a triangle wound the other way covers nothing.
          inside = (xs[f] - xs[e]) * (py - ys[e]) - (ys[f] - ys[e]) * (px - xs[e]) < 0;
        }
        // Adds 1 for each triangle covering the sample, so overlaps show as counts above 1.
        counts[static_cast<std::size_t>(y) * w + x] += inside;
      }
    }
  }
  return counts;
}

// The screen binds a font as the engine does.
bool fontOpens(const File& f) {
  vk::Font font;
  return font.open(f.data(), f.size);
}

TEST(AssetFolder, fonts_match_their_faces) {
  struct Case {
    const char* font;
    const char* face;
  };
  const Case cases[] = {{"font.vkf", "ClearSans-Regular.ttf"},
                        {"light.vkf", "ClearSans-Light.ttf"}};
  for (const Case& c : cases) {
    const File f = readFile(assetFolder() / c.font);
    ASSERT_TRUE(fontOpens(f)) << c.font;
    // The faces are read from the build tree's tools/faces folder.
    const File faceFile = readFile(buildTree() / "tools" / "faces" / c.face);
    stbtt_fontinfo face;
    ASSERT_TRUE(stbtt_InitFont(&face, faceFile.data(), 0)) << c.face;
    // Units per em sit at 12; ascent, descent and gap at 14, 16 and 18 must equal the face's own
    // vertical metrics.
    const int units = i16At(f.data() + 12);
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face, &ascent, &descent, &gap);
    EXPECT_EQ(i16At(f.data() + 14), ascent);
    EXPECT_EQ(i16At(f.data() + 16), descent);
    EXPECT_EQ(i16At(f.data() + 18), gap);

    const std::vector<GlyphMesh> glyphs = glyphsOf(f);
    EXPECT_GT(glyphs.size(), 180u) << c.font;
    std::uint32_t last = 0;
    // 64 pixels to the em: with 2048 units, 0.03125 pixels a unit.
    const float scale = 64.0f / static_cast<float>(units);
    for (const GlyphMesh& g : glyphs) {
      // last starts at 0 and each code must be strictly greater, so codes are sorted, none repeats
      // and code 0 fails.
      EXPECT_GT(g.code, last) << c.font << " glyphs sorted";
      last = g.code;
      for (const auto& t : g.triangles) {
        for (int i : t)
          ASSERT_LT(static_cast<std::size_t>(i), g.points.size())
              << c.font << " U+" << std::hex << g.code;
      }
      // At 64 pixels to the em the triangles cover what the face's own bitmap covers.
      const int index = stbtt_FindGlyphIndex(&face, static_cast<int>(g.code));
      int w = 0, h = 0, x0 = 0, y0 = 0;
      unsigned char* bitmap = stbtt_GetGlyphBitmap(&face, scale, scale, index, &w, &h, &x0, &y0);
      // The box, in pixels with y down, spans the bitmap as well as the advance, ascent and
      // descent widened by a pixel, so both renderings fit inside it.
      const int left = std::min(0, x0),
                right = std::max(static_cast<int>(g.advance * scale) + 1, x0 + w);
      const int top = std::min(-static_cast<int>(ascent * scale) - 1, y0);
      const int bottom = std::max(-static_cast<int>(descent * scale) + 1, y0 + h);
      const std::vector<int> pixels = coverage(g, scale, 1, left, top, right, bottom);
      int agree = 0;
      for (int py = top; py < bottom; ++py) {
        for (int px = left; px < right; ++px) {
          // A bitmap pixel counts as covered at 128 or more; pixels outside the bitmap count as
          // empty.
          const bool bit = px >= x0 && px < x0 + w && py >= y0 && py < y0 + h &&
                           bitmap[(py - y0) * w + (px - x0)] >= 128;
          agree += bit ==
                   (pixels[static_cast<std::size_t>(py - top) * (right - left) + (px - left)] > 0);
        }
      }
      stbtt_FreeBitmap(bitmap, nullptr);
      // At least 98 pixels in 100 must agree.
      EXPECT_GE(agree * 100, static_cast<int>(pixels.size()) * 98)
          << c.font << " U+" << std::hex << g.code;
      // No two triangles cover the same ground: the sampled cover counts add up to the area.
      long covered = 0, counted = 0;
      // 16 samples a pixel make the area check finer than the pixel check.
      for (int n : coverage(g, scale, 4, left, top, right, bottom)) {
        covered += n > 0;
        counted += n;
      }
      // The sum of the counts may exceed the number of covered samples by at most 1%, which allows
      // only a sliver of overlap.
      EXPECT_LE(counted * 100, covered * 101) << c.font << " U+" << std::hex << g.code;
    }
  }
}

// The makers run again from the same texts make the same bytes as the build did.
TEST(AssetFolder, makers_make_the_same_bytes_again) {
  const fs::path tools = buildTree() / "tools";
  const fs::path source = sourceTree() / "assets";
  // The process id keeps the folders of concurrent runs apart.
  const fs::path out = fs::temp_directory_path() / ("zoket-makers-" + std::to_string(getpid()));
  fs::create_directories(out);
  struct Case {
    std::string command;
    fs::path made, built;
  };
  // Each case is a command line, the file it makes and the build's copy. picture_maker takes its
  // output folder first and names the file after the picture, and its built copy lives under
  // tools/pictures.
  const std::vector<Case> cases = {
      {(tools / "model_maker").string() + " " + (source / "models" / "cat.model").string() + " " +
           (out / "cat.vkm").string(),
       out / "cat.vkm", assetFolder() / "cat.vkm"},
      {(tools / "model_maker").string() + " " + (source / "models" / "nook.model").string() + " " +
           (out / "nook.vkm").string(),
       out / "nook.vkm", assetFolder() / "nook.vkm"},
      {(tools / "font_maker").string() + " " + (tools / "faces" / "ClearSans-Light.ttf").string() +
           " " + (source / "fonts" / "characters.txt").string() + " " +
           (out / "light.vkf").string(),
       out / "light.vkf", assetFolder() / "light.vkf"},
      {(tools / "picture_maker").string() + " " + out.string() + " " +
           (source / "pictures" / "grass.picture").string(),
       out / "grass.vki", tools / "pictures" / "grass.vki"},
  };
  for (const Case& c : cases) {
    // Leak checking is turned off for the makers; a nonzero exit fails the test before the
    // comparison.
    ASSERT_EQ(std::system(("ASAN_OPTIONS=detect_leaks=0 " + c.command).c_str()), 0) << c.command;
    const File made = readFile(c.made), built = readFile(c.built);
    EXPECT_EQ(made.size, built.size) << c.made;
    // The words include the zero padding after the size, so equal sizes and equal words mean equal
    // bytes.
    EXPECT_EQ(made.words, built.words) << c.made;
  }
  fs::remove_all(out);
}

}  // namespace
