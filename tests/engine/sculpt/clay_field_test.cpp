// The clay's distance field and surface mesh: distances to each shape, joins and cuts with
// their colours, and meshes that close, stay within reach and are the same bytes everywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/space.h"
#include "engine/sculpt/clay.h"

namespace zoket::clay_field_tests {

using namespace vk;

constexpr Num kM = kOne;

// A plan read into a state of its own and meshed in a scene arena of its own.
struct Clay {
  std::vector<u8> memory;
  Arena arena;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  std::vector<ClayOp> list = std::vector<ClayOp>(clay::kMaxList);
  clay::State s;
  const char* message = nullptr;

  explicit Clay(const std::string& plan, u64 bytes = 4 << 20)
      : memory(bytes), arena(memory.data(), bytes) {
    space->arena = &arena;
    s.shapes = list.data();
    s.capacity = clay::kMaxList;
    clay::Reader reader;
    reader.state = &s;
    reader.run(plan.c_str(), clay::Place{}, 0);
    EXPECT_EQ(reader.message, nullptr) << plan << ": " << reader.message;
    s.count = static_cast<u16>(reader.shapes);
  }
  bool mesh(int detail) { return clay::meshAt(*space, s, detail, s.fine, message); }
  std::vector<Vertex> vertices() const {
    return {s.fine.vertices, s.fine.vertices + s.fine.vertexCount};
  }
  std::vector<Tri> triangles() const {
    return {s.fine.triangles, s.fine.triangles + s.fine.triangleCount};
  }
  Num at(Vec3 p, clay::Sample* sample = nullptr) const { return clay::field(s, p, 8 * kM, sample); }
};

u64 fnv64(const void* bytes, size_t size, u64 hash = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const u8*>(bytes);
  for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

u64 meshHash(const clay::Made& m) {
  const u64 h = fnv64(m.vertices, m.vertexCount * sizeof(Vertex));
  return fnv64(m.triangles, m.triangleCount * sizeof(Tri), h);
}

// True when every edge is met once each way: a closed surface, consistently turned.
bool closed(const std::vector<Tri>& tris) {
  std::map<std::pair<u16, u16>, int> edges;
  for (const Tri& t : tris) {
    const u16 v[3] = {t.a, t.b, t.c};
    for (int i = 0; i < 3; ++i) edges[{v[i], v[(i + 1) % 3]}] += 1;
  }
  for (const auto& [edge, count] : edges) {
    if (count != 1 || edges.count({edge.second, edge.first}) == 0) return false;
  }
  return !tris.empty();
}

const std::string kColours = "c red ff0000\nc blue 0000ff\n";

TEST(ClayField, OneBallMakesOneClosedMeshOfPinnedBytes) {
  Clay c(kColours + "ball 0 0 0 1 red");
  ASSERT_TRUE(c.mesh(64));
  ASSERT_GT(c.s.fine.triangleCount, 1000u);
  EXPECT_TRUE(closed(c.triangles()));
  for (const Vertex& v : c.vertices()) {
    const i64 r = isqrt64(static_cast<u64>(i64{v.x} * v.x + i64{v.y} * v.y + i64{v.z} * v.z));
    EXPECT_NEAR(r, 1024, 8) << v.x << " " << v.y << " " << v.z;
    EXPECT_GT(i64{v.x} * v.nx + i64{v.y} * v.ny + i64{v.z} * v.nz, 0);
    EXPECT_EQ(v.r, 255);
    EXPECT_EQ(v.b, 0);
    EXPECT_EQ(v.a, 255);
  }
  // The same bytes on every screen, every compiler and every build.
  EXPECT_EQ(meshHash(c.s.fine), 0x55f5c90a4c743e09ull) << std::hex << meshHash(c.s.fine);
  Clay again(kColours + "ball 0 0 0 1 red");
  ASSERT_TRUE(again.mesh(64));
  EXPECT_EQ(meshHash(again.s.fine), meshHash(c.s.fine));
  EXPECT_EQ(c.message, nullptr);
}

// Plans of many shapes pin the whole mesher: every kind of shape, smooth and sharp joins and
// cuts, blocks, and a grid kept over the vertex limit after its last coarsening.
TEST(ClayField, ManyShapedPlansMakePinnedBytes) {
  struct Case {
    const char* name;
    std::string plan;
    int detail;
    u64 hash;
  };
  const Case cases[] = {
      {"a creature of every shape",
       kColours + "blend 0.15\nball 0 1 0 0.6 red\ncapsule 0 1 0 0 1.8 0.2 0.45 blue\n"
                  "box 0 0.3 0 1.2 0.3 0.8 red 0.1\ncyl 0 2.1 0 0.15 0.4 blue\n"
                  "cone 0 2.3 0 0.2 0.5 red\nmirror x\ncapsule 0.4 1 0 0.8 0.3 0.2 0.15 red\n"
                  "cut ball 0.25 1.9 0.55 0.05\ntorus 0.5 1.4 0 0.2 0.05 blue x\ncyl 0.6 0.5 0 0.1 "
                  "0.5 red z\nend\nrep 6 0.25 0 0\nball -0.6 0.4 0.6 0.15 blue\ncut ball -0.6 0.55 "
                  "0.6 0.05\nend\nblend 0.4\ncut box 0 0.2 0.5 0.3 0.2 0.3",
       64, 0x411c19e730439adbull},
      {"sharp joins and cuts",
       kColours + "blend 0\nbox 0 0 0 1 1 1 red\nball 0.5 0.5 0.5 0.4 blue\ncut cyl 0 0 0 0.3 2 x\n"
                  "cut torus 0 0 0 0.5 0.1 y\ncone -0.5 0.5 0 0.3 0.6 blue",
       40, 0x19cd9ff34ce825daull},
      {"over the limit after four coarsenings",
       kColours + "blend 0\nrep 30 0 0.13 0\nbox 0 0 0 4 0.06 4 red\nend", 160,
       0xe60a4b363352083eull},
  };
  for (const Case& c : cases) {
    Clay clay(c.plan);
    ASSERT_TRUE(clay.mesh(c.detail)) << c.name;
    EXPECT_GT(clay.s.fine.triangleCount, 0u) << c.name;
    EXPECT_EQ(meshHash(clay.s.fine), c.hash) << c.name << ": " << std::hex << meshHash(clay.s.fine);
  }
}

TEST(ClayField, DistancesToEachShape) {
  struct Case {
    const char* name;
    std::string line;
    Vec3 p;
    Num distance;
  };
  const std::vector<Case> cases = {
      {"ball outside", "ball 0 0 0 1 red", {2 * kM, 0, 0}, kM},
      {"ball centre", "ball 0 0 0 1 red", {0, 0, 0}, -kM},
      {"box face", "box 0 0 0 1 1 1 red", {kM, 0, 0}, kM / 2},
      {"box corner", "box 0 0 0 2 2 2 red", {2 * kM, 2 * kM, 0}, 5793},
      {"rounded box corner", "box 0 0 0 2 2 2 red 0.5", {2 * kM, 2 * kM, 0}, 8689 - 2048},
      {"box inside", "box 0 0 0 2 2 2 red", {0, kM / 2, 0}, -kM / 2},
      {"capsule side", "capsule 0 0 0 0 2 0 0.5 red", {kM, kM, 0}, kM / 2},
      {"capsule end", "capsule 0 0 0 0 2 0 0.5 red", {0, 3 * kM, 0}, kM / 2},
      {"cylinder top", "cyl 0 0 0 1 2 red", {0, 2 * kM, 0}, kM},
      {"cylinder side", "cyl 0 0 0 1 2 red", {2 * kM, 0, 0}, kM},
      {"cylinder along x", "cyl 0 0 0 1 2 red x", {2 * kM, 0, 0}, kM},
      {"cylinder edge", "cyl 0 0 0 1 2 red", {2 * kM, 2 * kM, 0}, 5792},
      {"cone above its point", "cone 0 0 0 1 2 red", {0, 3 * kM, 0}, kM},
      {"cone below its base", "cone 0 0 0 1 2 red", {0, -kM, 0}, kM},
      {"cone inside", "cone 0 0 0 1 2 red", {0, kM / 4, 0}, -kM / 4},
      {"torus tube", "torus 0 0 0 1 0.25 red", {kM, 0, 0}, -kM / 4},
      {"torus hole", "torus 0 0 0 1 0.25 red", {0, 0, 0}, 3 * kM / 4},
      {"torus about x", "torus 0 0 0 1 0.25 red x", {0, kM, 0}, -kM / 4},
  };
  for (const Case& c : cases) {
    Clay clay(kColours + c.line);
    ASSERT_EQ(clay.s.count, 1) << c.name;
    EXPECT_NEAR(clay::distanceTo(clay.s.shapes[0], c.p), c.distance, 4) << c.name;
  }
}

TEST(ClayField, ADegenerateCapsuleIsABall) {
  Clay capsule(kColours + "capsule 0.3 0.2 0 0.3 0.2 0 0.8 red");
  Clay ball(kColours + "ball 0.3 0.2 0 0.8 red");
  for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{3 * kM, -kM, 7}, Vec3{1229, 819, 0}}) {
    EXPECT_EQ(clay::distanceTo(capsule.s.shapes[0], p), clay::distanceTo(ball.s.shapes[0], p));
  }
  ASSERT_TRUE(capsule.mesh(40));
  ASSERT_TRUE(ball.mesh(40));
  EXPECT_EQ(meshHash(capsule.s.fine), meshHash(ball.s.fine));
}

TEST(ClayField, CutsTakeAwayOnlyFromWhatStandsBefore) {
  Clay box(kColours + "box 0 0 0 2 2 2 red");
  Clay cutFirst(kColours + "cut ball 0 0 0 0.5\nbox 0 0 0 2 2 2 red");
  ASSERT_TRUE(box.mesh(32));
  ASSERT_TRUE(cutFirst.mesh(32));
  EXPECT_EQ(meshHash(cutFirst.s.fine), meshHash(box.s.fine));

  // A hollow well inside the faces: an inner surface, the outer one as it was.
  Clay hollow(kColours + "box 0 0 0 2 2 2 red\ncut ball 0 0 0 0.5");
  ASSERT_TRUE(hollow.mesh(32));
  EXPECT_LT(hollow.at({0, 0, 0}), 0 + 2 * kM);
  EXPECT_GT(hollow.at({0, 0, 0}), 0);
  EXPECT_TRUE(closed(hollow.triangles()));
  std::set<std::tuple<int, int, int>> made;
  for (const Vertex& v : hollow.vertices()) made.insert({v.x, v.y, v.z});
  for (const Vertex& v : box.vertices()) EXPECT_EQ(made.count({v.x, v.y, v.z}), 1u);
  EXPECT_GT(hollow.s.fine.vertexCount, box.s.fine.vertexCount);

  // Cuts alone make nothing to mesh, and no problem.
  Clay cuts(kColours + "cut ball 0 0 0 1\ncut box 0 0 0 1 1 1");
  EXPECT_FALSE(clay::grid(cuts.s, 64));
  ASSERT_TRUE(cuts.mesh(64));
  EXPECT_EQ(cuts.s.fine.triangleCount, 0u);
  EXPECT_EQ(cuts.message, nullptr);
  EXPECT_EQ(cuts.at({0, 0, 0}), 8 * kM);
}

TEST(ClayField, JoinsBlendTheirDistancesAndColours) {
  // Two balls of 1 m whose centres are 1.6 m apart.
  Clay sharp(kColours + "blend 0\nball -0.8 0 0 1 red\nball 0.8 0 0 1 blue");
  Clay smooth(kColours + "blend 0.5\nball -0.8 0 0 1 red\nball 0.8 0 0 1 blue");
  ASSERT_TRUE(sharp.mesh(48));
  ASSERT_TRUE(smooth.mesh(48));
  EXPECT_TRUE(closed(sharp.triangles()));
  EXPECT_TRUE(closed(smooth.triangles()));
  for (const Vertex& v : sharp.vertices()) {
    if (v.x < -20) {
      EXPECT_TRUE(v.r == 255 && v.b == 0) << v.x;
    } else if (v.x > 20) {
      EXPECT_TRUE(v.b == 255 && v.r == 0) << v.x;
    }
  }
  // The neck: lower than either ball alone, and coloured by both.
  const Vec3 neck = {0, 3 * kM / 4, 0};
  EXPECT_LT(smooth.at(neck), sharp.at(neck) - 200);
  clay::Sample sample;
  smooth.at({0, 0, 0}, &sample);
  EXPECT_NEAR(sample.r >> 12, 127, 2);
  EXPECT_NEAR(sample.b >> 12, 127, 2);
  int mixed = 0;
  for (const Vertex& v : smooth.vertices()) mixed += v.r > 60 && v.b > 60 ? 1 : 0;
  EXPECT_GT(mixed, 10);
  // Far from every shape, the field is only at least the cutoff.
  EXPECT_EQ(sharp.at({20 * kM, 0, 0}), 8 * kM);
}

TEST(ClayField, ATooDetailedPlanIsMadeCoarserInStepsOfThreeQuarters) {
  // One ball at the finest detail passes 60000 vertices once: it is made at 120.
  Clay ball(kColours + "ball 0 0 0 1 red");
  ASSERT_TRUE(ball.mesh(160));
  EXPECT_STREQ(ball.message, "too detailed for one mesh: made coarser");
  EXPECT_LE(ball.s.fine.vertexCount, 60000u);
  EXPECT_TRUE(closed(ball.triangles()));
  clay::State at120 = ball.s;
  ASSERT_TRUE(clay::grid(at120, 120));
  EXPECT_EQ(ball.s.cell, at120.cell);

  // Thirty plates stay over the limit at every step: four coarsenings, then the last grid is
  // kept and filled up to the limit.
  const std::string plates = kColours + "blend 0\nrep 30 0 0.13 0\nbox 0 0 0 4 0.06 4 red\nend";
  Clay c(plates);
  ASSERT_TRUE(c.mesh(160));
  EXPECT_STREQ(c.message, "too detailed for one mesh: made coarser");
  EXPECT_EQ(c.s.fine.vertexCount, 60000u);
  clay::State last = c.s;
  ASSERT_TRUE(clay::grid(last, 50));  // 160, 120, 90, 67, 50
  EXPECT_EQ(c.s.cell, last.cell);
  for (const Tri& t : c.triangles()) {
    ASSERT_LT(t.a, 60000);
    ASSERT_LT(t.b, 60000);
    ASSERT_LT(t.c, 60000);
  }
  // A plan's own mistake is kept over the note.
  Clay kept(plates);
  kept.message = "no such command";
  ASSERT_TRUE(kept.mesh(160));
  EXPECT_STREQ(kept.message, "no such command");
}

TEST(ClayField, NothingReachesPastThirtyMetres) {
  Clay far(kColours + "ball 40 0 0 15 red\nball -40 35 0 15 blue");
  ASSERT_TRUE(far.mesh(64));
  ASSERT_GT(far.s.fine.triangleCount, 0u);
  for (const Vertex& v : far.vertices()) {
    EXPECT_LE(v.x, 30 * 1024);
    EXPECT_GE(v.x, -30 * 1024);
    EXPECT_LE(v.y, 30 * 1024);
  }
  for (int a = 0; a < 3; ++a) {
    EXPECT_GE(far.s.boxMin[a], -clay::kReach);
    EXPECT_LE(far.s.boxMax[a], clay::kReach);
  }
}

TEST(ClayField, AnArenaWithoutRoomFailsTheMesh) {
  Clay small(kColours + "ball 0 0 0 1 red", 4096);
  const u32 before = small.arena.shortfalls;
  EXPECT_FALSE(small.mesh(64));
  EXPECT_GT(small.arena.shortfalls, before);
  EXPECT_EQ(small.s.fine.triangleCount, 0u);
}

// ---- The same bytes and answers as the walk over every shape ---------------------------------

// A random plan: shapes of every kind, joins and cuts, sharp and smooth blends up to the
// largest, in and out of repeated and mirrored blocks. The generator draws with the engine's
// own arithmetic on mt19937's numbers, which the standard fixes, so every screen reads the
// same plans.
std::string randomPlan(u32 seed, int shapes) {
  std::mt19937 rng(seed);
  auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
  // Each draw is a statement of its own: the operands of one expression may be evaluated in
  // any order, and compilers differ in it.
  std::string line;
  auto metres = [&](int lowMm, int highMm) {
    const int mm = lowMm + static_cast<int>(pick(static_cast<u32>(highMm - lowMm + 1)));
    const int whole = mm < 0 ? -mm : mm;
    char text[24];
    std::snprintf(text, sizeof text, " %s%d.%03d", mm < 0 ? "-" : "", whole / 1000, whole % 1000);
    line += text;
  };
  const char* const blends[] = {"0", "0.02", "0.1", "0.3", "1", "4"};
  const char* const axes[] = {"", " x", " y", " z"};
  const char* const colours[] = {"red", "blue", "green"};
  std::string plan = kColours + "c green 30c040\n";
  int open = 0;
  for (int n = 0; n < shapes; ++n) {
    line.clear();
    if (pick(6) == 0) {
      line = "blend ";
      line += blends[pick(6)];
      line += "\n";
    }
    // Blocks copy what they hold: only small plans take them, so none passes 512 shapes.
    if (shapes <= 40 && open < 2 && pick(12) == 0) {
      if (pick(2) == 0) {
        line += "mirror x\n";
      } else {
        line += "rep " + std::to_string(2 + pick(3));
        for (int a = 0; a < 3; ++a) metres(-800, 800);
        line += "\n";
      }
      ++open;
    } else if (open > 0 && pick(5) == 0) {
      line += "end\n";
      --open;
    }
    const bool cut = n > 0 && pick(4) == 0;
    std::string colour;
    if (!cut) colour = std::string(" ") + colours[pick(3)];
    const u32 type = pick(6);
    const char* const words[] = {"ball", "box", "capsule", "cyl", "cone", "torus"};
    line += cut ? "cut " : "";
    line += words[type];
    for (int a = 0; a < 3; ++a) metres(-2000, 2000);
    switch (type) {
      case 0:
        metres(50, 900);
        line += colour;
        break;
      case 1:
        for (int a = 0; a < 3; ++a) metres(100, 1500);
        line += colour;
        line += axes[pick(4)];
        metres(0, 300);
        break;
      case 2:
        for (int a = 0; a < 3; ++a) metres(-2000, 2000);
        metres(50, 500);
        line += colour;
        break;
      case 3:
        metres(50, 800);
        metres(100, 1500);
        line += colour;
        line += axes[pick(4)];
        break;
      case 4:
        metres(50, 800);
        metres(100, 1500);
        line += colour;
        break;
      default:
        metres(200, 900);
        metres(30, 300);
        line += colour;
        line += axes[pick(4)];
        break;
    }
    plan += line + "\n";
  }
  for (; open > 0; --open) plan += "end\n";
  return plan;
}

// 512 balls of 0.4 m, 0.5 m apart in a cube, joined with the largest blend.
const std::string kBlendedBalls =
    "c clay 80c0ff\nblend 4\nrep 8 0.5 0 0\nrep 8 0 0.5 0\nrep 8 0 0 0.5\n"
    "ball 0 0 0 0.4 clay\nend\nend\nend\n";

// What the field answers for a plan: its distance and colour at points spread over and around
// its sampling box at the cutoffs its callers pass, and normals there.
u64 answersHash(const Clay& c) {
  clay::State s = c.s;
  u64 h = 0xcbf29ce484222325ull;
  if (!clay::grid(s, 12)) return h;
  const Num cutoffs[] = {8 * kM, 4 * kM, kOne, 8192, 3 * s.cell + s.blend, 8 * s.cell + s.blend};
  int n = 0;
  for (i64 i = -2; i <= 14; ++i) {
    for (i64 j = -2; j <= 14; ++j) {
      for (i64 k = -2; k <= 14; k += 2, ++n) {
        const Vec3 p = {static_cast<Num>(s.boxMin[0] + i * s.cell + 37 * (j - k)),
                        static_cast<Num>(s.boxMin[1] + j * s.cell + 13 * (k - i)),
                        static_cast<Num>(s.boxMin[2] + k * s.cell + 5 * (i + j))};
        clay::Sample sample;
        const Num d = clay::field(c.s, p, cutoffs[n % 6], &sample);
        const Vec3 out = clay::outward(c.s, p, 41 + (n % 5) * 100);
        const i32 words[7] = {d, sample.r, sample.g, sample.b, out.x, out.y, out.z};
        h = fnv64(words, sizeof words, h);
      }
    }
  }
  return h;
}

TEST(ClayField, PlansMakeTheBytesAndAnswersTheyAlwaysMade) {
  struct Case {
    std::string name;
    std::string plan;
    int detail;
    u64 mesh;
    u64 answers;
  };
  std::vector<Case> cases = {
      {"512 blended balls", kBlendedBalls, 24, 0x49b29f86dc7f6392ull, 0x85cb23a6d2bc5224ull},
      {"512 blended balls, finer", kBlendedBalls, 48, 0xfcf774dfb3d021adull, 0x85cb23a6d2bc5224ull},
      {"512 sharp balls",
       "c clay 80c0ff\nblend 0\nrep 8 0.5 0 0\nrep 8 0 0.5 0\nrep 8 0 0 0.5\n"
       "ball 0 0 0 0.3 clay\nend\nend\nend\n",
       64, 0xf8b9a2fbdd525f14ull, 0x2fe1dd323acfc3fcull},
      {"a sheet of 448 balls dented by cuts",
       "c clay 80c0ff\nblend 0.1\nrep 64 0.3 0 0\nrep 7 0 0 0.3\nball 0 0 0 0.25 clay\nend\n"
       "end\nblend 0.2\nrep 10 1.5 0 0\ncut ball 1 0.2 1 0.3\nend\n",
       64, 0x8c0759d24c25a74full, 0x8d67d0ac7cf7185dull},
  };
  // Recorded from the walk over every shape, for the random plans 1 to 30 in order.
  const u64 pinned[][2] = {
      {0x7ec82fd3f130102bull, 0x1f5ca70aa7af1de3ull},
      {0x13534b820bf8b3eaull, 0x7f0336bef5926658ull},
      {0x00d1ca60b9a62b0bull, 0xbfa5443213f1fa7aull},
      {0xc864fa00243a4cccull, 0xb161dd59fee1fc1bull},
      {0x1cecd759781ea10eull, 0xe9fe3cf0dc41b408ull},
      {0x49aa249ba4237f10ull, 0x73cb07b9e67ad3beull},
      {0x3c54b69b4fe267e5ull, 0xe60ee78866003205ull},
      {0x22b9b7117d16671bull, 0x20a92046cb61dbb3ull},
      {0x641f6eae1b72b7d6ull, 0xd7d9c6d462272decull},
      {0x7b78fc2c762cfb7full, 0x51cea1d357a8dd45ull},
      {0x0851ac1d5debeef7ull, 0x78d11bacf095efd2ull},
      {0xdc084e2e710081f1ull, 0x7060a14d9feaa9afull},
      {0xa4c466e019630cddull, 0xce433b73b9b9fec0ull},
      {0x9486ccd9ab312305ull, 0xe9bac1ef5145cb94ull},
      {0x856d780604fe98ecull, 0x387963d047e53d93ull},
      {0x97157cad1341c6d9ull, 0x2d71d2a1e4f2ebd8ull},
      {0x3aa8bbb3b67a2c1cull, 0x8e48f8528714ee45ull},
      {0x58c1a2c39e695df6ull, 0xb7df481e624a2ce5ull},
      {0x6ddb92dea4406c8bull, 0x29fc86b039555181ull},
      {0xa85aeec4b2e4ab87ull, 0xbe576f570dc1a3f1ull},
      {0x1fe6286715cbdfd1ull, 0x499192efb5ba1322ull},
      {0xc3313447983adc7dull, 0xe4941146ee35e1c4ull},
      {0x41507541d4a95fe6ull, 0x567aa1923300448aull},
      {0x7de0421fc2f7e24eull, 0x89c2271e35ff710dull},
      {0x60dea0c2e8aeae7eull, 0x3927f74b89cc7988ull},
      {0xc40724cea6714403ull, 0x519b5408760c030dull},
      {0x70a6d9e44cf5a989ull, 0x5f4d80886d17a65full},
      {0x723ea610ec4c2ef0ull, 0xf99a2d5b9e01e7aeull},
      {0x0964dc6075931da4ull, 0xde7d838f07da4b06ull},
      {0xfbbb1f6f65072438ull, 0xca0b4081f8c6988cull},
  };
  const int sizes[] = {4, 12, 40, 120, 512};
  for (u32 seed = 1; seed <= 30; ++seed) {
    const int shapes = sizes[seed % 5];
    cases.push_back({"random plan " + std::to_string(seed), randomPlan(seed, shapes),
                     shapes == 512 ? 16 : 20 + static_cast<int>(seed % 4) * 12, pinned[seed - 1][0],
                     pinned[seed - 1][1]});
  }
  for (const Case& c : cases) {
    Clay clay(c.plan, 16 << 20);
    ASSERT_TRUE(clay.mesh(c.detail)) << c.name;
    EXPECT_GT(clay.s.fine.triangleCount, 0u) << c.name;
    EXPECT_EQ(meshHash(clay.s.fine), c.mesh) << c.name << ": " << std::hex << meshHash(clay.s.fine);
    EXPECT_EQ(answersHash(clay), c.answers) << c.name << ": " << std::hex << answersHash(clay);
  }
}

// The mesher walks a plan of balls by their own shortcuts: a row of balls measured by its sums
// of squares, groups of eight passed over from their bounds, and the normals' walks passed
// over from the bounds of a row of cells. A ball and a capsule whose ends coincide have the
// same distance and box, but a capsule takes the walk over every shape, so a plan of balls must
// mesh to the same bytes as the same plan written as such capsules: clusters dense and sparse,
// with sharp and smooth blends up to the largest, changing along the plan.
TEST(ClayField, BallsMeshAsTheSameCapsules) {
  struct Case {
    u32 seed;
    int balls;
    int spreadMm;  // the cluster's half width
    int detail;
  };
  const Case cases[] = {{1, 40, 400, 24},   {2, 120, 1500, 28}, {3, 300, 1200, 20},
                        {4, 200, 3000, 32}, {5, 64, 250, 36},   {6, 250, 2500, 16},
                        {7, 90, 800, 40},   {8, 160, 600, 24}};
  const char* const blends[] = {"0", "0.05", "0.3", "1", "4"};
  const char* const colours[] = {"red", "blue", "green"};
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    auto pick = [&](u32 n) { return static_cast<u32>(rng() % n); };
    auto metres = [&](int mm) {
      char text[24];
      const int whole = mm < 0 ? -mm : mm;
      std::snprintf(text, sizeof text, " %s%d.%03d", mm < 0 ? "-" : "", whole / 1000, whole % 1000);
      return std::string(text);
    };
    std::string balls = kColours + "c green 30c040\n", capsules = balls;
    for (int n = 0; n < c.balls; ++n) {
      if (n == 0 || pick(40) == 0) {
        const std::string blend = std::string("blend ") + blends[pick(5)] + "\n";
        balls += blend;
        capsules += blend;
      }
      std::string centre;
      for (int a = 0; a < 3; ++a) {
        const int mm = static_cast<int>(pick(static_cast<u32>(2 * c.spreadMm + 1))) - c.spreadMm;
        centre += metres(mm);
      }
      const int radius = 50 + static_cast<int>(pick(550));
      const std::string rest = metres(radius) + " " + colours[pick(3)] + "\n";
      balls += "ball" + centre + rest;
      capsules += "capsule" + centre + centre + rest;
    }
    Clay ball(balls, 16 << 20), capsule(capsules, 16 << 20);
    ASSERT_TRUE(ball.mesh(c.detail)) << c.seed;
    ASSERT_TRUE(capsule.mesh(c.detail)) << c.seed;
    EXPECT_GT(ball.s.fine.triangleCount, 0u) << c.seed;
    EXPECT_EQ(meshHash(ball.s.fine), meshHash(capsule.s.fine)) << "seed " << c.seed;
  }
}

// A dent's blend is a third of its radius, so a wide dent spreads further than any plan's blend
// may: its smooth cut divides by a blend past the largest, which takes a path of its own.
TEST(ClayField, AWideDentMakesTheBytesAndAnswersItAlwaysMade) {
  Clay c(kColours +
         "blend 4\nball 0 0 0 2 red\nball 1.5 0.5 0 1.5 blue\nblend 0.3\nball -1 1 0.5 0.8 blue\n");
  ClayOp& dent = c.s.shapes[c.s.count++];
  dent = ClayOp{};
  dent.x = 19 * kM;
  dent.y = kM / 2;
  dent.r = 70000;  // about 17 m
  dent.blend = dent.r / 3;
  dent.axis = 1;
  dent.cut = 1;
  for (int a = 0; a < 3; ++a) {
    const Num centre = a == 0 ? dent.x : a == 1 ? dent.y : dent.z;
    dent.min[a] = centre - dent.r;
    dent.max[a] = centre + dent.r;
  }
  ASSERT_GT(dent.blend, clay::kMostBlend);
  ASSERT_TRUE(c.mesh(48));
  EXPECT_EQ(c.s.fine.vertexCount, 438u);
  EXPECT_EQ(meshHash(c.s.fine), 0x24f109e3f77cbc0aull) << std::hex << meshHash(c.s.fine);
  EXPECT_EQ(answersHash(c), 0xc6d1084e08d2ec69ull) << std::hex << answersHash(c);
}

// The mesher may keep sampled rows in the arena's free room between its passes; a tighter arena
// keeps fewer or none. Every arena that holds the mesh gets the same bytes, and one that does
// not fails as it always has.
TEST(ClayField, MeshesTheSameBytesInArenasOfEverySize) {
  const std::string plan =
      kColours +
      "blend 0.15\nball 0 1 0 0.6 red\ncapsule 0 1 0 0 1.8 0.2 0.45 blue\nmirror x\n"
      "capsule 0.4 1 0 0.8 0.3 0.2 0.15 red\ncut ball 0.25 1.9 0.55 0.05\nend\n"
      "rep 6 0.25 0 0\nball -0.6 0.4 0.6 0.15 blue\nend\n";
  Clay roomy(plan, 16 << 20);
  ASSERT_TRUE(roomy.mesh(64));
  const u64 expected = meshHash(roomy.s.fine);
  std::string held;
  for (u64 bytes = 150 << 10; bytes <= 1700 << 10; bytes += 37 << 10) {
    Clay c(plan, bytes + 3);  // an end that is not aligned
    const bool made = c.mesh(64);
    held += made ? "1" : "0";
    if (made) {
      EXPECT_EQ(meshHash(c.s.fine), expected) << bytes;
    }
  }
  // The arrays and slices first fit at 372 KB, as they always did.
  EXPECT_EQ(held, std::string(6, '0') + std::string(36, '1'));
}

}  // namespace zoket::clay_field_tests
