// The renderer's page pictures from real pages on llvmpipe: uploaded when the picture or the
// document changed, and only then.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "shells/desktop/render/gfx.h"
#include "shells/desktop/world.h"
#include "tests/shells/desktop/pages/layer/layer_fixture.h"
#include "tests/support/render_target.h"

namespace zoket::pages_renderer_tests {
namespace {

using pages::layer_fixture::Request;
using writers::nums;
using writers::operator+;

class PagePictures : public testing::RendererTest {
 protected:
  void SetUp() override {
    testing::RendererTest::SetUp();
    pages::layer_fixture::giveFonts();
    pages::reset();
    world.viewCount = 1;
    world.views[0].frame = frame.get();
  }
  void TearDown() override {
    pages::reset();
    testing::RendererTest::TearDown();
  }
  // One frame asking for the page.
  void draw(const Request& page) {
    frame->pageCount = 0;
    *vk::addPage(*frame) = page.request;
    ++renderer.frameCount;
    renderer.paintPages(world);
  }
  unsigned imageOf(std::uint32_t id) {
    const auto found = renderer.pagePaints.find(id);
    return found == renderer.pagePaints.end() ? 0u : found->second.image.image.id;
  }
  // The uploaded picture's pixel.
  std::vector<int> shown(std::uint32_t id, int x, int y) {
    std::vector<std::uint8_t> bytes;
    const Renderer::PagePaint& p = renderer.pagePaints.at(id);
    if (!gfx::readPixels(p.image.image, bytes, 0)) return {};
    const std::uint8_t* at = &bytes[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return {at[0], at[1], at[2]};
  }

  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  World world;
};

// A 256-pixel page of one colour showing the number "n".
std::string tinted(const char* colour) {
  return std::string("<rml><body style=\"background-color: ") + colour +
         "\"><p>{{ n }}</p></body></rml>";
}

TEST_F(PagePictures, a_picture_is_uploaded_when_it_or_its_document_changed) {
  Request page(tinted("#ff0000"), 21, nums("n", {3 * 4096}));
  draw(page);
  const unsigned first = imageOf(21);
  ASSERT_NE(first, 0u);
  EXPECT_FALSE(renderer.pagePaints.at(21).blank);
  EXPECT_EQ(renderer.pageFrame(21), &renderer.pagePaints.at(21).image);
  EXPECT_EQ(renderer.pagePaints.at(21).version, 1u);
  EXPECT_EQ(shown(21, 100, 100), (std::vector<int>{255, 0, 0}));

  // Unbound: the same picture, nothing uploaded.
  page.setProps(nums("n", {3 * 4096}) + nums("other", {1}));
  draw(page);
  EXPECT_EQ(imageOf(21), first);
  EXPECT_EQ(renderer.pagePaints.at(21).version, 1u);
  // Bound, 3 to 4: one new picture, uploaded once.
  page.setProps(nums("n", {4 * 4096}));
  draw(page);
  const unsigned second = imageOf(21);
  EXPECT_NE(second, first);
  EXPECT_EQ(renderer.pagePaints.at(21).version, 2u);
  draw(page);
  EXPECT_EQ(imageOf(21), second);

  // Two more texts, each first picture with serial 1: each is shown all the same.
  page.setText(tinted("#0000ff"));
  draw(page);
  EXPECT_EQ(renderer.pagePaints.at(21).version, 1u);
  EXPECT_EQ(shown(21, 100, 100), (std::vector<int>{0, 0, 255}));
  page.setText(tinted("#00ff00"));
  draw(page);
  EXPECT_EQ(renderer.pagePaints.at(21).version, 1u);
  EXPECT_EQ(shown(21, 100, 100), (std::vector<int>{0, 255, 0}));
}

}  // namespace
}  // namespace zoket::pages_renderer_tests
