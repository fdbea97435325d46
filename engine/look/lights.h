// The kinds that light a scene and fill what lies behind it: "backdrop", "light" and "lamp".
// None draws geometry; each writes into the frame being drawn (the background gradient, the
// light block and the lamp table), from the calendar moment and the scene's unease, with no
// state of its own.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

void backdropDraw(Space& scene, Entity& backdrop, Frame& frame, Arena& arena, int mode);
void lightDraw(Space& scene, Entity& light, Frame& frame, Arena& arena, int mode);
void lampDraw(Space& scene, Entity& lamp, Frame& frame, Arena& arena, int mode);

namespace schema {
constexpr int kBackdropRows = 3;
constexpr int kLightRows = 33;
constexpr int kLampRows = 10;
extern const char kBackdropHelp[];
extern const char kLightHelp[];
extern const char kLampHelp[];
extern const PropRow kBackdrop[kBackdropRows];
extern const PropRow kLight[kLightRows];
extern const PropRow kLamp[kLampRows];
}  // namespace schema

}  // namespace vk
