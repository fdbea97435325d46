// The vehicle step with the air and the legs at work, as steps a second: four planes flying,
// four ships pushing (one carrying four stages) and four six-legged walkers walking in
// circles over a floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace drive_kinds_bench {

using writers::num;
using writers::nums;
using writers::operator+;

// Holds everything the drive step needs for one run: an arena over a 16 MiB buffer, the library
// and the loaded space. The members are built in the order they are declared, so `memory` exists
// before `arena` takes its data pointer.
struct Fleet {
  std::vector<vk::u8> memory = std::vector<vk::u8>(16u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::vector<std::string> names;

  // Stores the text in `names` and returns a reference to the stored copy. That reference stays
  // valid only while `names` does not grow past its capacity.
  const std::string& name(const std::string& n) {
    names.push_back(n);
    return names.back();
  }

  Fleet() {
    // The scene uses 93 names: the floor, four each of plane, ship, jet and walker, four stages,
    // and 18 leg parts per walker. Reserving 200 keeps every reference handed out by `name` valid.
    names.reserve(200);
    std::vector<writers::EntityRow> rows;
    rows.push_back({name("floor"),
                    "shape",
                    {},
                    writers::names("shape", {"box"}) + nums("size", {num(400), num(1), num(400)}) +
                        nums("at", {0, num(-0.5), 0}) + nums("ground", {vk::kOne})});
    // Each pass adds one vehicle of each kind, spaced 20 apart along x. For example, pass 2 puts
    // the plane, ship and walker at x = 40.
    for (int i = 0; i < 4; ++i) {
      const std::string& plane = name("plane" + std::to_string(i));
      rows.push_back({plane,
                      "group",
                      {},
                      writers::names("drive", {"flight"}) + nums("at", {num(20 * i), num(300), 0}) +
                          nums("motion", {0, 0, num(40)}) + nums("throttle", {vk::kOne}) +
                          nums("climb", {num(0.2)}) + nums("steer", {num(0.1)})});
      const std::string& ship = name("ship" + std::to_string(i));
      rows.push_back({ship,
                      "group",
                      {},
                      writers::names("drive", {"thrust"}) +
                          nums("at", {num(20 * i), num(200), num(50)}) +
                          nums("throttle", {num(0.5)}) + nums("ascend", {num(0.3)}) +
                          nums("steer", {num(0.2)})});
      // The jet's parent is the ship made just above.
      rows.push_back(
          {name("jet" + std::to_string(i)), "group", ship, writers::names("role", {"thruster"})});
      // Only the first ship gets stages, because of the `i == 0` test in the loop condition. Stage
      // s gets number s + 1 and sits at y = -1 - s, so the stages are numbered 1 to 4 at y -1 to
      // -4.
      for (int s = 0; i == 0 && s < 4; ++s) {
        rows.push_back({name("stage" + std::to_string(s)), "group", ship,
                        writers::names("role", {"stage"}) + nums("stage", {num(s + 1)}) +
                            nums("mass", {num(500)}) + nums("at", {0, num(-1 - s), 0})});
      }
      const std::string& walker = name("walker" + std::to_string(i));
      rows.push_back({walker,
                      "group",
                      {},
                      writers::names("drive", {"walker"}) +
                          nums("at", {num(20 * i), num(1.92), num(-50)}) +
                          nums("throttle", {vk::kOne}) + nums("steer", {num(0.3)})});
      for (int leg = 0; leg < 6; ++leg) {
        // Joining the walker index and the leg index, as in "2_5", keeps each leg name unique
        // across all four walkers.
        const std::string id = std::to_string(i) + "_" + std::to_string(leg);
        const std::string& hip = name("leg" + id);
        // Even legs take x = 1 and odd legs take x = -1. Integer division gives leg / 2 values of
        // 0, 1 and 2, so z is -1.2, 0 or 1.2: three pairs along z. For example, leg 3 lands at x =
        // -1, z = 0.
        const double x = leg % 2 == 0 ? 1 : -1, z = 1.2 * (leg / 2) - 1.2;
        rows.push_back({hip, "group", walker,
                        writers::names("role", {"leg"}) + nums("at", {num(x), 0, num(z)})});
        const std::string& knee = name("knee" + id);
        rows.push_back({knee, "group", hip, nums("at", {0, -vk::kOne, 0})});
        rows.push_back({name("foot" + id), "group", knee, nums("at", {0, -vk::kOne, 0})});
      }
    }
    const writers::Bytes scene = writers::writeScene(rows);
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    space->steppingForTests(true);
    // The tick is set once here and never advanced by the benchmark, so every timed step sees tick
    // 1.
    space->tick = 1;
  }
};

// The Fleet is built before the timed loop, so set-up is not counted. One item per iteration makes
// the rate steps a second. The three counters are fixed numbers that match the scene; they are not
// read back from the space.
void BM_DriveStepAirAndLegs(benchmark::State& state) {
  Fleet f;
  vk::Space& s = *f.space;
  for (auto _ : state) vk::drive::step(s, 0);
  state.SetItemsProcessed(state.iterations());
  state.counters["planes"] = 4;
  state.counters["ships"] = 4;
  state.counters["walkers"] = 4;
}
BENCHMARK(BM_DriveStepAirAndLegs);

}  // namespace drive_kinds_bench
