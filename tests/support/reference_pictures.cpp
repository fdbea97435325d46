// Reference pictures read and written with stb.
#include "tests/support/reference_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fixtures {

void expectPicture(const std::filesystem::path& folder, const std::string& name, int width,
                   int height, const std::vector<std::uint8_t>& rgb, int tolerance) {
  // Checked first so that every index in the comparison loop stays inside `rgb`.
  ASSERT_EQ(rgb.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
      << name;
  const std::filesystem::path path = folder / (name + ".png");
  const char* rewrite = std::getenv("ZOKET_REWRITE_PICTURES");
  // Only the exact value 1 rewrites. The PNG is then written, within the 640x480 limit, and
  // nothing is compared.
  if (rewrite != nullptr && std::string(rewrite) == "1") {
    ASSERT_LE(width, 640) << name;
    ASSERT_LE(height, 480) << name;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) << path;
    return;
  }
  int wantWidth = 0, wantHeight = 0, channels = 0;
  // The image is forced to 3 channels, whatever the file holds. The unique_ptr frees the pixels on
  // every return, including a failed assertion.
  std::unique_ptr<stbi_uc, void (*)(void*)> want(
      stbi_load(path.c_str(), &wantWidth, &wantHeight, &channels, 3), stbi_image_free);
  ASSERT_TRUE(want) << name << ": " << stbi_failure_reason();
  ASSERT_EQ(wantWidth, width) << name;
  ASSERT_EQ(wantHeight, height) << name;
  int off = 0, worst = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t at = 3 * (static_cast<std::size_t>(y) * width + x);
      int d = 0;
      // d is the pixel's largest channel difference, and `worst` keeps the largest over the
      // picture. The first pixel past the tolerance is the first in row order.
      for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(want.get()[at + c] - rgb[at + c]));
      worst = std::max(worst, d);
      if (d <= tolerance) continue;
      if (off++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (off == 0) return;
  const std::filesystem::path drawn =
      std::filesystem::path(::testing::TempDir()) / ("zoket-drawn-" + std::to_string(getpid()));
  std::filesystem::create_directories(drawn);
  const std::filesystem::path file = drawn / (name + ".png");
  stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3);
  ADD_FAILURE() << name << ": " << off << " pixels differ by more than " << tolerance
                << " (at most " << worst << "), the first at (" << firstX << ", " << firstY
                << "); drawn: " << file;
}

}  // namespace fixtures
