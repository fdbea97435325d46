#include "engine/look/cover.h"

#include "engine/words/coverage.h"

namespace vk {

const Angle kTurns[kTurnCount] = {2731,  -2731,  5461,  -5461,  8192,  -8192,
                                  10923, -10923, 13653, -13653, 16384, -16384};

bool coverShot(const Space&, Entity&, const parts::Coverage&, Vec3&, Vec3&, Covering&,
               CoverSubjects&) {
  return false;
}

}  // namespace vk
