// Running the program for a screenshot and reading its PNG back.
#include "tests/support/screenshots.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace fixtures {

namespace {

namespace fs = std::filesystem;

// Reads the whole file, so a missing file gives an empty vector and fails the size check below.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// PNG stores its lengths and sizes big-endian.
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

}  // namespace

bool Shot::read(const std::string& path) {
  const std::vector<std::uint8_t> png = bytesOf(path);
  // 33 bytes is the 8-byte signature plus the IHDR chunk (4 length, 4 type, 13 data, 4 CRC); width
  // and height are its first two data words, at 16 and 20.
  if (png.size() < 33) return false;
  width = static_cast<int>(be32(png, 16));
  height = static_cast<int>(be32(png, 20));
  std::vector<std::uint8_t> zlib;
  // Each chunk is 4 length bytes, 4 type bytes, the data and a 4-byte CRC, so the next chunk
  // starts 12 + length on. CRCs are not checked.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    if (at + 12 + length > png.size()) return false;
    if (std::string(png.begin() + static_cast<long>(at) + 4,
                    png.begin() + static_cast<long>(at) + 8) == "IDAT") {
      // The data of every IDAT chunk is joined in order into one zlib stream.
      zlib.insert(zlib.end(), png.begin() + static_cast<long>(at) + 8,
                  png.begin() + static_cast<long>(at + 8 + length));
    }
    at += 12 + length;
  }
  std::vector<std::uint8_t> rows;
  // Skips the 2-byte zlib header. Each stored block is read as one header byte (bit 0 final, bits
  // 1 and 2 the type), then LEN little-endian, then NLEN, then LEN raw bytes. NLEN and the
  // Adler-32 trailer are not checked.
  for (std::size_t at = 2; at + 5 <= zlib.size();) {
    const bool last = (zlib[at] & 1) != 0;
    if ((zlib[at] & 6) != 0) return false;  // only stored blocks
    // Bytes 0x10 0x27 give LEN 10000.
    const std::size_t n = zlib[at + 1] | zlib[at + 2] << 8;
    if (at + 5 + n > zlib.size()) return false;
    rows.insert(rows.end(), zlib.begin() + static_cast<long>(at) + 5,
                zlib.begin() + static_cast<long>(at + 5 + n));
    at += 5 + n;
    if (last) break;
  }
  // One filter byte plus 3 bytes a pixel: width 640 gives rows of 1921 bytes.
  const std::size_t stride = 1 + 3 * static_cast<std::size_t>(width);
  if (rows.size() < stride * static_cast<std::size_t>(height)) return false;
  rgb.clear();
  for (int y = 0; y < height; ++y) {
    // Filter 0 means the row's bytes are the pixels as they are, so they are copied without the
    // filter byte.
    if (rows[stride * static_cast<std::size_t>(y)] != 0) return false;
    rgb.insert(rgb.end(), rows.begin() + static_cast<long>(stride * y + 1),
               rows.begin() + static_cast<long>(stride * (y + 1)));
  }
  return true;
}

// The test program lives one folder below the build tree, so two parents up is the tree. If the
// link cannot be read, the path is empty and the result is the relative "shells/desktop/zoket".
std::string programPath() {
  std::error_code e;
  const fs::path self = fs::read_symlink("/proc/self/exe", e);
  return (self.parent_path().parent_path() / "shells" / "desktop" / "zoket").string();
}

Shot screenshot(const std::string& folder, const std::string& name,
                const std::vector<std::string>& options, std::string& log) {
  const std::string out = (fs::path(folder) / (name + ".png")).string();
  const std::string logPath = (fs::path(folder) / (name + ".txt")).string();
  std::vector<std::string> args = {programPath()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--screenshot", out});
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // These inherited variables are dropped so that the values pushed below are the only ones.
    // With no DISPLAY or WAYLAND_DISPLAY, the program gets no display from the test's environment.
    if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "SDL_VIDEODRIVER" &&
        key != "SDL_AUDIODRIVER" && key != "APPDATA" && key != "ASAN_OPTIONS") {
      env.push_back(entry);
    }
  }
  env.push_back("SDL_AUDIODRIVER=dummy");
  // The program's APPDATA is put inside the output folder, so what it saves stays beside the shot.
  env.push_back("APPDATA=" + (fs::path(folder) / "appdata").string());
  // Mesa's drivers leave blocks the leak checker cannot name.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> argv, envp;
  // argv and envp point into the strings of args and env, which must live until posix_spawn
  // returns.
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The log file is opened as fd 1 first and then duplicated onto fd 2, so stdout and stderr both
  // land in it.
  posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a real path.
  const bool spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&files);
  Shot shot;
  if (!spawned) {
    log = "could not start the program";
    return shot;
  }
  int status = 0;
  // Four minutes at most: a program that hangs is ended and counts as failed.
  for (int i = 0; i < 24000 && ::waitpid(pid, &status, WNOHANG) != pid; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // On the last pass the child is killed and reaped, so status holds a signal death and the
    // check below fails.
    if (i == 23999) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  const std::vector<std::uint8_t> printed = bytesOf(logPath);
  log.assign(printed.begin(), printed.end());
  // The log is filled even when the shot fails. An abnormal exit, a nonzero code or an unreadable
  // PNG all give an empty Shot.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !shot.read(out)) return Shot{};
  return shot;
}

}  // namespace fixtures
