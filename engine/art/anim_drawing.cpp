// The drawing as the host of an animation machine: its parts are its named nodes and shapes,
// their values those of the drawing's value API, and the pointer answers the drawing as one
// whole (its listeners respond on "self", "all" or "any").
#include <cstring>

#include "engine/art/anim.h"
#include "engine/art/drawing_kind.h"
#include "engine/art/machines.h"
#include "engine/core/hash.h"
#include "engine/core/pick.h"
#include "engine/core/space.h"

namespace vk::anim {
namespace {

using namespace literals;

constexpr int kAncestors = Pick::kMaxAncestors;  // 8
constexpr i16 kWhole = 0x7FFF;                   // the part a pick of the drawing gives

// This is the context that every callback below gets; the target built from it points at it, so it
// must outlive that target.
struct Host {
  Space* space;
  Entity* entity;
};

// "angle" is an alias for the drawing's rotation; every other value name passes through unchanged.
u32 asDrawing(u32 valueName) {
  return valueName == "angle"_h ? "rotation"_h : valueName;
}

// Every name the drawing finds is reported as part 0. Get and set ignore the part index and
// address the part by its name instead.
int drawingPart(void* context, u32 name) {
  const Host& h = *static_cast<Host*>(context);
  return drawing::find(*h.space, *h.entity, name) != 0 ? 0 : -1;
}

// Only these names count as numbers, so no value is ever reported as a name (2).
u8 drawingValue(void*, u32 name) {
  static constexpr u32 kNumbers[] = {"x"_h,           "y"_h,         "rotation"_h, "angle"_h,
                                     "scale"_h,       "scaleX"_h,    "scaleY"_h,   "opacity"_h,
                                     "strokeWidth"_h, "trimStart"_h, "trimEnd"_h,  "trimOffset"_h};
  for (u32 n : kNumbers)
    if (n == name) return 1;
  return 0;
}

// Besides the drawing's own properties, any property that every kind has is also reserved.
bool drawingOwn(void*, u32 name) {
  static constexpr u32 kOwn[] = {"layer"_h, "unlit"_h, "poseBlend"_h, "size"_h, "art"_h,
                                 "poses"_h, "pose"_h,  "image"_h,     "bias"_h};
  for (u32 n : kOwn)
    if (n == name) return true;
  return everyKind(name);
}

bool drawingGet(void* context, int, u32 part, u32 value, Num& v, u32&) {
  const Host& h = *static_cast<Host*>(context);
  return drawing::get(*h.space, *h.entity, part, asDrawing(value), v);
}

void drawingSet(void* context, int, u32 part, u32 value, Num v, u32) {
  const Host& h = *static_cast<Host*>(context);
  drawing::set(*h.space, *h.entity, part, asDrawing(value), v);
}

// The pointer answers for the drawing as a whole. A hit on the entity itself, or on anything whose
// first `kAncestors` ancestors include it, gives `kWhole`. A failed pick or a pick of id 0 gives
// -1. The count is capped so the ancestor array is never read past its length.
int drawingUnder(void* context, Num x, Num y) {
  const Host& h = *static_cast<Host*>(context);
  Pick pick;
  if (!h.space->pick(x, y, h.space->aspect, pick) || pick.id == 0) return -1;
  if (pick.id == h.entity->id) return kWhole;
  const int count = pick.count < kAncestors ? pick.count : kAncestors;
  for (int i = 0; i < count; ++i)
    if (pick.ancestors[i] == h.entity->id) return kWhole;
  return -1;
}

// `parts` and `partName` stay null, which `Target` allows.
Target drawingTarget(Host& host) {
  Target t;
  t.context = &host;
  t.part = drawingPart;
  t.value = drawingValue;
  t.own = drawingOwn;
  t.get = drawingGet;
  t.set = drawingSet;
  t.under = drawingUnder;
  return t;
}

}  // namespace

// This rounds the tick down to the start of its pose frame at `poseRate` frames per 60 ticks. For
// rate 12, tick 7 gives 7 * 12 / 60 = 1, then 1 * 60 / 12 = 5, so ticks 5..9 all give 5. `step`
// therefore snapshots only when this value moves on. A rate of 0 or less gives every tick.
u32 heldTick(const Space& space) {
  if (space.poseRate <= 0) return space.tick;
  const u64 rate = static_cast<u64>(space.poseRate);
  return static_cast<u32>(static_cast<u64>(space.tick) * rate / 60 * 60 / rate);
}

void stepDrawing(Space& space, Entity& e, Kept& kept, u32 artStamp, bool artReady) {
  const char* animations = nullptr;
  const char* machine = nullptr;
  {
    const TraceKind trace(0);
    animations = e.props.text("animations"_h);
    machine = e.props.text("machine"_h);
  }
  // A null text and an empty text hash alike, so going from one to the other does not trigger a
  // re-read.
  const u32 animationsHash = fnv1a(animations ? animations : "");
  const u32 machineHash = fnv1a(machine ? machine : "");
  Host host{&space, &e};
  Target target = drawingTarget(host);
  // The machine is read again only when either text or the art changes; otherwise the existing
  // machine keeps stepping.
  if (animationsHash != kept.animationsHash || machineHash != kept.machineHash ||
      artStamp != kept.artStamp) {
    kept.animationsHash = animationsHash;
    kept.machineHash = machineHash;
    kept.artStamp = artStamp;
    // `ready` is cleared before reading, so a failed or skipped read leaves nothing stepping or
    // posing.
    kept.ready = 0;
    if (artReady && (animations || machine)) {
      // The machine's room is taken from the scene's arena once, zeroed, and reused by later
      // re-reads.
      if (!kept.machine && space.arena) {
        if (void* room = space.arena->take(sizeof(Machine), 8)) {
          std::memset(room, 0, sizeof(Machine));
          kept.machine = static_cast<Machine*>(room);
        }
      }
      if (!kept.machine) {
        putProblem(space, e, "machine", "no room for it in this scene", 0);
      } else {
        int which = 0, line = 0;
        const char* problem = read(*kept.machine, animations, machine, target, which, line);
        if (problem) {
          putProblem(space, e, which ? "machine" : "animations", problem, line);
        } else {
          kept.ready = 1;
          // After a good read, a stored problem is cleared only if it starts with "ma" or "an";
          // any other problem stays.
          const char* old = e.props.text("problem"_h);
          if (old && (std::strncmp(old, "ma", 2) == 0 || std::strncmp(old, "an", 2) == 0))
            putProblem(space, e, "", nullptr, 0);
        }
      }
    }
  }
  // Here -1 means no direct animation is played, at speed `kOne`.
  if (kept.ready && kept.machine)
    step(*kept.machine, space, e, target, -1, 0, kOne, heldTick(space));
}

void poseDrawing(Space& space, Entity& e, Kept& kept) {
  if (!kept.ready || !kept.machine) return;
  const Machine& m = *kept.machine;
  // Each part value the machine names is unset before `pose`, because `pose` does not write part
  // values that no layer touches.
  for (int i = 0; i < m.partValueCount; ++i)
    drawing::unset(space, e, m.partValues[i].partName, asDrawing(m.partValues[i].valueName));
  Host host{&space, &e};
  Target target = drawingTarget(host);
  pose(m, target);
}

}  // namespace vk::anim
