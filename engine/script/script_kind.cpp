// The "script" kind: an entity whose code compiles when it is made and again when its text
// changes, whose machine lives in the scene's arena, and whose problem shows what went wrong.
// The scene calls its make and step hooks through the kind registry.
#include <cstring>
#include <new>

#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/script/script.h"

namespace vk::schema {

// The kind's own help text, declared extern in script.h beside the property rows that follow; each
// row's last string is the help for that one property.
constexpr char kScriptHelp[] =
    "Code that runs on the screen (SCRIPTING.md): a small JavaScript in the engine's own "
    "numbers, for what drives and whens can't say (loops, lists, things made while it plays). "
    "Every screen gets the same answer; it always finishes. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kScript[kScriptRows] = {
    {"code", kTypeText, 0, 0, "", "",
     "Its code (SCRIPTING.md): a small JavaScript, in the engine's numbers. let or const at the "
     "top (let a = 1, b = 2; a list: let things = [] holds 64, list(24) holds 24, let targets = "
     "[entity(\"t-1\"), entity(\"t-2\")]), function (called before it's written too), and "
     "handlers: on start, on tick, every SECONDS, on press \"ACTION\", on key \"a\", on cue "
     "\"NAME\" (a sequence's marker or mapping); players round one screen, each with their own "
     "phone: on join (p) and on leave (p) (p: their number, 1 to 16), on key \"a\" (p) (each "
     "player's own A), player(p).a, player2.x, player(p).name, player(p).in, players.count, "
     "player(p).team and player(p).screen (in a match across big screens: the same on every "
     "screen); in screen { } only, this screen's own: here.screen, here.team, player(p).local. "
     "Values: numbers, words, things (an id: score, entity(\"an-id\"), self; an id with a - is "
     "always entity(\"health-1\"): health-1 is a minus), lists (written anywhere: [x, 2, 3]; one "
     "written in a function is the same list each time it's reached), null. if, for (;;), for "
     "(const x of list), while, with or without { }; a return at a line's end returns nothing; "
     "===, i++, hp[i] -= 1; Math.min, Math.sqrt... (Math.sin and Math.cos in radians; sin(x) "
     "and cos(x) in turns). A thing's properties read and set (score.text = \"Score \" + "
     "points; d.at[1] -= 0.02; d.at = [x, y, 0]; d.fill = colour, a list of numbers); "
     "make(\"a-thing\") copies one (shown; up to 64 of each at once), remove(it) hides it again; "
     "send(\"over\", points) tells the server; sound(\"name\", volume, from) plays a short "
     "sound at once (the base library's or yours: volume 0 to 1, from a thing: quieter far "
     "off); pathTo(thing, x, y, z) whether there's a way from it to there round what's solid "
     "(1, or 0: only as near as it gets), pathLength() how long it was, reachable(x1, y1, z1, "
     "x2, y2, z2) the same between two points (16 a tick: LEVELS.md). Blocks: shared { } and "
     "screen { } run here; server { } never does. screen { } draws: it reads what's shared but "
     "never changes it (no shared names or lists, make, remove, send, random, server calls; its "
     "own names and functions, and things' properties, its looks), on a budget of its own. A "
     "budget of steps a tick, the same on every screen. Up to 60 KB."},
    {"problem", kTypeText, 0, 0, "", "",
     "What's wrong with it, if anything (written by the screen: a line and why, or the step it "
     "stopped at)."},
    {"sounds", kTypeNames, 0, 0, "", "",
     "The short sounds it plays (sound()), by name, so screens hold them before they're "
     "needed: those its code names in words (sound(\"shot\")) are found by themselves; list "
     "here any it makes up as it goes (\"step-\" + n)."},
};

}  // namespace vk::schema

namespace vk::script {

using namespace literals;

namespace {

// Shown both when prepare finds the arena short and when compile fails without a line or a
// message, such as when the scene has no arena.
constexpr char kNoRoom[] = "no room for it";
// Property keys are hashed at compile time with the _h literal, so load and the problem writes
// compare plain u32 values.
constexpr u32 kCode = "code"_h;
constexpr u32 kProblem = "problem"_h;

// Appends text to a problem of at most 79 characters.
struct ProblemText {
  // Room for 79 characters and the terminator; add stops copying at 79, so text[length] always
  // stays inside the array and the text is always terminated.
  char text[kProblemBytes] = {};
  int length = 0;
  void add(const char* part) {
    for (const char* p = part; *p != 0 && length < kProblemBytes - 1; ++p) text[length++] = *p;
    text[length] = 0;
  }
  // Digits come out least significant first and are then reversed, e.g. 120 collects '0','2','1'
  // and adds "120"; twelve bytes hold the ten digits of any u32 and the terminator. Only line
  // numbers of 1 and up are passed here.
  void addNumber(i32 n) {
    char digits[12];
    int k = 0;
    u32 v = static_cast<u32>(n);
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    char reversed[12];
    for (int i = 0; i < k; ++i) reversed[i] = digits[k - 1 - i];
    reversed[k] = 0;
    add(reversed);
  }
};

// At most 79 characters and the terminator.
void copyProblem(char* to, const char* from) {
  // The same 79-character limit as ProblemText, so shownProblem can be compared with strcmp
  // against the texts built there.
  int n = 0;
  for (; from[n] != 0 && n < kProblemBytes - 1; ++n) to[n] = from[n];
  to[n] = 0;
}

// Keeps a copy of what the problem property now says, so later calls can skip writing the same
// text again.
void show(Space& space, Entity& entity, ScriptState& state, const char* text) {
  copyProblem(state.shownProblem, text);
  space.setText(entity.id, kProblem, text);
}

// Valid only after scriptMake has constructed a ScriptState in the entity's state block.
ScriptState& stateOf(Entity& entity) {
  return *static_cast<ScriptState*>(entity.state);
}

// Compiles and prepares when the text changed, or when the last try failed.
void load(Space& space, Entity& entity, ScriptState& state) {
  // A missing code text counts as empty: length 0 and the hash of no bytes.
  const char* text = entity.props.text(kCode);
  const u64 length = text != nullptr ? std::strlen(text) : 0;
  const u32 hash = fnv1a(text != nullptr ? text : "", length);
  // An unchanged text returns early only while the program is ok, so a failed compile or prepare
  // is retried on each later load even when the text is the same.
  if (hash == state.codeHash && length == state.codeLength && state.machine.program.ok) return;

  state.codeHash = hash;
  state.codeLength = static_cast<u32>(length);
  Program program;
  Problem problem;
  // Clearing the machine first leaves program.ok at 0 whenever anything below fails, so scriptStep
  // stops stepping the old machine.
  std::memset(static_cast<void*>(&state.machine), 0, sizeof state.machine);

  if (space.arena != nullptr &&
      compile(text, length, Side::screen, *space.arena, program, problem)) {
    if (prepare(state.machine, program, *space.arena)) {
      // The problem property is rewritten only when a problem was shown, so a good reload over a
      // clean state writes nothing.
      if (state.shownProblem[0] != 0) {
        state.shownProblem[0] = 0;
        space.setText(entity.id, kProblem, " ");
      }
      return;
    }
    if (std::strcmp(state.shownProblem, kNoRoom) != 0) show(space, entity, state, kNoRoom);
    return;
  }

  ProblemText shown;
  if (problem.line >= 1 && problem.message[0] != 0) {
    shown.add("line ");
    shown.addNumber(problem.line);
    shown.add(": ");
    shown.add(problem.message);
  } else {
    shown.add(kNoRoom);
  }
  // Written only when it differs from what is shown, so retries that fail the same way leave the
  // property alone.
  if (std::strcmp(shown.text, state.shownProblem) != 0) show(space, entity, state, shown.text);
}

}  // namespace

void scriptMake(Space& space, Entity& entity) {
  if (entity.state == nullptr) return;
  // The memset covers all 784 bytes, which the static_assert in script.h keeps at least
  // sizeof(ScriptState). It also zeroes the nonzero defaults (random 1, rayPart -1), and codeHash,
  // codeLength and ok all start at 0. Because ok is 0, the first load always compiles.
  ScriptState* state = ::new (entity.state) ScriptState;
  std::memset(static_cast<void*>(state), 0, kScriptStateBytes);
  load(space, entity, *state);
}

void scriptStep(Space& space, Entity& entity, u16) {
  if (entity.state == nullptr) return;
  ScriptState& state = stateOf(entity);
  // Tick 0 and every 30th tick after it reload, so an edited text takes effect within 30 ticks and
  // a failed load is retried at that rate.
  if (space.tick % 30 == 0) load(space, entity, state);
  if (state.machine.program.ok != 1) return;
  // Cleared each tick so only a failure of this tick's step counts.
  state.runProblem[0] = 0;
  step(state.machine, space, entity, state.runProblem, kProblemBytes);
  // A run problem stays shown until a load replaces it.
  if (state.runProblem[0] != 0 && std::strcmp(state.runProblem, state.shownProblem) != 0) {
    // A failure that repeats every tick with the same text writes the property once.
    copyProblem(state.shownProblem, state.runProblem);
    space.setText(entity.id, kProblem, state.runProblem);
  }
}

}  // namespace vk::script
