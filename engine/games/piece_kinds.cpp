// The kind table of the game pieces module.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/games/kinds.h"

#include "engine/core/hash.h"
#include "engine/games/doors.h"
#include "engine/games/hud.h"
#include "engine/games/pieces.h"
#include "engine/games/ride.h"

namespace vk {

using namespace literals;

constexpr Kind kPieceKinds[] = {
    {.id = "health"_h,
     .stateBytes = sizeof(parts::HealthState),
     .make = healthMake,
     .step = healthStep},
    {.id = "pickup"_h,
     .stateBytes = kPickupStateBytes,
     .make = pickupMake,
     .step = pickupStep,
     .spare = 96},
    {.id = "door"_h,
     .stateBytes = sizeof(DoorState),
     .make = doorMake,
     .step = doorStep,
     .spare = 96},
    {.id = "zone"_h,
     .stateBytes = sizeof(ZoneState),
     .make = zoneMake,
     .step = zoneStep,
     .spare = 96},
    {.id = "spawner"_h,
     .stateBytes = sizeof(SpawnerState),
     .make = spawnerMake,
     .step = spawnerStep,
     .spare = 64},
    {.id = "ride"_h,
     .stateBytes = sizeof(RideState),
     .make = rideMake,
     .step = rideStep,
     .draw = rideDraw,
     .spare = 64},
    {.id = "hud"_h,
     .stateBytes = sizeof(HudState),
     .make = hudMake,
     .step = hudStep,
     .draw = hudDraw,
     .spare = 64},
    {},
};

}  // namespace vk
