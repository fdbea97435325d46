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
  std::vector<u8> bytes;
  Props props;
  explicit Owned(writers::Bytes records) : bytes(std::move(records)) {
    props.bytes = bytes.data();
    props.used = static_cast<u16>(bytes.size());
    props.capacity = props.used;
  }
};

writers::Bytes area(double w, double h, const char* fit, double alignY = 0) {
  writers::Bytes b;
  writers::putNums(b, "area", {num(w), num(h)});
  if (fit != nullptr) writers::putNames(b, "fit", {fit});
  writers::putNums(b, "align", {0, num(alignY)});
  return b;
}

TEST(CameraFit, keep_an_area_whole_or_cut_it) {
  struct Case {
    const char* name;
    writers::Bytes props;
    Num aspect;
    CameraFit expected;
  };
  const Num wide = 7282;
  // The default focal 1.732 shows a half height of 4 / (7094 / 0.75) at 4 m.
  const Num shown = divNum(num(4), divNum(7094, 3072));
  const Case cases[] = {
      {"contain at 16:9: the width binds and the room goes above",
       area(4, 2, "contain", -1),
       wide,
       {divNum(num(4), divNum(4608, 3072)), 8192, 4608, 0, 512}},
      {"contain by default",
       area(4, 2, nullptr),
       wide,
       {divNum(num(4), divNum(4608, 3072)), 8192, 4608, 0, 0}},
      {"cover keeps the height and cuts the sides",
       area(4, 2, "cover", -1),
       wide,
       {divNum(num(4), divNum(4096, 3072)), mulNum(wide, 4096), 4096, 0, 0}},
      {"width", area(4, 2, "width"), wide, {divNum(num(4), divNum(4608, 3072)), 8192, 4608, 0, 0}},
      {"height ignores align without an area", {}, wide, {7094, mulNum(wide, shown), shown, 0, 0}},
      {"an aspect below 0.05 is 16:9", {}, 204, {7094, mulNum(wide, shown), shown, 0, 0}},
  };
  for (const Case& c : cases) {
    const Owned owned(c.props);
    const CameraFit f = fitCamera(owned.props, num(4), c.aspect);
    // Within the last bits of the quotients.
    EXPECT_NEAR(f.focal, c.expected.focal, 8) << c.name;
    EXPECT_NEAR(f.halfWidth, c.expected.halfWidth, 2) << c.name;
    EXPECT_NEAR(f.halfHeight, c.expected.halfHeight, 1) << c.name;
    EXPECT_EQ(f.shiftX, c.expected.shiftX) << c.name;
    EXPECT_NEAR(f.shiftY, c.expected.shiftY, 1) << c.name;
    // The spare room above is what the half height holds beyond the area's.
    if (c.expected.shiftY != 0) {
      EXPECT_EQ(f.shiftY, f.halfHeight - 4096) << c.name;
    }
  }
}

TEST(CameraFit, floor_the_focal_and_the_distance) {
  writers::Bytes small;
  writers::putNums(small, "focal", {100});
  const Owned owned(small);
  const CameraFit f = fitCamera(owned.props, 0, kOne);
  EXPECT_EQ(f.focal, 205);
  EXPECT_EQ(f.halfHeight, divNum(kOne, divNum(205, 3072)));
  EXPECT_EQ(f.halfWidth, f.halfHeight);
  // An area with a side of 0 is no area.
  const Owned flat(area(4, 0, "cover"));
  const Owned none({});
  EXPECT_EQ(fitCamera(flat.props, num(4), kOne).halfHeight,
            fitCamera(none.props, num(4), kOne).halfHeight);
}

}  // namespace
}  // namespace vk
