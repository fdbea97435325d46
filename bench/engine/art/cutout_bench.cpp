// Cut-outs in a scene: a step of fifty cut-outs, each with a rig of nine parts, poses, a clip
// and an animation machine; the holds of a frame, sixteen of them, collected before a draw;
// the outline of a 512 x 512 picture cut by its alpha at the finest detail; and a frame's draw
// of fifty cut-outs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/cutout_card.h"
#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "tools/writers/picture_writer.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace cutout_bench {

using writers::operator+;

// Every part shows the same disc cut from its alpha; the right arm and the cape bend.
constexpr const char* kRig =
    "part body\nbox -0.3 0 0.3 1.8\ndraw round\npart head parent body role mouth\n"
    "box -0.2 1.8 0.2 2.2\ndraw round\npart armL parent body\nbox -0.4 1 -0.3 1.7\n"
    "pivot -0.35 1.7\ndraw round\npart armR parent body bend\nbox 0.3 1 0.4 1.7\n"
    "pivot 0.35 1.7\ndraw round\npart handR parent armR\nbox 0.3 0.9 0.4 1\n"
    "part legL parent body\nbox -0.2 -1 -0.05 0\ndraw round\npart legR parent body\n"
    "box 0.05 -1 0.2 0\ndraw round\npart hat parent head\nbox -0.2 2.2 0.2 2.4\ndraw round\n"
    "part cape parent body bend\nbox -0.3 0 0.3 1.6\npivot 0 1.6\ndraw round";
constexpr const char* kPoses =
    "pose rest:\npose wave: armR 120 bend 30, head 10\npose step: legL 20, legR -20\n"
    "clip walk loop: rest 0, step 0.5, rest 1";
constexpr const char* kAnimations =
    "animation swing 1\narmL angle: 0 0, 0.5 30 inout, 1 0\nhead y: 0 0, 1 0.1 spring\n"
    "event 0.5 cue tick\nanimation nod 2 pingpong\nhead angle: 0 -5, 2 5\n";
constexpr const char* kMachine =
    "number speed 1\nlayer body\nstate a: swing\nstate b: nod\na -> b after 1\nb -> a after 2\n"
    "layer face add\nstate n: nod\n";

struct Cutouts {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  vk::Arena arena{memory.data(), memory.size()};
  std::vector<vk::u8> frameMemory = std::vector<vk::u8>(1 << 20);
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;

  // A picture of `side` x `side` pixels with an alpha block cut to a disc.
  static writers::Bytes disc(int side) {
    writers::Picture p = writers::plainPicture(2, 2, 200, 120, 40, false);
    p.alphaWidth = p.alphaHeight = static_cast<std::uint16_t>(side);
    const int r = side / 2;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        p.alpha.push_back((x - r) * (x - r) + (y - r) * (y - r) < r * r ? 255 : 0);
    return writers::writePicture(p);
  }
  writers::Bytes round = disc(64);

  bool load(int count, bool holding) {
    library.add(vk::fnv1a("round"), round.data(), round.size());
    std::vector<writers::EntityRow> rows;
    names.reserve(2 * static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
      names.push_back("c" + std::to_string(i));
      std::string holds;
      if (holding) holds = "armR cup" + std::to_string(i) + '\0' + "head hat" + std::to_string(i);
      rows.push_back(
          {names.back(), "cutout", "",
           writers::text("rig", kRig) + writers::text("poses", kPoses) +
               writers::text("animations", kAnimations) + writers::text("machine", kMachine) +
               writers::names("clip", {i % 2 ? "walk" : "swing"}) +
               writers::names("pose", {"wave"}) + writers::nums("at", {i * vk::kOne, 0, 0}) +
               (holding ? writers::text("holds", holds) : writers::Bytes{})});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    space->eye.point = {0, vk::kOne, 5 * vk::kOne};
    step();
    return true;
  }
  void step() { space->step(vk::Pad{}, 0, vk::Moment()); }
};

void CutoutStep(benchmark::State& state) {
  Cutouts c;
  if (!c.load(50, false)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  for (auto _ : state) c.step();
}
BENCHMARK(CutoutStep);

void CutoutHoldAll(benchmark::State& state) {
  Cutouts c;
  if (!c.load(8, true)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  for (auto _ : state) {
    vk::Arena frame{c.frameMemory.data(), c.frameMemory.size()};
    c.space->holdAll(frame);
    if (c.space->heldCount != 16) state.SkipWithError("not sixteen holds");
  }
}
BENCHMARK(CutoutHoldAll);

void CutoutOutline(benchmark::State& state) {
  const writers::Bytes bytes = Cutouts::disc(512);
  vk::CardPicture picture;
  if (!vk::readCardPicture(bytes.data(), bytes.size(), picture)) {
    state.SkipWithError("the picture did not read");
    return;
  }
  // The finest detail: 64 cells across, a lattice point every 8 pixels.
  const vk::Sampler sampler{&picture, 64, 64, 8, 8, 0};
  std::vector<vk::u8> memory(1 << 20);
  for (auto _ : state) {
    vk::Arena arena{memory.data(), memory.size()};
    int vertices = 0, triangles = 0;
    vk::march(sampler, 4096, nullptr, vertices, triangles);
    vk::Dyn mesh;
    if (!mesh.begin(arena, vertices, triangles)) {
      state.SkipWithError("no room for the mesh");
      return;
    }
    vk::Emit emit;
    emit.mesh = &mesh;
    emit.picture = &picture;
    emit.card = {-vk::kOne / 2, 0, vk::kOne, vk::kOne};
    vk::march(sampler, 4096, &emit, vertices, triangles);
    benchmark::DoNotOptimize(mesh.vertices);
  }
}
BENCHMARK(CutoutOutline);

void CutoutDraw(benchmark::State& state) {
  Cutouts c;
  if (!c.load(50, false)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  const auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(64 << 20);
  for (auto _ : state) {
    vk::clearFrame(*frame);
    vk::Arena arena{memory.data(), memory.size()};
    c.space->draw(*frame, arena, 2);
    if (frame->instanceCount < 50 * 8) state.SkipWithError("the cards were not drawn");
  }
}
BENCHMARK(CutoutDraw);

}  // namespace cutout_bench
