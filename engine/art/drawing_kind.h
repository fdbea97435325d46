// The "drawing" kind: its schema rows, its hooks, the problem text it writes, and the value
// API through which the animation machine reads and writes a drawing's parts and shapes by
// name.
#pragma once

#include "engine/art/art_read.h"
#include "engine/art/drawing.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"

namespace vk {
struct Space;
struct Entity;
struct Frame;
struct Arena;
}  // namespace vk

namespace vk::schema {
constexpr int kDrawingRows = 14;
extern const PropRow kDrawingProps[kDrawingRows];
extern const char kDrawingHelp[];
}  // namespace vk::schema

namespace vk {

// The kind's id: its name hashed.
constexpr u32 kDrawingKind = fnv1a("drawing");

void drawingMake(Space& space, Entity& e);
void drawingStep(Space& space, Entity& e, u16 pressed);
void drawingDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool drawingBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);
// Writes "problem" as "PROPERTY[, line N]: MESSAGE", or empties it for a null message; the
// same text again writes nothing.
void putProblem(Space& space, Entity& e, const char* property, const char* message, int line);

namespace drawing {

// A node's seven values in the order of `NodeValue`.
using NodeValues = Num[kNodeValues];

// Brings the state up to date with the "art" and "poses" texts.
void readIfChanged(Space& space, Entity& e, DrawingState& state);
// Reads a poses text into the state's poses; the first problem, or none.
Problem readPoses(DrawingState& state, const char* text);
// Every node's values this frame: the art's, the pose blend, then the set values.
void valuesNow(const Space& space, const Entity& e, const DrawingState& state, NodeValues values[]);

u8 find(Space& space, Entity& e, u32 name);
bool set(Space& space, Entity& e, u32 name, u32 valueName, Num v);
bool get(Space& space, Entity& e, u32 name, u32 valueName, Num& v);
bool unset(Space& space, Entity& e, u32 name, u32 valueName);
bool setColour(Space& space, Entity& e, u32 name, u32 valueName, const u8 rgba[4]);
bool setPoint(Space& space, Entity& e, u32 shapeName, int i, Num x, Num y);
u16 points(Space& space, Entity& e, u32 shapeName);
void reset(Space& space, Entity& e);

}  // namespace drawing
}  // namespace vk
