// The assembly kind in real scenes: the parts it makes on its parents' sockets, their names,
// ids and mirror images, what the seed and variant pick, hiding and showing parts as lines
// leave and come back, kits and their fingerprint, the settle ticks, its problems, and where
// placement puts each part.
#include "engine/shapes/assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/physics/joints.h"
#include "engine/shapes/sockets.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::assembly_kind_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::EntityRow;
using writers::operator+;

// A body with four sockets for wheels, two each side.
constexpr char kBody[] =
    "hard-surface body\nbox 0 0 0 2 0.5 4\n"
    "socket fl 1 0 -1.5 right for wheel\nsocket fr -1 0 -1.5 left for wheel\n"
    "socket rl 1 0 1.5 right for wheel\nsocket rr -1 0 1.5 left for wheel\nend\n"
    "hard-surface wheel\ncyl 0 0 0 0.6 0.3 x\nend\n";

// A scene of one assembly "car" with this plan, and more rows beside it.
struct Machine {
  fixtures::Scene scene{1 << 22};

  explicit Machine(const std::string& plan, Bytes more = {}, std::vector<EntityRow> rows = {}) {
    rows.insert(rows.begin(), {"car", "assembly", "", writers::text("plan", plan) + more});
    EXPECT_TRUE(scene.load(rows));
  }
  Space& space() { return *scene.space; }
  Entity& car() { return *scene.find("car"); }
  const AssemblyState& state() { return *static_cast<const AssemblyState*>(car().state); }
  void steps(int n) {
    for (int i = 0; i < n; ++i) scene.step();
  }
  int count() { return assemblyParts(space(), car().id); }
  Entity* part(int i) {
    u32 id = 0;
    const char* name = nullptr;
    int parent = 0;
    return assemblyPart(space(), car().id, i, id, name, parent) ? space().find(id) : nullptr;
  }
  std::string name(int i) { return state().parts[i].name; }
  std::string problem() {
    const char* t = car().props.text("problem"_h, 0);
    return t != nullptr ? t : "(none)";
  }
  void setPlan(const std::string& plan) {
    ASSERT_TRUE(space().setText(car().id, "plan"_h, plan.c_str()));
  }
  // Every part's id and property bytes, in part order.
  std::vector<std::pair<u32, std::vector<u8>>> made() {
    std::vector<std::pair<u32, std::vector<u8>>> out;
    for (int i = 0; i < count(); ++i) {
      const Entity* e = part(i);
      out.push_back({e->id, std::vector<u8>(e->props.bytes, e->props.bytes + e->props.used)});
    }
    return out;
  }
};

Vec3 vec(const Entity& e, u32 key) {
  return e.props.vec3(key, {-1, -1, -1});
}

Quat quat(const Entity& e) {
  const Prop* r = e.props.find("rotation"_h);
  if (r == nullptr || r->count != 4) return {-1, -1, -1, -1};
  return {r->nums()[0], r->nums()[1], r->nums()[2], r->nums()[3]};
}

TEST(AssemblyKind, wheels_on_four_sockets_with_their_mirror_images) {
  Machine m(std::string(kBody) + "body hull:body\nwheel hull:wheel at body.wheel x4 mirror\n");
  m.steps(1);
  EXPECT_EQ(m.problem(), "(none)");
  ASSERT_EQ(m.count(), 9);
  EXPECT_EQ(m.name(0), "body");
  const Entity* body = m.part(0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->parent, m.car().id);
  EXPECT_EQ(body->kind, "hard-surface"_h);
  for (int i = 1; i < 9; ++i) {
    const std::string expected = i == 1 ? "wheel" : "wheel." + std::to_string(i);
    EXPECT_EQ(m.name(i), expected) << i;
    const AssemblyPart& p = m.state().parts[i];
    EXPECT_EQ(p.mirrored, i % 2 == 0 ? 1 : 0) << i;
    EXPECT_EQ(p.parentSocket, (i - 1) / 2) << i;
    EXPECT_EQ(p.parentSocketRole, "wheel"_h) << i;
    EXPECT_EQ(assemblyPartRole(m.space(), m.car().id, i), "wheel"_h) << i;
    const Entity* e = m.part(i);
    ASSERT_NE(e, nullptr) << i;
    EXPECT_EQ(e->parent, body->id) << i;
    const std::string plan = e->props.text("plan"_h, 0);
    EXPECT_EQ(plan.rfind("flip x\n", 0) == 0, i % 2 == 0) << i;
    // The id hangs on the assembly, the name and the kind alone.
    EXPECT_EQ(e->id,
              assembly::mix(m.car().id, assembly::mix(fnv1a(expected), "hard-surface"_h)) | 1u)
        << i;
  }
  // A name of 20 letters or more is not numbered: its two parts share one entity.
  Machine same(std::string(kBody) +
               "body hull:body\nabcdefghijklmnopqrst hull:wheel at body.wheel x2\n");
  same.steps(1);
  ASSERT_EQ(same.count(), 3);
  EXPECT_EQ(same.part(1)->id, same.part(2)->id);
  EXPECT_EQ(same.name(2), "abcdefghijklmnopqrst");
  EXPECT_EQ(same.problem(), "(none)");

  EXPECT_EQ(assemblyParts(m.space(), 0), -1);
  EXPECT_EQ(assemblyParts(m.space(), m.part(0)->id), -1);
  EXPECT_EQ(assemblyPartRole(m.space(), m.car().id, 9), 0u);
  EXPECT_EQ(assemblyPartRole(m.space(), m.car().id, 0), 0u);
}

TEST(AssemblyKind, the_seed_and_variant_pick_the_same_machine_on_every_screen) {
  const std::string plan =
      std::string(kBody) +
      "hard-surface hub\nbox 0 0 0 0.4 0.4 0.4\nend\n"
      "body hull:body\nwheel hull:wheel|hull:hub at body.wheel x1-4 scale 0.5 2 "
      "chance 0.7\n";
  auto made = [&](int variant) {
    Machine m(plan, writers::nums("seed", {7 * kOne}) + writers::nums("variant", {variant * kOne}));
    m.steps(3);
    return m.made();
  };
  const auto first = made(1);
  EXPECT_EQ(made(1), first);
  bool differs = false;
  for (int v = 2; v < 6 && !differs; ++v) differs = made(v) != first;
  EXPECT_TRUE(differs);
}

TEST(AssemblyKind, lines_that_leave_hide_their_parts_and_come_back_as_the_same_entities) {
  const std::string with =
      std::string(kBody) + "body hull:body\nwheel hull:wheel at body.wheel x2\n";
  Machine m(with);
  m.steps(1);
  ASSERT_EQ(m.count(), 3);
  const u32 a = m.part(1)->id, b = m.part(2)->id;
  m.setPlan(std::string(kBody) + "body hull:body\n");
  m.steps(1);
  EXPECT_EQ(m.count(), 1);
  EXPECT_EQ(m.space().find(a)->props.num("hidden"_h, 0), kOne);
  EXPECT_EQ(m.space().find(b)->props.num("hidden"_h, 0), kOne);
  m.setPlan(with);
  m.steps(1);
  ASSERT_EQ(m.count(), 3);
  EXPECT_EQ(m.part(1)->id, a);
  EXPECT_EQ(m.part(2)->id, b);
  EXPECT_EQ(m.part(1)->props.num("hidden"_h, -1), 0);

  // A parent left out by chance takes its children with it.
  m.setPlan(std::string(kBody) + "body hull:body chance 0\nwheel hull:wheel at body.wheel\n");
  m.steps(1);
  EXPECT_EQ(m.count(), 0);
}

TEST(AssemblyKind, problems_of_the_remake_and_a_blank_once_fine) {
  struct Case {
    const char* plan;
    const char* problem;
    int parts;
  };
  const Case cases[] = {
      {"body hull:body\nwheel hull:wheel at body.wing",
       "line 12: its parent part has no socket of "
       "that name, nor one for that",
       1},
      {"body hull:body\nwheel hull:wheel at body.wheel x4-4 mirror\nnut hull:wheel at wheel.x",
       "line 13: its parent part has no socket of that name, nor one for that", 9},
      {"body hull:body\nwheel hull:wheel at body.wheel x2 by axle",
       "line 12: the part has no socket of that name, nor one for that (by)", 3},
      {"body hull:nothing",
       "line 11: no hard-surface of that name (hard-surface NAME ... end in "
       "the text, or a hard-surface of the scene's)",
       0},
      {"body build:body",
       "line 11: no build of that name (build NAME ... end in the text, or a "
       "build of the scene's)",
       0},
      {"body scene:car", "line 11: no thing of the scene's with that id to copy (scene:ID)", 0},
      {"body hull:body\nwheel hull:wheel at body.wheel x5",
       "line 12: its parent part hasn't that many sockets for it", 5},
      {"body hull:body\nwheel hull:wheel at body.wheel each", "(none)", 5},
  };
  for (const Case& c : cases) {
    Machine m(std::string(kBody) + c.plan);
    m.steps(1);
    EXPECT_EQ(m.problem(), c.problem) << c.plan;
    EXPECT_EQ(m.count(), c.parts) << c.plan;
  }

  // A fine remake after a faulty one writes a blank.
  Machine m(std::string(kBody) + "body hull:body\nwheel hull:wheel at body.wing\n");
  m.steps(1);
  m.setPlan(std::string(kBody) + "body hull:body\n");
  m.steps(1);
  EXPECT_EQ(m.problem(), " ");

  // A kit the scene lacks: the own plan is still made; the message has no line.
  Machine kitless(std::string(kBody) + "body hull:body\n", writers::text("kit", "tank"));
  kitless.steps(1);
  EXPECT_EQ(kitless.problem(),
            "no such kit here (the scene's baked with the library's kits: tools/kits)");
  EXPECT_EQ(kitless.count(), 1);
}

TEST(AssemblyKind, each_takes_sixteen_of_twenty_sockets_and_65_parts_are_refused) {
  std::string hub = "hard-surface hub\nbox 0 0 0 1 1 1\n";
  for (int i = 0; i < 20; ++i)
    hub += "socket s" + std::to_string(i) + " 0 " + std::to_string(i) + " 0 for bolt\n";
  hub += "end\nhard-surface bolt\nbox 0 0 0 0.1 0.1 0.1\nend\n";
  Machine each(hub + "hub hull:hub\nbolt hull:bolt at hub.bolt each\n");
  each.steps(1);
  EXPECT_EQ(each.count(), 17);
  EXPECT_EQ(each.problem(), "(none)");

  Machine many(hub +
               "hub hull:hub\nbolt hull:bolt at hub.bolt each mirror\n"
               "nut hull:bolt at hub.bolt each mirror\n");
  many.steps(1);
  EXPECT_EQ(many.count(), kMaxAssemblyParts);
  EXPECT_EQ(many.problem(), "line 29: too many parts for one assembly (64 at most)");
}

TEST(AssemblyKind, a_kit_is_read_first_and_an_edit_in_place_remakes_its_users) {
  const std::string kit =
      std::string(kBody) + "body hull:body\nwheel hull:wheel at body.wheel x2\n";
  Machine m(
      "nose hull:wheel at body.wheel\n", writers::text("kit", "car"),
      {{"kit.car", "assembly", "", writers::text("plan", kit) + writers::nums("hidden", {kOne})}});
  m.steps(1);
  EXPECT_EQ(m.problem(), "(none)");
  ASSERT_EQ(m.count(), 4);
  EXPECT_EQ(m.name(3), "nose");
  // The kit, hidden, makes nothing of its own.
  EXPECT_EQ(assemblyParts(m.space(), m.scene.find("kit.car")->id), -1);

  // Unchanged, it settles: placed in three ticks, then left alone.
  const u32 makes = m.state().makes;
  m.steps(4);
  EXPECT_EQ(m.state().makes, makes);
  EXPECT_EQ(m.state().settle, 2u);

  // One digit of the kit's plan, edited in place: the same length, so the same bytes in use.
  Entity& k = *m.scene.find("kit.car");
  const u16 used = k.props.used;
  std::string edited = kit;
  edited.replace(edited.find("x2"), 2, "x3");
  ASSERT_TRUE(m.space().setText(k.id, "plan"_h, edited.c_str()));
  ASSERT_EQ(k.props.used, used);
  m.steps(1);
  EXPECT_EQ(m.state().makes, makes + 1);
  EXPECT_EQ(m.count(), 5);

  // A mistake on the kit's line says so.
  std::string faulty = kit + "tail hull:wheel at body.wheel x0\n";
  ASSERT_TRUE(m.space().setText(k.id, "plan"_h, faulty.c_str()));
  m.steps(1);
  EXPECT_EQ(m.problem(), "kit car, line 13: how many: x2, or x1-3 (16 at most)");
}

TEST(AssemblyKind, parts_face_their_sockets_with_the_ups_the_same) {
  // A socket facing +z with up +y, and a part hung by its origin: not turned, on the socket.
  Machine plain(
      "hard-surface b\nbox 0 0 0 1 1 1\nsocket s 0.5 0.25 1 back\nend\n"
      "hard-surface p\nbox 0 0 0 0.2 0.2 0.2\nend\n"
      "body hull:b\npod hull:p at body.s\nspun hull:p at body.s turn 90\n");
  plain.steps(1);
  ASSERT_EQ(plain.count(), 3);
  const Entity& pod = *plain.part(1);
  EXPECT_EQ(quat(pod), (Quat{0, 0, 0, kOne}));
  EXPECT_EQ(vec(pod, "at"_h), (Vec3{2048, 1024, 4096}));
  // A turn of 90 is a quarter turn about the joining direction.
  const Quat quarter = joints::about({0, 0, -kOne}, 90 * kOne);
  EXPECT_EQ(quat(*plain.part(2)), quarter);

  // Scale 2 doubles the own socket's offset, so the sockets still meet.
  const std::string rooted =
      "hard-surface b\nbox 0 0 0 1 1 1\nsocket s 0 0 1 back\nend\n"
      "hard-surface p\nbox 0 0 0 0.2 0.2 0.2\nsocket root 0 0 -0.5 forward\nend\n";
  Machine one(rooted + "body hull:b\npod hull:p at body.s\n");
  one.steps(1);
  EXPECT_EQ(vec(*one.part(1), "at"_h), (Vec3{0, 0, 6144}));
  // A part whose plan changes is made again before it is placed, in the same step.
  std::string moved = rooted;
  moved.replace(moved.find("root 0 0 -0.5"), 13, "root 0 0 -1.0");
  one.setPlan(moved + "body hull:b\npod hull:p at body.s\n");
  one.steps(1);
  EXPECT_EQ(vec(*one.part(1), "at"_h), (Vec3{0, 0, 8192}));
  Machine two(rooted + "body hull:b\npod hull:p at body.s scale 2\n");
  two.steps(1);
  EXPECT_EQ(vec(*two.part(1), "at"_h), (Vec3{0, 0, 8192}));

  // A mirror image on x = 0.5 m: x negated, less its own offset; the turn's y and z negated.
  Machine mirror(
      "hard-surface b\nbox 0 0 0 1 1 1\nsocket side 0.5 0 0 right\nend\n"
      "hard-surface p\nbox 0 0 0 0.2 0.2 0.2\nsocket root 0.1 0 0.1 forward\nend\n"
      "body hull:b\npod hull:p at body.side mirror joint hinge\n");
  mirror.steps(1);
  ASSERT_EQ(mirror.count(), 3);
  const Entity& right = *mirror.part(1);
  const Entity& left = *mirror.part(2);
  const Vec3 r = vec(right, "at"_h), l = vec(left, "at"_h);
  EXPECT_EQ(l.x, -r.x);
  EXPECT_EQ(l.y, r.y);
  EXPECT_EQ(l.z, r.z);
  EXPECT_NEAR(r.x, 2048 - 409, 2);  // less its own offset
  const Quat qr = quat(right), ql = quat(left);
  EXPECT_EQ(ql, (Quat{qr.x, -qr.y, -qr.z, qr.w}));
  // A jointed part turns about its own socket as its (flipped) shape reports it.
  EXPECT_EQ(vec(left, "pivot"_h), (Vec3{-409, 0, 409}));
  EXPECT_EQ(vec(right, "pivot"_h), (Vec3{409, 0, 409}));

  // A part whose shape lost its own socket is placed by its origin.
  Machine lost(rooted + "body hull:b\npod hull:p at body.s\n");
  lost.steps(1);
  Entity& p = *lost.part(1);
  ASSERT_TRUE(lost.space().setText(p.id, "plan"_h, "box 0 0 0 0.2 0.2 0.2"));
  lost.steps(1);  // the hard-surface remakes its shape in its own step
  place(lost.space(), lost.car());
  EXPECT_EQ(vec(p, "at"_h), (Vec3{0, 0, 4096}));
}

TEST(AssemblyKind, frames_take_a_fresh_up_when_it_lies_along_the_forward) {
  struct Case {
    Vec3 forward, up;
    Vec3 expectedUp;
  };
  const Case cases[] = {
      {{kOne, 0, 0}, {kOne, 0, 0}, {0, kOne, 0}},  {{0, 0, kOne}, {0, 0, 2 * kOne}, {0, kOne, 0}},
      {{0, kOne, 0}, {0, kOne, 0}, {0, 0, -kOne}}, {{0, -kOne, 0}, {0, kOne, 0}, {0, 0, -kOne}},
      {{0, 0, kOne}, {0, kOne, 0}, {0, kOne, 0}},
  };
  for (const Case& c : cases) {
    Num frame[9];
    frameOf(c.forward, c.up, frame);
    const Vec3 up = {frame[1], frame[4], frame[7]};
    EXPECT_EQ(up, c.expectedUp) << c.forward.x << " " << c.forward.y << " " << c.forward.z;
    EXPECT_EQ((Vec3{frame[0], frame[3], frame[6]}), normalize(c.forward));
  }
}

}  // namespace
}  // namespace vk::assembly_kind_tests
