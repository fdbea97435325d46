// SoundFont banks on FluidSynth: what is refused before reading, Debian's General MIDI bank
// with every preset its file lists, and bytes the caller frees once the bank is loaded.
#include "engine/sound/soundfont.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/writers/sf2_writer.h"

namespace vk::sound {
namespace {

constexpr const char* kGeneralMidiBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::vector<unsigned char> readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Presets the file's preset header list holds (its last record only ends the list).
int listedPresets(const std::vector<unsigned char>& file) {
  for (size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = le32(&file[at + 4]);
    if (std::memcmp(&file[at], "LIST", 4) == 0) {
      at += 12;  // into the list's chunks
      continue;
    }
    if (std::memcmp(&file[at], "phdr", 4) == 0) return static_cast<int>(size / 38) - 1;
    at += 8 + size + (size & 1);
  }
  return -1;
}

TEST(SoundFont, refuses_what_cannot_be_a_bank_before_reading_it) {
  const unsigned char eleven[11] = {'R', 'I', 'F', 'F'};
  EXPECT_EQ(loadSoundFont(eleven, sizeof eleven), nullptr);
  EXPECT_EQ(loadSoundFont(nullptr, 4096), nullptr);
  // Far too big: refused on its size alone, so the 16 bytes here are never read past.
  const unsigned char header[16] = {'R', 'I', 'F', 'F', 0, 0, 0, 0x80, 's', 'f', 'b', 'k'};
  EXPECT_EQ(loadSoundFont(header, 1ull << 31), nullptr);
  std::vector<unsigned char> junk(4096, 0x5A);
  std::memcpy(junk.data(), "RIFF\xF8\x0F\0\0sfbk", 12);
  EXPECT_EQ(loadSoundFont(junk.data(), junk.size()), nullptr);
  EXPECT_EQ(soundFontPresets(nullptr), 0);
  closeSoundFont(nullptr);
}

TEST(SoundFont, garbage_is_refused_even_beside_valid_banks_under_every_loader_name) {
  // Valid banks under every name a load has gone by, in the working directory: when the
  // bytes are garbage, no file may stand in for them.
  namespace fs = std::filesystem;
  const char* temporary = std::getenv("TMPDIR");
  const fs::path folder =
      fs::path(temporary != nullptr ? temporary : "/tmp") / ("banks-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const writers::Bytes valid = writers::sf2File({{}});
  {
    std::ofstream out(folder / "bank.sf2", std::ios::binary);
    out.write(reinterpret_cast<const char*>(valid.data()),
              static_cast<std::streamsize>(valid.size()));
  }
  for (int n = 0; n <= 2000; ++n) {
    fs::create_hard_link(folder / "bank.sf2", folder / ("bank-" + std::to_string(n) + ".sf2"));
  }
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  std::vector<unsigned char> junk(4096, 0x5A);
  std::memcpy(junk.data(), "RIFF\xF8\x0F\0\0sfbk", 12);
  void* fromGarbage[3] = {};
  for (void*& font : fromGarbage) font = loadSoundFont(junk.data(), junk.size());
  void* good = loadSoundFont(valid.data(), valid.size());
  fs::current_path(before);
  fs::remove_all(folder);
  for (void* font : fromGarbage) {
    EXPECT_EQ(font, nullptr);
    closeSoundFont(font);
  }
  EXPECT_NE(good, nullptr) << "the bank's own bytes still load";
  EXPECT_EQ(soundFontPresets(good), 1);
  closeSoundFont(good);
}

TEST(SoundFont, general_midi_bank_loads_with_every_listed_preset_from_bytes_freed_after) {
  auto file = readFile(kGeneralMidiBank);
  ASSERT_GT(file.size(), 1000000u) << kGeneralMidiBank;
  const int listed = listedPresets(file);
  ASSERT_GT(listed, 128);
  void* font = loadSoundFont(file.data(), file.size());
  ASSERT_NE(font, nullptr);
  std::fill(file.begin(), file.end(), 0);
  file.clear();
  file.shrink_to_fit();
  EXPECT_EQ(soundFontPresets(font), listed);
  // A second load of the same bytes is a bank of its own.
  auto again = readFile(kGeneralMidiBank);
  void* second = loadSoundFont(again.data(), again.size());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, font);
  closeSoundFont(font);
  EXPECT_EQ(soundFontPresets(second), listed);
  closeSoundFont(second);
}

}  // namespace
}  // namespace vk::sound
