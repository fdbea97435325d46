// Head plan grids, as the head kind's tests and benchmarks draw them.
#include "tools/writers/plan_writer.h"

namespace writers {

std::string planGrid(int columns, int rows, int across, int up, int bottom,
                     std::string_view colour) {
  std::string plan;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // Vertices go row by row, so the vertex at column c of row r has index r * columns + c.
      plan += "v " + std::to_string(across * c) + " " + std::to_string(bottom + up * r) + " 0\n";
    }
  }
  const std::string named = " " + std::string(colour) + "\n";
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      // a and b are neighbours in row r, and d and e sit above them. With 3 columns, the cell at
      // row 0, column 1 gives facets 1 2 5 and 1 5 4. Fewer than two rows or columns give no
      // facets.
      const int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
      plan += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(e) + named;
      plan += "f " + std::to_string(a) + " " + std::to_string(e) + " " + std::to_string(d) + named;
    }
  }
  return plan;
}

}  // namespace writers
