// UTF-8 read one code point at a time, malformed bytes included; the render manager loading a
// texture once per source; and quads as text meshes are built of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shells/desktop/pages/rml/mesh_utilities.h"
#include "shells/desktop/pages/rml/render_manager.h"
#include "shells/desktop/pages/rml/string_utilities.h"

namespace Rml::text_and_textures_tests {
namespace {

// Collects one value for each step of the iterator until it converts to false, so the case lists
// below fix how many values each malformed piece yields.
std::vector<char32_t> walk(const std::string& text) {
  std::vector<char32_t> out;
  for (StringIteratorU8 it(text); it; ++it) out.push_back(static_cast<char32_t>(*it));
  return out;
}

TEST(StringIteratorU8, reads_each_code_point_and_a_replacement_for_each_malformed_one) {
  // U+FFFD, the Unicode replacement character.
  constexpr char32_t R = 0xfffd;
  struct Case {
    const char* name;
    std::string text;
    std::vector<char32_t> wanted;
  };
  // Each bad piece yields exactly one R and swallows no good byte after it: "\xe2\x82x" gives R
  // then 'x', and "\xff\xf8y" gives one R per stray byte.
  const Case cases[] = {
      {"ASCII", "Zo", {'Z', 'o'}},
      {"two, three and four bytes",
       "\xc3\xa9\xe2\x80\xa6\xf0\x9f\x98\x80",
       {0xe9, 0x2026, 0x1f600}},
      {"the last code point", "\xf4\x8f\xbf\xbf", {0x10ffff}},
      {"past the last code point", "\xf4\x90\x80\x80", {R}},
      {"an overlong form",
       "\xc0\x80"
       "a",
       {R, 'a'}},
      {"an overlong three bytes", "\xe0\x80\xaf", {R}},
      {"a surrogate", "\xed\xa0\x80", {R}},
      {"cut short at the end", "a\xe2\x82", {'a', R}},
      {"cut short before a letter", "\xe2\x82x", {R, 'x'}},
      {"a stray continuation byte", "\x80z", {R, 'z'}},
      {"a byte that begins nothing", "\xff\xf8y", {R, R, 'y'}},
      {"a zero byte", std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(walk(c.text), c.wanted) << c.name;
  // Null pointers and an empty range both yield Character::Null rather than a code point.
  EXPECT_EQ(StringUtilities::ToCharacter(nullptr, nullptr), Character::Null);
  const char* empty = "";
  EXPECT_EQ(StringUtilities::ToCharacter(empty, empty), Character::Null);
}

// A render interface that loads textures named "ok...", and counts loads and releases.
class Loader : public RenderInterface {
 public:
  int loads = 0, releases = 0;
  CompiledGeometryHandle CompileGeometry(Span<const Vertex>, Span<const int>) override { return 0; }
  void RenderGeometry(CompiledGeometryHandle, Vector2f, TextureHandle) override {}
  void ReleaseGeometry(CompiledGeometryHandle) override {}
  TextureHandle LoadTexture(Vector2i& dimensions, const String& source) override {
    ++loads;
    // rfind with position 0 tests for the prefix "ok"; any other source returns handle 0, which
    // the manager treats as a failed load.
    if (source.rfind("ok", 0) != 0) return 0;
    // The width is the length of the source, so "ok-one" gives {6, 2}.
    dimensions = {static_cast<int>(source.size()), 2};
    // Each load bumps loads first, so handles are non-zero and differ from load to load.
    return static_cast<TextureHandle>(100 + loads);
  }
  TextureHandle GenerateTexture(Span<const byte>, Vector2i) override { return 0; }
  void ReleaseTexture(TextureHandle) override { ++releases; }
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(Rectanglei) override {}
};

// Load count: ok-one once, even though it is asked for twice, then missing twice, then ok-two;
// releases happen only when the manager is destroyed, once for each texture that loaded.
TEST(RenderManager, loads_a_texture_once_per_source_and_releases_it_when_it_goes) {
  Loader loader;
  {
    RenderManager manager(loader);
    const TextureSource source("ok-one", "");
    const Texture first = source.GetTexture(manager);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.GetDimensions(), (Vector2i{6, 2}));
    EXPECT_EQ(source.GetTexture(manager).GetHandle(), first.GetHandle());
    EXPECT_EQ(loader.loads, 1);
    // A source nothing loads is asked again next time.
    EXPECT_FALSE(manager.LoadTexture("missing"));
    EXPECT_FALSE(manager.LoadTexture("missing"));
    // 3 is one load for ok-one plus two for the missing source; a failed load is not cached.
    EXPECT_EQ(loader.loads, 3);
    EXPECT_NE(manager.LoadTexture("ok-two").GetHandle(), first.GetHandle());
    EXPECT_EQ(loader.releases, 0);
  }
  // Only ok-one and ok-two are released, because the failed loads returned handle 0 and left
  // nothing to release.
  EXPECT_EQ(loader.releases, 2);
}

// Corners run top-left, top-right, bottom-right, bottom-left; texture coordinates default to
// (0,0)-(1,1), and the second quad gets (0.25,0.5)-(0.5,1).
TEST(MeshUtilities, a_quad_is_four_corners_and_two_triangles_appended) {
  Mesh mesh;
  MeshUtilities::GenerateQuad(mesh, {1, 2}, {3, 4}, {9, 8, 7, 255});
  MeshUtilities::GenerateQuad(mesh, {10, 20}, {5, 5}, {1, 1, 1, 1}, {0.25f, 0.5f}, {0.5f, 1});
  ASSERT_EQ(mesh.vertices.size(), 8u);
  ASSERT_EQ(mesh.indices.size(), 12u);
  EXPECT_EQ(mesh.vertices[0].position, (Vector2f{1, 2}));
  // Corner 2 is position plus size: {1 + 3, 2 + 4} = {4, 6}.
  EXPECT_EQ(mesh.vertices[2].position, (Vector2f{4, 6}));
  EXPECT_EQ(mesh.vertices[2].tex_coord, (Vector2f{1, 1}));
  // Vertex 5 is the second quad's top-right corner: u from the right edge 0.5, v from the top 0.5.
  EXPECT_EQ(mesh.vertices[5].tex_coord, (Vector2f{0.5f, 0.5f}));
  EXPECT_EQ(mesh.vertices[7].tex_coord, (Vector2f{0.25f, 1}));
  // The second quad's indices point only at its own vertices, 4 to 7, so appending offsets them
  // past the first quad's.
  for (int k = 0; k < 6; ++k) EXPECT_GE(mesh.indices[6 + k], 4);
  // Both triangles of a quad turn the same way.
  auto turn = [&](int t) {
    const Vector2f a = mesh.vertices[mesh.indices[t * 3]].position;
    const Vector2f b = mesh.vertices[mesh.indices[t * 3 + 1]].position;
    const Vector2f c = mesh.vertices[mesh.indices[t * 3 + 2]].position;
    // The z of the cross product of edges ab and ac; its sign gives the winding.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  };
  // A positive product means both triangles have the same sign, so one winding for both.
  EXPECT_GT(turn(0) * turn(1), 0);
}

}  // namespace
}  // namespace Rml::text_and_textures_tests
