// What placement asks of cut-outs while a scene draws: whether a cut-out's part holds an
// entity, or one of its ancestors, at the part's tip.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

// When held, out becomes the holding part's tip times the entity's own placements up to the
// held ancestor, and the result is true; otherwise out is left alone.
bool heldBy(const Space& scene, const Entity& e, Mat34& out);

}  // namespace vk
