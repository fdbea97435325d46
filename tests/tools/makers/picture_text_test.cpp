// The picture maker's reading and painting: "VKI1" sizes, layers that paint what they say,
// and a bad text stopped at its line.
#include "tools/makers/picture_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads under the source name "p", so every error begins "p:<line>:".
std::vector<makers::Picture> read(const std::string& text) {
  return makers::readPictures("p", text);
}

// Returns the first error's message, or an empty string when the text reads without one.
std::string pictureError(const std::string& text) {
  try {
    read(text);
  } catch (const makers::MakeError& e) {
    return e.what();
  }
  return "";
}

// Written sizes are a 12-byte head, then 3 bytes per grid cell padded to a multiple of 4, then 4
// bytes per texture texel. For example grid 3 2 is 18 bytes padded to 20, so 12 + 20 = 32 with no
// texture.
TEST(PictureText, sizes_the_grid_and_texture_as_pictures_are_read) {
  struct Case {
    const char* head;
    std::size_t bytes;
  };
  const Case cases[] = {
      {"picture p 0 0 grid 3 2", 32},  // 18 grid bytes padded to 20
      {"picture p 0 0", 24},           // 2 x 2 by default: 12 padded to 12
      {"picture p 4 2 grid 2 2", 24 + 4 * 2 * 4},
      {"picture p 8 8 grid 5 5", 12 + 76 + 8 * 8 * 4},  // 75 grid bytes padded to 76
  };
  for (const Case& c : cases) {
    const auto pictures = read(std::string(c.head) + "\n  solid 1 2 3\n");
    ASSERT_EQ(pictures.size(), 1u);
    const auto bytes = makers::writePicture(pictures[0]);
    EXPECT_EQ(bytes.size(), c.bytes) << c.head;
    // The first grid cell follows the 12-byte head, so bytes 12 and 14 are the solid layer's red 1
    // and blue 3.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VKI1");
    EXPECT_EQ(bytes[12], 1);
    EXPECT_EQ(bytes[14], 3);
  }
}

// Each layer text is read under an 8 x 8 picture and painted at 8 x 8. A texel sits at (y * 8 + x)
// * 4 and holds red, green, blue and an alpha that stays 255.
TEST(PictureText, paints_each_kind_of_layer) {
  struct Case {
    const char* layers;
    int x, y;  // a texel of an 8 x 8 painting
    std::uint8_t rgb[3];
  };
  // Gradients sample texel centres: row 0 is 0.5 / 8 = 1/16 of the way, 255 / 16 ≈ 16, and column
  // 7 is 7.5 / 8 × 255 ≈ 239. Checker 2 means two cells across, four texels each, so x 4 turns
  // blue and (4, 4) is red again. Disc values are fractions of the side. Mix 128 over black gives
  // 200 × 128 / 255 ≈ 100 and 50.
  const Case cases[] = {
      {"solid 10 20 30", 5, 5, {10, 20, 30}},
      {"gradient down 0 0 0 255 255 255", 3, 0, {16, 16, 16}},  // a sixteenth of the way down
      {"gradient across 0 0 0 255 255 255", 7, 3, {239, 239, 239}},
      {"checker 2 255 0 0 0 0 255", 0, 0, {255, 0, 0}},
      {"checker 2 255 0 0 0 0 255", 4, 0, {0, 0, 255}},
      {"checker 2 255 0 0 0 0 255", 4, 4, {255, 0, 0}},
      {"solid 0 0 0\n  disc 0.5 0.5 0.25 9 9 9", 4, 4, {9, 9, 9}},
      {"solid 0 0 0\n  disc 0.5 0.5 0.25 9 9 9", 0, 0, {0, 0, 0}},
      {"solid 0 0 0\n  solid 200 100 0 mix 128", 1, 1, {100, 50, 0}},
  };
  for (const Case& c : cases) {
    const auto pictures = read(std::string("picture p 8 8\n  ") + c.layers + "\n");
    const auto texels = makers::paint(pictures[0].layers, 8, 8);
    const std::uint8_t* px = &texels[(c.y * 8 + c.x) * 4];
    for (int i = 0; i < 3; ++i) EXPECT_EQ(px[i], c.rgb[i]) << c.layers << " channel " << i;
    EXPECT_EQ(px[3], 255);
  }
}

// Noise must repeat for the same seed, change with another seed, and spread its red channel over
// more than 64 levels.
TEST(PictureText, seeds_its_noise) {
  auto noise = [](const char* seed) {
    const auto p = read(std::string("picture p 16 16\n  noise ") + seed + " 4 0 0 0 255 255 255\n");
    return makers::paint(p[0].layers, 16, 16);
  };
  EXPECT_EQ(noise("7"), noise("7"));
  EXPECT_NE(noise("7"), noise("8"));
  const auto texels = noise("7");
  std::uint8_t low = 255, high = 0;
  for (std::size_t i = 0; i < texels.size(); i += 4) {
    low = std::min(low, texels[i]);
    high = std::max(high, texels[i]);
  }
  EXPECT_GT(high - low, 64) << "noise that barely varies";
}

// Each bad text must stop with exactly this message, naming the line of the first fault. A text
// that reads cleanly returns an empty string and fails.
TEST(PictureText, stops_at_the_first_error_with_its_line) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"  solid 1 2 3\n", "p:1: a layer is indented under its picture"},
      {"picture p 4 0\n  solid 1 2 3\n", "p:1: a texture has both sides or neither"},
      {"picture p 2000 2\n", "p:1: 2000 is outside 0..1024"},
      {"picture p 4 4 grid 1 2\n", "p:1: 1 is outside 2..64"},
      {"picture p 4 4\n", "p:1: picture p has no layers"},
      {"picture p 4 4\n  solid 1 2 3\npicture p 4 4\n", "p:3: picture p is made twice"},
      {"picture p 4 4\n  stripes 1 2 3\n",
       "p:2: a layer is one of: solid r g b; gradient down|across r g b r g b; checker cells r g b "
       "r g b; noise seed cells r g b r g b; disc x y radius r g b (each may end in: mix 0..255)"},
      {"picture p 4 4\n  solid 1 2 300\n", "p:2: 300 is outside 0..255"},
  };
  for (const Case& c : cases) EXPECT_EQ(pictureError(c.text), c.error) << c.text;
}

}  // namespace
