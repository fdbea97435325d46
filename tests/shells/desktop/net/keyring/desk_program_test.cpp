// The "Add this screen" desk end to end: the real program shows the pair scene offscreen against
// the service double, its own press asks for a code, and the QR code it then draws is read back
// from a capture taken through the local port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/shells/desktop/net/keyring/private_keyring.h"
#include "tests/shells/desktop/net/service_double.h"
#include "tests/support/port_peer.h"
#include "tests/support/program_run.h"

namespace zoket::desk_program {
namespace {

namespace fs = std::filesystem;

// What zbarimg reads in a PNG's bytes, without its line end; empty when it finds no code.
std::string decoded(const fixtures::Bytes& png, const std::string& name) {
  const fs::path file = fs::path(::testing::TempDir()) / (name + ".png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  const std::string command = "zbarimg --raw -q '" + file.string() + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(no zbarimg)";
  std::string out;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A picture of the screen as it is now, asked for on the port.
fixtures::Bytes capture(const fixtures::Peer& peer) {
  peer.send(fixtures::frame({'V', 'K', 'C', '1'}));
  return peer.reply();
}

TEST(DeskProgram, the_desks_press_asks_once_and_shows_the_code_as_a_qr_code) {
  if (keyring::mode() != "unlocked") GTEST_SKIP() << "needs with_keyring.sh's unlocked keyring";
  if (!fs::exists(fixtures::programPath())) GTEST_SKIP() << "the program is not built here";
  net::testing::ServiceDouble service;
  ASSERT_TRUE(service.running());

  // The press (cross, the desk menu's select) comes at frame 60, a second in at the least: time
  // for the first capture to be taken while the desk has no code yet.
  const int port = fixtures::freePort();
  const std::string backend = "http://127.0.0.1:" + std::to_string(service.http);
  fixtures::Program p({"--backend", backend, "--scene", "pair", "--size", "640x480", "--press",
                       "cross@60", "--listen", std::to_string(port)},
                      {}, "desk");
  ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out))
      << fixtures::fileText(p.err);
  fixtures::Peer peer(port);
  ASSERT_GE(peer.s, 0);

  const fixtures::Bytes before = capture(peer);
  ASSERT_GT(before.size(), 8u);
  ASSERT_EQ(fixtures::fileText(p.err).find("Asking"), std::string::npos)
      << "the first capture came after the press";
  EXPECT_EQ(decoded(before, "desk_before"), "");

  ASSERT_TRUE(p.says("Zoket: Waiting: code ABCD-EFGH", p.err)) << fixtures::fileText(p.err);
  // The code reaches the scene on the frame after the answer, so a capture or two may still
  // show the desk without it.
  const std::string link = backend + "/device?code=ABCD-EFGH";
  std::string read;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read != link && std::chrono::steady_clock::now() < end) {
    read = decoded(capture(peer), "desk_after");
    if (read != link) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(read, link);

  EXPECT_EQ(service.requests("/api/screens/pair/").size(), 1u);
  peer.leave();
  EXPECT_EQ(p.stop(), 0) << fixtures::fileText(p.err);
}

}  // namespace
}  // namespace zoket::desk_program
