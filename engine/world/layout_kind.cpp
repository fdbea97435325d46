// The "layout" kind: its properties, its three hooks, the build that turns its texts into
// parts, and the run-time work after a build: copies of the things its legend names, placed
// on their cells, hidden when the level no longer holds them, and the player at the start.
//
// Every id and position is integer arithmetic on the level's id, the things' name hashes and
// the grid, so every screen makes the same copies with the same ids.
#include "engine/world/layout_kind.h"

#include <cstring>
#include <new>

#include "engine/core/arena.h"
#include "engine/core/copy_message.h"
#include "engine/core/hash.h"
#include "engine/core/look_rows.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/games/keys.h"
#include "engine/world/layout_rooms.h"
#include "engine/world/terrain.h"

namespace vk::schema {

const char kLayoutHelp[] =
    "A level written in a few lines: a map drawn in characters with a legend, or a list of "
    "rooms joined in order. It becomes floors, walls, doorways, stairs and pads that are drawn "
    "and solid; the things its legend names are copied onto their cells, and the player starts "
    "on its start pad. Its first mistake is written into problem.";

constexpr PropRow kLayoutBefore[] = {
    {"map", kTypeText, 0, 0, "", "",
     "The level drawn in characters: # walls, . floors, + doorways, S start, E exit."},
    {"rooms", kTypeText, 0, 0, "", "",
     "The level as rooms joined in order (start > hall > exit), used when there is no map."},
    {"legend", kTypeText, 0, 0, "", "", "What further characters mean: m monster, ~ up 2."},
    {"cell", kTypeNumber, 0, 0, "", "1.5", "Metres across one cell: a doorway's width."},
    {"height", kTypeNumber, 0, 0, "", "3", "Metres high a storey and its walls are."},
    {"step", kTypeNumber, 0, 0, "", "(a tenth of height)", "Metres one step of a stair rises."},
    {"doorHeight", kTypeNumber, 0, 0, "", "2.2", "Metres high a doorway is under its lintel."},
    {"seed", kTypeWhole, 0, 0, "", "1", "Which of the possible layouts a room list gets."},
    {"theme", kTypeChoice, 0, 0, "plain|dungeon|office|station|cave", "plain",
     "The eight colours of floors, walls, trim, steps, pads and roof."},
    {"palette", kTypeNumbers, 0, 3, "", "", "Colours [r, g, b] replacing the theme's in turn."},
    {"roof", kTypeFlag, 0, 0, "", "0", "1: a roof over the top storey."},
    {"start", kTypeEntity, 0, 0, "", "",
     "Who is put at the start; unset: the first character under control."},
    {"most", kTypeWhole, 0, 0, "", "2048 (256 on the PS1 and PS2)",
     "The most parts the level may make, 1 to 4096."},
    {"problem", kTypeText, 0, 0, "", "", "Written by the screen: the first mistake, or a space."},
    {"solid", kTypeFlag, 0, 0, "", "1", "1: walked on and met by rays; 0: only seen."},
    {"vary", kTypeNumber, 0, 0, "", "0.08", "How much each part's colour varies, 0 to 0.5."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material (an entity of that kind)."},
};

const std::array<PropRow, kLayoutRows> kLayout =
    joinRows(std::to_array(kLayoutBefore), laidLook("0"));

}  // namespace vk::schema

namespace vk::layout {

using namespace literals;

namespace {

constexpr u32 kKind = "layout"_h;
constexpr i32 kMostAcross = 16000;  // u: 250 m
constexpr i32 kDefaultMost = 2048;

LayoutState* stateOf(const Entity& e) {
  return static_cast<LayoutState*>(e.state);
}

bool isLayout(const Entity& e) {
  return e.live != 0 && e.kind == kKind && e.state != nullptr;
}

std::string_view textOf(const Props& props, u32 key) {
  const char* text = props.text(key);
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// Writes a record of up to three numbers on the entity's own buffer; false, with nothing
// changed, when it has no room.
bool putNumbers(Entity& e, u32 key, const Num* values, int count) {
  struct {
    Prop head;
    Num values[3];
  } record = {{key, static_cast<u8>(count), kPropNumbers, 0}, {}};
  for (int i = 0; i < count; ++i) record.values[i] = values[i];
  return e.props.set(record.head);
}

// The tables every build reuses, each taken the first time it is missing, in order; the
// first that does not fit stops the taking, and a later build tries again from there.
bool takeTables(Arena& arena, LayoutState& s) {
  if (s.rooms == nullptr) s.rooms = arena.make<FoundRoom>(kMostRooms);
  if (s.rooms == nullptr) return false;
  if (s.doors == nullptr) s.doors = arena.make<DoorRecord>(kMostDoors);
  if (s.doors == nullptr) return false;
  if (s.keys == nullptr) s.keys = arena.make<KeyRecord>(kMostKeys);
  if (s.keys == nullptr) return false;
  if (s.things == nullptr) s.things = arena.make<ThingRecord>(kMostThings);
  if (s.things == nullptr) return false;
  if (s.copies == nullptr) s.copies = arena.make<u32>(kMostCopies);
  return s.copies != nullptr;
}

// Empties what a build found, for a build that ends without parts.
void forgetRooms(LayoutState& s) {
  s.roomCount = s.doorCount = s.keyCount = s.thingCount = 0;
  s.startRoom = s.exitRoom = -1;
  s.playable = 0;
}

// Lays a room list out into the grid; false, with its problem said, when no level is made.
bool fromRooms(Making& making, Arena& arena, std::string_view text) {
  LayoutState& s = *making.state;
  if (s.plan == nullptr) s.plan = arena.make<Plan>();
  if (s.plan == nullptr) {
    making.say(Say::kNoWorkArea);
    return false;
  }
  *s.plan = Plan{};
  if (!readRooms(making, *s.plan, text)) return false;
  i32 offsetX = 0, offsetZ = 0;
  if (!drawPlan(making, *s.plan, offsetX, offsetZ)) return false;
  findRooms(making, true, s.plan, offsetX, offsetZ);
  return true;
}

// Fills the grid from the map; false, with its problem said, when no level is made.
bool fromMap(Making& making, Arena& arena, std::string_view text) {
  LayoutState& s = *making.state;
  MapSize size;
  if (!measureMap(making, text, size)) return false;
  if (!cellsRoom(making, arena, size.width, size.depth, size.storeys)) {
    making.say(Say::kMapNoRoom);
    return false;
  }
  fillMap(making, s.legend, text, size, s.grid);
  return true;
}

// ---- Placing copies ----

// A cell's point in the level's own frame, u: on its floor, its pad or its raised floor.
Vec3 cellPoint(const LayoutState& s, i32 x, i32 z, i32 storey) {
  const size_t plane = static_cast<size_t>(s.width) * static_cast<size_t>(s.depth);
  const size_t at = static_cast<size_t>(storey) * plane +
                    static_cast<size_t>(z) * static_cast<size_t>(s.width) + static_cast<size_t>(x);
  const LegendEntry& entry = s.legend.entries[s.grid[at]];
  Vec3 p;
  p.x = x * s.cell + s.cell / 2 - (s.width * s.cell) / 2;
  p.z = z * s.cell + s.cell / 2 - (s.depth * s.cell) / 2;
  if (entry.what == kRaised) {
    p.y = storey * s.height + entry.steps * s.step;
  } else {
    p.y = storey * s.height + (storey == 0 ? 2 : 0);
    if (entry.what == kKey || entry.what == kStart || entry.what == kExit) p.y += 4;
  }
  return p;
}

Vec3 toNum(Vec3 u) {
  return {u.x * 64, u.y * 64, u.z * 64};
}

bool listed(const u32* ids, i32 count, u32 id) {
  for (i32 i = 0; i < count; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

// Copies the source's descendants, up to 16 in the scene's order, under the copy D; each
// keeps its own "at", so it stays where it was beside the thing.
void copyDescendants(Space& space, LayoutState& s, const Entity& source, u32 copy) {
  u32 found[kMostDescendants] = {};
  u32 parents[kMostDescendants] = {};
  int count = 0;
  for (i32 i = 0; i < space.count && count < kMostDescendants; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0 || e.id == source.id || e.parent == 0) continue;
    u32 up = e.parent;
    bool under = false;
    for (int level = 0; level < kDescendantLevels && up != 0 && !under; ++level) {
      if (up == source.id) {
        under = true;
        break;
      }
      const Entity* parent = space.find(up);
      up = parent != nullptr ? parent->parent : 0;
    }
    if (!under) continue;
    found[count] = e.id;
    parents[count] = e.parent;
    ++count;
  }
  u32 copies[kMostDescendants] = {};
  for (int k = 0; k < count; ++k)
    copies[k] = gen::mix(copy, 0x696eu + static_cast<u32>(k + 1)) | 1u;
  for (int k = 0; k < count; ++k) {
    const Entity* e = space.find(found[k]);
    if (e == nullptr || space.find(copies[k]) != nullptr) continue;
    u32 parent = copy;
    for (int j = 0; j < k; ++j) {
      if (found[j] == parents[k]) parent = copies[j];
    }
    copyThing(space, s, *e, copies[k], parent);
  }
}

// Steps 3 to 5 after a build: every thing record's copy made when missing, placed on its cell
// and shown; the copies the level no longer holds hidden.
void placeThings(Space& space, Entity& level, LayoutState& s) {
  u32 placed[kMostThings] = {};
  i32 placedCount = 0;
  for (i32 j = 0; j < s.thingCount; ++j) {
    const ThingRecord& thing = s.things[j];
    u32 n = 0;
    for (i32 i = 0; i < j; ++i) n += s.things[i].thing == thing.thing ? 1 : 0;
    const u32 id = copyId(level.id, thing.thing, n);
    const Entity* source = space.find(thing.thing);
    if (space.find(id) == nullptr) {
      if (source == nullptr || source == &level) continue;
      if (!copyThing(space, s, *source, id, level.id) || space.find(id) == nullptr) continue;
      copyDescendants(space, s, *source, id);
    }
    Vec3 nudge;
    if (source != nullptr) {
      const TraceKind trace(source->kind);
      nudge = source->props.vec3("at"_h, {});
    }
    Entity& copy = *space.find(id);
    const Vec3 at = wrapAdd(toNum(cellPoint(s, thing.x, thing.z, thing.storey)), nudge);
    const Num atValues[3] = {at.x, at.y, at.z};
    const Num shown = 0;
    const Num across[3] = {90 * kOne, 0, 0};
    putNumbers(copy, "at"_h, atValues, 3);
    putNumbers(copy, "hidden"_h, &shown, 1);
    if (thing.across == 1) putNumbers(copy, "turn"_h, across, 3);
    placed[placedCount++] = id;
    if (!listed(s.copies, s.copyCount, id) && s.copyCount < kMostCopies) {
      s.copies[s.copyCount++] = id;
    }
  }
  const Num hidden = kOne;
  for (i32 i = 0; i < s.copyCount; ++i) {
    if (listed(placed, placedCount, s.copies[i])) continue;
    Entity* copy = space.find(s.copies[i]);
    if (copy != nullptr) putNumbers(*copy, "hidden"_h, &hidden, 1);
  }
}

// Step 6: the player stands on the start pad, which is also where it comes back to.
void placePlayer(Space& space, Entity& level, LayoutState& s) {
  if (s.startRoom < 0) return;
  Entity* player = nullptr;
  const u32 start = level.props.name("start"_h, 0);
  if (start != 0) {
    player = space.find(start);
  } else {
    const TraceKind trace("character"_h);
    for (i32 i = 0; i < space.count && player == nullptr; ++i) {
      Entity& e = space.slots[i];
      if (e.live != 0 && e.kind == "character"_h && e.props.integer("control"_h, 0) != 0) {
        player = &e;
      }
    }
  }
  if (player == nullptr || player == &level || player->live == 0) return;
  Mat34 m;
  if (!space.placed(level, m)) return;
  const Vec3 point = toNum(cellPoint(s, s.startX, s.startZ, s.startStorey));
  const Vec3 world = wrapAdd(rotate(m, point), m.t);
  const u32 id = player->id;
  parts::checkpoint(space, id, world);
  player = space.find(id);
  if (player == nullptr) return;
  Vec3 at = world;
  const Entity* parent = player->parent != 0 ? space.find(player->parent) : nullptr;
  Mat34 frame;
  if (parent != nullptr && space.placed(*parent, frame)) {
    const Mat34 back = inverse(frame);
    at = wrapAdd(rotate(back, world), back.t);
  }
  const Num values[3] = {at.x, at.y, at.z};
  if (!putNumbers(*player, "at"_h, values, 3)) {
    struct {
      Prop head;
      Num values[3];
    } record = {{"at"_h, 3, kPropNumbers, 0}, {at.x, at.y, at.z}};
    if (space.moreRoom(*player, record.head)) player->props.set(record.head);
  }
}

}  // namespace

// ---- The made-from hash ----

u32 madeFromHash(const Props& props) {
  // A level writes its own problem; writing it must not build the level again.
  return terrain::shapeHash(props, "problem"_h);
}

// ---- The build ----

void make(Space& space, Entity& e) {
  LayoutState& s = *stateOf(e);
  Making making;
  making.space = &space;
  making.entity = &e;
  making.state = &s;
  const Props& props = e.props;

  // 1. Settings, colours and empty counts; the copies are remembered across builds.
  making.random = readSettings(s, props);
  readColours(s, props);
  forgetRooms(s);
  s.store.count = 0;

  // 2. The tables and the part room.
  i32 most = props.integer("most"_h, kDefaultMost);
  if (space.arena == nullptr || !takeTables(*space.arena, s) || !gen::room(space, s.store, most)) {
    making.say(Say::kLayoutNoRoom);
    writeProblem(space, e, making);
    return;
  }
  Arena& arena = *space.arena;

  // 3. The legend, then 4. the map or the rooms.
  startLegend(s.legend);
  readLegend(making, s.legend, textOf(props, "legend"_h));
  const std::string_view map = textOf(props, "map"_h);
  const std::string_view rooms = textOf(props, "rooms"_h);
  bool made = false;
  if (!map.empty()) {
    made = fromMap(making, arena, map);
    if (made && !rooms.empty()) making.say(Say::kMapAndRooms);
  } else if (!rooms.empty()) {
    made = fromRooms(making, arena, rooms);
  } else {
    making.say(Say::kNothingToMake);
  }

  // 5. At most 250 m across.
  if (made && (static_cast<i64>(s.cell) * s.width > kMostAcross ||
               static_cast<i64>(s.cell) * s.depth > kMostAcross)) {
    making.say(Say::kMapAcross);
    made = false;
  }

  if (made) {
    // 6 to 9. Rooms, parts, things and whether it can be played.
    if (!map.empty()) findRooms(making, false, nullptr, 0, 0);
    makeParts(making, props.num("roof"_h, 0) != 0);
    recordThings(making);
    checkPlayable(making);
  } else {
    forgetRooms(s);
    s.store.count = 0;
  }

  // 10. Finish.
  gen::finish(space, e, s.store);
  s.madeFrom = madeFromHash(props);
  writeProblem(space, e, making);
}

// ---- Copies ----

u32 copyId(u32 level, u32 thing, u32 n) {
  return gen::mix(level, gen::mix(thing, 0x6c61u + n)) | 1u;
}

bool copyThing(Space& space, LayoutState& s, const Entity& source, u32 id, u32 parent) {
  if (s.operations == nullptr) {
    if (space.arena == nullptr) return false;
    s.operations = static_cast<u8*>(space.arena->take(kOperationBytes, 8));
    if (s.operations == nullptr) return false;
  }
  const u32 total =
      copyMessage(source.props, kOpMake, id, source.kind, parent, s.operations, kOperationBytes);
  return total != 0 && space.apply(s.operations, total);
}

Mat34 placedOf(const Space& space, u32 id) {
  const Entity* e = space.find(id);
  if (e == nullptr) return Mat34{};
  Mat34 m = space.localOf(*e);
  for (int level = 0; level < kPlacedAncestors && e->parent != 0; ++level) {
    e = space.find(e->parent);
    if (e == nullptr) break;
    m = space.localOf(*e) * m;
  }
  return m;
}

// ---- The hooks ----

void layoutMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  std::memset(e.state, 0, sizeof(LayoutState));
  new (e.state) LayoutState();
  make(space, e);
}

void layoutStep(Space& space, Entity& e, u16) {
  if (!isLayout(e)) return;
  LayoutState& s = *stateOf(e);
  {
    const TraceKind trace(e.kind);
    if (madeFromHash(e.props) != s.madeFrom) make(space, e);
  }
  if (s.placedFinish == s.store.finishes) return;
  s.placedFinish = s.store.finishes;
  const TraceKind trace(e.kind);
  const u32 id = e.id;
  placeThings(space, e, s);
  // Making copies may run other kinds' make hooks; the level is found again by its id.
  Entity* level = space.find(id);
  if (level != nullptr) placePlayer(space, *level, s);
}

void layoutDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail) {
  if (!isLayout(e)) return;
  LayoutState& s = *stateOf(e);
  gen::draw(space, e, s.store, frame, frameArena, detail, s.madeFrom);
}

}  // namespace vk::layout
