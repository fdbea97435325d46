// Sockets in world terms: a model's socket trailer, an assembly's parts in entity order with
// what hangs on each socket, the role filter, the depth listed, hidden parts, and names that
// reach into an assembly's parts.
#include "engine/shapes/sockets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/model.h"
#include "engine/core/space.h"
#include "engine/shapes/assembly.h"
#include "tests/support/scenes.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/props_writer.h"

namespace vk::sockets_tests {
namespace {

using namespace literals;
using writers::EntityRow;
using writers::operator+;

// Builds the plan text for a part called arm: one box, then `sockets` socket lines named a0, a1, …
// whose third coordinate is their index and whose role is bolt, closed by end; with 2 it adds
// "socket a0 0 0 0 for bolt" and "socket a1 0 0 1 for bolt".
std::string armPlan(int sockets) {
  std::string plan = "hard-surface arm\nbox 0 0 0 1 1 1\n";
  for (int i = 0; i < sockets; ++i)
    plan += "socket a" + std::to_string(i) + " 0 0 " + std::to_string(i) + " for bolt\n";
  return plan + "end\n";
}

// Copies the owner of each of the first n entries in list order, so one vector comparison checks
// which entity every listed socket belongs to.
std::vector<u32> owners(const SocketAt* list, int n) {
  std::vector<u32> out;
  for (int i = 0; i < n; ++i) out.push_back(list[i].owner);
  return out;
}

TEST(Sockets, a_model_lists_its_first_32_of_40) {
  fixtures::Scene scene(1 << 21, 1 << 18);
  writers::ModelSpec spec;
  spec.bones = {{.name = "root"}};
  spec.vertices.resize(3);
  spec.triangles.push_back({0, 1, 2, 0});
  // Socket i is stored at (i, 0, -1024) with role light, so each socket's place tells which one it
  // is.
  for (int i = 0; i < 40; ++i) {
    spec.sockets.push_back({.name = "s" + std::to_string(i),
                            .role = "light",
                            .position = {static_cast<i16>(i), 0, -1024}});
  }
  const writers::Bytes bytes = writers::writeModel(spec);
  Model model;
  ASSERT_TRUE(model.open(bytes.data(), bytes.size()));
  ASSERT_EQ(model.socketCount(), 40);
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{
      {"thing", "mesh", "",
       writers::names("model", {"gear"}) + writers::nums("at", {kOne, 0, 0})}}));
  // The entity names model gear before these bytes are put in the pool under that hash; the next
  // check confirms the library can see them before any sockets are asked for.
  ASSERT_TRUE(scene.pool.put("gear"_h, bytes.data(), bytes.size()));
  ASSERT_NE(scene.space->library->find("gear"_h), nullptr);
  const Entity& e = *scene.find("thing");
  parts::LocalSocket local[32];
  // The count returned is the model's full 40 even though only 32 entries are written.
  EXPECT_EQ(parts::localSockets(*scene.space, e, local, 32), 40);
  // Local positions are four times the stored numbers: socket 31, stored at (31, 0, -1024), comes
  // out at (124, 0, -4096).
  EXPECT_EQ(local[31].position, (Vec3{124, 0, -4096}));
  EXPECT_EQ(local[31].forward, (Vec3{0, 0, kOne}));
  SocketAt list[48];
  // The world list stops at 32 although the model has 40 sockets and the buffer has room for 48.
  EXPECT_EQ(socketsOf(*scene.space, e.id, 0, list, 48), 32);
  // Socket 2 is (8, 0, -4096) locally, moved by the entity's at of (kOne, 0, 0), which gives (kOne
  // + 8, 0, -4096).
  EXPECT_EQ(list[2].position, (Vec3{kOne + 8, 0, -4096}));
  EXPECT_EQ(list[2].owner, e.id);
  // Nothing hangs on a plain model's sockets, so attached is 0.
  EXPECT_EQ(list[2].attached, 0u);
  SocketAt one;
  // The name is passed with its length, here 2 characters.
  ASSERT_TRUE(socketNamed(*scene.space, e.id, "s3", 2, one));
  EXPECT_EQ(one.name, "s3"_h);
  EXPECT_FALSE(socketNamed(*scene.space, e.id, "s32", 3, one));  // past the 32nd
  // Entity id 0 lists nothing.
  EXPECT_EQ(socketsOf(*scene.space, 0, 0, list, 48), 0);
}

TEST(Sockets, an_assembly_lists_its_parts_sockets_in_entity_order_with_what_hangs_on_them) {
  fixtures::Scene scene(1 << 22);
  const std::string plan =
      "hard-surface body\nbox 0 0 0 2 1 2\nsocket left 1 0 0 right for arm\n"
      "socket right -1 0 0 left for arm\nsocket spare 0 1 0 up for arm\nend\n" +
      armPlan(24) + "body hull:body\narm hull:arm at body.arm x2\n";
  ASSERT_TRUE(
      scene.load(std::vector<EntityRow>{{"robot", "assembly", "", writers::text("plan", plan)}}));
  scene.step();
  const u32 robot = scene.find("robot")->id;
  // One body plus the two copies of arm that "x2" makes.
  ASSERT_EQ(assemblyParts(*scene.space, robot), 3);
  u32 body = 0, arm = 0, arm2 = 0;
  const char* name = nullptr;
  int parent = 0;
  // Each call overwrites name and parent, so only the third part's values are checked below: the
  // second arm is named arm.2 and its parent is part index 0, the body.
  ASSERT_TRUE(assemblyPart(*scene.space, robot, 0, body, name, parent));
  ASSERT_TRUE(assemblyPart(*scene.space, robot, 1, arm, name, parent));
  ASSERT_TRUE(assemblyPart(*scene.space, robot, 2, arm2, name, parent));
  EXPECT_STREQ(name, "arm.2");
  EXPECT_EQ(parent, 0);

  SocketAt list[32];
  // The return is the full 51 (3 body sockets plus 24 on each arm), while only the first 32 fit:
  // the body's 3, the first arm's 24 and arm.2's first 5.
  ASSERT_EQ(socketsOf(*scene.space, robot, 0, list, 32), 51);
  std::vector<u32> expected(3, body);
  expected.insert(expected.end(), 24, arm);
  expected.insert(expected.end(), 5, arm2);
  EXPECT_EQ(owners(list, 32), expected);
  // The first part made on a socket hangs on it; the spare one is free.
  EXPECT_EQ(list[0].attached, arm);
  EXPECT_EQ(list[1].attached, arm2);
  EXPECT_EQ(list[2].attached, 0u);
  EXPECT_EQ(list[3].attached, 0u);

  // A role filter; a role that is also a name is found by either.
  EXPECT_EQ(socketsOf(*scene.space, robot, "arm"_h, list, 32), 3);
  // Each arm has 24 bolt sockets, 48 in all, which is more than the 32 slots the list holds.
  EXPECT_EQ(socketsOf(*scene.space, robot, "bolt"_h, list, 32), 48);
  // left is a socket's name, but no socket has it as a role, so the role filter finds none.
  EXPECT_EQ(socketsOf(*scene.space, robot, "left"_h, list, 32), 0);

  // Names reach into the parts: the part arm.2's socket a3.
  SocketAt s;
  // arm.2.a3 is 8 characters long, and the length passed must match it.
  ASSERT_TRUE(socketNamed(*scene.space, robot, "arm.2.a3", 8, s));
  EXPECT_EQ(s.owner, arm2);
  ASSERT_TRUE(socketNamed(*scene.space, robot, "arm.a3", 6, s));
  EXPECT_EQ(s.owner, arm);
  ASSERT_TRUE(socketNamed(*scene.space, robot, "body.left", 9, s));
  EXPECT_EQ(s.owner, body);
  EXPECT_EQ(s.attached, arm);
  // There is no ninth arm, so the lookup fails.
  EXPECT_FALSE(socketNamed(*scene.space, robot, "arm.9.a3", 8, s));
  // Asked from the body entity, a3 is not found even though both arms hang on the body and have
  // that socket.
  EXPECT_FALSE(socketNamed(*scene.space, body, "a3", 2, s));
  EXPECT_FALSE(socketNamed(*scene.space, robot, "", 0, s));

  // A hidden part gives none, and neither do the parts under it.
  ASSERT_TRUE(scene.space->set(body, "hidden"_h, &kOne, 1));
  EXPECT_EQ(socketsOf(*scene.space, robot, 0, list, 32), 0);
}

TEST(Sockets, a_dotted_name_tries_the_shorter_part_name_first) {
  // "wheel.2.hub": the part wheel's socket 2.hub, else the part wheel.2's socket hub.
  struct Case {
    const char* sockets;
    int owner;  // the part index the answer belongs to
  };
  // In the first case the part w has sockets named both 2.hub and hub, and the answer is part 1,
  // the first wheel, with its 2.hub; in the second case only hub exists, so the answer is part 2,
  // wheel.2.
  const Case cases[] = {
      {"socket 2.hub 0 0 1\nsocket hub 0 0 2\n", 1},
      {"socket hub 0 0 2\n", 2},
  };
  for (const Case& c : cases) {
    fixtures::Scene scene(1 << 22);
    const std::string plan =
        std::string(
            "hard-surface body\nbox 0 0 0 1 1 1\nsocket w 0 0 0 for axle\n"
            "socket w2 1 0 0 for axle\nend\nhard-surface w\nbox 0 0 0 1 1 1\n") +
        c.sockets + "end\nbody hull:body\nwheel hull:w at body.axle x2\n";
    ASSERT_TRUE(
        scene.load(std::vector<EntityRow>{{"car", "assembly", "", writers::text("plan", plan)}}));
    scene.step();
    const u32 car = scene.find("car")->id;
    // Body plus two wheels.
    ASSERT_EQ(assemblyParts(*scene.space, car), 3) << c.sockets;
    u32 id = 0;
    const char* name = nullptr;
    int parent = 0;
    // Fetches the id of the part index that this case expects to own the answer.
    ASSERT_TRUE(assemblyPart(*scene.space, car, c.owner, id, name, parent));
    SocketAt s;
    ASSERT_TRUE(socketNamed(*scene.space, car, "wheel.2.hub", 11, s)) << c.sockets;
    EXPECT_EQ(s.owner, id) << c.sockets;
  }
}

TEST(Sockets, entities_six_levels_under_are_listed_and_seven_are_not) {
  std::vector<EntityRow> rows = {{"g0", "group"}};
  const char* names[] = {"g0", "g1", "g2", "g3", "g4", "g5", "g6"};
  // Each group's parent is the one before it, so deep sits seven levels below g0 and six below g1,
  // with g6 as its direct parent.
  for (int i = 1; i < 7; ++i) rows.push_back({names[i], "group", names[i - 1]});
  rows.push_back({"deep", "hard-surface", "g6",
                  writers::text("plan", "box 0 0 0 1 1 1\nsocket s 0 0 0\nsocket t 0 1 0")});
  fixtures::Scene scene(1 << 21);
  ASSERT_TRUE(scene.load(rows));
  SocketAt list[32];
  EXPECT_EQ(socketsOf(*scene.space, scene.find("g0")->id, 0, list, 32), 0);
  EXPECT_EQ(socketsOf(*scene.space, scene.find("g1")->id, 0, list, 32), 2);
  EXPECT_EQ(socketsOf(*scene.space, scene.find("g6")->id, 0, list, 32), 2);
  // The plan's socket t at (0, 1, 0) lands at (0, kOne, 0), and a socket given no direction faces
  // (0, 0, -kOne).
  EXPECT_EQ(list[1].position, (Vec3{0, kOne, 0}));
  EXPECT_EQ(list[1].forward, (Vec3{0, 0, -kOne}));
  // By the name of an entity under it.
  SocketAt s;
  EXPECT_TRUE(socketNamed(*scene.space, scene.find("g1")->id, "deep.t", 6, s));
  // Names obey the same depth limit as the list: from g0, deep is too far down.
  EXPECT_FALSE(socketNamed(*scene.space, scene.find("g0")->id, "deep.t", 6, s));
}

}  // namespace
}  // namespace vk::sockets_tests
