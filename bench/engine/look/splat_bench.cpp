// Splats and the cat: reading and converting a PLY capture of 262144 vertices as the splat kind
// opens it, sorting a million splats back to front as the renderer does each frame, drawing a
// splat's 2048-triangle fallback mesh, and one tick of the cat.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/look/cat.h"
#include "engine/look/splats.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/splat_writer.h"

namespace {

// The capture has 262144 = 2^18 vertices.
constexpr vk::u32 kVertices = 262144;

// A capture as splatting tools write it: position, scales, rotation, opacity and colour.
const writers::Bytes& capture() {
  // The static is built on the first call, which each benchmark makes before its timed loop, and
  // is then shared by reading and converting.
  static const writers::Bytes bytes = [] {
    const std::vector<std::string> names = {"x",       "y",      "z",      "scale_0", "scale_1",
                                            "scale_2", "rot_0",  "rot_1",  "rot_2",   "rot_3",
                                            "opacity", "f_dc_0", "f_dc_1", "f_dc_2"};
    std::vector<float> values;
    // 14 properties for each of 262144 vertices gives 3670016 floats.
    values.reserve(kVertices * names.size());
    vk::u32 state = 1;
    for (vk::u32 i = 0; i < kVertices * names.size(); ++i) {
      // A linear congruential step with a fixed seed makes the capture the same on every run.
      state = state * 1664525u + 1013904223u;
      // state >> 8 is a 24-bit value; divided by 2^23 it lies in [0, 2), so the result lies in
      // [-1, 1). For example, 2^23 gives 0.
      values.push_back(static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return writers::writePly(names, values);
  }();
  return bytes;
}

void SplatRead(benchmark::State& state) {
  const writers::Bytes& file = capture();
  for (auto _ : state) {
    const vk::splat::Facts f = vk::splat::read(file.data(), file.size());
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(SplatRead);

void SplatConvert(benchmark::State& state) {
  const writers::Bytes& file = capture();
  // The facts are read once, outside timing, so the loop measures conversion alone.
  const vk::splat::Facts f = vk::splat::read(file.data(), file.size());
  std::vector<vk::Splat> out(kVertices);
  for (auto _ : state) {
    const vk::u32 n = vk::splat::convert(file.data(), file.size(), f, out.data(), kVertices);
    if (n != kVertices) state.SkipWithError("the capture did not convert whole");
    benchmark::DoNotOptimize(out.data());
  }
  // Multiplying by kVertices makes the rate vertices per second rather than calls per second.
  state.counters["vertices/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kVertices, benchmark::Counter::kIsRate);
}
BENCHMARK(SplatConvert)->Unit(benchmark::kMillisecond);

void SplatSort(benchmark::State& state) {
  constexpr vk::u32 kCount = 1048576;
  std::vector<vk::Splat> splats(kCount);
  vk::u32 s = 7;
  for (vk::Splat& p : splats) {
    s = s * 1664525u + 1013904223u;
    // s >> 20 is 0 to 4095, so x lies in [-4, 4) and z lies in [-12, 4); for example, 2048 gives x
    // = 0 and z = -4.
    p.x = static_cast<float>(s >> 20) / 512.0f - 4.0f;
    s = s * 1664525u + 1013904223u;
    p.z = static_cast<float>(s >> 20) / 256.0f - 12.0f;
  }
  // The order, key and counter buffers are allocated once here, so the loop times only the sort.
  std::vector<vk::u32> order(kCount), counters(vk::splat::kSortBuckets);
  std::vector<vk::u16> keys(kCount);
  const float row[4] = {0.1f, 0.0f, 0.99f, 0.0f};
  for (auto _ : state) {
    const vk::u32 front = vk::splat::sort(splats.data(), kCount, row, 0.1f, order.data(),
                                          keys.data(), counters.data());
    benchmark::DoNotOptimize(front);
  }
}
BENCHMARK(SplatSort)->Unit(benchmark::kMillisecond);

// A scene of one entity of the kind, with `asset` in the library under "thing".
struct OneEntity {
  std::vector<vk::u8> memory = std::vector<vk::u8>(4 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* entity = nullptr;

  OneEntity(const char* kind, const writers::Bytes& props, const writers::Bytes& asset) {
    // The asset is added under the hash of "thing" before the load, so props that name "thing" can
    // find it while the scene loads.
    library.add(vk::fnv1a("thing"), asset.data(), asset.size());
    const writers::Bytes scene = writers::writeScene({{"one", kind, {}, props}});
    // entity stays null when the load fails, and each benchmark checks for that before timing.
    if (space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) {
      entity = space->find(writers::id("one"));
    }
  }
};

void SplatDrawFallback(benchmark::State& state) {
  std::vector<vk::Splat> blobs(4096);
  // 4096 blobs, each 0.001 further along x, all the same size and colour.
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    blobs[i] = vk::Splat{.x = 0.001f * static_cast<float>(i),
                         .scale = {0.02f, 0.03f, 0.01f},
                         .rgba = {200, 100, 50, 255}};
  }
  const writers::Bytes file = writers::writeSplats(blobs);
  OneEntity one("splat", writers::names("splat", {"thing"}), file);
  if (one.entity == nullptr) {
    state.SkipWithError("the scene did not load");
    return;
  }
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory(1 << 20);
  vk::Arena frameArena(frameMemory.data(), frameMemory.size());
  for (auto _ : state) {
    frame->instanceCount = 0;
    frameArena.reset(0);
    vk::splatDraw(*one.space, *one.entity, *frame, frameArena, 0);
    // The check runs every iteration, so a draw that stops giving one 2048-triangle instance is
    // reported.
    if (frame->instanceCount != 1 || frame->instances[0].triangleCount != 2048) {
      state.SkipWithError("no fallback mesh");
    }
    benchmark::DoNotOptimize(frame->instances[0].vertices);
  }
}
BENCHMARK(SplatDrawFallback);

// A cat of the bones it moves, each clip one frame.
writers::Bytes catModel() {
  writers::ModelSpec spec;
  for (int i = 0; i < 3; ++i) {
    vk::Vertex v;
    v.x = static_cast<vk::i16>(i * 100);
    v.y = static_cast<vk::i16>(i == 2 ? 100 : 0);
    spec.vertices.push_back(v);
  }
  spec.triangles = {{0, 1, 2, 0}};
  const char* bones[] = {"body", "chest", "head",  "eyeL",  "eyeR", "earL",
                         "earR", "tail1", "tail2", "tail3", "tail4"};
  // The eyes and ears hang from the head (bone 2), and the tail is a chain of four starting from
  // the body.
  const int parents[] = {-1, 0, 1, 2, 2, 2, 2, 0, 7, 8, 9};
  for (int b = 0; b < 11; ++b) {
    writers::ModelBone bone;
    bone.parent = parents[b];
    // Every bone is offset 100 along y from its parent.
    bone.translation[1] = 100;
    bone.name = bones[b];
    spec.bones.push_back(bone);
  }
  for (const char* name : {"loaf", "sit", "flop"}) {
    writers::ModelAnim a;
    a.name = name;
    // Each clip gets one key per bone, 11 in all.
    a.keys.resize(11);
    spec.anims.push_back(a);
  }
  return writers::writeModel(spec);
}

void CatStep(benchmark::State& state) {
  const writers::Bytes model = catModel();
  OneEntity one("cat", writers::names("model", {"thing"}), model);
  // The cast of state to Cat is checked only after the entity is known to exist.
  if (one.entity == nullptr || !static_cast<vk::Cat*>(one.entity->state)->opened) {
    state.SkipWithError("the cat did not open");
    return;
  }
  for (auto _ : state) {
    vk::catStep(*one.space, *one.entity, 0);
    benchmark::DoNotOptimize(one.entity->state);
  }
}
BENCHMARK(CatStep);

}  // namespace
