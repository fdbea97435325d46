// Carrying points and rays into a sculpted shape's own space, where its field is defined, and
// clipping a ray to a box there. The shape's placement may scale it: lengths in its own space
// are world lengths divided by the scale.
#pragma once

#include "engine/core/fixed.h"

namespace vk::sculpted {

// The inverse of a placement that may scale (each column divided by its squared length), with
// the smallest column length as the scale (4 when that is below 5).
Mat34 into(const Mat34& placement, Num& scale);

// Narrows [near, far] to where the ray from origin along direction lies within the box; false
// when nothing of it does. Components within 3 of 0 count as parallel to that axis.
bool throughBox(Vec3 low, Vec3 high, Vec3 origin, Vec3 direction, Num& near, Num& far);

}  // namespace vk::sculpted
