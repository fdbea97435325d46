// One-line expressions: the compiler from a formula of at most 240 characters to at most 64
// steps, and the stack machine that runs them. Drive, when and animation kinds compile when
// their text changes and run every tick; nothing here allocates or fails at run time.
#include "engine/script/expr.h"

#include "engine/core/hash.h"
#include "engine/script/run.h"

namespace vk::expr {

// Each row: name, argument count; the index is the call's function.
constexpr FnInfo kFnInfo[kFunctions] = {
    {"min", 2}, {"max", 2}, {"clamp", 3}, {"mix", 3},   {"step", 2}, {"smooth", 3},
    {"sin", 1}, {"cos", 1}, {"noise", 1}, {"floor", 1}, {"mod", 2},  {"abs", 1},
};

namespace {

// Largest whole part a literal may have; number() fails as soon as the digits read pass it, so
// "500001" fails on its last digit while "500000.9" is still taken.
constexpr Num kMaxWhole = 500000;
// Fraction digits after the sixth are read past but add nothing, which keeps h below 10^6 and d at
// most 10^6 in number().
constexpr int kMaxFraction = 6;  // digits that count
// Highest component a property may name, checked digit by digit in property(): "self.pos.16"
// fails, "self.pos.15" is taken.
constexpr int kMaxComponent = 15;

// Messages handed back through compile's error; fail() keeps only the first one set, so the
// earliest problem found is the one reported.
constexpr char kEmpty[] = "it's empty";
constexpr char kTooLongText[] = "too long: at most 240 characters";
constexpr char kLeftOver[] = "something left over at the end";
constexpr char kTooDeep[] = "too deep";
constexpr char kNoColon[] = "a ? without its :";
constexpr char kTooManySteps[] = "too long: at most 64 steps";
constexpr char kNoClose[] = "a ) missing";
constexpr char kNoOperand[] = "something that isn't a number, a name or a bracket";
constexpr char kEndsSoon[] = "it ends too soon";
constexpr char kTooBig[] = "a number too big (at most 500000)";
constexpr char kNoBracket[] = "a ] missing";
constexpr char kEmptyBracket[] = "an empty [ ]";
constexpr char kBracketProperty[] = "[id] needs a property: [ball-body].velocity";
constexpr char kNoFunction[] =
    "no such function (min max clamp mix step smooth sin cos noise floor mod abs)";
constexpr char kArguments[] = "a function given the wrong number of things";
constexpr char kSelfProperty[] = "self needs a property: self.level";
constexpr char kTooManyNames[] = "too many names: at most 8";
constexpr char kNoProperty[] = "a property's name missing after .";
constexpr char kComponent[] = "a property's numbers go up to 15";

struct Compare {
  const char* token;
  Op op;
};
// Tried in this order, so that "<=" is not read as "<".
constexpr Compare kCompare[] = {
    {"<=", kLessOrEqual}, {">=", kGreaterOrEqual}, {"==", kEqual}, {"!=", kNotEqual},
    {"<", kLess},         {">", kGreater},
};

// Only space, tab and newline are skipped; any other byte, a carriage return among them, stops the
// parse as an operand error or as something left over.
bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
// Letters and '_' start a name; digits may follow only after its first character, in named() and
// property().
bool letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Names longer than kMaxName characters hash only their first kMaxName, so two long names that
// agree that far become the same reference.
u32 hashName(const char* at, int length) {
  return fnv1a(at, static_cast<std::size_t>(length < kMaxName ? length : kMaxName));
}

// Recursive descent over the text at p, writing steps and refs straight into out. Every method
// returns false once an error is set and every caller stops at the first false, so a failed parse
// leaves a partial program that compile() then empties.
struct Parser {
  const char* p;
  Program& out;
  const char* error = nullptr;
  int depth = 0;

  // Keeps the first message and always returns false, so callers can write `return fail(...)` or
  // `x || fail(...)`.
  bool fail(const char* message) {
    if (error == nullptr) error = message;
    return false;
  }
  void skip() {
    while (blank(*p)) ++p;
  }
  // Skips blanks, then takes the token when it is next; a lone "!", "<", "=" or ">" is not
  // taken when "=" follows it.
  bool eat(const char* token) {
    skip();
    int n = 0;
    while (token[n] != 0 && p[n] == token[n]) ++n;
    // A partial match moves nothing: p advances only after the whole token has matched.
    if (token[n] != 0) return false;
    if (n == 1 && (token[0] == '!' || token[0] == '<' || token[0] == '=' || token[0] == '>') &&
        p[1] == '=') {
      return false;
    }
    p += n;
    return true;
  }
  // The 65th emit fails instead of writing past steps. Each step's jump starts at 0; ternary()
  // patches the two it needs.
  bool emit(Op op, u8 arg = 0, i32 value = 0) {
    if (out.count >= kMaxSteps) return fail(kTooManySteps);
    out.steps[out.count++] = Step{op, arg, 0, value};
    return true;
  }
  // Depth counts the expressions and operands open at once: a bracket adds two, a prefix
  // one.
  bool enter() {
    ++depth;
    return depth <= kMaxDepth || fail(kTooDeep);
  }

  // COND ? A : B compiles to COND, JumpIfFalse, A, Jump, B, each jump patched once its target
  // exists. For "a ? 1 : 2" the steps are name, JumpIfFalse, 1, Jump, 2: the first jump is set to
  // 4 (the else side) and the second to 5 (the end). The else side calls ternary() again, so "a ?
  // b : c ? d : e" nests to the right.
  bool ternary() {
    if (!enter() || !orList()) return false;
    if (eat("?")) {
      const int test = out.count;
      if (!emit(kJumpIfFalse) || !ternary()) return false;
      const int skipOver = out.count;
      if (!eat(":")) return fail(kNoColon);
      if (!emit(kJump)) return false;
      out.steps[test].jump = static_cast<u16>(out.count);
      if (!ternary()) return false;
      out.steps[skipOver].jump = static_cast<u16>(out.count);
    }
    --depth;
    return true;
  }
  // Both sides are always computed; kOr then gives kOne or 0, never either operand itself.
  bool orList() {
    if (!conjunction()) return false;
    while (eat("||")) {
      if (!conjunction() || !emit(kOr)) return false;
    }
    return true;
  }
  bool conjunction() {
    if (!comparison()) return false;
    while (eat("&&")) {
      if (!comparison() || !emit(kAnd)) return false;
    }
    return true;
  }
  // At most one comparison: in "a < b < c" the second "<" is not taken here, and compile() reports
  // it as left over.
  bool comparison() {
    if (!sum()) return false;
    for (const Compare& c : kCompare) {
      if (eat(c.token)) return sum() && emit(c.op);
    }
    return true;
  }
  // Left-associative: "a - b - c" emits a, b, Subtract, c, Subtract. The operator is read by hand,
  // since '+' and '-' need no lookahead.
  bool sum() {
    if (!product()) return false;
    for (;;) {
      skip();
      const char c = *p;
      if (c != '+' && c != '-') return true;
      ++p;
      if (!product() || !emit(c == '+' ? kAdd : kSubtract)) return false;
    }
  }
  bool product() {
    if (!unary()) return false;
    for (;;) {
      skip();
      const char c = *p;
      if (c != '*' && c != '/' && c != '%') return true;
      ++p;
      if (!unary() || !emit(c == '*' ? kMultiply : c == '/' ? kDivide : kRemainder)) return false;
    }
  }

  // Each operand opens one level of depth, so long runs of prefixes and brackets reach kMaxDepth
  // and fail rather than recurse without end.
  bool unary() {
    if (!enter() || !operand()) return false;
    --depth;
    return true;
  }

  bool operand() {
    skip();
    // A minus here is a prefix, so "2*-3" parses and "--x" is two negations.
    if (*p == '-') {
      ++p;
      return unary() && emit(kNegate);
    }
    // "!=" where an operand should be is not a not; it falls through to the kNoOperand error.
    if (*p == '!' && p[1] != '=') {
      ++p;
      return unary() && emit(kNot);
    }
    if (*p == 0) return fail(kEndsSoon);
    // ".5" is a number; a lone "." is not.
    if (digit(*p) || (*p == '.' && digit(p[1]))) return number();
    if (*p == '(') {
      ++p;
      if (!ternary()) return false;
      // eat() skips blanks, so "( a )" closes.
      return eat(")") || fail(kNoClose);
    }
    if (*p == '[') return bracket();
    if (letter(*p)) return named();
    return fail(kNoOperand);
  }

  bool number() {
    i64 whole = 0;
    while (digit(*p)) {
      whole = whole * 10 + (*p++ - '0');
      if (whole > kMaxWhole) return fail(kTooBig);
    }
    // h collects at most six fraction digits and d is 10 to the power of their count.
    i64 h = 0, d = 1;
    if (*p == '.') {
      ++p;
      for (int n = 0; digit(*p); ++p, ++n) {
        if (n >= kMaxFraction) continue;
        h = h * 10 + (*p - '0');
        d *= 10;
      }
    }
    // (h*8192 + d) / (2*d) is h/d in 1/4096 steps, rounded half up: ".5" gives h=5, d=10 and
    // (40960+10)/20 = 2048; "5." leaves h=0, d=1 and adds 0.
    return emit(kNumber, 0, static_cast<i32>(whole * kOne + (h * 8192 + d) / (2 * d)));
  }

  // Every name written takes a ref of its own, a repeat too: "x + x" uses two of the eight. The
  // step's arg is that ref's index.
  bool reference(u32 target, u32 property, u8 component) {
    if (out.refCount >= kMaxRefs) return fail(kTooManyNames);
    out.refs[out.refCount] = Ref{target, property, component};
    return emit(kName, out.refCount++);
  }

  // After the dot: the property's name and, when ".DIGITS" follows, its component.
  bool property(u32 target) {
    if (!letter(*p)) return fail(kNoProperty);
    const char* name = p;
    while (letter(*p) || digit(*p)) ++p;
    const u32 hash = hashName(name, static_cast<int>(p - name));
    int component = 0;
    // The component needs digits straight after the dot: "self.pos.2" takes component 2, while in
    // "self.pos." the dot stays and compile() reports it as left over.
    if (*p == '.' && digit(p[1])) {
      ++p;
      while (digit(*p)) {
        component = component * 10 + (*p++ - '0');
        if (component > kMaxComponent) return fail(kComponent);
      }
    }
    return reference(target, hash, static_cast<u8>(component));
  }

  // Everything up to the first ']' is the name, blanks and hyphens included, so "[ball-body]"
  // names a target no bare name can spell; the dot must follow the ']' at once.
  bool bracket() {
    const char* name = ++p;
    while (*p != 0 && *p != ']') ++p;
    if (*p == 0) return fail(kNoBracket);
    if (p == name) return fail(kEmptyBracket);
    const u32 target = hashName(name, static_cast<int>(p - name));
    ++p;
    if (*p != '.') return fail(kBracketProperty);
    ++p;
    return property(target);
  }

  bool named() {
    const char* name = p;
    while (letter(*p) || digit(*p)) ++p;
    const int length = static_cast<int>(p - name);
    // True only when the name read equals word exactly: "mins" does not match "min".
    const auto is = [&](const char* word) {
      int n = 0;
      while (n < length && word[n] == name[n]) ++n;
      return n == length && word[n] == 0;
    };
    // Blanks are skipped before both the "(" of a call and the "." of a property; after the dot
    // the property's name must follow at once.
    skip();
    if (*p == '(') {
      ++p;
      int fn = -1;
      for (int i = 0; i < kFunctions; ++i) {
        if (is(kFnInfo[i].name)) fn = i;
      }
      if (fn < 0) return fail(kNoFunction);
      int given = 0;
      // An empty list gives 0 arguments, which no function in kFnInfo takes, so "sin()" fails on
      // the count.
      if (!eat(")")) {
        do {
          if (!ternary()) return false;
          ++given;
        } while (eat(","));
        if (!eat(")")) return fail(kNoClose);
      }
      if (given != kFnInfo[fn].arguments) return fail(kArguments);
      return emit(kCall, static_cast<u8>(fn), given);
    }
    const bool self = is("self");
    if (*p == '.') {
      ++p;
      // The target of self is 0, the value Ref keeps for self; any other name before the dot
      // becomes its hash.
      return property(self ? 0 : hashName(name, length));
    }
    // time and clock are read only as bare names; "time.x" was already taken above as a property
    // of a target called time.
    if (is("time")) return emit(kTime);
    if (is("clock")) return emit(kClock);
    const u32 target = hashName(name, length);
    // A bare name whose hash is 0 is refused along with self, since target 0 would read as self.
    if (self || target == 0) return fail(kSelfProperty);
    return reference(target, 0, 0);
  }
};

// On the unsigned value, so the most negative number stays itself.
Num magnitude(Num x) {
  return x < 0 ? wrapNeg(x) : x;
}

// fn is the row of kFnInfo and a holds the arguments first to last; an index past the table gives
// 0.
Num call(int fn, const Num* a) {
  switch (fn) {
    case 0:
      return a[0] < a[1] ? a[0] : a[1];
    case 1:
      return a[0] > a[1] ? a[0] : a[1];
    case 2:
      // clamp(x, lo, hi) tests the low bound first: clamp(5, 0, 3) gives 3, and with crossed
      // bounds clamp(4, 5, 3) gives 5.
      return a[0] < a[1] ? a[1] : a[0] > a[2] ? a[2] : a[0];
    case 3:  // mix: b - a in 64 bits
      // a + t*(b - a), with t in 1/4096 steps: mix(0, 8192, 2048) gives 2048*8192 >> 12 = 4096.
      return wrapAdd(a[0], low32((i64{a[2]} * (i64{a[1]} - a[0])) >> 12));
    case 4:
      // step(edge, x) is kOne once x reaches edge, else 0.
      return a[1] >= a[0] ? kOne : 0;
    case 5: {  // smooth
      // Equal edges would make the divisor below 0, so smooth acts as a step at that edge.
      if (a[0] == a[1]) return a[2] >= a[1] ? kOne : 0;
      const i64 t = divClamp(wrapSub(a[2], a[0]), wrapSub(a[1], a[0]), 0, kOne);
      // (3 - 2t)·t², each product shifted back right by 12 as in mix.
      return static_cast<Num>(((3 * i64{kOne} - 2 * t) * ((t * t) >> 12)) >> 12);
    }
    case 6:
      // Only the argument's low 12 bits reach the angle, moved up four into 16 bits: 0x400 becomes
      // 0x4000, and 0x1000 wraps to 0.
      return vk::sin(static_cast<Angle>(static_cast<u32>(a[0]) << 4 & 0xffffu));
    case 7:
      // cos reads the sine 0x4000 further along the same 16-bit angle.
      return vk::sin(static_cast<Angle>(((static_cast<u32>(a[0]) << 4) + 0x4000u) & 0xffffu));
    case 8:
      return script::Run::noise(a[0]);
    case 9:
      // Clearing the low 12 bits of the two's-complement value rounds down for negatives too:
      // -0x800 becomes -0x1000.
      return a[0] & ~0xfff;
    case 10:
      return script::remainder(a[0], a[1]);
    case 11:
      return magnitude(a[0]);
    default:
      return 0;
  }
}

}  // namespace

bool compile(const char* text, Program& program, const char** error) {
  // Zeroing first leaves count, refCount and ok at 0 whatever the program held before.
  program = Program{};
  Parser parser{text, program};
  // At most one character past the limit is read to find a text too long.
  int length = 0;
  while (text != nullptr && length <= kMaxText && text[length] != 0) ++length;
  if (text == nullptr || length == 0) {
    parser.fail(kEmpty);
  } else if (length > kMaxText) {
    parser.fail(kTooLongText);
  } else if (parser.ternary()) {
    parser.skip();
    // Trailing blanks are allowed; anything else after a whole expression, such as a second
    // comparison or an unmatched ")", is reported as left over.
    if (*parser.p != 0) parser.fail(kLeftOver);
  }
  if (error != nullptr) *error = parser.error;
  if (parser.error != nullptr) {
    // count 0 and ok 0 are the two things run() checks, so a failed program runs as 0.
    program.count = 0;
    program.ok = 0;
    return false;
  }
  program.ok = 1;
  return true;
}

Num run(const Program& program, const World& world) {
  if (program.ok != 1 || program.count == 0) return 0;
  Num stack[kStackSize];
  int n = 0;
  // A push past kStackSize is dropped and a pop from an empty stack gives 0, so no program can
  // read or write outside the stack.
  const auto push = [&](Num v) {
    if (n < kStackSize) stack[n++] = v;
  };
  const auto pop = [&]() { return n > 0 ? stack[--n] : 0; };
  // Clamped so a count set by hand cannot index past steps.
  const int count = program.count < kMaxSteps ? program.count : kMaxSteps;
  for (int pc = 0; pc < count;) {
    const Step& s = program.steps[pc++];
    // kAdd through kOr are consecutive in Op, so one range test picks every two-operand step. The
    // right operand is popped first.
    if (s.op >= kAdd && s.op <= kOr) {
      // For "7 - 2" the stack holds 7, 2: a is 2, l is 7, and kSubtract pushes 5.
      const Num a = pop(), l = pop();
      Num v = 0;
      switch (s.op) {
        case kAdd:
          v = wrapAdd(l, a);
          break;
        case kSubtract:
          v = wrapSub(l, a);
          break;
        case kMultiply:
          v = mulNum(l, a);
          break;
        case kDivide:
          v = script::quotient(l, a);
          break;
        case kRemainder:
          v = script::remainder(l, a);
          break;
        case kLess:
          v = l < a ? kOne : 0;
          break;
        case kLessOrEqual:
          v = l <= a ? kOne : 0;
          break;
        case kGreater:
          v = l > a ? kOne : 0;
          break;
        case kGreaterOrEqual:
          v = l >= a ? kOne : 0;
          break;
        case kEqual:
          v = l == a ? kOne : 0;
          break;
        case kNotEqual:
          v = l != a ? kOne : 0;
          break;
        case kAnd:
          // Any nonzero value counts as true.
          v = l != 0 && a != 0 ? kOne : 0;
          break;
        default:
          v = l != 0 || a != 0 ? kOne : 0;
          break;
      }
      push(v);
      continue;
    }
    switch (s.op) {
      case kNumber:
        push(s.value);
        break;
      case kName: {
        // Without a reader, or with a ref index past the table, a name reads 0.
        const Num v = world.reader != nullptr && s.arg < kMaxRefs
                          ? world.reader(world.context, program.refs[s.arg])
                          : 0;
        push(v);
        break;
      }
      case kTime:
        push(world.seconds);
        break;
      case kClock:
        push(world.clock);
        break;
      case kNegate:
        push(wrapNeg(pop()));
        break;
      case kNot:
        push(pop() == 0 ? kOne : 0);
        break;
      case kJumpIfFalse:
        // A target at or past count ends the loop, and the run returns the stack's top.
        if (pop() == 0) pc = s.jump;
        break;
      case kJump:
        pc = s.jump;
        break;
      case kCall: {
        Num a[3] = {};
        // given is clamped to 0..3 so a holds every argument; popping from the last keeps a[0]
        // first: "min(1, 2)" gives a = {1, 2}.
        const int given = s.value < 0 ? 0 : s.value > 3 ? 3 : s.value;
        for (int i = given - 1; i >= 0; --i) a[i] = pop();
        push(call(s.arg, a));
        break;
      }
      default:
        break;
    }
  }
  // An empty stack ends as 0.
  return n > 0 ? stack[n - 1] : 0;
}

}  // namespace vk::expr
