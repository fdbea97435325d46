// Reading the "animations" and "machine" texts into a `Machine`. Both texts are cut into
// lines at line feeds and ";", and lines into words; every statement is checked against its
// table's cap, and reading stops at the first problem. Nothing is allocated: words live in a
// fixed array and expression text in a fixed buffer.
#include <cstring>
#include <string_view>

#include "engine/art/anim.h"
#include "engine/core/hash.h"

namespace vk::anim {

const char* const kEveryKindNames[kEveryKindCount] = {
    "at",          "turn",        "rotation",     "scale",      "hidden",     "turnTo",
    "beat",        "facing",      "faceCamera",   "sizeFrom",   "seenWithin", "giveWay",
    "afloat",      "heel",        "pin",          "tilt",       "overlay",    "solid",
    "player",      "moveSpeed",   "jumpHeight",   "airControl", "lookSpeed",  "cameraDistance",
    "eyeHeight",   "sensitivity", "playerCamera", "steepest",   "joint",      "axis",
    "limits",      "motor",       "goal",         "strength",   "motorSpeed", "spring",
    "damping",     "jointAt",     "jointSpeed",   "aim",        "forward",    "pivot",
    "drive",       "mass",        "centreOfMass", "topSpeed",   "power",      "brakes",
    "turnRate",    "grip",        "steering",     "suspension", "footprint",  "takeoffSpeed",
    "stallAngle",  "rates",       "newtonian",    "falls",      "boostBy",    "hoverHeight",
    "stride",      "stepHeight",  "stepTime",     "kneeWay",    "driveView",  "throttle",
    "steer",       "brake",       "handbrake",    "climb",      "strafe",     "roll",
    "ascend",      "boost",       "stage",        "motion",     "angular",    "attitude",
    "going",       "touching",    "stalled",      "weighs",     "driver",     "seated",
    "role",        "wheelRadius", "steers",       "driven",     "seen",       "mount",
    "compression", "home",        "foot",         "stepFrom",   "stepping",   "firing",
    "dropped",     "id",          "kind",         "parent",     "text",       "colour",
    "material",    "appear",      "until",        "fadeIn",     "fadeOut",    "animations",
    "machine",     "state",       "states",       "problem",
};

// Matches name against the fnv1a hashes of kEveryKindNames, computed once into a function-local
// static on first call; any colliding hash also matches.
bool everyKind(u32 name) {
  static const struct Hashes {
    u32 of[kEveryKindCount];
    Hashes() {
      for (int i = 0; i < kEveryKindCount; ++i) of[i] = fnv1a(kEveryKindNames[i]);
    }
  } hashes;
  for (u32 h : hashes.of)
    if (h == name) return true;
  return false;
}

// Animations are compared by name hash only; first match or -1.
int animationNamed(const Machine& m, u32 name) {
  for (int i = 0; i < m.animationCount; ++i)
    if (m.animations[i].name == name) return i;
  return -1;
}

// Only sound events count; cues never match.
bool names(const Machine& m, u32 name) {
  for (int i = 0; i < m.eventCount; ++i)
    if (m.events[i].sound && m.events[i].name == name) return true;
  return false;
}

namespace {

// A span of the line's text, not NUL-terminated, so comparing and hashing use length.
struct Tok {
  const char* at;
  int length;
  bool is(const char* text) const {
    return std::string_view(at, static_cast<size_t>(length)) == text;
  }
  u32 hash() const { return fnv1a(std::string_view(at, static_cast<size_t>(length))); }
};

// Every byte from 128 up is a letter, so a UTF-8 name stays one word. '+' is not, so "+5" is two
// words while "-5" is one.
bool wordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' ||
         c == '.' || c == '_' || c == '-' || c >= 128;
}

// Cuts [begin, end) into words; stops at kMaxWords, which the caller refuses.
int lex(const char* begin, const char* end, Tok* tokens) {
  // Two-byte operators are tried before single bytes, so "<=" is one word.
  static constexpr const char* kPairs[] = {"->", "==", "!=", "<=", ">=", "&&", "||"};
  int count = 0;
  const char* p = begin;
  while (p < end && count < kMaxWords) {
    const char c = *p;
    // Parentheses are dropped like spaces; valueLine rereads raw text for expressions.
    if (c == '\t' || c == '\r' || c == ' ' || c == '(' || c == ')') {
      ++p;
      continue;
    }
    if (c == '#') break;
    if (end - p >= 2) {
      bool pair = false;
      for (const char* op : kPairs)
        if (p[0] == op[0] && p[1] == op[1]) pair = true;
      if (pair) {
        tokens[count++] = {p, 2};
        p += 2;
        continue;
      }
    }
    if (wordByte(static_cast<unsigned char>(c))) {
      const char* start = p;
      while (p < end && wordByte(static_cast<unsigned char>(*p))) {
        // A word ends before "->", so "a->b" lexes as a, ->, b.
        if (*p == '-' && p + 1 < end && p[1] == '>') break;
        ++p;
      }
      tokens[count++] = {start, static_cast<int>(p - start)};
      continue;
    }
    // Any other byte, such as ':' ',' '=' or '!', is a word alone.
    tokens[count++] = {p, 1};
    ++p;
  }
  return count;
}

bool number(const Tok& t, Num& out) {
  return wordNumber(t.at, t.length, out);
}

// A number with its sign as a word of its own allowed ("+" is not a word's letter): moves `at`
// past what it read.
bool signedNumber(const Tok* t, int& at, int count, Num& out) {
  // at moves only on success, so animationLine can use this as a test.
  if (at >= count) return false;
  if (t[at].length == 1 && (t[at].at[0] == '+' || t[at].at[0] == '-') && at + 1 < count) {
    Num v = 0;
    if (!number(t[at + 1], v)) return false;
    out = t[at].at[0] == '-' ? -v : v;
    at += 2;
    return true;
  }
  if (!number(t[at], out)) return false;
  ++at;
  return true;
}

// A number, "true" (1) or "false" (0).
bool numberOrTruth(const Tok& t, Num& out) {
  if (t.is("true")) return out = kOne, true;
  if (t.is("false")) return out = 0, true;
  return number(t, out);
}

struct CurveWord {
  const char* word;
  u8 code;
};
// Several spellings per curve, all mapped onto the codes shape knows.
constexpr CurveWord kCurves[] = {
    {"linear", kLinear},
    {"hold", kHold},
    {"step", kHold},
    {"constant", kHold},
    {"in", kIn},
    {"easein", kIn},
    {"out", kOut},
    {"easeout", kOut},
    {"inout", kInOut},
    {"ease", kInOut},
    {"easeinout", kInOut},
    {"smooth", kInOut},
    {"anticipate", kAnticipate},
    {"overshoot", kOvershoot},
    {"spring", kSpring},
    {"bezier", kBezier},
    {"cubic", kBezier},
};

struct TestWord {
  const char* word;
  u8 test;
};
constexpr TestWord kTests[] = {
    {"<", kLess},   {"<=", kLessOrEqual}, {">", kGreater}, {">=", kGreaterOrEqual},
    {"==", kEqual}, {"!=", kNotEqual},    {"=", kEqual}};

// One line of a text at a time: cut at line feeds and at ";" outside comments.
struct Lines {
  const char* p;
  const char* end;
  int number = 0;
  const char* begin = nullptr;
  const char* stop = nullptr;
  bool done = false;

  // The text must be NUL-terminated.
  explicit Lines(const char* text) : p(text), end(text + std::strlen(text)) {}
  // The next line into [begin, stop); false after the text's last.
  bool next() {
    if (done) return false;
    begin = p;
    bool comment = false;
    // ';' splits only before a '#', so comments may hold semicolons.
    while (p < end && *p != '\n' && (comment || *p != ';')) {
      if (*p == '#') comment = true;
      ++p;
    }
    stop = p;
    // A text ending in a line feed yields one more, empty line, which has no words.
    if (p < end)
      ++p;
    else
      done = true;
    // Lines count from 1 in problem reports.
    ++number;
    return true;
  }
};

int clampInt(i64 v, i64 low, i64 high) {
  return static_cast<int>(v < low ? low : v > high ? high : v);
}

struct Reader {
  Machine& m;
  const Target& target;
  Tok* t;  // the words of the line being read
  int count = 0;

  // -1 without a part callback, so every part name is refused.
  int partOf(u32 name) const { return target.part ? target.part(target.context, name) : -1; }
};

// Keys are appended to the machine's key array from track.firstKey. They stay contiguous because
// keys only go to the newest track.
const char* readKeys(Machine& m, Track& track, const Animation& a, const Tok* t, int first,
                     int count) {
  const PartValue& pv = m.partValues[track.partValue];
  int at = first;
  while (at < count) {
    if (t[at].is(",")) {
      ++at;
      continue;
    }
    if (m.keyCount >= kMaxKeys) return "too many keys";
    Num time = 0;
    if (!signedNumber(t, at, count, time)) return "a key: TIME VALUE [CURVE], ...";
    // A key may sit up to kTimeSlack past the length.
    if (time < 0 || time > a.length + kTimeSlack)
      return "a key's time: from 0 to its animation's length";
    // Times may repeat but never fall, as sample's key scan needs.
    if (track.keyCount > 0 && time < m.keys[track.firstKey + track.keyCount - 1].time)
      return "a track's times go up";
    if (at >= count || t[at].is(",")) return "a key: TIME VALUE (a time and its value)";
    Key key{time, 0, kLinear, 0};
    if (pv.named) {
      // A named value's key stores its word's hash.
      key.value = static_cast<i32>(t[at++].hash());
    } else if (!signedNumber(t, at, count, key.value)) {
      return "a key's value: a number";
    }
    if (at < count) {
      if (t[at].is(",")) {
        ++at;
      } else {
        // Without a comma the next word must be a curve, so "0 1 2 3" is refused.
        int code = -1;
        for (const CurveWord& c : kCurves)
          if (t[at].is(c.word)) code = c.code;
        if (code < 0)
          return "a curve: linear, hold, in, out, inout, anticipate, overshoot, spring or bezier "
                 "X1 Y1 X2 Y2";
        ++at;
        key.curve = static_cast<u8>(code);
        if (code == kBezier) {
          if (m.bezierCount >= kMaxBeziers) return "too many beziers";
          Num n[4];
          for (Num& v : n)
            if (!signedNumber(t, at, count, v)) return "bezier: four numbers, X1 Y1 X2 Y2";
          // X1 and X2 are clamped so x rises, as shape's binary search needs; Y1 and Y2 stay free
          // to overshoot.
          m.beziers[m.bezierCount] = {clampInt(n[0], 0, kOne), n[1], clampInt(n[2], 0, kOne), n[3]};
          key.bezier = static_cast<u8>(m.bezierCount++);
        }
        if (at < count) {
          if (!t[at].is(",")) return "keys: TIME VALUE [CURVE], with commas between";
          ++at;
        }
      }
    }
    // Stored only once the whole key is read.
    m.keys[m.keyCount++] = key;
    ++track.keyCount;
  }
  return nullptr;
}

// A header starts an animation, and an event line adds to it. Any other line adds a track or
// continues the last track's keys.
const char* animationLine(Reader& r, Animation*& animation, Track*& last) {
  Machine& m = r.m;
  const Tok* t = r.t;
  const int count = r.count;
  if (t[0].is("animation")) {
    constexpr const char* kShape = "animation NAME SECONDS [loop|once|pingpong]";
    if (count < 3) return kShape;
    if (m.animationCount >= kMaxAnimations) return "too many animations";
    const u32 name = t[1].hash();
    if (animationNamed(m, name) >= 0) return "two animations of that name";
    Num length = 0;
    if (!number(t[2], length) || length < kShortest || length > kLongest)
      return "an animation's length: seconds (0.05 or more)";
    u8 mode = kLoop;
    if (count >= 4) {
      if (t[3].is("loop"))
        mode = kLoop;
      else if (t[3].is("once") || t[3].is("oneshot"))
        mode = kOnce;
      else if (t[3].is("pingpong") || t[3].is("bounce") || t[3].is("back-and-forth") ||
               t[3].is("backandforth"))
        mode = kPingpong;
      else
        return "a mode: loop, once or pingpong";
    }
    if (count > 4) return kShape;
    animation = &m.animations[m.animationCount++];
    *animation = {name, length, mode, m.trackCount, 0, m.eventCount, 0};
    // Keeps continuation lines from keying the previous animation's track.
    last = nullptr;
    return nullptr;
  }
  if (!animation) return "an animation first: animation NAME SECONDS [MODE]";
  if (t[0].is("event")) {
    constexpr const char* kShape = "event TIME sound NAME [VOLUME], or event TIME cue NAME";
    if (count < 4) return kShape;
    if (m.eventCount >= kMaxEvents) return "too many events";
    Num time = 0;
    if (!number(t[1], time) || time < 0 || time > animation->length + kTimeSlack)
      return "an event's time: from 0 to its animation's length";
    const bool sound = t[2].is("sound");
    if (!sound && !t[2].is("cue")) return "an event: sound NAME or cue NAME";
    Num volume = kOne;
    if (count >= 5) {
      if (!sound || !number(t[4], volume)) return "event TIME sound NAME [VOLUME, 0 to 1]";
      volume = clampInt(volume, 0, kOne);
    }
    if (count > 5) return kShape;
    m.events[m.eventCount++] = {time, volume, t[3].hash(), static_cast<u8>(sound)};
    ++animation->eventCount;
    return nullptr;
  }
  Num ignored = 0;
  int at = 0;
  // A line starting with a number continues the last track's keys.
  if (signedNumber(t, at, count, ignored)) {
    if (!last) return "keys on their own: PART VALUE: TIME VALUE first";
    return readKeys(m, *last, *animation, t, 0, count);
  }
  constexpr const char* kShape = "PART VALUE: TIME VALUE [CURVE], ... (or animation, event)";
  if (count < 3 || !t[2].is(":")) return kShape;
  const u32 partName = t[0].hash(), valueName = t[1].hash();
  const int part = r.partOf(partName);
  if (part < 0) return "names a part it hasn't";
  // The host names the kind: 2 makes a named value, 1 a numeric one; other kinds are refused.
  const u8 kind = r.target.value ? r.target.value(r.target.context, valueName) : 0;
  if (kind != 1 && kind != 2) return "not a value its parts take";
  int index = -1;
  // One shared slot per part and value name pair, so every animation keying it folds into one
  // value.
  for (int i = 0; i < m.partValueCount; ++i)
    if (m.partValues[i].partName == partName && m.partValues[i].valueName == valueName) index = i;
  if (index < 0) {
    if (m.partValueCount >= kMaxPartValues) return "too many part values keyed";
    index = m.partValueCount++;
    m.partValues[index] = {static_cast<i16>(part), static_cast<u8>(kind == 2), partName, valueName};
  }
  // One track per part value per animation, so sample never adds one animation twice into a value.
  for (int i = 0; i < animation->trackCount; ++i)
    if (m.tracks[animation->firstTrack + i].partValue == index)
      return "that part's value twice in one animation";
  if (m.trackCount >= kMaxTracks) return "too many tracks";
  last = &m.tracks[m.trackCount++];
  *last = {static_cast<i16>(index), static_cast<i16>(m.keyCount), 0};
  ++animation->trackCount;
  return readKeys(m, *last, *animation, t, 3, count);
}

// Lines of a text through `each`, which sees the line's words and raw span; stops at the first
// problem with its line.
template <typename Each>
const char* eachLine(Reader& r, const char* text, const char* tooLong, int& line, Each each) {
  Lines lines(text ? text : "");
  while (lines.next()) {
    r.count = lex(lines.begin, lines.stop, r.t);
    line = lines.number;
    // lex stops at kMaxWords, so reaching it means the line may have been cut.
    if (r.count >= kMaxWords) return tooLong;
    if (r.count == 0) continue;
    // The callback gets the line's end to reread raw text.
    if (const char* problem = each(lines.stop)) return problem;
  }
  // 0 after a clean reading; otherwise the line of the problem.
  line = 0;
  return nullptr;
}

int valueNamed(const Machine& m, u32 name) {
  for (int i = 0; i < m.valueCount; ++i)
    if (m.values[i].name == name) return i;
  return -1;
}

// Index within the layer, not the machine's table.
int stateNamed(const Machine& m, const Layer& layer, u32 name) {
  for (int i = 0; i < layer.stateCount; ++i)
    if (m.states[layer.firstState + i].name == name) return i;
  return -1;
}

// Copies at most kMaxNameKept bytes into the name pool; refuses, copying nothing, when the pool
// would overflow.
bool keepName(Machine& m, const Tok& t, u16& offset, u8& length) {
  const int n = t.length < kMaxNameKept ? t.length : kMaxNameKept;
  if (m.nameCount + n > kMaxNameChars) return false;
  std::memcpy(m.names + m.nameCount, t.at, static_cast<size_t>(n));
  offset = m.nameCount;
  length = static_cast<u8>(n);
  m.nameCount = static_cast<u16>(m.nameCount + n);
  return true;
}

// Forms: NAME; NAME START; NAME = START or true/false; NAME = EXPRESSION, compiled from raw text.
const char* valueLine(Reader& r, const char* lineEnd) {
  Machine& m = r.m;
  const Tok* t = r.t;
  const int count = r.count;
  constexpr const char* kShape = "number NAME [START | = EXPRESSION]";
  if (count < 2) return "number NAME, flag NAME or trigger NAME";
  if (m.valueCount >= kMaxValues) return "too many values";
  const u32 name = t[1].hash();
  if (valueNamed(m, name) >= 0) return "two values of that name";
  if (r.target.own && r.target.own(r.target.context, name))
    return "a value named as one of its own properties: call it something else";
  // firstReading sends only number, flag and trigger here, so anything else is a trigger.
  Value v{name,
          t[0].is("number") ? kNumber
          : t[0].is("flag") ? kFlag
                            : kTrigger,
          kNoExpression, 0, 0};
  if (count > 2) {
    if (v.kind == kTrigger) return "a trigger has no value: it's fired";
    Num start = 0;
    if (count == 3 && number(t[2], start)) {
      v.start = start;
    } else if (!t[2].is("=")) {
      return kShape;
    } else if (count == 4 && numberOrTruth(t[3], start)) {
      v.start = start;
    } else {
      if (m.expressionCount >= kMaxExpressions) return "too many values bound to expressions";
      // The expression runs from after '=' to a '#' or the line's end, taken raw so its
      // parentheses survive.
      const char* from = t[2].at + 1;
      const char* to = from;
      while (to < lineEnd && *to != '#') ++to;
      if (to - from > kMaxExpressionText) return "an expression: at most 240 characters";
      // One static buffer, reused by every expression line, gives compile a NUL-terminated copy.
      static char text[kMaxExpressionText + 1];
      std::memcpy(text, from, static_cast<size_t>(to - from));
      text[to - from] = 0;
      const char* error = nullptr;
      if (!expr::compile(text, m.expressions[m.expressionCount], &error))
        return error ? error : "not an expression";
      v.expression = static_cast<u8>(m.expressionCount++);
    }
  }
  v.now = v.start;
  m.values[m.valueCount++] = v;
  return nullptr;
}

// A blend may be by a value declared further down: it is settled after the first reading.
struct PendingBlend {
  u16 state;
  u32 value;
  int line;
};

// Adds a state to the newest layer, so its states stay contiguous from layer.firstState. A plain
// state has type kNothing. "state NAME: ANIM [speed N]" plays one animation. "blend NAME by VALUE:
// A AT, B AT ..." mixes animations by a value.
const char* stateLine(Reader& r, PendingBlend* pending, int& pendingCount, int line) {
  Machine& m = r.m;
  const Tok* t = r.t;
  const int count = r.count;
  if (m.layerCount == 0) return "a layer first: layer NAME";
  Layer& layer = m.layers[m.layerCount - 1];
  if (count < 2) return "state NAME [: ANIMATION]";
  if (m.stateCount >= kMaxStates) return "too many states";
  // transitionLine reads these words as entry, any and exit.
  if (t[1].is("entry") || t[1].is("any") || t[1].is("exit"))
    return "entry, any and exit are the machine's own: name it otherwise";
  const u32 name = t[1].hash();
  if (stateNamed(m, layer, name) >= 0) return "two states of that name in a layer";
  State s{name, kNothing, 0, 0, kOne, m.entryCount, 0, 0, 0};
  if (!keepName(m, t[1], s.nameOffset, s.nameLength)) return "too many names";
  if (t[0].is("state")) {
    constexpr const char* kShape = "state NAME: ANIMATION [speed N]";
    if (count > 2) {
      if (count < 4 || !t[2].is(":")) return kShape;
      const int a = animationNamed(m, t[3].hash());
      if (a < 0) return "a state names an animation it hasn't";
      s.type = kPlays;
      s.animation = static_cast<u8>(a);
      if (count > 4 && (count != 6 || !t[4].is("speed") || !number(t[5], s.speed))) return kShape;
    }
  } else {
    constexpr const char* kShape = "blend NAME by VALUE: ANIMATION AT, ANIMATION AT ...";
    if (count < 5 || !t[2].is("by") || !t[4].is(":")) return kShape;
    const u32 valueName = t[3].hash();
    const int v = valueNamed(m, valueName);
    if (v >= 0 && m.values[v].kind == kTrigger) return "a blend is by a number (or a flag) it has";
    if (v >= 0)
      s.blendValue = static_cast<u8>(v);
    else
      pending[pendingCount++] = {m.stateCount, valueName, line};
    s.type = kBlends;
    for (int at = 5; at < count;) {
      if (t[at].is(",")) {
        ++at;
        continue;
      }
      // speed may sit anywhere among the entries.
      if (t[at].is("speed")) {
        if (at + 1 >= count || !number(t[at + 1], s.speed))
          return "a blend: ANIMATION AT, with a number for each";
        at += 2;
        continue;
      }
      const int a = animationNamed(m, t[at].hash());
      if (a < 0) return "a blend names an animation it hasn't";
      Num where = 0;
      if (at + 1 >= count || !number(t[at + 1], where))
        return "a blend: ANIMATION AT, with a number for each";
      // Positions must rise strictly, as between relies on.
      if (s.entryCount > 0 && where <= m.entries[s.firstEntry + s.entryCount - 1].at)
        return "a blend's numbers go up";
      if (m.entryCount >= kMaxBlendEntries) return "too many in blends";
      m.entries[m.entryCount++] = {static_cast<u32>(a), where};
      ++s.entryCount;
      at += 2;
    }
    if (s.entryCount == 0) return "a blend: ANIMATION AT, ANIMATION AT ...";
  }
  s.speed = clampInt(s.speed, 0, 16 * kOne);
  m.states[m.stateCount++] = s;
  ++layer.stateCount;
  return nullptr;
}

// First pass: values, layers and states only. Listener and transition lines may name things
// declared later, so the third pass reads them.
const char* firstReading(Reader& r, const char* lineEnd, PendingBlend* pending, int& pendingCount,
                         int line) {
  Machine& m = r.m;
  const Tok* t = r.t;
  if (t[0].is("on") || (r.count >= 2 && t[1].is("->"))) return nullptr;
  if (t[0].is("number") || t[0].is("flag") || t[0].is("trigger")) return valueLine(r, lineEnd);
  if (t[0].is("layer")) {
    // "add" or "additive" makes an additive layer; "mix" or nothing makes a mixing one.
    if (r.count < 2 || r.count > 3 ||
        (r.count == 3 && !t[2].is("add") && !t[2].is("additive") && !t[2].is("mix")))
      return "layer NAME [add]";
    if (m.layerCount >= kMaxLayers) return "too many layers";
    Layer& layer = m.layers[m.layerCount];
    layer = {
        t[1].hash(), static_cast<u8>(r.count == 3 && !t[2].is("mix")), m.stateCount, 0, 0, 0, 0, 0};
    if (!keepName(m, t[1], layer.nameOffset, layer.nameLength)) return "too many names";
    ++m.layerCount;
    return nullptr;
  }
  if (t[0].is("state") || t[0].is("blend")) return stateLine(r, pending, pendingCount, line);
  return "number, flag, trigger, layer, state, blend, FROM -> TO or on";
}

// Targets are NAME (kSetOne), "toggle NAME" or "NAME = N"; self, all and any leave part at -1.
const char* listenerLine(Reader& r) {
  Machine& m = r.m;
  const Tok* t = r.t;
  const int count = r.count;
  if (count < 5 || !t[3].is(":")) return "on press|down|up|over|out PART: NAME, ...";
  u8 event = 0;
  if (t[1].is("press") || t[1].is("click") || t[1].is("tap"))
    event = kPress;
  else if (t[1].is("down"))
    event = kDown;
  else if (t[1].is("up"))
    event = kUp;
  else if (t[1].is("over") || t[1].is("enter") || t[1].is("hover"))
    event = kOver;
  else if (t[1].is("out") || t[1].is("leave"))
    event = kLeave;
  else
    return "on press, down, up, over or out";
  int part = -1;
  if (!t[2].is("self") && !t[2].is("all") && !t[2].is("any")) {
    part = r.partOf(t[2].hash());
    if (part < 0) return "a listener names a part it hasn't (or self)";
  }
  for (int at = 4; at < count;) {
    if (t[at].is(",")) {
      ++at;
      continue;
    }
    // The part index is capped at the largest i16.
    Listener l{event, 0, kSetOne, static_cast<i16>(part < 0x7FFF ? part : 0x7FFF), 0};
    if (t[at].is("toggle")) {
      if (at + 1 >= count) return "toggle NAME";
      l.action = kToggle;
      ++at;
    }
    const int v = valueNamed(m, t[at].hash());
    // A toggle never takes "= N".
    if (l.action != kToggle && at + 1 < count && t[at + 1].is("=")) {
      if (at + 2 >= count || !numberOrTruth(t[at + 2], l.number)) return "NAME = NUMBER";
      l.action = kSetNumber;
      at += 2;
    }
    ++at;
    if (v < 0) return "a listener sets a value it hasn't";
    if (m.listenerCount >= kMaxListeners) return "too many listeners";
    l.value = static_cast<u8>(v);
    m.listeners[m.listenerCount++] = l;
  }
  return nullptr;
}

// Appends ANDed conditions after tr's earlier ones, stopping at the next option word for the
// caller. NAME holds when not zero, and "!" or "not" flips that. NAME TEST NUMBER compares.
const char* readCondition(Machine& m, Transition& tr, const Tok* t, int& at, int count) {
  const int before = tr.conditionCount;
  // A further "when" (or "if", "on") goes back to the options, which add its conditions.
  while (at < count && !t[at].is("after") && !t[at].is("blend") && !t[at].is("when") &&
         !t[at].is("if") && !t[at].is("on")) {
    if (t[at].is("and") || t[at].is("&&")) {
      ++at;
      continue;
    }
    // Each alternative takes its own transition; the first that holds wins.
    if (t[at].is("or") || t[at].is("||"))
      return "or: write two transitions (the first that holds wins)";
    Condition c{0, kNotZero, 0};
    if (t[at].is("!") || t[at].is("not")) {
      c.test = kZero;
      ++at;
    }
    if (at >= count) return "a condition: NAME, !NAME or NAME > N";
    const int v = valueNamed(m, t[at].hash());
    if (v < 0) return "a condition names a value it hasn't (number, flag, trigger)";
    c.value = static_cast<u8>(v);
    ++at;
    // A comparison may only follow a plain name.
    if (c.test == kNotZero && at < count) {
      for (const TestWord& w : kTests)
        if (t[at].is(w.word)) c.test = w.test;
      if (c.test != kNotZero) {
        ++at;
        if (at >= count) return "a condition: NAME > NUMBER";
        if (!numberOrTruth(t[at], c.number)) return "a condition compares a value with a number";
        ++at;
      }
    }
    if (m.conditionCount >= kMaxConditions) return "too many conditions";
    m.conditions[m.conditionCount++] = c;
    ++tr.conditionCount;
  }
  // An option word with no condition after it is refused.
  if (tr.conditionCount == before) return "when: a condition";
  return nullptr;
}

// Options come in any order and may repeat: when/if/on add conditions that must all hold, after
// sets a share, and blend sets the crossfade.
const char* transitionLine(Reader& r, int layerIndex) {
  Machine& m = r.m;
  const Tok* t = r.t;
  const int count = r.count;
  constexpr const char* kShape = "FROM -> TO [when CONDITION] [after SHARE] [blend SECONDS]";
  if (layerIndex < 0) return "a transition in a layer: layer NAME first";
  if (m.transitionCount >= kMaxTransitions) return "too many transitions";
  Layer& layer = m.layers[layerIndex];
  // Conditions start at the table's end and are all appended in this call, so they stay
  // contiguous.
  Transition tr{0, 0, static_cast<i16>(m.conditionCount), 0, -1, 0};
  if (t[0].is("entry"))
    tr.from = kFromEntry;
  else if (t[0].is("any"))
    tr.from = kFromAny;
  else {
    const int s = stateNamed(m, layer, t[0].hash());
    if (s < 0) return "a transition from a state its layer hasn't";
    tr.from = static_cast<i16>(s);
  }
  if (count < 3) return "a transition to a state its layer hasn't";
  if (t[2].is("exit"))
    tr.to = kExit;
  else {
    const int s = stateNamed(m, layer, t[2].hash());
    if (s < 0) return "a transition to a state its layer hasn't";
    tr.to = static_cast<u8>(s);
  }
  for (int at = 3; at < count;) {
    if (t[at].is("when") || t[at].is("if") || t[at].is("on")) {
      ++at;
      if (const char* problem = readCondition(m, tr, t, at, count)) return problem;
    } else if (t[at].is("after")) {
      if (at + 1 >= count || !number(t[at + 1], tr.after) || tr.after < 0) return kShape;
      at += 2;
    } else if (t[at].is("blend")) {
      if (at + 1 >= count) return kShape;
      Num seconds = 0;
      if (!number(t[at + 1], seconds) || seconds < 0 || seconds > 60 * kOne)
        return "blend: seconds";
      // Ticks at 60 per second, rounded: 0.25 s is kOne/4, times 60 is 15 kOne, giving 15 ticks;
      // the 60-second cap keeps it at 3600 at most.
      tr.blendTicks = static_cast<u16>((seconds * 60 + kOne / 2) >> 12);
      at += 2;
    } else {
      return kShape;
    }
  }
  m.transitions[m.transitionCount++] = tr;
  ++layer.transitionCount;
  return nullptr;
}

// Empties every table and resets run state, since reading appends to the counts.
void startOver(Machine& m) {
  m.animationCount = m.trackCount = m.keyCount = m.bezierCount = m.eventCount = 0;
  m.partValueCount = m.valueCount = m.expressionCount = m.layerCount = m.stateCount = 0;
  m.entryCount = m.transitionCount = m.conditionCount = m.listenerCount = m.nameCount = 0;
  m.started = 0;
  std::memset(m.now, 0, sizeof m.now);
  m.directPosition = 0;
  m.directFired = 0;
  m.direct = kNoState;
  std::memset(&m.snapshot, 0, sizeof m.snapshot);
  m.snapshot.direct = kNoState;
  m.stamp = 0;
  m.posed = 0;
  m.pressed = -1;
  m.hovered = -1;
  m.statesHash = 0;
}

}  // namespace

// Parses [sign] digits [. digits] into 12 fraction bits. Only five fraction digits count. "1.25"
// gives kOne + kOne/4. No digit, a second point or another byte refuses.
bool wordNumber(const char* at, int length, Num& out) {
  const char* p = at;
  const char* end = at + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  i64 whole = 0, fraction = 0, scale = 1;
  bool digit = false, point = false;
  int fractionDigits = 0;
  for (; p < end; ++p) {
    if (*p == '.') {
      if (point) return false;
      point = true;
    } else if (*p >= '0' && *p <= '9') {
      digit = true;
      if (point) {
        if (fractionDigits < 5) {
          fraction = fraction * 10 + (*p - '0');
          scale *= 10;
          ++fractionDigits;
        }
      } else {
        // Stops the whole part before it passes 1000009; the end check holds the value to kNumMax.
        if (whole > 100000) return false;
        whole = whole * 10 + (*p - '0');
      }
    } else {
      return false;
    }
  }
  if (!digit) return false;
  // Adding half the scale rounds the fraction to the nearest unit.
  const i64 value = whole * kOne + (fraction * kOne * 2 + scale) / (scale * 2);
  if (value > kNumMax) return false;
  out = static_cast<Num>(negative ? -value : value);
  return true;
}

// Reads both texts into m from scratch; on a problem returns its message, with which (0
// animations, 1 machine) and line set. Animations come first so states can name them. The machine
// text is read in two passes around settling blends, so lines may name what is declared below
// them.
const char* read(Machine& m, const char* animations, const char* machine, const Target& target,
                 int& which, int& line) {
  startOver(m);
  static Tok words[kMaxWords];  // scratch of every read, on the main thread only
  Reader r{m, target, words, 0};
  which = 0;
  line = 0;
  Animation* animation = nullptr;
  Track* last = nullptr;
  const char* problem =
      eachLine(r, animations,
               "too long a line (go on with the keys on the next: a line starting with a time)",
               line, [&](const char*) { return animationLine(r, animation, last); });
  if (problem) return problem;
  // A track whose keys never came, on its line or after, is refused.
  for (int i = 0; i < m.trackCount; ++i)
    if (m.tracks[i].keyCount == 0) return "a part value with no keys";

  which = 1;
  static PendingBlend pending[kMaxStates];
  int pendingCount = 0;
  problem = eachLine(r, machine, "too long a line", line, [&](const char* lineEnd) {
    // line is captured by reference, so stateLine records the line being read.
    return firstReading(r, lineEnd, pending, pendingCount, line);
  });
  if (problem) return problem;
  for (int i = 0; i < pendingCount; ++i) {
    const int v = valueNamed(m, pending[i].value);
    // Each blend's value must exist by the end and not be a trigger.
    if (v < 0 || m.values[v].kind == kTrigger) {
      line = pending[i].line;
      return "a blend is by a number (or a flag) it has";
    }
    m.states[pending[i].state].blendValue = static_cast<u8>(v);
  }
  int layerIndex = -1;
  // Layers are counted again in first-pass order, so layerIndex matches the layer each line
  // follows, whose transitions start where its line is met.
  problem = eachLine(r, machine, "too long a line", line, [&](const char*) -> const char* {
    const Tok* t = r.t;
    if (t[0].is("layer")) {
      ++layerIndex;
      m.layers[layerIndex].firstTransition = m.transitionCount;
      return nullptr;
    }
    if (t[0].is("on")) return listenerLine(r);
    // A transition before any layer gets -1 and is refused.
    if (r.count >= 2 && t[1].is("->")) return transitionLine(r, layerIndex);
    return nullptr;
  });
  if (problem) return problem;
  for (int i = 0; i < m.layerCount; ++i)
    if (m.layers[i].stateCount == 0) return "a layer with no states";
  return nullptr;
}

}  // namespace vk::anim
