// The timeline: the open scene played, paused, sped up, looped and scrubbed like a film. A
// scene is deterministic, so any tick is reached again by restoring an earlier snapshot and
// stepping on with an empty pad; snapshots sit in memory the shell gives, at tick 0 and then
// at a thinning row of later ticks, so a jump re-steps a bounded number of ticks. The film is
// read from the scene: a camera with "shot" children.
#include <cstdint>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/look/shots.h"
#include "engine/sound/music_views.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"

namespace vk {

using namespace literals;

namespace {

// Keeps a quarter of the scene and 64 KiB of growth room in every slot, in whole 16 bytes.
u64 slotFor(u64 snapshot) {
  return (snapshot + snapshot / 4 + 65551) & ~u64{15};
}

u16 clampTicks(i32 ticks) {
  return static_cast<u16>(ticks < 0 ? 0 : ticks > 65535 ? 65535 : ticks);
}

bool liveInput(const Pad& pad, u16 pressed) {
  return pressed != 0 || pad.buttons != 0 || pad.leftX != 0 || pad.leftY != 0 || pad.rightX != 0 ||
         pad.rightY != 0 || pad.leftTrigger != 0 || pad.rightTrigger != 0;
}

bool hasShotChild(const Space& scene, u32 camera) {
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live != 0 && e.kind == "shot"_h && e.parent == camera) return true;
  }
  return false;
}

// The byte of the shared hearing that tells whether the microphone's record is valid.
constexpr int kMicrophoneValid = 16;

}  // namespace

// ---- The film --------------------------------------------------------------------------------

Film::Film(const Space& scene) {
  // 1. The last camera that has shots, can be placed and begins within the hour.
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.kind != "camera"_h || !hasShotChild(scene, e.id)) continue;
    const TraceKind trace("camera"_h);
    Mat34 placement;
    if (!scene.placed(e, placement)) continue;
    if (e.props.num("begin"_h, 0) < kLatestBegin) camera = &e;
  }
  if (camera == nullptr) return;

  // 2. Its shots in slot order, each at least 0 ticks long.
  i64 sum = 0;
  for (i32 i = 0; i < scene.count && count < kMaxClips; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0 || e.kind != "shot"_h || e.parent != camera->id) continue;
    const TraceKind trace("shot"_h);
    shots[count] = &e;
    lengths[count] = static_cast<u32>(secondsToTicks(e.props.num("seconds"_h, 4 * kOne)));
    starts[count] = static_cast<u32>(sum);
    sum += lengths[count];
    count += 1;
  }
  // 64 clips of the longest seconds a Num holds still sum below 2^31.
  total = static_cast<i32>(sum);

  // 3. Where it begins and whether it loops.
  const TraceKind trace("camera"_h);
  begin = secondsToTicks(camera->props.num("begin"_h, 0));
  loops = camera->props.integer("loop"_h, 0) != 0 && total > 0 ? 1 : 0;
}

Clip Film::clip(int i) const {
  Clip c;
  if (i < 0 || i >= count) return c;
  const Entity& e = *shots[i];
  const TraceKind trace("shot"_h);
  c.id = e.id;
  c.start = static_cast<i32>(i64{begin} + starts[i]);
  c.ticks = static_cast<i32>(lengths[i]);
  c.by = e.props.name("by"_h, "cut"_h);
  c.dip = clampTicks(secondsToTicks(e.props.num("dip"_h, 0)));
  c.flash = clampTicks(secondsToTicks(e.props.num("flash"_h, 0)));
  c.dissolve = clampTicks(secondsToTicks(e.props.num("dissolve"_h, 0)));
  c.label = e.props.text("label"_h);
  return c;
}

u32 Film::length() const {
  return camera != nullptr && total > 0 ? static_cast<u32>(i64{begin} + total) : 0;
}

int Film::current(i64 tick, bool* wrapped) const {
  if (wrapped != nullptr) *wrapped = false;
  i64 r = tick - begin;
  if (r < 0 || count == 0 || total <= 0) return -1;
  if (loops != 0) {
    if (wrapped != nullptr) *wrapped = r >= total;
    r %= total;
  }
  for (int i = 0; i < count; ++i) {
    if (r < i64{starts[i]} + lengths[i]) return i;
  }
  return count - 1;
}

// ---- Memory and snapshots ------------------------------------------------------------------

bool Suite::timeline(void* memory, u64 size) {
  // Slots laid out over other memory would be read and written past its end: the timeline
  // begins again over the new memory with the next sent scene.
  if (memory != timelineMemory || size != timelineSize) timelineOn = 0;
  timelineMemory = static_cast<u8*>(memory);
  timelineSize = memory != nullptr ? size : 0;
  timelineWanted = memory != nullptr && size != 0 ? 1 : 0;
  if (timelineWanted == 0) timelineOn = 0;
  return memory != nullptr;
}

bool Suite::timedSlots() {
  timelineOn = 0;
  if (openScene.arena == nullptr) return false;
  const u64 size = slotFor(openScene.snapshotBytes());
  if (timelineSize < size) return false;
  const u64 fit = timelineSize / size;
  slotSize = size;
  slotCount = static_cast<i32>((fit < kMaxSlots + 1 ? fit : kMaxSlots + 1) - 1);
  keepInterval = kFirstInterval;
  std::memset(kept, 0, sizeof kept);
  if (!openScene.snapshot(slot(0), slotSize)) return false;
  timelineOn = 1;
  justSeeked = 0;
  liveChanged = 0;
  rateFraction = 0;
  return true;
}

bool Suite::timedBegin() {
  timelineOn = 0;
  if (timelineWanted == 0 || openScene.recorder != nullptr || watching != 0) return false;
  return timedSlots();
}

int Suite::snapshotsKept() const {
  int n = 0;
  for (int i = 0; i < slotCount; ++i) n += kept[i] != 0 ? 1 : 0;
  return n;
}

void Suite::timedKeep() {
  // 1.
  const u32 t = openScene.tick;
  if (slotCount <= 0 || t == 0 || liveChanged != 0) return;
  // 2-3. Past the last slot, every second snapshot goes and the interval doubles. With at
  // least one slot the interval stops doubling by 2^31, as t / 2^31 is at most 1.
  u64 b = 0;
  for (;;) {
    const u64 d = keepInterval;
    if (d == 0 || t % d != 0) return;
    b = t / d;
    if (b <= static_cast<u64>(slotCount)) break;
    const int half = slotCount / 2;
    for (int i = 0; i < half; ++i) {
      kept[i] = kept[2 * i + 1];
      if (kept[i] != 0) std::memcpy(slot(i + 1), slot(2 * i + 2), slotSize);
    }
    for (int i = half; i < slotCount; ++i) kept[i] = 0;
    keepInterval = static_cast<u32>(d * 2);
  }
  // 4.
  if (kept[b - 1] != 0 || slotSize < openScene.snapshotBytes()) return;
  kept[b - 1] = openScene.snapshot(slot(static_cast<int>(b)), slotSize) ? 1 : 0;
}

// ---- Stepping ------------------------------------------------------------------------------

void Suite::restep(const Pad& pad, u16 pressed, bool keep) {
  openScene.unease = 0;
  openScene.uneaseTicks = 0;
  openScene.quiet = 0;
  openScene.aspect = aspect;
  openScene.step(pad, pressed, replay::clockAt(timelineMoment, openScene.tick + 1));
  if (keep) timedKeep();
}

void Suite::stepOnce(const Pad& pad, u16 pressed) {
  restep(pad, pressed, true);
}

void Suite::hushed() {
  openScene.noteCount = 0;
  openScene.sayingCount = 0;
  openScene.cueCount = 0;
  openScene.outboxUsed = 0;
  openScene.goRequest = 0;
  openScene.outgoing.entity = 0;
  openScene.outgoing.action = 0;
}

bool Suite::takesPad() const {
  if (openScene.arena == nullptr) return false;
  return openScene.hasButtons != 0 || openScene.padMoved != 0 || holds != 0 ||
         controls::holds(openScene);
}

u32 Suite::filmLength(bool* loops) const {
  if (loops != nullptr) *loops = false;
  if (timelineOn == 0 || takesPad()) return 0;
  const Film film(openScene);
  if (loops != nullptr) *loops = film.loops != 0;
  return film.length();
}

bool Suite::timedStep(const Pad& pad, u16 pressed) {
  // 1. Only a scene that takes the pad is given it.
  const bool takes = takesPad();
  const Pad given = takes ? pad : Pad();
  const u16 down = takes ? pressed : 0;
  const bool live = takes && liveInput(pad, pressed);

  // 2-4. The tick after a seek shows the sought tick.
  if (justSeeked != 0) {
    justSeeked = 0;
    return false;
  }
  if (timelinePlaying == 0) return false;
  rateFraction += playbackRate;
  const i32 steps = rateFraction >> 12;
  rateFraction &= 4095;

  // 5-6.
  bool loops = false;
  const u32 length = filmLength(&loops);
  if (steps <= 0) return false;
  const bool openEnded = length == 0 || loops;

  // 7.
  for (i32 i = 0; i < steps; ++i) {
    if (loopEnd > loopStart && openScene.tick >= loopEnd) {
      seek(loopStart);
      justSeeked = 0;
    } else if (!openEnded && openScene.tick >= length) {
      timelinePlaying = 0;
      return i > 0;
    }
    const bool heard = openScene.listening != 0 && shared[kMicrophoneValid] != 0;
    if (live || heard) liveChanged = 1;
    openScene.sharedInputs = shared;
    restep(given, i == 0 ? down : 0, true);
    if (musicSpace() == &openScene) collectMusic(openScene);
  }
  return true;
}

// ---- Seeking and play ------------------------------------------------------------------------

bool Suite::seek(u32 tick) {
  // 1-2. The latest kept snapshot at or before the target.
  if (timelineOn == 0) return false;
  const u32 target = tick < kLongestSeek ? tick : kLongestSeek;
  int best = 0;
  u64 bestTick = 0;
  for (int i = 0; i < slotCount; ++i) {
    const u64 at = u64{keepInterval} * static_cast<u64>(i + 1);
    if (kept[i] != 0 && at >= bestTick && at <= target) {
      best = i + 1;
      bestTick = at;
    }
  }
  // 3. Forward from where the scene stands when it can.
  if (liveChanged != 0 || openScene.tick > target || openScene.tick < bestTick) {
    if (!openScene.restore(slot(best), slotSize)) return false;
    liveChanged = 0;
  }
  // 4-5. Re-stepped ticks neither sound nor send anything.
  openScene.sharedInputs = nullptr;
  while (openScene.tick < target) restep(Pad(), 0, true);
  hushed();
  justSeeked = 1;
  rateFraction = 0;
  seekCount += 1;
  fade = 255;
  return true;
}

void Suite::play(bool on) {
  if (timelineOn == 0) return;
  if (on) {
    bool loops = false;
    const u32 length = filmLength(&loops);
    if (length != 0 && timelinePlaying == 0 && !loops && loopEnd <= loopStart &&
        openScene.tick >= length) {
      seek(0);
    }
  }
  timelinePlaying = on ? 1 : 0;
  rateFraction = 0;
}

void Suite::loop(u32 start, u32 end) {
  loopStart = start;
  loopEnd = end > start ? end : start;
  const bool within = openScene.tick >= start && openScene.tick < end;
  if (end > start && timelineOn != 0 && !within) seek(start);
}

bool Suite::timedOps(const void* operations, u64 size, int& refused) {
  // 1. Back to tick 0.
  refused = 0;
  if (timelineOn == 0) return false;
  const u32 t = openScene.tick;
  if (!openScene.restore(slot(0), slotSize)) return false;

  // 2. The operations join the scene's past.
  const u32 before = openScene.problems;
  const bool applied = openScene.apply(operations, size);
  const u32 grown = openScene.problems - before;
  refused = grown > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(grown);
  std::memset(kept, 0, sizeof kept);
  liveChanged = 0;

  // 3-4. A scene grown past its slot has the slots set up again, or runs on without them.
  bool ready = false;
  if (openScene.snapshotBytes() > slotSize) {
    timelineOn = 0;
    ready = timelineWanted != 0 && openScene.recorder == nullptr && watching == 0 && timedSlots();
  } else {
    ready = openScene.snapshot(slot(0), slotSize);
    timelineOn = ready ? 1 : 0;
  }
  if (!ready) {
    timelineOn = 0;
    openScene.sharedInputs = nullptr;
    while (openScene.tick < t) restep(Pad(), 0, false);
    hushed();
    return applied;
  }
  seek(t);
  return applied;
}

// ---- Clips, transitions, the description and time messages -------------------------------------

int Suite::shots(Clip* out, int max) const {
  if (timelineOn == 0) return 0;
  const Film film(openScene);
  for (int i = 0; out != nullptr && i < max && i < film.count; ++i) out[i] = film.clip(i);
  return film.count;
}

i64 Suite::keptFor(u32 tick) const {
  // 1-3.
  if (timelineOn == 0) return -1;
  const Film film(openScene);
  bool wrapped = false;
  const int i = film.current(tick, &wrapped);
  if (i < 0 || (i == 0 && !wrapped)) return -1;
  i64 r = i64{tick} - film.begin;
  if (film.loops != 0) r %= film.total;

  // 4-5. How the picture changes into the clip.
  const Clip c = film.clip(i);
  int ticks = 0;
  const u32 change = parts::shotChange(openScene, *film.camera, *film.shots[i], ticks);
  const i64 off = r - film.starts[i];
  bool inTransition = false;
  if (change == "slide"_h || change == "whip"_h || change == "tear"_h || change == "dissolve"_h) {
    inTransition = off < ticks;
    if (!inTransition && c.dissolve == 0) return -1;
  } else if (c.dissolve == 0) {
    return -1;
  }
  // 6. The last tick before the clip began.
  if ((inTransition || off < c.dissolve) && i64{tick} >= off + 1) return i64{tick} - off - 1;
  return -1;
}

namespace {

using Out = music::Json;

// Ticks as seconds with three decimals.
void seconds(Out& o, i64 ticks) {
  const i64 m = (ticks * 1000 + 28) / 60;
  o.thousandths(static_cast<u64>(m < 0 ? 0 : m));
}

const char* byName(u32 hash) {
  static constexpr const char* kNames[] = {"cut",        "in",        "out",    "inout", "glide",
                                           "anticipate", "overshoot", "spring", "linear"};
  for (const char* n : kNames) {
    if (fnv1a(n) == hash) return n;
  }
  return "cut";
}

void clipJson(Out& o, const Clip& c, int index) {
  o.put('{');
  o.key("index");
  o.whole(index);
  o.put(',');
  o.key("id");
  o.hex(c.id);
  o.put(',');
  o.key("start");
  seconds(o, c.start);
  o.put(',');
  o.key("seconds");
  seconds(o, c.ticks);
  o.put(',');
  o.key("startTick");
  o.whole(c.start);
  o.put(',');
  o.key("ticks");
  o.whole(c.ticks);
  o.put(',');
  o.key("by");
  o.quoted(byName(c.by));
  const struct {
    const char* name;
    u16 ticks;
  } changes[] = {{"dip", c.dip}, {"flash", c.flash}, {"dissolve", c.dissolve}};
  for (const auto& change : changes) {
    if (change.ticks == 0) continue;
    o.put(',');
    o.key(change.name);
    seconds(o, change.ticks);
  }
  if (c.label != nullptr && c.label[0] != 0) {
    o.put(',');
    o.key("label");
    o.quoted(c.label);
  }
  o.put('}');
}

}  // namespace

u64 Suite::timelineJson(char* out, u64 capacity) const {
  if (out == nullptr || capacity == 0) return 0;
  Out o{out, capacity, 0, true};
  if (timelineOn == 0) {
    o.raw("{\"timed\":false}");
  } else {
    const Film film(openScene);
    bool loops = false;
    const u32 length = filmLength(&loops);
    o.raw("{\"timed\":true,\"tick\":");
    o.whole(openScene.tick);
    o.raw(",\"t\":");
    seconds(o, openScene.tick);
    o.raw(",\"playing\":");
    o.raw(timelinePlaying != 0 ? "true" : "false");
    o.raw(",\"rate\":");
    o.thousandths(static_cast<u64>(i64{playbackRate < 0 ? 0 : playbackRate} * 1000 / kOne));
    o.raw(",\"length\":");
    seconds(o, length);
    o.raw(",\"lengthTicks\":");
    o.whole(length);
    o.raw(",\"loops\":");
    o.raw(film.loops != 0 ? "true" : "false");
    o.raw(",\"loop\":");
    if (loopEnd > loopStart) {
      o.put('[');
      seconds(o, loopStart);
      o.put(',');
      seconds(o, loopEnd);
      o.put(']');
    } else {
      o.raw("null");
    }
    o.raw(",\"shot\":");
    o.whole(film.current(openScene.tick));
    o.raw(",\"exact\":");
    o.raw(liveChanged != 0 ? "false" : "true");
    o.raw(",\"lanes\":[{\"lane\":\"shots\",\"camera\":");
    if (film.camera != nullptr) {
      o.hex(film.camera->id);
    } else {
      o.raw("null");
    }
    o.raw(",\"clips\":[");
    for (int i = 0; i < film.count; ++i) {
      if (i > 0) o.put(',');
      clipJson(o, film.clip(i), i);
    }
    o.raw("]}");
    // The music lanes follow in the rest of the buffer, each with its comma.
    if (o.ok) {
      const u64 room = capacity - o.length;
      const u64 written = music::lanes(openScene, out + o.length, room);
      if (written >= room) {
        o.ok = false;
      } else {
        o.length += written;
      }
    }
    o.raw("]}");
  }
  if (!o.ok) {
    out[0] = 0;
    return 0;
  }
  out[o.length] = 0;
  return o.length;
}

bool Suite::timeMessage(const void* message, u64 size) {
  // 1.
  const auto* p = static_cast<const u8*>(message);
  if (p == nullptr || reinterpret_cast<std::uintptr_t>(p) % 4 != 0 || size < 16 ||
      std::memcmp(p, "VKT1", 4) != 0 || timelineOn == 0) {
    return false;
  }
  const u8 kind = p[4];
  const i32 value = static_cast<i32>(readU32(p + 8));
  const i32 second = static_cast<i32>(readU32(p + 12));
  auto atLeast0 = [](i64 v) {
    return static_cast<u32>(v < 0 ? 0 : v > 0xFFFFFFFF ? 0xFFFFFFFF : v);
  };
  switch (kind) {
    case 1:
      play(true);
      break;
    case 2:
      timelinePlaying = 0;
      rateFraction = 0;
      break;
    case 3:
    case 8:
      seek(atLeast0(value));
      break;
    case 4: {
      const i32 v = value < 250 ? 250 : value > 2000 ? 2000 : value;
      playbackRate = v * kOne / 1000;
      break;
    }
    case 5: {
      const u32 start = atLeast0(value);
      const u32 end = atLeast0(second);
      loopStart = start;
      loopEnd = end > start ? end : start;
      const bool within = openScene.tick >= start && openScene.tick < end;
      if (i64{second} > i64{start} && !within) seek(start);
      break;
    }
    case 6: {
      const Film film(openScene);
      if (value < 0 || value >= film.count) return false;
      seek(atLeast0(film.clip(value).start));
      break;
    }
    case 7:
      timelinePlaying = 0;
      rateFraction = 0;
      seek(atLeast0(i64{openScene.tick} + value));
      break;
    default:
      break;  // kinds this screen does not know are accepted and ignored
  }
  return true;
}

}  // namespace vk
