// The kind table of the music module: the sequence and the kinds the sequence and the mixer read.
// It ends with a row of id 0. The sequence alone has state and hooks; the others carry
// properties that the sequence and the mixer description read.
#include "engine/sound/kinds.h"

#include "engine/core/hash.h"
#include "engine/sound/sequence.h"

namespace vk {

using namespace literals;

constexpr Kind kMusicKinds[] = {
    {.id = "sequence"_h,
     .stateBytes = sizeof(music::SequenceState),
     .make = sequenceMake,
     .step = sequenceStep,
     .spare = 256},
    {.id = "track"_h},
    {.id = "effect"_h},
    {.id = "bus"_h},
    {.id = "mapping"_h},
    {},
};

}  // namespace vk
