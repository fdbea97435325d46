// The window's icons painted at build time: the sizes the shell hands its window, and a
// picture rather than a blank.
#include "tools/icons.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Icons, come_in_three_sizes_with_a_picture_in_each) {
  struct Case {
    const unsigned char* texels;
    std::size_t bytes;
    int side;
  };
  const Case cases[] = {{zoket::kIcon16, sizeof zoket::kIcon16, 16},
                        {zoket::kIcon32, sizeof zoket::kIcon32, 32},
                        {zoket::kIcon64, sizeof zoket::kIcon64, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.bytes, static_cast<std::size_t>(c.side * c.side * 4)) << c.side;
    std::set<unsigned> colours;
    for (std::size_t i = 0; i < c.bytes; i += 4) {
      colours.insert(c.texels[i] | c.texels[i + 1] << 8 | c.texels[i + 2] << 16);
      EXPECT_EQ(c.texels[i + 3], 255) << c.side;
    }
    EXPECT_GE(colours.size(), 4u) << c.side;
    // The middle is the portal's light, the corner the dark around it.
    const std::size_t middle = ((c.side / 2) * c.side + c.side / 2) * 4;
    EXPECT_GT(c.texels[middle], c.texels[0] + 100) << c.side;
  }
}

}  // namespace
