// The scene's music entities turned into the sound engine's setup record, and the serial of
// everything that record is made from.
#include "engine/sound/mixer_description.h"

#include <cstring>
#include <iterator>

#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/sound/general_midi.h"

namespace vk::music {

using namespace literals;

namespace {

// Builds the sound engine's setup record from the live scene, and a serial over the same inputs.
// describe() resets the setup's counts and pool. Then, in slot order, a Describer opens a group
// for each sequence and for each score that carries an instrument, holding its effects, its bus
// children, a strip for the owner and one strip per track child. A strip's or an effect's
// parameters are its property records minus the kinds' vocabulary and the common schema rows.
// Names and numbers point into the records, while programs and text hashes take words from the
// setup's pool. kMix is the multiplier setupSerial uses to fold in each property's type.
constexpr u32 kMix = 0x502c3f11u;
constexpr int kTextWords = 8;  // pool words a text parameter takes
constexpr int kPrograms = 128;
constexpr const char* kDefaultBank = "generaluser-gs";

// The kinds' own vocabulary, which is never a plugin parameter.
constexpr u32 kNotParams[] = {
    "about"_h,  "bank"_h,   "bar"_h,        "barPhase"_h, "beats"_h,   "begin"_h,
    "bus"_h,    "bypass"_h, "channel"_h,    "chord"_h,    "chordAt"_h, "chordVelocity"_h,
    "effect"_h, "hold"_h,   "instrument"_h, "label"_h,    "live"_h,    "loop"_h,
    "loops"_h,  "meter"_h,  "midi"_h,       "mute"_h,     "name"_h,    "notes"_h,
    "pan"_h,    "patch"_h,  "playing"_h,    "problem"_h,  "send"_h,    "tempo"_h,
    "timbre"_h, "track"_h,  "transpose"_h,  "volume"_h,
};

// What a sequence writes each tick, and its notes, which the engine never sees.
constexpr u32 kNotSerial[] = {"playing"_h, "barPhase"_h, "bar"_h,
                              "beats"_h,   "problem"_h,  "notes"_h};

bool listed(const u32* list, int n, u32 key) {
  for (int i = 0; i < n; ++i) {
    if (list[i] == key) return true;
  }
  return false;
}

// True when key equals the fnv1a of a common schema row's name, so properties every kind shares
// never become parameters; the row names are hashed again on each call.
bool common(u32 key) {
  int count = 0;
  const schema::PropRow* rows = schema::common(count);
  for (int i = 0; i < count; ++i) {
    if (fnv1a(rows[i].name) == key) return true;
  }
  return false;
}

// Walks an entity's property records in their stored order.
template <typename Visit>
void eachRecord(const Entity& e, Visit visit) {
  // Records sit end to end in props.bytes, each p->size() bytes long. The walk stops once a record
  // header no longer fits in used, or a record would run past it, so a cut-off tail is never
  // visited. Key-0 records are stepped over unvisited, and a visit returning false ends the walk.
  for (u32 at = 0; at + sizeof(Prop) <= e.props.used;) {
    const auto* p = reinterpret_cast<const Prop*>(e.props.bytes + at);
    if (at + p->size() > e.props.used) return;
    if (p->key != 0 && !visit(*p)) return;
    at += p->size();
  }
}

// Hands out n contiguous words and advances the shared used counter, or gives nullptr and leaves
// the counter alone when fewer than n remain: with used at kPoolWords - 3, take(pool, 8) fails.
// Words come back only when describe() zeroes poolUsed.
u32* take(Pool pool, int n) {
  if (*pool.used + n > sound::kPoolWords) return nullptr;
  u32* w = pool.words + *pool.used;
  *pool.used = static_cast<u16>(*pool.used + n);
  return w;
}

// Gives a 1-based General MIDI program, or 0 when the record can't be read as one. A number is
// shifted right 12 bits and clamped to 1..128: 14336 gives 3, 0 gives 1 and 600000 gives 128. A
// name's first hash, or the hash of a text's string, is compared with fnv1a of each name in
// sound::gm::kPrograms; no match gives 0.
int programOf(const Prop& p) {
  if (p.words() == 0) return 0;
  u32 hash = 0;
  if (p.type == kPropNumbers) {
    const int n = p.nums()[0] >> 12;
    return n < 1 ? 1 : n > kPrograms ? kPrograms : n;
  }
  if (p.type == kPropNames) {
    hash = p.names()[0];
  } else {
    hash = fnv1a(reinterpret_cast<const char*>(p.payload()));
  }
  for (int i = 0; i < kPrograms; ++i) {
    if (fnv1a(sound::gm::kPrograms[i]) == hash) return i + 1;
  }
  return 0;
}

// Reads a fixed-point property, or otherwise when it is absent, and clamps it to [low, high] in
// the same units before dividing by 4096 for the engine's float; a volume above 2 * kOne comes out
// as 2 * kOne / 4096.
float limited(const Entity& e, u32 key, Num otherwise, Num low, Num high) {
  const Num v = e.props.num(key, otherwise);
  return static_cast<float>(v < low ? low : v > high ? high : v) / 4096.0f;
}

struct Describer {
  const Space& space;
  sound::Setup& setup;
  Pool pool{setup.pool, &setup.poolUsed};
  int group = 0;

  // Appends the next strip, or gives nullptr once kMaxStrips are used, so callers check.
  // Instrument and bank fall back from the entity to its parent (a track's sequence), then to
  // sampler and kDefaultBank; patch has no fallback. The bank hash is taken from the truncated
  // copy, so it matches bankName.
  sound::StripSetup* strip(const Entity& e, const Entity* parent) {
    if (setup.stripCount >= sound::kMaxStrips) return nullptr;
    sound::StripSetup& s = setup.strips[setup.stripCount++];
    s = sound::StripSetup();
    s.group = static_cast<u8>(group);
    s.entity = e.id;
    u32 instrument = e.props.name("instrument"_h, 0);
    if (instrument == 0 && parent != nullptr) instrument = parent->props.name("instrument"_h, 0);
    s.instrument = instrument != 0 ? instrument : "sampler"_h;
    s.patch = e.props.name("patch"_h, 0);
    const char* bank = e.props.text("bank"_h);
    if (bank == nullptr && parent != nullptr) bank = parent->props.text("bank"_h);
    if (bank == nullptr) bank = kDefaultBank;
    std::strncpy(s.bankName, bank, sound::kBankNameSize - 1);
    s.bank = fnv1a(s.bankName);
    s.paramCount = static_cast<u8>(params(e, s.params, pool, true));
    return &s;
  }

  // A score gets its group, the group's effects and one strip carrying its volume. For a sequence,
  // the volume goes on the group instead. Then come its bus children while kMaxBuses allows
  // (counted across all groups), its own strip with no mix settings, and a strip per live track
  // child in slot order.
  void owner(const Entity& e) {
    if (setup.groupCount < sound::kMaxGroups) {
      group = setup.groupCount++;
    } else {
      group = sound::kMaxGroups - 1;  // past eight, the last one is described again
    }
    sound::GroupSetup& g = setup.groups[group];
    g = sound::GroupSetup();
    g.entity = e.id;
    g.effectCount = static_cast<u8>(effects(space, e.id, g.effects, pool));
    if (e.kind == "score"_h) {
      if (sound::StripSetup* s = strip(e, nullptr)) {
        s->volume = limited(e, "volume"_h, kOne, 0, 2 * kOne);
      }
      return;
    }
    g.volume = limited(e, "volume"_h, kOne, 0, 2 * kOne);
    // Earlier groups' buses sit below firstBus, so a track's bus id can only match a bus of its
    // own sequence.
    const int firstBus = setup.busCount;
    for (i32 i = 0; i < space.count; ++i) {
      const Entity& b = space.slots[i];
      if (b.live == 0 || b.parent != e.id || b.kind != "bus"_h) continue;
      if (setup.busCount >= sound::kMaxBuses) break;
      sound::BusSetup& bus = setup.buses[setup.busCount++];
      bus = sound::BusSetup();
      bus.entity = b.id;
      bus.group = static_cast<u8>(group);
      bus.volume = limited(b, "volume"_h, kOne, 0, 2 * kOne);
      bus.effectCount = static_cast<u8>(effects(space, b.id, bus.effects, pool));
    }
    strip(e, nullptr);
    for (i32 i = 0; i < space.count; ++i) {
      const Entity& t = space.slots[i];
      if (t.live == 0 || t.parent != e.id || t.kind != "track"_h) continue;
      sound::StripSetup* s = strip(t, &e);
      if (s == nullptr) continue;
      s->volume = limited(t, "volume"_h, kOne, 0, 2 * kOne);
      s->pan = limited(t, "pan"_h, 0, -kOne, kOne);
      s->mute = t.props.integer("mute"_h, 0) != 0 ? 1 : 0;
      s->effectCount = static_cast<u8>(effects(space, t.id, s->effects, pool));
      const u32 busId = t.props.name("bus"_h, 0);
      // The last match wins; an id of 0, or one that isn't this sequence's bus, leaves s->bus as
      // the reset gave it.
      for (int b = firstBus; busId != 0 && b < setup.busCount; ++b) {
        if (setup.buses[b].entity == busId) s->bus = static_cast<i8>(b);
      }
      // With no send property the track goes wholly through the bus (send 1, direct 0). With one,
      // send is clamped to 0..1 and direct 1 keeps the track heard as it is besides.
      if (s->bus >= 0) {
        const bool hasSend = t.props.find("send"_h) != nullptr;
        s->send = hasSend ? limited(t, "send"_h, 0, 0, kOne) : 1.0f;
        s->direct = hasSend ? 1 : 0;
      }
    }
  }
};

}  // namespace

// Fills values in stored record order, up to kMaxParamValues, and returns the count; records past
// a full array are dropped. Names and numbers point straight at record payloads, so they hold only
// while the entity's properties are unchanged; program and text values live in the pool instead.
int params(const Entity& e, sound::ParamValue* values, Pool pool, bool instrument) {
  int n = 0;
  eachRecord(e, [&](const Prop& p) {
    if (n >= sound::kMaxParamValues) return false;
    if (listed(kNotParams, static_cast<int>(std::size(kNotParams)), p.key)) return true;
    if (p.key == "program"_h) {
      if (!instrument) return true;
      u32* word = take(pool, 1);
      const int program = programOf(p);
      if (word != nullptr && program != 0) {
        *word = static_cast<u32>(program * kOne);
        values[n++] = {"program"_h, sound::ParamValue::kNumbers, 1, word};
      }
      return true;
    }
    if (common(p.key)) return true;
    const u8 count = static_cast<u8>(p.words() < 255 ? p.words() : 255);
    if (p.type == kPropNames) {
      values[n++] = {p.key, sound::ParamValue::kNames, count, p.names()};
    } else if (p.type == kPropText) {
      // Text payloads hold NUL-ended strings, and each string, up to kTextWords of them, is hashed
      // into a pool word: a one-word payload "a\0b\0" gives two hashes. The scan stops at an empty
      // string, at the payload end, or at a piece with no NUL before the end. With the pool full,
      // the parameter is left out.
      u32* words = take(pool, kTextWords);
      if (words == nullptr) return true;
      const char* at = reinterpret_cast<const char*>(p.payload());
      const char* end = at + 4u * p.words();
      u8 hashes = 0;
      while (hashes < kTextWords && at < end && *at != 0) {
        const void* nul = std::memchr(at, 0, static_cast<std::size_t>(end - at));
        if (nul == nullptr) break;
        words[hashes++] = fnv1a(at);
        at = static_cast<const char*>(nul) + 1;
      }
      values[n++] = {p.key, sound::ParamValue::kNames, hashes, words};
    } else {
      values[n++] = {p.key, sound::ParamValue::kNumbers, count, p.names()};
    }
    return true;
  });
  return n;
}

// Collects up to kMaxEffects live effect children of owner in slot order, each with its name,
// bypass flag and parameters (never a program). propTrace.kind is saved, set to effect while they
// are read, then restored.
int effects(const Space& space, u32 owner, sound::EffectSetup* out, Pool pool) {
  const u32 traced = propTrace.kind;
  propTrace.kind = "effect"_h;
  int n = 0;
  for (i32 i = 0; i < space.count && n < sound::kMaxEffects; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0 || e.parent != owner || e.kind != "effect"_h) continue;
    sound::EffectSetup& s = out[n++];
    s = sound::EffectSetup();
    s.entity = e.id;
    s.effect = e.props.name("effect"_h, 0);
    s.bypass = e.props.integer("bypass"_h, 0) != 0 ? 1 : 0;
    s.paramCount = static_cast<u8>(params(e, s.params, pool, false));
  }
  propTrace.kind = traced;
  return n;
}

// Zeroing the counts and poolUsed first makes each call rebuild from nothing. Slot order decides
// group order, and with it the strip and bus numbering; the serial is computed and stored last.
u32 describe(const Space& space, sound::Setup& setup) {
  setup.stripCount = setup.busCount = setup.groupCount = 0;
  setup.poolUsed = 0;
  Describer d{space, setup};
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0) continue;
    const bool score = e.kind == "score"_h && e.props.find("instrument"_h) != nullptr;
    if (score || e.kind == "sequence"_h) d.owner(e);
  }
  setup.serial = setupSerial(space);
  return setup.serial;
}

// Runs FNV-1a over each live music entity's id, kind and parent, then over each record not in
// kNotSerial: the key bytes, the type multiplied in with kMix, and the payload bytes. Record order
// matters, and tracks, buses and effects are hashed even when no group describes them. A hash of 0
// is returned as 1.
u32 setupSerial(const Space& space) {
  u32 h = 0x811c9dc5u;
  auto bytes = [&h](const void* p, u64 n) {
    for (u64 i = 0; i < n; ++i) h = (h ^ static_cast<const u8*>(p)[i]) * 16777619u;
  };
  for (i32 i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0) continue;
    const bool music = e.kind == "sequence"_h || e.kind == "track"_h || e.kind == "bus"_h ||
                       e.kind == "effect"_h ||
                       (e.kind == "score"_h && e.props.find("instrument"_h) != nullptr);
    if (!music) continue;
    bytes(&e.id, 4);
    bytes(&e.kind, 4);
    bytes(&e.parent, 4);
    eachRecord(e, [&](const Prop& p) {
      if (listed(kNotSerial, static_cast<int>(std::size(kNotSerial)), p.key)) return true;
      bytes(&p.key, 4);
      h = (h ^ p.type) * kMix;
      bytes(p.payload(), 4u * p.words());
      return true;
    });
  }
  return h != 0 ? h : 1;
}

}  // namespace vk::music
