// The toy-block plan reader on any bytes: the plan is the bytes up to the first zero, read by
// both passes and summed up; what is read must keep within its limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/shapes/build_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vk::build;
  static std::vector<Piece> blocks(kMaxBlocks);
  static std::vector<vk::u32> keys(1u << 17);
  static std::vector<vk::u16> owners(1u << 17);
  static auto state = std::make_unique<State>();
  const std::string plan(reinterpret_cast<const char*>(data), size);
  *state = State{};
  state->blocks = blocks.data();
  state->blockCapacity = kMaxBlocks;
  state->cellKeys = keys.data();
  state->cellOwners = owners.data();
  state->cellSize = static_cast<vk::u32>(keys.size());
  std::fill(keys.begin(), keys.end(), 0u);
  Reader counting;
  counting.state = state.get();
  counting.text = plan.c_str();
  counting.counting = 1;
  counting.run(plan.c_str(), Place{}, 0);
  Reader writing;
  writing.state = state.get();
  writing.text = plan.c_str();
  writing.run(plan.c_str(), Place{}, 0);
  const vk::PlanFacts facts = vk::readPlan(plan.c_str());
  const bool within = counting.pieces == writing.pieces && facts.pieces == counting.pieces &&
                      writing.pieces <= kMaxBlocks && writing.cells <= kMaxCells &&
                      state->blockCount == writing.pieces && state->socketCount <= kMaxSockets &&
                      facts.unit >= 16 && facts.unit <= 8192 && facts.line >= 0;
  if (!within) std::abort();
  return 0;
}
