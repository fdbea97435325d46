// One-line expressions that kinds such as drive and when evaluate: what a compiled name
// reference holds. The kinds' readers (engine/characters/numbers.h) resolve references.
#pragma once

#include "engine/core/fixed.h"

namespace vk::expr {

// A name reference: TARGET.PROPERTY.COMPONENT, each name as its FNV-1a hash.
struct Ref {
  u32 target = 0;    // the bare name, the name before the dot or the text in brackets; 0 self
  u32 property = 0;  // 0 for a bare name
  u8 component = 0;  // which number of the property, 0..15
};

}  // namespace vk::expr
