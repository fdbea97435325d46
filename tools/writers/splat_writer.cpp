// Splat capture files for tests, benchmarks and fuzz seeds.
#include "tools/writers/splat_writer.h"

#include <cstring>

namespace writers {

Bytes plyFile(const std::vector<std::string_view>& lines, const Bytes& body) {
  Bytes out;
  for (std::string_view line : lines) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Copies each float's bytes in host memory order, four bytes per value.
Bytes floats(const std::vector<float>& values) {
  Bytes out(values.size() * 4);
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

Bytes writePly(const std::vector<std::string>& names, const std::vector<float>& values) {
  // The vertex count rounds down, and no names gives 0. Every value is still written: with 7
  // values and 3 names the header says 2 vertices but the body holds all 28 bytes.
  const std::size_t count = names.empty() ? 0 : values.size() / names.size();
  std::vector<std::string> lines = {"ply", "format binary_little_endian 1.0",
                                    "element vertex " + std::to_string(count)};
  for (const std::string& name : names) lines.push_back("property float " + name);
  lines.push_back("end_header");
  std::vector<std::string_view> views(lines.begin(), lines.end());
  return plyFile(views, floats(values));
}

// Each record is copied as its in-memory bytes, `sizeof(vk::Splat)` apiece.
Bytes writeSplats(const std::vector<vk::Splat>& records) {
  Bytes out(records.size() * sizeof(vk::Splat));
  if (!records.empty()) std::memcpy(out.data(), records.data(), out.size());
  return out;
}

}  // namespace writers
