// Property records for the writers and tests.
#include "tools/writers/props_writer.h"

#include <cstring>
#include <utility>

#include "engine/core/hash.h"

namespace writers {

void putU16(Bytes& out, std::uint16_t v) {
  // Low byte first, so 0x1234 is written as 34 12.
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes& out, std::uint32_t v) {
  putU16(out, static_cast<std::uint16_t>(v));
  putU16(out, static_cast<std::uint16_t>(v >> 16));
}

void putRecord(Bytes& out, std::uint32_t key, vk::u8 type, const void* payload,
               std::uint32_t words) {
  putU32(out, key);
  // The word count is split across two fields: 300 words store 44 here and 1 in the 16-bit field
  // after the type byte.
  out.push_back(static_cast<std::uint8_t>(words & 0xFF));
  out.push_back(type);
  putU16(out, static_cast<std::uint16_t>(words >> 8));
  const std::size_t at = out.size();
  // The payload is zero-filled first, so a null payload leaves `words` zero words.
  out.resize(at + 4u * words, 0);
  if (payload != nullptr && words > 0) std::memcpy(out.data() + at, payload, 4u * words);
}

void putNums(Bytes& out, std::string_view name, std::initializer_list<vk::Num> values) {
  putRecord(out, vk::fnv1a(name), vk::kPropNumbers, values.begin(),
            static_cast<std::uint32_t>(values.size()));
}

void putNames(Bytes& out, std::string_view name, std::initializer_list<std::string_view> values) {
  std::vector<std::uint32_t> hashes;
  for (std::string_view v : values) hashes.push_back(vk::fnv1a(v));
  putRecord(out, vk::fnv1a(name), vk::kPropNames, hashes.data(),
            static_cast<std::uint32_t>(hashes.size()));
}

void putIds(Bytes& out, std::string_view name, std::initializer_list<std::uint32_t> values) {
  // Ids are stored as given, without hashing, under the same type as hashed names.
  putRecord(out, vk::fnv1a(name), vk::kPropNames, values.begin(),
            static_cast<std::uint32_t>(values.size()));
}

void putTexts(Bytes& out, std::string_view name, std::initializer_list<std::string_view> texts) {
  std::vector<std::uint8_t> payload;
  for (std::string_view t : texts) {
    payload.insert(payload.end(), t.begin(), t.end());
    payload.push_back(0);
  }
  while (payload.size() % 4 != 0) payload.push_back(0);
  putRecord(out, vk::fnv1a(name), vk::kPropText, payload.data(),
            static_cast<std::uint32_t>(payload.size() / 4));
}

Bytes nums(std::string_view name, std::initializer_list<vk::Num> values, Bytes before) {
  // `before` is taken by value, so the record is appended to the caller's copy and returned with
  // it.
  putNums(before, name, values);
  return before;
}

Bytes names(std::string_view name, std::initializer_list<std::string_view> values, Bytes before) {
  putNames(before, name, values);
  return before;
}

Bytes texts(std::string_view name, std::initializer_list<std::string_view> values, Bytes before) {
  putTexts(before, name, values);
  return before;
}

Bytes text(std::string_view name, std::string_view value, Bytes before) {
  return texts(name, {value}, std::move(before));
}

// `a` is a copy with `b` appended, so records keep the order of the operands.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace writers
