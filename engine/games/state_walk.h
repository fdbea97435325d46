// What the replay's state hash and the match hash share: an FNV-1a running hash fed byte by
// byte, and the walk over the live entities and their property records that both hash, so that the
// two can never disagree about which records a property buffer holds.
#pragma once

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::games {

// FNV-1a over bytes, words taken low byte first; H is u32 or u64.
template <typename H, H kBasis, H kPrime>
struct Fnv {
  H h = kBasis;
  void byte(u8 b) { h = static_cast<H>((h ^ b) * kPrime); }
  void word(u32 v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<u8>(v >> (8 * i)));
  }
  void bytes(const u8* p, u64 n) {
    for (u64 i = 0; i < n; ++i) byte(p[i]);
  }
};
using Fnv32 = Fnv<u32, kFnv32Basis, kFnv32Prime>;
using Fnv64 = Fnv<u64, kFnv64Basis, kFnv64Prime>;

// Calls `each(record)` for every property record of the entity that lies whole within the used
// bytes, in buffer order; a record that would run past them ends the walk.
template <typename F>
void eachRecord(const Entity& e, F&& each) {
  const u8* p = e.props.bytes;
  const u32 used = e.props.used;
  if (p == nullptr || used < 8) return;
  for (u32 at = 0; used - at >= 8;) {
    const u64 whole = 8 + 4 * (u64{p[at + 4]} + 256 * u64{readU16(p + at + 6)});
    if (whole > used - at) return;
    each(p + at);
    at += static_cast<u32>(whole);
  }
}

// Hashes every live entity in array order: its id, kind and parent, then `record` for each of
// its property records as `eachRecord` walks them.
template <typename Hash, typename F>
void hashEntities(const Space& scene, Hash& f, F&& record) {
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    if (e.live == 0) continue;
    f.word(e.id);
    f.word(e.kind);
    f.word(e.parent);
    eachRecord(e, record);
  }
}

}  // namespace vk::games
