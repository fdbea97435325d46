// Reading animations and machine texts: words and lines, numbers, every statement's record
// and the messages of refused ones, with a host of three parts; every good reading keeps the
// machine's rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/art/anim.h"
#include "engine/core/hash.h"
#include "tests/support/anim_texts.h"

namespace vk::anim {
namespace anim_read_tests {

struct Read {
  std::unique_ptr<Machine> m = std::make_unique<Machine>();
  const char* problem = nullptr;
  int which = -1, line = -1;
  Read(const char* animations, const char* machine) {
    problem = read(*m, animations, machine, fixtures::threeParts(), which, line);
    EXPECT_EQ(fixtures::machineRulesBroken(*m, problem), "");
  }
};

// Wave is one second long and loops when no mode is given. Its keys at 0, 0.5 and 1 read as 0,
// 2048 and 4096, with inout on the middle key and linear where no curve is named.
constexpr const char* kArm = "animation wave 1\narm angle: 0 0, 0.5 45 inout, 1 0\n";

TEST(AnimRead, a_track_of_keys_with_curves) {
  Read r(kArm, nullptr);
  ASSERT_EQ(r.problem, nullptr);
  const Machine& m = *r.m;
  ASSERT_EQ(m.animationCount, 1);
  EXPECT_EQ(m.animations[0].length, kOne);
  EXPECT_EQ(m.animations[0].mode, kLoop);
  ASSERT_EQ(m.partValueCount, 1);
  // A part value stores the part's index in the host (arm is 0) and the value's name as a hash.
  EXPECT_EQ(m.partValues[0].part, 0);
  EXPECT_EQ(m.partValues[0].valueName, fnv1a("angle"));
  ASSERT_EQ(m.trackCount, 1);
  ASSERT_EQ(m.tracks[0].keyCount, 3);
  const int curves[] = {kLinear, kInOut, kLinear};
  const Num times[] = {0, 2048, 4096};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.keys[i].curve, curves[i]) << i;
    EXPECT_EQ(m.keys[i].time, times[i]) << i;
  }
  EXPECT_EQ(m.keys[1].value, 45 * kOne);
  EXPECT_EQ(m.layerCount, 0);  // an empty machine: animations played only directly
}

// Keys follow on later lines after "arm angle:", and the ";" splits "2 4" into a line of its own,
// so the arm track holds keys at 0, 1 and 2. Bezier x1 0.25 reads as 1024, y1 stays at -1, and x2
// of 2 is held to 1. A sound's volume of 2 is held to 1.
TEST(AnimRead, keys_on_later_lines_beziers_names_and_events) {
  Read r(
      "animation a 2 pingpong\n"
      "arm angle:\n"
      "0 0 bezier 0.25 -1 2 1.5,\n"
      "+ 1 -3 hold; 2 4\n"
      "face picture: 0 smile, 1 frown\n"
      "event 0 sound step 2\n"
      "event 2.000 cue done\n"
      "animation b 0.05 once\n"
      "arm angle: 0 1",
      nullptr);
  ASSERT_EQ(r.problem, nullptr) << r.line;
  const Machine& m = *r.m;
  ASSERT_EQ(m.trackCount, 3);
  EXPECT_EQ(m.tracks[0].keyCount, 3);
  EXPECT_EQ(m.partValueCount, 2);  // the second animation's arm angle shares the first's
  EXPECT_EQ(m.tracks[2].partValue, 0);
  ASSERT_EQ(m.bezierCount, 1);
  EXPECT_EQ(m.beziers[0].x1, 1024);
  EXPECT_EQ(m.beziers[0].y1, -kOne);
  EXPECT_EQ(m.beziers[0].x2, kOne);  // clamped
  EXPECT_EQ(m.keys[1].time, kOne);
  EXPECT_EQ(m.keys[1].value, -3 * kOne);
  EXPECT_EQ(m.keys[1].curve, kHold);
  EXPECT_EQ(m.partValues[1].named, 1);
  // Keys are stored in one list: the arm's three are 0 to 2 and the face's two are 3 and 4. A
  // named key keeps its name's hash as its value.
  EXPECT_EQ(static_cast<u32>(m.keys[4].value), fnv1a("frown"));
  ASSERT_EQ(m.eventCount, 2);
  EXPECT_EQ(m.events[0].volume, kOne);  // clamped
  EXPECT_EQ(m.events[0].sound, 1);
  EXPECT_EQ(m.events[1].sound, 0);
  EXPECT_TRUE(names(m, fnv1a("step")));
  EXPECT_FALSE(names(m, fnv1a("done")));  // a cue is not a sound
  EXPECT_EQ(animationNamed(m, fnv1a("b")), 1);
  EXPECT_EQ(animationNamed(m, fnv1a("c")), -1);
  EXPECT_EQ(m.animations[0].mode, kPingpong);
  EXPECT_EQ(m.animations[1].mode, kOnce);
}

TEST(AnimRead, numbers_read_exactly_within_range_and_refuse_beyond) {
  struct Case {
    const char* start;
    bool reads;
    Num value;
  };
  const Case cases[] = {
      {"100000", true, 100000 * kOne},
      {"524287.5", true, 2147481600},
      {"0.000122", true, 0},
      {"0.00013", true, 1},
      {"1.999999999", true, 2 * kOne},  // digits past the fifth are ignored
      {"-2.5", true, -10240},
      {"524287.99999", false, 0},
      {"524288", false, 0},
      {"1000009", false, 0},
      {"-1000009", false, 0},
      {"1.2.3", false, 0},
      {"-", false, 0},
      {"1e3", false, 0},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("number v ") + c.start;
    // Each number is read as a value's start in a machine text that also has a layer and a state.
    // A refused number gives the statement's usage message.
    Read r(nullptr, ("layer l\nstate s\n" + text).c_str());
    EXPECT_EQ(r.problem == nullptr, c.reads) << c.start;
    if (c.reads)
      EXPECT_EQ(r.m->values[0].start, c.value) << c.start;
    else
      EXPECT_STREQ(r.problem, "number NAME [START | = EXPRESSION]") << c.start;
  }
  // Every digit string up to 40 digits is read or refused without overflow.
  std::string digits;
  // Digits follow n * 7 % 10, so the strings grow to 40 digits. Each is read as an animation's
  // length in three forms: plain, negative, and with as many fraction digits. The only check is
  // Read's test of the machine rules.
  for (int n = 1; n <= 40; ++n) {
    digits += static_cast<char>('0' + (n * 7) % 10);
    for (const std::string& word : {digits, "-" + digits, digits + "." + digits}) {
      Read r(("animation a " + word).c_str(), nullptr);
      (void)r;
    }
  }
}

TEST(AnimRead, animations_text_problems) {
  struct Case {
    const char* text;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"animation wave 1\narm angle: 0 0 0.5 45 inout 1 0",
       "a curve: linear, hold, in, out, inout, anticipate, overshoot, spring or bezier X1 Y1 X2 Y2",
       2},
      {"animation a 1\narm angle: 0 0, 1.001 1", nullptr, 0},  // 4 units of slack
      {"animation a 1\narm angle: 0 0, 1.0013 1", "a key's time: from 0 to its animation's length",
       2},
      {"animation a 1\nevent 1.001 cue c", nullptr, 0},
      {"animation a 1\nevent 1.0013 cue c", "an event's time: from 0 to its animation's length", 2},
      {"animation a 0.05", nullptr, 0},
      {"animation a 0.04", "an animation's length: seconds (0.05 or more)", 1},
      {"animation a 3601", "an animation's length: seconds (0.05 or more)", 1},
      {"animation a 1\narm angle:\n0 1", nullptr, 0},
      {"animation a 1\narm angle:\n", "a part value with no keys", 0},
      {"animation a 1; animation a 2", "two animations of that name", 2},
      {"animation a", "animation NAME SECONDS [loop|once|pingpong]", 1},
      {"animation a 1 once more", "animation NAME SECONDS [loop|once|pingpong]", 1},
      {"animation a 1 twice", "a mode: loop, once or pingpong", 1},
      {"arm angle: 0 0", "an animation first: animation NAME SECONDS [MODE]", 1},
      {"# only a comment; still a comment\nanimation a 1 # ; here too\n0 0",
       "keys on their own: PART VALUE: TIME VALUE first", 3},
      {"animation a 1\nevent 0 sound", "event TIME sound NAME [VOLUME], or event TIME cue NAME", 2},
      {"animation a 1\nevent 0 play s", "an event: sound NAME or cue NAME", 2},
      {"animation a 1\nevent 0 cue s 1", "event TIME sound NAME [VOLUME, 0 to 1]", 2},
      {"animation a 1\nevent 0 sound s loud", "event TIME sound NAME [VOLUME, 0 to 1]", 2},
      {"animation a 1\nevent 0 sound s 1 2",
       "event TIME sound NAME [VOLUME], or event TIME cue NAME", 2},
      {"animation a 1\narm angle 0 0", "PART VALUE: TIME VALUE [CURVE], ... (or animation, event)",
       2},
      {"animation a 1\ntail angle: 0 0", "names a part it hasn't", 2},
      {"animation a 1\narm colour: 0 0", "not a value its parts take", 2},
      {"animation a 1\narm angle: 0 0\narm angle: 1 1", "that part's value twice in one animation",
       3},
      {"animation a 1\narm angle: 1 0, 0.5 1", "a track's times go up", 2},
      {"animation a 1\narm angle: 0 0, 0 1", nullptr, 0},  // equal times are allowed
      {"animation a 1\narm angle: 0, 1 1", "a key: TIME VALUE (a time and its value)", 2},
      {"animation a 1\narm angle: zero 0", "a key: TIME VALUE [CURVE], ...", 2},
      {"animation a 1\narm angle: 0 big", "a key's value: a number", 2},
      {"animation a 1\narm angle: 0 0 in 1 1", "keys: TIME VALUE [CURVE], with commas between", 2},
      {"animation a 1\narm angle: 0 0 bezier 0 0 1", "bezier: four numbers, X1 Y1 X2 Y2", 2},
  };
  for (const Case& c : cases) {
    Read r(c.text, nullptr);
    if (c.message) {
      EXPECT_STREQ(r.problem, c.message) << c.text;
      EXPECT_EQ(r.which, 0) << c.text;
      EXPECT_EQ(r.line, c.line) << c.text;
    } else {
      EXPECT_EQ(r.problem, nullptr) << c.text << ": " << r.problem;
    }
  }
}

// Idle is 1 s long and run 2 s, each holding the arm at one value.
constexpr const char* kTwo = "animation idle 1\narm angle: 0 0\nanimation run 2\narm angle: 0 1\n";

// Values are numbered in order of declaration, including late, which is read after the blend that
// names it: speed 0, level 1, ready 2, quiet 3, jump 4, plain 5, late 6. Only speed keeps an
// expression; "= 7" reads as a start of 7, and a true flag starts at kOne.
TEST(AnimRead, machine_values_layers_states_and_blends) {
  Read r(kTwo,
         "number speed = 0.5 * 2   # an expression\n"
         "number level 3; flag ready = true; flag quiet = false; trigger jump\n"
         "number plain = 7\n"
         "layer body\n"
         "state idle: idle speed 20\n"
         "blend moving by level: idle 0, run 1.5 speed 2\n"
         "state none\n"
         "layer top add\n"
         "state still\n"
         "blend later by late: idle 0 run 1\n"
         "number late\n");
  ASSERT_EQ(r.problem, nullptr) << r.line;
  const Machine& m = *r.m;
  ASSERT_EQ(m.valueCount, 7);
  EXPECT_EQ(m.expressionCount, 1);
  EXPECT_EQ(m.values[0].expression, 0);
  EXPECT_EQ(m.values[1].start, 3 * kOne);
  EXPECT_EQ(m.values[2].start, kOne);
  EXPECT_EQ(m.values[2].kind, kFlag);
  EXPECT_EQ(m.values[3].expression, kNoExpression);
  EXPECT_EQ(m.values[4].kind, kTrigger);
  EXPECT_EQ(m.values[5].start, 7 * kOne);
  EXPECT_EQ(m.values[5].expression, kNoExpression);
  ASSERT_EQ(m.layerCount, 2);
  // States are kept in one list across layers, so top's first state is index 3, after body's
  // three. Idle's speed of 20 is held to 16. blendValue is a value index (1 is level), and the
  // entry at 1.5 reads as 6144. Names sit in one buffer at an offset and length.
  EXPECT_EQ(m.layers[0].stateCount, 3);
  EXPECT_EQ(m.layers[1].firstState, 3);
  EXPECT_EQ(m.layers[1].additive, 1);
  EXPECT_EQ(m.states[0].speed, 16 * kOne);
  EXPECT_EQ(m.states[1].type, kBlends);
  EXPECT_EQ(m.states[1].speed, 2 * kOne);
  EXPECT_EQ(m.states[1].blendValue, 1);
  EXPECT_EQ(m.states[1].entryCount, 2);
  EXPECT_EQ(m.entries[1].at, 6144);
  EXPECT_EQ(m.states[2].type, kNothing);
  EXPECT_EQ(m.states[4].blendValue, 6);  // by a value declared further down
  EXPECT_EQ(std::string(m.names + m.layers[1].nameOffset, m.layers[1].nameLength), "top");
  EXPECT_EQ(std::string(m.names + m.states[1].nameOffset, m.states[1].nameLength), "moving");
}

// The values are declared on the last line, so listeners index them as level 0, ready 1 and jump
// 2. A listener's part is -1 for self and the part's index otherwise. One "on" line makes one
// listener per item: firing jump, toggling ready and setting level to 2.
TEST(AnimRead, machine_listeners_and_transitions) {
  Read r(kTwo,
         "on press self: jump, toggle ready , level = 2\n"
         "on over arm: level=false\n"
         "layer body\n"
         "state a: idle\n"
         "entry -> b when ready\n"
         "a -> b when level > 1 && !ready when jump after 2 blend 0.5 after 1\n"
         "any -> exit if not ready\n"
         "state b: run\n"
         "number level; flag ready; trigger jump\n");
  ASSERT_EQ(r.problem, nullptr) << r.line << " " << r.problem;
  const Machine& m = *r.m;
  ASSERT_EQ(m.listenerCount, 4);
  EXPECT_EQ(m.listeners[0].action, kSetOne);
  EXPECT_EQ(m.listeners[0].value, 2);
  EXPECT_EQ(m.listeners[0].part, -1);
  EXPECT_EQ(m.listeners[1].action, kToggle);
  EXPECT_EQ(m.listeners[2].action, kSetNumber);
  EXPECT_EQ(m.listeners[2].number, 2 * kOne);
  EXPECT_EQ(m.listeners[3].event, kOver);
  EXPECT_EQ(m.listeners[3].part, 0);
  // Transition targets are state indices within the layer (b is 1), and after is -1 when none is
  // given. In the second transition, "&&" and a repeated "when" each add a condition, giving
  // three: level > 1, ready zero and jump not zero. A blend of 0.5 s is 30 ticks.
  ASSERT_EQ(m.transitionCount, 3);
  EXPECT_EQ(m.transitions[0].from, kFromEntry);
  EXPECT_EQ(m.transitions[0].to, 1);
  EXPECT_EQ(m.transitions[0].after, -1);
  const Transition& t = m.transitions[1];
  EXPECT_EQ(t.from, 0);
  EXPECT_EQ(t.conditionCount, 3);
  EXPECT_EQ(t.after, kOne);  // a later "after" replaces the earlier
  EXPECT_EQ(t.blendTicks, 30);
  EXPECT_EQ(m.conditions[t.firstCondition].test, kGreater);
  EXPECT_EQ(m.conditions[t.firstCondition].number, kOne);
  EXPECT_EQ(m.conditions[t.firstCondition + 1].test, kZero);
  EXPECT_EQ(m.conditions[t.firstCondition + 2].test, kNotZero);
  EXPECT_EQ(m.transitions[2].from, kFromAny);
  EXPECT_EQ(m.transitions[2].to, kExit);
}

TEST(AnimRead, machine_text_problems) {
  struct Case {
    const char* text;
    const char* message;
    int line;
  };
  const Case cases[] = {
      {"layer l\nstate a: idle\na -> a when x or y\nflag x; flag y",
       "or: write two transitions (the first that holds wins)", 3},
      {"layer l\nstate a: idle\na -> a when x || y\nflag x; flag y",
       "or: write two transitions (the first that holds wins)", 3},
      {"flag x\non press tail: x", "a listener names a part it hasn't (or self)", 2},
      {"layer l", "a layer with no states", 0},
      {"dance", "number, flag, trigger, layer, state, blend, FROM -> TO or on", 1},
      {"number", "number NAME, flag NAME or trigger NAME", 1},
      {"number a; number a", "two values of that name", 2},
      {"number scale", "a value named as one of its own properties: call it something else", 1},
      {"number size 1", "a value named as one of its own properties: call it something else", 1},
      {"trigger t 1", "a trigger has no value: it's fired", 1},
      {"number n 1 2", "number NAME [START | = EXPRESSION]", 1},
      {"layer", "layer NAME [add]", 1},
      {"layer l over", "layer NAME [add]", 1},
      {"state s", "a layer first: layer NAME", 1},
      {"layer l\nstate", "state NAME [: ANIMATION]", 2},
      {"layer l\nstate exit", "entry, any and exit are the machine's own: name it otherwise", 2},
      {"layer l\nstate s\nblend s by v: idle 0\nnumber v", "two states of that name in a layer", 3},
      {"layer l\nstate s\nlayer m\nstate s", nullptr, 0},
      {"layer l\nstate s idle", "state NAME: ANIMATION [speed N]", 2},
      {"layer l\nstate s: walk", "a state names an animation it hasn't", 2},
      {"layer l\nstate s: idle speed", "state NAME: ANIMATION [speed N]", 2},
      {"layer l\nstate s: idle pace 2", "state NAME: ANIMATION [speed N]", 2},
      {"layer l\nblend s by v idle 0", "blend NAME by VALUE: ANIMATION AT, ANIMATION AT ...", 2},
      {"trigger v\nlayer l\nblend s by v: idle 0", "a blend is by a number (or a flag) it has", 3},
      {"layer l\nblend s by v: idle 0", "a blend is by a number (or a flag) it has", 2},
      {"number v\nlayer l\nblend s by v: walk 0", "a blend names an animation it hasn't", 3},
      {"number v\nlayer l\nblend s by v: idle", "a blend: ANIMATION AT, with a number for each", 3},
      {"number v\nlayer l\nblend s by v: idle 1, run 1", "a blend's numbers go up", 3},
      {"number v\nlayer l\nblend s by v: ,", "a blend: ANIMATION AT, ANIMATION AT ...", 3},
      {"on press self x", "on press|down|up|over|out PART: NAME, ...", 1},
      {"on hit self: x", "on press, down, up, over or out", 1},
      {"on tap self: x", "a listener sets a value it hasn't", 1},
      {"flag x\non leave self: toggle", "toggle NAME", 2},
      {"flag x\non click self: x = y", "NAME = NUMBER", 2},
      {"s -> t", "a transition in a layer: layer NAME first", 1},
      {"layer l\nstate a\nb -> a", "a transition from a state its layer hasn't", 3},
      {"layer l\nstate a\na -> b", "a transition to a state its layer hasn't", 3},
      {"layer l\nstate a\na -> a soon", "FROM -> TO [when CONDITION] [after SHARE] [blend SECONDS]",
       3},
      {"layer l\nstate a\na -> a after -1",
       "FROM -> TO [when CONDITION] [after SHARE] [blend SECONDS]", 3},
      {"layer l\nstate a\na -> a blend",
       "FROM -> TO [when CONDITION] [after SHARE] [blend SECONDS]", 3},
      {"layer l\nstate a\na -> a blend 61", "blend: seconds", 3},
      {"layer l\nstate a\na -> a when after 1", "when: a condition", 3},
      {"layer l\nstate a\na -> a when !", "a condition: NAME, !NAME or NAME > N", 3},
      {"layer l\nstate a\na -> a when q",
       "a condition names a value it hasn't (number, flag, trigger)", 3},
      {"number q\nlayer l\nstate a\na -> a when q >", "a condition: NAME > NUMBER", 4},
      {"number q\nlayer l\nstate a\na -> a when q > r",
       "a condition compares a value with a number", 4},
      {"number q\nlayer l\nstate a\na -> a when q == true after 0 blend 0", nullptr, 0},
  };
  for (const Case& c : cases) {
    Read r(kTwo, c.text);
    if (c.message) {
      EXPECT_STREQ(r.problem, c.message) << c.text;
      EXPECT_EQ(r.which, 1) << c.text;
      EXPECT_EQ(r.line, c.line) << c.text;
    } else {
      EXPECT_EQ(r.problem, nullptr) << c.text << ": " << r.problem;
    }
  }
}

// 33 animations, 1537 keys, 25 values, 9 expression values, 7 layers, 65 states, 33 listeners and
// 129 transitions are each refused by a cap. An expression is measured from after "=": "0-1" plus
// 237 blanks makes 240 characters and reads, while one more blank is refused.
TEST(AnimRead, caps_and_long_lines) {
  struct Case {
    std::string animations, machine;
    const char* message;
  };
  auto repeat = [](int n, auto line) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line(i);
    return s;
  };
  // A line starting with a time carries the keys on, so each of the 1537 lines adds one key at its
  // own second within the 3600 s length.
  const std::string manyKeys = "animation a 3600\narm angle:\n" +
                               repeat(1537, [](int i) { return std::to_string(i) + " 0\n"; });
  // Everything after the "=" counts, blanks too.
  const std::string longExpression = "number e =0-1" + std::string(237, ' ') + "\n";
  const std::string tooLongExpression = "number e =0-1" + std::string(238, ' ') + "\n";
  const Case cases[] = {
      {repeat(33, [](int i) { return "animation a" + std::to_string(i) + " 1\n"; }), "",
       "too many animations"},
      {manyKeys, "", "too many keys"},
      {"animation a 1\narm angle: 0 0" + repeat(96, [](int) { return ", 0 0"; }), "",
       "too long a line (go on with the keys on the next: a line starting with a time)"},
      {"", repeat(25, [](int i) { return "number v" + std::to_string(i) + "\n"; }),
       "too many values"},
      {"", repeat(9, [](int i) { return "number v" + std::to_string(i) + " = 1 + 1\n"; }),
       "too many values bound to expressions"},
      {"", longExpression + "layer l\nstate s", nullptr},
      {"", tooLongExpression, "an expression: at most 240 characters"},
      {"", repeat(7, [](int i) { return "layer l" + std::to_string(i) + "\nstate s\n"; }),
       "too many layers"},
      {"", "layer l\n" + repeat(65, [](int i) { return "state s" + std::to_string(i) + "\n"; }),
       "too many states"},
      {"", "flag f\n" + repeat(33, [](int) { return "on down self: f\n"; }), "too many listeners"},
      {"", "layer l\nstate s\n" + repeat(129, [](int) { return "s -> s\n"; }),
       "too many transitions"},
      {"", "flag f\non down self: f" + repeat(186, [](int) { return " ,"; }), nullptr},
      {"", "flag f\non down self: f" + repeat(187, [](int) { return " ,"; }), "too long a line"},
      // Names keep their first 40 characters: 24 such states and a layer fill 1024.
      {"",
       "layer " + std::string(1000, 'n') + "\n" +
           repeat(
               24,
               [](int i) { return "state s" + std::to_string(i) + std::string(48, 'x') + "\n"; }),
       nullptr},
      {"",
       "layer " + std::string(1000, 'n') + "\n" +
           repeat(
               25,
               [](int i) { return "state s" + std::to_string(i) + std::string(48, 'x') + "\n"; }),
       "too many names"},
  };
  for (const Case& c : cases) {
    Read r(c.animations.c_str(), c.machine.c_str());
    if (c.message)
      EXPECT_STREQ(r.problem, c.message) << c.animations << c.machine;
    else
      EXPECT_EQ(r.problem, nullptr) << r.problem;
  }
}

// The expression after "=" keeps its leading blank, so " 1 +" is compiled here to get the same
// message. The test expects "not an expression" when the compiler offers no message.
TEST(AnimRead, an_expression_that_does_not_compile_gives_the_compilers_message) {
  expr::Program program;
  const char* expected = nullptr;
  ASSERT_FALSE(expr::compile(" 1 +", program, &expected));
  Read r(nullptr, "number n = 1 +");
  EXPECT_STREQ(r.problem, expected ? expected : "not an expression");
  EXPECT_EQ(r.line, 1);
}

// A second read into the same machine, with an empty machine text, leaves no layers. It resets
// started to 0, pressed to -1, and both direct fields to kNoState.
TEST(AnimRead, a_read_starts_over) {
  Read r(kArm, "layer l\nstate s: wave\n");
  ASSERT_EQ(r.problem, nullptr);
  r.m->started = 1;
  r.m->held = 1;
  r.m->pressed = 3;
  int which = 0, line = 0;
  ASSERT_EQ(read(*r.m, kArm, "", fixtures::threeParts(), which, line), nullptr);
  EXPECT_EQ(r.m->layerCount, 0);
  EXPECT_EQ(r.m->started, 0);
  EXPECT_EQ(r.m->held, 1);  // the pointer's last state survives a read
  EXPECT_EQ(r.m->pressed, -1);
  EXPECT_EQ(r.m->direct, kNoState);
  EXPECT_EQ(r.m->snapshot.direct, kNoState);
}

// The test expects at, problem and centreOfMass to be among the names everyKind accepts, and size
// and the empty name not to be.
TEST(AnimRead, every_kind_names) {
  EXPECT_TRUE(everyKind(fnv1a("at")));
  EXPECT_TRUE(everyKind(fnv1a("problem")));
  EXPECT_TRUE(everyKind(fnv1a("centreOfMass")));
  EXPECT_FALSE(everyKind(fnv1a("size")));
  EXPECT_FALSE(everyKind(fnv1a("")));
}

}  // namespace anim_read_tests
}  // namespace vk::anim
