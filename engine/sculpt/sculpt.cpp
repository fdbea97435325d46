// The "sculpt" kind: opening its volume from the library, meshing and drawing it, and its
// ground, ray, box, distance and colour answers from the grid's own distances.
//
// A volume file stored unpacked is read where it lies in the asset pool, which can drop the
// asset or put another version at the same address: such a grid answers nothing once the
// library has changed since it was opened, and the next step opens it again.
#include "engine/sculpt/sculpt.h"

#include <new>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/look_rows.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/sculpt/own_space.h"
#include "engine/sculpt/solid.h"
#include "engine/sculpt/volume_file.h"

namespace vk::schema {

const char kSculptHelp[] =
    "A volume sculpted by hand (SCULPT.md S1b): a layer of a sculpture (a group of clay and "
    "sculpt layers, each its own place, size and visibility), its shape a volume in your library "
    "made on the phone (Advanced, Sculpt: clay laid on, erased, smoothed, inflated, flattened, "
    "pinched, moved and painted). Drawn as clay is, a mesh on every screen, ray marched where the "
    "GPU is strong; solid for walking and rays where its volume is, the same on every screen. "
    "Move, turn, scale, colour (material), hide and arrange it; its shape is changed only by "
    "sculpting it (it isn't text). Its origin is the volume's own.";

// The kind's own rows, placed before the shared look rows by joinRows. tell writes the problem
// row, and sculptGround reads solid.
constexpr PropRow kSculptBefore[] = {
    {"volume", kTypeChoice, 0, 0, "", "",
     "Which volume: one of your library's (a .vkv, made by sculpting on the phone: a sparse grid "
     "of distances to its surface, and colours), sent to the screen first. Read when the entity "
     "is made, and again if it changes or a new version arrives. Its own metres, y up; its origin "
     "is the volume's own."},
    {"problem", kTypeText, 0, 0, "", "",
     "Why its volume can't be shown, if it can't (written by the screen)."},
    {"solid", kTypeFlag, 0, 0, "", "1",
     "1: it's solid: ground and walls for walking, and met by rays, where its volume is (not "
     "where its triangles are)."},
    {"material", kTypeEntity, 0, 0, "material", "",
     "A material (an entity of that kind) to look like: its colour, and whether it's lit and "
     "glows. What the entity says itself wins."},
};

const std::array<PropRow, kSculptRows> kSculpt =
    joinRows(std::to_array(kSculptBefore), modelledLook());

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace sculpt {

namespace {

constexpr u32 kKind = "sculpt"_h;
constexpr u32 kProblem = "problem"_h;
constexpr u32 kGolden = 0x9e3779b1u;
// Bounds each march, so a ray that never comes near the surface costs at most 511 distance reads.
constexpr int kMostSteps = 511;
const char kNoRoom[] = "no room for it on this screen";
// A single space stands for no problem; tell won't create the prop only to hold it.
const char kFine[] = " ";

// The mesher's one work area, shared by every sculpt; main thread only.
alignas(16) u8 work[volume::kScratchBytes];
// Counts openings and attachments; renewStamp turns the count into openStamp.
u32 openSerial = 0;

u32 renewStamp() {
  openSerial += 1;
  // Multiplying by an odd constant keeps distinct serials distinct modulo 2^32 while spreading
  // neighbouring serials apart. A result of 0 becomes 1, so the stamp is never 0.
  const u32 stamp = openSerial * kGolden;
  return stamp == 0 ? 1 : stamp;
}

// Another kind, a dead entity or an entity without state gives null, so every answer below returns
// nothing for it.
State* stateOf(const Entity& e) {
  if (e.live == 0 || e.kind != kKind || e.state == nullptr) return nullptr;
  return static_cast<State*>(e.state);
}

u32 generationOf(const Space& space) {
  return space.library != nullptr ? space.library->generation() : 0;
}

// The shown grid when it may be read: it has bricks, and a grid read in place is still over
// the bytes it was opened from.
const volume::Grid* readable(const Space& space, const State& s) {
  const volume::Grid* g = s.shownGrid;
  if (g == nullptr || g->map == nullptr || g->bricksX <= 0) return nullptr;
  // Attached grids and grids opened from a packed file stay readable. A grid read in place is
  // refused once the library's generation has moved on since it was opened.
  if (s.attached == 0 && s.inPlace != 0 && s.generation != generationOf(space)) return nullptr;
  return g;
}

// Metres in the volume's own space of a grid distance.
i64 metres(const volume::Grid& g, Num gridDistance) {
  // Grid distances scale by the cell size: 8192 with a cellSize of 1024 gives 8192*1024 >> 12 =
  // 2048.
  return (i64{gridDistance} * g.cellSize) >> 12;
}

Num distanceAt(const volume::Grid& g, Vec3 own) {
  return static_cast<Num>(clamp64(metres(g, g.distance(g.toGrid(own))), -kNumMax, kNumMax));
}

Vec3 along(Vec3 o, Vec3 d, Num t) {
  return wrapAdd(o, Vec3{mulNum(d.x, t), mulNum(d.y, t), mulNum(d.z, t)});
}

bool gridBox(const volume::Grid& g, Vec3& low, Vec3& high) {
  low = {g.originX, g.originY, g.originZ};
  // Each brick is 8 cells a side, so the last cell index is bricks*8-1. Two bricks along x end at
  // cell 15, which is 61440 in grid units, and fromGrid carries that into own space.
  const i64 last[3] = {(i64{g.bricksX} * 8 - 1) * 4096, (i64{g.bricksY} * 8 - 1) * 4096,
                       (i64{g.bricksZ} * 8 - 1) * 4096};
  high = g.fromGrid({static_cast<Num>(clamp64(last[0], 0, kNumMax)),
                     static_cast<Num>(clamp64(last[1], 0, kNumMax)),
                     static_cast<Num>(clamp64(last[2], 0, kNumMax))});
  return true;
}

// Marches from near to far; the t of the first point nearer the surface than an eighth of a
// cell, or false.
bool march(const volume::Grid& g, Vec3 o, Vec3 d, Num near, Num far, Num& hit) {
  // close is in own-space metres, like dist: an eighth of a cell.
  const i64 close = g.cellSize / 8;
  i64 t = near;
  for (int step = 0; step < kMostSteps; ++step) {
    if (t > far) return false;
    const Num dist = distanceAt(g, along(o, d, static_cast<Num>(t)));
    if (dist < close) {
      hit = static_cast<Num>(t);
      return true;
    }
    // Steps 3686/4096, about nine tenths, of the distance, and never less than close, so every
    // step moves t forward.
    const i64 grow = (i64{dist} * 3686) >> 12;
    t += grow > close ? grow : close;
  }
  return false;
}

// Writes the problem text when it exists and differs, or when it is absent and says something.
void tell(Space& space, Entity& e, const char* text) {
  const char* old = e.props.text(kProblem);
  if (old == nullptr) {
    if (text[0] == ' ' && text[1] == 0) return;
  } else {
    int i = 0;
    while (old[i] != 0 && old[i] == text[i]) ++i;
    if (old[i] == text[i]) return;
  }
  space.setText(e.id, kProblem, text);
}

// Records which volume is asked for. Unless a grid is attached, it then looks the volume up, opens
// its grid and meshes in the arena, and writes either why that failed or kFine. A missing asset
// clears what is shown and sets found to 0 without writing a problem, so sculptStep opens the
// volume once it appears.
void open(Space& space, Entity& e) {
  State& s = *static_cast<State*>(e.state);
  const u32 v = e.props.name("volume"_h, 0);
  s.volume = v;
  s.data = nullptr;
  s.length = 0;
  s.found = 1;
  // An attached grid stays shown; only the volume asked for is recorded, and found stays 1.
  if (s.attached != 0) return;
  s.shownGrid = nullptr;
  s.shownMeshes = nullptr;
  const Asset* a = v != 0 && space.library != nullptr ? space.library->find(v) : nullptr;
  if (a == nullptr) {
    s.found = 0;
    return;
  }
  s.data = a->bytes;
  s.length = a->size;
  s.generation = generationOf(space);
  // Without an arena the asset is recorded but nothing is opened, so nothing is shown.
  if (space.arena == nullptr) return;
  Arena& arena = *space.arena;
  // Reuse the previous opening's memory when nothing was taken after it.
  if (s.arenaEnd != 0 && s.arenaEnd == arena.position) arena.reset(s.arenaStart);
  // When something was taken after the last opening, that memory stays taken and the new grid goes
  // after it. arenaEnd is set whatever the outcome, and it is what the next opening compares
  // against.
  s.arenaStart = arena.position;
  const char* problem = nullptr;
  const char* text = kFine;
  if (!volume::open(a->bytes, a->size, s.grid, arena, &problem)) {
    text = problem != nullptr ? problem : kFine;
  } else if (!s.meshes.begin(s.grid, arena, &arena, nullptr, 0, work) ||
             !s.meshes.remakeAll(s.grid, true)) {
    // If meshing fails to begin or to remake, kNoRoom is reported and shownGrid stays null.
    text = kNoRoom;
  } else {
    s.shownGrid = &s.grid;
    s.shownMeshes = &s.meshes;
    // inPlace is set for an unpacked file, whose grid reads the asset's own bytes, so readable and
    // sculptDraw check the library's generation.
    s.inPlace = volume::read(a->bytes, a->size).packed == 0 ? 1 : 0;
    s.openStamp = renewStamp();
    // Setting lastCounter to 0 makes the first draw pass on the grid's dirty box, unless the
    // grid's counter is still 0.
    s.lastCounter = 0;
  }
  s.arenaEnd = arena.position;
  tell(space, e, text);
}

}  // namespace

// Constructs State in the entity's own state memory and opens its volume; an entity with no state
// memory is left alone.
void sculptMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  new (e.state) State;
  open(space, e);
}

// Opens again when the volume name has changed, when an asset appears after none was found, or
// when the found asset has moved or been resized or the library's generation has changed. An asset
// that vanishes leaves the state as it is. Attached sculpts are never reopened here.
void sculptStep(Space& space, Entity& e, u16) {
  State* s = stateOf(e);
  if (s == nullptr || s->attached != 0) return;
  const u32 v = e.props.name("volume"_h, 0);
  const Asset* a = v != 0 && space.library != nullptr ? space.library->find(v) : nullptr;
  // A found asset at the same place is opened again when the library changed since, as its
  // bytes may be new.
  if (v == s->volume &&
      (a == nullptr || (s->found != 0 && a->bytes == s->data && a->size == s->length &&
                        s->generation == generationOf(space)))) {
    return;
  }
  TraceKind trace(e.kind);
  open(space, e);
}

// Fills the shared VolumeView from the shown grid and passes on the region changed since the last
// draw. It then adds one instance per chunk that has triangles, or only the coarse mesh when mode
// is 0 or there are no chunks.
void sculptDraw(Space& space, Entity& e, Frame& frame, Arena&, int mode) {
  State* s = stateOf(e);
  if (s == nullptr || s->shownMeshes == nullptr) return;
  volume::Grid* g = s->shownGrid;
  if (g == nullptr || (s->attached == 0 && s->inPlace != 0 && s->generation != generationOf(space)))
    return;
  parts::Look look;
  parts::look(space, e, 0, 15, look);

  VolumeView& view = s->view;
  view.map = g->map;
  view.store = g->store;
  view.bricksX = g->bricksX;
  view.bricksY = g->bricksY;
  view.bricksZ = g->bricksZ;
  view.cellSize = g->cellSize;
  view.originX = g->originX;
  view.originY = g->originY;
  view.originZ = g->originZ;
  view.colour[0] = g->colourR;
  view.colour[1] = g->colourG;
  view.colour[2] = g->colourB;
  view.openStamp = s->openStamp;
  // An unchanged counter gives an empty dirty range, with min 0 above max -1. Otherwise the grid's
  // dirty box is moved into the view and reset to empty, so each change reaches the view once,
  // between counterBefore and counterNow.
  if (g->counter == s->lastCounter) {
    view.counterBefore = g->counter;
    for (int a = 0; a < 3; ++a) {
      view.dirtyMin[a] = 0;
      view.dirtyMax[a] = -1;
    }
  } else {
    view.counterBefore = s->lastCounter;
    for (int a = 0; a < 3; ++a) {
      view.dirtyMin[a] = g->dirtyMin[a];
      view.dirtyMax[a] = g->dirtyMax[a];
      g->dirtyMin[a] = 0;
      g->dirtyMax[a] = -1;
    }
    view.counterNow = g->counter;
    s->lastCounter = g->counter;
  }

  // Ray marching is offered only in a nonzero mode without additive looks, and only to an instance
  // that got no surface.
  const bool marching = mode != 0 && look.additive == 0;
  const i64 bias = e.props.integer("bias"_h, 0);
  volume::Meshes& m = *s->shownMeshes;
  auto add = [&](const volume::Chunk& c, VolumePart* part) {
    if (c.triangleCount == 0) return true;
    Instance* in = addInstance(frame);
    // When the frame has no instance left, add returns false and the chunk loop stops.
    if (in == nullptr) return false;
    in->vertices = c.vertices;
    in->triangles = c.triangles;
    in->vertexCount = static_cast<u16>(c.vertexCount);
    in->triangleCount = static_cast<u16>(c.triangleCount);
    in->flags =
        static_cast<u8>((look.additive != 0 ? kAdditive : 0) | (look.unlit != 0 ? kUnlit : 0));
    // bias is clamped into i16 range: 40000 becomes 32767.
    in->bias = static_cast<i16>(clamp64(bias, -32768, 32767));
    in->key = c.stamp;
    if (mode != 0) parts::surface(space, look, *in);
    parts::material(look, *in);
    if (marching && part != nullptr && in->surface == nullptr) {
      part->view = &view;
      for (int a = 0; a < 3; ++a) {
        part->min[a] = c.min[a];
        part->max[a] = c.max[a];
      }
      in->volume = part;
    }
    return true;
  };
  if (mode != 0 && m.chunks != nullptr) {
    const i64 count = m.chunkCount();
    for (i64 i = 0; i < count; ++i) {
      if (!add(m.chunks[i], m.parts != nullptr ? &m.parts[i] : nullptr)) return;
    }
  } else {
    add(m.coarse, nullptr);
  }
}

bool sculptBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high) {
  const State* s = stateOf(e);
  if (s == nullptr) return false;
  const volume::Grid* g = readable(space, *s);
  return g != nullptr && g->box(low, high);
}

}  // namespace sculpt

namespace parts {

// Casts a ray down from top in the volume's own space and raises best to the highest surface met.
// It sets blocked when top's point is inside the volume, or when any probe up through the head
// room is inside. It does nothing when solid is 0.
void sculptGround(const Space& space, const Entity& e, Vec3 p, Num top, Num head, Num& best,
                  bool* blocked, Vec3* normal) {
  const sculpt::State* s = sculpt::stateOf(e);
  if (s == nullptr || e.props.integer("solid"_h, 1) == 0) return;
  const volume::Grid* g = sculpt::readable(space, *s);
  Mat34 m;
  if (g == nullptr || !space.placed(e, m)) return;
  Num scale = 0;
  const Mat34 inv = sculpted::into(m, scale);
  const Vec3 o = apply(inv, {p.x, top, p.z});
  const Vec3 d = normalize(rotate(inv, {0, -kOne, 0}));
  Num near = 0;
  // far is the world drop from top down to best, divided by scale into own units, so the march
  // stops before any height that could not beat best.
  Num far = volume::quotient(i64{top} - best, scale);
  Vec3 low, high;
  sculpt::gridBox(*g, low, high);
  // The box only bounds the march: a column that starts below the volume may still meet it
  // above, within the walker's head room.
  const bool crosses = sculpted::throughBox(low, high, o, d, near, far);
  // A point at top inside the volume ends the search, whether or not blocked was asked for.
  if (sculpt::distanceAt(*g, o) < 0) {
    if (blocked != nullptr) *blocked = true;
    return;
  }
  if (blocked != nullptr) {
    const i64 reach = i64{p.y} + head;
    // The probes start 410 (0.1 m) above top and go up every 1024 (0.25 m) until they reach p.y
    // plus head; each is carried into own space.
    for (i64 h = i64{top} + 410; h < reach; h += 1024) {
      const Vec3 probe = apply(inv, {p.x, static_cast<Num>(clamp64(h, -kNumMax, kNumMax)), p.z});
      if (sculpt::distanceAt(*g, probe) < 0) {
        *blocked = true;
        return;
      }
    }
  }
  Num t = 0;
  if (!crosses || !sculpt::march(*g, o, d, near, far, t) || t < 0) return;
  // t is in own space, and multiplied by scale it becomes world: t 4096 at scale 8192 is 8192, 2 m
  // below top.
  const i64 height = i64{top} - ((i64{t} * scale) >> 12);
  if (height < best) return;
  best = static_cast<Num>(clamp64(height, -kNumMax, kNumMax));
  if (normal == nullptr) return;
  const Vec3 s3 = g->slope(g->toGrid(sculpt::along(o, d, t)));
  // A slope whose absolute parts sum to under 5 gives no direction, so the normal falls back to
  // straight up. Otherwise the slope is turned into world space by the placement.
  const i64 sum = i64{s3.x < 0 ? -i64{s3.x} : s3.x} + (s3.y < 0 ? -i64{s3.y} : s3.y) +
                  (s3.z < 0 ? -i64{s3.z} : s3.z);
  *normal = sum < 5 ? Vec3{0, kOne, 0} : normalize(rotate(m, normalize(s3)));
}

// best is the nearest world distance so far. The march's far is best in own units, and best
// shrinks only for a nearer hit.
bool sculptRay(const Space& space, const Entity& e, Vec3 from, Vec3 direction, Num& best) {
  const sculpt::State* s = sculpt::stateOf(e);
  if (s == nullptr) return false;
  const volume::Grid* g = sculpt::readable(space, *s);
  Mat34 m;
  if (g == nullptr || !space.placed(e, m)) return false;
  Num scale = 0;
  const Mat34 inv = sculpted::into(m, scale);
  const Vec3 o = apply(inv, from);
  const Vec3 d = normalize(rotate(inv, direction));
  Num near = 0;
  Num far = volume::quotient(best, scale);
  Vec3 low, high;
  sculpt::gridBox(*g, low, high);
  if (!sculpted::throughBox(low, high, o, d, near, far)) return false;
  Num t = 0;
  if (!sculpt::march(*g, o, d, near, far, t) || t < 0) return false;
  const i64 world = (i64{t} * scale) >> 12;
  if (world >= best) return false;
  best = static_cast<Num>(world);
  return true;
}

// Carries all eight corners of the own-space box through the placement and takes their extremes,
// giving a world box that holds the turned and scaled volume.
bool sculptBox(const Space& space, const Entity& e, Vec3& low, Vec3& high) {
  const sculpt::State* s = sculpt::stateOf(e);
  if (s == nullptr) return false;
  const volume::Grid* g = sculpt::readable(space, *s);
  Mat34 m;
  Vec3 lo, hi;
  if (g == nullptr || !space.placed(e, m) || !g->box(lo, hi)) return false;
  for (int c = 0; c < 8; ++c) {
    const Vec3 p = apply(
        m, {(c & 1) != 0 ? hi.x : lo.x, (c & 2) != 0 ? hi.y : lo.y, (c & 4) != 0 ? hi.z : lo.z});
    if (c == 0) {
      low = high = p;
      continue;
    }
    low = {p.x < low.x ? p.x : low.x, p.y < low.y ? p.y : low.y, p.z < low.z ? p.z : low.z};
    high = {p.x > high.x ? p.x : high.x, p.y > high.y ? p.y : high.y, p.z > high.z ? p.z : high.z};
  }
  return true;
}

u32 sculptStamp(const Entity& e) {
  const sculpt::State* s = sculpt::stateOf(e);
  if (s == nullptr || s->shownGrid == nullptr) return 0;
  // Mixing the opening stamp with the grid's edit counter changes the stamp on a reopen, an attach
  // or an edit. 0 is kept for having no grid.
  const u32 stamp = (s->openStamp * sculpt::kGolden) ^ s->shownGrid->counter;
  return stamp == 0 ? 1 : stamp;
}

volume::Grid* sculptGrid(const Space&, const Entity& e) {
  sculpt::State* s = sculpt::stateOf(e);
  return s != nullptr ? s->shownGrid : nullptr;
}

// Given both a grid and meshes, shows them instead of the library's and sets attached, which stops
// sculptStep and open from replacing them. If either is null, it detaches and opens from the
// library again.
bool sculptAttach(Space& space, Entity& e, volume::Grid* grid, volume::Meshes* meshes) {
  sculpt::State* s = sculpt::stateOf(e);
  if (s == nullptr) return false;
  if (grid != nullptr && meshes != nullptr) {
    s->attached = 1;
    s->shownGrid = grid;
    s->shownMeshes = meshes;
    s->openStamp = sculpt::renewStamp();
    s->lastCounter = 0;
    return true;
  }
  s->attached = 0;
  TraceKind trace(sculpt::kKind);
  sculpt::open(space, e);
  return true;
}

}  // namespace parts

namespace {

// The shown grid of a sculpt by id with its placement and the point in its own space.
const volume::Grid* ownPoint(const Space& space, u32 id, Vec3 world, Vec3& own, Num& scale) {
  const Entity* e = id != 0 ? space.find(id) : nullptr;
  const sculpt::State* s = e != nullptr ? sculpt::stateOf(*e) : nullptr;
  const volume::Grid* g = s != nullptr ? sculpt::readable(space, *s) : nullptr;
  Mat34 m;
  if (g == nullptr || !space.placed(*e, m)) return nullptr;
  own = apply(sculpted::into(m, scale), world);
  return g;
}

}  // namespace

bool sculptDistance(const Space& space, u32 id, Vec3 world, Num& distance) {
  Vec3 own;
  Num scale = 0;
  const volume::Grid* g = ownPoint(space, id, world, own, scale);
  if (g == nullptr) return false;
  const i64 d = sculpt::metres(*g, g->distance(g->toGrid(own)));
  // The own-space distance multiplied by scale is the world distance, as for rays.
  distance = static_cast<Num>(clamp64((d * scale) >> 12, -kNumMax, kNumMax));
  return true;
}

bool sculptColour(const Space& space, u32 id, Vec3 world, u8* rgb) {
  Vec3 own;
  Num scale = 0;
  const volume::Grid* g = ownPoint(space, id, world, own, scale);
  if (g == nullptr) return false;
  const Vec3 at = g->toGrid(own);
  // Adding 2048 before >> 12 rounds to the nearest cell: 10240 (2.5) gives 3, and 9830 (2.4) gives
  // 2.
  volume::widen(
      g->colour(wrapAdd(at.x, 2048) >> 12, wrapAdd(at.y, 2048) >> 12, wrapAdd(at.z, 2048) >> 12),
      rgb);
  return true;
}

}  // namespace vk
