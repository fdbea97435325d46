// Texts for hostile-input tests of scripts: tokens of the whole language, a corpus of
// scripts that use every part of it, and random and mutated texts made from them with a
// caller's seeded generator. The compile and run fuzz tests share them.
#pragma once

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

namespace vk::script::fuzzing {

// Most tokens end in a space so that joined tokens stay separate words; those without one, such as
// the call openers, the dotted prefixes, "list", "#", the lone quote and the backslash, run
// straight into whatever follows, and lone brackets and quotes leave a text unbalanced.
inline constexpr const char* kTokens[] = {
    "let ",    "const ",   "var ",    "function ", "on ",      "every ",    "if ",        "else ",
    "while ",  "for ",     "of ",     "return ",   "break ",   "continue ", "shared ",    "screen ",
    "server ", "start ",   "tick ",   "press ",    "key ",     "join ",     "leave ",     "swipe ",
    "tap ",    "cue ",     "enter ",  "list",      "null ",    "true ",     "self ",      "here ",
    "touch ",  "clock ",   "time ",   "x ",        "y ",       "f ",        "a-b ",       "0 ",
    "1 ",      "0.5 ",     "500000 ", "\"a\" ",    "'up' ",    "`w` ",      "\"start\" ", "{ ",
    "} ",      "( ",       ") ",      "[ ",        "] ",       "; ",        ", ",         ". ",
    "= ",      "== ",      "!== ",    "+= ",       "++ ",      "-- ",       "+ ",         "- ",
    "* ",      "/ ",       "% ",      "< ",        ">= ",      "&& ",       "|| ",        "! ",
    "? ",      ": ",       "\n",      "// c\n",    "/* c */ ", "\"",        "\\",         "$ ",
    "#",       "Math.",    "PI ",     "server.",   "world.",   "saved.",    "entity(",    "player(",
    "min(",    "sin(",     "make(",   "send(",     "random(",  "move(",     ".at",        ".local ",
    ".push(",  ".length ", "[0] ",    "[16] ",     ".1 ",      "d.at[i] ",  "console.",   "player3",
};

// Each entry is one whole script; mutated starts from a copy of one of them, and its splice
// appends the back half of another.
inline const char* const kCorpus[] = {
    "let a = 1\nfunction f() { return 2 }\nlet b = f()",
    "on tick { let i = 0; while (i < 3) { i += 1; if (i == 2) break } }",
    "let things = [1, 2, 3]\non tick { for (const t of things) { if (t == null) continue } }",
    "screen { let s = 0 on tick { s++ } }\nserver { let t = 1 }\nshared { on start { } }",
    "every 0.5 { let x = -1 * (2 + 3) % 4 }\non key \"a\" (p) { let q = p > 1 ? p : 0 }",
    ("function g(a, b) { for (let i = 0; i < a; i++) { if (i) return i; else continue } }\n"
     "on join (p) { g(p, 2) }"),
    "let l = list(24), m = []\non press \"keep\" { let k = [self, time, tick] }",
    "on swipe \"any\" { } on tap { } on cue \"c\" { } on enter \"gate\" { } on leave { }",
    ("let hp = [3, 2]\non tick { d.at[1] -= 0.02; d.at = [1, 2, 0]; d.n++; hp[0] += 1\n"
     "let w = d.at.1 + d.at[hp.length] + Math.ceil(1.5) + Math.sin(Math.PI) + Math.atan2(1, 2)\n"
     "hp.push(entity(\"door\")); hp.removeAt(0); let k = hp.indexOf(self) + hp.includes(2) }"),
    ("on tick { let c = make(\"crate\"); remove(c); send(\"over\", 1, 2)\n"
     "server.score.add(1, \"a\"); world.best = max(world.best, 3); saved.n += 1\n"
     "let m = move(self, 1, 0, 0) + noise(time) + clamp(1, 2, 3) + entity(\"a\" + 1).x }"),
    ("screen { let mine = []\non tick { mine.push(player(1).local + player2.local + here.team)\n"
     "self.text = \"Score \" + touch.x; self.hue = pad.lx; let r = world.best.x } }"),
    ("let xs = list(8), w = \"\"\non tick { xs.push(ray(0, 1, 0, 1, 0, 0, 10, self)); "
     "w = w + rayDistance() + rayPart()\n"
     "for (const x of xs) { if (exists(x)) { xs.removeAt(0) } }\nlet p = xs.pop() + "
     "pathTo(self, 1, 0, 1) + reachable(0, 0, 0, 1, 0, 1, 0.3) + pathLength()\n"
     "let h = heightAt(1, 2) + hurt(self, 1) + heal(self, 1) + hasKey(self, \"k\") + "
     "rooms(self) + roomX(self, 0) + parts(self) + partSize(self, 0, 1)\n"
     "let j = setJoint(self, \"arm\", 30) + jointAngle(self) + push(self, 1, 0, 0, 0, 1) + "
     "sockets(self, \"hand\") + socketAt(self, \"\", 0, 4) + socketUp(self, \"s\", 1)\n"
     "go(\"next\"); let l = loaded() + smash(self, 0, 0, 0, 1) + atan2(1, -1) + dist(self, "
     "player(3)) + text(1.5).length + mix(0, 1, 0.5) + smooth(0, 1, 0.5) + step(1, 2) }"),
    ("function f(n) { if (n <= 0) { return 0 } return f(n - 1) + 1 }\n"
     "on tick { let s = 0; for (let i = 0; i < 100; i++) { s += f(i % 20) } "
     "self.at = [s, -s, s / 3]; sound(\"shot\", 0.5, self) }\n"
     "on doubletap { } on hold { } on cue \"go\" { saved.best = 2; world.n = \"a\" }"),
};

// Joins 1 to 120 pieces, so the text is never empty: each piece is either a token (all non-empty)
// or one raw byte.
inline std::string randomTokens(std::mt19937& rng) {
  // chance is 0 for one draw in twenty, and that is when a raw byte replaces a token.
  std::uniform_int_distribution<int> length(1, 120), pick(0, std::size(kTokens) - 1), byte(0, 255),
      chance(0, 19);
  std::string text;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    if (chance(rng) == 0) {
      // The byte can be anything from 0 to 255, so the text may hold embedded NULs and bytes that
      // are not valid text, and std::string keeps them all.
      text += static_cast<char>(byte(rng));
    } else {
      text += kTokens[pick(rng)];
    }
  }
  return text;
}

// Applies 1 to 6 edits to a copy of one corpus script; the loop stops early only if a delete has
// emptied the text.
inline std::string mutated(std::mt19937& rng) {
  std::uniform_int_distribution<int> corpus(0, std::size(kCorpus) - 1), kind(0, 4), byte(0, 255),
      count(1, 6), pick(0, std::size(kTokens) - 1);
  std::string text = kCorpus[corpus(rng)];
  for (int m = count(rng); m > 0 && !text.empty(); --m) {
    // Rebuilt on each pass because earlier edits change the size; size() - 1 cannot wrap here
    // because the loop test has already ruled out an empty text.
    std::uniform_int_distribution<std::size_t> at(0, text.size() - 1);
    switch (kind(rng)) {
      case 0:  // flip
        // The mask is 1 << 0..7, so a flip toggles exactly one of the low eight bits of one byte.
        text[at(rng)] ^= static_cast<char>(1 << (byte(rng) & 7));
        break;
      case 1:  // insert
        text.insert(at(rng), kTokens[pick(rng)]);
        break;
      case 2: {  // delete
        const std::size_t from = at(rng);
        // Removes 1 to 12 characters, clipped at the end: with size 10, from 7 and a wanted count
        // of 12, min(3, 12) removes the last 3.
        text.erase(from, std::min<std::size_t>(text.size() - from, byte(rng) % 12 + 1));
        break;
      }
      case 3: {  // splice another script in
        const std::string other = kCorpus[corpus(rng)];
        // Keeps the text before the cut and adds the second half of the other script. For an
        // 11-character other, substr(5) keeps its last 6 characters, and the result is never
        // empty.
        text = text.substr(0, at(rng)) + other.substr(other.size() / 2);
        break;
      }
      default: {  // repeat a token
        const std::string token = kTokens[pick(rng)];
        std::string run;
        // The count runs from byte % 40 down to 0 inclusive, so the run holds 1 to 40 copies of
        // the token.
        for (int r = byte(rng) % 40; r >= 0; --r) run += token;
        text.insert(at(rng), run);
      }
    }
  }
  return text;
}

// Random scripts that mostly compile: globals, a function, handlers of every kind and
// statements and expressions drawn from the whole language, nested a few deep.
struct Generator {
  // A reference to the caller's generator, so every script made here advances the same sequence as
  // the caller's other draws, which keeps fixed-seed runs repeatable.
  std::mt19937& rng;
  // Gives a value in 0..n-1, and n must be positive.
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  template <std::size_t N>
  const char* pick(const char* const (&from)[N]) {
    return from[below(static_cast<int>(N))];
  }

  // At depth 0 this returns a leaf. Otherwise each operand is built at depth - 1, so operands nest
  // at most depth deep; statement uses depth 2, which gives for example min(a + 1, xs[0]).
  std::string expression(int depth) {
    static constexpr const char* kLeaves[] = {
        "a",
        "b",
        "n",
        "1",
        "0.5",
        "-3",
        "\"w\"",
        "xs.length",
        "xs[0]",
        "self.k",
        "crate.at.1",
        "door.jointAt",
        "time",
        "tick",
        "pad.lx",
        "touch.x",
        "player(2).a",
        "players.count",
        "world.x",
        "saved.y",
        "random()",
        "self",
        "null",
        "true",
        "Math.PI",
        "rayDistance()",
        "pathLength()",
        "loaded()",
        "entity(\"crate\")",
    };
    static constexpr const char* kOperators[] = {" + ",  " - ",  " * ",  " / ",  " % ", " < ",
                                                 " == ", " != ", " && ", " || ", " >= "};
    static constexpr const char* kCalls1[] = {
        "abs(",     "sqrt(", "floor(",     "round(",    "sin(",        "cos(",
        "noise(",   "text(", "exists(",    "player(",   "rooms(",      "parts(",
        "sockets(", "f(",    "Math.ceil(", "Math.sin(", "jointAngle(", "heightAt(1, ",
    };
    static constexpr const char* kCalls2[] = {"min(",  "max(",    "mod(",  "atan2(", "step(",
                                              "dist(", "hasKey(", "hurt(", "heal(",  "partX("};
    if (depth <= 0) return pick(kLeaves);
    // Cases 7 and 8 fall to the default leaf, so at any depth about 2 draws in 9 stop early.
    switch (below(9)) {
      case 0:
      case 1:
        // The operands are not wrapped in parentheses, so a + b * c groups by the language's own
        // precedence.
        return expression(depth - 1) + pick(kOperators) + expression(depth - 1);
      case 2:
        return std::string(pick(kCalls1)) + expression(depth - 1) + ")";
      case 3:
        return std::string(pick(kCalls2)) + expression(depth - 1) + ", " + expression(depth - 1) +
               ")";
      case 4:
        return "(" + expression(depth - 1) + " ? " + expression(depth - 1) + " : " +
               expression(depth - 1) + ")";
      case 5:
        return "-(" + expression(depth - 1) + ")";
      case 6:
        return std::string(below(2) ? "xs.indexOf(" : "xs.includes(") + expression(depth - 1) + ")";
      default:
        return pick(kLeaves);
    }
  }

  // Emits 1 to 4 statements, each on its own line.
  std::string statements(int depth) {
    std::string out;
    for (int n = 1 + below(4); n > 0; --n) out += statement(depth) + "\n";
    return out;
  }

  // At depth 0 only cases 0 to 13 can be drawn, and none of them opens a block, so blocks nest at
  // most depth deep below the caller. Handlers pass 2, which allows an if inside a loop inside the
  // handler.
  std::string statement(int depth) {
    // Drawn before the case is chosen, even when the chosen case does not use it; cases 10 and 21
    // put this same text in two places.
    const std::string e = expression(2);
    switch (below(depth > 0 ? 22 : 14)) {
      case 0:
        return "a = " + e;
      case 1:
        return "b = b + " + e;
      case 2:
        return "n += " + e;
      case 3:
        return "xs.push(" + e + ")";
      case 4:
        return "xs.removeAt(" + std::to_string(below(3)) + ")";
      case 5:
        return "self.k = " + e;
      case 6:
        return "crate.at[" + std::to_string(below(3)) + "] += " + e;
      case 7:
        return "let c = make(\"crate\"); remove(c)";
      case 8:
        return "move(self, " + e + ", 0, 0.1)";
      case 9:
        return "world.x = " + e + "; saved.y = 1";
      case 10:
        return "send(\"over\", " + e + "); server.score.add(" + e + ")";
      case 11:
        return "setJoint(door, " + e + "); push(crate, 1, 0, 0)";
      case 12:
        return "ray(0, 1, 0, 1, 0, 0, 10); pathTo(self, 1, 0, 1); sound(\"shot\")";
      case 13:
        return "let v = xs.pop() + " + e;
      case 14:
      case 15:
        // Both branches get their own statements at one less depth.
        return "if (" + e + ") {\n" + statements(depth - 1) + "} else {\n" + statements(depth - 1) +
               "}";
      case 16:
        // The loop bound is 0 to 29, so a loop may run no turns at all.
        return "for (let i = 0; i < " + std::to_string(below(30)) + "; i += 1) {\n" +
               statements(depth - 1) + "}";
      case 17:
        return "for (const x of xs) {\n if (x == " + e + ") { xs.removeAt(0) }\n" +
               statements(depth - 1) + "}";
      case 18:
        // The closing break makes every pass the last one, so the body runs at most once however
        // the test turns out.
        return "while (" + e + ") {\n" + statements(depth - 1) + " break\n}";
      case 19:
        // A bare return ends the enclosing handler or f; the n > 100 test gives it a condition.
        return "if (n > 100) { return }";
      case 20:
        return "n = f(" + e + ")";
      default:
        return "self.at = [" + e + ", 0, " + e + "]";
    }
  }

  // The opening lines declare the globals a, b, n and xs and the function f that the statements
  // use, so most generated scripts name only things that exist.
  std::string script() {
    static constexpr const char* kHandlers[] = {
        "on tick",      "on start",         "on tap",      "on swipe \"up\"", "on press \"p\"",
        "on key \"a\"", "on key \"a\" (p)", "on join (p)", "every 0.25",      "on cue \"c\"",
    };
    // xs gets room for 1 to 20 items. In f, the guard returns once k is above 3 or below 0, so a
    // chain of f(k + 1) calls starting from 0 to 3 ends within five calls.
    std::string out = "let a = 0, b = \"\", n = 0\nlet xs = list(" + std::to_string(1 + below(20)) +
                      ")\nfunction f(k) {\n if (k > 3 || k < 0) { return 1 }\n" + statements(1) +
                      " return f(k + 1) + 1\n}\n";
    // Adds 1 to 3 handlers; the same kind can be drawn more than once.
    for (int h = 1 + below(3); h > 0; --h) {
      out += std::string(pick(kHandlers)) + " {\n" + statements(2) + "}\n";
    }
    // Half of all scripts also get a screen block with its own tick handler.
    if (below(2)) out += "screen { let s = 0\non tick { s += 1; self.hue = s + pad.lx } }\n";
    return out;
  }
};

}  // namespace vk::script::fuzzing
