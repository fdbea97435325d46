// The kind tables of the game pieces, which the kind registry (engine/core/kinds.h) lists, with
// the hooks and schema rows of the kinds built so far. Each kind's row gains its state size and
// hooks as the kind itself is built.
#pragma once

#include "engine/core/kinds.h"
#include "engine/core/schema.h"
#include "engine/games/ride.h"

namespace vk {

extern const Kind kPieceKinds[];

// Health: a thing's life.
void healthMake(Space& space, Entity& e);
void healthStep(Space& space, Entity& e, u16 pressed);
// Pickup: something to walk over and take; its state stays in its own file.
constexpr u64 kPickupStateBytes = 32;
void pickupMake(Space& space, Entity& e);
void pickupStep(Space& space, Entity& e, u16 pressed);

}  // namespace vk

namespace vk::schema {
constexpr int kHealthRows = 14;
extern const char kHealthHelp[];
extern const PropRow kHealth[kHealthRows];
constexpr int kPickupRows = 12;
extern const char kPickupHelp[];
extern const PropRow kPickup[kPickupRows];
}  // namespace vk::schema
