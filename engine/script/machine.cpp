// A script's machine: `prepare` builds a fresh one for a compiled program in the scene's
// arena, and `step` decides each tick which of the program's runs happen, in the order
// every screen keeps. The script kind calls both.
#include <cstring>

#include "engine/core/arena.h"
#include "engine/core/space.h"
#include "engine/script/run.h"

namespace vk::script {

bool prepare(Machine& machine, const Program& program, Arena& arena) {
  std::memset(static_cast<void*>(&machine), 0, sizeof machine);
  machine.random = 1;
  machine.rayPart = -1;
  machine.program = program;
  if (program.ok != 1) return false;

  // Every request in this order and alignment, so a scene's arena fills alike everywhere.
  auto take = [&arena](u64 count, u64 size, u64 align) -> void* {
    return count == 0 ? nullptr : arena.take(count * size, align);
  };
  machine.globals = static_cast<Value*>(take(program.globalCount, sizeof(Value), 4));
  const bool globalsOk = program.globalCount == 0 || machine.globals != nullptr;
  machine.listItems =
      globalsOk ? static_cast<Value*>(take(program.listItems, sizeof(Value), 4)) : nullptr;
  const bool itemsOk = globalsOk && (program.listItems == 0 || machine.listItems != nullptr);
  machine.lists = itemsOk ? static_cast<List*>(take(program.listCount, sizeof(List), 2)) : nullptr;
  const bool listsOk = itemsOk && (program.listCount == 0 || machine.lists != nullptr);
  machine.keptWords = listsOk ? static_cast<u8*>(arena.take(kKeptWordsBytes, 1)) : nullptr;
  machine.scratchWords =
      machine.keptWords ? static_cast<u8*>(arena.take(kScratchWordsBytes, 1)) : nullptr;
  machine.operations =
      machine.scratchWords ? static_cast<u8*>(arena.take(kOperationBytes, 4)) : nullptr;
  if (machine.operations == nullptr) {
    // A machine without its areas must never run: it stays not ready, and the next load
    // tries again.
    machine.program.ok = 0;
    return false;
  }

  machine.keptHalfSize = kKeptWordsBytes / 2;
  machine.scratchCapacity = kScratchWordsBytes;
  machine.operationCapacity = kOperationBytes;
  for (int g = 0; g < program.globalCount; ++g) machine.globals[g] = Value{};
  for (u32 i = 0; i < program.listItems; ++i) machine.listItems[i] = Value{};
  u16 first = 0;
  for (int k = 0; k < program.listCount; ++k) {
    const ListDeclaration& d = program.lists[k];
    machine.lists[k] = List{first, d.capacity, 0, 0, 0};
    first = static_cast<u16>(first + d.capacity);
    if (d.global < program.globalCount) machine.globals[d.global] = Value{kList, k};
  }
  return true;
}

namespace {

// The scene, entity and problem text the tick's runs share.
struct Context {
  Space& space;
  Entity& entity;
  char* problem;
  int problemSize;
};

// One run of code: the scratch words start empty and the run knows its side.
void run(Machine& m, const Context& at, u16 first, int locals, const Value* argument, u8 screen) {
  m.scratchUsed = 0;
  Run r;
  r.machine = &m;
  r.space = &at.space;
  r.entity = &at.entity;
  r.problem = at.problem;
  r.problemSize = at.problemSize;
  r.screen = screen;
  r.run(first, locals, argument);
  m.scratchUsed = 0;
}

// Whether a scene-wide handler runs this tick.
bool due(const Handler& h, const Machine& m, const Space& space, u16 pad) {
  const u32 tick = space.tick;
  switch (h.type) {
    case kOnTick:
      return true;
    case kEvery:
      return h.parameter != 0 && tick != m.startTick && (tick - m.startTick) % h.parameter == 0;
    case kOnPress:
      return space.pressed.tick + 1 == tick && space.pressed.action == h.parameter;
    case kOnKey:
      return (pad & h.parameter) != 0 && (m.previousPad & h.parameter) == 0;
    case kOnCue:
      return space.cueHeard(h.parameter);
    case kOnGesture:
      return (space.touch.gestures & h.parameter) != 0;
    default:
      return false;
  }
}

// Whether a per-player handler runs for slot j this tick.
bool dueFor(const Handler& h, const Machine& m, int j, u16 present, u16 buttons) {
  const u16 bit = static_cast<u16>(1u << j);
  switch (h.type) {
    case kOnJoin:
      return (present & bit) != 0 && (m.previousPlayers & bit) == 0;
    case kOnLeave:
      return (present & bit) == 0 && (m.previousPlayers & bit) != 0;
    case kOnKey:
      return (buttons & h.parameter) != 0 && (m.previousPlayerPads[j] & h.parameter) == 0;
    default:
      return false;
  }
}

}  // namespace

void step(Machine& m, Space& space, Entity& entity, char* problem, int problemSize) {
  if (m.program.ok != 1) return;
  const Context at{space, entity, problem, problemSize};
  m.sharedSteps = 0;
  m.screenSteps = 0;
  m.stop = 0;

  u16 present = 0;
  u16 buttons[kMaxPlayers] = {};
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (space.players[j].in == 0) continue;
    present = static_cast<u16>(present | (1u << j));
    buttons[j] = space.players[j].pad.buttons;
  }
  const u16 pad = space.pad.buttons;
  const Program& p = m.program;

  // The first step: the top level, then the start handlers. Keys held now do not count as
  // pressed, and every player present now joins.
  if (!m.started) {
    m.started = 1;
    m.startTick = space.tick;
    m.previousPad = pad;
    std::memcpy(m.previousPlayerPads, buttons, sizeof buttons);
    m.previousPlayers = 0;
    const u32 seed = entity.seed ^ 0x5c71du;
    m.random = seed != 0 ? seed : 0x9e3779b9u;
    run(m, at, p.topStart, 0, nullptr, 0);
    for (int i = 0; i < p.handlerCount && !m.stop; ++i) {
      const Handler& h = p.handlers[i];
      if (h.type == kOnStart) run(m, at, h.first, h.locals, nullptr, h.side);
    }
  }

  for (int i = 0; i < p.handlerCount && !m.stop; ++i) {
    const Handler& h = p.handlers[i];
    if (h.perPlayer == 0) {
      if (due(h, m, space, pad)) run(m, at, h.first, h.locals, nullptr, h.side);
      continue;
    }
    for (int j = 0; j < kMaxPlayers && !m.stop; ++j) {
      if (!dueFor(h, m, j, present, buttons[j])) continue;
      const Value number{kNumber, (j + 1) * kOne};
      run(m, at, h.first, h.locals, h.perPlayer == 2 ? &number : nullptr, h.side);
    }
  }

  m.previousPad = pad;
  std::memcpy(m.previousPlayerPads, buttons, sizeof buttons);
  m.previousPlayers = present;
}

}  // namespace vk::script
