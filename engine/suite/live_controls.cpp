// Controls moved from outside: MIDI and OSC messages onto the heard scene's "control"
// entities, tempo entities following a clock, the sixteen slots that hand the changes out
// upstream at most ten times a second, and the screen made a controller.
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"

namespace vk {

using namespace literals;

namespace controls {

namespace {

// Caps each digit run so a long number cannot overflow i32: "700000" reaches 70000, is held at
// 65536, and the next step's 655369 is held at 65536 again.
constexpr i32 kSaturated = 65536;

// Commas count as spaces, so "cc 7, ch 2" reads as the four words cc, 7, ch, 2.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}

// The word [begin, end) as a number, or -1 when it is not all digits.
i32 number(const char* begin, const char* end) {
  // An empty word also gives -1.
  if (begin == end) return -1;
  i32 n = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    if (n > kSaturated) n = kSaturated;
  }
  return n;
}

// The length check comes first, so "ccx" does not match "cc" and memcmp never reads past the word.
bool is(const char* begin, const char* end, const char* word) {
  const std::size_t n = std::strlen(word);
  return static_cast<std::size_t>(end - begin) == n && std::memcmp(begin, word, n) == 0;
}

}  // namespace

// The keywords cc, note and ch take the word after them as their number; toggle, next and back set
// the mode; any other word is skipped. "cc 7 ch 2" gives cc 7 and channel 2.
MidiMatch readMidi(const char* text) {
  MidiMatch m;
  if (text == nullptr) return m;
  i32* wanting = nullptr;  // the number the next word gives
  const char* p = text;
  while (*p != 0) {
    while (*p != 0 && blank(*p)) ++p;
    if (*p == 0) break;
    const char* begin = p;
    while (*p != 0 && !blank(*p)) ++p;
    // The word after a keyword is always its number, even another keyword: "cc note 5" gives cc
    // -1, and the 5 is then skipped.
    if (wanting != nullptr) {
      *wanting = number(begin, p);
      wanting = nullptr;
    } else if (is(begin, p, "cc")) {
      wanting = &m.cc;
    } else if (is(begin, p, "note")) {
      wanting = &m.note;
    } else if (is(begin, p, "ch")) {
      wanting = &m.channel;
    } else if (is(begin, p, "toggle")) {
      m.mode = kMidiToggle;
    } else if (is(begin, p, "next")) {
      m.mode = kMidiNext;
    } else if (is(begin, p, "back")) {
      m.mode = kMidiBack;
    }
  }
  // A keyword with nothing after it, as in a text ending in "ch", gets -1.
  if (wanting != nullptr) *wanting = -1;
  return m;
}

}  // namespace controls

namespace {

constexpr int kButtons = 4;
constexpr std::size_t kLayoutChars = 36;

// No scene while watching; in wall mode, only the wall's open tile and only while it runs;
// otherwise the open scene once it has an arena.
const Space* heardOf(const Suite& s) {
  if (s.watching != 0) return nullptr;
  if (s.wallMode()) {
    const Wall* w = s.wall;
    if (w == nullptr || !Wall::inRange(w->open) || w->at(w->open).running == 0) return nullptr;
    return &w->at(w->open).scene;
  }
  return s.openScene.arena != nullptr ? &s.openScene : nullptr;
}

// Puts a change into its control's slot, or the least recently sent slot not waiting.
void queueChange(Suite& s, u32 entity, u32 slot, const Num* values, int count) {
  // A change to a control that already has a slot overwrites that slot, so a fast-moving control
  // takes one slot, not many.
  int chosen = -1;
  for (int i = 0; i < Suite::kControlSlots; ++i) {
    const Suite::ControlSlot& c = s.controlSlots[i];
    if (c.entity == entity && c.slot == slot) chosen = i;
  }
  if (chosen < 0) {
    for (int i = 0; i < Suite::kControlSlots; ++i) {
      const Suite::ControlSlot& c = s.controlSlots[i];
      if (c.waiting != 0) continue;
      // Among free slots, the one sent longest ago wins; on a tie the lower index is kept.
      if (chosen < 0 || c.lastSent < s.controlSlots[chosen].lastSent) chosen = i;
    }
    if (chosen < 0) return;  // sixteen wait already: the scene has its value all the same
    Suite::ControlSlot& c = s.controlSlots[chosen];
    c = Suite::ControlSlot();
    c.entity = entity;
    c.slot = slot;
  }
  Suite::ControlSlot& c = s.controlSlots[chosen];
  c.count = static_cast<u8>(count);
  c.value1 = values[0];
  // The second value is read only when count is 2.
  c.value2 = count == 2 ? values[1] : 0;
  c.waiting = 1;
}

i64 distance(i64 a, i64 b) {
  return a > b ? a - b : b - a;
}

}  // namespace

// In wall mode the slot is the open tile's index, so a receiver can tell tiles apart; otherwise it
// is 0.
Space* Suite::controlling(u32& slot) {
  Space* scene = heard();
  slot = scene != nullptr && wallMode() ? static_cast<u32>(wall->open) : 0;
  return scene;
}

void Suite::midi(u8 status, u8 data1, u8 data2) {
  const u8 kind = status & 0xF0;
  // Only note off, note on and control change are heard; the low nibble's channels 0..15 become
  // 1..16 to match "ch".
  if (kind != 0x80 && kind != 0x90 && kind != 0xB0) return;
  u32 slot = 0;
  Space* scene = controlling(slot);
  if (scene == nullptr) return;
  const i32 channel = (status & 0x0F) + 1;
  // A note on with velocity 0 counts as a release.
  const bool noteOn = kind == 0x90 && data2 > 0;
  for (i32 i = 0; i < scene->count; ++i) {
    Entity& e = scene->slots[i];
    if (e.live == 0 || e.kind != "control"_h) continue;
    const char* text = e.props.text("midi"_h);
    if (text == nullptr) continue;
    const controls::MidiMatch m = controls::readMidi(text);
    // A channel below 1, absent or unreadable, matches every channel.
    if (m.channel >= 1 && m.channel != channel) continue;
    const i64 bottom = e.props.at("range"_h, 0, 0);
    const i64 top = e.props.at("range"_h, 1, kOne);
    const i64 current = e.props.at("value"_h, 0, static_cast<Num>(bottom));
    i64 value = 0;
    if (kind == 0xB0) {
      if (m.cc != data1) continue;
      // Maps 0..127 onto the range: data2 64 over a range of 0..kOne gives 64·kOne/127, just over
      // half.
      value = bottom + (top - bottom) * data2 / 127;
    } else {
      if (m.note != data1) continue;
      switch (m.mode) {
        case controls::kMidiToggle:
          if (!noteOn) continue;
          // Toggle goes to the top when the current value is below the midpoint, otherwise to the
          // bottom.
          value = current < ((bottom + top) >> 1) ? top : bottom;
          break;
        case controls::kMidiNext:
        case controls::kMidiBack: {
          if (!noteOn) continue;
          const i64 step = e.props.num("step"_h, kOne);
          value = m.mode == controls::kMidiNext ? current + step : current - step;
          // Steps wrap: in a range of 0..3 with step 1, next from 3 gives 4, which becomes 0.
          if (value > top) value = bottom;
          if (value < bottom) value = top;
          break;
        }
        default:
          // A plain note holds the top while down and the bottom once released.
          value = noteOn ? top : bottom;
          break;
      }
    }
    const Num v = static_cast<Num>(value);
    moved(*scene, e, slot, &v, 1);
  }
}

void Suite::osc(const char* address, const Num* values, int count) {
  if (address == nullptr || values == nullptr || count < 1) return;
  u32 slot = 0;
  Space* scene = controlling(slot);
  if (scene == nullptr) return;
  const int n = count < 2 ? count : 2;
  for (i32 i = 0; i < scene->count; ++i) {
    Entity& e = scene->slots[i];
    if (e.live == 0 || e.kind != "control"_h) continue;
    const char* text = e.props.text("osc"_h);
    if (text == nullptr || std::strcmp(text, address) != 0) continue;
    const i64 bottom = e.props.at("range"_h, 0, 0);
    const i64 top = e.props.at("range"_h, 1, kOne);
    Num v[2] = {};
    for (int k = 0; k < n; ++k) {
      // Each OSC value is clamped to 0..kOne, then scaled onto the range in Q12.
      const i64 x = values[k] < 0 ? 0 : values[k] > kOne ? kOne : values[k];
      v[k] = static_cast<Num>(bottom + (((top - bottom) * x) >> 12));
    }
    moved(*scene, e, slot, v, n);
  }
}

// Sets the scene's value first, so the scene follows the control even when the change is never
// sent upstream; "send" 0 keeps it local.
void Suite::moved(Space& scene, Entity& control, u32 slot, const Num* values, int count) {
  if (values == nullptr || count < 1) return;
  const int n = count < 2 ? count : 2;
  const u32 id = control.id;
  scene.set(id, "value"_h, values, n);
  const Entity* e = scene.find(id);
  if (e == nullptr || e->props.num("send"_h, 1) == 0) return;
  queueChange(*this, id, slot, values, n);
}

bool Suite::controlled(ControlMessage& out) {
  for (ControlSlot& c : controlSlots) {
    if (c.waiting == 0) continue;
    // The first send of a slot goes out at once; after that, a slot waits kControlGap ticks since
    // its last send, and newer values overwrite it meanwhile.
    if (c.sentBefore != 0 && ticks - c.lastSent < kControlGap) continue;
    out = ControlMessage();
    // A 24-byte message: a four-byte tag, then entity, slot, count, first value and second value
    // (zero unless there are two).
    std::memcpy(out.bytes, "VKN1", 4);
    putU32(out.bytes + 4, c.entity);
    putU32(out.bytes + 8, c.slot);
    putU32(out.bytes + 12, c.count);
    putU32(out.bytes + 16, static_cast<u32>(c.value1));
    putU32(out.bytes + 20, c.count == 2 ? static_cast<u32>(c.value2) : 0);
    c.waiting = 0;
    c.sentBefore = 1;
    c.lastSent = ticks;
    // One message per call; the caller calls again until it gets false.
    return true;
  }
  return false;
}

void Suite::tempo(u8 source, Num bpm, u32 seconds, u32 milliseconds) {
  // Only sources 4 (MIDI clock) and 8 (Link) are heard.
  if (bpm < kOne || (source != 4 && source != 8)) return;
  u32 slot = 0;
  Space* scene = controlling(slot);
  if (scene == nullptr) return;
  const u32 follow = source == 4 ? "midi"_h : "link"_h;
  // 245760000 is 60000 ms times the Q12 one, so 120 bpm (491520) gives a 500 ms beat; the cap at
  // 600 bpm keeps the beat at no less than 100 ms.
  const i64 beatMs = i64{245760000} / (bpm < 2457600 ? bpm : 2457600);
  const u64 now = u64{seconds} * 1000 + milliseconds;
  for (i32 i = 0; i < scene->count; ++i) {
    Entity& e = scene->slots[i];
    if (e.live == 0 || e.kind != "tempo"_h || e.props.name("follow"_h, 0) != follow) continue;
    const int given = e.props.integer("beats"_h, 4);
    const i64 beats = given < 1 ? 1 : given > 64 ? 64 : given;
    // The position within a bar of `beats` beats: with 4 beats of 500 ms and now at 12345 ms, it
    // is 345, and the offset becomes 345·kOne/1000.
    const i64 position = static_cast<i64>(now % static_cast<u64>(beats * beatMs));
    const Num offset = static_cast<Num>((position / 1000) * kOne + (position % 1000) * kOne / 1000);
    // Small drifts are skipped: 204 is about 0.05 bpm and 15 about 3.7 ms in Q12; the default
    // offset of -kOne makes the first call always write.
    if (distance(bpm, e.props.num("bpm"_h, 0)) <= 204 &&
        distance(offset, e.props.num("offset"_h, -kOne)) <= 15) {
      continue;
    }
    const Num b = bpm;
    scene->set(e.id, "bpm"_h, &b, 1);
    scene->set(e.id, "offset"_h, &offset, 1);
    const Num values[2] = {bpm, offset};
    queueChange(*this, e.id, slot, values, 2);
  }
}

// Bits: 1 for a MIDI control, 2 for an OSC control, 4 for a tempo following MIDI and 8 for one
// following Link.
u32 Suite::controllers() const {
  const Space* scene = heardOf(*this);
  if (scene == nullptr) return 0;
  u32 bits = 0;
  for (i32 i = 0; i < scene->count; ++i) {
    const Entity& e = scene->slots[i];
    if (e.live == 0) continue;
    if (e.kind == "control"_h) {
      if (e.props.text("midi"_h) != nullptr) bits |= 1;
      if (e.props.text("osc"_h) != nullptr) bits |= 2;
    } else if (e.kind == "tempo"_h) {
      const u32 follow = e.props.name("follow"_h, 0);
      if (follow == "midi"_h) bits |= 4;
      if (follow == "link"_h) bits |= 8;
    }
  }
  return bits;
}

bool Suite::listening() const {
  if (wallMode()) return wall != nullptr && wall->listening();
  return openScene.arena != nullptr && openScene.listening != 0;
}

bool Suite::controller(const char* layout, int count, const char* const* pads,
                       const char* const* labels) {
  if (layout == nullptr) return false;
  // Holds "controller-" plus up to 36 layout characters and the terminator; longer layouts are cut
  // to 36.
  char name[sizeof("controller-") + kLayoutChars] = "controller-";
  std::size_t at = sizeof("controller-") - 1;
  for (std::size_t i = 0; i < kLayoutChars && layout[i] != 0; ++i) name[at++] = layout[i];
  name[at] = 0;
  u64 size = 0;
  const void* bytes = builtIn(fnv1a(name), size);
  // A layout without a scene leaves the screen as it was, the finger pad included.
  if (bytes == nullptr || !show(bytes, size)) return false;
  controllerMode = 1;
  // Buttons "button-1" to "button-4"; those past count are hidden, and a count above four still
  // shows only four.
  for (int i = 1; i <= kButtons; ++i) {
    char button[16] = "button-";
    button[7] = static_cast<char>('0' + i);
    button[8] = 0;
    const u32 id = fnv1a(button);
    const Num hidden = i <= count ? 0 : kOne;
    openScene.set(id, "hidden"_h, &hidden, 1);
    if (i > count) continue;
    if (pads != nullptr && pads[i - 1] != nullptr) {
      openScene.setName(id, "pad"_h, fnv1a(pads[i - 1]));
    }
    if (labels != nullptr && labels[i - 1] != nullptr) {
      // Copies the terminator too, making "button-1-label" from "button-1".
      std::memcpy(button + 8, "-label", 7);
      openScene.setText(fnv1a(button), "text"_h, labels[i - 1]);
    }
  }
  // Clears all finger state so touches begun before the switch do not carry into the controller.
  for (Finger& f : fingers) f = Finger();
  return true;
}

}  // namespace vk
