// What each view mode costs against a floor: the least a renderer could spend on the same
// triangles. The floor draws the instances and triangles the modern mode would draw for the
// reference frame (its visible kept drawings and inline runs) with one picture and light
// from the sun a vertex, into a 640 x 360 target with depth, no multisampling, no shadows, no
// post-processing. CPU time a frame (all threads, as llvmpipe draws on several) is reported
// beside wall time, since the machines these run on are shared. Also: an empty frame in each
// mode, and a frame's cost pass by pass.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/shells/desktop/render/bench_renderer.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "shells/desktop/world.h"
#include "tools/writers/frame_writer.h"

namespace zoket::floor_bench {
namespace {

using bench::kHeight;
using bench::kWidth;

using gfx::cpuSeconds;

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char* const kKeptVertex = R"GLSL(#version 330 core
layout(std140, row_major) uniform floor_params {
  mat4 viewProj;
  vec4 toward;
} fp;
layout(location = 0) in ivec4 posIn;
layout(location = 1) in ivec4 normalIn;
layout(location = 2) in uvec4 colourIn;
layout(location = 5) in vec4 world0;
layout(location = 6) in vec4 world1;
layout(location = 7) in vec4 world2;
out vec3 vColour;
out vec2 vUv;
void main() {
  vec4 p = vec4(vec3(posIn.xyz) / 1024.0, 1.0);
  vec3 n = vec3(normalIn.xyz) / 127.0;
  vec3 world = vec3(dot(world0, p), dot(world1, p), dot(world2, p));
  vec3 normal = vec3(dot(world0.xyz, n), dot(world1.xyz, n), dot(world2.xyz, n));
  float light = 0.3 + 0.7 * max(0.0, dot(normalize(normal), fp.toward.xyz));
  vColour = vec3(colourIn.rgb) / 255.0 * light;
  vUv = world.xz * 0.5;
  gl_Position = vec4(world, 1.0) * fp.viewProj;
}
)GLSL";

const char* const kStreamVertex = R"GLSL(#version 330 core
layout(std140, row_major) uniform floor_params {
  mat4 viewProj;
  vec4 toward;
} fp;
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
out vec3 vColour;
out vec2 vUv;
void main() {
  float light = 0.3 + 0.7 * max(0.0, dot(normalize(normal), fp.toward.xyz));
  vColour = vec3(0.8) * light;
  vUv = pos.xz * 0.5;
  gl_Position = vec4(pos, 1.0) * fp.viewProj;
}
)GLSL";

const char* const kFragment = R"GLSL(#version 330 core
uniform sampler2D picture;
in vec3 vColour;
in vec2 vUv;
out vec4 colour;
void main() { colour = vec4(texture(picture, vUv).rgb * vColour, 1.0); }
)GLSL";

struct Params {
  Mat4 viewProj;
  float toward[4] = {};
};

// The floor's programs, target and picture, and the lists it draws, taken from the modern
// mode's preparation of a frame.
struct Floor {
  gfx::Shader keptShader, streamShader;
  gfx::Pipeline kept;
  gfx::Pipeline stream[3];  // inline triangles, surfaces, pictures: their vertex records
  gfx::Image colourImage, depthImage, pictureImage;
  gfx::View colour, depth, picture;
  gfx::Buffer buffer;
  Renderer::ViewDraw view;
  std::uint32_t triangles = 0, instances = 0;

  bool make() {
    gfx::ShaderDesc sd;
    sd.fragment = kFragment;
    sd.blocks[0] = "floor_params";
    sd.textures[0] = "picture";
    sd.vertex = kKeptVertex;
    sd.label = "floor kept";
    keptShader = gfx::makeShader(sd);
    sd.vertex = kStreamVertex;
    sd.label = "floor stream";
    streamShader = gfx::makeShader(sd);

    gfx::PipelineDesc d;
    d.depth = {gfx::PixelFormat::kDepth32f, gfx::Compare::kLess, true};
    d.colourFormat = gfx::PixelFormat::kRgba8;
    d.label = "floor";
    gfx::PipelineDesc k = d;
    k.shader = keptShader;
    programLayout(Renderer::kMesh, k);
    kept = gfx::makePipeline(k);
    const int strides[3] = {sizeof(HdVertex), sizeof(SurfVertex), sizeof(TexVertex)};
    for (int i = 0; i < 3; ++i) {
      gfx::PipelineDesc s = d;
      s.shader = streamShader;
      s.buffers[0] = {strides[i], false};
      s.attributes[0] = {gfx::VertexFormat::kFloat3, 0, 0};
      s.attributes[1] = {gfx::VertexFormat::kFloat3, 0, 12};
      stream[i] = gfx::makePipeline(s);
    }

    gfx::ImageDesc id;
    id.width = kWidth;
    id.height = kHeight;
    id.renderTarget = true;
    id.format = gfx::PixelFormat::kRgba8;
    colourImage = gfx::makeImage(id);
    id.format = gfx::PixelFormat::kDepth32f;
    depthImage = gfx::makeImage(id);
    colour = gfx::makeView({gfx::ViewType::kColour, colourImage});
    depth = gfx::makeView({gfx::ViewType::kDepth, depthImage});

    std::vector<std::uint8_t> texels(16 * 16 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i) {
      texels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : 160 + (i * 37) % 96);
    }
    gfx::ImageDesc pd;
    pd.width = 16;
    pd.height = 16;
    pd.data[0] = texels.data();
    pictureImage = gfx::makeImage(pd);
    picture = gfx::makeView({gfx::ViewType::kTexture, pictureImage});
    return gfx::valid(kept) && gfx::valid(stream[0]) && gfx::valid(stream[1]) &&
           gfx::valid(stream[2]) && gfx::valid(colour) && gfx::valid(depth) && gfx::valid(picture);
  }

  ~Floor() {
    gfx::destroyBuffer(buffer);
    for (gfx::Pipeline p : stream) gfx::destroyPipeline(p);
    gfx::destroyPipeline(kept);
    gfx::destroyShader(streamShader);
    gfx::destroyShader(keptShader);
    for (gfx::View v : {picture, depth, colour}) gfx::destroyView(v);
    for (gfx::Image i : {pictureImage, depthImage, colourImage}) gfx::destroyImage(i);
  }

  // Takes the modern mode's lists of the world's one view, and a copy of their stream.
  void take(Renderer& r, World& world) {
    r.stream.clear();
    r.bones.clear();
    r.bonesOf.clear();
    r.clayOps.clear();
    r.targetFor(2, kWidth, kHeight);
    r.prepare(world, 2);
    if (!r.prepared.empty()) view = std::move(r.prepared.front());
    r.prepared.clear();
    gfx::destroyBuffer(buffer);
    gfx::BufferDesc bd;
    bd.size = r.stream.empty() ? 16 : r.stream.size();
    bd.data = r.stream.data();
    if (r.stream.empty()) bd.data = &triangles;
    buffer = gfx::makeBuffer(bd);
  }

  void draw(const Renderer& r) {
    gfx::Attachments a;
    a.colour = colour;
    a.depth = depth;
    gfx::beginPass({}, a);
    gfx::applyViewport(0, 0, kWidth, kHeight);
    gfx::applyScissor(0, 0, kWidth, kHeight);
    Params params;
    params.viewProj = view.viewProj;
    const float sun[3] = {0.42f, 0.82f, 0.39f};
    const float length = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (int i = 0; i < 3; ++i) params.toward[i] = sun[i] / length;
    triangles = instances = 0;

    gfx::Bindings b;
    b.textures[0] = picture;
    b.samplers[0] = r.linearRepeat;
    for (const auto* list : {&view.keptOpaque, &view.keptBlended, &view.keptAdditive}) {
      for (const Renderer::KeptDrawing& d : *list) {
        gfx::applyPipeline(kept);
        b.vertexBuffers[0] = d.mesh->vertices;
        b.vertexBuffers[2] = buffer;
        b.vertexOffsets[2] = static_cast<int>(d.run.offset);
        b.indexBuffer = d.mesh->indices;
        gfx::applyBindings(b);
        gfx::applyUniforms(0, &params, sizeof params);
        gfx::draw(0, static_cast<int>(d.mesh->indexCount), static_cast<int>(d.run.count));
        triangles += d.mesh->indexCount / 3 * d.run.count;
        instances += d.run.count;
      }
    }
    b = {};
    b.textures[0] = picture;
    b.samplers[0] = r.linearRepeat;
    auto run = [&](int kind, const Renderer::Run& run) {
      if (run.count == 0) return;
      gfx::applyPipeline(stream[kind]);
      b.vertexBuffers[0] = buffer;
      b.vertexOffsets[0] = static_cast<int>(run.offset);
      gfx::applyBindings(b);
      gfx::applyUniforms(0, &params, sizeof params);
      gfx::draw(0, static_cast<int>(run.count));
      triangles += run.count / 3;
      instances += 1;
    };
    run(0, view.hdRun);
    run(0, view.hdAddRun);
    for (const auto& s : view.surfaces) run(1, s.run);
    for (const auto& p : view.pictures) run(2, p.run);
    gfx::endPass();
    gfx::commit();
  }
};

// The world of one view of the frame, drawn from an arena of its own.
struct OneView {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(8u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  World world;
  explicit OneView(vk::Frame& frame) {
    world.viewCount = 1;
    world.views[0].frame = &frame;
    world.drawArena = &arena;
  }
};

// One mode frame, presented and finished; its CPU and wall seconds added to the sums.
void drawMode(Renderer& r, World& world, int mode, double& cpu, double& wall) {
  const double c = cpuSeconds(), w = wallSeconds();
  r.frame(world, mode, 0, kWidth, kHeight);
  gfx::commit();
  glFinish();
  cpu += cpuSeconds() - c;
  wall += wallSeconds() - w;
}

// The reference frame filled to the instance count, in a mode and on the floor in turn.
void ModeAgainstFloor(benchmark::State& state) {
  Renderer* r = bench::sharedRenderer();
  if (r == nullptr) {
    state.SkipWithError("no OpenGL 3.3 context here");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  writers::ReferenceFrame reference(1);
  reference.fillTo(static_cast<int>(state.range(1)));
  OneView one(*reference.frame);
  Floor floor;
  if (!floor.make()) {
    state.SkipWithError("the floor's programs or target could not be made");
    return;
  }
  // Meshes, pictures, pipelines and the driver's compiled shaders exist before the clock runs.
  double cpu[2] = {}, wall[2] = {};
  drawMode(*r, one.world, 2, cpu[0], wall[0]);
  floor.take(*r, one.world);
  if (mode != 2) drawMode(*r, one.world, mode, cpu[0], wall[0]);
  floor.draw(*r);
  glFinish();
  cpu[0] = wall[0] = 0;
  for (auto _ : state) {
    drawMode(*r, one.world, mode, cpu[0], wall[0]);
    const double c = cpuSeconds(), w = wallSeconds();
    floor.draw(*r);
    glFinish();
    cpu[1] += cpuSeconds() - c;
    wall[1] += wallSeconds() - w;
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["mode_cpu_ms"] = 1000 * cpu[0] / frames;
  state.counters["floor_cpu_ms"] = 1000 * cpu[1] / frames;
  state.counters["cpu_ratio"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
  state.counters["mode_wall_ms"] = 1000 * wall[0] / frames;
  state.counters["floor_wall_ms"] = 1000 * wall[1] / frames;
  state.counters["wall_ratio"] = wall[1] > 0 ? wall[0] / wall[1] : 0;
  state.counters["floor_triangles"] = floor.triangles;
  state.counters["floor_instances"] = floor.instances;
}
BENCHMARK(ModeAgainstFloor)
    ->ArgNames({"mode", "instances"})
    ->ArgsProduct({{0, 1, 2}, {125, 1000, 4000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame with nothing in it: what a mode costs before it draws anything.
void EmptyFrame(benchmark::State& state) {
  Renderer* r = bench::sharedRenderer();
  if (r == nullptr) {
    state.SkipWithError("no OpenGL 3.3 context here");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  auto frame = std::make_unique<vk::Frame>();
  OneView one(*frame);
  double cpu = 0, wall = 0;
  drawMode(*r, one.world, mode, cpu, wall);
  cpu = wall = 0;
  for (auto _ : state) drawMode(*r, one.world, mode, cpu, wall);
  const double frames = static_cast<double>(state.iterations());
  state.counters["cpu_ms"] = 1000 * cpu / frames;
  state.counters["wall_ms"] = 1000 * wall / frames;
}
BENCHMARK(EmptyFrame)
    ->ArgName("mode")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame pass by pass: the pass clock waits for the driver at each pass's beginning and end,
// so each pass's CPU time (all threads) is its own. A counter for each pass in the frame's
// order, named by what it draws into, and one for the work outside the passes (preparing the
// views, the uploads). Instances 0 is the empty frame. The waits make the frame itself
// somewhat dearer than in the other benchmarks.
void FramePasses(benchmark::State& state) {
  Renderer* r = bench::sharedRenderer();
  if (r == nullptr) {
    state.SkipWithError("no OpenGL 3.3 context here");
    return;
  }
  const int mode = static_cast<int>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  writers::ReferenceFrame reference(1);
  if (count > 0) reference.fillTo(count);
  auto empty = std::make_unique<vk::Frame>();
  OneView one(count > 0 ? *reference.frame : *empty);
  double cpu = 0, wall = 0;
  drawMode(*r, one.world, mode, cpu, wall);
  cpu = wall = 0;
  std::vector<gfx::PassTime> sums;
  bool steady = true;
  gfx::clockPasses(true);
  for (auto _ : state) {
    drawMode(*r, one.world, mode, cpu, wall);
    std::vector<gfx::PassTime> passes = gfx::takePassTimes();
    if (sums.empty()) sums = std::vector<gfx::PassTime>(passes.size(), gfx::PassTime{});
    if (passes.size() != sums.size()) steady = false;
    for (std::size_t i = 0; i < passes.size() && i < sums.size(); ++i) {
      if (sums[i].target.empty()) sums[i].target = passes[i].target;
      if (sums[i].target != passes[i].target) steady = false;
      sums[i].cpu += passes[i].cpu;
      sums[i].wall += passes[i].wall;
    }
  }
  gfx::clockPasses(false);
  if (!steady) {
    state.SkipWithError("the frame's passes changed from one frame to the next");
    return;
  }
  const double frames = static_cast<double>(state.iterations());
  double inPasses = 0;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    char name[128];
    std::snprintf(name, sizeof name, "%02zu %s cpu_ms", i, sums[i].target.c_str());
    state.counters[name] = 1000 * sums[i].cpu / frames;
    inPasses += sums[i].cpu;
  }
  state.counters["frame_cpu_ms"] = 1000 * cpu / frames;
  state.counters["outside_passes_cpu_ms"] = 1000 * (cpu - inPasses) / frames;
  state.counters["frame_wall_ms"] = 1000 * wall / frames;
}
BENCHMARK(FramePasses)
    ->ArgNames({"mode", "instances"})
    ->ArgsProduct({{0, 1, 2}, {0, 1000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zoket::floor_bench
