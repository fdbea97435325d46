// Binding built-in fonts by their header.
#include "engine/words/font.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vk;

struct Header {
  alignas(8) u8 bytes[48] = {};
  Header(u16 version = 1, u32 size = 40, i16 units = 1000, u16 glyphs = 0, i16 ascent = 0) {
    std::memcpy(bytes, "VKF1", 4);
    std::memcpy(bytes + 4, &version, 2);
    std::memcpy(bytes + 6, &glyphs, 2);
    std::memcpy(bytes + 8, &size, 4);
    std::memcpy(bytes + 12, &units, 2);
    std::memcpy(bytes + 14, &ascent, 2);
  }
};

TEST(Font, binds_a_sound_header_and_refuses_each_single_fault) {
  struct Case {
    const char* name;
    Header header;
    u64 offset;  // from the aligned start
    u64 length;
    bool binds;
  };
  Header wrongMagic;
  wrongMagic.bytes[0] = 'X';
  const Case cases[] = {
      {"a sound header", Header(), 0, 40, true},
      {"a stated size equal to the length", Header(1, 32), 0, 32, true},
      {"glyphs and an ascent beside version and units", Header(1, 40, 2048, 200, 1900), 0, 40,
       true},
      {"not 4-aligned", Header(), 2, 40, false},
      {"shorter than a header", Header(1, 20), 0, 31, false},
      {"wrong magic", wrongMagic, 0, 40, false},
      {"version 2", Header(2), 0, 40, false},
      {"a stated size past the length", Header(1, 41), 0, 40, false},
      {"units 0", Header(1, 40, 0), 0, 40, false},
      {"negative units", Header(1, 40, -5), 0, 40, false},
  };
  for (const Case& c : cases) {
    alignas(8) u8 memory[64] = {};
    std::memcpy(memory + c.offset, c.header.bytes, 40);
    Font font;
    font.bytes = memory;  // bound before: a refusal must unbind
    EXPECT_EQ(font.open(memory + c.offset, c.length), c.binds) << c.name;
    EXPECT_EQ(font.bytes, c.binds ? memory + c.offset : nullptr) << c.name;
  }
}

}  // namespace
