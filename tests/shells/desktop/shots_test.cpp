// The camera's letterbox as the real program draws it: the renderer's bars in the modern
// look, and the camera's own black geometry in the PS1 look, read back from screenshots.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tools/writers/scene_writer.h"

extern char** environ;

namespace zoket::camera_shots {
namespace {

namespace fs = std::filesystem;
using writers::num;
using writers::operator+;

// The program beside this test program's folder in the same build tree.
std::string zoketPath() {
  std::error_code e;
  const fs::path self = fs::read_symlink("/proc/self/exe", e);
  return (self.parent_path().parent_path() / "shells" / "desktop" / "zoket").string();
}

std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A screenshot's RGB rows: the program writes one IDAT of stored deflate blocks with every
// row's filter 0.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  bool read(const std::vector<std::uint8_t>& png) {
    if (png.size() < 33) return false;
    width = static_cast<int>(bigEndian(png, 16));
    height = static_cast<int>(bigEndian(png, 20));
    std::vector<std::uint8_t> raw;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length = bigEndian(png, at);
      const std::string type(png.begin() + static_cast<long>(at) + 4,
                             png.begin() + static_cast<long>(at) + 8);
      if (type == "IDAT") {
        std::size_t p = at + 8 + 2;  // past the zlib header
        for (bool last = false; !last && p + 5 <= png.size();) {
          last = (png[p] & 1) != 0;
          const std::size_t n = png[p + 1] | (png[p + 2] << 8);
          raw.insert(raw.end(), png.begin() + static_cast<long>(p) + 5,
                     png.begin() + static_cast<long>(p + 5 + n));
          p += 5 + n;
        }
      }
      at += 12 + length;
    }
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    if (raw.size() != (row + 1) * static_cast<std::size_t>(height)) return false;
    for (int y = 0; y < height; ++y) {
      const auto from = raw.begin() + static_cast<long>((row + 1) * static_cast<std::size_t>(y));
      if (*from != 0) return false;
      rgb.insert(rgb.end(), from + 1, from + 1 + static_cast<long>(row));
    }
    return true;
  }
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)) *
                3];
  }
  // The largest channel over a row.
  int brightest(int y) const {
    int most = 0;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) most = std::max<int>(most, at(x, y)[c]);
    }
    return most;
  }
};

class CameraShots : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(zoketPath())) GTEST_SKIP() << "the program is not built in this tree";
    assets = testing::assetFolder("camera_shot_assets");
    dir = fs::path(::testing::TempDir()) / ("camera_shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  // Screenshot of a scene of one camera with these properties, in a view mode and size.
  Picture shoot(const std::string& name, const writers::Bytes& camera, const std::string& mode,
                const std::string& size) {
    const std::string scene = (dir / (name + ".vks")).string();
    const std::string shot = (dir / (name + ".png")).string();
    EXPECT_TRUE(testing::writeFile(scene, writers::writeScene({{"camera", "camera", {}, camera}})));
    std::vector<std::string> args = {
        zoketPath(), "--assets", assets, "--no-pair",    "--no-listen", "--space",  scene, "--mode",
        mode,        "--size",   size,   "--screenshot", shot,          "--frames", "3"};
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "SDL_VIDEODRIVER" ||
          key == "SDL_AUDIODRIVER" || key == "APPDATA" || key == "ASAN_OPTIONS") {
        continue;
      }
      envs.push_back(entry);
    }
    envs.push_back("SDL_AUDIODRIVER=dummy");
    envs.push_back("APPDATA=" + (dir / "appdata").string());
    envs.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> a, e;
    for (std::string& s : args) a.push_back(s.data());
    a.push_back(nullptr);
    for (std::string& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    const std::string log = (dir / (name + ".txt")).string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, a[0], &files, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&files);
    Picture picture;
    if (spawned != 0) {
      ADD_FAILURE() << "could not start the program";
      return picture;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::vector<std::uint8_t> printed = fileBytes(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << ":\n"
        << std::string(printed.begin(), printed.end());
    EXPECT_TRUE(picture.read(fileBytes(shot))) << name;
    return picture;
  }

  std::string assets;
  fs::path dir;
};

TEST_F(CameraShots, the_modern_look_letterboxes_the_picture) {
  const Picture bars = shoot("modern", writers::nums("bars", {num(2.39)}), "modern", "640x360");
  ASSERT_EQ(bars.width, 640);
  ASSERT_EQ(bars.height, 360);
  for (int y = 0; y <= 40; ++y) EXPECT_LE(bars.brightest(y), 4) << "row " << y;
  for (int y = 320; y < 360; ++y) EXPECT_LE(bars.brightest(y), 4) << "row " << y;
  for (int y = 60; y <= 300; ++y) {
    const std::uint8_t* p = bars.at(320, y);
    EXPECT_GT(std::max({p[0], p[1], p[2]}), 30) << "row " << y;
  }

  const Picture none = shoot("nobars", writers::nums("bars", {num(0.19)}), "modern", "640x360");
  ASSERT_EQ(none.height, 360);
  for (int y = 0; y < 360; ++y) EXPECT_GT(none.brightest(y), 4) << "row " << y;
}

TEST_F(CameraShots, the_ps1_look_draws_the_bars_in_front_of_a_turned_camera) {
  const writers::Bytes camera =
      writers::nums("at", {num(5), num(2), num(-3)}) + writers::nums("turn", {num(90)}) +
      writers::nums("eye", {0, num(1.6), num(3)}) + writers::nums("target", {0, num(1), 0}) +
      writers::nums("bars", {num(2.39)});
  const Picture shot = shoot("ps1", camera, "ps1", "320x240");
  ASSERT_EQ(shot.width, 320);
  ASSERT_EQ(shot.height, 240);
  for (int y = 0; y <= 48; ++y) EXPECT_LE(shot.brightest(y), 4) << "row " << y;
  for (int y = 192; y < 240; ++y) EXPECT_LE(shot.brightest(y), 4) << "row " << y;
  // Between them the backdrop, as the PS1 look keeps its colours: (40, 56, 88).
  const int backdrop[3] = {40, 56, 88};
  int off = 0;
  std::string first;
  for (int y = 60; y <= 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      const std::uint8_t* p = shot.at(x, y);
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - backdrop[c]) <= 8) continue;
        if (off++ == 0) {
          first = std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(p[0]) + " " +
                  std::to_string(p[1]) + " " + std::to_string(p[2]);
        }
      }
    }
  }
  EXPECT_EQ(off, 0) << "the first at " << first;
}

}  // namespace
}  // namespace zoket::camera_shots
