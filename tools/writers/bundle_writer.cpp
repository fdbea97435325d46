// The "VKL1" writer: magic, count, then each asset's name, length and bytes padded to 4.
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

}  // namespace writers
