// The flat test face the shell's screenshots of talking heads use: a plan 0.3 m across of one
// unlit colour, and in front of it a mouth whose lower lip the jaw pulls down.
#pragma once

#include <string>

#include "tools/writers/plan_writer.h"

namespace zoket::testing {

// `skin` is the face's colour as six hex digits.
inline std::string facePlan(const std::string& skin = "e0b090") {
  const int columns = 6, rows = 7;
  std::string plan = "g skin " + skin + "\ng mouth 301818\n";
  plan += writers::planGrid(columns, rows, 30, 50, -150, "skin");
  const int m = rows * columns;
  plan += "v 0 -60 5\nv 50 -60 5\nv 50 -64 5\nv 0 -64 5\n";
  plan += "f " + std::to_string(m) + " " + std::to_string(m + 3) + " " + std::to_string(m + 2) +
          " mouth\nf " + std::to_string(m) + " " + std::to_string(m + 2) + " " +
          std::to_string(m + 1) + " mouth\n";
  plan += "t jawOpen\nd " + std::to_string(m + 2) + " 0 -50 0\nd " + std::to_string(m + 3) +
          " 0 -50 0\n";
  return plan;
}

}  // namespace zoket::testing
