// Tables of hard-surface plans with what reading each must give, shared by the tests of the
// language, its parts and its solids, and fed mutated to the reader by the sanitizer test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/shapes/hull_text.h"

namespace vk::hulltext::testing {

using Values = std::vector<i64>;

struct HullCase {
  const char* what;
  std::string plan;
  const char* message;  // null when the plan reads cleanly
  int line;
  std::function<Values(const Hull&)> got = nullptr;  // fields to compare, when any
  Values expected = {};
};

extern const std::vector<HullCase> kLanguageCases;
extern const std::vector<HullCase> kPartCases;
extern const std::vector<HullCase> kSolidCases;

// A record of its own (about 25 KB), read from the plan.
inline std::unique_ptr<Hull> readPlan(const char* plan) {
  auto hull = std::make_unique<Hull>();
  read(plan, *hull);
  return hull;
}

inline void expectCases(const std::vector<HullCase>& cases) {
  for (const HullCase& c : cases) {
    const auto hull = readPlan(c.plan.c_str());
    if (c.message == nullptr) {
      EXPECT_EQ(hull->message, nullptr) << c.what << ": " << hull->message;
    } else {
      EXPECT_STREQ(hull->message, c.message) << c.what;
    }
    EXPECT_EQ(hull->line, c.line) << c.what;
    if (c.got) {
      EXPECT_EQ(c.got(*hull), c.expected) << c.what;
    }
  }
}

// A plan of `count` lines made by `line` from each index.
inline std::string repeated(int count, const std::function<std::string(int)>& line) {
  std::string plan;
  for (int i = 0; i < count; ++i) plan += line(i) + "\n";
  return plan;
}

// The words made by `word` from each index, each after a blank, for one line.
inline std::string spaced(int count, const std::function<std::string(int)>& word) {
  std::string line;
  for (int i = 0; i < count; ++i) line += " " + word(i);
  return line;
}

}  // namespace vk::hulltext::testing
