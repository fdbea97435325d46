// The "Add this screen" desk as the suite builds it: with every desk text at the longest the
// pairing writes, drawn in the built-in font at 4:3 and 16:9 in modes 0 and 2, each text lies
// inside the picture and off the QR code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/suite/built_in.h"
#include "engine/words/menu.h"
#include "engine/words/text.h"
#include "tests/support/scenes.h"

namespace vk {
namespace {

using namespace literals;

std::vector<u64> deskFont(u64& size) {
  namespace fs = std::filesystem;
  const fs::path tree = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
  std::ifstream in(tree / "shells" / "desktop" / "assets" / "font.vkf", std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  size = raw.size();
  std::vector<u64> words((raw.size() + 7) / 8);
  if (!raw.empty()) std::memcpy(words.data(), raw.data(), raw.size());
  return words;
}

// Cut or padded with blanks to the width the desk pads the text to.
std::string sized(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

TEST(Desk, every_text_is_in_view_and_off_the_code_at_both_shapes_and_modes) {
  u64 fontSize = 0;
  const std::vector<u64> font = deskFont(fontSize);
  ASSERT_GT(fontSize, 0u) << "font.vkf is built with the program's assets";
  const BuiltInScene* pair = nullptr;
  for (const BuiltInScene& b : kBuiltIn)
    if (b.name == "pair"_h) pair = &b;
  ASSERT_NE(pair, nullptr);

  fixtures::Scene scene(1 << 22);
  scene.library.add("font"_h, font.data(), fontSize);
  ASSERT_TRUE(
      scene.space->load(scene.arena, pair->data, pair->size, scene.library, Moment(), 1, 0));
  struct Written {
    const char* id;
    std::string text;
  };
  const Written texts[] = {
      {"title", sized("Add this screen", 15)},
      {"how", sized("On your phone or computer, go to the site", 39)},
      {"link", sized("https://sign-in.zoket.example.com/device", 40)},
      {"enter", sized("and enter", 9)},
      {"code", sized("WWWW-MMMM", 9)},
      {"status", sized("The service could not be reached; trying again in 30 seconds..", 63)},
  };
  for (const Written& w : texts)
    ASSERT_TRUE(scene.space->setText(fnv1a(w.id), "text"_h, w.text.c_str())) << w.id;
  for (int i = 0; i < 60; ++i) scene.step();

  const Entity* qr = scene.space->find("qr"_h);
  ASSERT_NE(qr, nullptr);
  const Vec3 qrAt = qr->props.vec3("at"_h, {});
  const i64 qrHalf = qr->props.num("size"_h, 3277) / 2;

  // The camera stands 3 m before the desk's plane; a 4:3 picture shows 3 / 1.732 m either
  // side of its middle and 0.75 of that up and down; 16:9 the same height, wider.
  const double halfHeight = 3.0 / (7094.0 / 4096.0) * 0.75;
  for (int mode : {0, 2}) {
    for (double aspect : {4.0 / 3.0, 16.0 / 9.0}) {
      const double halfWidth = halfHeight * aspect;
      EXPECT_LT((std::abs(qrAt.x) + qrHalf) / 4096.0, halfWidth) << "the code is in view";
      EXPECT_LT((std::abs(qrAt.y) + qrHalf) / 4096.0, halfHeight) << "the code is in view";
      for (const Written& w : texts) {
        Entity* e = scene.space->find(fnv1a(w.id));
        ASSERT_NE(e, nullptr) << w.id;
        const Vec3 at = e->props.vec3("at"_h, {});
        auto frame = std::make_unique<Frame>();
        clearFrame(*frame);
        std::vector<u8> memory(1 << 20);
        Arena arena(memory.data(), memory.size());
        textDraw(*scene.space, *e, *frame, arena, mode);
        ASSERT_EQ(frame->instanceCount, 1) << w.id;
        const Instance& in = frame->instances[0];
        for (int v = 0; v < in.vertexCount; ++v) {
          const i64 x = at.x + in.vertices[v].x * 4, y = at.y + in.vertices[v].y * 4;
          const std::string where = std::string(w.id) + " mode " + std::to_string(mode) +
                                    " aspect " + std::to_string(aspect) + " at " +
                                    std::to_string(x / 4096.0) + ", " + std::to_string(y / 4096.0);
          EXPECT_LT(std::abs(x / 4096.0), halfWidth) << where;
          ASSERT_LT(std::abs(y / 4096.0), halfHeight) << where;
          const bool onCode = std::abs(x - qrAt.x) <= qrHalf && std::abs(y - qrAt.y) <= qrHalf;
          EXPECT_FALSE(onCode) << where;
        }
      }
      // The desk's menu, under the code, stays in view too.
      Entity* desk = scene.space->find("desk"_h);
      ASSERT_NE(desk, nullptr);
      const Vec3 at = desk->props.vec3("at"_h, {});
      auto frame = std::make_unique<Frame>();
      clearFrame(*frame);
      std::vector<u8> memory(1 << 20);
      Arena arena(memory.data(), memory.size());
      menuDraw(*scene.space, *desk, *frame, arena, mode);
      ASSERT_EQ(frame->instanceCount, 1);
      const Instance& in = frame->instances[0];
      for (int v = 0; v < in.vertexCount; ++v) {
        EXPECT_LT(std::abs((at.x + in.vertices[v].x * 4) / 4096.0), halfWidth)
            << "the menu, mode " << mode;
        EXPECT_LT(std::abs((at.y + in.vertices[v].y * 4) / 4096.0), halfHeight)
            << "the menu, mode " << mode;
      }
    }
  }
}

}  // namespace
}  // namespace vk

namespace vk {
namespace {

TEST(Desk, select_on_the_desk_asks_for_a_code_through_its_menu) {
  const BuiltInScene* pair = nullptr;
  for (const BuiltInScene& b : kBuiltIn)
    if (b.name == "pair"_h) pair = &b;
  ASSERT_NE(pair, nullptr);
  fixtures::Scene scene(1 << 22);
  ASSERT_TRUE(
      scene.space->load(scene.arena, pair->data, pair->size, scene.library, Moment(), 1, 0));
  scene.step(16);  // while the menu fades in, select does nothing
  EXPECT_EQ(scene.space->goRequest, 0u);
  for (int i = 0; i < 60; ++i) scene.step();
  scene.step(16);
  EXPECT_EQ(scene.space->goRequest, 0x588FEE06u);
}

}  // namespace
}  // namespace vk
