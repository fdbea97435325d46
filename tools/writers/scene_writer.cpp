// The "VKS1" writer: a 20-byte header, then one 16-byte definition head and its records
// for each entity.
#include "tools/writers/scene_writer.h"

#include <cstring>

#include "engine/core/hash.h"
#include "tools/writers/model_writer.h"

namespace writers {

// A non-empty name hashes to its FNV-1a value; only an empty name gives 0, which the rows use for
// "no parent".
std::uint32_t id(std::string_view name) {
  return name.empty() ? 0 : vk::fnv1a(name);
}

Bytes colour(std::string_view name, int r, int g, int b) {
  return nums(name, {num(r), num(g), num(b)});
}

// Steps from record to record by the size each head reports, counting each one; a tail shorter
// than an 8-byte head is not counted.
std::uint16_t countRecords(const Bytes& records) {
  std::size_t off = 0;
  std::uint16_t n = 0;
  while (off + 8 <= records.size()) {
    vk::Prop head;
    std::memcpy(&head, records.data() + off, sizeof head);
    off += head.size();
    n += 1;
  }
  return n;
}

Bytes writeScene(const std::vector<EntityRow>& rows, std::uint32_t sceneId) {
  // Header: magic, version 1, entity count, a total patched at offset 8, scene id, then 20, which
  // equals the header's own length.
  Bytes out = {'V', 'K', 'S', '1'};
  putU16(out, 1);
  putU16(out, static_cast<std::uint16_t>(rows.size()));
  putU32(out, 0);  // total, filled in below
  putU32(out, sceneId);
  putU32(out, 20);
  for (const EntityRow& row : rows) {
    putU32(out, id(row.name));
    putU32(out, vk::fnv1a(row.kind));
    putU32(out, id(row.parent));
    putU16(out, countRecords(row.props));
    // A definition's size is its 16-byte head plus its records.
    putU16(out, static_cast<std::uint16_t>(16 + row.props.size()));
    out.insert(out.end(), row.props.begin(), row.props.end());
  }
  // The total is patched only after every row is appended, so it equals the whole output size.
  setU32(out, 8, static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace writers
