// The program itself drawing 120 frames of a page of ten animated bars at 1280 x 720, once with
// each bar casting a blurred shadow and once without, in the same run; goal: the shadowed page
// within 1.5 times the plain one. Reported per run: each program's wall and CPU seconds (all
// its threads, the software renderer's among them) and their ratios, shadowed / plain.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/shells/desktop/pages/rml/heavy_pages.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"

extern char** environ;

namespace zoket::pages::page_program_bench {
namespace {

namespace fs = std::filesystem;
using writers::operator+;

constexpr int kFrames = 120;

bool writeBytes(const fs::path& path, const writers::Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return file.good();
}

// A scene of a camera and a graphic over the whole picture showing the page "bars" of the
// asset pack, written into `folder` beside that pack.
bool writeRun(const fs::path& folder, bool shadows) {
  fs::create_directories(folder);
  const std::string text = Rml::heavy_pages::shadowedBars(10, shadows);
  const std::vector<writers::EntityRow> rows = {
      {"camera", "camera", {}, writers::nums("at", {0, 0, writers::num(2)})},
      {"bars",
       "graphic",
       {},
       writers::names("page", {"bars"}) + writers::nums("pixels", {writers::num(1280)}) +
           writers::nums("across", {writers::num(1280)})}};
  return writeBytes(folder / "bars.vkl",
                    writers::writeBundle({{"bars", writers::Bytes(text.begin(), text.end())}})) &&
         writeBytes(folder / "scene.vks", writers::writeScene(rows));
}

struct Spent {
  double wall = 0, cpu = 0;
  bool ok = false;
};

// The program beside the benchmarks, run to its last frame with no window, sound or output.
Spent run(const fs::path& folder) {
  std::error_code e;
  const fs::path program =
      fs::read_symlink("/proc/self/exe", e).parent_path().parent_path() / "shells/desktop/zoket";
  std::vector<std::string> args = {program.string(),
                                   "--space",
                                   (folder / "scene.vks").string(),
                                   "--asset-pack",
                                   (folder / "bars.vkl").string(),
                                   "--size",
                                   "1280x720",
                                   "--frames",
                                   std::to_string(kFrames),
                                   "--screenshot",
                                   (folder / "last.png").string(),
                                   "--mute",
                                   "--no-listen"};
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string entry = *v;
    if (!entry.starts_with("SDL_") && !entry.starts_with("DISPLAY=") &&
        !entry.starts_with("WAYLAND_DISPLAY=")) {
      env.push_back(entry);
    }
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& v : env) envp.push_back(v.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  Spent spent;
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      spent.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      spent.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
  }
  spent.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  posix_spawn_file_actions_destroy(&quiet);
  return spent;
}

void BM_ProgramShadowedBarsPage(benchmark::State& state) {
  const fs::path folder =
      fs::temp_directory_path() / ("zoket_page_program_" + std::to_string(getpid()));
  const fs::path plain = folder / "plain", shadowed = folder / "shadowed";
  if (!writeRun(plain, false) || !writeRun(shadowed, true)) {
    state.SkipWithError("the scenes could not be written");
    return;
  }
  Spent without, with;
  for (auto _ : state) {
    const Spent a = run(plain), b = run(shadowed);
    if (!a.ok || !b.ok) {
      state.SkipWithError("the program did not draw its frames");
      break;
    }
    without.wall += a.wall;
    without.cpu += a.cpu;
    with.wall += b.wall;
    with.cpu += b.cpu;
  }
  std::error_code e;
  fs::remove_all(folder, e);
  if (without.wall <= 0 || without.cpu <= 0) return;
  const auto runs = static_cast<double>(state.iterations());
  state.counters["plain_s"] = without.wall / runs;
  state.counters["shadowed_s"] = with.wall / runs;
  state.counters["wall_ratio"] = with.wall / without.wall;
  state.counters["cpu_ratio"] = with.cpu / without.cpu;
}
BENCHMARK(BM_ProgramShadowedBarsPage)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace zoket::pages::page_program_bench
