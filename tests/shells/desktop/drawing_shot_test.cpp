// A drawing shown by the real program: a scene of one unlit drawing 2 m in front of a camera,
// written as a screenshot, its pixels counted by colour.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

extern char** environ;

namespace zoket::drawingshot {
namespace {

namespace fs = std::filesystem;
using writers::nums;
using writers::operator+;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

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

// The picture the program writes of a drawing with these properties besides its own.
Picture shoot(const std::string& name, const writers::Bytes& props,
              const std::string& mode = "modern") {
  const fs::path dir = fs::path(::testing::TempDir()) / ("drawing_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "drawing.vks").string(), out = (dir / "out.png").string();
  const writers::Bytes drawing = nums("unlit", {4096}) + props;
  EXPECT_TRUE(testing::writeFile(
      scene, writers::writeScene({{"camera", "camera", "", nums("at", {0, 0, 2 * 4096})},
                                  {"art", "drawing", "", drawing}})));
  const std::string assets = testing::assetFolder("drawing_shot_assets");

  std::vector<std::string> args = {zoketPath(),    "--assets", assets,     "--space",  scene,
                                   "--screenshot", out,        "--frames", "60",       "--size",
                                   "640x360",      "--mode",   mode,       "--no-pair"};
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

class DrawingShot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(zoketPath())) GTEST_SKIP() << "the program is not built in this tree";
  }
};

constexpr int kRed[3] = {255, 0, 0};
constexpr int kBlue[3] = {0, 0, 255};
constexpr int kGreen[3] = {0, 255, 0};

// The box of the pixels of any of the colours, and how many there are.
struct Blob {
  int count = 0, x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  Blob(const Picture& p, std::initializer_list<const int*> colours) {
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        bool any = false;
        for (const int* c : colours) any |= p.near(x, y, *reinterpret_cast<const int(*)[3]>(c), 12);
        if (!any) continue;
        ++count;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  }
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

TEST_F(DrawingShot, a_disc_with_a_square_in_its_upper_half) {
  const Picture p = shoot("disc", writers::text("art",
                                                "view 0 0 100 100\npart a\n"
                                                "circle 50 50 40 fill #ff0000\n"
                                                "rect 40 10 20 20 fill #0000ff"));
  const Blob both(p, {kRed, kBlue}), blue(p, {kBlue});
  ASSERT_GT(both.count, 1000);
  EXPECT_NEAR(double(both.count) / (both.width() * both.height()), 0.785, 0.04);
  ASSERT_GT(blue.count, 100);
  EXPECT_NEAR(double(blue.width()) / blue.height(), 1.0, 0.15);
  EXPECT_LT(blue.y1, (both.y0 + both.y1) / 2);
}

TEST_F(DrawingShot, a_pose_turns_a_part) {
  const writers::Bytes bar = writers::text("art", "part arm\nrect 45 10 10 50 fill #00ff00") +
                             writers::text("poses", "pose up: arm 0\npose side: arm 90") +
                             nums("poseBlend", {0});
  const Blob side(shoot("side", bar + writers::names("pose", {"side"})), {kGreen});
  ASSERT_GT(side.count, 100);
  EXPECT_GT(double(side.width()) / side.height(), 3);
  const Blob up(shoot("up", bar + writers::names("pose", {"up"})), {kGreen});
  ASSERT_GT(up.count, 100);
  EXPECT_LT(double(up.width()) / up.height(), 1.0 / 3);
  // A stroke surrounds the bar's outline.
  const writers::Bytes stroked =
      writers::text("art", "part arm\nrect 45 10 10 50 fill #00ff00 stroke #0000ff 4") +
      writers::names("pose", {"up"});
  const Picture p = shoot("stroked", stroked);
  const Blob green(p, {kGreen}), ring(p, {kBlue});
  ASSERT_GT(ring.count, 100);
  EXPECT_LT(ring.x0, green.x0);
  EXPECT_GT(ring.x1, green.x1);
  EXPECT_LT(ring.y0, green.y0);
  EXPECT_GT(ring.y1, green.y1);
}

TEST_F(DrawingShot, the_last_of_64_nodes_turns_with_its_pose_in_every_mode) {
  struct Case {
    int nodes;
    const char* mode;
  };
  for (const Case c : {Case{64, "modern"}, Case{64, "ps1"}, Case{49, "modern"}}) {
    // Parts without shapes before the bar, so the bar is the drawing's last node.
    std::string art = "view 0 0 100 100\n";
    for (int i = 0; i + 1 < c.nodes; ++i) art += "part p" + std::to_string(i) + "\n";
    art += "part arm\nrect 45 10 10 50 fill #00ff00";
    const std::string name = std::to_string(c.nodes) + c.mode;
    const Blob bar(shoot(name,
                         writers::text("art", art) + writers::text("poses", "pose side: arm 90") +
                             nums("poseBlend", {0}) + writers::names("pose", {"side"}),
                         c.mode),
                   {kGreen});
    ASSERT_GT(bar.count, 50) << name;
    EXPECT_GT(double(bar.width()) / bar.height(), 3) << name;
  }
}

}  // namespace
}  // namespace zoket::drawingshot
