// The shell's own costs: one World step on the start scene, the audio callback per 1024
// frames (with the heap bytes it gained), a 1280 x 720 PNG beside a plain copy of the same
// bytes with zlib's checksums over them (the least any stored PNG costs), 1000 small records
// through the local port to their acknowledgements, and one record at a time waiting for each
// answer.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/space.h"
#include "shells/desktop/link.h"
#include "shells/desktop/png.h"
#include "shells/desktop/world.h"

namespace {

// The asset folder the build makes beside the program.
std::string builtAssets() {
  std::error_code e;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", e);
  return (self.parent_path().parent_path() / "shells" / "desktop" / "assets").string();
}

std::unique_ptr<zoket::World> startedWorld() {
  auto world = std::make_unique<zoket::World>();
  if (!world->load(builtAssets()) || !world->begin("", "")) return nullptr;
  return world;
}

void BM_WorldStep(benchmark::State& state) {
  auto world = startedWorld();
  if (!world) {
    state.SkipWithError("no asset folder beside the program");
    return;
  }
  const vk::Pad pad;
  for (auto _ : state) world->step(pad);
}
BENCHMARK(BM_WorldStep);

void BM_AudioCallback1024(benchmark::State& state) {
  auto world = startedWorld();
  if (!world) {
    state.SkipWithError("no asset folder beside the program");
    return;
  }
  std::vector<float> buffer(1024 * 2);
  const std::size_t before = mallinfo2().uordblks;
  for (auto _ : state) {
    zoket::audio(*world, buffer.data(), 1024, 2);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["heap bytes gained"] =
      static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
}
BENCHMARK(BM_AudioCallback1024);

void BM_PngEncode720p(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(1280 * 720 * 3);
  std::mt19937 noise(5);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(noise());
  for (auto _ : state) benchmark::DoNotOptimize(zoket::png::encode(pixels.data(), 1280, 720));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_PngEncode720p);

void BM_PngFloorCopyAndChecksums720p(benchmark::State& state) {
  std::vector<std::uint8_t> pixels(1280 * 720 * 3);
  std::mt19937 noise(5);
  for (auto& p : pixels) p = static_cast<std::uint8_t>(noise());
  for (auto _ : state) {
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size());
    out.insert(out.end(), pixels.begin(), pixels.end());
    benchmark::DoNotOptimize(crc32_z(0, out.data(), out.size()));
    benchmark::DoNotOptimize(adler32_z(1, out.data(), out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1280 * 720 * 3);
}
BENCHMARK(BM_PngFloorCopyAndChecksums720p);

// Listens on a free loopback port and connects to it; the socket, or -1.
int connectedPeer(zoket::Link& link) {
  int port = 0;
  std::mt19937 pick(static_cast<unsigned>(::getpid()));
  for (int i = 0; i < 50 && port == 0; ++i) {
    const int p = 20000 + static_cast<int>(pick() % 40000);
    if (link.listen(std::to_string(p))) port = p;
  }
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (port == 0 || ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

// A tool that waits for each answer before it sends the next record: round trips a second,
// the whole way through the port, its queue and the answer's one write.
void BM_PortRoundTrip(benchmark::State& state) {
  zoket::Link link;
  const int s = connectedPeer(link);
  if (s < 0) {
    state.SkipWithError("no loopback port");
    return;
  }
  std::atomic<bool> running{true};
  std::thread loop([&] {
    zoket::Link::Message m;
    while (running) {
      if (link.next(m)) {
        zoket::Link::acknowledge(*m.connection, -1);
      } else {
        std::this_thread::yield();
      }
    }
  });
  const std::uint8_t record[12] = {8, 0, 0, 0, 'V', 'K', 'V', '1'};
  std::uint8_t answer[12];
  for (auto _ : state) {
    if (::send(s, record, sizeof record, MSG_NOSIGNAL) != sizeof record) break;
    for (std::size_t at = 0; at < sizeof answer;) {
      const ssize_t n = ::recv(s, answer + at, sizeof answer - at, 0);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  }
  running = false;
  loop.join();
  ::close(s);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PortRoundTrip)->UseRealTime();

void BM_PortThousandRecords(benchmark::State& state) {
  zoket::Link link;
  const int s = connectedPeer(link);
  if (s < 0) {
    state.SkipWithError("no loopback port");
    return;
  }
  // 1000 records of 16 bytes in one write; the answers are 12 bytes each.
  std::vector<std::uint8_t> burst;
  for (int i = 0; i < 1000; ++i) {
    const std::uint8_t record[20] = {16, 0, 0, 0, 'V', 'K', 'V', '1'};
    burst.insert(burst.end(), record, record + 20);
  }
  std::vector<std::uint8_t> answers(12 * 1000);
  for (auto _ : state) {
    std::thread peer([&] {
      for (std::size_t at = 0; at < burst.size();) {
        const ssize_t n = ::send(s, burst.data() + at, burst.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
      }
      for (std::size_t at = 0; at < answers.size();) {
        const ssize_t n = ::recv(s, answers.data() + at, answers.size() - at, 0);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
      }
    });
    zoket::Link::Message m;
    for (int taken = 0; taken < 1000;) {
      if (!link.next(m)) {
        std::this_thread::yield();
        continue;
      }
      zoket::Link::acknowledge(*m.connection, -1);
      ++taken;
    }
    peer.join();
  }
  ::close(s);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_PortThousandRecords)->UseRealTime();

}  // namespace
