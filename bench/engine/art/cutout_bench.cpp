// Cut-outs in a scene: a step of fifty cut-outs, each with a rig of eight parts, poses, a clip
// and an animation machine; and the holds of a frame, sixteen of them, collected before a
// draw.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::operator+;

// Eight parts in a tree under body, each with a box. The arms have pivots at their tops, and armR
// is marked bend.
constexpr const char* kRig =
    "part body\nbox -0.3 0 0.3 1.8\npart head parent body role mouth\nbox -0.2 1.8 0.2 2.2\n"
    "part armL parent body\nbox -0.4 1 -0.3 1.7\npivot -0.35 1.7\n"
    "part armR parent body bend\nbox 0.3 1 0.4 1.7\npivot 0.35 1.7\n"
    "part handR parent armR\nbox 0.3 0.9 0.4 1\npart legL parent body\nbox -0.2 -1 -0.05 0\n"
    "part legR parent body\nbox 0.05 -1 0.2 0\npart hat parent head\nbox -0.2 2.2 0.2 2.4";
constexpr const char* kPoses =
    "pose rest:\npose wave: armR 120 bend 30, head 10\npose step: legL 20, legR -20\n"
    "clip walk loop: rest 0, step 0.5, rest 1";
constexpr const char* kAnimations =
    "animation swing 1\narmL angle: 0 0, 0.5 30 inout, 1 0\nhead y: 0 0, 1 0.1 spring\n"
    "event 0.5 cue tick\nanimation nod 2 pingpong\nhead angle: 0 -5, 2 5\n";
constexpr const char* kMachine =
    "number speed 1\nlayer body\nstate a: swing\nstate b: nod\na -> b after 1\nb -> a after 2\n"
    "layer face add\nstate n: nod\n";

// Holds an 8 MiB arena for the loaded scene and a separate 1 MiB buffer that CutoutHoldAll wraps
// afresh each pass.
struct Cutouts {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  vk::Arena arena{memory.data(), memory.size()};
  std::vector<vk::u8> frameMemory = std::vector<vk::u8>(1 << 20);
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  // Keeps each entity's name for the life of Cutouts.
  std::vector<std::string> names;

  bool load(int count, bool holding) {
    std::vector<writers::EntityRow> rows;
    names.reserve(2 * static_cast<size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
      names.push_back("c" + std::to_string(i));
      std::string holds;
      // Two holds are separated by a '\0' character, "armR cup<i>" and "head hat<i>", so 8
      // cut-outs give the 16 holds CutoutHoldAll checks.
      if (holding) holds = "armR cup" + std::to_string(i) + '\0' + "head hat" + std::to_string(i);
      // Odd cut-outs play the clip "walk" and even ones "swing". Cut-out i stands at x = i * kOne,
      // so c3 is at 3 * kOne. The holds text is added only when holding.
      rows.push_back({names.back(), "cutout", "",
                      writers::text("rig", kRig) + writers::text("poses", kPoses) +
                          writers::text("animations", kAnimations) +
                          writers::text("machine", kMachine) +
                          writers::names("clip", {i % 2 ? "walk" : "swing"}) +
                          writers::nums("at", {i * vk::kOne, 0, 0}) +
                          (holding ? writers::text("holds", holds) : writers::Bytes{})});
    }
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    // The eye is placed, then one step runs, so the timed loops begin after the scene's first
    // step.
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
    // A new Arena over the same frameMemory each pass means every holdAll starts from an empty
    // arena.
    vk::Arena frame{c.frameMemory.data(), c.frameMemory.size()};
    c.space->holdAll(frame);
    if (c.space->heldCount != 16) state.SkipWithError("not sixteen holds");
  }
}
BENCHMARK(CutoutHoldAll);

}  // namespace
