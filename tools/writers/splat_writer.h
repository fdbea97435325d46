// Writes Gaussian splat captures: binary little-endian PLY files as splatting tools write
// them, and .splat files of 32-byte records. Used by the tests, the benchmarks and the fuzz
// seeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/look/splats.h"
#include "tools/writers/props_writer.h"

namespace writers {

// "ply", the format, one vertex element of float properties of these names, "end_header",
// then the values, vertex after vertex (values.size() / names.size() vertices).
Bytes writePly(const std::vector<std::string>& names, const std::vector<float>& values);

// The header lines given (each ended by '\n') and then the body: for headers of any shape.
Bytes plyFile(const std::vector<std::string_view>& lines, const Bytes& body = {});

// Little-endian floats back to back.
Bytes floats(const std::vector<float>& values);

// A .splat file: the records back to back.
Bytes writeSplats(const std::vector<vk::Splat>& records);

}  // namespace writers
