// What the ground and ray queries of a scene ask of the procedural world's solid kinds: the
// parts of `generate` and `layout` entities and the height grid of terrains.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;
struct Space;

// The ground height of the terrain with that id at (x, z); false for id 0, an id naming no
// live terrain, or a point beyond its grid (whose east and south edges are inside).
bool terrainHeightAt(const Space& scene, u32 id, Num x, Num z, Num& height);

namespace parts {

// Ground providers: a surface over (p.x, p.z) not above top raises height when at least
// height and sets normal; one above top whose bottom is below p.y + clearance sets blocked.
void generatedGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance,
                     Num& height, bool* blocked, Vec3* normal);
void terrainGround(const Space& scene, const Entity& e, Vec3 p, Num top, Num clearance, Num& height,
                   bool* blocked, Vec3* normal);

// The distance from p to the box of a live, placed terrain (its grid area from 0 up to its
// highest ground or its water); 0 inside; false for anything else.
bool terrainClearance(const Space& scene, const Entity& terrain, Vec3 p, Num& distance);

// The world ground height of a live terrain under p (its y ignored), from a current grid or
// the properties, and whether that ground lies under its water; false beyond the grid.
bool terrainHeight(const Space& scene, const Entity& terrain, Vec3 p, Num& height,
                   bool* underwater);

// Ray providers: true when a solid surface lies along the line strictly nearer than best,
// which is then lowered; part gets the index of the part hit.
bool generatedRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best,
                  int& part);
bool terrainRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best);

// Change stamp of a generate or layout entity's parts, for the walk grid.
u32 generatedStamp(const Entity& e);
// Identity hash of a terrain (its properties and heightmap); 0 when the id is no terrain.
u32 terrainKey(const Space& scene, u32 id);

}  // namespace parts
}  // namespace vk
