// The panels' flat shapes as triangles of a `vk::Dyn`: a rounded rectangle as a fan (boxes and
// the focus ring), a simple polygon by ear clipping, a thick segment and an eight-sided disc.
// They work in the panel's plane (x right, y up, each vertex keeping its z) and allocate nothing.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Dyn;

namespace ui {

// The most points `fillPolygon` cuts: its index list is a byte array of this many.
constexpr int kMaxPolygonPoints = 160;
// Every disc has this many rim points.
constexpr int kDiscSegments = 8;

// Adds 4 x segments + 5 vertices and 4 x segments + 4 faces (top >= bottom); the caller has
// given the room.
void rounded(Dyn& dyn, Num left, Num top, Num right, Num bottom, Num z, Num radius, int segments,
             const u8* rgb);
// n from 3 to 160; nothing when fewer, or when the mesh lacks room for n vertices and n faces.
void fillPolygon(Dyn& dyn, const Vec3* points, int n, const u8* rgb);
// A band 2 x half wide from a to b: 4 vertices and 2 triangles, or nothing when the points
// coincide or the room is short.
void stroke(Dyn& dyn, Vec3 a, Vec3 b, Num half, const u8* rgb);
// Always 8 segments, whatever is asked: 9 vertices and 8 triangles, or nothing without room.
void disc(Dyn& dyn, Vec3 centre, Num radius, const u8* rgb, int segments);

}  // namespace ui
}  // namespace vk
