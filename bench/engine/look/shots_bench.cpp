// A camera's per-tick film and framing: the planner over 64 shots with 24 overridden
// properties, a fit of 96 corner points, and the first tick of an over-the-shoulder, whose
// search for a clear view runs about fifty fits and 39 rays.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/look/cameras.h"
#include "engine/look/cover.h"
#include "engine/look/framing.h"
#include "engine/look/shots.h"
#include "engine/words/coverage.h"
#include "tools/writers/scene_writer.h"

namespace {

using writers::num;
using writers::nums;
using writers::operator+;

// A scene loaded into memory of its own.
struct Loaded {
  // Each loaded scene has its own 4 MiB.
  std::vector<vk::u8> memory = std::vector<vk::u8>(4 << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  bool load(const std::vector<writers::EntityRow>& rows) {
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    // The aspect is set only after a successful load, before any benchmark uses the space.
    space->aspect = 7282;
    return true;
  }
  vk::Entity& find(std::string_view name) { return *space->find(writers::id(name)); }
};

void CameraShots(benchmark::State& state) {
  // There are 24 names, the number of overridden properties that the check after the loop expects.
  static const char* const kNames[] = {
      "focal",    "grain", "aberration", "vignette", "streaks", "flares", "saturation", "contrast",
      "near",     "far",   "aperture",   "roll",     "sway",    "bars",   "fill",       "headroom",
      "lookRoom", "p0",    "p1",         "p2",       "p3",      "p4",     "p5",         "p6"};
  std::vector<std::string> labels;
  for (int i = 0; i < 64; ++i) labels.push_back("shot" + std::to_string(i));
  // The camera is the parent of all 64 shots.
  std::vector<writers::EntityRow> rows = {{"camera", "camera", {}, nums("loop", {num(1)})}};
  for (int i = 0; i < 64; ++i) {
    // Each shot lasts one second, and the shots alternate between glide and inout.
    writers::Bytes props = nums("seconds", {num(1)});
    props = props + writers::names("by", {i % 2 == 0 ? "glide" : "inout"});
    // Every shot says every name, so each value walks back no further than its own shot.
    for (const char* name : kNames) props = props + nums(name, {num(1 + i % 3)});
    rows.push_back({labels[i], "shot", "camera", props});
  }
  Loaded s;
  if (!s.load(rows)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& camera = s.find("camera");
  // Adding 7 each iteration gives the planner a new tick on every call instead of repeating one.
  vk::u32 tick = 0;
  for (auto _ : state) {
    s.space->tick = tick;
    vk::cameraShots(*s.space, camera);
    tick += 7;
  }
  const auto* camState = static_cast<const vk::CameraState*>(camera.state);
  // The check runs once after timing, so it does not add to the measured time.
  if (camState->savedCount != 24) state.SkipWithError("not 24 overridden properties");
  state.counters["ticks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(CameraShots);

void SubjectsFit(benchmark::State& state) {
  std::vector<std::string> labels;
  for (int i = 0; i < 12; ++i) labels.push_back("thing" + std::to_string(i));
  std::vector<writers::EntityRow> rows = {
      {"camera", "camera", {}, nums("at", {0, num(1.6), 0})},
      {"set", "group", {}, nums("at", {0, 0, num(-8)})},
  };
  for (int i = 0; i < 12; ++i) {
    // x is i % 4 - 1.5, y is 0.5 + i / 4 and z is i % 3; for example, shape 5 sits at (-0.5, 1.5,
    // 2). Twelve boxes of eight corners each give the 96 points.
    rows.push_back({labels[i], "shape", "set",
                    nums("at", {num(i % 4 - 1.5), num(0.5 + i / 4), num(i % 3)}) +
                        nums("size", {num(0.5), num(1), num(0.5)})});
  }
  Loaded s;
  if (!s.load(rows)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  const writers::Bytes props = writers::names("subjects", {"set"});
  vk::Props p;
  // Props are laid over a copy of the written bytes, and the used and capacity counts are both the
  // byte count.
  std::vector<vk::u8> bytes(props.begin(), props.end());
  p.bytes = bytes.data();
  p.used = p.capacity = static_cast<vk::u16>(bytes.size());
  vk::Vec3 target;
  vk::Num distance = 0;
  // key is passed by address and carries over from one iteration to the next.
  vk::u32 key = 0;
  for (auto _ : state) {
    // The eye is at the camera's height, looking at a point one unit ahead along -z.
    const bool fit = vk::subjectsFit(*s.space, p, {0, num(1.6), 0}, {0, num(1.6), -vk::kOne},
                                     target, distance, &key, nullptr);
    benchmark::DoNotOptimize(fit);
    benchmark::DoNotOptimize(target);
  }
  state.counters["fits/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(SubjectsFit);

void OverTheShoulderFirstTick(benchmark::State& state) {
  // A cage round the speaker blocks every view, so the search tries all of its directions.
  const writers::Bytes person = nums("size", {num(0.4), num(1.8), num(0.3)});
  Loaded s;
  if (!s.load({
          {"camera", "camera", {}, nums("at", {0, num(1.6), 0}) + nums("focal", {num(3.5)})},
          {"ann", "shape", {}, nums("at", {num(-1), num(0.9), num(-5)}) + person},
          {"bob", "shape", {}, nums("at", {num(1), num(0.9), num(-5)}) + person},
          {"cage",
           "shape",
           {},
           nums("at", {num(-1), num(0.9), num(-5)}) + nums("size", {num(1.4), num(4), num(1.4)})},
      })) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& camera = s.find("camera");
  vk::Mat34 placed;
  vk::Vec3 aimedEye, aimedTarget;
  s.space->placed(camera, placed);
  // The camera is aimed once, outside the loop; each iteration starts from copies of that eye and
  // target.
  vk::cameraAim(*s.space, camera, placed, aimedEye, aimedTarget);
  vk::parts::Coverage coverage;
  coverage.mode = 3;
  coverage.subject = writers::id("ann");
  coverage.listener = writers::id("bob");
  vk::Covering covering;
  vk::CoverSubjects subjects;
  for (auto _ : state) {
    ++coverage.cut;  // a new line each time: the whole search
    // The copies are needed because coverShot writes eye and target, and the next line must start
    // from the aim again.
    vk::Vec3 eye = aimedEye, target = aimedTarget;
    const bool made = vk::coverShot(*s.space, camera, coverage, eye, target, covering, subjects);
    benchmark::DoNotOptimize(made);
    benchmark::DoNotOptimize(eye);
  }
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(OverTheShoulderFirstTick);

}  // namespace
