// A level's texts: the input is a legend, a map and a room list separated by zero bytes, each
// read over exactly its own bytes, and what they fill is checked to stay within its tables.
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/world/layout_text.h"
#include "tests/fuzz/fuzzing.h"

namespace {

using namespace vk::layout;

// Aborting turns any broken rule into a crash that libFuzzer reports, whatever the build's
// assertion settings.
void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The three texts are taken off the front at zero bytes; once the input runs out, the texts
  // still to come are empty views rather than reads past the end.
  const std::string_view legendText = fuzzing::nextText(data, size);
  const std::string_view mapText = fuzzing::nextText(data, size);
  const std::string_view roomsText = fuzzing::nextText(data, size);

  Making making;
  Legend legend;
  startLegend(legend);
  readLegend(making, legend, legendText);
  // Whatever the legend text says, the count stays between the built-in entries and the table's
  // size.
  check(legend.count >= kBuiltInEntries && legend.count <= kLegendSize);

  MapSize measure;
  if (measureMap(making, mapText, measure)) {
    check(measure.width >= 1 && measure.width <= kMapSide);
    check(measure.depth >= 1 && measure.depth <= kMapSide);
    check(measure.storeys >= 1 && measure.storeys <= kMostStoreys);
    // The grid is exactly width times depth times storeys cells (2 by 3 by 1 gives 6), so a fill
    // that writes past the measure is reported.
    std::vector<vk::u8> grid(static_cast<std::size_t>(measure.width) * measure.depth *
                             measure.storeys);
    fillMap(making, legend, mapText, measure, grid.data());
    // Every filled cell must index an entry of the legend.
    for (vk::u8 cell : grid) check(cell < legend.count);
  } else {
    // A map that fails to measure must have said exactly one problem.
    check(making.said == 1);
  }

  static Plan plan;
  // Reset for each input so that no rooms or joinings from the last input remain.
  plan = Plan{};
  const bool read = readRooms(making, plan, roomsText);
  // Reading succeeds exactly when at least one room was read.
  check(read == (plan.roomCount > 0));
  check(plan.roomCount <= kPlanRooms && plan.joiningCount <= kMostJoinings);
  for (int i = 0; i < plan.roomCount; ++i) {
    const PlanRoom& room = plan.rooms[i];
    check(room.itemCount <= kRoomItems);
    check(room.width == 0 || (room.width >= kRoomSideMin && room.width <= kRoomSideMax));
    for (int j = 0; j < room.itemCount; ++j) {
      check(room.items[j].count >= 1 && room.items[j].count <= kMostCount);
    }
  }
  for (int i = 0; i < plan.joiningCount; ++i) {
    // A joining names two different rooms, both within the rooms read.
    check(plan.joinings[i].a < plan.roomCount && plan.joinings[i].b < plan.roomCount);
    check(plan.joinings[i].a != plan.joinings[i].b);
  }
  check(making.length >= 0 && making.length <= kProblemBytes);
  // Every byte of the problem up to its checked length is read.
  fuzzing::touch(making.problem, static_cast<std::size_t>(making.length));
  return 0;
}
