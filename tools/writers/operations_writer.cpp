// The "VKO1" writer: a 12-byte header, then one 20-byte operation head and its records for
// each row.
#include "tools/writers/operations_writer.h"

#include <cstring>

#include "engine/core/hash.h"
#include "tools/writers/scene_writer.h"

namespace writers {

Bytes writeOperations(const std::vector<OpRow>& rows) {
  Bytes out = {'V', 'K', 'O', '1'};
  putU16(out, 1);
  putU16(out, static_cast<std::uint16_t>(rows.size()));
  putU32(out, 0);  // total, filled in below
  for (const OpRow& row : rows) {
    out.push_back(row.op);
    out.push_back(row.ease);
    putU16(out, static_cast<std::uint16_t>(20 + row.props.size()));
    putU32(out, id(row.entity));
    putU32(out, row.kind.empty() ? 0 : vk::fnv1a(row.kind));
    putU32(out, id(row.parent));
    putU16(out, row.ticks);
    putU16(out, countRecords(row.props));
    out.insert(out.end(), row.props.begin(), row.props.end());
  }
  const auto total = static_cast<std::uint32_t>(out.size());
  std::memcpy(out.data() + 8, &total, sizeof total);
  return out;
}

}  // namespace writers
