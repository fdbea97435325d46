// The awake reference scene never settles: all through the long run its crates fly from the
// script's kicks, its car drives its course, its walkers patrol and its ride goes round. The
// golden hashes pin its state with the other reference scenes'; this holds that what they pin,
// and what the long run compares, is moving physics rather than a scene at rest. It steps the
// whole long run (99,000 ticks, about four seconds in an optimised tree) without recording it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/core/hash.h"
#include "tools/writers/reference_run.h"

namespace vk::awake_tests {
namespace {

using namespace literals;

const writers::ReferenceScene& awake() {
  static const std::vector<writers::ReferenceScene> all = writers::referenceScenes();
  for (const writers::ReferenceScene& s : all)
    if (s.name == "awake") return s;
  std::abort();
}

// The length of a property's first three numbers.
i64 lengthOf(const Entity& e, u32 key) {
  i64 sum = 0;
  for (int i = 0; i < 3; ++i) {
    const i64 v = e.props.at(key, i, 0);
    sum += v * v;
  }
  i64 root = 0;
  while ((root + 1) * (root + 1) <= sum) root += 1;
  return root;
}

i64 distance(Vec3 a, Vec3 b) {
  return std::llabs(i64{a.x} - b.x) + std::llabs(i64{a.y} - b.y) + std::llabs(i64{a.z} - b.z);
}

TEST(AwakeScene, its_crates_car_walkers_and_ride_move_at_every_thousandth_tick_of_the_long_run) {
  constexpr const char* kCrates[] = {"crate1", "crate2", "crate3", "crate4", "crate5", "crate6"};
  constexpr const char* kGoers[] = {"walker1", "walker2", "ride"};
  constexpr u32 kLong = 99000;
  constexpr u32 kSecond = 60;
  writers::ReferenceRun run;
  ASSERT_TRUE(run.load(awake()));
  const Space& s = *run.space;
  const auto entity = [&](const char* name) -> const Entity& { return *s.find(writers::id(name)); };
  Vec3 was[3] = {};
  for (u32 t = 1; t <= kLong; ++t) {
    run.step();
    if (t % 1000 == 1000 - kSecond) {
      for (int i = 0; i < 3; ++i) was[i] = entity(kGoers[i]).props.vec3("at"_h, {});
    }
    if (t % 1000 != 0) continue;
    i64 fastest = 0;
    for (const char* crate : kCrates) {
      fastest = std::max(fastest, lengthOf(entity(crate), "velocity"_h));
      const Vec3 at = entity(crate).props.vec3("at"_h, {});
      EXPECT_TRUE(std::abs(at.x) < 5 * kOne && std::abs(at.z) < 5 * kOne)
          << crate << " stays in its pen to be kicked again, at tick " << t;
    }
    EXPECT_GT(fastest, kOne / 4) << "a crate moves faster than 0.25 m/s at tick " << t;
    EXPECT_GT(lengthOf(entity("car"), "motion"_h), 4 * kOne) << "the car drives at tick " << t;
    const Vec3 car = entity("car").props.vec3("at"_h, {});
    EXPECT_TRUE(std::abs(car.x) < 400 * kOne && std::abs(car.z) < 400 * kOne && car.y > 0)
        << "the car keeps to its floor at tick " << t;
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(distance(was[i], entity(kGoers[i]).props.vec3("at"_h, {})), kOne / 2)
          << kGoers[i] << " went on in the second to tick " << t;
    }
    if (HasFailure()) break;
  }
  const char* problem = entity("kicks").props.text("problem"_h);
  EXPECT_EQ(problem, nullptr) << problem;
}

}  // namespace
}  // namespace vk::awake_tests
