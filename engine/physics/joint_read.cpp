// Reading a joint from an entity's properties: its kind, axes, limits, motor and spring.
// The joint step and scripts' jointAngle and setJoint read joints through it.
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/physics/joints.h"

namespace vk::joints {

using namespace literals;

namespace {

struct JointWord {
  u32 name;
  u8 type;
};
constexpr JointWord kJointWords[] = {
    {"wheel"_h, 5}, {"ball"_h, 4}, {"slider"_h, 3}, {"fixed"_h, 1}, {"hinge"_h, 2},
};

Num atLeastZero(Num v) {
  return v > 0 ? v : 0;
}

}  // namespace

// A missing joint word returns before def is touched; an unknown word returns false after def has
// been reset to its defaults.
bool read(const Props& props, Def& def) {
  const u32 word = props.name("joint"_h, 0);
  if (word == 0) return false;
  def = Def{};
  // No break, so if a hash appeared twice the last matching row would win; an unmatched word
  // leaves type 0.
  for (const JointWord& w : kJointWords) {
    if (w.name == word) def.type = w.type;
  }
  if (def.type == 0) return false;
  const bool wheel = def.type == 5, slider = def.type == 3;

  const Vec3 axis = props.vec3("axis"_h, wheel ? Vec3{kOne, 0, 0} : Vec3{0, kOne, 0});
  // An axis shorter than 5 units falls back to +Y instead of being normalized.
  def.axis = length(axis) < 5 ? Vec3{0, kOne, 0} : normalize(axis);
  // across is square to the axis: (y, -x, 0), or (-z, 0, x) when that first vector is too short,
  // as for an axis along Z.
  const Vec3 v{def.axis.y, wrapNeg(def.axis.x), 0};
  def.across = length(v) > 409 ? normalize(v) : normalize(Vec3{wrapNeg(def.axis.z), 0, def.axis.x});

  const Prop* limits = props.find("limits"_h);
  // A wheel never takes limits. Limits need a numbers property with at least two values, and a
  // pair given high first is swapped so hi is never below lo.
  if (limits != nullptr && limits->type == kPropNumbers && limits->count >= 2 && !wheel) {
    def.limited = 1;
    def.lo = props.at("limits"_h, 0, 0);
    def.hi = props.at("limits"_h, 1, 0);
    if (def.hi < def.lo) {
      const Num t = def.lo;
      def.lo = def.hi;
      def.hi = t;
    }
  }
  const u32 motor = props.name("motor"_h, 0);
  // Any other motor word, or none, means no motor.
  def.motor = motor == "angle"_h ? 2 : motor == "speed"_h ? 1 : 0;
  for (int i = 0; i < 2; ++i) def.goal[i] = props.at("goal"_h, i, 0);
  // Negative values read as 0, and sliders get smaller defaults than the turning kinds.
  def.strength = atLeastZero(props.num("strength"_h, slider ? 8 * kOne : 720 * kOne));
  def.motorSpeed = atLeastZero(props.num("motorSpeed"_h, slider ? kOne : 180 * kOne));
  def.spring = atLeastZero(props.num("spring"_h, 0));
  def.damping = atLeastZero(props.num("damping"_h, 0));
  return true;
}

}  // namespace vk::joints
