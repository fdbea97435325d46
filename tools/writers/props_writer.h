// Writes property records as scenes, operations and tests carry them: an 8-byte header
// (key, count, type, count high) and 4-byte words. Used by the record writers, the asset
// makers and the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "engine/core/fixed.h"
#include "engine/core/props.h"

namespace writers {

using Bytes = std::vector<std::uint8_t>;

void putU16(Bytes& out, std::uint16_t v);
void putU32(Bytes& out, std::uint32_t v);

// A record with `words` payload words taken from `payload` (zero-padded), the count split
// into its low byte and high 16 bits.
void putRecord(Bytes& out, std::uint32_t key, vk::u8 type, const void* payload,
               std::uint32_t words);
void putNums(Bytes& out, std::string_view name, std::initializer_list<vk::Num> values);
void putNames(Bytes& out, std::string_view name, std::initializer_list<std::string_view> values);
void putIds(Bytes& out, std::string_view name, std::initializer_list<std::uint32_t> values);
// NUL-terminated strings back to back, padded to whole words.
void putTexts(Bytes& out, std::string_view name, std::initializer_list<std::string_view> texts);

// One record as bytes of its own, for writing an entity's properties inline. Each is written
// after `before` when given, so calls also nest: text("notes", "C", nums("begin", {1})) holds
// "begin" first, then "notes".
Bytes nums(std::string_view name, std::initializer_list<vk::Num> values, Bytes before = {});
Bytes names(std::string_view name, std::initializer_list<std::string_view> values,
            Bytes before = {});
Bytes texts(std::string_view name, std::initializer_list<std::string_view> values,
            Bytes before = {});
// A text record of a single text.
Bytes text(std::string_view name, std::string_view value, Bytes before = {});
// Records back to back: nums("at", {x, y, z}) + texts("label", {"hi"}).
Bytes operator+(Bytes a, const Bytes& b);

// Whole degrees, metres or seconds as a Num.
constexpr vk::Num num(double v) {
  return static_cast<vk::Num>(v * 4096.0 + (v < 0 ? -0.5 : 0.5));
}

}  // namespace writers
