// What the step and the draw share of a character's look: the turn of its look bone toward
// the point or the camera it looks at.
#include <algorithm>

#include "engine/characters/character.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk {

using namespace literals;

Quat characterGaze(Space& space, Entity& e, const CharacterState& s, i32 bone) {
  const Quat none;
  if (bone < 0 || bone >= s.pose.count || e.props.find("look"_h) == nullptr) return none;
  Mat34 placement;
  if (!space.placed(e, placement)) return none;
  const Vec3 target =
      e.props.name("look"_h, 0) == "camera"_h ? space.eye.point : e.props.vec3("look"_h, {});
  const Vec3 local = apply(inverse(placement), target);
  const Vec3 d = wrapSub(local, s.pose.bones[bone].t);
  if (length(d) < 42) return none;
  const Vec3 n = normalize(d);
  // Nearly straight behind, the shortest arc has no steady axis: no turn at all.
  if (n.z < -4014) return none;
  const Num f = kOne + n.z;
  const Num l = sqrt(mulNum(f, f) + mulNum(n.y, n.y) + mulNum(n.x, n.x));
  if (l <= 0) return none;
  const Quat turn = {divNum(wrapNeg(n.y), l), divNum(n.x, l), 0, divNum(f, l)};
  const Num amount = std::clamp(e.props.num("lookAmount"_h, 2867), 0, kOne);
  return nlerp(none, turn, amount);
}

}  // namespace vk
