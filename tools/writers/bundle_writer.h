// Writes asset bundles "VKL1" from a table of named assets, and asset-reference messages
// "VKR1" that say where assets can be fetched, as the service sends them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

struct AssetRow {
  std::string_view name;  // hashed with 32-bit FNV-1a
  Bytes bytes;
};

Bytes writeBundle(const std::vector<AssetRow>& rows);

// An asset-reference message from (name, text) pairs, each hashed by its name, with the second
// word 0x5eed; `count` replaces the stated record count when given.
Bytes writeRefs(const std::vector<std::pair<std::string, std::string>>& rows,
                std::uint32_t count = 0xFFFFFFFFu);

}  // namespace writers
