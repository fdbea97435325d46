// The kind registry: every kind found in its module with its spare bytes and flags, the
// module and section lookups, and the extra rows tests install.
#include "engine/core/kinds.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "engine/core/hash.h"

namespace vk {
namespace {

using namespace literals;

TEST(Kinds, hull_is_the_older_name_of_hard_surface) {
  ASSERT_EQ("hull"_h, 0x6ea478b6u);
  ASSERT_EQ("hard-surface"_h, 0xf167f70eu);
  // Both names lead to one row, and that row's id is the hard-surface hash, not the hull hash.
  const Kind* row = findKind(0xf167f70e);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(findKind(0x6ea478b6), row);
  EXPECT_EQ(row->id, 0xf167f70eu);
}

TEST(Kinds, finds_nothing_for_zero_or_an_unknown_hash) {
  EXPECT_EQ(findKind(0), nullptr);
  EXPECT_EQ(findKind("spaceship"_h), nullptr);
  // The hash is taken over the exact bytes, so "Camera" differs from "camera" and is not found.
  EXPECT_EQ(findKind("Camera"_h), nullptr);
}

// Every kind in registry order, with its module and spare property bytes.
struct KindCase {
  const char* name;
  int module;
  int spare;
};
// The rows are in registry order, and `kindNames` must list its 71 ids in this same sequence. The
// module is the index the module lookups use. Camera (512) and build (4352) have the largest spare
// byte counts.
constexpr KindCase kEveryKind[] = {
    {"camera", 0, 512},    {"shot", 0, 0},
    {"backdrop", 0, 0},    {"light", 0, 0},
    {"lamp", 0, 0},        {"mesh", 0, 0},
    {"cat", 0, 0},         {"sky", 0, 0},
    {"score", 0, 0},       {"air", 0, 0},
    {"text", 1, 0},        {"mark", 1, 0},
    {"ribbon", 1, 0},      {"menu", 1, 0},
    {"qr", 1, 0},          {"caption", 1, 96},
    {"graphic", 1, 0},     {"image", 2, 0},
    {"group", 2, 0},       {"shape", 2, 0},
    {"material", 2, 0},    {"panel", 3, 0},
    {"label", 3, 0},       {"field", 3, 0},
    {"picture", 3, 0},     {"path", 3, 0},
    {"chart", 3, 0},       {"tile", 4, 0},
    {"character", 5, 0},   {"emitter", 5, 0},
    {"drive", 5, 0},       {"tempo", 5, 0},
    {"when", 5, 0},        {"body", 5, 0},
    {"hearing", 5, 0},     {"control", 5, 0},
    {"links", 5, 0},       {"controls", 5, 0},
    {"station", 5, 0},     {"media", 5, 0},
    {"radio", 5, 0},       {"together", 5, 0},
    {"script", 6, 0},      {"generate", 7, 0},
    {"build", 8, 4352},    {"clay", 9, 1152},
    {"splat", 10, 0},      {"sculpt", 11, 160},
    {"layout", 12, 0},     {"terrain", 13, 0},
    {"line", 13, 0},       {"rigid", 14, 192},
    {"head", 15, 1216},    {"conversation", 15, 96},
    {"sequence", 16, 256}, {"track", 16, 0},
    {"effect", 16, 0},     {"bus", 16, 0},
    {"mapping", 16, 0},    {"health", 17, 0},
    {"pickup", 17, 96},    {"door", 17, 96},
    {"zone", 17, 96},      {"spawner", 17, 64},
    {"ride", 17, 64},      {"hud", 17, 64},
    {"bone", 18, 0},       {"hard-surface", 19, 160},
    {"assembly", 20, 160}, {"cutout", 21, 192},
    {"drawing", 22, 192},
};

TEST(Kinds, every_kind_is_found_with_its_spare_bytes_and_only_the_sky_is_unplaced) {
  for (const KindCase& c : kEveryKind) {
    const Kind* row = findKind(fnv1a(c.name));
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->id, fnv1a(c.name)) << c.name;
    EXPECT_EQ(row->spare, c.spare) << c.name;
    // The masked flag is compared with 1, so only the sky row may have the unplaced bit set, and
    // that bit is 1.
    EXPECT_EQ(row->flags & kKindUnplaced, std::string(c.name) == "sky" ? 1u : 0u) << c.name;
  }
}

TEST(Kinds, modules_list_their_kinds_in_table_order) {
  // Grouping the table by module gives each module's expected list in table order.
  std::vector<std::vector<u32>> expected(kModules);
  for (const KindCase& c : kEveryKind) expected[c.module].push_back(fnv1a(c.name));
  for (int m = 0; m < kModules; ++m) {
    // Sixteen slots is more than any module needs; module 5 is the largest, with 14 kinds.
    u32 out[16] = {};
    const int n = moduleKinds(m, out, 16);
    ASSERT_EQ(n, static_cast<int>(expected[m].size())) << moduleName(m);
    EXPECT_EQ(std::vector<u32>(out, out + n), expected[m]) << moduleName(m);
  }

  u32 all[80] = {};
  ASSERT_EQ(kindNames(all, 80), 71);
  for (int i = 0; i < 71; ++i) EXPECT_EQ(all[i], fnv1a(kEveryKind[i].name)) << kEveryKind[i].name;
}

TEST(Kinds, lists_stop_at_the_room_given_and_still_count_everything) {
  u32 out[4] = {1, 2, 3, 4};
  // The return is module 0's full count of 10 even though only 3 slots are given. Only those 3 are
  // written, and `out[3]` keeps its 4.
  EXPECT_EQ(moduleKinds(0, out, 3), 10);
  EXPECT_EQ(out[0], "camera"_h);
  EXPECT_EQ(out[1], "shot"_h);
  EXPECT_EQ(out[2], "backdrop"_h);
  EXPECT_EQ(out[3], 4u);

  u32 few[3] = {7, 7, 7};
  // `kindNames` follows the same rule: it writes two ids, returns 71 and leaves `few[2]` alone.
  // With a null buffer and no room, both functions return counts only.
  EXPECT_EQ(kindNames(few, 2), 71);
  EXPECT_EQ(few[1], "shot"_h);
  EXPECT_EQ(few[2], 7u);
  EXPECT_EQ(kindNames(nullptr, 0), 71);
  EXPECT_EQ(moduleKinds(5, nullptr, 0), 14);
  EXPECT_EQ(moduleKinds(0, out, -1), 10);

  u32 untouched = 9;
  // Module 23 and module -1 are out of range, so they return 0 and leave the buffer untouched.
  EXPECT_EQ(moduleKinds(23, &untouched, 1), 0);
  EXPECT_EQ(moduleKinds(-1, &untouched, 1), 0);
  EXPECT_EQ(untouched, 9u);
}

TEST(Kinds, modules_have_names_and_sections) {
  struct Case {
    const char* module;
    int section;
  };
  // Modules are in index order with their section index. Several modules share a section, for
  // example Screens, Interface and The wall in section 1.
  const Case cases[] = {
      {"Core", 0},
      {"Screens", 1},
      {"Worlds", 0},
      {"Interface", 1},
      {"The wall", 1},
      {"Characters and emitters", 2},
      {"Scripts", 0},
      {"Made by rule", 4},
      {"Toy blocks", 3},
      {"Clay", 3},
      {"Gaussian splats", 6},
      {"Sculpting", 3},
      {"Levels in a few lines", 4},
      {"Terrain", 4},
      {"Rigid bodies", 5},
      {"Faces", 2},
      {"Music", 7},
      {"Pieces for games", 5},
      {"Joints and rigs", 2},
      {"Hard-surface", 3},
      {"Assemblies", 3},
      {"Cut-outs", 2},
      {"Drawings", 2},
  };
  ASSERT_EQ(modules(), 23);
  ASSERT_EQ(std::size(cases), 23u);
  for (int m = 0; m < 23; ++m) {
    ASSERT_NE(moduleName(m), nullptr) << m;
    EXPECT_STREQ(moduleName(m), cases[m].module) << m;
    EXPECT_EQ(moduleSection(m), cases[m].section) << cases[m].module;
  }

  const char* sections[] = {
      "Foundation",        "Screens and interface", "Characters",       "Shapes and making",
      "Places and levels", "Games and physics",     "Captured reality", "Sound"};
  ASSERT_EQ(moduleSections(), 8);
  for (int s = 0; s < 8; ++s) EXPECT_STREQ(moduleSectionName(s), sections[s]) << s;

  // Out of range, name lookups give null and the section lookup gives -1.
  EXPECT_EQ(moduleName(-1), nullptr);
  EXPECT_EQ(moduleName(23), nullptr);
  EXPECT_EQ(moduleSectionName(-1), nullptr);
  EXPECT_EQ(moduleSectionName(8), nullptr);
  EXPECT_EQ(moduleSection(-1), -1);
  EXPECT_EQ(moduleSection(23), -1);
}

// Tests and benchmarks install kinds of their own through `extraKinds`.
class ExtraKindsTest : public ::testing::Test {
 protected:
  // Resetting here means a failing test cannot leave its installed rows visible to later tests.
  void TearDown() override { extraKinds = {}; }
};

// A bounds callback for the installed card: a fixed box of ±kOne in x and y with no depth, always
// reported as found.
bool cardBounds(const Space&, const Entity&, Vec3& low, Vec3& high) {
  low = {-kOne, -kOne, 0};
  high = {kOne, kOne, 0};
  return true;
}

TEST_F(ExtraKindsTest, an_installed_kind_is_found_and_listed_nowhere) {
  static constexpr Kind kFixture[] = {
      {.id = "test-card"_h, .stateBytes = 16, .bounds = cardBounds},
      {.id = "test-maker"_h},
  };
  char before[4096];
  const int helloBefore = hello(before, sizeof before, "pc");

  // Installing rows makes `findKind` return their own addresses while built-in kinds and the zero
  // id behave as before. `kindNames` and `hello` still list only the 71 built-ins, so the hello
  // text stays byte-identical.
  extraKinds = {kFixture, 2};
  EXPECT_EQ(findKind("test-card"_h), &kFixture[0]);
  EXPECT_EQ(findKind("test-maker"_h), &kFixture[1]);
  EXPECT_EQ(findKind("camera"_h)->id, "camera"_h);
  EXPECT_EQ(findKind(0), nullptr);

  u32 all[80] = {};
  ASSERT_EQ(kindNames(all, 80), 71);
  for (u32 id : all) EXPECT_NE(id, "test-card"_h);

  char after[4096];
  EXPECT_EQ(hello(after, sizeof after, "pc"), helloBefore);
  EXPECT_STREQ(after, before);

  extraKinds = {};
  EXPECT_EQ(findKind("test-card"_h), nullptr);
}

TEST_F(ExtraKindsTest, rows_past_the_installed_count_are_not_seen) {
  static constexpr Kind kFixture[] = {{.id = "test-one"_h}, {.id = "test-two"_h}};
  // Only the first row is installed; the second sits past the given count and is never searched.
  extraKinds = {kFixture, 1};
  EXPECT_NE(findKind("test-one"_h), nullptr);
  EXPECT_EQ(findKind("test-two"_h), nullptr);
}

}  // namespace
}  // namespace vk
