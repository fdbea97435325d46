/*
 * Starts the desktop program as a child process, watches it, and decodes the PNG screenshots it
 * writes. Program spawns it with a trimmed environment and its output redirected into files of the
 * run. `code` stays -1000 until the child is reaped, and ended, wait, stop, says and the
 * destructor all go by that mark, so a reaped child is never killed or waited for again.
 * screenshot and sceneShot put these together: they run the program with a picture file, wait for
 * it, then call Screenshot::read, which accepts only PNGs whose image data is stored uncompressed.
 */
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace fixtures {

namespace fs = std::filesystem;

std::string programPath() {
  std::error_code e;
  // When the read fails, `e` is set and the path is empty, which leaves a relative result. A test
  // program at build/tests/t gives build/shells/desktop/zoket.
  const fs::path self = fs::read_symlink("/proc/self/exe", e);
  return (self.parent_path().parent_path() / "shells" / "desktop" / "zoket").string();
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

Program::Program(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("program_" + name);
  fs::create_directories(dir);
  out = (dir / "out.txt").string();
  err = (dir / "err.txt").string();
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Display and sound variables are dropped so the child runs headless. Any key the test passes
    // is also dropped here, so it appears once, with the test's value.
    if (key == "DISPLAY" || key == "WAYLAND_DISPLAY" || key == "SDL_VIDEODRIVER" ||
        key == "SDL_AUDIODRIVER" || key == "APPDATA" || key == "ASAN_OPTIONS" ||
        env.count(key) != 0) {
      continue;
    }
    envs.push_back(entry);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  if (env.count("APPDATA") == 0) envs.push_back("APPDATA=" + (dir / "appdata").string());
  // No sound card here: the dummy output unless the test names another.
  if (env.count("SDL_AUDIODRIVER") == 0) envs.push_back("SDL_AUDIODRIVER=dummy");
  // In the sanitizer build the graphics drivers Mesa loads and unloads again leave blocks the
  // leak checker can no longer name; the program's own code is leak-checked in-process by the
  // World and shell tests.
  envs.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<std::string> argv = {programPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> a, e;
  // These pointers point into argv and envs, which outlive posix_spawn. a[0] is used as a path as
  // it stands, with no PATH search.
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : envs) e.push_back(s.data());
  e.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A failed spawn leaves pid at -1, which ended then reports as ended with code -1.
  if (posix_spawn(&pid, a[0], &files, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
}

Program::~Program() {
  if (pid > 0 && code == -1000) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

bool Program::ended() {
  if (pid <= 0) {
    code = -1;
    return true;
  }
  int status = 0;
  // Polls without blocking. Once the child is reaped, `code` is set and this pid is not waited for
  // again. A child ended by a signal gets code -1 and the signal in `signalled`.
  if (code == -1000 && ::waitpid(pid, &status, WNOHANG) == pid) {
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    signalled = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return code != -1000;
}

int Program::wait(int seconds) {
  // Checks every 10 ms, so 120 seconds is 12000 checks. ended is true for pid <= 0, so the kill
  // below only reaches a real child. Setting code to -1 afterwards keeps the destructor from
  // killing it again.
  for (int i = 0; i < seconds * 100; ++i) {
    if (ended()) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  code = -1;
  return code;
}

int Program::stop() {
  if (!ended()) ::kill(pid, SIGTERM);
  return wait();
}

bool Program::says(const std::string& text, const std::string& file) {
  // Up to 12000 checks 10 ms apart, about two minutes, reading the whole file each time. After the
  // program ends, the file is read once more, since the text may have been written between the
  // first check and the exit.
  for (int i = 0; i < 12000; ++i) {
    if (fileText(file).find(text) != std::string::npos) return true;
    if (ended()) return fileText(file).find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

std::uint32_t bigEndian(const std::string& b, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(b[i])}; };
  // PNG integers are big-endian. Bytes are taken as unsigned so a byte of 128 or more does not
  // sign-extend.
  return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
}

}  // namespace

bool Screenshot::read(const std::string& file) {
  path = file;
  const std::string png = fileText(file);
  // 33 bytes is the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC). Width
  // and height open IHDR's data, at offsets 16 and 20.
  if (png.size() < 33) return false;
  width = static_cast<int>(bigEndian(png, 16));
  height = static_cast<int>(bigEndian(png, 20));
  std::string zlib;
  // Each chunk is 12 bytes of framing plus its data. The data of every IDAT is concatenated, and a
  // chunk that runs past the file fails the read.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = bigEndian(png, at);
    if (at + 12 + length > png.size()) return false;
    if (png.compare(at + 4, 4, "IDAT") == 0) zlib.append(png, at + 8, length);
    at += 12 + length;
  }
  std::string rows;
  // A stored block is a header byte (bit 0 final, bits 1-2 the type, 0 for stored), then LEN
  // little-endian and its complement, which is skipped, then LEN bytes. Reading stops after the
  // final block.
  for (std::size_t at = 2; at + 5 <= zlib.size();) {  // past the zlib header
    const std::uint8_t head = static_cast<std::uint8_t>(zlib[at]);
    if ((head & 6) != 0) return false;  // only stored blocks
    const std::size_t n = static_cast<std::uint8_t>(zlib[at + 1]) |
                          std::size_t{static_cast<std::uint8_t>(zlib[at + 2])} << 8;
    if (at + 5 + n > zlib.size()) return false;
    rows.append(zlib, at + 5, n);
    at += 5 + n;
    if ((head & 1) != 0) break;
  }
  // A row is a filter byte plus 3 bytes per pixel: 640 wide gives 1921 bytes a row, and 480 rows
  // give 922080 in all.
  const std::size_t stride = 1 + 3 * static_cast<std::size_t>(width);
  if (width <= 0 || height <= 0 || rows.size() != stride * static_cast<std::size_t>(height)) {
    return false;
  }
  rgb.clear();
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    if (rows[stride * y] != 0) return false;
    rgb.insert(rgb.end(), rows.begin() + static_cast<long>(stride * y + 1),
               rows.begin() + static_cast<long>(stride * (y + 1)));
  }
  return true;
}

bool Screenshot::near(int x, int y, const int (&colour)[3], int within) const {
  // at does no bounds check, so x and y must lie inside the picture.
  const std::uint8_t* p = at(x, y);
  for (int k = 0; k < 3; ++k) {
    if (std::abs(p[k] - colour[k]) > within) return false;
  }
  return true;
}

int Screenshot::middle(const int (&colour)[3]) const {
  int n = 0;
  // The middle half on each axis. For 640x480 this is x 160 to 479 and y 120 to 359, 76800 pixels.
  for (int y = height / 4; y < 3 * height / 4; ++y) {
    for (int x = width / 4; x < 3 * width / 4; ++x) n += near(x, y, colour, 12) ? 1 : 0;
  }
  return n;
}

int Screenshot::edges(const int (&colour)[3]) const {
  int n = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // For 640x480 this border holds 307200 - 632*472 = 8896 pixels.
      const bool edge = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
      n += edge && near(x, y, colour, 12) ? 1 : 0;
    }
  }
  return n;
}

int Screenshot::differing(const Screenshot& other) const {
  if (width != other.width || height != other.height) return width * height + 1;
  int off = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t *p = at(x, y), *q = other.at(x, y);
      for (int c = 0; c < 3; ++c) {
        // The break counts a pixel once, however many of its channels differ.
        if (std::abs(p[c] - q[c]) > 8) {
          ++off;
          break;
        }
      }
    }
  }
  return off;
}

int differing(const Screenshot& a, const Screenshot& b) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return 1000;
  // The result truncates: 320 differing pixels of 640x480 give 1000*320/307200 = 1. The 64-bit
  // product keeps large pictures from overflowing int.
  return static_cast<int>(1000LL * a.differing(b) / (static_cast<long long>(a.width) * a.height));
}

Screenshot screenshot(const std::vector<std::string>& args, const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("program_" + name);
  fs::create_directories(dir);
  const std::string shot = (dir / "shot.png").string();
  // Removed first, so a picture left by an earlier run cannot pass the read.
  fs::remove(shot);
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--screenshot", shot});
  Program program(all, {}, name);
  // Generous: a sanitized program on software OpenGL on a busy machine is slow to start.
  const int code = program.wait(240);
  // EXPECT rather than ASSERT, so the picture is still returned when these fail.
  EXPECT_EQ(code, 0) << name << ":\n" << fileText(program.out) << fileText(program.err);
  Screenshot picture;
  EXPECT_TRUE(picture.read(shot)) << name;
  return picture;
}

Screenshot sceneShot(const std::vector<writers::EntityRow>& rows,
                     const std::vector<std::string>& args, const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("program_" + name);
  fs::create_directories(dir);
  const std::string scene = (dir / "scene.vks").string();
  const writers::Bytes bytes = writers::writeScene(rows);
  std::ofstream file(scene, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  EXPECT_TRUE(file.good()) << name << ": the scene was not written";
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--space", scene});
  return screenshot(all, name);
}

void ProgramShots::SetUp() {
  // A skip in SetUp also skips the test body.
  if (!fs::exists(programPath())) GTEST_SKIP() << "the program is not built here";
}

}  // namespace fixtures
