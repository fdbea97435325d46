// Toy-block plans from a fixed seed for the tests that feed a plan reader everything a text can
// hold: random bytes, words of the language, deep repeats, mirrors and defs, far and huge fills,
// now and then mutated.
#include "tests/support/build_plans.h"

#include <iterator>

namespace fixtures {

namespace {

const char* const kBuildWords[] = {
    "unit", "c",    "box", "slope", "cyl",    "ball",   "cone",    "fill",    "walls",
    "cut",  "pic",  "top", "rep",   "mirror", "def",    "use",     "socket",  "end",
    "x",    "z",    "r",   "g",     "n",      "e",      "s",       "w",       "up",
    "for",  "left", "#",   "rr.r",  "ffffff", "d1432f", "1.5",     "-1",      "0",
    "2",    "255",  "256", "511",   "-512",   "100000", "1000000", "-100000", "99999999999",
    "+3",   "a",    ".",   "0.25",  "end#"};

}  // namespace

std::string randomBuildPlan(std::mt19937& random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::string plan;
  switch (pick(0, 3)) {
    case 0: {  // bytes
      const int n = pick(0, 400);
      for (int i = 0; i < n; ++i) {
        const int b = pick(1, 255);
        plan += static_cast<char>(pick(0, 3) == 0 ? "\n \t#"[b % 4] : b);
      }
      break;
    }
    case 1: {  // words of the language
      const int lines = pick(1, 40);
      for (int l = 0; l < lines; ++l) {
        const int words = pick(1, 9);
        for (int k = 0; k < words; ++k) {
          plan += kBuildWords[pick(0, static_cast<int>(std::size(kBuildWords)) - 1)];
          plan += ' ';
        }
        plan += '\n';
      }
      break;
    }
    case 2: {  // deep nesting of repeats, mirrors and defs
      plan = "c r ff0000\nc g 00ff00\ndef a\nbox 0 0 0 1 1 1 r\nuse a 1 0 0 " +
             std::to_string(pick(-5, 5)) + "\nend\n";
      const int depth = pick(1, 12);
      for (int d = 0; d < depth; ++d) {
        const int kind = pick(0, 2);
        if (kind == 0)
          plan +=
              "rep " + std::to_string(pick(0, 300) == 0 ? pick(4, 40) : pick(-1, 3)) + " 1 0 -1\n";
        else if (kind == 1)
          plan += std::string("mirror ") + (pick(0, 1) ? "x " : "z ") +
                  std::to_string(pick(-600, 600)) + "\n";
        else
          plan += "use a " + std::to_string(pick(-600, 600)) + " 0 0 " +
                  std::to_string(pick(0, 3)) + "\n";
      }
      plan += "walls 0 0 0 5 2 5 g 3\nsocket s 1.5 0 0 for w\npic 0 0 0\nrg.r\nend\n";
      for (int d = 0; d < depth; ++d) plan += "end\n";
      break;
    }
    default: {  // fills far and huge
      plan = "c r ffffff\n";
      const int n = pick(1, 6);
      for (int i = 0; i < n; ++i) {
        auto big = [&] { return std::to_string(pick(-1000000, 1000000)); };
        auto side = [&] {
          return std::to_string(pick(0, 3) == 0 ? pick(1, 1000000) : pick(-3, 600));
        };
        plan += std::string(pick(0, 1) ? "fill " : "walls ") + big() + " " + big() + " " + big() +
                " " + side() + " " + side() + " " + side() + " r " + std::to_string(pick(-1, 300)) +
                "\n";
      }
      plan += "cut -600 -600 -600 1200 1200 1200\n";
      break;
    }
  }
  // Now and then a mutation: a byte changed or the text cut short.
  if (!plan.empty() && pick(0, 2) == 0)
    plan[pick(0, static_cast<int>(plan.size()) - 1)] = static_cast<char>(pick(1, 255));
  if (!plan.empty() && pick(0, 4) == 0) plan.resize(pick(0, static_cast<int>(plan.size())));
  return plan;
}

}  // namespace fixtures
