// A frame's drawing of library pictures and models: an image of a 200 x 100 grid without a
// texture in the modern look (its mesh rebuilt every frame), and the built-in cat playing
// "sit" as a mesh, stepped and drawn, each per frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/look/images.h"
#include "engine/look/meshes.h"
#include "tools/makers/model_text.h"
#include "tools/writers/scene_writer.h"

namespace {

// A scene of one entity in its own arena, over a library holding one asset.
struct OneThing {
  // A 1 MiB arena for the space and 4 MiB for the frame arena.
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory = std::vector<vk::u8>(4 << 20);
  vk::Arena frameArena{frameMemory.data(), frameMemory.size()};
  vk::Entity* e = nullptr;

  // Adds the asset under the hash of its name, loads a one-entity scene named thing of the given
  // kind, and clears the frame. Returns false if the load fails or thing is not found.
  bool load(const char* asset, const std::vector<vk::u8>& bytes, const char* kind,
            const writers::Bytes& props) {
    library.add(vk::fnv1a(asset), bytes.data(), bytes.size());
    const writers::Bytes scene = writers::writeScene({{"thing", kind, {}, props}});
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    e = space->find(writers::id("thing"));
    vk::clearFrame(*frame);
    return e != nullptr;
  }
};

// Builds an untextured picture: the four header characters, then gw, gh and two zeros as u16
// values, then three bytes per cell, padded to a multiple of 4.
std::vector<vk::u8> plainPicture(int gw, int gh) {
  std::vector<vk::u8> b = {'V', 'K', 'I', '1'};
  for (int v : {gw, gh, 0, 0}) writers::putU16(b, static_cast<std::uint16_t>(v));
  // Cell i stores i's low byte, its next byte and 90, so cell 300 gives 44, 1, 90. A 200 x 100
  // grid makes 12 + 60000 bytes, already a multiple of 4.
  for (int i = 0; i < gw * gh; ++i) b.insert(b.end(), {vk::u8(i), vk::u8(i >> 8), 90});
  while (b.size() % 4 != 0) b.push_back(0);
  return b;
}

void ImageDrawPlainGrid(benchmark::State& state) {
  OneThing t;
  writers::Bytes props;
  writers::putNames(props, "image", {"grid"});
  writers::putNums(props, "size", {2 * vk::kOne});
  if (!t.load("grid", plainPicture(200, 100), "image", props)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  int vertices = 0;
  for (auto _ : state) {
    // Each frame resets only the instance count and the arena position, not the whole frame.
    t.frame->instanceCount = 0;
    t.frameArena.reset(0);
    vk::imageDraw(*t.space, *t.e, *t.frame, t.frameArena, 2);
    // The vertex count is taken only when the draw made exactly one instance; otherwise it is 0,
    // which fails the check after the loop.
    vertices = t.frame->instanceCount == 1 ? t.frame->instances[0].vertexCount : 0;
    benchmark::DoNotOptimize(t.frame->instances[0].vertices);
  }
  if (vertices != 2278) state.SkipWithError("the picture's mesh is not 2278 vertices");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(ImageDrawPlainGrid)->Unit(benchmark::kMicrosecond);

void MeshDrawCatSitting(benchmark::State& state) {
  // The model text is found relative to this source file; if it cannot be opened, contents is
  // empty.
  const std::filesystem::path text =
      std::filesystem::path(__FILE__).parent_path() / "../../../assets/models/cat.model";
  std::ifstream in(text, std::ios::binary);
  const std::string contents{std::istreambuf_iterator<char>(in), {}};
  std::vector<vk::u8> model;
  // Any exception from compileModel skips the benchmark.
  try {
    model = makers::compileModel("cat.model", contents);
  } catch (...) {
    state.SkipWithError("the cat's model text did not compile");
    return;
  }
  OneThing t;
  writers::Bytes props;
  writers::putNames(props, "model", {"cat"});
  writers::putNames(props, "anim", {"sit"});
  if (!t.load("cat", model, "mesh", props)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  int instances = 0;
  for (auto _ : state) {
    t.space->tick += 1;  // one tick of the clip a frame
    // The clip is stepped and then redrawn, both inside the timing, with the arena rewound each
    // frame.
    vk::meshStep(*t.space, *t.e, 0);
    t.frame->instanceCount = 0;
    t.frameArena.reset(0);
    vk::meshDraw(*t.space, *t.e, *t.frame, t.frameArena, 2);
    instances = t.frame->instanceCount;
    benchmark::DoNotOptimize(t.frame->instances[0].bones);
  }
  // Checks only the last frame.
  if (instances < 1) state.SkipWithError("the cat drew nothing");
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(MeshDrawCatSitting)->Unit(benchmark::kMicrosecond);

}  // namespace
