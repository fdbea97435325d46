// The kind table of the music module: the sequence and the kinds the sequence and the mixer read.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/sound/kinds.h"

#include "engine/core/hash.h"

namespace vk {

using namespace literals;

constexpr Kind kMusicKinds[] = {
    {.id = "sequence"_h, .spare = 256},
    {.id = "track"_h},
    {.id = "effect"_h},
    {.id = "bus"_h},
    {.id = "mapping"_h},
    {},
};

}  // namespace vk
