// The "sculpt" kind: a sculpted volume of the scene's library, opened into a grid, meshed chunk
// by chunk and drawn, and solid for walking and rays where its distances say, the same on
// every screen.
#pragma once

#include <array>
#include "engine/core/schema.h"
#include "engine/sculpt/volume_grid.h"
#include "engine/sculpt/volume_mesh.h"
#include "engine/sculpt/volume_view.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace sculpt {

// An entity's sculpt state, in its kind state block.
struct State {
  volume::Grid grid;
  volume::Meshes meshes;
  volume::Grid* shownGrid = nullptr;  // the own grid once opened, or an attached one
  volume::Meshes* shownMeshes = nullptr;
  u8 attached = 0;  // 1: shown grid and meshes came from outside; `volume` is not followed
  u8 found = 0;     // the volume was in the library at the last opening
  u8 inPlace = 0;   // the own grid reads the asset's bytes where they lie
  u32 volume = 0;   // name hash of the volume last opened
  const u8* data = nullptr;
  u64 length = 0;
  u64 arenaStart = 0;
  u64 arenaEnd = 0;
  u32 openStamp = 0;
  u32 generation = 0;  // the library's generation at the last opening
  VolumeView view;
  u32 lastCounter = 0;  // the grid's counter last handed to the renderer
};

constexpr u64 kStateBytes = 440;
static_assert(sizeof(State) <= kStateBytes);

void sculptMake(Space& space, Entity& e);
void sculptStep(Space& space, Entity& e, u16 pressed);
void sculptDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool sculptBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

}  // namespace sculpt

namespace parts {

// The shown grid of a live sculpt, or null.
volume::Grid* sculptGrid(const Space& space, const Entity& e);
// Shows the given grid and meshes (both given) or goes back to the `volume` property (either
// null). True for any live sculpt with a state.
bool sculptAttach(Space& space, Entity& e, volume::Grid* grid, volume::Meshes* meshes);

}  // namespace parts

// The volume's distance at a world point, in world metres; false for no shown sculpt.
bool sculptDistance(const Space& space, u32 id, Vec3 world, Num& distance);
// The colour of the cell nearest a world point as three bytes.
bool sculptColour(const Space& space, u32 id, Vec3 world, u8* rgb);

}  // namespace vk

namespace vk::schema {

constexpr int kSculptRows = 15;
extern const char kSculptHelp[];
extern const std::array<PropRow, kSculptRows> kSculpt;

}  // namespace vk::schema
