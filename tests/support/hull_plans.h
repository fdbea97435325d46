// Hard-surface plans for tests and benchmarks: whole plans that use every command, long plans
// of a given length, and a generator of random and mutated plans for the tests that feed a
// plan reader everything a text can hold.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fixtures {

// A few whole plans that read cleanly and between them use every command and option.
const std::vector<std::string>& hullSamplePlans();

// A clean plan of about `lines` lines: lofts, parts, sockets and three nested blocks. The
// shape's limits hold it clean up to about 200 lines.
std::string hullLongPlan(int lines);

// The slowest plan the line limit allows: three nested "rep 64" around colour lines.
std::string hullWorstPlan();

// Random plans from a fixed seed: random bytes, random words of the language, and mutations
// of given plans (lines cut, duplicated, swapped or dropped, numbers made huge, negative or
// malformed, blocks opened and never closed, nesting to 20 deep).
class HullPlans {
 public:
  explicit HullPlans(std::uint32_t seed) : rng_(seed) {}

  // One of the three sorts, a mutation of one of `seeds` when there are any.
  std::string next(const std::vector<std::string>& seeds);
  std::string bytes();
  std::string words();
  std::string mutate(std::string plan);

 private:
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  std::string number();
  std::string oddNumber();

  std::mt19937 rng_;
};

}  // namespace fixtures
