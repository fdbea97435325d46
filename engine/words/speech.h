// A talking head's speech as a body that carries it reads it: whether it speaks, how open its
// jaw is, the line and how far it has got, and who it plays against in a conversation.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Space;
}

namespace vk::craft {

struct Speech {
  u8 speaking = 0;
  i32 level = 0;               // the shown jawOpen, 0..4096
  const char* text = nullptr;  // the line being said, null when none
  i32 length = 0;              // as spoken, at most 960; 0 without text
  i32 position = 0;            // reached; -1 before the first timed word
  u32 seed = 0;                // the speaker's id plus lineCount times 0x9E3779B1
  u8 inConversation = 0;
  u8 otherSpeaks = 0;  // the line is the other head's
  u32 other = 0;       // the head it plays against, 0 none
};

// Fills the speech of a live head; false, with the record cleared, for anything else.
bool headSpeech(const Space& space, u32 id, Speech& speech);

}  // namespace vk::craft
