// What the keyring tests share: which keyring with_keyring.sh made for this run, the folders it
// gave the run, and secret-tool, to look at the keyring as a person would.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace keyring {

// "unlocked", "locked", "no-service" or "no-bus"; empty when not run through with_keyring.sh.
inline std::string mode() {
  const char* chosen = std::getenv("ZOKET_TEST_KEYRING");
  return chosen != nullptr ? chosen : "";
}

// Runs a program with an argument vector (no shell), feeding it `input`; its standard output.
inline std::string run(const std::vector<std::string>& args, const std::string& input = {}) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return {};
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return {};
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (failed == 0 && !input.empty()) {
    [[maybe_unused]] const ssize_t written = write(in[1], input.data(), input.size());
  }
  close(in[1]);
  std::string output;
  char chunk[4096];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) {
    output.append(chunk, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (failed == 0) waitpid(pid, nullptr, 0);
  return output;
}

// The secret secret-tool finds under a target, as it prints it.
inline std::string lookup(const std::string& target) {
  return run({"secret-tool", "lookup", "target", target});
}

// What secret-tool tells of every item under a target: path, label, secret and attributes.
inline std::string search(const std::string& target) {
  return run({"secret-tool", "search", "--all", "target", target});
}

// Puts an item in the keyring as another program could.
inline void plant(const std::string& target, const std::string& secret) {
  run({"secret-tool", "store", "--label=planted", "target", target}, secret);
}

// The folders with_keyring.sh gave this run: home, data, runtime, configuration, cache and
// temporary files. None outside it: those would be the user's own.
inline std::vector<std::filesystem::path> folders() {
  std::vector<std::filesystem::path> found;
  if (mode().empty()) return found;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
                           "XDG_CACHE_HOME", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) found.emplace_back(value);
  }
  return found;
}

// Every regular file under those folders.
inline std::vector<std::filesystem::path> files() {
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& folder : folders()) {
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (it->is_regular_file(ignored)) found.push_back(it->path());
    }
  }
  return found;
}

// The files under those folders whose bytes hold `bytes`.
inline std::vector<std::string> filesHolding(const std::string& bytes) {
  std::vector<std::string> holding;
  for (const std::filesystem::path& file : files()) {
    std::ifstream in(file, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    if (content.find(bytes) != std::string::npos) holding.push_back(file.string());
  }
  return holding;
}

}  // namespace keyring
