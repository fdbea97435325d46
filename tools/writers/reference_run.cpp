#include "tools/writers/reference_run.h"

#include <cstdio>

#include "engine/core/hash.h"
#include "engine/physics/rigid_world.h"
#include "engine/suite/built_in.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/pile_writer.h"
#include "tools/writers/props_writer.h"

namespace writers {

namespace {

constexpr vk::u64 kArenaBytes = 24 << 20;
constexpr vk::u64 kPoolBytes = 1 << 16;
constexpr int kExtra = 512;  // entities a scene may make beyond its own, as the suite loads them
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
    std::snprintf(name, sizeof name, "built-in-%08x", static_cast<unsigned>(s.name));
    r.name = name;
    out.push_back(std::move(r));
  }
  out.push_back({"scripted", scriptedScene(), false});
  out.push_back({"pile", writeScene({{"pile", "group"}}, vk::fnv1a("reference-pile")), true});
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
  arena = vk::Arena(memory.data(), memory.size());
  space = std::make_unique<vk::Space>();
  if (!space->load(arena, s.bytes.data(), s.bytes.size(), library, referenceStart(), kReferenceSeed,
                   kExtra)) {
    return false;
  }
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
  const vk::u16 pressed = static_cast<vk::u16>(pad.buttons & ~held);
  held = pad.buttons;
  s.step(pad, pressed, vk::replay::clockAt(referenceStart(), s.tick + 1));
  if (scene != nullptr && scene->pile) vk::rigid::step(s);
}

bool ReferenceRun::play(vk::replay::Player& player) {
  vk::Space& s = *space;
  vk::Pad pad;
  vk::u16 pressed = 0;
  if (!player.before(s, pad, pressed)) return false;
  s.step(pad, pressed, vk::replay::clockAt(player.start(), s.tick + 1));
  if (scene != nullptr && scene->pile) vk::rigid::step(s);
  return true;
}

vk::u64 ReferenceRun::hash() const {
  if (scene != nullptr && scene->pile) return vk::rigid::digest(*space);
  return vk::replay::stateHash(*space);
}

}  // namespace writers
