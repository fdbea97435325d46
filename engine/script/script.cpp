// What scripts tell the rest of the system without running: the assets their words name,
// their shared state as a hash for the match, the properties their screen code sets, whether
// they take finger gestures, and which names stand for the players.
#include "engine/script/script.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/run.h"

namespace vk::script {

using namespace literals;

namespace {

constexpr u64 kPrime = 0x100000001b3ull;  // FNV-1a 64
constexpr u64 kMixValue = 0x9ffaac085635bc91ull;
constexpr u64 kMixLength = 0x8a97b0004e7feabull;
constexpr u64 kMixNoWords = 0x1efac7090aef4a21ull;

// The machine of a script that compiled and was prepared, or null.
const Machine* readyMachine(const Entity& e) {
  if (e.kind != "script"_h || e.state == nullptr) return nullptr;
  const Machine& m = static_cast<const ScriptState*>(e.state)->machine;
  return m.program.ok == 1 ? &m : nullptr;
}

u64 foldU32(u64 h, u32 x) {
  for (int i = 0; i < 4; ++i) h = (h ^ ((x >> (8 * i)) & 0xff)) * kPrime;
  return h;
}

u64 foldLength(u64 h, u32 n) {
  return ((h ^ (n & 0xff)) * kPrime ^ (n >> 8)) * kMixLength;
}

// One value: its type, then its words' bytes or its payload. Only the program's and the kept
// words belong to what every screen holds; scratch words never outlive a run.
u64 foldValue(const Machine& m, u64 h, const Value& v) {
  const u64 g = (h ^ v.type) * kMixValue;
  if (v.type != kWords) return foldU32(g, static_cast<u32>(v.payload));
  const bool constant = v.payload >= 0 && m.program.words != nullptr;
  const bool kept = v.payload < 0 && v.payload >= kKeptLeast && m.keptWords != nullptr;
  if (!constant && !kept) return (h ^ kWords) * kMixNoWords;
  const Words w = wordsOf(m, v.payload);
  h = foldLength(g, static_cast<u32>(w.length));
  for (int i = 0; i < w.length; ++i) h = (h ^ w.bytes[i]) * kPrime;
  return h;
}

}  // namespace

bool says(const Entity& e, u32 name) {
  const Machine* m = readyMachine(e);
  if (m == nullptr || m->program.words == nullptr) return false;
  const u8* pool = m->program.words;
  const int size = m->program.wordsBytes;
  for (int at = 0; size - at >= 2;) {
    const Words w = wordsOf(*m, at);
    if (fnv1a(w.bytes, static_cast<u64>(w.length)) == name) return true;
    at += 2 + (pool[at] | (pool[at + 1] << 8));
  }
  return false;
}

u64 sharedHash(const Entity& e, u64 hash) {
  const Machine* found = readyMachine(e);
  if (found == nullptr || found->globals == nullptr) return hash;
  const Machine& m = *found;
  u64 h = foldU32(hash, m.random);
  h = (h ^ m.started) * kMixValue;
  const int globals = m.program.globalCount < kMaxGlobals ? m.program.globalCount : kMaxGlobals;
  for (int k = 0; k < globals; ++k) {
    if ((m.program.screenGlobals[k >> 6] >> (k & 63)) & 1) continue;
    const Value& v = m.globals[k];
    if (v.type != kList) {
      h = foldValue(m, h, v);
      continue;
    }
    h = (h ^ kList) * kMixValue;
    if (v.payload < 0 || v.payload >= m.program.listCount || m.lists == nullptr) {
      h = foldU32(h, static_cast<u32>(v.payload));
      continue;
    }
    const List& list = m.lists[v.payload];
    h = foldLength(h, list.length);
    // Only slots inside the item area, whatever the list claims.
    for (u32 i = 0; i < list.length; ++i) {
      const u32 slot = u32{list.first} + i;
      if (m.listItems == nullptr || slot >= m.program.listItems) break;
      h = foldValue(m, h, m.listItems[slot]);
    }
  }
  return h;
}

int looksOf(const Entity& e, u32* out, int room) {
  const Machine* m = readyMachine(e);
  if (m == nullptr || out == nullptr || room <= 0) return 0;
  int n = m->program.screenSetCount < kMaxScreenSet ? m->program.screenSetCount : kMaxScreenSet;
  n = n < room ? n : room;
  for (int i = 0; i < n; ++i) out[i] = m->program.screenSet[i];
  return n;
}

bool listensToFingers(const Entity& e) {
  const Machine* m = readyMachine(e);
  if (m == nullptr) return false;
  if (m->program.fingers != 0) return true;
  for (int i = 0; m->program.handlers != nullptr && i < m->program.handlerCount; ++i) {
    if (m->program.handlers[i].type == kOnGesture) return true;
  }
  return false;
}

}  // namespace vk::script

namespace vk::parts {

using namespace literals;

namespace {

constexpr u32 kPlayerNames[script::kMaxPlayers] = {
    "player1"_h,  "player2"_h,  "player3"_h,  "player4"_h,  "player5"_h,  "player6"_h,
    "player7"_h,  "player8"_h,  "player9"_h,  "player10"_h, "player11"_h, "player12"_h,
    "player13"_h, "player14"_h, "player15"_h, "player16"_h,
};

}  // namespace

int playerNumber(u32 hash) {
  for (int n = 0; n < script::kMaxPlayers; ++n) {
    if (kPlayerNames[n] == hash) return n + 1;
  }
  return 0;
}

}  // namespace vk::parts
