/*
 * Builds rigid box definitions from one template, a dense dynamic box that may sleep. Boxes are
 * placed by index alone, so every call returns the same lists. The ground reuses the template but
 * is fixed.
 */
#include "tools/writers/pile_writer.h"

namespace writers {

namespace {

constexpr vk::Num kMetre = 4096;

vk::rigid::BodyDef box() {
  vk::rigid::BodyDef def;
  def.shape = vk::rigid::kBox;
  def.size = {kMetre / 2, kMetre / 2, kMetre / 2};
  def.density = kMetre;
  def.friction = kMetre / 2;
  def.gravity = {0, -40141, 0};  // 9.8
  def.sleeps = 1;
  return def;
}

}  // namespace

std::vector<vk::rigid::BodyDef> droppedBoxes(int count) {
  std::vector<vk::rigid::BodyDef> boxes;
  for (int i = 0; i < count; ++i) {
    const int layer = i / 25, column = i % 25;
    vk::rigid::BodyDef def = box();
    // Index 27 is layer 1, column 2, which gives x = 0 + 410 (the odd-layer shift), y = 4096 +
    // 2662 and z = -2 * 2867.
    def.position = {(column % 5 - 2) * 2867 + (layer % 2) * 410, kMetre + layer * 2662,
                    (column / 5 - 2) * 2867};
    def.rotation = vk::yaw((i * 7 % 30) * 182);
    boxes.push_back(def);
  }
  return boxes;
}

vk::rigid::BodyDef groundBox() {
  vk::rigid::BodyDef def = box();
  def.size = {16 * kMetre, kMetre, 16 * kMetre};
  def.position = {0, -kMetre / 2, 0};
  def.fixed = 1;
  return def;
}

std::vector<vk::rigid::BodyDef> stackedBoxes(int count) {
  std::vector<vk::rigid::BodyDef> boxes;
  for (int i = 0; i < count; ++i) {
    // Index 6 is layer 2 of column 1, which gives x = 2171, y = 1024 + 2 * 2048 = 5120 and z = 0.
    const int layer = i % 4, column = i / 4;
    vk::rigid::BodyDef def = box();
    def.position = {(column % 10) * 2171, kMetre / 4 + layer * (kMetre / 2),
                    (column / 10 % 5) * 2171};
    boxes.push_back(def);
  }
  return boxes;
}

}  // namespace writers
