// The kind table of the faces module: talking heads and their conversations.
// It ends with a row of id 0; rows gain their hooks as each kind is built.
#include "engine/words/kinds.h"

#include "engine/core/hash.h"
#include "engine/words/conversation.h"
#include "engine/words/head.h"

namespace vk {

using namespace literals;

constexpr Kind kFaceKinds[] = {
    {.id = "head"_h,
     .stateBytes = sizeof(HeadState),
     .make = headMake,
     .step = headStep,
     .draw = headDraw,
     .bounds = headBounds,
     .spare = 1216},
    {.id = "conversation"_h,
     .stateBytes = sizeof(ConversationState),
     .make = conversationMake,
     .step = conversationStep,
     .spare = 96},
    {},
};

}  // namespace vk
