// Writes asset bundles "VKL1" from a table of named assets, as the service sends them.
#pragma once

#include <string_view>
#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

struct AssetRow {
  std::string_view name;  // hashed with 32-bit FNV-1a
  Bytes bytes;
};

Bytes writeBundle(const std::vector<AssetRow>& rows);

}  // namespace writers
