/*
 * Generates random and mutated pairs of animation and machine texts, gives a fixed three-part
 * Target, and checks a read Machine against the rules a reading must keep. randomNumber feeds
 * randomWordLines, which randomAnimTexts calls twice over the shared word table. mutatedAnimTexts
 * instead starts from the one good pair and makes one or two edits. machineRulesBroken checks the
 * counts first, then animations, values, layers and listeners, and returns the wording of the
 * first broken rule.
 */
#include "tests/support/anim_texts.h"

#include <iterator>
#include <utility>

#include "engine/core/hash.h"

namespace fixtures {

using namespace vk;
using namespace vk::anim;

namespace {

// Compares the hashed name with each part's hash: "arm" gives 0, "leg" 1, "face" 2, and any other
// name -1. The context pointer is ignored.
int partOf(void*, u32 name) {
  if (name == fnv1a("arm")) return 0;
  if (name == fnv1a("leg")) return 1;
  if (name == fnv1a("face")) return 2;
  return -1;
}

// "angle" and "x" share code 1, "picture" gets 2, and any other name gets 0.
u8 valueOf(void*, u32 name) {
  if (name == fnv1a("angle") || name == fnv1a("x")) return 1;
  if (name == fnv1a("picture")) return 2;
  return 0;
}

// True for any name everyKind accepts, and also for "size".
bool ownOf(void*, u32 name) {
  return everyKind(name) || name == fnv1a("size");
}

// True when the span starting at first with count entries fits in an array of size entries. For
// example, first 3 and count 2 pass for size 5 but fail for size 4. An empty span at first == size
// passes.
bool within(int first, int count, int size) {
  return first >= 0 && count >= 0 && first + count <= size;
}

}  // namespace

namespace {

// Shared by the random texts and by the keyword inserts in mutatedAnimTexts. "\n" is one of the
// words, so a pick can break a line in the middle.
const char* const kAnimWords[] = {
    "animation", "event",  "sound", "cue",     "loop",  "once",       "pingpong",  "bounce",
    "linear",    "hold",   "in",    "out",     "inout", "anticipate", "overshoot", "spring",
    "bezier",    "number", "flag",  "trigger", "layer", "state",      "blend",     "by",
    "speed",     "on",     "press", "down",    "up",    "over",       "out",       "self",
    "toggle",    "->",     "entry", "any",     "exit",  "when",       "after",     "and",
    "or",        "!",      "not",   "==",      "!=",    "<",          ">=",        "=",
    "true",      "false",  ":",     ",",       ";",     "#",          "\n",        "arm",
    "leg",       "face",   "tail",  "angle",   "x",     "picture",    "a",         "b",
    "s",         "t",      "v",     "w",
};

// The single good pair that every mutation starts from: first the animations text, then the
// machine text.
const std::pair<const char*, const char*> kGood[] = {
    {"animation a 1 pingpong\narm angle: 0 0, 0.5 45 inout, 1 0\nface picture: 0 smile, 1 sad\n"
     "event 0 sound step 0.5\nevent 1 cue done\n"
     "animation b 2 once\nleg x: 0 0 bezier 0.2 -1 0.8 2, 2 3 spring\n",
     "number level 0; flag ready = true; trigger jump\nnumber speed = level * 2 + 1\n"
     "on press self: jump, toggle ready\non over arm: level = 2\n"
     "layer body\nstate idle: a speed 2\nblend moving by level: a 0, b 1\nstate rest\n"
     "entry -> idle when ready\nidle -> moving when level > 0.5 && jump after 1 blend 0.25\n"
     "any -> exit when !ready\nlayer top add\nstate still: b\nstill -> still after 2\n"},
};

}  // namespace

// Picks one of six forms. For example, case 2 gives "-0.5" up to "-4.5", and case 3 gives a full
// 32-bit draw.
std::string randomNumber(std::mt19937& random) {
  switch (random() % 6) {
    case 0:
      return std::to_string(random() % 3);
    case 1:
      // The fraction digits are not zero-padded, so a draw of 7 gives "0.7".
      return "0." + std::to_string(random() % 100000);
    case 2:
      return "-" + std::to_string(random() % 5) + ".5";
    case 3:
      return std::to_string(random());
    case 4:
      // A run of 1 to 40 copies of one digit, long enough to overflow any fixed-width number.
      return std::string(1 + random() % 40, static_cast<char>('0' + random() % 10));
    default:
      return std::to_string(random() % 600000) + "." + std::to_string(random() % 100000);
  }
}

std::string randomWordLines(std::mt19937& random, const char* const* words, size_t count,
                            int mostWords, bool commas) {
  std::string text;
  // There are 0 to 29 lines, so the text may be empty.
  const int lines = static_cast<int>(random() % 30);
  for (int l = 0; l < lines; ++l) {
    // mostWords must be positive, because zero would make this a modulo by zero.
    const int n = static_cast<int>(1 + random() % static_cast<unsigned>(mostWords));
    for (int w = 0; w < n; ++w) {
      // Of 20 outcomes, 12 pick a word, 7 pick a number and 1 picks a raw byte from 1 to 255, so
      // no NUL is ever written.
      const unsigned pick = random() % 20;
      if (pick < 12)
        text += words[random() % count];
      else if (pick < 19)
        text += randomNumber(random);
      else
        text += static_cast<char>(1 + random() % 255);
      // Without commas the separator is always a blank. With commas, 1 draw in 5 gives a comma
      // instead.
      text += !commas || random() % 5 ? ' ' : ',';
    }
    text += '\n';
  }
  return text;
}

std::pair<std::string, std::string> randomAnimTexts(std::mt19937& random) {
  // Braced-list elements are evaluated left to right, so the animations text always takes the
  // earlier draws and a given seed reproduces the same pair.
  return {randomWordLines(random, kAnimWords, std::size(kAnimWords), 10, false),
          randomWordLines(random, kAnimWords, std::size(kAnimWords), 10, false)};
}

std::pair<std::string, std::string> mutatedAnimTexts(std::mt19937& random) {
  std::string texts[2] = {kGood[0].first, kGood[0].second};
  // Two edits happen 1 time in 4, and one edit otherwise.
  const int changes = random() % 4 == 0 ? 2 : 1;
  for (int c = 0; c < changes; ++c) {
    std::string& t = texts[random() % 2];
    // Each edit picks one of the two texts and a position inside it. Cases 5 to 9 ignore this pick
    // and append to a fixed text.
    const size_t at = t.empty() ? 0 : random() % t.size();
    // Builds n numbered lines. For example, repeat(2, "state s") gives "state s0\nstate s1\n".
    auto repeat = [&](int n, const std::string& line, const std::string& after = "") {
      std::string s;
      for (int i = 0; i < n; ++i) s += line + std::to_string(i) + after + "\n";
      return s;
    };
    switch (random() % 10) {
      case 0:
        // Unlike randomWordLines, this can insert a zero byte.
        t.insert(at, 1, static_cast<char>(random() % 256));
        break;
      case 1:
        // std::string::erase stops at the end of the text, so removing up to 8 characters near the
        // end is allowed.
        if (!t.empty()) t.erase(at, 1 + random() % 8);
        break;
      case 2:
        // Repeats up to 63 characters starting at the position, right in front of themselves.
        t.insert(at, t.substr(at, random() % 64));
        break;
      case 3:
        t.insert(at, std::string(" ") + kAnimWords[random() % std::size(kAnimWords)] + " ");
        break;
      case 4:
        t.insert(at, " " + randomNumber(random) + " ");
        break;
      case 5:
        // With an empty line and " 1" after it, each repeat is a key "i 1", which gives up to 2999
        // keys on one track.
        texts[0] +=
            "animation long 3600\narm x:\n" + repeat(static_cast<int>(random() % 3000), "", " 1");
        break;
      case 6:
        // Up to 99 states in one new layer.
        texts[1] += "layer many\n" + repeat(static_cast<int>(random() % 100), "state s");
        break;
      case 7:
        // Each repeat is "layer lN" followed by a line "state s", which gives up to 11 layers.
        texts[1] += repeat(static_cast<int>(random() % 12), "layer l", "\nstate s");
        break;
      case 8:
        // Each listener line ends with "level = N", which gives up to 49 listeners.
        texts[1] += repeat(static_cast<int>(random() % 50), "on down self: jump, ready, level = ");
        break;
      default:
        // The text after "=" is 239 or 240 blanks plus "1", so it is 240 or 241 characters long.
        texts[1] += "number e" + std::to_string(random() % 9) + " =" +
                    std::string(random() % 2 ? 239 : 240, ' ') + "1\n";
        break;
    }
  }
  return {texts[0], texts[1]};
}

const Target& threeParts() {
  // A function-local static, so the Target is built once and every call returns the same object.
  static const Target target{nullptr, nullptr, nullptr, partOf, valueOf, ownOf};
  return target;
}

std::string machineRulesBroken(const Machine& m, const char* problem) {
  // Pairs each count with its cap and its wording, so a single loop reports the first count over
  // its cap.
  const struct {
    int count, cap;
    const char* what;
  } counts[] = {
      {m.animationCount, kMaxAnimations, "animations"},
      {m.trackCount, kMaxTracks, "tracks"},
      {m.keyCount, kMaxKeys, "keys"},
      {m.bezierCount, kMaxBeziers, "beziers"},
      {m.eventCount, kMaxEvents, "events"},
      {m.partValueCount, kMaxPartValues, "part values"},
      {m.valueCount, kMaxValues, "values"},
      {m.expressionCount, kMaxExpressions, "expressions"},
      {m.layerCount, kMaxLayers, "layers"},
      {m.stateCount, kMaxStates, "states"},
      {m.entryCount, kMaxBlendEntries, "blend entries"},
      {m.transitionCount, kMaxTransitions, "transitions"},
      {m.conditionCount, kMaxConditions, "conditions"},
      {m.listenerCount, kMaxListeners, "listeners"},
      {m.nameCount, kMaxNameChars, "name characters"},
  };
  for (const auto& c : counts)
    if (c.count > c.cap) return std::string("too many ") + c.what;
  // After a failed read only the caps are checked, because the indices may be left half-built.
  if (problem) return "";
  for (int i = 0; i < m.animationCount; ++i) {
    const Animation& a = m.animations[i];
    if (a.length < kShortest || a.length > kLongest) return "an animation's length";
    if (!within(a.firstTrack, a.trackCount, m.trackCount)) return "an animation's tracks";
    if (!within(a.firstEvent, a.eventCount, m.eventCount)) return "an animation's events";
    // Event and key times may run past the length by kTimeSlack, but never below 0.
    for (int e = a.firstEvent; e < a.firstEvent + a.eventCount; ++e)
      if (m.events[e].time < 0 || m.events[e].time > a.length + kTimeSlack)
        return "an event's time";
    for (int t = a.firstTrack; t < a.firstTrack + a.trackCount; ++t) {
      const Track& track = m.tracks[t];
      if (track.partValue < 0 || track.partValue >= m.partValueCount) return "a track's part value";
      // Every track needs at least one key.
      if (track.keyCount < 1 || !within(track.firstKey, track.keyCount, m.keyCount))
        return "a track's keys";
      for (int k = track.firstKey; k < track.firstKey + track.keyCount; ++k) {
        const Key& key = m.keys[k];
        if (key.time < 0 || key.time > a.length + kTimeSlack) return "a key's time";
        // Equal times are allowed: 0.5 then 0.5 passes, while 0.5 then 0.4 fails.
        if (k > track.firstKey && key.time < m.keys[k - 1].time) return "a track's times";
        if (key.curve > kBezier) return "a key's curve";
        // Only bezier keys index the bezier table.
        if (key.curve == kBezier && key.bezier >= m.bezierCount) return "a key's bezier";
      }
    }
  }
  // A value either has no expression or points inside the expression table.
  for (int i = 0; i < m.valueCount; ++i)
    if (m.values[i].expression != kNoExpression && m.values[i].expression >= m.expressionCount)
      return "a value's expression";
  for (int i = 0; i < m.layerCount; ++i) {
    const Layer& l = m.layers[i];
    // Every layer needs at least one state.
    if (l.stateCount < 1 || !within(l.firstState, l.stateCount, m.stateCount))
      return "a layer's states";
    if (!within(l.firstTransition, l.transitionCount, m.transitionCount))
      return "a layer's transitions";
    if (!within(l.nameOffset, l.nameLength, m.nameCount)) return "a layer's name";
    for (int s = l.firstState; s < l.firstState + l.stateCount; ++s) {
      const State& st = m.states[s];
      // The speed ranges from 0 to 16 times kOne.
      if (st.speed < 0 || st.speed > 16 * kOne) return "a state's speed";
      if (!within(st.nameOffset, st.nameLength, m.nameCount)) return "a state's name";
      if (st.type == kPlays && st.animation >= m.animationCount) return "a state's animation";
      if (st.type == kBlends) {
        // A blend may not be driven by a trigger value.
        if (st.blendValue >= m.valueCount || m.values[st.blendValue].kind == kTrigger)
          return "a blend's value";
        if (st.entryCount < 1 || !within(st.firstEntry, st.entryCount, m.entryCount))
          return "a blend's entries";
        for (int e = st.firstEntry; e < st.firstEntry + st.entryCount; ++e) {
          if (m.entries[e].animation >= m.animationCount) return "a blend entry's animation";
          // Blend points must strictly rise, so 0 followed by 0 fails.
          if (e > st.firstEntry && m.entries[e].at <= m.entries[e - 1].at) return "a blend's ats";
        }
      }
    }
    for (int t = l.firstTransition; t < l.firstTransition + l.transitionCount; ++t) {
      const Transition& tr = m.transitions[t];
      // from and to count within the layer's own states, so both are compared with l.stateCount.
      // from may also be kFromEntry or above, and to may be kExit.
      if (tr.from < kFromEntry || tr.from >= l.stateCount) return "a transition's from";
      if (tr.to != kExit && tr.to >= l.stateCount) return "a transition's to";
      if (!within(tr.firstCondition, tr.conditionCount, m.conditionCount))
        return "a transition's conditions";
      for (int c = tr.firstCondition; c < tr.firstCondition + tr.conditionCount; ++c)
        if (m.conditions[c].value >= m.valueCount || m.conditions[c].test > kNotEqual)
          return "a condition";
    }
  }
  // Each listener must name an existing value and an event no greater than kLeave.
  for (int i = 0; i < m.listenerCount; ++i)
    if (m.listeners[i].value >= m.valueCount || m.listeners[i].event > kLeave) return "a listener";
  return "";
}

}  // namespace fixtures
