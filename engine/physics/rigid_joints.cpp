// The joint solver's services. Until the solver is built, a joint holds nothing: its frame
// names its bodies and their motion only, and its value is 0.
#include "engine/physics/rigid_world.h"

namespace vk::rigid {

Frame3 frameOf(World& world, const J& joint) {
  Frame3 frame{};
  frame.pair.a = &world.bodies[joint.a];
  frame.pair.b = joint.b == kGround ? nullptr : &world.bodies[joint.b];
  frame.pair.movingA = moving(*frame.pair.a);
  frame.pair.movingB = frame.pair.b != nullptr && moving(*frame.pair.b);
  frame.rotA = frame.pair.a->rot;
  frame.rotB = frame.pair.b != nullptr ? frame.pair.b->rot : Q{0, 0, 0, kUnit};
  return frame;
}

R valueOf(const Frame3&, const J&) {
  return 0;
}

void solveJoint(World&, J&, bool) {}

}  // namespace vk::rigid
