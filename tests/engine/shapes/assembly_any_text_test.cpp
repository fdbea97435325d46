// The assembly reader and kind on any text: random bytes, lines of the language with counts,
// scales and chances out of range, deep alternatives, and inline blocks holding random
// hard-surface and toy-block plans, with and without their end, as a kit and as an own plan,
// from a fixed seed. Under the sanitizers a crash, a read past a text or an overflow shows
// here; what is read and made must keep within its limits whatever the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/sockets.h"
#include "tests/support/build_plans.h"
#include "tests/support/hull_plans.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::assembly_any_text_tests {
namespace {

using namespace literals;
using writers::operator+;

const char* const kOptionWords[] = {
    "at",         "by",     "mirror",  "each",  "x2",         "x0",    "x1-16", "x3-2",
    "x17",        "x99999", "scale",   "turn",  "chance",     "joint", "hinge", "ball",
    "wheel",      "axis",   "limits",  "motor", "speed",      "angle", "goal",  "strength",
    "motorSpeed", "spring", "damping", "#",     "|",          "end",   "root",  "body.wheel",
    "a.b",        ".x",     "x.",      "0",     "1",          "0.5",   "-1",    "25",
    "1.5",        "-0.1",   "20",      "0.001", "99999999999"};
const char* const kKinds[] = {"hard-surface", "hull", "build", "model", "scene", "box", ""};

class AssemblyPlans {
 public:
  explicit AssemblyPlans(u32 seed) : random_(seed), hulls_(seed + 1) {}

  std::string next() {
    std::string plan;
    switch (pick(0, 5)) {
      case 1:
      case 2:
        plan = machine();
        break;
      case 0: {  // bytes, never a zero
        const int n = pick(0, 2048);
        for (int i = 0; i < n; ++i) {
          const int b = pick(1, 255);
          plan += static_cast<char>(pick(0, 4) == 0 ? "\n |.:"[b % 5] : b);
        }
        break;
      }
      default: {  // lines of the language and inline blocks
        const int lines = pick(1, 60);
        for (int l = 0; l < lines; ++l) plan += pick(0, 6) == 0 ? block() : line(l);
        break;
      }
    }
    if (!plan.empty() && pick(0, 3) == 0) {
      plan[static_cast<std::size_t>(pick(0, static_cast<int>(plan.size()) - 1))] =
          static_cast<char>(pick(1, 255));
    }
    if (!plan.empty() && pick(0, 5) == 0)
      plan.resize(static_cast<std::size_t>(pick(0, static_cast<int>(plan.size()))));
    return plan;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

  std::string name() {
    static const char* const kNames[] = {"body", "wheel", "arm", "gun", "p", "a|b", "n.m", "c:d"};
    if (pick(0, 9) == 0) return std::string(static_cast<std::size_t>(pick(18, 30)), 'w');
    return kNames[pick(0, 7)];
  }

  std::string what() {
    std::string out;
    const int alternatives = pick(0, 7) == 0 ? pick(4, 9) : pick(1, 3);
    for (int i = 0; i < alternatives; ++i) {
      if (i > 0) out += pick(0, 3) == 0 ? " | " : "|";
      out += kKinds[pick(0, 6)];
      if (pick(0, 9) != 0) out += ":";
      out += pick(0, 5) == 0 ? std::string(static_cast<std::size_t>(pick(0, 300)), 'b') : name();
    }
    return out;
  }

  std::string line(int l) {
    std::string out = name() + " " + what();
    if (l > 0 && pick(0, 3) != 0) out += " at " + name() + "." + name();
    const int options = pick(0, 8);
    for (int i = 0; i < options; ++i) {
      out += " ";
      out += kOptionWords[pick(0, static_cast<int>(std::size(kOptionWords)) - 1)];
    }
    return out + "\n";
  }

  // A machine that mostly makes: shapes with wheel sockets, then parts hung on earlier parts,
  // with options drawn at random.
  std::string machine() {
    std::string out =
        "hard-surface body\nsocket s1 1 0 0 right for wheel\nsocket s2 -1 0 0 left for wheel\n"
        "socket s3 0 1 0 up for wheel\n" +
        hulls_.next(fixtures::hullSamplePlans()).substr(0, 2000) +
        "\nend\nbuild wheel\nsocket hub 0 0 0 for wheel\n" +
        fixtures::randomBuildPlan(random_).substr(0, 2000) + "\nend\n";
    out += "p0 hull:body" + std::string(pick(0, 3) == 0 ? "|build:wheel" : "") + "\n";
    const int parts = pick(1, 20);
    for (int i = 1; i <= parts; ++i) {
      out += "p" + std::to_string(i) + (pick(0, 1) ? " build:wheel|hull:body" : " hull:body") +
             " at p" + std::to_string(pick(0, i - 1)) + ".wheel";
      const int options = pick(0, 4);
      for (int k = 0; k < options; ++k) {
        static const char* const kMore[] = {"x2",          "x1-4",       "mirror",     "each",
                                            "scale 0.5 2", "turn 45",    "chance 0.5", "by hub",
                                            "joint hinge", "axis 1 0 0", "x17",        "scale 25"};
        out += " ";
        out += kMore[pick(0, 11)];
      }
      out += "\n";
    }
    return out;
  }

  std::string block() {
    const bool build = pick(0, 1) == 0;
    std::string body =
        build ? fixtures::randomBuildPlan(random_) : hulls_.next(fixtures::hullSamplePlans());
    if (body.size() > 4000) body.resize(4000);
    std::string out = std::string(build        ? "build "
                                  : pick(0, 1) ? "hard-surface "
                                               : "hull ") +
                      name() + "\n" + body;
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (pick(0, 4) != 0) out += "end\n";
    return out;
  }

  std::mt19937 random_;
  fixtures::HullPlans hulls_;
};

int linesIn(const std::string& text) {
  return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The number after "line " in a problem, 0 when it names none.
int lineOf(const std::string& problem) {
  const std::size_t at = problem.find("line ");
  return at == std::string::npos ? 0 : std::atoi(problem.c_str() + at + 5);
}

TEST(AssemblyAnyText, random_plans_and_kits_read_within_their_limits) {
  AssemblyPlans plans(20000);
  std::vector<assembly::Line> table(assembly::kMaxLines);
  for (int n = 0; n < 20000; ++n) {
    const std::string kit = n % 3 == 0 ? plans.next() : "";
    const std::string own = plans.next();
    SCOPED_TRACE(kit.substr(0, 200) + "\n--\n" + own.substr(0, 200));
    assembly::Reader r(table.data());
    r.readText(kit.c_str(), true);
    r.readText(own.c_str(), false);
    ASSERT_GE(r.count, 0);
    ASSERT_LE(r.count, assembly::kMaxLines);
    for (int i = 0; i < r.count; ++i) {
      const assembly::Line& l = table[static_cast<std::size_t>(i)];
      ASSERT_LE(l.nameLength, assembly::kMaxName);
      ASSERT_GE(l.choiceCount, 1);
      ASSERT_LE(l.choiceCount, assembly::kMaxChoices);
      ASSERT_LT(l.parentLine, i);
      ASSERT_EQ(l.parentLine < 0, i == 0);
      ASSERT_GE(l.countLeast, 1);
      ASSERT_LE(l.countMost, assembly::kMaxCount);
      ASSERT_GE(l.scaleLeast, 1);
      ASSERT_LE(l.scaleMost, assembly::kMostScale);
      ASSERT_GE(l.chance, 0);
      ASSERT_LE(l.chance, 1000);
    }
    if (r.message != nullptr && r.problemLine != nullptr) {
      const std::string& text = r.problemKit != 0 ? kit : own;
      ASSERT_GE(r.problemLine, text.c_str());
      ASSERT_LE(r.problemLine, text.c_str() + text.size());
      Entity e;
      char said[assembly::kProblemBytes];
      assembly::lineSaid(said, r.problemLine, r.problemText, r.problemKit, e, r.message);
      ASSERT_LE(std::string(said).size(), 111u);
      ASSERT_LE(lineOf(said), linesIn(text));
    }
  }
}

// The assemblies are made in one stream from the seed and run in parts: every part makes
// them all, in order, and runs those whose number falls to it, so the parts together run
// every assembly while ctest runs the parts side by side. Each part's share of them is
// spread over the whole stream, so each is held to its share of the counts.
constexpr int kAssemblyParts = 4;

class RandomAssemblies : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Parts, RandomAssemblies, ::testing::Range(0, kAssemblyParts));

TEST_P(RandomAssemblies, make_at_most_64_parts_and_say_lines_within_their_text) {
  AssemblyPlans plans(2000);
  int made = 0, many = 0;
  fixtures::SceneBlocks blocks(1 << 22);
  for (int n = 0; n < 2000; ++n) {
    const std::string kit = n % 2 == 0 ? plans.next() : "";
    const std::string own = plans.next();
    // By pairs, so each part has as many assemblies with a kit as without.
    if (n / 2 % kAssemblyParts != GetParam()) continue;
    SCOPED_TRACE(kit.substr(0, 200) + "\n--\n" + own.substr(0, 200));
    fixtures::Scene scene(blocks.lend());
    std::vector<writers::EntityRow> rows = {
        {"thing",
         "assembly",
         {},
         writers::text("plan", own) + writers::text("kit", "k") +
             writers::nums("seed", {static_cast<Num>(n) * kOne})}};
    if (!kit.empty()) {
      rows.push_back(
          {"kit.k", "assembly", {}, writers::text("plan", kit) + writers::nums("hidden", {kOne})});
    }
    ASSERT_TRUE(scene.load(rows));
    for (int t = 0; t < 3; ++t) scene.step();
    const Entity& e = *scene.find("thing");
    const int parts = assemblyParts(*scene.space, e.id);
    ASSERT_GE(parts, 0);
    ASSERT_LE(parts, kMaxAssemblyParts);
    made += parts > 0 ? 1 : 0;
    many += parts > 1 ? 1 : 0;
    const char* problem = e.props.text("problem"_h, 0);
    if (problem != nullptr) {
      const std::string said = problem;
      ASSERT_LE(said.size(), 111u);
      ASSERT_LE(lineOf(said), linesIn(said.rfind("kit ", 0) == 0 ? kit : own));
    }
  }
  // The texts reach the making of parts, not only the reader's refusals.
  EXPECT_GT(made, 400 / kAssemblyParts);
  EXPECT_GT(many, 300 / kAssemblyParts);
}

}  // namespace
}  // namespace vk::assembly_any_text_tests
