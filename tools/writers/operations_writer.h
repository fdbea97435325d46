// Writes operation messages "VKO1" from a table of operations, as the service, scripts and
// replays send them. Entity ids are the FNV-1a hashes of the names in the table.
#pragma once

#include <string_view>
#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

// Operation codes as the message carries them.
enum OpCode : std::uint8_t { kMake = 1, kSet = 2, kTween = 3, kDelete = 4, kAppend = 5 };

// One operation: what it does, to which entity (by name), its records, and for a make the
// kind and parent, for a tween its ticks and ease.
struct OpRow {
  std::uint8_t op = kSet;
  std::string_view entity;
  Bytes props = {};
  std::string_view kind = {};
  std::string_view parent = {};
  std::uint16_t ticks = 0;
  std::uint8_t ease = 0;
};

Bytes writeOperations(const std::vector<OpRow>& rows);

}  // namespace writers
