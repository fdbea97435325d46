// Writes head plan text for tests and benchmarks: a flat grid of plan vertices and the two
// facets of each of its cells, mirrored by the plan's defaults.
#pragma once

#include <string>
#include <string_view>

namespace writers {

// "v" lines of `columns` by `rows` plan vertices, x from 0 by `across`, y from `bottom` by
// `up` (millimetres at unit 1), z 0, row by row; then two "f" lines a cell in `colour`, wound
// to face +z. The grid's vertices are the plan's first.
std::string planGrid(int columns, int rows, int across, int up, int bottom,
                     std::string_view colour);

}  // namespace writers
