// The schema rows of the music kinds, which the property schema (engine/core/schema.h) lists
// beside every other kind's.
#pragma once

#include "engine/core/schema.h"

namespace vk::schema {

constexpr int kSequenceRows = 19;
constexpr int kTrackRows = 13;
constexpr int kMappingRows = 14;
constexpr int kEffectRows = 2;
constexpr int kBusRows = 1;

extern const PropRow kSequence[kSequenceRows];
extern const PropRow kTrack[kTrackRows];
extern const PropRow kMapping[kMappingRows];
extern const PropRow kEffect[kEffectRows];
extern const PropRow kBus[kBusRows];

extern const char kSequenceHelp[];
extern const char kTrackHelp[];
extern const char kMappingHelp[];
extern const char kEffectHelp[];
extern const char kBusHelp[];

}  // namespace vk::schema
