// The meshes of the simple solids that the shape kind and the rigid bodies draw: boxes and
// their tiled faces, spheres, cylinders and cones, gables and the rounded box and cylinder.
// Each appends to a `vk::Dyn` whose room the caller reserved; nothing is added past it.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Dyn;

namespace builders {

// The six faces of a box: normal, u axis and v axis, each a unit axis as -1, 0 or 1.
struct BoxFace {
  i8 normal[3];
  i8 u[3];
  i8 v[3];
};
constexpr BoxFace kBoxFaces[6] = {
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // +x
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // -x
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // +y
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // -y
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // +z
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // -z
};

// A box of these half sizes, each face `tiles` x `tiles` tiles.
void box(Dyn& dyn, Vec3 half, int tiles, const u8* rgb);

// The rectangle centre +- u +- v in tiles x tiles tiles, one normal throughout; rows run
// along v from -1 to +1. With a bottom colour the rows blend from it (row 0) up to `rgb`.
// Two-sided triangles when `useTri` is set.
void tiled(Dyn& dyn, Vec3 centre, Vec3 u, Vec3 v, Vec3 normal, int tiles, const u8* rgb,
           bool useTri, const u8* bottomRgb);

// An ellipsoid of `segments` around and half as many bands, from the top pole down.
void sphere(Dyn& dyn, Vec3 half, int segments, const u8* rgb);

// A cylinder, or a cone with its apex at the top, of `segments` around, with its caps.
void turned(Dyn& dyn, Vec3 half, int segments, bool cone, const u8* rgb);

// A convex polygon of `count` points (3 or 4) with one normal, fanned from its first point
// so that its triangles face along the normal whatever the order of the points.
void polygon(Dyn& dyn, const Vec3* points, int count, Vec3 normal, const u8* rgb);

// A pitched roof: the ridge along z at the top, the eaves along x = +-hx at the bottom.
void gable(Dyn& dyn, Vec3 half, const u8* rgb);

// A box with its edges rounded to radius r, each face cells x cells cells drawn denser
// toward the edges (6 (cells + 1)^2 vertices).
void roundedBox(Dyn& dyn, Vec3 half, Num r, int cells, const u8* rgb);

// A cylinder with its rims rounded to radius r: a lathe of `edgePoints` points on each
// rounded rim, turned through `segments`.
void roundedCylinder(Dyn& dyn, Vec3 half, Num r, int segments, int edgePoints, const u8* rgb);

}  // namespace builders
}  // namespace vk
