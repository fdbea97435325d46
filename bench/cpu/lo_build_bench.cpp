// Triangles a second through the low-resolution path: 100 lit boxes of 12 triangles and 1,000
// inline triangles, transformed, lit, clipped and bucketed as one view of the PS1 mode.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "shells/desktop/cpu/lo.h"

namespace {

// LoFrame owns the vertex and triangle vectors its 101 instances point into, so these vectors must
// not grow after the constructor, or the instances' pointers would dangle.
struct LoFrame {
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::unique_ptr<vk::lo::PrimList> list = std::make_unique<vk::lo::PrimList>();
  std::vector<vk::Vertex> box, strip;
  std::vector<vk::Tri> boxTris, stripTris;
  // A 4 MiB (4 << 20 bytes) buffer that LoBuildView wraps in the arena given to each build.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(4 << 20);

  LoFrame() {
    // The bits of i pick the corner. For example, i = 5 (binary 101) gives position (256, -256,
    // 256) and normal (73, -73, 73), which points outward along the diagonal at a length near 126.
    for (int i = 0; i < 8; ++i) {
      vk::Vertex v;
      v.x = static_cast<vk::i16>(i & 1 ? 256 : -256);
      v.y = static_cast<vk::i16>(i & 2 ? 256 : -256);
      v.z = static_cast<vk::i16>(i & 4 ? 256 : -256);
      v.nx = static_cast<vk::i8>(i & 1 ? 73 : -73);
      v.ny = static_cast<vk::i8>(i & 2 ? 73 : -73);
      v.nz = static_cast<vk::i8>(i & 4 ? 73 : -73);
      v.r = v.g = v.b = 200;
      box.push_back(v);
    }
    // These are twelve triangles, two per cube face, indexing the corners by the same bit layout.
    // The fourth field is 0 here and 1 for the strip.
    const vk::u16 faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto& f : faces) boxTris.push_back({f[0], f[1], f[2], 0});
    // The 1002 vertices zig-zag in pairs. x steps by 20 every second vertex from -10000, and odd
    // vertices sit at y = 512, even ones at -512. The last pair (i = 1000, 1001) lands at x = 0.
    for (int i = 0; i < 1002; ++i) {
      vk::Vertex v;
      v.x = static_cast<vk::i16>((i / 2) * 20 - 10000);
      v.y = static_cast<vk::i16>(i % 2 ? 512 : -512);
      v.nz = 127;
      v.g = 180;
      strip.push_back(v);
    }
    // Triangle i uses vertices i, i+1 and i+2, so 1000 triangles need exactly the 1002 vertices
    // above.
    for (int i = 0; i < 1000; ++i) {
      stripTris.push_back(
          {static_cast<vk::u16>(i), static_cast<vk::u16>(i + 1), static_cast<vk::u16>(i + 2), 1});
    }
    frame->pointRadius = 8 * 4096;
    frame->pointColour[0] = 255;
    // Boxes form a 10 x 10 grid with depth varying by n % 7. For example, n = 23 is placed at
    // (-2*4096, -3*2048, -10*4096).
    for (int n = 0; n < 100; ++n) {
      vk::Instance& in = *vk::addInstance(*frame);
      in.vertices = box.data();
      in.triangles = boxTris.data();
      in.vertexCount = 8;
      in.triangleCount = 12;
      in.placement.t = {((n % 10) - 5) * 4096, ((n / 10) - 5) * 2048, -(8 + n % 7) * 4096};
    }
    // The 101st instance is the strip, placed at depth -6*4096.
    vk::Instance& in = *vk::addInstance(*frame);
    in.vertices = strip.data();
    in.triangles = stripTris.data();
    in.vertexCount = static_cast<vk::u16>(strip.size());
    in.triangleCount = static_cast<vk::u16>(stripTris.size());
    in.placement.t = {0, 0, -6 * 4096};
  }
};

void LoBuildView(benchmark::State& state) {
  LoFrame f;
  vk::Arena arena(f.memory.data(), f.memory.size());
  const vk::lo::Target target{320, 240, 0};
  std::int64_t triangles = 0;
  for (auto _ : state) {
    const vk::u64 counters = vk::lo::build(*f.frame, target, *f.list, arena);
    // Each pass adds 2200 = 100 boxes x 12 triangles + 1000 strip triangles, whatever build keeps.
    // The returned counters are only shielded from optimisation.
    triangles += 2200;
    benchmark::DoNotOptimize(counters);
  }
  state.SetItemsProcessed(triangles);
}
BENCHMARK(LoBuildView);

}  // namespace
