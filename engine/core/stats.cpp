// The engine's one set of shortfall counters.
#include "engine/core/stats.h"

namespace vk {

Stats stats;

}  // namespace vk
