// The "VKL1" writer: magic, count, then each asset's name, length and bytes padded to 4; and
// the "VKR1" writer: magic, count, then each reference's hash, second word, name and text.
#include "tools/writers/bundle_writer.h"

#include "engine/core/hash.h"

namespace writers {

Bytes writeBundle(const std::vector<AssetRow>& rows) {
  Bytes out = {'V', 'K', 'L', '1'};
  putU32(out, static_cast<std::uint32_t>(rows.size()));
  for (const AssetRow& row : rows) {
    putU32(out, vk::fnv1a(row.name));
    putU32(out, static_cast<std::uint32_t>(row.bytes.size()));
    out.insert(out.end(), row.bytes.begin(), row.bytes.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

Bytes writeRefs(const std::vector<std::pair<std::string, std::string>>& rows, std::uint32_t count) {
  Bytes out = {'V', 'K', 'R', '1'};
  putU32(out, count == 0xFFFFFFFFu ? static_cast<std::uint32_t>(rows.size()) : count);
  for (const auto& [name, text] : rows) {
    putU32(out, vk::fnv1a(name));
    putU32(out, 0x5eed);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(static_cast<std::uint8_t>(text.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    out.insert(out.end(), text.begin(), text.end());
    while (out.size() % 4 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace writers
