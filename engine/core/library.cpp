// The asset library and the pool of received assets. The pool places assets first fit by
// address and makes room only by dropping records that no scene names, so stored bytes
// never move while their record lives.
#include "engine/core/library.h"

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"

namespace vk {

namespace {

constexpr u32 kBananaMan = fnv1a("banana-man");
constexpr u32 kPip = fnv1a("pip");
constexpr u64 kNoRoom = ~u64{0};

u64 padTo(u64 size, u64 align) {
  return (align - size % align) % align;
}

}  // namespace

const Asset* AssetPool::find(u32 name) const {
  if (name == 0) return nullptr;
  for (u32 i = count; i-- > 0;) {
    if (records[i].name == name) return &records[i];
  }
  return nullptr;
}

namespace {

// The listed records in address order, for the first-fit walk.
void sortByAddress(const Asset* records, u16* order, int n) {
  for (int i = 1; i < n; ++i) {
    const u16 at = order[i];
    int j = i;
    for (; j > 0 && records[order[j - 1]].bytes > records[at].bytes; --j) order[j] = order[j - 1];
    order[j] = at;
  }
}

// The offset of the first gap of `s` bytes between the given records (sorted by address),
// from the region's first 16-aligned byte to its end; kNoRoom when there is none.
u64 firstFit(const AssetPool& pool, const u16* order, int n, u64 s) {
  u64 cursor = padTo(reinterpret_cast<std::uintptr_t>(pool.base), AssetPool::kAlign);
  if (cursor > pool.capacity) return kNoRoom;
  for (int k = 0; k < n; ++k) {
    const Asset& r = pool.records[order[k]];
    const u64 start = static_cast<u64>(r.bytes - pool.base);
    if (start >= cursor && start - cursor >= s) return cursor;
    const u64 end = start + r.size + padTo(r.size, AssetPool::kAlign);
    if (end > cursor) cursor = end;
  }
  return cursor <= pool.capacity && pool.capacity - cursor >= s ? cursor : kNoRoom;
}

}  // namespace

bool AssetPool::put(u32 name, const void* bytes, u64 size) {
  // 1. The rounded size must fit the region at all; no size wraps the test. A name of 0
  // marks a freed record, so an asset of that name could never be found.
  if (base == nullptr || name == 0 || (bytes == nullptr && size > 0)) return false;
  if (size > capacity || capacity - size < padTo(size, kAlign)) return false;
  const u64 s = size + padTo(size, kAlign);

  // Every step below only looks until the room is found: an older asset of the name is
  // freed, and records dropped, only by a put that succeeds.
  u16 order[kMaxAssets];
  int n = 0;

  // 3. First fit among every listed record; freed ones keep their room until a drop.
  u64 at = kNoRoom;
  if (count < kMaxAssets) {
    for (u32 i = 0; i < count; ++i) order[n++] = static_cast<u16>(i);
    sortByAddress(records, order, n);
    at = firstFit(*this, order, n, s);
  }

  // 4. Otherwise a drop: a record stays when it is live, is not an older version of this
  // asset, and was added by the bundle being taken or is one that a scene names.
  bool stays[kMaxAssets] = {};
  const bool dropping = at == kNoRoom;
  if (dropping) {
    n = 0;
    for (u32 i = 0; i < count; ++i) {
      const u32 r = records[i].name;
      const bool ours = taking != 0 && i >= count - added;
      stays[i] = r != 0 && r != name && (ours || keep == nullptr || keep(keepContext, r));
      if (stays[i]) order[n++] = static_cast<u16>(i);
    }
    if (n >= kMaxAssets) return false;
    sortByAddress(records, order, n);
    at = firstFit(*this, order, n, s);
    if (at == kNoRoom) return false;
  }

  // 2. The older records of the name are freed.
  for (u32 i = 0; i < count; ++i) {
    if (records[i].name == name) records[i].name = 0;
  }

  if (dropping) {
    // The remaining records keep their order; the dropped give their room back.
    u32 to = 0, ours = 0;
    for (u32 i = 0; i < count; ++i) {
      if (!stays[i]) {
        used -= records[i].size + padTo(records[i].size, kAlign);
        continue;
      }
      if (taking != 0 && i >= count - added) ours += 1;
      records[to++] = records[i];
    }
    count = to;
    added = ours;
    generation += 1;
  }

  // 5. Copy, list and count.
  u8* start = base + at;
  if (size > 0) std::memcpy(start, bytes, size);
  records[count++] = {name, start, size};
  if (taking != 0) added += 1;
  used += s;
  if (rangeCount < kMaxRanges) {
    ranges[rangeCount++] = {start, start + s};
  } else {
    overflow = 1;
  }
  generation += 1;
  return true;
}

namespace {

// The names of a pool whose every slot holds a record that a put would keep (live, and the
// bundle's own or named by a scene), sorted for search. A put into such a pool can only
// succeed by replacing one of them: any other name is refused without a change, so it is
// refused here at the cost of a search rather than a walk over every record. Scenes do not
// change while a bundle is taken, so what they name holds for the whole take.
struct FullOfOwn {
  u32 names[AssetPool::kMaxAssets];
  bool valid = false;

  void look(const AssetPool& pool) {
    valid = false;
    if (pool.count != static_cast<u32>(AssetPool::kMaxAssets)) return;
    for (u32 i = 0; i < pool.count; ++i) {
      const u32 r = pool.records[i].name;
      const bool ours = i >= pool.count - pool.added;
      if (r == 0 || !(ours || pool.keep == nullptr || pool.keep(pool.keepContext, r))) return;
      names[i] = r;
    }
    // Shell sort: no allocation, and once per change of the pool's records.
    for (u32 gap = pool.count / 2; gap > 0; gap /= 2) {
      for (u32 i = gap; i < pool.count; ++i) {
        const u32 v = names[i];
        u32 j = i;
        for (; j >= gap && names[j - gap] > v; j -= gap) names[j] = names[j - gap];
        names[j] = v;
      }
    }
    valid = true;
  }

  bool refuses(u32 name) const {
    if (!valid) return false;
    u32 lo = 0, hi = AssetPool::kMaxAssets;
    while (lo < hi) {
      const u32 mid = (lo + hi) / 2;
      if (names[mid] < name) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo == static_cast<u32>(AssetPool::kMaxAssets) || names[lo] != name;
  }
};

}  // namespace

int AssetPool::take(const void* bundle, u64 size) {
  const auto* p = static_cast<const u8*>(bundle);
  if (p == nullptr || size < 8 || std::memcmp(p, "VKL1", 4) != 0) return -1;
  taking = 1;
  added = 0;

  const u32 n = readU32(p + 4);
  u64 off = 8, missed = 0;
  FullOfOwn full;
  full.look(*this);
  for (u32 i = 0; i < n; ++i) {
    // The head and the bytes must fit; from a damaged asset on, nothing is stored.
    if (size - off < 8 || size - off - 8 < readU32(p + off + 4)) {
      missed += n - i;
      break;
    }
    const u32 length = readU32(p + off + 4);
    const u32 name = readU32(p + off);
    if (name == 0 || full.refuses(name)) {
      missed += 1;
    } else if (!put(name, p + off + 8, length)) {
      missed += 1;
    } else {
      full.look(*this);
    }
    const u64 step = 8 + u64{length} + padTo(length, 4);
    off = step <= size - off ? off + step : size;
  }

  taking = 0;
  added = 0;
  // A count that does not fit an int is reported as the largest, never as a refusal.
  return missed > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(missed);
}

bool Library::add(u32 name, const void* bytes, u64 size) {
  if (builtinCount >= kMaxBuiltins) return false;
  builtins[builtinCount++] = {name, static_cast<const u8*>(bytes), size};
  return true;
}

namespace {

const Asset* lookup(const Library& library, u32 name) {
  if (name == 0) return nullptr;
  const u32 n =
      library.builtinCount < Library::kMaxBuiltins ? library.builtinCount : Library::kMaxBuiltins;
  for (u32 i = 0; i < n; ++i) {
    if (library.builtins[i].name == name) return &library.builtins[i];
  }
  return library.pool != nullptr ? library.pool->find(name) : nullptr;
}

}  // namespace

const Asset* Library::find(u32 name) const {
  const Asset* a = lookup(*this, name);
  // The one asset every screen is sure to have stands in for the character that may not be.
  if (a == nullptr && name == kBananaMan) a = lookup(*this, kPip);
  return a;
}

u32 Library::generation() const {
  return pool != nullptr ? pool->generation : 0;
}

bool entityNames(const Entity& e, u32 name) {
  const Props& p = e.props;
  u32 off = 0;
  while (off + 8u <= p.used) {
    const auto* r = reinterpret_cast<const Prop*>(p.bytes + off);
    const u32 size = r->size();
    if (size > p.used - off) return false;
    if (r->key != 0 && r->type == kPropNames) {
      for (u32 i = 0; i < r->count; ++i) {
        if (r->names()[i] == name) return true;
      }
    }
    off += size;
  }
  return false;
}

}  // namespace vk
