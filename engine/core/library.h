// Assets by name hash: the screen's built-in assets, then the assets received from the
// service, newest first. Received assets live in a pool where each is copied once and never
// moved while its record lives, so kinds may read them in place. Scenes, kinds and the
// renderer look assets up here; the suite adds built-ins and hands bundles to the pool.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Entity;

// One asset: name 0 marks a record freed by a newer asset of its name.
struct Asset {
  u32 name = 0;
  const u8* bytes = nullptr;
  u64 size = 0;
};

struct AssetPool {
  static constexpr int kMaxAssets = 512;
  static constexpr int kMaxRanges = 512;
  static constexpr u64 kAlign = 16;

  // Answers whether a scene still names the asset, so that it is kept when room is made.
  using KeepHook = bool (*)(void* context, u32 name);

  // A run of bytes written since the renderer last looked, so it can forget what it made
  // from memory that now holds other bytes.
  struct Range {
    const u8* start = nullptr;
    const u8* end = nullptr;
  };

  u8* base = nullptr;  // the region, memory given by the owner
  u64 capacity = 0;
  u64 used = 0;  // the sizes of the listed records, each rounded up to 16

  Asset records[kMaxAssets];  // oldest first
  u32 count = 0;

  u8 taking = 0;  // 1 while a bundle is being taken
  u32 added = 0;  // records added by the bundle being taken, the last of the list

  u32 rangeCount = 0;
  u8 overflow = 0;  // more ranges were written than listed: forget everything
  KeepHook keep = nullptr;
  void* keepContext = nullptr;
  Range ranges[kMaxRanges];

  // Raised by every successful put and every drop. Whatever keeps a pointer into the pool
  // beyond the call that found it stores the generation it bound at, and finds the asset
  // again by name when it has changed.
  u32 generation = 0;

  AssetPool() = default;
  AssetPool(void* region, u64 size) : base(static_cast<u8*>(region)), capacity(size) {}

  // The newest live record with that name, or null.
  const Asset* find(u32 name) const;
  // Stores a copy; all or nothing: a put that finds no room leaves every record, the used
  // bytes and the written ranges as they were, so an older asset of the name is still found.
  // Name 0 is refused: it marks freed records.
  bool put(u32 name, const void* bytes, u64 size);
  // Stores every asset of a "VKL1" bundle; the number not stored, or -1 when the bundle is
  // not one.
  int take(const void* bundle, u64 size);
};

struct Library {
  static constexpr int kMaxBuiltins = 64;

  Asset builtins[kMaxBuiltins];
  u32 builtinCount = 0;
  AssetPool* pool = nullptr;  // received assets; may be null

  // Adds a built-in asset; false when 64 are there.
  bool add(u32 name, const void* bytes, u64 size);
  // Built-ins first, then received assets newest first; a missing "banana-man" is "pip".
  const Asset* find(u32 name) const;
  // The pool's generation (0 without a pool).
  u32 generation() const;
};

// True when one of the entity's name records lists the name among its first `count` values.
// (`Space::names` asks it of every live entity.)
bool entityNames(const Entity& e, u32 name);

}  // namespace vk
