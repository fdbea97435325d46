// The vehicle step over a field of 1000 ground boxes with 16 four-wheeled cars driving in
// circles, as steps a second: every wheel asks the ground each tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::num;
using writers::nums;
using writers::operator+;

struct Cars {
  std::vector<vk::u8> memory = std::vector<vk::u8>(16u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;

  Cars() {
    std::vector<writers::EntityRow> rows;
    // 1000 boxes plus 16 cars, each with its four wheels, make 1080 names.
    names.reserve(1000 + 16 * 5);
    for (int i = 0; i < 1000; ++i) names.push_back("b" + std::to_string(i));
    for (int i = 0; i < 16; ++i) {
      names.push_back("car" + std::to_string(i));
      for (int w = 0; w < 4; ++w)
        names.push_back("w" + std::to_string(i) + "_" + std::to_string(w));
    }
    // 40 by 25 boxes 2 m apart, a few centimetres high.
    for (int i = 0; i < 1000; ++i) {
      // Box heights cycle through 0, 0.02, 0.04, 0.06 and 0.08.
      const double h = 0.02 * (i % 5);
      rows.push_back(
          {names[i],
           "shape",
           {},
           writers::names("shape", {"box"}) + nums("size", {num(2), num(1), num(2)}) +
               nums("at", {num(2 * (i % 40) - 40), num(h - 0.5), num(2 * (i / 40) - 25)}) +
               nums("ground", {vk::kOne})});
    }
    const double wheels[4][2] = {{0.8, 1.3}, {-0.8, 1.3}, {0.8, -1.3}, {-0.8, -1.3}};
    for (int i = 0; i < 16; ++i) {
      // Car i's name is at index 1000 + 5i, and its four wheels follow it.
      const std::string& car = names[1000 + 5 * i];
      rows.push_back({car,
                      "group",
                      {},
                      writers::names("drive", {"wheels"}) +
                          nums("at", {num(8 * (i % 4) - 12), num(0.6), num(8 * (i / 4) - 12)}) +
                          nums("throttle", {vk::kOne}) + nums("steer", {num(0.3)})});
      for (int w = 0; w < 4; ++w) {
        // The wheels sit 0.8 to each side and 1.3 ahead of or behind the car.
        rows.push_back({names[1000 + 5 * i + 1 + w], "group", car,
                        writers::names("role", {"wheel"}) +
                            nums("at", {num(wheels[w][0]), 0, num(wheels[w][1])})});
      }
    }
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    space->steppingForTests(true);
    space->tick = 1;
  }
};

void BM_DriveStep(benchmark::State& state) {
  Cars c;
  vk::Space& s = *c.space;
  // Every iteration steps the same space, so the cars keep driving from where the last step left
  // them.
  for (auto _ : state) vk::drive::step(s, 0);
  state.SetItemsProcessed(state.iterations());
  state.counters["boxes"] = 1000;
  state.counters["cars"] = 16;
}
BENCHMARK(BM_DriveStep);

}  // namespace
