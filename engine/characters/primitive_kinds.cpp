// The kind table of the characters and emitters module: characters, emitters, the small reactive
// kinds and the kinds whose entities only carry data. It ends with a row of id 0; rows gain their
// hooks as each kind is built.
#include "engine/characters/character.h"
#include "engine/characters/emitter.h"
#include "engine/characters/kinds.h"
#include "engine/characters/reactive.h"
#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kPrimitiveKinds[] = {
    {.id = "character"_h,
     .stateBytes = sizeof(CharacterState),
     .make = characterMake,
     .step = characterStep,
     .draw = characterDraw,
     .bounds = characterBounds},
    {.id = "emitter"_h,
     .stateBytes = sizeof(EmitterState),
     .make = emitterMake,
     .step = emitterStep,
     .draw = emitterDraw},
    {.id = "drive"_h, .stateBytes = sizeof(DriveState), .make = driveMake, .step = driveStep},
    {.id = "tempo"_h, .step = tempoStep},
    {.id = "when"_h, .stateBytes = sizeof(WhenState), .make = whenMake, .step = whenStep},
    {.id = "body"_h, .step = bodyStep},
    {.id = "hearing"_h,
     .stateBytes = sizeof(HearingState),
     .make = hearingMake,
     .step = hearingStep},
    {.id = "control"_h},
    {.id = "links"_h},
    {.id = "controls"_h},
    {.id = "station"_h},
    {.id = "media"_h},
    {.id = "radio"_h},
    {.id = "together"_h},
    {},
};

}  // namespace vk
