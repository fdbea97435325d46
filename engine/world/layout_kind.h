// The "layout" kind: a level written as a text map or a room list, built into a generated
// parts store, with the scene's things copied onto the cells its legend names and whoever
// plays put at its start.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/schema.h"
#include "engine/world/layout_build.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace layout {

// The bytes of one copy's "VKO1" message, header and properties.
constexpr u64 kOperationBytes = 4096;
// The most descendants of a copied thing that are copied with it.
constexpr int kMostDescendants = 16;
// How far up a descendant's parents are looked through, and a placement's ancestors.
constexpr int kDescendantLevels = 6;
constexpr int kPlacedAncestors = 8;

void layoutMake(Space& space, Entity& e);
void layoutStep(Space& space, Entity& e, u16 pressed);
void layoutDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail);

// One build of the level from the entity's properties into its state.
void make(Space& space, Entity& e);
// FNV-1a over the property records a level is made from: all but placement, hiding and the
// problem it writes itself.
u32 madeFromHash(const Props& props);
// Makes entity `id` under `parent`: the source's kind and a copy of its properties, by one
// operations message. False when the source's properties are too many or the scene refuses.
bool copyThing(Space& space, LayoutState& state, const Entity& source, u32 id, u32 parent);
// The id of the n-th copy (from 0) of the thing hashed `thing` in the level `level`.
u32 copyId(u32 level, u32 thing, u32 n);
// A live entity's own placement composed with its ancestors', without pins, facing, holding
// or floating.
Mat34 placedOf(const Space& space, u32 id);

}  // namespace layout
}  // namespace vk

namespace vk::schema {

constexpr int kLayoutRows = 28;
extern const char kLayoutHelp[];
extern const std::array<PropRow, kLayoutRows> kLayout;

}  // namespace vk::schema
