// The conversation kind: its rows, reading its lines against the cast, the phases of saying
// them, bringing heads up into slots, lighting who speaks, feeding the subtitle a word at a time
// and planning the shots a camera asks for. Everything it writes goes onto entities through
// their own property buffers, given more of the arena only when a write does not fit.
#include "engine/words/conversation.h"

#include <cstring>
#include <new>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/caption.h"
#include "engine/words/coverage.h"
#include "engine/words/face.h"
#include "engine/words/head.h"

namespace vk {

using namespace literals;

namespace schema {

constexpr char kConversationHelp[] =
    "Lines of who says what, said in turn by a cast of heads, one or two of them up at a time: "
    "who speaks is lit and the rest dimmed, the words show in a subtitle as they are said, and "
    "a camera can be directed to cover it.";

// Each row gives a property's key, its type, two zero fields, its choices (only coverage lists
// any), its default as text and its help. The code repeats several of these defaults as constants
// for when a property is missing, such as dim 0.45 as kDefaultDim and highlight as kHighlight, so
// the two must be changed together.
constexpr PropRow kConversation[kConversationRows] = {
    {"lines", kTypeText, 0, 0, "", "",
     "What is said: a line each, who [tags]: words, with show and pause lines."},
    {"cast", kTypeNames, 0, 0, "", "", "Who can speak: head entity ids, 64 at most."},
    {"names", kTypeTexts, 0, 0, "", "", "What each of the cast is called, in cast order."},
    {"says", kTypeNames, 0, 0, "", "",
     "A spoken-line asset for each said line, in order (none: silent)."},
    {"wordTimes", kTypeTexts, 0, 0, "", "", "Word times for each said line, in says' order."},
    {"show", kTypeWhole, 0, 0, "", "2", "How many are up at once: 1 or 2."},
    {"slots", kTypeNames, 0, 0, "", "",
     "Groups for those up: two side by side or stacked, and a third for one alone."},
    {"plates", kTypeNames, 0, 0, "", "", "A nameplate (text entity) in each slot."},
    {"frames", kTypeNames, 0, 0, "", "", "Something in each slot lit by who is speaking."},
    {"highlight", kTypeColour, 0, 0, "", "[255, 220, 140]",
     "A frame's colour with its head speaking."},
    {"quiet", kTypeColour, 0, 0, "", "[70, 80, 90]", "A frame's colour otherwise."},
    {"dim", kTypeNumber, 0, 0, "", "0.45", "How dim those not speaking are, 0 to 1."},
    {"subtitle", kTypeEntity, 0, 0, "", "",
     "Words (a caption, a label or text) that show what is said as it is said."},
    {"speaker", kTypeEntity, 0, 0, "", "", "Words set to who is speaking."},
    {"gap", kTypeNumber, 0, 0, "", "0.6", "Seconds between lines."},
    {"loop", kTypeFlag, 0, 0, "", "0", "1: round again after the last."},
    {"auto", kTypeFlag, 0, 0, "", "1", "0: after each line it waits for advance."},
    {"advance", kTypeWhole, 0, 0, "", "0", "A count: each time it goes up, on to the next line."},
    {"paused", kTypeFlag, 0, 0, "", "0", "1: it waits."},
    {"current", kTypeNumber, 0, 0, "", "", "The entry it is on, from 0 (written by the screen)."},
    {"speaking", kTypeNumber, 0, 0, "", "",
     "Which of the cast is speaking, from 0; -1 none (written by the screen)."},
    {"talking", kTypeNumber, 0, 0, "", "",
     "How open the speaker's mouth is (written by the screen)."},
    {"done", kTypeFlag, 0, 0, "", "0", "1 once all has been said (written by the screen)."},
    {"problem", kTypeText, 0, 0, "", "",
     "What is wrong with its lines, if anything (written by the screen: a line and why)."},
    {"camera", kTypeEntity, 0, 0, "camera", "", "A camera it shoots itself with."},
    {"coverage", kTypeChoice, 0, 0, "full|singles|wide|off", "full", "How it shoots itself."},
    {"leastShot", kTypeNumber, 0, 0, "", "1.5", "Seconds a shot is held at least."},
};

}  // namespace schema

namespace talk {

// Mixes a 32-bit value with two multiply and xor-shift rounds, so that inputs differing in one bit
// spread over all bits. It depends only on its input, so every screen that feeds it the same line
// count and entity id picks the same shot.
u32 mix(u32 x) {
  const u32 a = x * 0x85EBCA77u;
  const u32 y = (a ^ (a >> 15)) * 0xC2B2AE3Du;
  return y ^ (y >> 13);
}

}  // namespace talk

namespace {

using namespace talk;
using face::Said;

// Property keys and kind hashed at compile time by the _h literal, so lookups compare u32s rather
// than strings.
constexpr u32 kConversationKind = "conversation"_h;
constexpr u32 kCast = "cast"_h;
constexpr u32 kNames = "names"_h;
constexpr u32 kSlots = "slots"_h;
constexpr u32 kConversationText = "text"_h;
constexpr u32 kHidden = "hidden"_h;
constexpr u32 kSubtitle = "subtitle"_h;
constexpr u32 kWordTimes = "wordTimes"_h;
constexpr u32 kCoverage = "coverage"_h;
constexpr u32 kOff = "off"_h;
constexpr u32 kFull = "full"_h;
constexpr u32 kWideChoice = "wide"_h;

// Show lines finish within the tick they start, so a run of them would keep the entries loop
// going; this caps one tick at 16 entries.
constexpr int kMostEntriesATick = 16;
// A text property's size is kept in a u8 count of 4-byte words: (1019 + 4) / 4 = 255 words = 1020
// bytes, which fits the 1019 bytes and their terminator.
constexpr int kMostText = 1019;
// Fixed-point values in 4096ths, as the arithmetic below shows, e.g. 6144 / 4096 = 1.5 seconds.
constexpr Num kDefaultDim = 1843;        // 0.45
constexpr Num kDefaultGap = 2458;        // 0.6 s
constexpr Num kDefaultLeastShot = 6144;  // 1.5 s
constexpr Num kMostLeastShot = 30 * kOne;
constexpr Num kLookAcross = 3277;  // 0.8
constexpr Num kLookUpDown = 2867;  // 0.7
// Speech rates written to the speaker's head: the usual rate, then the ones the fast and slow cues
// set.
constexpr Num kRate = 14 * kOne;
constexpr Num kFastRate = 20 * kOne;
constexpr Num kSlowRate = 9 * kOne;
constexpr u32 kLineMix = 0x9E3779B1u;
constexpr u32 kReactionMix = 0x5BD1E995u;
constexpr u8 kHighlight[3] = {255, 220, 140};
constexpr u8 kQuiet[3] = {70, 80, 90};
constexpr char kNoRoom[] = "no room for its lines";

// Writes one number as a one-value property.
void putNumber(Space& space, Entity& e, u32 key, Num value) {
  face::writeNumbers(space, e, key, &value, 1);
}

// Builds a property header directly followed by one name, one word long, and writes the pair as a
// single property.
void putName(Space& space, Entity& e, u32 key, u32 name) {
  struct {
    Prop head;
    u32 name;
  } r = {{key, 1, kPropNames, 0}, name};
  face::writeProp(space, e, r.head);
}

// Writes a text property of at most 1019 bytes.
void putText(Space& space, Entity& e, u32 key, const char* text, int length) {
  struct {
    Prop head;
    char text[kMostText + 5];
  } r = {};
  // Length clamped into 0..1019; longer text is cut rather than refused.
  const int n = length < kMostText ? (length < 0 ? 0 : length) : kMostText;
  if (n > 0) std::memcpy(r.text, text, static_cast<std::size_t>(n));
  // The size in words covers n bytes plus the terminator, e.g. n = 5 gives (5 + 4) / 4 = 2 words =
  // 8 bytes.
  r.head = {key, static_cast<u8>((n + 4) / 4), kPropText, 0};
  face::writeProp(space, e, r.head);
}

void putText(Space& space, Entity& e, u32 key, const char* text) {
  // strnlen stops at 1019, so an unterminated or long string is read no further than the write can
  // hold.
  putText(space, e, key, text, text != nullptr ? static_cast<int>(strnlen(text, kMostText)) : 0);
}

// The working parts of one tick of one conversation.
struct Talk {
  // Talk is built afresh for each tick in conversationStep; everything that lasts between ticks
  // lives in st.
  Space& space;
  Entity& e;
  ConversationState& st;

  int castCount() const {
    // Cast entries past face::kMaxCast are ignored everywhere that uses this count.
    const int n = e.props.count(kCast);
    return n < face::kMaxCast ? n : face::kMaxCast;
  }

  Entity* live(u32 id) const {
    // Id 0 means no entity; an entity that is found but not live also counts as none.
    if (id == 0) return nullptr;
    Entity* found = space.find(id);
    return found != nullptr && found->live != 0 ? found : nullptr;
  }

  // The live head at a cast index, else null.
  Entity* castHead(int index) const {
    if (index < 0 || index >= castCount()) return nullptr;
    Entity* head = live(e.props.nameAt(kCast, index, 0));
    // A cast id that names a live entity of another kind is treated like a missing head.
    return head != nullptr && head->kind == kHeadKind ? head : nullptr;
  }

  Entity* named(u32 key) const { return live(e.props.name(key, 0)); }

  // The cast member's name in "names", or null.
  const char* nameOf(int index) const {
    // kNone (255) is the only index turned away here; other indices go straight to the names list.
    return index == kNone ? nullptr : e.props.text(kNames, index);
  }

  int groups() const { return e.props.count(kSlots); }

  int show() const { return e.props.integer("show"_h, 2); }

  // Valid only while st.current is at or above 0 and below the entry count; callers check current
  // first.
  const Said& entry() const { return st.read.entries[st.current]; }
  // A said line's words are the bytes from start up to end in the shared words buffer, with no
  // terminator of their own.
  const char* wordsOf(const Said& said) const { return st.read.words + said.start; }
  int lengthOf(const Said& said) const { return static_cast<int>(said.end - said.start); }

  // A said line's word times, or null.
  const char* timesOf(const Said& said) const { return e.props.text(kWordTimes, said.number); }

  Entity* subtitle() const { return named(kSubtitle); }

  // -- Slots, layout and light --------------------------------------------------------------

  bool upIn(int w, int slots) const {
    // True when cast index w already holds one of the first `slots` places.
    for (int k = 0; k < slots; ++k) {
      if (st.up[k] == w) return true;
    }
    return false;
  }

  // Puts cast index w up while keeping the one who spoke last visible where it can. With no slot
  // groups and two shown, up {A, none}, last A, B speaking gives {A, B}; then C with last B
  // replaces A, since slot 0 does not hold the last speaker, giving {C, B}.
  void bringUp(int w) {
    const int g = groups();
    const int n = show() <= 1 ? 1 : 2;
    u8* up = st.up;
    if (g == 0) {
      up[n] = kNone;
      if (n == 1) up[2] = kNone;
      if (upIn(w, n)) return;
      const bool lastInFirst = up[0] != kNone && up[0] == st.lastSpeaker;
      up[n == 2 && lastInFirst ? 1 : 0] = static_cast<u8>(w);
      return;
    }
    // Showing one: every slot is cleared, and w goes alone into the third group when there is one,
    // else into the first.
    if (n == 1) {
      up[0] = up[1] = up[2] = kNone;
      up[g >= 3 ? 2 : 0] = static_cast<u8>(w);
      return;
    }
    int m = g;
    // With three or more groups, pairs use only the first two and the lone group is emptied.
    if (g >= 3) {
      up[2] = kNone;
      m = 2;
    }
    if (upIn(w, m)) return;
    for (int k = 0; k < m; ++k) {
      if (up[k] == kNone) {
        up[k] = static_cast<u8>(w);
        return;
      }
    }
    // No free slot: the first slot not holding the last speaker is taken, and slot 0 only when
    // every slot holds the last speaker.
    for (int k = 0; k < m; ++k) {
      if (up[k] != st.lastSpeaker) {
        up[k] = static_cast<u8>(w);
        return;
      }
    }
    up[0] = static_cast<u8>(w);
  }

  void hide(Entity& x, Num hidden) {
    // Writes only on a change, so a steady layout adds nothing to the head's property buffer.
    if (x.props.num(kHidden, 0) != hidden) putNumber(space, x, kHidden, hidden);
  }

  // Shows each cast head that is up and hides the rest. With slot groups, a shown head is parented
  // to its group, and groups with no one up are hidden. Each filled slot's nameplate gets that
  // member's name.
  void layOut() {
    const int g = groups();
    const int used = g < 3 ? g : 3;
    const int cast = castCount();
    for (int i = 0; i < cast; ++i) {
      Entity* head = castHead(i);
      if (head == nullptr) continue;
      int slot = -1;
      for (int k = 0; k < 3 && slot < 0; ++k) {
        if (st.up[k] == i) slot = k;
      }
      if (g > 0) {
        // A head in a slot at or past the number of groups has no group to sit in, so it is
        // hidden.
        if (slot >= 0 && slot < used) {
          hide(*head, 0);
          head->parent = e.props.nameAt(kSlots, slot, 0);
        } else {
          hide(*head, kOne);
        }
      } else {
        hide(*head, slot >= 0 ? 0 : kOne);
      }
    }
    for (int k = 0; k < used; ++k) {
      if (Entity* group = live(e.props.nameAt(kSlots, k, 0)))
        hide(*group, st.up[k] == kNone ? kOne : 0);
      // Plates are optional per slot; a slot past the plates list, or with no one up, gets no
      // name.
      if (k >= e.props.count("plates"_h) || st.up[k] == kNone) continue;
      Entity* plate = live(e.props.nameAt("plates"_h, k, 0));
      const char* name = nameOf(st.up[k]);
      if (plate != nullptr && name != nullptr) putText(space, *plate, kConversationText, name);
    }
  }

  void lightUp() {
    const Num dim = e.props.num("dim"_h, kDefaultDim);
    const int cast = castCount();
    for (int i = 0; i < cast; ++i) {
      // The speaker is written 0 (not dimmed). With no speaker, as after finish, every head gets
      // the dim value.
      if (Entity* head = castHead(i)) putNumber(space, *head, "dim"_h, i == st.speaker ? 0 : dim);
    }
    const int frames = e.props.count("frames"_h);
    const int g = groups();
    // Frames go with slots, so only as many as there are both frames and groups, and at most
    // three, are coloured.
    int most = frames < g ? frames : g;
    if (most > 3) most = 3;
    u8 lit[3], quiet[3];
    std::memcpy(lit, kHighlight, 3);
    std::memcpy(quiet, kQuiet, 3);
    // The defaults stay when the entity has no highlight or quiet colour of its own.
    e.props.rgb("highlight"_h, lit);
    e.props.rgb("quiet"_h, quiet);
    for (int k = 0; k < most; ++k) {
      Entity* frame = live(e.props.nameAt("frames"_h, k, 0));
      if (frame == nullptr) continue;
      const u8* rgb = st.speaker != kNone && st.up[k] == st.speaker ? lit : quiet;
      // Channels from 0 to 255 are written as whole numbers in fixed point, e.g. 255 becomes 255 *
      // kOne.
      const Num colour[3] = {rgb[0] * kOne, rgb[1] * kOne, rgb[2] * kOne};
      face::writeNumbers(space, *frame, "colour"_h, colour, 3);
    }
  }

  // -- Lines and words ----------------------------------------------------------------------

  void applyCue(Entity& head, u8 code) {
    using namespace face;
    // Expression codes come first, from 0 to expression::sleepy, and set the head's expression by
    // its name's hash.
    if (code <= expression::sleepy) {
      putName(space, head, "expression"_h, fnv1a(expressionName(code)));
      return;
    }
    // Rows follow the look codes from kLookAhead to kLookDown in order: straight ahead, 0.8 across
    // either way, then 0.7 up or down.
    const Num look[5][2] = {
        {0, 0}, {kLookAcross, 0}, {-kLookAcross, 0}, {0, kLookUpDown}, {0, -kLookUpDown}};
    if (code >= kLookAhead && code <= kLookDown) {
      putNumber(space, head, "lookX"_h, look[code - kLookAhead][0]);
      putNumber(space, head, "lookY"_h, look[code - kLookAhead][1]);
    } else if (code == kFast) {
      putNumber(space, head, "speechRate"_h, kFastRate);
    } else if (code == kSlow) {
      putNumber(space, head, "speechRate"_h, kSlowRate);
    }
  }

  // Applies the line's cues not yet applied that stand at or before `position`.
  void applyCues(Entity& head, const Said& said, i32 position) {
    const i64 end = i64{said.firstCue} + said.cueCount;
    // Cues are taken in stored order from st.nextCue, so each is applied once per line; the loop
    // stops at the first cue past `position`.
    while (st.nextCue < end && st.read.cues[st.nextCue].position <= position) {
      applyCue(head, st.read.cues[st.nextCue].code);
      ++st.nextCue;
    }
  }

  // The subtitle gains the words up to the end of the word at `position`.
  void showSoFar(const Said& said, i32 position) {
    // A negative position means a timed line that has not begun, so nothing is shown yet.
    if (position < 0) return;
    const char* words = wordsOf(said);
    const int length = lengthOf(said);
    int n = length;
    // The cut is moved on to the next space, so a word shows whole. For "hello there", position 2
    // shows "hello", and a position at or past the length shows the whole line.
    if (position < length) {
      n = position;
      while (n < length && words[n] != ' ') ++n;
    }
    if (n == st.shownSoFar) return;
    st.shownSoFar = n;
    Entity* sub = subtitle();
    // A count of 0 is not written, so the subtitle keeps the " " that startLine gave it.
    if (sub != nullptr && n != 0) putText(space, *sub, kConversationText, words, n);
  }

  void startLine(const Said& said) {
    // a. Up, lit, and the one before remembered.
    const int w = said.first;
    bringUp(w);
    // previousSpeaker changes only when the voice changes, so a run of lines by one head keeps the
    // other party as the listener for shots.
    if (w != st.lastSpeaker) {
      st.previousSpeaker = st.lastSpeaker;
      st.lastSpeaker = static_cast<u8>(w);
    }
    st.speaker = static_cast<u8>(w);
    layOut();
    lightUp();
    // Restarts the cue cursor at this line's first cue, for applyCues.
    st.nextCue = static_cast<i32>(said.firstCue);

    // b and c. The head takes the line.
    const char* times = timesOf(said);
    const char* words = wordsOf(said);
    const int length = lengthOf(said);
    if (Entity* head = castHead(w)) {
      // The rate is reset before any cue, so a fast or slow cue lasts only for the line that has
      // it.
      putNumber(space, *head, "speechRate"_h, kRate);
      // Cues at the line's very start take effect before the head is given the line.
      applyCues(*head, said, 0);
      putName(space, *head, "say"_h, e.props.nameAt("says"_h, said.number, 0));
      if (times != nullptr) {
        putText(space, *head, kWordTimes, times);
      } else if (head->props.find(kWordTimes) != nullptr) {
        putText(space, *head, kWordTimes, "");
      }
      putText(space, *head, "line"_h, words, length);
      // The head's line count is what say compares with the head's own speech count to know that
      // this line has been taken up.
      putNumber(space, *head, "lineCount"_h, wrapAdd(head->props.num("lineCount"_h, 0), kOne));
    }

    // d. Who speaks.
    const char* name = nameOf(w);
    if (Entity* speaker = named("speaker"_h); speaker != nullptr && name != nullptr)
      putText(space, *speaker, kConversationText, name);

    // e. The subtitle starts blank; a caption pages the whole line.
    if (Entity* sub = subtitle()) {
      // A single space stands for blank, since showSoFar never writes an empty subtitle.
      putText(space, *sub, kConversationText, " ");
      if (sub->kind == kCaptionKind) {
        if (sub->props.name("overflow"_h, 0) != "page"_h)
          putName(space, *sub, "overflow"_h, "page"_h);
        if (times != nullptr) {
          putNumber(space, *sub, "timed"_h, kOne);
        } else if (sub->props.find("timed"_h) != nullptr) {
          putNumber(space, *sub, "timed"_h, 0);
        }
        putText(space, *sub, "line"_h, words, length);
        putText(space, *sub, "who"_h, name != nullptr ? name : "");
      }
    }

    // f. Saying, and perhaps a new shot.
    st.shownSoFar = -1;
    st.phase = kSaying;
    st.reacted = 0;
    // The shot is planned only while a camera is named and coverage is not off; shoot then cuts to
    // the plan once the least hold has passed.
    if (e.props.name("camera"_h, 0) != 0 && e.props.name(kCoverage, kFull) != kOff) planShot();
  }

  // Ends the conversation: no one speaks, every head is dimmed, done is set, and a caption
  // subtitle is emptied.
  void finish() {
    st.phase = kDone;
    st.speaker = kNone;
    lightUp();
    putNumber(space, e, "done"_h, kOne);
    Entity* sub = subtitle();
    if (sub != nullptr && sub->kind == kCaptionKind) {
      putText(space, *sub, kConversationText, " ");
      putText(space, *sub, "line"_h, "");
      putText(space, *sub, "who"_h, "");
    }
  }

  // Moves to the next entry; false when the conversation is over.
  bool nextEntry() {
    // Moves to the next entry, which may begin a pause, reset who is up, or start a line.
    ++st.current;
    if (st.current >= st.read.entryCount) {
      if (e.props.num("loop"_h, 0) == 0) {
        // current is left on the last entry, so it stays a valid index for entry().
        st.current = st.read.entryCount - 1;
        finish();
        return false;
      }
      st.current = 0;
    }
    const Said& said = entry();
    if (said.kind == face::kPauseLine) {
      st.pauseTicks = said.ticks;
      st.phase = kPausing;
    } else if (said.kind == face::kShowLine) {
      // A show line after some shot has been planned asks for the next planned shot to be wide.
      if (st.linesShot > 0) st.wideWanted = 1;
      st.up[0] = said.first;
      st.up[1] = said.second == face::kNobody ? kNone : said.second;
      st.up[2] = kNone;
      layOut();
      lightUp();
    } else {
      startLine(said);
    }
    return true;
  }

  // -- Shots --------------------------------------------------------------------------------

  void planShot() {
    // The count of lines shot feeds the mix, and 1 marks the first line, which is always planned
    // wide.
    const u32 n = static_cast<u32>(++st.linesShot);
    u8 listener = kNone;
    // The listener is the first of the previous speaker and those up who is someone other than the
    // speaker.
    const u8 candidates[4] = {st.previousSpeaker, st.up[0], st.up[1], st.up[2]};
    for (const u8 c : candidates) {
      if (c != kNone && c != st.speaker) {
        listener = c;
        break;
      }
    }
    const u32 coverage = e.props.name(kCoverage, kFull);
    if (coverage == kWideChoice || n == 1 || st.wideWanted != 0) {
      st.wideWanted = 0;
      st.planKind = kWide;
      st.planSubject = st.planListener = kNone;
      return;
    }
    u8 kind = kSingle;
    u8 subject = st.speaker;
    if (coverage == kFull && listener != kNone) {
      // h depends only on the line count and the entity id, so every screen plans the same shots.
      const u32 h = mix((n * kLineMix) ^ e.id);
      // Two times in three, a single or over-shoulder plan already on this speaker is kept,
      // listener and all.
      if ((st.planKind == kSingle || st.planKind == kOverShoulder) &&
          st.planSubject == st.speaker && h % 3 != 0) {
        return;  // the plan stands as it is
      }
      // About one line in nine goes wide, and of the rest about two in five go over the shoulder.
      if (h % 9 == 0) {
        kind = kWide;
        subject = kNone;
      } else if ((h >> 4) % 5 < 2) {
        kind = kOverShoulder;
      }
    }
    st.planKind = kind;
    st.planSubject = subject;
    st.planListener = listener;
  }

  // Recording the cut bumps st.cuts, which coverageFor passes out as the camera's cut counter.
  void cutTo(u8 kind, u8 subject, u8 listener, i32 now) {
    st.shotKind = kind;
    st.shotSubject = subject;
    st.shotListener = listener;
    st.shotTick = now;
    ++st.cuts;
  }

  void shoot() {
    const u32 coverage = e.props.name(kCoverage, kFull);
    if (e.props.name("camera"_h, 0) == 0 || coverage == kOff) {
      st.shotKind = kNoShot;
      return;
    }
    const i32 now = static_cast<i32>(space.tick);
    // 64 bits: the seconds are any number before the clamp.
    i64 least =
        clamp64(e.props.num("leastShot"_h, kDefaultLeastShot), 0, kMostLeastShot) * 60 / 4096;
    if (least < 1) least = 1;
    // The first shot cuts to wide at once, with no hold to wait out.
    if (st.shotKind == kNoShot) {
      cutTo(kWide, kNone, kNone, now);
      if (st.planKind == kNoShot) {
        st.planKind = kWide;
        st.planSubject = st.planListener = kNone;
      }
      return;
    }
    const i64 held = i64{now} - st.shotTick;
    const bool same = st.planKind == st.shotKind && st.planSubject == st.shotSubject;
    // Cuts to the plan once the current shot has been held long enough, when the kind, the subject
    // or only the listener differ.
    if ((same && st.planListener != st.shotListener && held >= least) || (!same && held >= least)) {
      cutTo(st.planKind, st.planSubject, st.planListener, now);
      return;
    }
    // A reaction shot, cutting to the listener, can happen at most once per said line and only
    // under full coverage.
    if (coverage != kFull || st.phase != kSaying || st.reacted != 0) return;
    if (st.shotKind != kSingle && st.shotKind != kOverShoulder) return;
    if (st.shotSubject != st.speaker || st.shotListener == kNone || held < least) return;
    // One bit of the mix picks about half the lines for a reaction.
    if ((mix((static_cast<u32>(st.linesShot) * kLineMix) ^ e.id ^ kReactionMix) & 1) != 0) return;
    const Entity* head = castHead(st.speaker);
    const auto* hs = head != nullptr ? static_cast<const HeadState*>(head->state) : nullptr;
    // A reaction is cut only while the speaker is in the first half of the line, e.g. length 40
    // allows it up to position 20 and not at 21.
    if (hs == nullptr || hs->speech.length < 2 * i64{hs->speech.position}) return;
    st.reacted = 1;
    cutTo(kReaction, st.shotListener, st.speaker, now);
  }

  // -- Reading ------------------------------------------------------------------------------

  template <typename T>
  bool grow(T*& array, u32& room, i64 count) {
    // Grows only; a block big enough is reused as it is.
    if (room >= count) return true;
    void* block = space.arena != nullptr
                      ? space.arena->take(static_cast<u64>(count) * sizeof(T), alignof(T))
                      : nullptr;
    // Takes a fresh block and does not give back the old one. On failure the array becomes null
    // and its room 0, so the next read asks again.
    array = static_cast<T*>(block);
    room = block != nullptr ? static_cast<u32>(count) : 0;
    return block != nullptr;
  }

  void readLines() {
    const char* text = e.props.text("lines"_h);
    // An unchanged pointer is trusted except every 32nd tick, when the hash catches text changed
    // in place.
    if (text == st.linesText && space.tick % 32 != 0) return;
    const u32 hash = text != nullptr ? fnv1a(text, std::strlen(text)) : 0;
    // The hash is stored even when reading fails below, so lines with a problem are not read again
    // until their text changes.
    if (text == st.linesText && hash == st.linesHash) return;
    st.linesText = text;
    st.linesHash = hash;
    st.ready = 0;
    st.current = -1;
    st.phase = kNextEntry;

    u32 cast[face::kMaxCast];
    const int castCount = this->castCount();
    for (int i = 0; i < castCount; ++i) cast[i] = e.props.nameAt(kCast, i, 0);
    face::LinesFacts facts;
    int wordsBytes = 0, cueCount = 0;
    // The first pass, with no output, only counts entries, word bytes and cues and finds any
    // problem, so the arrays can be sized before the second pass fills them.
    face::readLinesInto(text, cast, castCount, nullptr, facts, wordsBytes, cueCount);
    if (facts.message != nullptr) {
      face::writeLineProblem(space, e, facts.line, facts.message, face::kMostProblem);
      return;
    }
    face::LinesRead& read = st.read;
    const bool entries = grow(read.entries, st.entryRoom, facts.entries);
    const bool cues = grow(read.cues, st.cueRoom, cueCount);
    // One byte more than the words, for the terminator written after the second pass.
    const bool words = grow(read.words, st.wordsRoom, i64{wordsBytes} + 1);
    if (!entries || !cues || !words) {
      face::writeLineProblem(space, e, -1, kNoRoom, face::kMostProblem);
      return;
    }
    face::readLinesInto(text, cast, castCount, &read, facts, wordsBytes, cueCount);
    read.words[wordsBytes] = 0;
    st.ready = facts.message == nullptr ? 1 : 0;
  }

  // -- The tick -----------------------------------------------------------------------------

  void step() {
    readLines();
    // With no readable lines there is no shot, so coverageFor passes this conversation by.
    if (st.ready == 0) st.shotKind = kNoShot;
    // Paused, everything stops, outputs included, so current, speaking and talking keep their last
    // values.
    if (st.ready == 0 || st.read.entryCount < 1 || e.props.num("paused"_h, 0) != 0) return;

    // 1. Show.
    const int raw = show();
    const int s = raw < 1 ? 1 : raw > 2 ? 2 : raw;
    // lastShow starts at 0, which no clamped value matches, so the first tick always checks the
    // layout.
    if (s != st.lastShow) {
      st.lastShow = s;
      if (st.speaker != kNone) {
        st.up[0] = st.up[1] = st.up[2] = kNone;
        bringUp(st.speaker);
        // When two are shown, the previous speaker is brought up beside the speaker again.
        if (raw >= 2 && st.previousSpeaker != kNone) bringUp(st.previousSpeaker);
        layOut();
        lightUp();
      }
    }

    // 2. Advance.
    const i32 advance = e.props.integer("advance"_h, 0);
    // Any rise in the count cuts the current line short: the head's line is cleared and the
    // subtitle shows every word. This holds in every phase but done, waiting included.
    if (advance > st.lastAdvance && st.phase != kDone) {
      if (st.current >= 0 && entry().kind == face::kSaidLine) {
        if (Entity* head = castHead(entry().first)) putText(space, *head, "line"_h, "");
        showSoFar(entry(), lengthOf(entry()));
      }
      st.phase = kNextEntry;
    }
    // Stored even when it falls, so after a drop only a rise above the new value counts.
    st.lastAdvance = advance;

    // 3. Entries.
    for (int n = 0; n < kMostEntriesATick && st.phase == kNextEntry; ++n) {
      if (!nextEntry()) break;
    }

    // 4. Pausing.
    if (st.phase == kPausing) {
      // A count at or below 0 is over at once; otherwise, e.g. from 3, the pause is over on the
      // third tick.
      const bool over = st.pauseTicks <= 0 || --st.pauseTicks == 0;
      const Entity* sub = subtitle();
      const bool paging =
          sub != nullptr && sub->kind == kCaptionKind && parts::captionPaging(space, sub->id);
      // A caption still paging through its text holds the pause. Without auto, the conversation
      // waits for advance.
      if (over && !paging) st.phase = e.props.num("auto"_h, kOne) == 0 ? kWaiting : kNextEntry;
    }

    // 5. Saying.
    if (st.phase == kSaying) say();

    // 6. Shots.
    shoot();

    // 7. Outputs.
    if (st.current != st.writtenCurrent) {
      // Each output is written only when it changes, sparing the property buffer.
      st.writtenCurrent = st.current;
      putNumber(space, e, "current"_h, st.current * kOne);
    }
    const i32 speaking = st.speaker == kNone ? -1 : st.speaker;
    if (speaking != st.writtenSpeaking) {
      st.writtenSpeaking = speaking;
      putNumber(space, e, "speaking"_h, speaking * kOne);
    }
    i32 talking = 0;
    if (const Entity* head = castHead(st.speaker)) {
      const auto* hs = static_cast<const HeadState*>(head->state);
      // The speaker's jaw opening, and 0 whenever no head is speaking.
      if (hs != nullptr && hs->speech.speaking != 0) talking = hs->shown[face::kJawOpen];
    }
    if (talking != st.writtenTalking) {
      st.writtenTalking = talking;
      putNumber(space, e, "talking"_h, talking);
    }
  }

  // Follows the speaking head's progress through the current line: cues due by then are applied
  // and the subtitle is grown. When the line is done, a pause of the gap plus the line's ticks
  // begins.
  void say() {
    const Said& said = entry();
    const int length = lengthOf(said);
    Entity* head = castHead(said.first);
    const auto* hs = head != nullptr ? static_cast<const HeadState*>(head->state) : nullptr;
    const bool timed = timesOf(said) != nullptr;
    bool hasLine = false, quiet = false;
    i32 position = length;
    if (hs != nullptr) {
      // The head has taken this very line when its speech count matches the lineCount startLine
      // raised.
      hasLine = hs->speech.lineCount == static_cast<u32>(head->props.integer("lineCount"_h, 0));
      quiet = hs->speech.speaking == 0 && hs->speech.pending == 0;
      if (hasLine && quiet) {
        position = length;
      } else if (hasLine) {
        position = hs->speech.position;
      } else {
        // Until the head takes the line, a timed line shows nothing, and an untimed one shows its
        // first word.
        position = timed ? -1 : 0;
      }
    }
    if (head != nullptr) applyCues(*head, said, position);
    showSoFar(said, position);
    // Without a head state the line counts as said at once. With one, the line ends only after the
    // head has gone quiet and every word is shown.
    if (hs == nullptr || (hasLine && quiet && st.shownSoFar >= length)) {
      // The default gap gives 2458 * 60 / 4096 = 36 ticks.
      const i64 gap = i64{e.props.num("gap"_h, kDefaultGap)} * 60 / 4096;
      st.pauseTicks = static_cast<i32>(clamp64(gap + said.ticks, -0x7FFFFFFF, 0x7FFFFFFF));
      st.phase = kPausing;
    }
  }
};

}  // namespace

void conversationMake(Space&, Entity& e) {
  // Builds a default state in the entity's own storage; an entity with no storage is left alone.
  if (e.state == nullptr) return;
  ::new (e.state) ConversationState();
}

void conversationStep(Space& space, Entity& e, u16) {
  if (e.state == nullptr) return;
  // Each tick wraps the entity, its state and the space in a Talk and runs one step.
  Talk{space, e, *static_cast<ConversationState*>(e.state)}.step();
}

namespace talk {

u32 castId(const Entity& conversation, int index) {
  // Out of range, past face::kMaxCast or past the cast list, the answer is 0.
  if (index < 0 || index >= face::kMaxCast || index >= conversation.props.count(kCast)) return 0;
  return conversation.props.nameAt(kCast, index, 0);
}

const Entity* conversationOf(const Space& space, u32 head, int& index) {
  // Walks the space's list of conversation slots: nextOf from -1 gives the first, and a negative
  // value ends the walk.
  for (i32 i = space.nextOf(Space::kSoughtConversations, -1); i >= 0;
       i = space.nextOf(Space::kSoughtConversations, i)) {
    const Entity& c = space.slots[i];
    if (c.live == 0 || c.kind != kConversationKind || c.state == nullptr) continue;
    const auto& st = *static_cast<const ConversationState*>(c.state);
    if (st.ready == 0 || st.phase == kDone || st.current < 0) continue;
    const int cast = c.props.count(kCast) < face::kMaxCast ? c.props.count(kCast) : face::kMaxCast;
    for (int k = 0; k < cast; ++k) {
      if (c.props.nameAt(kCast, k, 0) == head) {
        index = k;
        return &c;
      }
    }
  }
  return nullptr;
}

}  // namespace talk

namespace parts {

// Fills coverage from the first conversation in the list that shoots with this camera and has a
// shot ready; false when there is none.
bool coverageFor(const Space& space, u32 camera, Coverage& coverage) {
  if (camera == 0) return false;
  for (i32 i = space.nextOf(Space::kSoughtConversations, -1); i >= 0;
       i = space.nextOf(Space::kSoughtConversations, i)) {
    const Entity& c = space.slots[i];
    if (c.live == 0 || c.kind != kConversationKind || c.state == nullptr) continue;
    const TraceKind trace(kConversationKind);
    const auto& st = *static_cast<const ConversationState*>(c.state);
    if (st.ready == 0 || st.shotKind == kNoShot) continue;
    if (c.props.name("camera"_h, 0) != camera || c.props.name(kCoverage, kFull) == kOff) continue;
    // Only a wide shot may have no subject.
    if (st.shotKind != kWide && st.shotSubject == kNone) continue;
    coverage = Coverage();
    coverage.mode = st.shotKind;
    coverage.subject = st.shotSubject == kNone ? 0 : talk::castId(c, st.shotSubject);
    coverage.listener = st.shotListener == kNone ? 0 : talk::castId(c, st.shotListener);
    // The heads are those up, in slot order. When no one is up, the first four of the cast are
    // used.
    for (const u8 slot : st.up) {
      if (slot != kNone) coverage.heads[coverage.count++] = talk::castId(c, slot);
    }
    if (coverage.count == 0) {
      const int cast = c.props.count(kCast);
      for (int k = 0; k < cast && k < 4; ++k) coverage.heads[coverage.count++] = talk::castId(c, k);
    }
    // The cut count rises with every cut, letting the camera tell a new shot from the same one
    // held.
    coverage.cut = static_cast<u32>(st.cuts);
    return true;
  }
  return false;
}

}  // namespace parts
}  // namespace vk
