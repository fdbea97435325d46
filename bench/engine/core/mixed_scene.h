// A mixed scene as a screen shows it, for benchmarks that step or draw a scene of some size:
// a camera, groups with shapes under them, movers, texts, lamps, four scripts turning 32
// shapes and 250 tweens running.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tools/writers/scene_writer.h"

namespace mixed_scene {

using namespace vk::literals;

// Moves the entity along by its speed, as a simple mover would.
inline void moverStep(vk::Space&, vk::Entity& e, vk::u16) {
  // Reads `at` (a zero vector if absent) and `speed` (0 if absent), then writes `at` back with
  // only x advanced, by wrapAdd(at.x, speed), while y and z are kept.
  const vk::Vec3 at = e.props.vec3("at"_h, {});
  const vk::Num speed = e.props.num("speed"_h, 0);
  // A property header followed directly by its three numbers, so the single record that set
  // receives through r.head lies in one block.
  struct {
    vk::Prop head;
    vk::Num values[3];
  } r = {{"at"_h, 3, vk::kPropNumbers, 0}, {vk::wrapAdd(at.x, speed), at.y, at.z}};
  e.props.set(r.head);
}

// The constructor registers this as an extra kind, and its id is the hash of the kind name that
// the mover rows use.
inline const vk::Kind kMover[] = {{.id = "bench-mixed-mover"_h, .step = moverStep}};

// Four scripts each turn eight shapes, so together they name b0 to b31.
inline constexpr int kScripts = 4;
inline constexpr int kTurnedEach = 8;
inline constexpr int kTweens = 250;

struct Mixed {
  std::vector<std::string> names;
  std::vector<vk::u32> tweened;
  std::vector<vk::u8> memory;
  vk::Arena arena;
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  bool ok = false;

  // Memory is 2048 bytes per entity plus 2 MiB, so 1000 entities give 4,145,152 bytes. The arena
  // is built over it afterwards because members initialise in declaration order.
  explicit Mixed(int entities)
      : memory(static_cast<size_t>(entities) * 2048 + (1 << 21)),
        arena(memory.data(), memory.size()) {
    vk::extraKinds = {kMover, 1};
    // For 1000 entities this gives 50 groups, 500 shapes, 200 movers and 100 texts. With the
    // camera and 4 scripts that leaves 145 lamps, exactly 1000 in all. There must be at least 20
    // entities so that groups is non-zero, because shapes use s % groups.
    const int groups = entities / 20;
    const int shapes = entities / 2;
    const int movers = entities / 5;
    const int texts = entities / 10;
    const int lamps = entities - 1 - groups - shapes - movers - texts - kScripts;
    // Exactly one name is pushed per entity, so the vector never grows past this reserve and every
    // reference the lambda returned stays valid.
    names.reserve(static_cast<size_t>(entities));
    auto name = [this](const std::string& n) -> const std::string& {
      names.push_back(n);
      return names.back();
    };
    std::vector<writers::EntityRow> rows;
    {
      writers::Bytes props;
      writers::putNums(props, "at", {0, 2 * vk::kOne, 12 * vk::kOne});
      rows.push_back({name("eye"), "camera", "", props});
    }
    for (int g = 0; g < groups; ++g) {
      writers::Bytes props;
      writers::putNums(props, "at", {(g % 10 - 5) * 4 * vk::kOne, 0, (g / 10) * -4 * vk::kOne});
      writers::putNums(props, "turn", {g * 7 * vk::kOne});
      rows.push_back({name("g" + std::to_string(g)), "group", "", props});
    }
    for (int s = 0; s < shapes; ++s) {
      writers::Bytes props;
      writers::putNames(props, "shape", {s % 3 == 0 ? "sphere" : "box"});
      writers::putNums(props, "at", {(s % 5) * 1024, (s % 3) * 512, (s % 7) * 1024});
      writers::putNums(props, "size", {2048, 2048 + (s % 4) * 512, 2048});
      writers::putNums(props, "colour", {(s * 37 % 256) * vk::kOne, 128 * vk::kOne, 90 * vk::kOne});
      writers::putNums(props, "turn", {s * vk::kOne});
      writers::putNums(props, "scale", {vk::kOne, vk::kOne, vk::kOne});
      // names[0] is the camera and names[1..groups] are the groups, so shape s goes under group s
      // % groups.
      rows.push_back({name("b" + std::to_string(s)), "shape",
                      names[1 + static_cast<size_t>(s % groups)], props});
    }
    for (int m = 0; m < movers; ++m) {
      writers::Bytes props;
      writers::putNums(props, "at", {m * 512, 0, -m * 256});
      writers::putNums(props, "speed", {17 + m % 5});
      writers::putNums(props, "scale", {vk::kOne, vk::kOne, vk::kOne});
      rows.push_back({name("m" + std::to_string(m)), "bench-mixed-mover", "", props});
    }
    for (int t = 0; t < texts; ++t) {
      writers::Bytes props;
      writers::putTexts(props, "text", {"Score " + std::to_string(t)});
      writers::putNums(props, "at", {t * 256, 3 * vk::kOne, 0});
      writers::putNums(props, "colour", {255 * vk::kOne, 255 * vk::kOne, 255 * vk::kOne});
      rows.push_back({name("t" + std::to_string(t)), "text", "", props});
    }
    for (int l = 0; l < lamps; ++l) {
      writers::Bytes props;
      writers::putNums(props, "at", {(l % 9) * vk::kOne, 4 * vk::kOne, (l % 4) * vk::kOne});
      writers::putNums(props, "colour", {255 * vk::kOne, 200 * vk::kOne, 160 * vk::kOne});
      writers::putNums(props, "radius", {6 * vk::kOne});
      rows.push_back({name("l" + std::to_string(l)), "lamp", "", props});
    }
    for (int k = 0; k < kScripts; ++k) {
      // Script k adds 1 to the turn of shapes k*8 to k*8+7 each tick; script 1, for example, turns
      // b8 to b15.
      std::string code = "on tick {\n";
      for (int j = 0; j < kTurnedEach; ++j) {
        code += "  b" + std::to_string(k * kTurnedEach + j) + ".turn += 1\n";
      }
      code += "}\n";
      writers::Bytes props;
      writers::putTexts(props, "code", {code});
      rows.push_back({name("script" + std::to_string(k)), "script", "", props});
    }
    // Tweens go to the first 250 shapes, or to all of them if there are fewer; at 250 entities
    // that is 125.
    for (int s = 0; s < kTweens && s < shapes; ++s)
      tweened.push_back(writers::id("b" + std::to_string(s)));
    const writers::Bytes scene = writers::writeScene(rows);
    // ok records the load's result, and check turns a failed load into a skipped benchmark.
    ok = space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    startTweens();
  }
  // Removes the mover kind again when the scene goes.
  ~Mixed() { vk::extraKinds = {}; }

  // Every tween that has ended starts again, so that the count stays steady.
  void startTweens() {
    // Nothing is reissued while tweenCount is at least the number of ids. Once it drops, every id
    // gets a tween whose goal y is offset by its index, so index 3 aims at kOne + 3.
    if (space->tweenCount >= static_cast<int>(tweened.size())) return;
    for (size_t i = 0; i < tweened.size(); ++i) {
      const vk::Num goal[3] = {2 * vk::kOne, vk::kOne + static_cast<vk::Num>(i), vk::kOne};
      space->tween(tweened[i], "scale"_h, goal, 3, 120, 3);
    }
  }

  bool check(benchmark::State& state) {
    if (ok) return true;
    state.SkipWithError("the scene did not load");
    return false;
  }
};

}  // namespace mixed_scene
