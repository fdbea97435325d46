// Offscreen targets, buffers and bindings for tests that drive the renderer's programs
// through the graphics layer, and a fixture with a started renderer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "shells/desktop/render/gfx.h"
#include "shells/desktop/render/renderer.h"
#include "tests/support/gl_window.h"

namespace zoket::testing {

// A colour target (with a multisampled colour it resolves from when samples > 1) and,
// when asked, a 32F depth target with a texture view.
struct TestTarget {
  Renderer::Image colour;
  Renderer::Image msaa;
  Renderer::Image depth;
  int width = 0, height = 0, samples = 1;
};

TestTarget makeTarget(int width, int height, gfx::PixelFormat format, bool depth, int samples = 1);
void releaseTarget(TestTarget& target);
// Begins a pass on the target, clearing colour to `clear` and depth to 1.
void beginTarget(const TestTarget& target, std::array<float, 4> clear = {0, 0, 0, 1});
// RGBA8 bytes (or floats for float targets, or depths), rows top-down.
std::vector<std::uint8_t> readColour(const TestTarget& target);
std::vector<float> readColourFloats(const TestTarget& target);
std::vector<float> readDepth(const TestTarget& target);

gfx::Buffer vertexBuffer(const void* data, std::size_t bytes);
template <typename T>
gfx::Buffer vertexBuffer(const std::vector<T>& records) {
  return vertexBuffer(records.data(), records.size() * sizeof(T));
}

// Buffer 0 = `vertices`, shadow maps and `white` through the renderer's samplers, as the
// lit programs are bound.
gfx::Bindings litBindings(const Renderer& r, gfx::Buffer vertices);

// Applies the pipeline of (program, target, variant), the bindings and the blocks given, and
// draws `count` vertices `instances` times.
struct Blocks {
  const void* vs = nullptr;
  const void* fs = nullptr;
  const void* material = nullptr;
};
void drawProgram(Renderer& r, int program, int target, int variant, const gfx::Bindings& b,
                 Blocks blocks, int count, int instances = 1);

// The smallest box holding every pixel whose RGB differs from `background`; x1, y1 one past.
struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
Box coverage(const std::vector<std::uint8_t>& rgba, int width, int height,
             std::array<std::uint8_t, 3> background = {0, 0, 0});

// GlTest with a started renderer.
class RendererTest : public GlTest {
 protected:
  void SetUp() override;
  Renderer renderer;
};

}  // namespace zoket::testing
