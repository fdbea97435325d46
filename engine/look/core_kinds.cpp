// The kind table of the core module: cameras and shots, backdrop, lights and lamps, meshes, the
// cat, the sky, the score and the air. Its count is kept beside it; rows gain their hooks as each
// kind is built.
#include "engine/look/kinds.h"

#include "engine/core/hash.h"
#include "engine/look/cameras.h"
#include "engine/look/cat.h"
#include "engine/look/lights.h"
#include "engine/look/meshes.h"
#include "engine/look/score_air.h"
#include "engine/look/sky.h"
#include "engine/sound/sequence.h"

namespace vk {

using namespace literals;

constexpr Kind kKinds[] = {
    {.id = "camera"_h,
     .stateBytes = sizeof(CameraState),
     .make = cameraMake,
     .step = cameraStep,
     .draw = cameraDraw,
     .spare = 512},
    {.id = "shot"_h},
    {.id = "backdrop"_h, .draw = backdropDraw},
    {.id = "light"_h, .draw = lightDraw},
    {.id = "lamp"_h, .draw = lampDraw},
    {.id = "mesh"_h,
     .stateBytes = sizeof(MeshState),
     .make = meshMake,
     .step = meshStep,
     .draw = meshDraw,
     .bounds = meshBounds},
    {.id = "cat"_h,
     .stateBytes = sizeof(Cat),
     .make = catMake,
     .step = catStep,
     .draw = catDraw,
     .calm = catCalm,
     .bounds = catBounds},
    {.id = "sky"_h,
     .stateBytes = sizeof(SkyState),
     .make = skyMake,
     .step = skyStep,
     .draw = skyDraw,
     .flags = kKindUnplaced},
    {.id = "score"_h,
     .stateBytes = sizeof(music::ScoreState),  // its strip, from the layout
     .step = scoreStep},
    {.id = "air"_h, .step = airStep},
};
constexpr int kKindsCount = sizeof(kKinds) / sizeof(kKinds[0]);

}  // namespace vk
