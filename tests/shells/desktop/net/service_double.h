// What the network layer's tests share: the service double (service_double.py, beside this
// file) run as a child process and spoken to through its standard input and output, a fixture
// that keeps one for a suite, a TLS certificate for 127.0.0.1 made by openssl in a temporary
// folder, loopback ports that refuse or never answer, and a way to run `net::poll` until
// something has happened without sleeping.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shells/desktop/net/json.h"
#include "shells/desktop/net/layer.h"

extern char** environ;

namespace net::testing {

// Starts a program with an argument vector (no shell) and gives the child, or -1 when it does
// not start. Its output goes nowhere unless `out` is given; its errors then reach ours.
inline pid_t launch(const std::vector<std::string>& args, int in = -1, int out = -1) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

inline bool exitedCleanly(pid_t pid) {
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// A folder of its own under the system's temporary folder, removed with what it holds.
struct TempFolder {
  std::filesystem::path path;

  TempFolder() {
    std::random_device seed;
    path = std::filesystem::temp_directory_path() /
           ("zoket-net-" + std::to_string(getpid()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// A self-signed certificate and its key, as PEM files: for the address 127.0.0.1 unless other
// subject alternative names are given (as openssl writes them, "DNS:example.test").
struct Certificate {
  TempFolder folder;
  std::string cert = (folder.path / "cert.pem").string();
  std::string key = (folder.path / "key.pem").string();
  bool made = false;

  explicit Certificate(const std::string& names = "IP:127.0.0.1") {
    made = exitedCleanly(launch(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj",
         "/CN=" + names.substr(names.find(':') + 1), "-addext", "subjectAltName=" + names}));
  }
};

// The standard error stream, sent to a file while this lives.
class CapturedErrors {
 public:
  CapturedErrors() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 2);
    close(file);
  }
  ~CapturedErrors() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  CapturedErrors(const CapturedErrors&) = delete;
  CapturedErrors& operator=(const CapturedErrors&) = delete;

  std::string text() const {
    std::fflush(stderr);
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  TempFolder folder_;
  std::string path_ = (folder_.path / "stderr").string();
  int saved_ = -1;
};

class ServiceDouble {
 public:
  int http = 0;   // its plain port
  int https = 0;  // its TLS port; 0 without a certificate

  explicit ServiceDouble(const Certificate* tls = nullptr) {
    signal(SIGPIPE, SIG_IGN);  // a double that died must fail a test, not end the program
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) return;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return;
    }
    std::vector<std::string> args = {"python3", script()};
    if (tls != nullptr) args.insert(args.end(), {"--tls", tls->cert, tls->key});
    pid_ = launch(args, toChild[0], fromChild[1]);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    std::string line;
    if (pid_ < 0 || !readLine(line)) return;
    const json::Value ports = json::parse(line);
    http = static_cast<int>(json::integer(ports["http"], 0, 65535, 0));
    https = static_cast<int>(json::integer(ports["https"], 0, 65535, 0));
  }

  ~ServiceDouble() {
    if (in_ >= 0) close(in_);  // it ends when its standard input closes
    if (out_ >= 0) close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  bool running() const { return http != 0; }

  // Sends one command line and returns its answer, or null when the double is gone.
  json::Value command(const std::string& line) {
    const std::string sent = line + "\n";
    std::size_t done = 0;
    while (done < sent.size()) {
      const ssize_t n = write(in_, sent.data() + done, sent.size() - done);
      if (n <= 0) return {};
      done += static_cast<std::size_t>(n);
    }
    std::string answer;
    return readLine(answer) ? json::parse(answer) : json::Value{};
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http) + path;
  }
  std::string secureUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(https) + path;
  }

  // The next answers of a path, as a JSON array of answers.
  void script(const std::string& path, const std::string& answers) {
    command(R"({"do": "script", "route": ")" + path + R"(", "answers": )" + answers + "}");
  }

  // The log's request entries for a path once there are `count` of them; fewer after a minute.
  std::vector<json::Value> requests(const std::string& path, int count = 1) {
    json::Value got = command(R"({"do": "wait", "path": ")" + path +
                              R"(", "timeout": 60, "count": )" + std::to_string(count) + "}");
    return got["entries"].items;
  }

  json::Value log() { return command(R"({"do": "log"})"); }

  // The log's entries of a kind (upgrade, message, end, ...), of that magic when one is given.
  std::vector<json::Value> matching(const std::string& kind, const std::string& magic = "") {
    std::vector<json::Value> found;
    const json::Value all = log();  // held: a loop over a member of a temporary would dangle
    for (const json::Value& entry : all["entries"].items) {
      if (entry["kind"].text == kind && (magic.empty() || entry["magic"].text == magic)) {
        found.push_back(entry);
      }
    }
    return found;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;

  // Beside this header; a compiler cache may have made this header's own path relative to the
  // build folder, so then it is found from the test program's folder upwards.
  static std::string script() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path beside = fs::path(__FILE__).parent_path() / "service_double.py";
    if (beside.is_absolute() && fs::exists(beside, ec)) return beside.string();
    const fs::path inTree = fs::path("tests") / "shells" / "desktop" / "net" / "service_double.py";
    for (fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
         !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
      if (fs::exists(dir / inTree, ec)) return (dir / inTree).string();
    }
    return (fs::current_path(ec) / inTree).string();
  }

  bool readLine(std::string& line) {
    for (;;) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return true;
      }
      char chunk[65536];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffered_.append(chunk, static_cast<std::size_t>(n));
    }
  }
};

// A suite's fixture with one service double for the whole suite, found running and reset before
// each test; with `tls`, it also serves TLS with a certificate of its own when openssl can make
// one. Every test program runs its tests one at a time, so a suite's double is its own.
template <bool tls = false>
class ServiceTest : public ::testing::Test {
 protected:
  static inline Certificate* certificate = nullptr;
  static inline ServiceDouble* service = nullptr;

  static void SetUpTestSuite() {
    if (tls) certificate = new Certificate;
    service =
        new ServiceDouble(certificate != nullptr && certificate->made ? certificate : nullptr);
  }
  static void TearDownTestSuite() {
    delete service;
    service = nullptr;
    delete certificate;
    certificate = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(service->running()) << "the service double did not start";
    service->command(R"({"do": "reset"})");
  }
};

// Binds a stream socket to a free loopback port and gives the port, or 0.
inline int bindLoopback(int fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t size = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

// A loopback port that refuses connections: bound but not listening, and held while this
// lives, so that no other program running beside the test can start listening on it.
struct ClosedPort {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = bindLoopback(fd);

  ClosedPort() = default;
  ~ClosedPort() { close(fd); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
};

// A loopback listener that takes connections into its backlog and never answers them.
struct SilentPort {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = bindLoopback(fd);

  SilentPort() { listen(fd, 8); }
  ~SilentPort() { close(fd); }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
};

// Runs `net::poll` until `done()` holds, or gives up after `seconds` of real time. The layer's
// work arrives from other threads, so this is how a test waits for it without sleeping.
template <typename Done>
bool pollUntil(Done done, double seconds = 30) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll();
    std::this_thread::yield();
  }
  return true;
}

// A header of a logged request, or empty text when it has none.
inline std::string headerOf(const json::Value& request, const std::string& name) {
  for (const json::Value& pair : request["headers"].items) {
    if (pair.items.size() == 2 && pair.items[0].text == name) return pair.items[1].text;
  }
  return {};
}

// Bytes as the double logs them: two lower-case hex digits a byte.
inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

inline std::vector<std::string> headerNames(const json::Value& request) {
  std::vector<std::string> names;
  for (const json::Value& pair : request["headers"].items) {
    if (!pair.items.empty()) names.push_back(pair.items[0].text);
  }
  return names;
}

}  // namespace net::testing
