// What other code asks of a build: its ground and rays block by block, a stamp of its blocks,
// its blocks one by one and its sockets.
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/build.h"

namespace vk {

using namespace literals;

namespace {

// Rounds toward negative infinity, so -5/4 gives -2 where C++ division gives -1. b must be
// nonzero.
i64 floorDiv(i64 a, i64 b) {
  const i64 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The build's state when it has blocks and a placement.
const build::State* withBlocks(const Space& scene, const Entity& e, Mat34& m) {
  const build::State* s = build::stateOf(e);
  if (s == nullptr || s->blocks == nullptr || s->blockCount == 0) return nullptr;
  if (!scene.placed(e, m)) return nullptr;
  return s;
}

}  // namespace

namespace parts {

// Scans the column under at from minY upward. It raises height to the highest top at or below
// most, so the caller's starting height acts as a floor. Tops above most whose bottom lies below
// at.y+head set *wall.
void builtGround(const Space& scene, const Entity& e, Vec3 at, Num most, Num head, Num& height,
                 bool* wall, Vec3* normal) {
  const build::State* s = build::stateOf(e);
  if (s == nullptr || s->blocks == nullptr || s->blockCount == 0) return;
  {
    TraceKind trace("build"_h);
    if (e.props.integer("solid"_h, 1) == 0) return;
  }
  Mat34 m;
  if (!scene.placed(e, m)) return;
  const Vec3 local = apply(inverse(m), at);
  // A cell in placement units is unit·4.
  const i64 cell = i64{s->unit} * 4;
  const i64 cx = floorDiv(local.x, cell), cz = floorDiv(local.z, cell);
  if (cx < s->minX || cx >= s->maxX || cz < s->minZ || cz >= s->maxZ || s->minY >= s->maxY) return;
  const i64 ty = m.t.y;
  for (i32 i = s->minY; i < s->maxY; ++i) {
    const int o = build::ownerAt(*s, static_cast<i32>(cx), i, static_cast<i32>(cz));
    if (o < 0) continue;
    const build::Piece& p = s->blocks[o];
    i64 top = 0, bottom = 0;
    Vec3 up = {0, kOne, 0};
    if (p.shape == build::kSlope) {
      const bool alongX = p.way == 1 || p.way == 3;
      const i64 r = (alongX ? p.w : p.d) * cell;
      const i64 along = alongX ? local.x - p.x * cell : local.z - p.z * cell;
      // The position along the slope becomes a fraction from 0 to 4096 of its run, reversed for
      // ways 0 and 3. For example, a quarter of the way along gives 1024, and the top is raised by
      // rise/4.
      const i64 q = along / r, rem = along % r;
      i64 f = q * 4096 + (r <= 0x7fffe ? (rem * 4096) / r : rem / (r >> 12));
      f = f < 0 ? 0 : f > 4096 ? 4096 : f;
      if (p.way == 3 || p.way == 0) f = 4096 - f;
      const i64 rise = p.h * cell;
      top = p.y * cell + ty + ((rise * f) >> 12);
      bottom = p.y * cell;
      const Num rn = build::saturate(r), risen = build::saturate(rise);
      Vec3 n;
      switch (p.way) {
        case 1:
          n = {-risen, rn, 0};
          break;
        case 3:
          n = {risen, rn, 0};
          break;
        case 2:
          n = {0, rn, -risen};
          break;
        default:
          n = {0, rn, risen};
          break;
      }
      up = rotate(m, normalize(n));
      // This jumps past the slope's remaining rows so it is counted only once.
      i = p.y + p.h - 1;
    } else {
      top = (i + 1) * cell + ty;
      bottom = i * cell;
    }
    if (top <= most) {
      if (top >= height) {
        height = build::saturate(top);
        if (normal != nullptr) *normal = up;
      }
    } else if (wall != nullptr && bottom + ty < i64{at.y} + head) {
      *wall = true;
    }
  }
}

// Clips the ray to the build's bounds in local space, then steps cell by cell from the entry
// point. It returns the first owned cell only if it lies nearer than best.
bool builtRay(const Space& scene, const Entity& e, Vec3 from, Vec3 direction, Num& best,
              int& block) {
  Mat34 m;
  const build::State* s = withBlocks(scene, e, m);
  if (s == nullptr) return false;
  const Mat34 back = inverse(m);
  const Vec3 o3 = apply(back, from), d3 = rotate(back, direction);
  const i64 o[3] = {o3.x, o3.y, o3.z}, d[3] = {d3.x, d3.y, d3.z};
  const i64 lo[3] = {s->minX, s->minY, s->minZ}, hi[3] = {s->maxX, s->maxY, s->maxZ};
  const i64 cell = i64{s->unit} * 4;
  i64 enter = 0, leave = best;
  for (int a = 0; a < 3; ++a) {
    const i64 l = lo[a] * cell, h = hi[a] * cell;
    // Components within ±3 count as parallel. The ray misses when its origin lies outside that
    // slab.
    if (d[a] >= -3 && d[a] <= 3) {
      if (o[a] < l || o[a] > h) return false;
      continue;
    }
    const i64 t1 = (l - o[a]) * 4096 / d[a], t2 = (h - o[a]) * 4096 / d[a];
    const i64 in = t1 < t2 ? t1 : t2, out = t1 < t2 ? t2 : t1;
    enter = in > enter ? in : enter;
    leave = out < leave ? out : leave;
  }
  if (leave < enter) return false;
  i64 c[3], next[3], delta[3];
  int step[3];
  for (int a = 0; a < 3; ++a) {
    // The start cell is taken just past the entry point, so a ray entering on a cell boundary
    // starts inside.
    c[a] = floorDiv(o[a] + d[a] * (enter + 4) / 4096, cell);
    step[a] = d[a] > 0 ? 1 : d[a] < 0 ? -1 : 0;
    if (d[a] >= -3 && d[a] <= 3) {
      next[a] = delta[a] = 409600000;
    } else {
      delta[a] = build::saturate(cell * 4096 / (d[a] < 0 ? -d[a] : d[a]));
      next[a] = build::saturate(d[a] > 0 ? ((c[a] + 1) * cell - o[a]) * 4096 / d[a]
                                         : (c[a] * cell - o[a]) * 4096 / d[a]);
    }
  }
  for (int walked = 0; walked < build::kRayCells; ++walked) {
    if (c[0] >= -build::kReach && c[0] < build::kReach && c[1] >= -build::kReach &&
        c[1] < build::kReach && c[2] >= -build::kReach && c[2] < build::kReach) {
      const int owner = build::ownerAt(*s, static_cast<i32>(c[0]), static_cast<i32>(c[1]),
                                       static_cast<i32>(c[2]));
      if (owner >= 0) {
        if (enter >= best) return false;
        best = build::saturate(enter);
        block = owner;
        return true;
      }
    }
    // The axis with the nearest boundary advances. Ties go to y, then z.
    int a = next[1] <= next[0] ? 1 : 0;
    if (next[2] <= next[0] && next[2] <= next[1]) a = 2;
    enter = next[a];
    next[a] = build::saturate(next[a] + delta[a]);
    c[a] += step[a];
    if (enter > leave) return false;
  }
  return false;
}

u32 builtStamp(const Entity& e) {
  const build::State* s = build::stateOf(e);
  if (s == nullptr) return 0;
  // Mixes the inputs by multiplying some and combining all with XOR.
  return s->madeFrom ^ (s->smashesApplied * 40503u) ^ s->blockCount ^ (s->makes * 0x9e3779b1u);
}

// Fills at most room entries but returns the full socket count, or -1 when there is no state.
int builtLocalSockets(const Entity& e, LocalSocket* out, int room) {
  const build::State* s = build::stateOf(e);
  if (s == nullptr) return -1;
  const int n = s->socketCount;
  const i64 unit = s->unit;
  for (int i = 0; i < n && i < room && out != nullptr; ++i) {
    const build::Socket& k = s->sockets[i];
    LocalSocket& o = out[i];
    o.name = k.name;
    o.role = k.role;
    o.position = {build::saturate(k.x * unit / 250), build::saturate(k.y * unit / 250),
                  build::saturate(k.z * unit / 250)};
    o.forward = {k.forward[0] * kOne, k.forward[1] * kOne, k.forward[2] * kOne};
    o.up = {k.up[0] * kOne, k.up[1] * kOne, k.up[2] * kOne};
  }
  return n;
}

}  // namespace parts

int builtCount(const Space& scene, u32 id) {
  if (id == 0) return -1;
  const Entity* e = scene.find(id);
  const build::State* s = e != nullptr ? build::stateOf(*e) : nullptr;
  return s == nullptr ? -1 : s->blockCount;
}

// The centre is the middle of the block's box, (x + w/2)·cell, placed into space. Removed blocks
// report zero size and gone=-1.
bool builtPart(const Space& scene, u32 id, int index, Vec3& centre, Vec3& size, int& gone) {
  if (id == 0) return false;
  const Entity* e = scene.find(id);
  const build::State* s = e != nullptr ? build::stateOf(*e) : nullptr;
  if (s == nullptr || index < 0 || index >= s->blockCount) return false;
  Mat34 m;
  if (!scene.placed(*e, m)) return false;
  const build::Piece& b = s->blocks[index];
  const i64 cell = i64{s->unit} * 4;
  centre = apply(m, {build::saturate(((b.w + 2 * i64{b.x}) * cell) >> 1),
                     build::saturate(((b.h + 2 * i64{b.y}) * cell) >> 1),
                     build::saturate(((b.d + 2 * i64{b.z}) * cell) >> 1)});
  if (b.alive != 0) {
    size = {build::saturate(b.w * cell), build::saturate(b.h * cell), build::saturate(b.d * cell)};
    gone = 0;
  } else {
    size = {0, 0, 0};
    gone = -1;
  }
  return true;
}

}  // namespace vk
