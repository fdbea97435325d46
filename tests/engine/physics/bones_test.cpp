// Bones: turning and moving a bone with what hangs below it, the two-bone reach, the aim with
// its chain, cone and upright, and the posing of a mesh's model by the bone entities inside it,
// with what they write back.
#include "engine/physics/bones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/pose.h"
#include "engine/core/space.h"
#include "engine/look/meshes.h"
#include "engine/physics/joints_private.h"
#include "tests/support/scenes.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/operations_writer.h"

namespace vk::bones_tests {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// Bones of the limb: a hip with a knee 1 m along +x, a foot 1 m further and a toe; a tail on
// the hip; a second root.
enum Limb { kHip, kKnee, kFoot, kToe, kTail, kStand };

// Builds model bytes with one triangle over three vertices (the origin, 512 along x and 512 along
// y) and the given bones; each bone row gives its parent index (-1 for a root), a rotation, an
// offset from the parent and a name, and writeModel turns the spec into bytes that Model::open
// reads.
Bytes modelOf(std::vector<writers::ModelBone> bones) {
  writers::ModelSpec spec;
  // Vertex 1 gets an x and vertex 2 a y, so the three corners are distinct and the triangle has
  // area.
  for (int i = 0; i < 3; ++i) {
    Vertex v;
    v.x = static_cast<i16>(i == 1 ? 512 : 0);
    v.y = static_cast<i16>(i == 2 ? 512 : 0);
    spec.vertices.push_back(v);
  }
  spec.triangles.push_back({0, 1, 2, 0});
  spec.bones = std::move(bones);
  return writers::writeModel(spec);
}

// Parents are given by the Limb enum, so each row must sit at its enum index. The tail hangs on
// the hip beside the knee, so a turn of the knee can be told from one of the hip.
Bytes limbModel() {
  return modelOf({{-1, {0, 0, 0, 4096}, {0, 0, 0}, "hip"},
                  {kHip, {0, 0, 0, 4096}, {1024, 0, 0}, "knee"},
                  {kKnee, {0, 0, 0, 4096}, {1024, 0, 0}, "foot"},
                  {kFoot, {0, 0, 0, 4096}, {256, 0, 0}, "toe"},
                  {kHip, {0, 0, 0, 4096}, {0, 512, 0}, "tail"},
                  {-1, {0, 0, 0, 4096}, {0, 0, 1024}, "stand"}});
}

// A spine standing up the y axis, 0.5 m a bone, with a jaw below and ahead of the head.
enum Neck { kSpine, kNeckBone, kHead, kJaw };

Bytes neckModel() {
  return modelOf({{-1, {0, 0, 0, 4096}, {0, 0, 0}, "spine"},
                  {kSpine, {0, 0, 0, 4096}, {0, 512, 0}, "neck"},
                  {kNeckBone, {0, 0, 0, 4096}, {0, 512, 0}, "head"},
                  {kHead, {0, 0, 0, 4096}, {0, -128, 128}, "jaw"}});
}

// Keeps the written bytes and the Model opened from them together for a test. bytes is declared
// before model, so it is already filled when the constructor body opens it.
struct Bound {
  Bytes bytes;
  Model model;
  explicit Bound(Bytes b) : bytes(std::move(b)) {
    EXPECT_TRUE(model.open(bytes.data(), bytes.size()));
  }
  Pose rest() const {
    Pose p;
    restPose(model, p);
    return p;
  }
};

// Geometry in the tests' own terms, in metres and degrees: the engine never sees it.
double metres(Vec3 v) {
  // Each component is widened to double before squaring so large fixed-point values cannot
  // overflow. Dividing by 4096 turns units into metres.
  return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z) / 4096;
}
double apart(Vec3 a, Vec3 b) {
  return metres(wrapSub(a, b));
}
// The heading of a bone's +z about y, from +z toward +x, in degrees.
double heading(const Mat34& m) {
  // m[2] and m[8] are read as the x and z of the bone's turned +z, so atan2(x, z) gives 0 facing
  // +z and 90 facing +x; acos(-1) is pi. Equal m[2] and m[8] give 45.
  return std::atan2(double(m.m[2]), double(m.m[8])) * 180 / std::acos(-1.0);
}
// Poses with different counts differ; otherwise each bone below count must compare equal under
// Mat34's ==.
bool samePose(const Pose& a, const Pose& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count; ++i) {
    if (!(a.bones[i] == b.bones[i])) return false;
  }
  return true;
}
// Only the first nine elements, the turn, are compared, so translation is ignored; within is in
// raw fixed-point units.
void expectTurnNear(const Mat34& a, const Mat34& b, int within, const std::string& what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], within) << what << " element " << i;
}

// Every Num from 0 to 180 * kOne inclusive is checked. For example, c = 0 gives (0 + 2048) >> 12 =
// 0.
TEST(BoneAngles, cone_degrees_become_the_nearest_angle) {
  for (Num c = 0; c <= 180 * kOne; ++c) {
    // Adding 2048 before the last shift by 12 rounds to the nearest angle instead of down. The
    // product is formed in i64 so that large inputs times the multiplier cannot overflow.
    const Angle stated = static_cast<Angle>((((i64{c} * 745654) >> 12) + 2048) >> 12);
    ASSERT_EQ(toAngle(c), stated) << c;
  }
}

TEST(BoneSchema, a_bone_is_named_by_hash_and_its_points_are_not) {
  const schema::KindRow* row = schema::find("bone");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->rows, schema::kBone);
  EXPECT_EQ(row->count, schema::kBoneRows);
  // A script that sets "bone" to a word stores its hash, which the model's bones are named by.
  EXPECT_TRUE(schema::names("bone"_h, "bone"_h));
  // The other bone keys hold points and numbers, so names() must report false for each of them;
  // only "bone" itself is a name.
  for (const char* key : {"reach", "look", "pole", "keep", "chain", "cone", "up", "amount"}) {
    EXPECT_FALSE(schema::names("bone"_h, fnv1a(key))) << key;
  }
}

// Turns the knee a quarter about y, and separately moves it 2 m up y. Knee, foot and toe must
// follow, while hip, tail and stand stay put.
TEST(BoneHelpers, turn_and_move_carry_every_descendant_and_no_other_bone) {
  const Bound limb(limbModel());
  const Pose rest = limb.rest();
  Pose turned = rest;
  // The pivot {num(1), 0, 0} is the knee's own rest position, so the knee keeps its place and only
  // its turn changes.
  joints::turnBone(limb.model, turned, kKnee, yaw(0x4000), {num(1), 0, 0});
  Pose moved = rest;
  joints::moveBone(limb.model, moved, kKnee, {0, num(2), 0});

  // A quarter turn about y takes +x to -z about the knee.
  EXPECT_LE(apart(turned.bones[kKnee].t, rest.bones[kKnee].t), 0.001);
  // The foot at (2, 0, 0) is 1 m along +x from the pivot. The quarter turn swings it to -z, giving
  // (1, 0, -1), and the toe at 2.25 lands at (1, 0, -1.25).
  EXPECT_LE(apart(turned.bones[kFoot].t, {num(1), 0, num(-1)}), 0.002);
  EXPECT_LE(apart(turned.bones[kToe].t, {num(1), 0, num(-1.25)}), 0.002);
  for (int b : {kKnee, kFoot, kToe}) {
    // A move shifts each descendant by exactly the same vector, so equality is checked with no
    // tolerance.
    EXPECT_NEAR(heading(turned.bones[b]), 90, 0.2) << b;
    EXPECT_EQ(moved.bones[b].t, wrapAdd(rest.bones[b].t, {0, num(2), 0})) << b;
  }
  // The tail hangs on the hip, not on the knee, and stand is another root, so neither of them
  // follows.
  for (int b : {kHip, kTail, kStand}) {
    EXPECT_EQ(turned.bones[b], rest.bones[b]) << b;
    EXPECT_EQ(moved.bones[b], rest.bones[b]) << b;
  }

  // A bone outside the pose changes nothing.
  for (int b : {-1, 6, 48}) {
    // -1 lies below the first bone, 6 is one past the limb's six bones, and 48 is far past them.
    Pose p = rest;
    joints::turnBone(limb.model, p, b, yaw(0x4000), {});
    joints::moveBone(limb.model, p, b, {num(1), 0, 0});
    EXPECT_TRUE(samePose(p, rest)) << b;
  }
}

TEST(BoneReach, bends_the_limb_toward_its_goal) {
  const Bound limb(limbModel());
  const Pose rest = limb.rest();
  // A shin of half a metre: folded flat, the foot would be 0.5 m from the hip.
  Pose shortShin = rest;
  // Moving only the foot shortens the shin to 0.5 m. The toe moves with it, so it stays 0.25 m
  // beyond the foot.
  shortShin.bones[kFoot].t = {num(1.5), 0, 0};
  shortShin.bones[kToe].t = {num(1.75), 0, 0};
  // The furthest reach is the 2 m limb times 4092/4096, since the shift by 12 divides by 4096.
  const Num stretched = (2 * kOne * 4092) >> 12;
  // Folded flat, the short limb reaches 0.5 m; the fold stops 82/4096 of its 1.5 m length further
  // out.
  const Num folded = kOne / 2 + ((kOne * 3 / 2 * 82) >> 12);
  // pose is a reference, which holds only because rest and shortShin outlive the cases array.
  struct Case {
    const char* what;
    const Pose& pose;
    Vec3 target;
    Num amount;
    Vec3 end;       // where the end should be
    double within;  // metres: a tight fold turns the shin nearly back on itself, less exactly
  };
  // With half the amount, the end goes from its rest place (2, 0, 0) half way to (1, 0, 1), ending
  // at (1.5, 0, 0.5). The goal (3, 0, 4) is 5 m off, so the end stops on that line at 3/5 and 4/5
  // of the stretched reach.
  const Case cases[] = {
      {"half the amount goes half way from (2, 0, 0)",
       rest,
       {num(1), 0, num(1)},
       kOne / 2,
       {num(1.5), 0, num(0.5)},
       0.003},
      {"a reachable point",
       rest,
       {num(1.2), num(0.3), num(0.8)},
       kOne,
       {num(1.2), num(0.3), num(0.8)},
       0.003},
      {"beyond: stretched to 4092/4096 along the line",
       rest,
       {num(3), 0, num(4)},
       kOne,
       {stretched * 3 / 5, 0, stretched * 4 / 5},
       0.003},
      {"3 cm from the root: folded to 2 % of the limb more than flat",
       shortShin,
       {128, 0, 0},
       kOne,
       {folded, 0, 0},
       0.01},
  };
  for (const Case& c : cases) {
    Pose p = c.pose;
    // The pole is +z. The last argument is keep, which the next test compares.
    ASSERT_TRUE(joints::reach(limb.model, p, kFoot, c.target, {0, 0, kOne}, c.amount, true))
        << c.what;
    EXPECT_LE(apart(p.bones[kFoot].t, c.end), c.within) << c.what;
    // Each bone is measured to its parent in both poses, so any stretch of the thigh, shin, toe or
    // tail fails.
    for (int b : {kKnee, kFoot, kToe, kTail}) {
      const int parent = limb.model.bone(b).parent;
      EXPECT_NEAR(apart(p.bones[b].t, p.bones[parent].t),
                  apart(c.pose.bones[b].t, c.pose.bones[parent].t), 0.003)
          << c.what << ": bone " << b << " keeps its length";
    }
    EXPECT_EQ(p.bones[kStand], rest.bones[kStand]) << c.what;
  }
}

// Reaches for the same goal with keep on and with keep off. Kept, the foot's turn stays that of
// Mat34{} within 8 units; loose, it takes the knee's turn exactly. Either way, the end lands in
// the same place.
TEST(BoneReach, keep_holds_the_end_turned_as_it_was) {
  const Bound limb(limbModel());
  Pose kept = limb.rest(), loose = limb.rest();
  ASSERT_TRUE(joints::reach(limb.model, kept, kFoot, {num(1), 0, num(1)}, {}, kOne, true));
  ASSERT_TRUE(joints::reach(limb.model, loose, kFoot, {num(1), 0, num(1)}, {}, kOne, false));
  expectTurnNear(kept.bones[kFoot], Mat34{}, 8, "kept");
  EXPECT_EQ(loose.bones[kFoot].m[0], loose.bones[kKnee].m[0]);
  expectTurnNear(loose.bones[kFoot], loose.bones[kKnee], 0, "with the lower bone");
  // A heading past 45 degrees shows the shin really swung, so matching the knee is more than
  // matching the rest pose.
  EXPECT_GT(std::abs(heading(loose.bones[kFoot])), 45);
  EXPECT_EQ(kept.bones[kFoot].t, loose.bones[kFoot].t) << "the end goes to the same place";
}

// With a 1 m thigh, a 1 m shin and the goal 1.5 m out on the line, the knee sits 0.75 m along and
// sqrt(1 - 0.5625) = 0.66 m off the line, above the 0.6 that is checked.
TEST(BoneReach, a_straight_limb_without_a_pole_bends_toward_plus_z) {
  const Bound limb(limbModel());
  Pose p = limb.rest();
  ASSERT_TRUE(joints::reach(limb.model, p, kFoot, {num(1.5), 0, 0}, {}, kOne, true));
  EXPECT_GT(p.bones[kKnee].t.z, num(0.6));
  EXPECT_EQ(p.bones[kKnee].t.y, 0);
  EXPECT_LE(apart(p.bones[kFoot].t, {num(1.5), 0, 0}), 0.002);

  // A pole across the line bends it that way instead.
  Pose down = limb.rest();
  ASSERT_TRUE(
      joints::reach(limb.model, down, kFoot, {num(1.5), 0, 0}, {0, num(-1), 0}, kOne, true));
  // The -y pole sends that same 0.66 m offset down y instead.
  EXPECT_LT(down.bones[kKnee].t.y, num(-0.6));
}

TEST(BoneReach, what_cannot_be_done_changes_nothing) {
  const Bound limb(limbModel());
  Pose tiny = limb.rest();
  // The thigh is only 3 units long.
  tiny.bones[kKnee].t = {3, 0, 0};
  Pose shortShin = limb.rest();
  // The shin becomes 3 units long, pointing up y from the knee.
  shortShin.bones[kFoot].t = wrapAdd(shortShin.bones[kKnee].t, {0, 3, 0});
  struct Case {
    const char* what;
    Pose pose;
    int bone;
    Vec3 target;
  };
  // The knee's parent is the hip, a root, so there is no grandparent to bend from.
  const Case cases[] = {
      {"no grandparent", limb.rest(), kKnee, {num(1), 0, num(1)}},
      {"a root", limb.rest(), kHip, {num(1), 0, num(1)}},
      {"the other root's", limb.rest(), kStand, {num(1), 0, num(1)}},
      {"past the pose", limb.rest(), 6, {num(1), 0, num(1)}},
      {"below 0", limb.rest(), -1, {num(1), 0, num(1)}},
      {"a thigh under 4 units", tiny, kFoot, {num(1), 0, num(1)}},
      {"a shin under 4 units", shortShin, kFoot, {num(1), 0, num(1)}},
      {"a goal 3 units from the root", limb.rest(), kFoot, {3, 0, 0}},
  };
  for (const Case& c : cases) {
    Pose p = c.pose;
    EXPECT_FALSE(joints::reach(limb.model, p, c.bone, c.target, {0, 0, kOne}, kOne, true))
        << c.what;
    // A failed reach must leave the pose exactly as it was.
    EXPECT_TRUE(samePose(p, c.pose)) << c.what;
  }
}

// The target lies 100 m behind and 1 m up, so the turn asked for is near a half turn. Here forward
// is +z and up is +y, with a chain of 1, a cone of 80 and the whole amount; the cone caps the
// head's heading at 80.
TEST(BoneAim, cone_turns_behind_stop_at_its_edge) {
  const Bound neck(neckModel());
  const Vec3 behind{0, num(1), num(-100)};
  Pose p = neck.rest();
  ASSERT_TRUE(
      joints::aim(neck.model, p, kHead, behind, {0, 0, kOne}, {0, kOne, 0}, 1, num(80), kOne));
  EXPECT_NEAR(heading(p.bones[kHead]), 80, 0.5);
  // With a chain of one, only the head turns.
  EXPECT_EQ(p.bones[kNeckBone], neck.rest().bones[kNeckBone]) << "a chain of one";

  // Half the amount stops half way to the edge of the cone.
  Pose half = neck.rest();
  ASSERT_TRUE(joints::aim(neck.model, half, kHead, behind, {0, 0, kOne}, {0, kOne, 0}, 1, num(80),
                          kOne / 2));
  // Half the amount halves the capped turn from 80 to 40, not the half turn first asked for.
  EXPECT_NEAR(heading(half.bones[kHead]), 40, 1);
}

TEST(BoneAim, a_point_within_4_units_or_a_bone_out_of_range_gives_false) {
  const Bound neck(neckModel());
  const Pose rest = neck.rest();
  struct Case {
    const char* what;
    int bone;
    Vec3 target;
  };
  // 4 is one past the neck model's four bones.
  const Case cases[] = {
      {"on the bone", kHead, wrapAdd(rest.bones[kHead].t, {3, 0, 0})},
      {"past the pose", 4, {num(5), 0, 0}},
      {"below 0", -1, {num(5), 0, 0}},
  };
  for (const Case& c : cases) {
    Pose p = rest;
    EXPECT_FALSE(
        joints::aim(neck.model, p, c.bone, c.target, {0, 0, kOne}, {0, kOne, 0}, 3, 0, kOne))
        << c.what;
    // A false result writes nothing into the pose.
    EXPECT_TRUE(samePose(p, rest)) << c.what;
  }
}

TEST(BoneAim, upright_turns_out_the_roll_unless_up_lies_along_forward) {
  const Bound neck(neckModel());
  Pose rolled = neck.rest();
  // The head is rolled 30 degrees about its own position, so it stays in place while its +y tilts.
  joints::turnBone(neck.model, rolled, kHead, roll(toAngle(num(30))), rolled.bones[kHead].t);
  // The target is 50 m straight ahead along +z, so forward already points at it and only the
  // upright step has anything to undo.
  const Vec3 ahead = wrapAdd(rolled.bones[kHead].t, {0, 0, num(50)});

  Pose upright = rolled;
  ASSERT_TRUE(
      joints::aim(neck.model, upright, kHead, ahead, {0, 0, kOne}, {0, kOne, 0}, 1, 0, kOne));
  // After aiming, the head's +y must be back along world y within 12 units.
  const Vec3 up = rotate(upright.bones[kHead], {0, kOne, 0});
  EXPECT_NEAR(up.x, 0, 12);
  EXPECT_NEAR(up.y, kOne, 12);

  Pose along = rolled;
  ASSERT_TRUE(joints::aim(neck.model, along, kHead, ahead, {0, 0, kOne}, {0, 0, kOne}, 1, 0, kOne));
  // With up given along forward, the 30-degree roll survives within 4 units.
  expectTurnNear(along.bones[kHead], rolled.bones[kHead], 4, "the roll stays");
}

TEST(BoneAim, straight_behind_without_a_cone_turns_half_about_the_fallback_axis) {
  const Bound neck(neckModel());
  // Forward +z onto -z: half a turn about -x, so up goes down (up along forward is left be).
  Pose p = neck.rest();
  const Vec3 head = p.bones[kHead].t;
  ASSERT_TRUE(joints::aim(neck.model, p, kHead, wrapAdd(head, {0, 0, num(-5)}), {0, 0, kOne},
                          {0, 0, kOne}, 1, 0, kOne));
  // Mat34{} is the unturned matrix, so setting m[4] and m[8] to -kOne makes half a turn about x: y
  // and z flip, and x is kept.
  Mat34 flipped;
  flipped.m[4] = -kOne;
  flipped.m[8] = -kOne;
  expectTurnNear(p.bones[kHead], flipped, 2, "about x");

  // Forward +y onto -y has no part across y: half a turn about z instead.
  Pose q = neck.rest();
  ASSERT_TRUE(joints::aim(neck.model, q, kHead, wrapAdd(head, {0, num(-5), 0}), {0, kOne, 0},
                          {0, kOne, 0}, 1, 0, kOne));
  // Flipping m[0] and m[4] while keeping m[8] makes half a turn about z.
  Mat34 aboutZ;
  aboutZ.m[0] = -kOne;
  aboutZ.m[4] = -kOne;
  expectTurnNear(q.bones[kHead], aboutZ, 2, "about z");
}

// A scene with one mesh "thing" showing a model "rig", and bone entities inside it.
struct Rigged {
  Bytes bytes;
  fixtures::Scene scene{1 << 22};

  Rigged(Bytes model, std::vector<writers::EntityRow> rows, Bytes meshProps = {}, int extra = 0)
      : bytes(std::move(model)) {
    // The model is stored in the scene's pool under "rig", the name the mesh's "model" property
    // gives.
    EXPECT_TRUE(scene.pool.put("rig"_h, bytes.data(), bytes.size()));
    // The mesh row goes first, so "thing" is loaded ahead of the bone rows that name it as their
    // parent. meshProps are appended to the mesh's own properties.
    rows.insert(rows.begin(), {"thing", "mesh", {}, names("model", {"rig"}) + meshProps});
    EXPECT_TRUE(scene.load(rows, extra));
  }
  Entity& entity(std::string_view name) {
    Entity* e = scene.find(name);
    EXPECT_NE(e, nullptr) << name;
    return *e;
  }
  // These casts hold only because "thing" is loaded as a mesh, whose state is read as a MeshState.
  const Pose& pose() { return static_cast<MeshState*>(entity("thing").state)->pose; }
  const Model& model() { return static_cast<MeshState*>(entity("thing").state)->model; }
  // A bone entity that never wrote "at" reads as {-1, -1, -1}, which no tested bone lies at.
  Vec3 at(std::string_view name) { return entity(name).props.vec3("at"_h, {-1, -1, -1}); }
  // An entity counts as written if it has either "at" or "rotation".
  bool wrote(std::string_view name) {
    return entity(name).props.find("at"_h) != nullptr ||
           entity(name).props.find("rotation"_h) != nullptr;
  }
};

// A bone entity picks its bone with this name property, which is stored as a hash, as the schema
// test shows.
Bytes bone(std::string_view name) {
  return names("bone", {name});
}

TEST(BonePose, the_look_chain_shares_the_turn_a_third_then_half_of_what_is_left) {
  // A point far off at a heading of 60 degrees, at the head's height.
  const double turn = std::acos(-1.0) / 3;
  // The point is 100 m off at 60 degrees from +z toward +x, and 1 m up, the head's rest height:
  // the spine is at 0, the neck at 0.5 and the head at 1.
  const Vec3 far{num(100 * std::sin(turn)), num(1), num(100 * std::cos(turn))};
  Rigged r(neckModel(),
           {{"head", "bone", "thing", bone("head") + nums("look", {far.x, far.y, far.z})}});
  r.scene.step();
  // Headings add up down the chain. The spine takes a third of 60, which is 20; the neck takes
  // half of the 40 left, reaching 40; the head takes the last 20, reaching 60.
  EXPECT_NEAR(heading(r.pose().bones[kSpine]), 20, 0.5);
  EXPECT_NEAR(heading(r.pose().bones[kNeckBone]), 40, 0.5);
  EXPECT_NEAR(heading(r.pose().bones[kHead]), 60, 0.5);
  EXPECT_NEAR(heading(r.pose().bones[kJaw]), 60, 0.5) << "what hangs below turns along";

  // "amount" 0 turns nothing and still writes where the bone is.
  Rigged still(neckModel(),
               {{"head", "bone", "thing",
                 bone("head") + nums("look", {far.x, far.y, far.z}) + nums("amount", {0})}});
  // With amount 0 the pose stays at rest, yet the head's "at" is still written.
  still.scene.step();
  Pose rest;
  restPose(still.model(), rest);
  EXPECT_TRUE(samePose(still.pose(), rest));
  EXPECT_EQ(still.at("head"), rest.bones[kHead].t);
}

TEST(BonePose, joints_turn_and_slide_their_bones_in_entity_order) {
  Rigged r(limbModel(), {{"knee", "bone", "thing",
                          bone("knee") + names("joint", {"hinge"}) + nums("axis", {0, 0, num(1)}) +
                              nums("jointAt", {num(45)})},
                         {"turn", "bone", "thing",
                          bone("foot") + names("joint", {"hinge"}) + nums("jointAt", {num(90)})},
                         {"slide", "bone", "thing",
                          bone("foot") + names("joint", {"slider"}) + nums("axis", {num(1), 0, 0}) +
                              nums("jointAt", {num(0.5)})}});
  r.scene.step();
  const Pose& p = r.pose();
  // The knee turns 45 degrees about z at its own origin, carrying the foot up and to the side.
  EXPECT_EQ(p.bones[kKnee].t, (Vec3{num(1), 0, 0}));
  // The knee at (1, 0, 0) turns 45 degrees about z, which takes the foot from 1 m out to (1.707,
  // 0.707, 0). The "turn" entity wrote the foot there before the slide ran.
  EXPECT_LE(apart(r.at("turn"), {num(1 + std::sqrt(0.5)), num(std::sqrt(0.5)), 0}), 0.002);
  // Then the foot turns a quarter about the knee's turned y, then slides along its own turned x.
  const Vec3 alongX = rotate(p.bones[kFoot], {kOne, 0, 0});
  // After the quarter turn, the foot's +x points along world -z, so the slide's 0.5 m goes along
  // -z.
  EXPECT_NEAR(alongX.z, -kOne, 8) << "the slide's axis is the turned foot's";
  EXPECT_LE(apart(p.bones[kFoot].t, wrapAdd(r.at("turn"), {0, 0, num(-0.5)})), 0.002);
  // "slide" is the last entity on the foot, so its "at" is the foot's final place exactly.
  EXPECT_EQ(r.at("slide"), p.bones[kFoot].t);
  EXPECT_LE(apart(p.bones[kToe].t, wrapAdd(p.bones[kFoot].t, {0, 0, num(-0.25)})), 0.002);
  Pose rest;
  restPose(r.model(), rest);
  EXPECT_EQ(p.bones[kTail], rest.bones[kTail]);
  EXPECT_EQ(p.bones[kHip], rest.bones[kHip]);

  // The rotation written is the bone's: the quarter turn about y inside the knee's 45 about z.
  const Quat q = {r.entity("slide").props.at("rotation"_h, 0, 0),
                  r.entity("slide").props.at("rotation"_h, 1, 0),
                  r.entity("slide").props.at("rotation"_h, 2, 0),
                  r.entity("slide").props.at("rotation"_h, 3, 0)};
  // A positive w fixes the sign, since q and -q turn alike; compose(q, {}) builds the matrix with
  // no translation.
  EXPECT_GT(q.w, 0);
  expectTurnNear(compose(q, {}), p.bones[kFoot], 12, "the written rotation");
}

TEST(BonePose, writes_once_and_only_what_changed) {
  Rigged r(limbModel(), {{"nose", "bone", "thing", bone("nose")},
                         {"foot", "bone", "thing", bone("foot")},
                         {"none", "bone", "thing", {}}});
  r.scene.step();
  // "nose" is not a bone of the limb model, and "none" has no bone property at all.
  EXPECT_FALSE(r.wrote("nose")) << "a bone the model lacks";
  EXPECT_FALSE(r.wrote("none"));
  ASSERT_TRUE(r.wrote("foot"));
  // The foot at rest is 1 m past the knee, which is 1 m out, and its rotation's w is kOne.
  EXPECT_EQ(r.at("foot"), (Vec3{num(2), 0, 0}));
  EXPECT_EQ(r.entity("foot").props.count("rotation"_h), 4);
  EXPECT_EQ(r.entity("foot").props.at("rotation"_h, 3, 0), kOne);

  const Props& props = r.entity("foot").props;
  const u32 layout = props.layout;
  // The bytes are copied before a second step. Nothing moved in between, so neither the layout nor
  // the bytes may change.
  const std::vector<u8> before(props.bytes, props.bytes + props.used);
  r.scene.step();
  EXPECT_EQ(props.layout, layout);
  EXPECT_EQ(std::vector<u8>(props.bytes, props.bytes + props.used), before);
}

TEST(BonePose, at_most_32_bone_entities_a_model) {
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names;
  // Makes 33 entities: b0 names a bone the model lacks, and the other 32 name the toe.
  for (int i = 0; i < 33; ++i) names.push_back("b" + std::to_string(i));
  for (const std::string& n : names)
    rows.push_back({n, "bone", "thing", bone(n == "b0" ? "nose" : "toe")});
  Rigged r(limbModel(), rows);
  r.scene.step();
  // b0 takes one of the 32 places though it writes nothing, so b1 to b31 write and b32 falls past
  // the limit.
  EXPECT_FALSE(r.wrote("b0")) << "a bone not found still counts";
  EXPECT_TRUE(r.wrote("b31"));
  EXPECT_FALSE(r.wrote("b32"));
}

TEST(BonePose, without_a_placement_joints_apply_but_reach_and_look_wait) {
  const Bytes reachFoot = bone("foot") + nums("reach", {num(1), 0, num(1)});
  const std::vector<writers::EntityRow> rows = {
      {"knee", "bone", "thing",
       bone("knee") + names("joint", {"hinge"}) + nums("jointAt", {num(30)})},
      {"foot", "bone", "thing", reachFoot},
      {"head", "bone", "thing",
       bone("tail") + nums("look", {num(5), 0, 0}) + nums("chain", {num(1)})}};
  // The same rows are loaded twice: once under a mesh with "hidden" set to 1, and once under a
  // shown mesh.
  Rigged hidden(limbModel(), rows, nums("hidden", {num(1)}));
  Rigged shown(limbModel(), rows);
  hidden.scene.step();
  shown.scene.step();
  // The knee hinge turns 30 degrees, and the foot follows with the same heading instead of being
  // bent by its reach.
  EXPECT_NEAR(heading(hidden.pose().bones[kKnee]), 30, 0.2);
  EXPECT_NEAR(heading(hidden.pose().bones[kFoot]), 30, 0.2) << "carried by the knee, not bent";
  // 0.5236 is 30 degrees in radians; the foot, 1 m beyond the knee, swings to (1 + cos 30, 0, -sin
  // 30).
  EXPECT_LE(apart(hidden.at("foot"), {num(1 + std::cos(0.5236)), 0, num(-std::sin(0.5236))}),
            0.002);
  Pose rest;
  restPose(hidden.model(), rest);
  // While the mesh is hidden the tail's look waits, but once shown it turns the tail.
  EXPECT_EQ(hidden.pose().bones[kTail], rest.bones[kTail]) << "no look";
  EXPECT_NE(shown.pose().bones[kTail], rest.bones[kTail]);
  // The bend is read from the knee's short offset off the line, so the knee lands within 5 mm.
  EXPECT_LE(apart(shown.at("foot"), {num(1), 0, num(1)}), 0.01) << "shown, it reaches";
}

TEST(BonePose, targets_under_a_scaled_model_are_brought_in_by_the_rigid_inverse) {
  const Vec3 target{num(2.5), 0, num(1)};
  Rigged r(
      limbModel(),
      {{"foot", "bone", "thing", bone("foot") + nums("reach", {target.x, target.y, target.z})}},
      nums("scale", {num(2)}) + nums("at", {num(0.5), 0, 0}));
  r.scene.step();
  Mat34 placed;
  ASSERT_TRUE(r.scene.space->placed(r.entity("thing"), placed));
  // The mesh is placed at 0.5 along x with a scale of 2; the inverse of that placement must take
  // the target (2.5, 0, 1) exactly to (4, 0, 2) in the model's terms.
  const Vec3 inModel = apply(inverse(placed), target);
  EXPECT_EQ(inModel, (Vec3{num(4), 0, num(2)}));
  // (4, 0, 2) is about 4.47 m off, past the 2 m limb, so the foot stretches to 2 x 4092/4096 along
  // (2, 1)/sqrt 5.
  const double reached = 2.0 * 4092 / 4096, across = std::sqrt(5.0);
  EXPECT_LE(apart(r.at("foot"), {num(reached * 2 / across), 0, num(reached / across)}), 0.003)
      << "stretched toward (4, 0, 2), not toward (1, 0, 0.5) where the point is seen";
}

TEST(BonePose, the_current_cache_finds_only_bones_made_before_the_tick) {
  Rigged r(limbModel(), {{"foot", "bone", "thing", bone("foot")}}, {}, 4);
  r.scene.step();
  // "late" is made after the step, within the same tick.
  ASSERT_TRUE(r.scene.apply(
      writers::writeOperations({{writers::kMake, "late", bone("toe"), "bone", "thing"}})));
  // current() confirms the cache was built this tick, so the next pose() call uses it.
  ASSERT_TRUE(joints::gRig.current(*r.scene.space));
  Pose p;
  restPose(r.model(), p);
  joints::pose(*r.scene.space, r.entity("thing"), r.model(), p);
  // The cache was built before "late" existed, so it misses it.
  EXPECT_FALSE(r.wrote("late")) << "the cache is current";
  ++r.scene.space->tick;
  joints::pose(*r.scene.space, r.entity("thing"), r.model(), p);
  // Once the tick moves on, pose() scans again and writes late's toe at 2.25 m.
  EXPECT_EQ(r.at("late"), (Vec3{num(2.25), 0, 0})) << "a scan finds it";
}

}  // namespace vk::bones_tests
