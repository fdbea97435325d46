// What a character does by itself: wander, patrol, follow, chase, guard or flee. A behaviour
// never moves the body; each tick it writes where the character should be going ("goTo",
// "goRun", "face") as a script would, and whether it sees and has caught its target.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;

// One character's behaviour memory, zero when the character is made.
struct Behave {
  Vec3 home;      // where it stood on its behaviour's first tick
  Vec3 aim;       // the point it is going to
  Vec3 lastSeen;  // where it last saw its target while pursuing
  Vec3 lastGoTo;  // the "goTo" it last wrote
  i32 pauseLeft = 0;
  u32 aimTicks = 0;  // since the aim last moved more than 0.25 m
  i32 lostTicks = 0;
  u8 routeIndex = 0;
  u8 started = 0;
  u8 hasAim = 0;
  u8 goToSet = 0;
  u8 pursuing = 0;
  u8 seenFlag = 0;
  u8 caughtFlag = 0;
};

namespace nav {

// One tick of the entity's behaviour; false when "behave" names none of the six. The climb
// is the largest rise a step takes, the height the character's own (its eyes at 0.8 of it).
bool behave(Space& scene, Entity& e, Behave& b, Num climb, Num height);

}  // namespace nav
}  // namespace vk
