// The real program with a brand: its wall answers the slot records on the local port, keeps
// what it is asked to keep in the slot files, and replays them at the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/port_peer.h"
#include "tests/support/program_run.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket::program_wall_tests {

namespace fs = std::filesystem;
using fixtures::answer;
using fixtures::Bytes;
using fixtures::envelope;
using fixtures::frame;
using fixtures::freePort;
using fixtures::Peer;
using fixtures::Program;
using fixtures::programPath;

// The program on the brand's wall, its kept files under `data`, answering on a port.
struct WallRun {
  int port = freePort();
  Program program;
  WallRun(const std::string& assets, const fs::path& data, const std::string& name)
      : program({"--assets", assets, "--brand", "brackenhall", "--no-pair", "--listen",
                 std::to_string(port), "--size", "320x240"},
                {{"APPDATA", data.string()}, {"SDL_AUDIODRIVER", "dummy"}}, name) {}
  bool listening() {
    return program.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", program.out);
  }
};

// The kept file of that name somewhere under the folder, or an empty path.
fs::path keptFile(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename() == name) return entry.path();
  }
  return {};
}

Bytes fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes deleteProbe() {
  return envelope(1, 0, 3, writers::writeOperations({{.op = writers::kDelete, .entity = "probe"}}));
}

TEST(ProgramWall, keeps_its_slots_and_replays_them_at_the_next_start) {
  if (!fs::exists(programPath())) GTEST_SKIP() << "the program is not built in this tree";
  const std::string assets = testing::assetFolder("program_wall_assets");
  const fs::path data =
      fs::path(::testing::TempDir()) / ("program_wall-" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);

  const Bytes scene =
      envelope(1, 1, 1, writers::writeScene({{"thing", "group"}}, vk::fnv1a("one")));
  const Bytes ops = envelope(
      1, 1, 2,
      writers::writeOperations({{.op = writers::kMake, .entity = "probe", .kind = "group"}}));
  {
    WallRun run(assets, data, "wall-first");
    ASSERT_TRUE(run.listening());
    Peer peer(run.port);
    ASSERT_GE(peer.s, 0);
    peer.send(frame(fixtures::control("VKN1", 3, 0)));
    EXPECT_EQ(answer(peer.reply()), 0);
    peer.send(frame(fixtures::control("VKN1", 17, 0)));
    EXPECT_EQ(answer(peer.reply()), -1);
    peer.send(frame(scene));
    EXPECT_EQ(answer(peer.reply()), 0);
    peer.send(frame(ops));
    EXPECT_EQ(answer(peer.reply()), 0);
    EXPECT_EQ(run.program.stop(), 0);
  }
  const fs::path sceneFile = keptFile(data, "slot-01-scene.vkw");
  ASSERT_FALSE(sceneFile.empty());
  EXPECT_EQ(fileBytes(sceneFile), scene);
  Bytes held = {static_cast<std::uint8_t>(ops.size()), static_cast<std::uint8_t>(ops.size() >> 8),
                static_cast<std::uint8_t>(ops.size() >> 16),
                static_cast<std::uint8_t>(ops.size() >> 24)};
  held.insert(held.end(), ops.begin(), ops.end());
  EXPECT_EQ(fileBytes(keptFile(data, "slot-01-ops.vkw")), held);

  // Started again on the folder, slot 1 has its sent scene and the probe back.
  {
    WallRun run(assets, data, "wall-again");
    ASSERT_TRUE(run.listening());
    Peer peer(run.port);
    peer.send(frame(deleteProbe()));
    EXPECT_EQ(answer(peer.reply()), 0);
    EXPECT_EQ(run.program.stop(), 0);
  }
  // On a fresh folder slot 1 shows its tile's own scene, which has no probe.
  const fs::path fresh = data / "fresh";
  fs::create_directories(fresh);
  WallRun run(assets, fresh, "wall-fresh");
  ASSERT_TRUE(run.listening());
  Peer peer(run.port);
  peer.send(frame(deleteProbe()));
  EXPECT_EQ(answer(peer.reply()), 1);
  EXPECT_EQ(run.program.stop(), 0);
}

}  // namespace zoket::program_wall_tests
