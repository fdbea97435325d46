// Hidden windows with an OpenGL 3.3 core context on SDL's offscreen video driver (no display
// needed), one a size, and a test fixture that sets the graphics layer up on one of them.
// Tests that draw derive from GlTest; the few that need a window of another size set it in
// their constructor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shells/desktop/render/gfx.h"

namespace zoket::testing {

constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 64;

// Lines the layer and the renderer wrote during the current test.
std::vector<std::string>& loggedLines();
// True when some logged line contains `text`.
bool logged(const std::string& text);
// The layer's set-up as the shell makes it (its pools, its 32 MiB of uniforms), with the log
// going to loggedLines().
gfx::Desc shellDesc();

class GlTest : public ::testing::Test {
 protected:
  // Opens the window of the fixture's size once (skipping when SDL cannot start video at all,
  // failing when it starts but gives no OpenGL 3.3 core context), makes its context current,
  // then sets the layer up with `desc`.
  void SetUp() override;
  void TearDown() override;
  virtual gfx::Desc desc() { return shellDesc(); }

  // The window's size in pixels, which is also the size of its default framebuffer.
  int windowWidth = kWindowWidth;
  int windowHeight = kWindowHeight;
};

}  // namespace zoket::testing
