// The "conversation" kind: lines of who says what, said in turn by a cast of heads, one or two
// of them up at a time. It gives each line to its speaker's head, lights who speaks and dims the
// rest, moves the heads into slot groups with nameplates, shows the words in a subtitle as they
// are said, waits between lines, and can direct a camera (`vk::parts::coverageFor`). It draws
// nothing itself.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"
#include "engine/words/lines.h"

namespace vk::schema {
constexpr int kConversationRows = 27;
extern const char kConversationHelp[];
extern const PropRow kConversation[kConversationRows];
}  // namespace vk::schema

namespace vk {

struct Space;
struct Entity;

namespace talk {

enum Phase : u8 { kNextEntry = 0, kSaying = 1, kPausing = 2, kWaiting = 3, kDone = 4 };
enum Shot : u8 { kNoShot = 0, kWide = 1, kSingle = 2, kOverShoulder = 3, kReaction = 4 };
constexpr u8 kNone = 255;  // no cast member

// The mixer that chooses shots: the same on every screen.
u32 mix(u32 x);

}  // namespace talk

struct ConversationState {
  face::LinesRead read;
  // Rooms of the three arrays in the scene's arena: 32 bits, as the words pass 65,535 bytes.
  u32 entryRoom = 0;
  u32 cueRoom = 0;
  u32 wordsRoom = 0;

  const char* linesText = nullptr;  // when last read
  u32 linesHash = 0;
  u8 ready = 0;

  i32 current = -1;
  u8 phase = talk::kNextEntry;
  i32 pauseTicks = 0;
  i32 nextCue = 0;

  u8 speaker = talk::kNone;
  u8 up[3] = {talk::kNone, talk::kNone, talk::kNone};
  u8 lastSpeaker = talk::kNone;
  u8 previousSpeaker = talk::kNone;

  i32 shownSoFar = -1;
  i32 lastAdvance = 0;
  i32 lastShow = 0;
  i32 writtenCurrent = -1;
  i32 writtenSpeaking = -1;
  i32 writtenTalking = -1;

  u8 shotKind = talk::kNoShot;
  u8 shotSubject = talk::kNone;
  u8 shotListener = talk::kNone;
  i32 shotTick = 0;
  u8 planKind = talk::kNoShot;
  u8 planSubject = talk::kNone;
  u8 planListener = talk::kNone;
  i32 cuts = 0;
  i32 linesShot = 0;
  u8 reacted = 0;
  u8 wideWanted = 0;
};

void conversationMake(Space& space, Entity& e);
void conversationStep(Space& space, Entity& e, u16 pressed);

namespace talk {

// The first live conversation, in entity order, that has read its lines, is not done, is on
// an entry and casts the head; its cast index of the head goes in `index`. Null when none.
const Entity* conversationOf(const Space& space, u32 head, int& index);
// The cast id at an index, 0 when none.
u32 castId(const Entity& conversation, int index);

}  // namespace talk
}  // namespace vk
