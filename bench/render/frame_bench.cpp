// Frames per second of the reference frame at 640x360 on the machine's OpenGL (llvmpipe where
// there is no display), in each view mode and look, and with a ray-marched clay or a set of
// 100,000 splats, split into preparation (the CPU side) and drawing (through glFinish).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <random>
#include <vector>

#include "bench/shells/desktop/render/bench_renderer.h"
#include "engine/look/splats.h"
#include "engine/sculpt/clay_view.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"
#include "tools/writers/frame_writer.h"

namespace {

using zoket::Renderer;
using Clock = std::chrono::steady_clock;

using zoket::bench::kHeight;
using zoket::bench::kWidth;

Renderer* renderer() {
  return zoket::bench::sharedRenderer();
}

// A clay of a few joined and cut shapes.
struct Clay {
  std::vector<vk::ClayOp> shapes;
  vk::u8 colours[vk::kClayColours][3] = {{220, 120, 90}, {90, 160, 220}};
  vk::ClayView view;
  writers::Mesh mesh = writers::boxMesh(0.6f, 0.6f, 0.6f, {220, 120, 90});

  Clay() {
    for (int i = 0; i < 8; ++i) {
      vk::ClayOp op;
      op.x = (i % 4 - 2) * 1200;
      op.y = (i / 4) * 1500;
      op.r = 1400;
      op.blend = 600;
      op.type = static_cast<vk::u8>(i % 3);
      op.a = op.b = op.c = 900;
      op.colour = static_cast<vk::u8>(i % 2);
      op.cut = i == 7 ? 1 : 0;
      shapes.push_back(op);
    }
    view.shapes = shapes.data();
    view.colours = colours;
    view.count = static_cast<vk::u16>(shapes.size());
    view.min = {-4096, -2048, -2048};
    view.max = {4096, 4096, 2048};
  }
};

// A cloud of splats in a 2 m cube.
struct Cloud {
  std::vector<vk::Splat> splats = std::vector<vk::Splat>(100000);
  vk::Splats set;
  writers::Mesh mesh = writers::quadMesh({0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {9, 9, 9});

  Cloud() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-1, 1);
    for (vk::Splat& s : splats) {
      s.x = at(random);
      s.y = at(random);
      s.z = at(random);
      s.scale[0] = s.scale[1] = s.scale[2] = 0.02f;
      s.rgba[0] = static_cast<vk::u8>(128 + 127 * s.x);
      s.rgba[1] = static_cast<vk::u8>(128 + 127 * s.y);
      s.rgba[2] = 200;
      s.rgba[3] = 160;
      s.rotation[0] = 255;
    }
    set.splats = splats.data();
    set.count = static_cast<vk::u32>(splats.size());
    set.key = 1;
    set.min = {-4096, -4096, -4096};
    set.max = {4096, 4096, 4096};
  }
};

enum Extra : int { kNothing, kClayMarched, kClayMesh, kSplats };

void Frame(benchmark::State& state) {
  Renderer* r = renderer();
  if (r == nullptr) {
    state.SkipWithError("no OpenGL 3.3 context here");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  writers::ReferenceFrame reference(static_cast<int>(state.range(1)));
  const auto extra = static_cast<Extra>(state.range(2));
  Clay clay;
  Cloud cloud;
  if (extra == kClayMarched || extra == kClayMesh) {
    vk::Instance& in = *vk::addInstance(*reference.frame);
    writers::show(in, clay.mesh);
    in.key = 300;
    in.clay = &clay.view;
    in.placement = writers::placed(0, 1.2f, 3);
  } else if (extra == kSplats) {
    vk::Instance& in = *vk::addInstance(*reference.frame);
    writers::show(in, cloud.mesh);
    in.flags = vk::kUnlit;
    in.splats = &cloud.set;
    in.placement = writers::placed(0, 1.2f, 2.5f);
  }
  r->raymarchClays = extra != kClayMesh;

  std::vector<std::uint8_t> memory(8u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  zoket::World world;
  world.viewCount = 1;
  world.views[0].frame = reference.frame.get();
  world.drawArena = &arena;

  // One frame first, so that meshes, pictures and pipelines are made before the clock runs.
  r->frame(world, mode, 0, kWidth, kHeight);
  glFinish();
  double preparing = 0, whole = 0;
  for (auto _ : state) {
    // The CPU side alone, as the frame runs it; then the whole frame through glFinish.
    const auto start = Clock::now();
    r->stream.clear();
    r->bones.clear();
    r->bonesOf.clear();
    r->clayOps.clear();
    r->targetFor(mode, kWidth, kHeight);
    r->prepare(world, mode);
    r->prepared.clear();
    const auto prepared = Clock::now();
    r->frame(world, mode, 0, kWidth, kHeight);
    glFinish();
    const auto drawn = Clock::now();
    preparing += std::chrono::duration<double>(prepared - start).count();
    whole += std::chrono::duration<double>(drawn - prepared).count();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["fps"] = frames / whole;
  state.counters["prepare_ms"] = 1000 * preparing / frames;
  state.counters["draw_ms"] = 1000 * (whole - preparing) / frames;
}
// Mode, look (0 painted, 1 physical, 2 cartoon, 3 paper), extra.
BENCHMARK(Frame)
    ->ArgNames({"mode", "look", "extra"})
    ->Args({0, 1, kNothing})
    ->Args({1, 1, kNothing})
    ->Args({2, 0, kNothing})
    ->Args({2, 1, kNothing})
    ->Args({2, 2, kNothing})
    ->Args({2, 3, kNothing})
    ->Args({2, 1, kClayMarched})
    ->Args({2, 1, kClayMesh})
    ->Args({2, 1, kSplats})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
