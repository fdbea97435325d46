// A talking head drawn by the real program: a scene of one flat-faced head shown offscreen and
// written as a screenshot, its pixels counted by colour.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tools/writers/plan_writer.h"
#include "tools/writers/scene_writer.h"

extern char** environ;

namespace zoket::headshot {
namespace {

namespace fs = std::filesystem;
using writers::nums;
using writers::operator+;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string zoketPath() {
  std::error_code e;
  const fs::path self = fs::read_symlink("/proc/self/exe", e);
  return (self.parent_path().parent_path() / "shells" / "desktop" / "zoket").string();
}

std::vector<std::uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// An RGB picture as the program writes it: stored deflate blocks, each row unfiltered.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  bool read(const std::string& path) {
    const std::vector<std::uint8_t> png = bytesOf(path);
    if (png.size() < 33) return false;
    width = static_cast<int>(be32(png, 16));
    height = static_cast<int>(be32(png, 20));
    std::vector<std::uint8_t> zlib;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length = be32(png, at);
      if (at + 12 + length > png.size()) return false;
      if (std::string(png.begin() + static_cast<long>(at) + 4,
                      png.begin() + static_cast<long>(at) + 8) == "IDAT") {
        zlib.insert(zlib.end(), png.begin() + static_cast<long>(at) + 8,
                    png.begin() + static_cast<long>(at + 8 + length));
      }
      at += 12 + length;
    }
    std::vector<std::uint8_t> rows;
    for (std::size_t at = 2; at + 5 <= zlib.size();) {
      const bool last = (zlib[at] & 1) != 0;
      if ((zlib[at] & 6) != 0) return false;  // only stored blocks
      const std::size_t n = zlib[at + 1] | zlib[at + 2] << 8;
      if (at + 5 + n > zlib.size()) return false;
      rows.insert(rows.end(), zlib.begin() + static_cast<long>(at) + 5,
                  zlib.begin() + static_cast<long>(at + 5 + n));
      at += 5 + n;
      if (last) break;
    }
    const std::size_t stride = 1 + 3 * static_cast<std::size_t>(width);
    if (rows.size() < stride * static_cast<std::size_t>(height)) return false;
    rgb.clear();
    for (int y = 0; y < height; ++y) {
      if (rows[stride * static_cast<std::size_t>(y)] != 0) return false;
      rgb.insert(rgb.end(), rows.begin() + static_cast<long>(stride * y + 1),
                 rows.begin() + static_cast<long>(stride * (y + 1)));
    }
    return true;
  }

  bool near(int x, int y, const int (&colour)[3], int within) const {
    const std::uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    for (int k = 0; k < 3; ++k) {
      if (std::abs(p[k] - colour[k]) > within) return false;
    }
    return true;
  }

  // Pixels near the colour: inside the middle half of the picture, and on its outer border.
  int middle(const int (&colour)[3]) const {
    int n = 0;
    for (int y = height / 4; y < 3 * height / 4; ++y) {
      for (int x = width / 4; x < 3 * width / 4; ++x) n += near(x, y, colour, 12) ? 1 : 0;
    }
    return n;
  }
  int edges(const int (&colour)[3]) const {
    int n = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool edge = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
        n += edge && near(x, y, colour, 12) ? 1 : 0;
      }
    }
    return n;
  }
};

// A flat face 0.3 m across: a mirrored grid of skin, and in front of it a mouth whose lower
// lip the jaw pulls down.
std::string facePlan() {
  const int columns = 6, rows = 7;
  std::string plan = "g skin e0b090\ng mouth 301818\n";
  plan += writers::planGrid(columns, rows, 30, 50, -150, "skin");
  const int m = rows * columns;
  plan += "v 0 -60 5\nv 50 -60 5\nv 50 -64 5\nv 0 -64 5\n";
  plan += "f " + std::to_string(m) + " " + std::to_string(m + 3) + " " + std::to_string(m + 2) +
          " mouth\nf " + std::to_string(m) + " " + std::to_string(m + 2) + " " +
          std::to_string(m + 1) + " mouth\n";
  plan += "t jawOpen\nd " + std::to_string(m + 2) + " 0 -50 0\nd " + std::to_string(m + 3) +
          " 0 -50 0\n";
  return plan;
}

// The picture the program writes of the head with these properties besides its own.
Picture shoot(const std::string& name, const writers::Bytes& props) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("head_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "head.vks").string(), out = (dir / "out.png").string();
  const writers::Bytes head = nums("at", {0, 0, writers::num(-1.2)}) + nums("sway", {0}) +
                              nums("blinks", {0}) + writers::text("plan", facePlan()) + props;
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene({{"face", "head", "", head}})));
  const std::string assets = testing::assetFolder("head_shot_assets");

  std::vector<std::string> args = {zoketPath(), "--assets",     assets,   "--space",
                                   scene,       "--screenshot", out,      "--frames",
                                   "60",        "--size",       "320x240"};
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "SDL_VIDEODRIVER" &&
        key != "SDL_AUDIODRIVER" && key != "APPDATA" && key != "ASAN_OPTIONS") {
      env.push_back(entry);
    }
  }
  env.push_back("SDL_AUDIODRIVER=dummy");
  env.push_back("APPDATA=" + (dir / "appdata").string());
  // Mesa's drivers leave blocks the leak checker cannot name.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> argv, envp;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string log = (dir / "log.txt").string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  const bool spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&files);
  EXPECT_TRUE(spawned) << name;
  Picture picture;
  if (!spawned) return picture;
  int status = 0;
  for (int i = 0; i < 24000 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i == 23999) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << name << ":\n"
      << std::string(bytesOf(log).begin(), bytesOf(log).end());
  EXPECT_TRUE(picture.read(out)) << name;
  EXPECT_EQ(picture.width, kWidth) << name;
  EXPECT_EQ(picture.height, kHeight) << name;
  return picture;
}

class HeadShot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(zoketPath())) GTEST_SKIP() << "the program is not built in this tree";
  }
};

constexpr int kSkin[3] = {224, 176, 144};
constexpr int kMouth[3] = {48, 24, 24};
constexpr int kDimSkin[3] = {67, 52, 43};

TEST_F(HeadShot, a_flat_head_shows_its_skin_opens_its_mouth_and_dims) {
  const Picture shut = shoot("shut", nums("jaw", {0}));
  EXPECT_GE(shut.middle(kSkin), 2000);
  EXPECT_EQ(shut.edges(kSkin), 0);

  const Picture open = shoot("open", nums("jaw", {4096}));
  EXPECT_GT(open.middle(kMouth), 100);
  EXPECT_GE(2 * open.middle(kMouth), 3 * shut.middle(kMouth));

  const Picture dim = shoot("dim", nums("dim", {4096}));
  EXPECT_GE(dim.middle(kDimSkin), 2000);
  EXPECT_EQ(dim.middle(kSkin), 0);
}

}  // namespace
}  // namespace zoket::headshot
