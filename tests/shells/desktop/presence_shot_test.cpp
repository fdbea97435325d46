// Shared presence in the real program: a welcome, a join and a position sent over the local
// port to a scene in a world make the other person's avatar, drawn where its position
// projects through the scene's camera.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/port_peer.h"
#include "tests/support/program_run.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/scene_writer.h"

namespace zoket::presence_shot {
namespace {

namespace fs = std::filesystem;
using fixtures::answer;
using fixtures::Bytes;
using fixtures::frame;
using writers::colour;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

constexpr int kWidth = 320, kHeight = 240;  // 4:3, where the camera's focal is across
constexpr double kFocal = 1.732;
constexpr double kEye[3] = {0, 1, 6};  // looking along -z at the same height
constexpr double kAvatar[3] = {1, 0, 0};

// Where a world point lands in the picture through the scene's camera.
void project(const double (&p)[3], double& x, double& y) {
  const double depth = kEye[2] - p[2];
  x = (1 + kFocal * (p[0] - kEye[0]) / depth) * kWidth / 2;
  y = (1 - kFocal * 4 / 3 * (p[1] - kEye[1]) / depth) * kHeight / 2;
}

// The avatar's blue: strong in blue over the other two, which neither the ground nor the sky
// is.
bool avatarBlue(const std::uint8_t* p) {
  return p[2] > p[0] + 60 && p[2] > p[1] + 60;
}

Bytes presenceRecord(const char* magic, const Bytes& body) {
  Bytes b(magic, magic + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

class PresenceShot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fixtures::programPath())) GTEST_SKIP() << "the program is not built here";
    dir = fs::path(::testing::TempDir()) / ("presence_shot-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    writers::ModelSpec pip = writers::crewSpec();
    writers::addPieces(pip, 30, 60, 250);
    pack = (dir / "pip.vkl").string();
    ASSERT_TRUE(
        testing::writeFile(pack, writers::writeBundle({{"pip", writers::writeModel(pip)}})));
    scene = (dir / "world.vks").string();
    ASSERT_TRUE(testing::writeFile(
        scene, writers::writeScene({
                   {"camera",
                    "camera",
                    {},
                    nums("eye", {num(kEye[0]), num(kEye[1]), num(kEye[2])}) +
                        nums("target", {0, num(1), 0}) + nums("focal", {num(kFocal)})},
                   {"ground",
                    "shape",
                    {},
                    names("shape", {"box"}) + nums("size", {num(30), num(0.2), num(30)}) +
                        nums("at", {0, num(-0.1), 0}) + nums("ground", {num(1)}) +
                        colour("colour", 140, 140, 140)},
                   {"together", "together", {}, writers::text("world", "w-1")},
               })));
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(dir, e);
  }

  fs::path dir;
  std::string scene, pack;
};

TEST_F(PresenceShot, an_avatar_sent_over_the_port_stands_where_its_position_projects) {
  const int port = fixtures::freePort();
  fixtures::Program p({"--space", scene, "--asset-pack", pack, "--no-pair", "--listen",
                       std::to_string(port), "--size", "320x240", "--mode", "modern"},
                      {{"SDL_AUDIODRIVER", "dummy"}}, "presence_shot");
  ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out));
  fixtures::Peer peer(port);
  ASSERT_GE(peer.s, 0);

  Bytes own, joined, where;
  writers::putU32(own, 1);
  writers::putU32(joined, 7);
  joined.insert(joined.end(), {3, 'a', 'n', 'n'});
  writers::putU16(where, 1);
  writers::putU16(where, 0);
  writers::putU32(where, 7);
  for (double v : kAvatar) writers::putU32(where, static_cast<std::uint32_t>(num(v) / 4));
  writers::putU32(where, 0);  // heading, flags, jumps
  for (const Bytes& r : {presenceRecord("VRW1", own), presenceRecord("VRJ1", joined),
                         presenceRecord("VRP1", where)}) {
    peer.send(frame(r));
    EXPECT_EQ(answer(peer.reply()), 0) << std::string(r.begin(), r.begin() + 4);
  }

  // Thirty frames on, each capture answered after a frame of its own.
  Bytes png;
  for (int i = 0; i < 30; ++i) {
    peer.send(frame({'V', 'K', 'C', '1'}));
    png = peer.reply();
    ASSERT_FALSE(png.empty()) << i;
  }
  const std::string file = (dir / "presence_shot.png").string();
  ASSERT_TRUE(testing::writeFile(file, png));
  fixtures::Screenshot picture;
  ASSERT_TRUE(picture.read(file));
  ASSERT_EQ(picture.width, kWidth);

  // The avatar's columns centre on its position, and its lowest row stands on it.
  double sum = 0;
  int count = 0, lowest = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!avatarBlue(picture.at(x, y))) continue;
      sum += x + 0.5;
      ++count;
      lowest = y;
    }
  }
  ASSERT_GT(count, 200) << "no avatar drawn in " << file;
  double x = 0, y = 0;
  project(kAvatar, x, y);
  EXPECT_NEAR(sum / count, x, 2.0) << file;
  EXPECT_NEAR(lowest + 1, y, 2.0) << file;
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace zoket::presence_shot
