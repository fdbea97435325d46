// Writes compiled scenes "VKS1" from a table of entities, as the service compiles them.
// Entity ids are the FNV-1a hashes of the names in the table. Used by the tests, the
// benchmarks and the asset makers.
#pragma once

#include <string_view>
#include <vector>

#include "tools/writers/props_writer.h"

namespace writers {

// One entity definition: its name (hashed into its id), its kind's name, its parent's name
// (empty for none) and its property records, back to back as `putNums` and the rest write.
struct EntityRow {
  std::string_view name;
  std::string_view kind;
  std::string_view parent = {};
  Bytes props = {};
};

// The id an entity of that name has in a written scene or operation (0 for an empty name).
std::uint32_t id(std::string_view name);

// The number of whole records in a run of property records.
std::uint16_t countRecords(const Bytes& records);

// A colour record as scenes store one: the three channels 0..255 as whole numbers.
Bytes colour(std::string_view name, int r, int g, int b);

// A scene of the rows in order, with the header's total equal to the bytes written.
Bytes writeScene(const std::vector<EntityRow>& rows, std::uint32_t sceneId = 0);

}  // namespace writers
