// The "line" kind: a strip of its own colour and width through a list of points, lying on a
// terrain's ground (a piste, a track, a route) or flat at its own height without one. It is
// one mesh however long, cut into pieces of at most 60 m so that each fits the vertex format.
#pragma once

#include <array>
#include "engine/core/fixed.h"
#include "engine/core/mesh.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace line {

constexpr int kMaxPoints = 127;
constexpr int kMaxSamples = 1024;
constexpr int kMaxPieces = 64;

// One drawn piece of a line: its ranges in the line's arrays and its centre (Num, in the
// line's frame), about which its vertices lie.
struct LinePiece {
  u32 vertexStart = 0;
  u32 triangleStart = 0;
  u16 vertexCount = 0;
  u16 triangleCount = 0;
  i32 centreX = 0, centreY = 0, centreZ = 0;
};

struct LineState {
  Vertex* vertices = nullptr;
  Tri* triangles = nullptr;
  LinePiece* pieces = nullptr;  // kMaxPieces of them
  u32 vertexRoom = 0, triangleRoom = 0;
  u32 pieceCount = 0;  // 0: nothing is drawn
  u32 shapeHash = 0;
  u32 terrainId = 0;  // 0 for none
  u32 terrainKey = 0;
  u32 makes = 0;
  i32 minimumX = 0, minimumY = 0, minimumZ = 0;
  i32 maximumX = 0, maximumY = 0, maximumZ = 0;
};

void lineMake(Space& space, Entity& e);
void lineStep(Space& space, Entity& e, u16 pressed);
void lineDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail);
bool lineBounds(const Space& space, const Entity& e, Vec3& minimum, Vec3& maximum);

// The terrain the line lies on: `on`, else its parent, when live and a terrain; else null.
const Entity* terrainOf(const Space& space, const Entity& e);

}  // namespace line
}  // namespace vk

namespace vk::schema {

constexpr int kLineRows = 17;
extern const char kLineHelp[];
extern const std::array<PropRow, kLineRows> kLine;

}  // namespace vk::schema
