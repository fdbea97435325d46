// Files replaced whole: the new bytes take the old file's place in one rename, names that
// others left beside it are never written through, and a failure leaves nothing behind.
#include "shells/desktop/whole_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zoket {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WholeFile, replaces_the_file_and_passes_over_names_left_beside_it) {
  const fs::path folder = fs::path(::testing::TempDir()) / "whole_file";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path path = folder / "picture.png";
  put(path, Bytes(100, 'o'));
  put(folder / "victim", {'v'});
  // What a run of this process id killed earlier, or someone else, left under its names.
  const std::string run = path.string() + "." + std::to_string(::getpid()) + "-";
  fs::create_symlink(folder / "victim", run + "0.new");
  put(run + "1.new", {'l'});
  const std::vector<std::string> before = names(folder);

  const Bytes fresh = {1, 2, 3, 4, 5};
  ASSERT_TRUE(writeWhole(path.string(), fresh.data(), fresh.size()));
  EXPECT_EQ(bytesOf(path), fresh);
  EXPECT_EQ(bytesOf(folder / "victim"), Bytes{'v'});
  EXPECT_EQ(bytesOf(run + "1.new"), Bytes{'l'});
  EXPECT_EQ(names(folder), before);

  // A name that is a folder takes no file, and the temporary one goes again.
  fs::create_directory(folder / "taken");
  EXPECT_FALSE(writeWhole((folder / "taken").string(), fresh.data(), fresh.size()));
  EXPECT_TRUE(fs::is_directory(folder / "taken"));
  EXPECT_EQ(names(folder).size(), before.size() + 1);
  EXPECT_FALSE(
      writeWhole((folder / "missing" / "picture.png").string(), fresh.data(), fresh.size()));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace zoket
