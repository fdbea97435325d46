/*
 * Builds "VKG1" world messages byte by byte: each kind's writer lays out its own payload and
 * passes it to worldMessage, which puts the 16-byte head in front. Fixed-width text fields go
 * through putFixed, and keyed item lists go through writeItems, which both worldSaved and
 * keptWorld reuse.
 */
#include "tools/writers/world_writer.h"

#include "engine/core/hash.h"

namespace writers {

namespace {

// Writes exactly `bytes` bytes: text longer than that is cut, and shorter text is padded with
// zeros.
void putFixed(Bytes& out, std::string_view text, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(i < text.size() ? text[i] : 0);
}

}  // namespace

Bytes writeItems(const std::vector<ValueItem>& items) {
  Bytes out;
  for (const ValueItem& item : items) {
    // Padding is counted from each item's own start, so each item ends on a multiple of 4. For
    // example, name "ab" with no text takes 16 fixed bytes plus 2, padded to 20.
    const std::size_t start = out.size();
    putU32(out, vk::fnv1a(item.name));
    putU32(out, item.tag);
    putU32(out, static_cast<std::uint32_t>(item.number));
    // 0xFFFF marks "no text", which keeps it apart from an empty text of length 0.
    putU16(out, item.hasText ? static_cast<std::uint16_t>(item.text.size()) : 0xFFFF);
    out.push_back(static_cast<std::uint8_t>(item.name.size()));
    out.push_back(item.mark);
    out.insert(out.end(), item.name.begin(), item.name.end());
    if (item.hasText) out.insert(out.end(), item.text.begin(), item.text.end());
    while ((out.size() - start) % 4 != 0) out.push_back(0);
  }
  return out;
}

Bytes worldMessage(std::uint8_t kind, std::uint8_t flags, std::uint16_t count, std::uint32_t value,
                   const Bytes& payload) {
  // Head layout: magic, kind, flags, count (u16), total length (u32), value (u32), so the payload
  // starts at offset 16.
  Bytes out = {'V', 'K', 'G', '1', kind, flags};
  putU16(out, count);
  putU32(out, static_cast<std::uint32_t>(16 + payload.size()));
  putU32(out, value);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes worldList(std::string_view identity, std::string_view name,
                const std::vector<WorldScene>& scenes, std::uint8_t flags) {
  Bytes payload;
  // The identity and name take a fixed 68 bytes, then each scene takes 44.
  putFixed(payload, identity, 36);
  putFixed(payload, name, 32);
  for (const WorldScene& s : scenes) {
    putU32(payload, s.id != 0 ? s.id : vk::fnv1a(s.name));
    putU32(payload, s.size);
    putU32(payload, s.hash);
    putFixed(payload, s.name, 32);
  }
  return worldMessage(1, flags, static_cast<std::uint16_t>(scenes.size()), 0, payload);
}

Bytes worldScene(std::string_view name, const Bytes& scene, std::uint8_t flags) {
  Bytes payload = scene;
  while (payload.size() % 4 != 0) payload.push_back(0);
  return worldMessage(2, flags, 0, vk::fnv1a(name), payload);
}

Bytes worldSaved(const std::vector<ValueItem>& items) {
  return worldMessage(3, 0, static_cast<std::uint16_t>(items.size()), 0, writeItems(items));
}

Bytes worldAcks(const std::vector<std::uint32_t>& tags) {
  Bytes payload;
  // The first tag goes in the head's value field, not in the payload, so the count is the number
  // of tags less one. An empty list gives count 0 and value 0.
  for (std::size_t i = 1; i < tags.size(); ++i) putU32(payload, tags[i]);
  return worldMessage(4, 0, static_cast<std::uint16_t>(tags.empty() ? 0 : tags.size() - 1),
                      tags.empty() ? 0 : tags[0], payload);
}

Bytes keptWorld(std::string_view identity, std::string_view name, std::uint32_t tagCounter,
                const std::vector<ValueItem>& saved, const std::vector<ValueItem>& waiting) {
  const Bytes a = writeItems(saved);
  const Bytes b = writeItems(waiting);
  Bytes payload;
  putFixed(payload, identity, 36);
  putFixed(payload, name, 32);
  putU32(payload, tagCounter);
  // The byte length and the item count of each list come before the two lists, which follow back
  // to back.
  putU16(payload, static_cast<std::uint16_t>(a.size()));
  putU16(payload, static_cast<std::uint16_t>(saved.size()));
  putU16(payload, static_cast<std::uint16_t>(b.size()));
  putU16(payload, static_cast<std::uint16_t>(waiting.size()));
  payload.insert(payload.end(), a.begin(), a.end());
  payload.insert(payload.end(), b.begin(), b.end());
  return worldMessage(5, 0, 0, 0, payload);
}

}  // namespace writers
