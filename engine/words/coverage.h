// What the words subsystem tells cameras: the shot a conversation asks of its camera
// (engine/words/conversation.cpp), and the bands its captions keep at the top and bottom of the
// screen (engine/words/caption.cpp).
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Space;
}

namespace vk::parts {

// The shot a conversation asks of its camera.
struct Coverage {
  i32 mode = 0;      // 1 wide, 2 single, 3 over-the-shoulder, 4 reaction
  u32 subject = 0;   // the head framed, 0 for none
  u32 listener = 0;  // the head on the other side, 0 for none
  u32 heads[4] = {};
  i32 count = 0;  // of heads
  u32 cut = 0;    // changes on every cut
};

// True when a live conversation running with this camera asks it for a shot.
bool coverageFor(const Space& space, u32 camera, Coverage& coverage);
// The largest bottom and top bands of shown captions, as fractions of the screen's height.
void captionBands(const Space& space, Num& bottom, Num& top);

}  // namespace vk::parts
