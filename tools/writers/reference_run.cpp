/*
 * Builds the reference scenes and drives them tick by tick with fixed inputs, so that each run's
 * state hash can be compared. referenceScenes lists the built-in scenes followed by three written
 * ones. ReferenceRun::load resets the arena, space and library and loads one scene. step then
 * feeds the table-driven pad, the outside operations and the calendar time, while play takes its
 * inputs from a replay player. Scenes flagged pile also get rigid boxes, which are stepped after
 * the space and hashed by the rigid digest.
 */
#include "tools/writers/reference_run.h"

#include <cstdio>

#include "engine/core/hash.h"
#include "engine/physics/rigid_world.h"
#include "engine/suite/built_in.h"
#include "tools/writers/character_models.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/pile_writer.h"
#include "tools/writers/props_writer.h"

namespace writers {

namespace {

// The arena gets 24 MiB, reused by every load; the library's pool gets 64 KiB.
constexpr vk::u64 kArenaBytes = 24 << 20;
constexpr vk::u64 kPoolBytes = 1 << 16;
constexpr int kExtra = 512;  // entities a scene may make beyond its own, as the suite loads them
// The pad rows and the outside changes repeat every 1200 ticks.
constexpr vk::u32 kPadPeriod = 1200;

// Random numbers move the boxes, a text counts, and the time of day the calendar gives sets
// how high the sun box stands.
constexpr char kScript[] = R"(let n = 0
on tick {
  if (tick % 30 == 0) {
    n = n + 1
    box.at = [random() * 4, 1, random() * 4]
    label.text = "moved " + n
  }
  if (player1.a) { box.spin = [0, random() * 90, 0] }
}
)";

Bytes scriptedScene() {
  return writeScene({{"camera", "camera", {}, nums("at", {0, 4 * 4096, -8 * 4096})},
                     {"sky", "sky"},
                     {"sun", "light"},
                     {"box", "shape", {}, nums("at", {0, 4096, 0})},
                     {"label", "text", "box", text("text", "moved 0")},
                     {"cat", "cat"},
                     {"run", "script", {}, text("code", kScript)}},
                    vk::fnv1a("reference-script"));
}

// The awake scene's script: every 30 ticks one of six crates is kicked up and to a side that
// turns each round, so that two are always in the air; the car drives a course of straights
// and turns, the same each 600 ticks.
constexpr char kKicks[] = R"(on tick {
  let side = 1
  if ((tick / 180) % 2 == 1) { side = -1 }
  let k = tick % 180
  if (k == 0) { push(crate1, side, 6, 0) }
  if (k == 30) { push(crate2, 0, 6, side) }
  if (k == 60) { push(crate3, 0 - side, 6, 0) }
  if (k == 90) { push(crate4, 0, 6, 0 - side) }
  if (k == 120) { push(crate5, side, 6, side) }
  if (k == 150) { push(crate6, 0 - side, 6, 0 - side) }
  car.throttle = 0.6
  if (tick % 600 < 200) { car.steer = 0.7 } else { car.steer = 0 }
}
)";

Bytes awakeScene() {
  constexpr vk::Num m = 4096;
  // Walls stand centred 3 m up with a height of 6 m, and are fixed. Crates sit with their centre
  // half a metre above the floor's top at y = 0.
  const auto wall = [](const char* name, vk::Num x, vk::Num z, vk::Num sx, vk::Num sz) {
    return EntityRow{
        name,
        "rigid",
        {},
        nums("at", {x, 3 * m, z}) + nums("size", {sx, 6 * m, sz}) + nums("fixed", {m})};
  };
  const auto crate = [](const char* name, vk::Num x, vk::Num z) {
    return EntityRow{name, "rigid", {}, nums("at", {x, m / 2, z}) + nums("size", {m})};
  };
  const auto wheel = [](const char* name, vk::Num x, vk::Num z) {
    return EntityRow{name, "group", "car", names("role", {"wheel"}) + nums("at", {x, 0, z})};
  };
  // The route is a flat list of x, y, z triples, and the walker starts at the x and z of the first
  // one.
  const auto walker = [](const char* name, std::initializer_list<vk::Num> route) {
    return EntityRow{name,
                     "character",
                     {},
                     names("model", {"crew"}) +
                         nums("at", {route.begin()[0], 0, route.begin()[2]}) +
                         names("behave", {"patrol"}) + nums("route", route)};
  };
  return writeScene(
      {{"camera", "camera", {}, nums("eye", {0, 30 * m, -40 * m}) + nums("target", {0, 0, 0})},
       {"sun", "light"},
       {"floor",
        "shape",
        {},
        names("shape", {"box"}) + nums("size", {800 * m, m, 800 * m}) + nums("at", {0, -m / 2, 0}) +
            nums("ground", {m})},
       // The crates' pen, 10 m square and higher than a kick throws them.
       wall("north", 0, 5 * m, 10 * m, m / 2),
       wall("south", 0, -5 * m, 10 * m, m / 2),
       wall("east", 5 * m, 0, m / 2, 10 * m),
       wall("west", -5 * m, 0, m / 2, 10 * m),
       crate("crate1", -3 * m, -3 * m),
       crate("crate2", 0, -3 * m),
       crate("crate3", 3 * m, -3 * m),
       crate("crate4", -3 * m, 3 * m),
       crate("crate5", 0, 3 * m),
       crate("crate6", 3 * m, 3 * m),
       {"kicks", "script", {}, text("code", kKicks)},
       // The car, its course well clear of the pen.
       {"car", "group", {}, names("drive", {"wheels"}) + nums("at", {40 * m, m * 6 / 10, 0})},
       wheel("fl", m * 8 / 10, m * 13 / 10),
       wheel("fr", -m * 8 / 10, m * 13 / 10),
       wheel("bl", m * 8 / 10, -m * 13 / 10),
       wheel("br", -m * 8 / 10, -m * 13 / 10),
       walker("walker1", {-20 * m, 0, -10 * m, -20 * m, 0, 10 * m, -12 * m, 0, 10 * m}),
       walker("walker2",
              {-8 * m, 0, 20 * m, 8 * m, 0, 20 * m, 8 * m, 0, 28 * m, -8 * m, 0, 28 * m}),
       {"ride",
        "ride",
        {},
        nums("route", {-30 * m, 2 * m, -30 * m, 30 * m, 2 * m, -30 * m, 0, 6 * m, -45 * m}) +
            nums("speed", {3 * m})}},
      vk::fnv1a("reference-awake"));
}

struct PadRow {
  vk::u32 from;
  vk::u16 buttons;
  vk::i8 leftX, leftY, rightX, rightY;
};
// Held from each row's tick to the next: walks, turns, presses of A, B and the arrows.
constexpr PadRow kPadRows[] = {
    {0, 0, 0, 0, 0, 0},      {60, 0x0010, 0, 0, 0, 0},       {64, 0, 0, 0, 0, 0},
    {120, 0, 0, 100, 0, 0},  {300, 0x0001, -80, 60, 0, 0},   {420, 0x0020, 0, 0, 40, 0},
    {425, 0, 0, 0, 40, -30}, {600, 0x0004, 127, 0, 0, 0},    {700, 0x0014, 0, -127, 0, 0},
    {703, 0, 0, 0, 0, 0},    {800, 0x0008, 20, 20, -20, 20}, {1000, 0x0010, 0, 0, 0, 0},
    {1010, 0, 0, 0, 0, 0},
};

// The run's outside changes: a tween of the box, then a set, on fixed ticks.
void outsideChanges(vk::Space& space, vk::u32 tick) {
  // The tween is applied at ticks 200, 1400, 2600 and so on, and the set at 900, 2100 and so on.
  // Both are written as operation messages and applied before the tick's step.
  if (tick % kPadPeriod == 200) {
    const Bytes tween = writeOperations({{.op = kTween,
                                          .entity = "box",
                                          .props = nums("at", {2 * 4096, 3 * 4096, 0}),
                                          .ticks = 120,
                                          .ease = 1}});
    space.apply(tween.data(), tween.size());
  }
  if (tick % kPadPeriod == 900) {
    const Bytes set =
        writeOperations({{.entity = "box", .props = nums("size", {4096, 2048, 4096})}});
    space.apply(set.data(), set.size());
  }
}

}  // namespace

std::vector<ReferenceScene> referenceScenes() {
  std::vector<ReferenceScene> out;
  for (int i = 0; i < vk::kBuiltInCount; ++i) {
    const vk::BuiltInScene& s = vk::kBuiltIn[i];
    ReferenceScene r;
    r.bytes.assign(s.data, s.data + s.size);
    char name[24];
    // Built-ins carry only a name hash, so they are named by its eight hex digits: hash 0x1f gives
    // built-in-0000001f.
    std::snprintf(name, sizeof name, "built-in-%08x", static_cast<unsigned>(s.name));
    r.name = name;
    out.push_back(std::move(r));
  }
  out.push_back({"scripted", scriptedScene(), false, {}});
  // The pile scene is a single group; load adds its boxes, owned by that group's id.
  out.push_back({"pile", writeScene({{"pile", "group"}}, vk::fnv1a("reference-pile")), true, {}});
  // Only the awake scene carries a crew model. It is written from crewSpec and added to the
  // library under "crew" on load.
  out.push_back({"awake", awakeScene(), false, writeModel(crewSpec())});
  return out;
}

vk::Moment referenceStart() {
  vk::Moment m;
  m.year = 2024;
  m.month = 2;
  m.day = 28;
  m.hour = 23;
  m.minute = 59;
  m.second = 0;
  m.millisecond = 0;
  vk::resolve(m);
  return m;
}

vk::Pad referencePad(vk::u32 tick) {
  // The last row whose start is at or before the tick's place in the period wins, so rows must
  // stay sorted by `from`. Tick 1262 is 62 into the period and gets the row from 60, with 0x0010
  // held until 64.
  const vk::u32 at = tick % kPadPeriod;
  const PadRow* row = &kPadRows[0];
  for (const PadRow& r : kPadRows) {
    if (r.from <= at) row = &r;
  }
  vk::Pad pad;
  pad.buttons = row->buttons;
  pad.leftX = row->leftX;
  pad.leftY = row->leftY;
  pad.rightX = row->rightX;
  pad.rightY = row->rightY;
  return pad;
}

// The arena and pool are built over the buffers just allocated, and the library is pointed at the
// member pool.
ReferenceRun::ReferenceRun()
    : memory(kArenaBytes),
      arena(memory.data(), memory.size()),
      poolMemory(kPoolBytes),
      pool(poolMemory.data(), poolMemory.size()) {
  library.pool = &pool;
}

bool ReferenceRun::load(const ReferenceScene& s) {
  scene = &s;
  held = 0;
  // A fresh arena over the same buffer drops whatever the previous scene allocated. The new
  // library is then pointed at the pool again.
  arena = vk::Arena(memory.data(), memory.size());
  space = std::make_unique<vk::Space>();
  library = vk::Library();
  library.pool = &pool;
  // A scene with no crew bytes skips the library. A rejected model fails the load before the scene
  // is read.
  if (!s.crew.empty() && !library.add(vk::fnv1a("crew"), s.crew.data(), s.crew.size())) {
    return false;
  }
  if (!space->load(arena, s.bytes.data(), s.bytes.size(), library, referenceStart(), kReferenceSeed,
                   kExtra)) {
    return false;
  }
  // The ground goes in first, then the 200 dropped boxes, all owned by the pile entity's id. Any
  // failed add fails the load.
  if (!s.pile) return true;
  const vk::u32 owner = id("pile");
  if (vk::rigid::add(*space, owner, 0, groundBox()) < 0) return false;
  for (const vk::rigid::BodyDef& def : droppedBoxes()) {
    if (vk::rigid::add(*space, owner, 0, def) < 0) return false;
  }
  return true;
}

void ReferenceRun::step() {
  vk::Space& s = *space;
  outsideChanges(s, s.tick);
  const vk::Pad pad = referencePad(s.tick);
  // Only buttons down now but not on the previous tick count as pressed: held 0x0010 and pad
  // 0x0014 give 0x0004.
  const vk::u16 pressed = static_cast<vk::u16>(pad.buttons & ~held);
  held = pad.buttons;
  // The clock passed is the moment of the tick being stepped to, tick + 1.
  s.step(pad, pressed, vk::replay::clockAt(referenceStart(), s.tick + 1));
  if (scene != nullptr && scene->pile) vk::rigid::step(s);
}

bool ReferenceRun::play(vk::replay::Player& player) {
  vk::Space& s = *space;
  vk::Pad pad;
  vk::u16 pressed = 0;
  // The player supplies the pad and the pressed buttons. A false return ends play without
  // stepping.
  if (!player.before(s, pad, pressed)) return false;
  s.step(pad, pressed, vk::replay::clockAt(player.start(), s.tick + 1));
  if (scene != nullptr && scene->pile) vk::rigid::step(s);
  return true;
}

vk::u64 ReferenceRun::hash() const {
  // Pile scenes are hashed by their rigid bodies, and all other scenes by the space state.
  if (scene != nullptr && scene->pile) return vk::rigid::digest(*space);
  return vk::replay::stateHash(*space);
}

}  // namespace writers
