// The animation machine at its largest common size: 32 animations of 4 tracks and 64 states
// in 6 layers, read from its texts, stepped a tick at a time on a scene's entity and posed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/art/anim.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/scene_writer.h"

namespace {

using vk::u32;

// Hashes each of "p0".."p15" on every call and returns the matching index, or -1 when none match.
int partOf(void*, u32 name) {
  for (int i = 0; i < 16; ++i)
    if (name == vk::fnv1a("p" + std::to_string(i))) return i;
  return -1;
}
// Returns 1 only for the hashes of "angle" and "x", the two track values animations() writes.
vk::u8 valueOf(void*, u32 name) {
  return name == vk::fnv1a("angle") || name == vk::fnv1a("x") ? 1 : 0;
}
// Reads always succeed with 0, and writes are only shielded from optimisation, so stepped and
// posed values go nowhere.
bool getAny(void*, int, u32, u32, vk::Num& v, u32&) {
  v = 0;
  return true;
}
void setAny(void*, int, u32, u32, vk::Num v, u32) {
  benchmark::DoNotOptimize(v);
}

// The callbacks this target leaves null are never supplied here.
const vk::anim::Target kTarget{nullptr, nullptr, nullptr, partOf, valueOf, nullptr, getAny, setAny};

// Builds 32 animations of length 1.5, pingpong when a % 3 == 1. Each has four tracks on parts (a +
// t) % 16, alternating angle and x, plus one event at 0.75. For example, a = 4 drives p4 angle, p5
// x, p6 angle and p7 x.
std::string animations() {
  std::string text;
  for (int a = 0; a < 32; ++a) {
    text += "animation a" + std::to_string(a) + " 1.5" + (a % 3 == 1 ? " pingpong" : "") + "\n";
    for (int t = 0; t < 4; ++t)
      text += "p" + std::to_string((a + t) % 16) + (t % 2 ? " x" : " angle") +
              ": 0 0, 0.5 30 inout, 1 -10 spring, 1.5 0\n";
    text += "event 0.75 cue c" + std::to_string(a) + "\n";
  }
  return text;
}

std::string machine() {
  std::string text = "number speed = 2 * level\nnumber level 1\nflag go = true\n";
  int state = 0;
  // Layers alternate plain and additive. Within a layer, each state moves to the next when go is
  // true and level exceeds 0.5, and the last state returns to b0.
  for (int l = 0; l < 6; ++l) {
    text += "layer l" + std::to_string(l) + (l % 2 ? " add" : "") + "\n";
    // Four layers of 11 and two of 10 make 64 states, the count AnimRead checks.
    const int states = l < 4 ? 11 : 10;
    for (int s = 0; s < states; ++s, ++state) {
      if (s == 0)
        text += "blend b" + std::to_string(s) + " by level: a0 0, a1 1, a2 2\n";
      else
        text += "state s" + std::to_string(s) + ": a" + std::to_string(state % 32) + "\n";
      const std::string from = s == 0 ? "b0" : "s" + std::to_string(s);
      const std::string to = s + 1 < states ? "s" + std::to_string(s + 1) : "b0";
      text += from + " -> " + to + " when go && level > 0.5 after 1 blend 0.25\n";
    }
  }
  return text;
}

struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 22);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  vk::Entity* entity = nullptr;
  std::unique_ptr<vk::anim::Machine> m = std::make_unique<vk::anim::Machine>();
  vk::anim::Target target = kTarget;

  // Loads a one-entity scene, finds "e", then reads both texts. A nonzero return from read is
  // treated as failure, and which and line are filled by read but unused here.
  bool load() {
    const writers::Bytes scene = writers::writeScene({{"e", "group", "", {}}});
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    entity = space->find(writers::id("e"));
    int which = 0, line = 0;
    const std::string a = animations(), t = machine();
    return entity && !vk::anim::read(*m, a.c_str(), t.c_str(), target, which, line);
  }
  void tick() {
    // raisedCount is cleared before each step so every tick starts with none counted.
    ++space->tick;
    space->raisedCount = 0;
    vk::anim::step(*m, *space, *entity, target, -1, 0, vk::kOne, space->tick);
  }
};

void AnimRead(benchmark::State& state) {
  const std::string a = animations(), t = machine();
  // One Machine is reused, and each pass reads both texts into it again.
  const auto m = std::make_unique<vk::anim::Machine>();
  for (auto _ : state) {
    int which = 0, line = 0;
    if (vk::anim::read(*m, a.c_str(), t.c_str(), kTarget, which, line) || m->stateCount != 64)
      state.SkipWithError("the machine did not read");
    benchmark::DoNotOptimize(m->keyCount);
  }
  // Bytes counted per pass are both texts together.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (a.size() + t.size())));
}
BENCHMARK(AnimRead);

void AnimStep(benchmark::State& state) {
  Scene s;
  if (!s.load()) {
    state.SkipWithError("the machine did not load");
    return;
  }
  for (auto _ : state) s.tick();
}
BENCHMARK(AnimStep);

void AnimPose(benchmark::State& state) {
  Scene s;
  if (!s.load()) {
    state.SkipWithError("the machine did not load");
    return;
  }
  // Posing is measured on a machine already stepped 100 ticks, not on its first state.
  for (int i = 0; i < 100; ++i) s.tick();
  for (auto _ : state) vk::anim::pose(*s.m, s.target);
}
BENCHMARK(AnimPose);

}  // namespace
