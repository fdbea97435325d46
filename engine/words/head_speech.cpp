// A head saying its line: in silence at so many letters a second, in time with a spoken-line
// voice, or by word times, perhaps at a moment every screen shares. Each tick gives the head
// its mouth shape and weight; bodies read the speech through `vk::craft::headSpeech`.
// Products of samples, rates and milliseconds are 64 bits: a moment may lie 10^8 ms back.
#include <cstring>

#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/words/conversation.h"
#include "engine/words/head.h"
#include "engine/words/speech.h"

namespace vk {

using namespace literals;
using namespace face;

namespace {

constexpr u32 kHeadSpeechLine = "line"_h;
constexpr u32 kSay = "say"_h;
constexpr u32 kSayAt = "sayAt"_h;
constexpr u32 kLineCount = "lineCount"_h;
constexpr u32 kSpeechRate = "speechRate"_h;
constexpr u32 kHeadSpeechWordTimes = "wordTimes"_h;

constexpr Num kDefaultRate = 14 * kOne;  // letters a second
constexpr i32 kTickLetters = 245760;     // 60 * 4096: 1/256 tick per letter at one a second
constexpr i32 kLeastUnitTime = 16;
// A letter's time stays well inside 32 bits even at seven units.
constexpr i64 kMostUnitTime = 0x7FFFFFFF / 8;
constexpr u32 kSeedStep = 0x9E3779B1u;
// Late voices catch their letters up when they start more than this many milliseconds late.
constexpr i64 kLateMillis = 16;
// The quiet below which a voice's mouth closes, and the loud above which it is wide open.
constexpr Num kHeadSpeechQuiet = 200;
constexpr Num kLoud = 2731;

// Milliseconds since the line's moment, 0 when it has none or it has not come.
i64 millisPast(const Space& space, const HeadSpeech& sp, bool at) {
  if (!at) return 0;
  const i32 since = millisSince(space.moment, sp.atSeconds, sp.atMillis);
  return since > 0 ? since : 0;
}

i32 letterTime(const char* line, int length, int letter, i32 unitTime) {
  return letter < length ? unitsOf(line[letter]) * unitTime : 0;
}

void start(Space& space, const Entity& entity, HeadSpeech& sp, const char* line, bool at) {
  // 1. The line's length and units.
  sp.pending = 0;
  const int length = line != nullptr ? static_cast<int>(strnlen(line, kMaxLineBytes)) : 0;
  sp.length = length;
  i64 units = 0;
  for (int i = 0; i < length; ++i) units += unitsOf(line[i]);
  if (units < 1) units = 1;

  // 2. The voice, from where its moment puts it.
  sp.voiced = 0;
  sp.hasEnvelope = 0;
  sp.voice.unbind();
  sp.startTick = static_cast<i32>(space.tick);
  const i64 e = millisPast(space, sp, at);
  const i32 ratePerSecond = entity.props.num(kSpeechRate, kDefaultRate) >> 8;
  i64 rateTime = kTickLetters / (ratePerSecond > 8 ? ratePerSecond : 8);
  if (rateTime < kLeastUnitTime) rateTime = kLeastUnitTime;
  i64 unitTime = rateTime;
  const u32 say = entity.props.name(kSay, 0);
  if (say != 0 && space.library != nullptr && sp.voice.bind(*space.library, say)) {
    const Line& voice = sp.voice;
    const i64 skip = static_cast<i64>(voice.soundRate) * e / 1000;
    if (skip < voice.sampleCount) {
      sp.voiced = 1;
      sp.hasEnvelope = voice.envelopeCount > 0 ? 1 : 0;
      sp.startTick = static_cast<i32>(space.tick - static_cast<u32>(e * 60 / 1000));
      if (space.sayingCount < Space::kMaxSayings) {
        space.sayings[space.sayingCount++] = {
            voice.sound + skip, static_cast<u32>(voice.sampleCount - skip), voice.soundRate};
      }
      // The letters spread over the whole voice.
      unitTime = (static_cast<i64>(voice.sampleCount) * 60 / voice.soundRate * 256) / units;
    } else {
      sp.voice.unbind();
    }
  }
  // 3. At least 16, and within 32 bits at any letter.
  if (unitTime < kLeastUnitTime) unitTime = kLeastUnitTime;
  if (unitTime > kMostUnitTime) unitTime = kMostUnitTime;
  sp.unitTime = static_cast<i32>(unitTime);

  // 4. Word times.
  sp.timed = 0;
  sp.timedCount = 0;
  sp.endTime = -1;
  const char* wordTimes = entity.props.text(kHeadSpeechWordTimes);
  if (length > 0 && wordTimes != nullptr && wordTimes[0] != 0) {
    const int words = wordCount(line, length);
    const int times = readWordTimes(wordTimes, words, sp.times);
    if (words >= 1 && times >= 1) {
      sp.timed = 1;
      sp.timedCount = static_cast<u16>(times < words ? times : words);
      sp.endTime = times > words ? sp.times[words] : -1;
      sp.rateLetterTime = static_cast<i32>(rateTime);
      if (sp.voiced == 0)
        sp.startTick = static_cast<i32>(space.tick - static_cast<u32>(e * 60 / 1000));
    }
  }

  // 5. The first letter.
  sp.letter = 0;
  if (length == 0) {
    sp.letterTime = 0;
    sp.speaking = sp.voiced;
  } else {
    sp.letterTime = letterTime(line, length, 0, sp.unitTime);
    sp.speaking = 1;
  }

  // 6. A voice that started late catches its letters up.
  if (sp.voiced != 0 && sp.timed == 0 && e > kLateMillis) {
    i64 h = (e * 60 / 1000) * 256;
    while (sp.letter < length && sp.letterTime <= h) {
      h -= sp.letterTime;
      ++sp.letter;
      sp.letterTime = letterTime(line, length, sp.letter, sp.unitTime);
    }
    if (sp.letter < length) sp.letterTime = static_cast<i32>(sp.letterTime - h);
  }
}

// The shape of a voice without text, from its loudness and a parity that flips every 7 ticks.
int shapeOfLoudness(Num loud, u32 t) {
  const bool odd = ((t / 7) & 1) != 0;
  if (loud < 450) return shape::mm;
  if (loud < 1500) return odd ? shape::ee : shape::ss;
  if (loud < 2800) return odd ? shape::oh : shape::ee;
  return shape::aa;
}

// Timed text: the word reached at tick t and the letter within it. True when done.
bool followWords(HeadSpeech& sp, const char* line, i32 t) {
  const int length = sp.length;
  int k = -1, start = 0, end = 0, word = 0;
  for (int i = 0; i < length && word < sp.timedCount;) {
    while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r'))
      ++i;
    if (i >= length) break;
    const int s = i;
    while (i < length && line[i] != ' ' && line[i] != '\t' && line[i] != '\n' && line[i] != '\r')
      ++i;
    if (sp.times[word] > t) break;
    k = word, start = s, end = i;
    ++word;
  }
  if (k < 0) {
    sp.position = -1;
    sp.shape = shape::rest;
    return false;
  }
  const bool last = k == sp.timedCount - 1;
  const int words = wordCount(line, length);
  const int x = last && words > sp.timedCount ? length : end;
  const i64 n = x - start > 1 ? x - start : 1;
  const i64 natural = (static_cast<i64>(sp.rateLetterTime) * n) >> 8;
  i64 slot = natural;
  if (!last) {
    slot = sp.times[k + 1] - sp.times[k];
  } else if (sp.endTime >= 0) {
    slot = sp.endTime - sp.times[k];
  }
  i64 duration = slot < 2 * natural ? slot : 2 * natural;
  if (duration < 1) duration = 1;
  i64 position = start + (static_cast<i64>(t) - sp.times[k]) * n / duration;
  if (position > x) position = x;
  sp.position = static_cast<i32>(position);
  sp.shape = static_cast<u8>(shapeAt(line, length, sp.position));
  return last && position >= x && !(sp.endTime > t);
}

// Untimed text: the letters run down their times. True when done.
bool followLetters(HeadSpeech& sp, const char* line) {
  sp.letterTime -= 256;
  while (sp.letterTime <= 0 && sp.letter < sp.length) {
    ++sp.letter;
    sp.letterTime += letterTime(line, sp.length, sp.letter, sp.unitTime);
  }
  sp.shape = static_cast<u8>(shapeAt(line, sp.length, sp.letter));
  sp.position = sp.letter;
  return sp.letter >= sp.length;
}

}  // namespace

Mouth headSpeak(Space& space, Entity& e, HeadSpeech& sp) {
  // A new key starts the line, now or at its moment.
  const char* line = e.props.text(kHeadSpeechLine);
  const u32 lineHash = line != nullptr ? fnv1a(line, std::strlen(line)) : 0;
  const u32 say = e.props.name(kSay, 0);
  u32 seconds = 0, millis = 0;
  const bool at = unixMoment(e.props.text(kSayAt), seconds, millis);
  const u32 count = static_cast<u32>(e.props.integer(kLineCount, 0));
  if (lineHash != sp.lineHash || say != sp.say || seconds != sp.atSeconds ||
      millis != sp.atMillis || count != sp.lineCount) {
    sp.lineHash = lineHash;
    sp.say = say;
    sp.atSeconds = seconds;
    sp.atMillis = millis;
    sp.lineCount = count;
    sp.pending = (line != nullptr && line[0] != 0) || say != 0 ? 1 : 0;
    sp.speaking = 0;
    sp.length = 0;
    sp.letter = 0;
  }
  if (sp.pending != 0 && (!at || millisSince(space.moment, seconds, millis) >= 0)) {
    start(space, e, sp, line, at);
  }

  Mouth mouth;
  if (sp.speaking == 0) return mouth;

  // 1. Loudness, from the envelope when there is one.
  const u32 t = space.tick - static_cast<u32>(sp.startTick);
  if (sp.voiced != 0 && space.library != nullptr) sp.voice.keep(*space.library);
  Num loud = kOne;
  bool inRange = true;
  if (sp.hasEnvelope != 0) inRange = sp.voice.at(t, loud);

  // 2 to 4. The shape and the place reached.
  bool done = true;
  if (sp.length == 0) {
    sp.shape = static_cast<u8>(shapeOfLoudness(loud, t));
    sp.position = sp.letter;
  } else if (sp.timed != 0) {
    done = followWords(sp, line, static_cast<i32>(t));
  } else {
    done = followLetters(sp, line);
  }

  // 6. Ending: a voice with an envelope when it runs out; one without when its sound has
  // played; a silent line when its letters or words are done.
  bool ends = done;
  if (sp.hasEnvelope != 0) {
    ends = !inRange;
  } else if (sp.voiced != 0) {
    const Line& v = sp.voice;
    ends = done && (!v.bound() || t >= static_cast<u64>(v.sampleCount) * 60 / v.soundRate);
  }
  if (ends) {
    sp.speaking = 0;
    sp.voiced = 0;
    sp.voice.unbind();
    sp.shape = shape::rest;
    sp.position = sp.length;
    return mouth;
  }
  if (done && sp.length > 0) sp.shape = shape::rest;

  // 5. Weight.
  mouth.speaking = true;
  mouth.shape = sp.shape;
  if (sp.shape != shape::rest) {
    mouth.weight = kOne;
    if (sp.hasEnvelope != 0) {
      mouth.weight = loud < kHeadSpeechQuiet ? 0 : loud < kLoud ? 3 * loud / 2 + 900 : kOne;
    }
  }
  return mouth;
}

namespace craft {

bool headSpeech(const Space& space, u32 id, Speech& speech) {
  speech = Speech();
  const Entity* e = space.find(id);
  if (e == nullptr || e->live == 0 || e->kind != kHeadKind || e->state == nullptr) return false;
  const TraceKind trace(kHeadKind);
  const auto& st = *static_cast<const HeadState*>(e->state);
  speech.speaking = st.speech.speaking;
  speech.level = st.shown[kJawOpen];
  // The line is its own while it speaks, or that of the one it plays against who speaks.
  const Entity* said = st.speech.speaking != 0 ? e : nullptr;
  int index = 0;
  if (const Entity* c = talk::conversationOf(space, id, index)) {
    const TraceKind conversationTrace(c->kind);
    const auto& talking = *static_cast<const ConversationState*>(c->state);
    speech.inConversation = 1;
    auto liveHead = [&](u8 who) -> const Entity* {
      const u32 other = who == talk::kNone ? 0 : talk::castId(*c, who);
      const Entity* h = other != 0 && other != id ? space.find(other) : nullptr;
      return h != nullptr && h->live != 0 && h->kind == kHeadKind && h->state != nullptr ? h
                                                                                         : nullptr;
    };
    if (talking.speaker == index) {
      const Entity* other = liveHead(talking.previousSpeaker);
      for (int k = 0; k < 3 && other == nullptr; ++k) other = liveHead(talking.up[k]);
      speech.other = other != nullptr ? other->id : 0;
    } else if (const Entity* other = liveHead(talking.speaker)) {
      speech.other = other->id;
      if (static_cast<const HeadState*>(other->state)->speech.speaking != 0) {
        speech.otherSpeaks = 1;
        said = other;
      }
    }
  }
  if (said != nullptr) {
    const HeadSpeech& sp = static_cast<const HeadState*>(said->state)->speech;
    speech.text = said->props.text(kHeadSpeechLine);
    speech.length = speech.text != nullptr ? sp.length : 0;
    speech.position = sp.position;
    speech.seed = said->id + sp.lineCount * kSeedStep;
  }
  return true;
}

}  // namespace craft
}  // namespace vk
