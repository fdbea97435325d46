// The head plan language: a talking head's own low-poly mesh written as lines of text
// (vertices, flat-coloured facets and morph targets that follow the face values), mirrored
// by default. The head kind reads its "plan" with it, once to count and once to fill.
#pragma once

#include "engine/core/fixed.h"

namespace vk::face {

constexpr int kMaxPlanVertices = 2048;  // plan vertices, and mesh vertices with twins
constexpr int kMaxPlanFacets = 4096;    // mesh facets, twins included
constexpr int kMaxPlanMoves = 8192;     // mesh moves, twins included
constexpr int kMaxPlanTargets = 48;
constexpr int kMaxPlanColours = 24;
constexpr int kMaxPlanWords = 8;       // words of a line looked at
constexpr int kMaxTargetLetters = 20;  // of a target's name

struct PlanFacet {
  u16 a = 0, b = 0, c = 0;  // mesh vertex indexes
  u8 colour = 0;
  u8 layer = 0;
};

struct PlanMove {
  u16 vertex = 0;              // mesh index
  i16 dx = 0, dy = 0, dz = 0;  // 1/1024 m at a target weight of 1
  u16 target = 0;
};

// The face value a target follows, or the two it averages (second -1 for one).
struct PlanTarget {
  i8 first = -1;
  i8 second = -1;
};

struct PlanColour {
  u8 r = 0, g = 0, b = 0;
  u8 unlit = 0;  // said with "g"
  u32 name = 0;  // FNV-1a
};

// What the reader fills; the three arrays are the caller's, with room for the counts of a
// counting pass over the same text.
struct PlanMesh {
  i16* vertices = nullptr;  // x, y, z in 1/1024 m per vertex
  PlanFacet* facets = nullptr;
  PlanMove* moves = nullptr;
  PlanTarget targets[kMaxPlanTargets];
  PlanColour colours[kMaxPlanColours];
  u16 vertexCount = 0;
  u16 facetCount = 0;
  u16 moveCount = 0;
  u16 litFacets = 0;  // facets whose colour is lit
  u8 targetCount = 0;
  u8 colourCount = 0;
  i16 least[3] = {};  // bounds over the vertices; all 0 without any
  i16 greatest[3] = {};
};

// A reading's report: the mesh counts (twins included) and the first error with its line.
struct HeadFacts {
  i32 vertices = 0;
  i32 facets = 0;
  i32 targets = 0;
  i32 moves = 0;
  const char* message = nullptr;
  i32 line = 0;
};

// Reads a plan: with a null mesh it only counts; with a mesh it also fills it. Stops at the
// first error; a report that already holds a message reads nothing.
void readPlanInto(const char* text, PlanMesh* mesh, HeadFacts& facts);
// The report of a counting pass (null reads as empty).
HeadFacts readHeadPlan(const char* text);

}  // namespace vk::face
