// The "when" kind: a reaction written as data. On a press, a cue, an expression becoming true
// or a period it makes up to six assignments together and can tell the server an action.
// Texts are parsed and compiled only when they change.
#include <cstring>
#include <string_view>

#include "engine/characters/numbers.h"
#include "engine/characters/reactive.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::schema {

constexpr char kWhenHelp[] =
    "A reaction written as data: on a press, a cue, an expression becoming true or every so "
    "many seconds, up to six assignments made together, and an action told to the server as if "
    "a button were pressed. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kWhen[kWhenRows] = {
    {"press", kTypeChoice, 0, 0, "", "",
     "A button's action: it reacts the tick after a panel with that action is pressed."},
    {"cue", kTypeChoice, 0, 0, "", "", "A cue: it reacts the tick after the cue is raised."},
    {"if", kTypeText, 0, 0, "", "",
     "An expression: it reacts as this becomes true, not again until it has been false."},
    {"every", kTypeNumber, 0, 0, "", "", "It reacts each time that many seconds pass."},
    {"then", kTypeTexts, 0, 0, "", "",
     "The assignments, made together, at most 6: TARGET.PROP = EXPR or TARGET.PROP.N = EXPR "
     "(TARGET: an id, [an-id], or self). A text property takes the number as words."},
    {"send", kTypeChoice, 0, 0, "", "",
     "An action told to the server as if a button were pressed."},
    {"with", kTypeTexts, 0, 0, "", "",
     "Up to two expressions whose numbers go with send, worked out before the assignments."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

constexpr int kMostTarget = 63;
constexpr int kMostBracketed = 62;
constexpr int kMostProperty = 47;
constexpr int kMostComponent = 15;

// Each text of a texts property in order, empty ones included: a line left empty between
// rules is skipped, not the end of the list. The empty strings after the last text are the
// record's padding, and a string without its zero byte inside the record is never read.
template <class Each>
void eachText(const Props& props, u32 key, Each each) {
  const Prop* r = props.find(key);
  if (r == nullptr || r->type != kPropText) return;
  const char* at = reinterpret_cast<const char*>(r->payload());
  const char* end = at + 4u * r->words();
  const char* last = end;  // just past the last text's last character
  while (last > at && last[-1] == 0) --last;
  while (at < last) {
    const void* zero = std::memchr(at, 0, static_cast<std::size_t>(end - at));
    if (zero == nullptr) return;
    each(at);
    at = static_cast<const char*>(zero) + 1;
  }
}

// The hash of every text of a texts property in order, so that any change is seen.
u32 textsHash(const Props& props, u32 key) {
  u32 h = kFnv32Basis;
  eachText(props, key, [&h](const char* text) { h = (h ^ textHash(text)) * kFnv32Prime; });
  return h;
}

bool ends(char c) {
  return c == 0 || c == ' ' || c == '.' || c == '=';
}

// Where the assignment's "=" is: not part of "==", "<=", ">=" or "!="; -1 for none.
int assignment(const char* s) {
  for (int i = 0; s[i] != 0; ++i) {
    if (s[i] != '=' || s[i + 1] == '=') continue;
    if (i > 0 && (s[i - 1] == '<' || s[i - 1] == '=' || s[i - 1] == '>' || s[i - 1] == '!')) {
      continue;
    }
    return i;
  }
  return -1;
}

// Parses one "TARGET.PROP[.N] = EXPR" into the rule; false drops the text.
bool parseRule(const char* s, WhenRule& rule) {
  const int eq = assignment(s);
  if (eq < 0) return false;
  int at = 0;
  while (s[at] == ' ') ++at;
  std::string_view target;
  if (s[at] == '[') {
    int end = at + 1;
    while (s[end] != 0 && s[end] != ']' && end - at - 1 < kMostBracketed + 1) ++end;
    const int length = end - at - 1;
    if (s[end] != ']' || length < 1 || length > kMostBracketed) return false;
    target = std::string_view(s + at + 1, static_cast<std::size_t>(length));
    at = end + 1;
  } else {
    int end = at;
    while (!ends(s[end]) && end - at < kMostTarget + 1) ++end;
    if (end - at > kMostTarget) return false;
    target = std::string_view(s + at, static_cast<std::size_t>(end - at));
    at = end;
  }
  if (target.empty() || s[at] != '.') return false;
  ++at;
  int end = at;
  while (!ends(s[end]) && end - at < kMostProperty + 1) ++end;
  if (end == at || end - at > kMostProperty) return false;
  const std::string_view property(s + at, static_cast<std::size_t>(end - at));
  at = end;
  int component = 0;
  if (s[at] == '.') {
    ++at;
    if (s[at] < '0' || s[at] > '9') return false;
    for (; s[at] >= '0' && s[at] <= '9'; ++at) {
      // Past 15 it is dropped anyway; the count stops growing there.
      if (component <= kMostComponent) component = component * 10 + (s[at] - '0');
    }
  }
  while (s[at] == ' ') ++at;
  if (at != eq || component > kMostComponent) return false;
  rule.target = target == "self" ? 0 : fnv1a(target);
  rule.prop = fnv1a(property);
  rule.component = static_cast<u8>(component);
  return expr::compile(s + eq + 1, rule.program, nullptr);
}

// Brings the compiled forms up to date with their texts.
void refresh(const Props& props, WhenState& state) {
  const char* condition = props.text("if"_h);
  const u32 ifHash = textHash(condition);
  if (ifHash != state.ifHash) {
    state.ifHash = ifHash;
    // A missing "if" compiles as an error and never fires.
    if (condition == nullptr || !expr::compile(condition, state.ifProgram, nullptr)) {
      state.ifProgram.ok = 0;
    }
  }
  const u32 thenHash = textsHash(props, "then"_h);
  if (thenHash != state.thenHash) {
    state.thenHash = thenHash;
    state.ruleCount = 0;
    eachText(props, "then"_h, [&state](const char* text) {
      if (text[0] == 0 || state.ruleCount >= kMostRules) return;
      if (parseRule(text, state.rules[state.ruleCount])) state.ruleCount += 1;
    });
  }
  const u32 withHash = textsHash(props, "with"_h);
  if (withHash != state.withHash) {
    state.withHash = withHash;
    state.withCount = 0;
    eachText(props, "with"_h, [&state](const char* text) {
      if (text[0] == 0 || state.withCount >= kMostWiths) return;
      if (expr::compile(text, state.withPrograms[state.withCount], nullptr)) state.withCount += 1;
    });
  }
}

}  // namespace

void whenMake(Space&, Entity& e) {
  *static_cast<WhenState*>(e.state) = WhenState();
}

void whenStep(Space& space, Entity& e, u16) {
  auto* state = static_cast<WhenState*>(e.state);
  if (state == nullptr) return;
  const Props& props = e.props;
  refresh(props, *state);

  const parts::ReadContext context{&space, &e, false};
  const expr::World world = exprWorld(space, context);
  const u32 press = props.name("press"_h, 0);
  const bool pressed =
      press != 0 && space.pressed.tick + 1 == space.tick && space.pressed.action == press;
  bool fired = pressed;
  const u32 cue = props.name("cue"_h, 0);
  if (cue != 0 && !pressed) fired = space.cueHeard(cue);
  // Every tick, so that a rising edge is caught even when another trigger fired.
  if (state->ifProgram.ok != 0) {
    const Num value = expr::run(state->ifProgram, world);
    if (value != 0 && !fired) fired = state->lastIf == 0;
    state->lastIf = value != 0;
  }
  if (props.find("every"_h) != nullptr) {
    const i64 ticks = (static_cast<i64>(props.num("every"_h, 0)) * 60) >> 12;
    const u32 period = ticks < 1 ? 1u : static_cast<u32>(ticks);
    if (state->nextTick == 0) state->nextTick = space.tick + period;
    if (space.tick >= state->nextTick) {
      state->nextTick = space.tick + period;
      fired = true;
    }
  }
  if (!fired) return;

  // Every value before anything is written, so that rules may swap values.
  Num values[kMostRules] = {};
  for (int i = 0; i < state->ruleCount; ++i) values[i] = expr::run(state->rules[i].program, world);
  Num withs[kMostWiths] = {};
  for (int i = 0; i < state->withCount; ++i) withs[i] = expr::run(state->withPrograms[i], world);
  for (int i = 0; i < state->ruleCount; ++i) {
    const WhenRule& rule = state->rules[i];
    Entity* target = rule.target == 0 ? &e : space.find(rule.target);
    if (target != nullptr) parts::writeNumber(*target, rule.prop, rule.component, values[i]);
  }
  const u32 send = props.name("send"_h, 0);
  if (send != 0) {
    space.outgoing = {e.id, send, state->withCount, {withs[0], withs[1]}};
  }
}

}  // namespace vk
