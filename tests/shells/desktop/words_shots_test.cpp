// Words, QR codes and menus drawn by the real program: scenes written in code, shown
// offscreen without a camera (the view looks down -z from the origin) and written as
// screenshots; the QR code is read back with zbarimg.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "tests/shells/desktop/asset_folder.h"
#include "tools/writers/scene_writer.h"

extern char** environ;

namespace zoket::wordshot {
namespace {

namespace fs = std::filesystem;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

fs::path buildTree() {
  std::error_code e;
  return fs::read_symlink("/proc/self/exe", e).parent_path().parent_path();
}

std::string zoketPath() {
  return (buildTree() / "shells" / "desktop" / "zoket").string();
}

std::string logOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the program to its end with these arguments, its output into `log`; true when it
// exited with 0.
bool run(std::vector<std::string> args, const fs::path& dir, const fs::path& log) {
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
  env.push_back("ASAN_OPTIONS=detect_leaks=0");  // Mesa's drivers leave unnamed blocks
  std::vector<char*> argv, envp;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = -1;
  const bool spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&files);
  if (!spawned) return false;
  int status = 0;
  for (int i = 0; i < 24000 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i == 23999) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  fs::path png;
  const std::uint8_t* at(int x, int y) const {
    return &rgb[3 * (static_cast<size_t>(y) * width + x)];
  }
  // A channel differs from the corner's by more than 48.
  bool covered(int x, int y) const {
    const std::uint8_t* p = at(x, y);
    const std::uint8_t* b = at(0, 0);
    for (int k = 0; k < 3; ++k)
      if (std::abs(p[k] - b[k]) > 48) return true;
    return false;
  }
};

// The picture of a scene of these rows after `frames` frames, with more arguments.
Shot shoot(const std::string& name, const std::vector<writers::EntityRow>& rows,
           std::vector<std::string> more = {}, const std::string& size = "320x240",
           const std::string& frames = "60") {
  const fs::path dir = fs::path(::testing::TempDir()) / ("word_shot_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string scene = (dir / "words.vks").string(), out = (dir / "out.png").string();
  EXPECT_TRUE(testing::writeFile(scene, writers::writeScene(rows)));
  const std::string assets = testing::assetFolder("word_shot_assets");
  for (const char* font : {"font.vkf", "light.vkf"}) {
    fs::copy_file(buildTree() / "shells" / "desktop" / "assets" / font, fs::path(assets) / font,
                  fs::copy_options::overwrite_existing);
  }
  std::vector<std::string> args = {zoketPath(), "--assets",     assets, "--space",
                                   scene,       "--screenshot", out,    "--frames",
                                   frames,      "--size",       size};
  args.insert(args.end(), more.begin(), more.end());
  const fs::path log = dir / "log.txt";
  EXPECT_TRUE(run(args, dir, log)) << name << ":\n" << logOf(log);
  Shot shot;
  shot.png = out;
  int channels = 0;
  stbi_uc* pixels = stbi_load(out.c_str(), &shot.width, &shot.height, &channels, 3);
  EXPECT_NE(pixels, nullptr) << name;
  if (pixels != nullptr) {
    shot.rgb.assign(pixels, pixels + 3 * static_cast<size_t>(shot.width) * shot.height);
    stbi_image_free(pixels);
  }
  return shot;
}

// What zbarimg reads in the picture, without its line end.
std::string decoded(const fs::path& png) {
  const std::string command = "zbarimg --raw -q '" + png.string() + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(no zbarimg)";
  std::string out;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class WordShot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(zoketPath())) GTEST_SKIP() << "the program is not built in this tree";
  }
};

// Covered columns' first and last, and the count of covered pixels, inside a box.
struct Cover {
  int count = 0, outside = 0, left = 100000, right = -1;
};

Cover coverOf(const Shot& s, int top, int bottom, int x0, int x1, int outTop, int outBottom,
              int outLeft, int outRight) {
  Cover c;
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      if (!s.covered(x, y)) continue;
      if (y >= top && y <= bottom && x >= x0 && x <= x1) ++c.count;
      if (y < outTop || y > outBottom || x < outLeft || x > outRight) ++c.outside;
      c.left = std::min(c.left, x);
      c.right = std::max(c.right, x);
    }
  }
  return c;
}

writers::EntityRow zoket(writers::Bytes more = {}) {
  return {"word", "text", "",
          writers::text("text", "Zoket") + names("align", {"centre"}) + nums("size", {num(0.3)}) +
              nums("at", {0, num(-0.1), num(-2)}) + more};
}

TEST_F(WordShot, words_stand_where_they_are_put_larger_in_mode_zero_and_go_when_told) {
  const Shot modern = shoot("modern", {zoket()});
  ASSERT_FALSE(modern.rgb.empty());
  const Cover c = coverOf(modern, 84, 156, 64, 256, 60, 180, 32, 288);
  EXPECT_GE(c.count, 300);
  EXPECT_EQ(c.outside, 0);

  const Shot low = shoot("ps1", {zoket()}, {"--mode", "ps1"});
  ASSERT_FALSE(low.rgb.empty());
  const Cover l = coverOf(low, 0, 239, 0, 319, 0, 239, 0, 319);
  ASSERT_GT(c.right, c.left);
  const double ratio = static_cast<double>(l.right - l.left + 1) / (c.right - c.left + 1);
  EXPECT_NEAR(ratio, 1.35, 0.08);

  const Shot gone = shoot("gone", {zoket(nums("until", {num(0.5)}))});
  ASSERT_FALSE(gone.rgb.empty());
  EXPECT_EQ(coverOf(gone, 0, 239, 0, 319, 0, 239, 0, 319).count, 0);
}

TEST_F(WordShot, a_qr_code_reads_back_as_its_text_in_both_modes) {
  const std::string link = "https://zoket.example/device?code=ABCD-EFGH";
  auto code = [](const std::string& text) {
    return writers::EntityRow{"code", "qr", "",
                              writers::text("text", text) + nums("size", {num(0.8)}) +
                                  nums("at", {0, 0, num(-1.5)}) + nums("room", {num(512)})};
  };
  const Shot modern = shoot("qr_modern", {code(link)}, {}, "640x480");
  EXPECT_EQ(decoded(modern.png), link);
  const Shot low = shoot("qr_ps1", {code(link)}, {"--mode", "ps1"}, "640x480");
  EXPECT_EQ(decoded(low.png), link);
  const Shot long_ = shoot("qr_long", {code(std::string(300, 'a'))}, {}, "640x480");
  EXPECT_EQ(decoded(long_.png), "");
}

TEST_F(WordShot, a_menu_glides_to_the_chosen_category) {
  const writers::EntityRow menu = {"menu", "menu", "",
                                   writers::texts("categories", {"I", "MMMM", "I"}) +
                                       nums("colour", {num(255), 0, 0}) +
                                       nums("at", {0, 0, num(-2)})};
  // The span of the columns holding a bright red pixel above the middle row: the chosen
  // category alone is drawn bright. (Thin strokes leave some columns of a word without one.)
  auto columns = [](const Shot& s, int& leftmost) {
    int rightmost = -1;
    leftmost = -1;
    for (int x = 0; x < s.width; ++x) {
      bool red = false;
      for (int y = 0; y < s.height / 2 && !red; ++y)
        red = s.at(x, y)[0] >= 240 && s.at(x, y)[1] < 120;
      if (red && leftmost < 0) leftmost = x;
      if (red) rightmost = x;
    }
    return leftmost < 0 ? 0 : rightmost - leftmost + 1;
  };
  int leftmost = 0;
  const Shot first = shoot("menu_first", {menu});
  ASSERT_FALSE(first.rgb.empty());
  EXPECT_LE(columns(first, leftmost), 12);
  const Shot moved = shoot("menu_moved", {menu}, {"--press", "right@20"}, "320x240", "90");
  ASSERT_FALSE(moved.rgb.empty());
  EXPECT_GE(columns(moved, leftmost), 36);
  EXPECT_NEAR(leftmost, 160, 4);
}

}  // namespace
}  // namespace zoket::wordshot
