// Stepping the played thing and drawing its marks: nothing is played until the presets are
// built; the slope and angle rules that movers and scripts' moves share are here already.
#include "engine/physics/player.h"

#include "engine/core/hash.h"

namespace vk::player {

using namespace literals;

void step(Space&, u16) {}

void draw(Space&, Frame&, Arena&) {}

bool view(const Space&, u32, Vec3&, Vec3&) {
  return false;
}

Num steepestUp(const Props& props) {
  const Num steepest = props.num("steepest"_h, 50 * kOne);
  if (steepest >= 89 * kOne) return 0;
  return cos(degrees(steepest > kOne ? steepest : kOne));
}

// 745654 is 65536 * 4096 / 360 (per degree, in 12 fraction bits); 32 bits overflow above
// 0.7 degrees, so the product takes 64.
Angle degrees(Num degrees) {
  return static_cast<Angle>(low32((static_cast<i64>(degrees) * 745654) >> 24) & 0xFFFF);
}

}  // namespace vk::player
