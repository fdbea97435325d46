// Banks handed to the engine: loaded once by name, refused when unreadable, wanted until
// loaded, and the serial held at 0 until the next apply takes a new bank up.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/engine.h"
#include "tests/support/sound_fixtures.h"

namespace vk::sound {
namespace {

using fixtures::addStrip;

std::vector<unsigned char> generalMidiBank() {
  std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EngineBanks, loads_a_bank_once_by_its_whole_name_and_stops_wanting_it) {
  const std::string name(40, 'g');
  Engine engine(44100, 2);
  auto setup = std::make_unique<vk::sound::Setup>();
  StripSetup& s = addStrip(*setup, 1, "sampler");
  std::memcpy(s.bankName, name.data(), kBankNameSize - 1);
  s.bank = fnv1a(name.c_str());
  setup->serial = 5;
  engine.apply(*setup);
  const std::uint32_t applied = engine.serial();
  ASSERT_EQ(applied, 5u);

  char wanted[4][32];
  ASSERT_EQ(engine.wantedBanks(wanted, 4), 1);
  EXPECT_EQ(std::string(wanted[0]), name.substr(0, 31));

  const std::vector<unsigned char> junk(64, 7);
  EXPECT_FALSE(engine.loadBank(name.c_str(), junk.data(), junk.size()));
  EXPECT_FALSE(engine.loadBank(nullptr, junk.data(), junk.size()));
  EXPECT_EQ(engine.serial(), applied);
  EXPECT_FALSE(engine.hasBank(name.c_str()));

  {
    auto bytes = generalMidiBank();
    ASSERT_TRUE(engine.loadBank(name.c_str(), bytes.data(), bytes.size()));
  }  // the engine keeps its own copy
  EXPECT_EQ(engine.serial(), 0u);
  EXPECT_TRUE(engine.hasBank(name.c_str()));
  EXPECT_FALSE(engine.hasBank(name.substr(0, 31).c_str()));
  EXPECT_EQ(engine.wantedBanks(wanted, 4), 0);

  auto again = generalMidiBank();
  EXPECT_TRUE(engine.loadBank(name.c_str(), again.data(), again.size()));
  EXPECT_EQ(engine.serial(), 0u);
  setup->serial = 6;
  engine.apply(*setup);
  EXPECT_EQ(engine.serial(), 6u);
}

}  // namespace
}  // namespace vk::sound
