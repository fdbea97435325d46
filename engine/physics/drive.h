// The vehicles of a scene, advanced once a tick after the joints (at most 16), and what a
// vehicle tells the played thing's camera.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;

namespace drive {

// Where a vehicle is, which way it faces and where its chase and cockpit cameras sit.
struct View {
  Vec3 position;     // the vehicle's world placement
  Vec3 forward;      // its heading frame turning +z
  Vec3 up;           // and turning +y
  Vec3 eye;          // the cockpit eye
  Num distance = 0;  // the chase camera's distance behind
  Num height = 0;    // and height
  u8 cockpit = 0;    // the vehicle asks for the cockpit view
  u8 flies = 0;      // the camera follows the nose in three dimensions
};

void step(Space& scene, u16 pressed);

// Whether the entity's "drive" names a vehicle type.
bool drives(const Entity& entity);
// The vehicle's view, true when it is a vehicle that can be placed; the view untouched
// otherwise.
bool view(const Space& scene, const Entity& entity, View& out);
// The phone layout a vehicle is played with, null for anything that is not one.
const char* layout(const Entity& entity);

}  // namespace drive
}  // namespace vk
