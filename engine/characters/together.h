// The "together" kind: a scene's place in a world shared with other people. It has no hooks;
// the screen suite reads its "world" and "avatar" and walks everyone else in as characters.
#pragma once

#include "engine/core/schema.h"

namespace vk::schema {
constexpr int kTogetherRows = 2;
extern const char kTogetherHelp[];
extern const PropRow kTogether[kTogetherRows];
}  // namespace vk::schema
