// Fitting a camera's view: the focal alone, an area kept whole or cut, where align puts the
// spare room, and the floors on focal, distance and aspect.
#include "engine/look/camera_fit.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/writers/props_writer.h"

namespace vk {
namespace {

using writers::num;

// Properties over their own buffer.
struct Owned {
  // props points into bytes, so an Owned must stay where it was built: a copy's props would still
  // point at the source's buffer. used and capacity are both the record size, cast to u16.
  std::vector<u8> bytes;
  Props props;
  explicit Owned(writers::Bytes records) : bytes(std::move(records)) {
    props.bytes = bytes.data();
    props.used = static_cast<u16>(bytes.size());
    props.capacity = props.used;
  }
};

// area is written only when a side is positive and fit only when named, so cases can test their
// absence. align is always written, 0 0 by default.
writers::Bytes area(double w, double h, const char* fit, double alignX = 0, double alignY = 0) {
  writers::Bytes b;
  if (w > 0 || h > 0) writers::putNums(b, "area", {num(w), num(h)});
  if (fit != nullptr) writers::putNames(b, "fit", {fit});
  writers::putNums(b, "align", {num(alignX), num(alignY)});
  return b;
}

TEST(CameraFit, keep_an_area_whole_or_cut_it_exactly) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num distance;
    Num aspect;
    CameraFit expected;
  };
  const Num wide = 7282;
  // For contain at 16:9, the 4 m width binds at a 2 m half width (8190), and the half height
  // follows as 8190 * 4096 / 7282 = 4607. With align -1, the 511 left over above the 1 m needed
  // goes into shiftY. Cover binds the 1 m height instead, so the half width is 7282.
  const Case cases[] = {
      {"contain at 16:9: the width binds and the room goes above",
       area(4, 2, "contain", 0, -1),
       num(4),
       wide,
       {10926, 8190, 4607, 0, 511}},
      {"contain by default", area(4, 2, nullptr), num(4), wide, {10926, 8190, 4607, 0, 0}},
      {"cover keeps the height and cuts the sides",
       area(4, 2, "cover", 0, -1),
       num(4),
       wide,
       {12288, 7282, 4096, 0, 0}},
      {"width", area(4, 2, "width"), num(4), wide, {10926, 8190, 4607, 0, 0}},
      {"height ignores align without an area",
       area(0, 0, "height", 1, 1),
       num(3),
       wide,
       {7094, 9459, 5321, 0, 0}},
      {"no area and no fit is height",
       area(0, 0, nullptr, 1, 1),
       num(3),
       wide,
       {7094, 9459, 5321, 0, 0}},
      {"an aspect of 0 is 16:9", area(4, 2, "cover"), num(4), 0, {12288, 7282, 4096, 0, 0}},
      {"a distance of 0 is 1 m", area(0, 0, nullptr), 0, wide, {7094, 3152, 1773, 0, 0}},
      {"an area with a side of 0 is no area",
       area(4, 0, "contain"),
       num(3),
       wide,
       {7094, 9459, 5321, 0, 0}},
  };
  for (const Case& c : cases) {
    const Owned owned(c.props);
    const CameraFit f = fitCamera(owned.props, c.distance, c.aspect);
    EXPECT_EQ(f.focal, c.expected.focal) << c.name;
    EXPECT_EQ(f.halfWidth, c.expected.halfWidth) << c.name;
    EXPECT_EQ(f.halfHeight, c.expected.halfHeight) << c.name;
    EXPECT_EQ(f.shiftX, c.expected.shiftX) << c.name;
    EXPECT_EQ(f.shiftY, c.expected.shiftY) << c.name;
  }
}

// A zero distance is taken as 1 m, so the half height is 1 m over 205 / 3072, and an aspect of
// kOne makes the width match.
TEST(CameraFit, a_focal_below_0_05_is_0_05) {
  writers::Bytes small;
  writers::putNums(small, "focal", {num(0.01)});
  const Owned owned(small);
  const CameraFit f = fitCamera(owned.props, 0, kOne);
  EXPECT_EQ(f.focal, 205);
  EXPECT_EQ(f.halfHeight, divNum(kOne, divNum(205, 3072)));
  EXPECT_EQ(f.halfWidth, f.halfHeight);
}

}  // namespace
}  // namespace vk
