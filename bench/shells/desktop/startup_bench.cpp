// Start-up to the first frame: the program run as the default run draws it (1280 x 720, the
// start scene), from spawning it until it has written its first frame and ended. Its own CPU
// time (all its threads) is reported beside the wall time, since the machines are shared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace zoket::startup_bench {
namespace {

// The program the build makes beside the benchmarks.
std::string builtProgram() {
  std::error_code e;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", e);
  return (self.parent_path().parent_path() / "shells" / "desktop" / "zoket").string();
}

void StartupToFirstFrame(benchmark::State& state) {
  const std::string program = builtProgram();
  if (!std::filesystem::exists(program)) {
    state.SkipWithError("no program beside the benchmarks");
    return;
  }
  const std::string shot = (std::filesystem::temp_directory_path() /
                            ("zoket_startup_" + std::to_string(getpid()) + ".png"))
                               .string();
  std::vector<std::string> args = {program, "--screenshot", shot, "--frames", "1", "--mute"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"SDL_AUDIODRIVER=dummy"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("SDL_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
        entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  double cpu = 0;
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0) {
      state.SkipWithError("the program did not start");
      break;
    }
    int status = 0;
    rusage used{};
    if (wait4(pid, &status, 0, &used) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the program did not draw its first frame");
      break;
    }
    cpu += static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
  }
  posix_spawn_file_actions_destroy(&quiet);
  std::filesystem::remove(shot);
  state.counters["cpu_ms"] =
      1000 * cpu /
      static_cast<double>(std::max<std::int64_t>(1, static_cast<std::int64_t>(state.iterations())));
}
BENCHMARK(StartupToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zoket::startup_bench
