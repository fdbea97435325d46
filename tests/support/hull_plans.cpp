/*
 * Builds plan texts for the hard-surface plan tests: two fixed sample plans, a long clean plan of
 * a requested length, a slow plan of nested repeats, and a seeded generator. HullPlans::next
 * chooses among raw bytes, random words of the language and mutations of a caller's seed plan.
 * mutate works on lines: each round splits the text with splitLines, changes one line or the list
 * of lines, and rejoins it with joinLines. Every random choice goes through below(), so the same
 * seed gives the same sequence of plans.
 */
#include "tests/support/hull_plans.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace fixtures {

namespace {

// The lines as getline reads them: no empty line after a last newline. (Cut by hand: a stream
// a call was a good part of the random plan tests' time under the sanitizers.)
std::vector<std::string> splitLines(const std::string& text) {
  // Trace: "a\nb\n" gives "a" and then "b", and the loop stops with start at 4, the size, so there
  // is no empty last line; "a\nb" still gives "b" because min turns npos into 3; an empty text
  // gives no lines.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  // Each line counts its newline too, so the text is allocated once; the result always ends in a
  // newline, and a "\r" stays inside its line.
  for (const std::string& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Tab, CR and comma stand alone as words so that separators also turn up where a word is expected.
const char* const kHullWords[] = {
    "colour",  "color", "trim",   "loft",   "section", "point",  "circle",    "rect",   "rounded",
    "bevel",   "up",    "smooth", "panel",  "box",     "wedge",  "toward",    "cyl",    "to",
    "extrude", "lathe", "wing",   "thick",  "camber",  "sweep",  "dihedral",  "cut",    "add",
    "greeble", "top",   "bottom", "sides",  "all",     "seed",   "density",   "socket", "for",
    "expect",  "size",  "within", "pieces", "sockets", "ground", "symmetric", "mirror", "flip",
    "radial",  "rep",   "end",    "x",      "y",       "z",      "forward",   "back",   "left",
    "right",   "down",  "gun",    "#",      "d1432f",  "C4C8CE", "-",         "5%",     ",",
    "\t",      "\r",
};

// Case 7 of mutate uses only the first four openers; case 6 uses all six.
const char* const kOpeners[] = {"mirror x",     "flip y",      "radial 6 y",
                                "rep 64 1 0 0", "rep 3 0 0 1", "radial 64"};

}  // namespace

const std::vector<std::string>& hullSamplePlans() {
  // Built on the first call and shared by every later call.
  static const std::vector<std::string> plans = {
      // A small jet: a loft, wings, tanks and the rest.
      "# a small jet\n"
      "colour d1432f\n"
      "trim 202020\n"
      "loft 0 1 -4\n"
      "section 0 point\n"
      "section 0.6 circle 0.8 1 up 0.1\n"
      "section 2 rounded 1.2 1.3 bevel 0.2\n"
      "section 5 rect 1 1.1\n"
      "section 7 circle 0.4\n"
      "smooth 2\n"
      "panel 2.5\n"
      "mirror x\n"
      "  wing 0.5 1 -1 3 2 to 0.8 thick 0.1 camber 0.02 sweep 30 dihedral 5\n"
      "  cyl 1 0.6 0 0.4 2 z to 0.3\n"
      "end\n"
      "box 0 0.5 2 0.3 0.6 1 bevel 0.05\n"
      "wedge 0 1.5 3 0.2 1 1.5 toward back bevel 0.01\n"
      "extrude 0 1 0 0.1 x 0 0 1 0 1 1 0 1\n"
      "lathe 0 0 -4.5 z 0 0 0.3 0.2 0.2 0.6 0 0.7\n"
      "cut box 0 0.2 0 0.3 0.3 0.3\n"
      "greeble top seed 7 density 0.4\n"
      "socket nose 0 1 -4.5 forward\n"
      "socket seat 0 1.4 0 up back for seat\n"
      "radial 4 z\n"
      "  socket gear 0 0 3 down\n"
      "end\n"
      "rep 3 0 0 1\n"
      "  add cyl 0 0.3 0 0.2 0.1 x\n"
      "end\n"
      "flip y\n"
      "  box 0 -0.1 0 0.2 0.2 0.2\n"
      "end\n"
      "expect size 4 2 12 within 10%\n"
      "expect sockets 6 for seat\n"
      "expect pieces 1\n"
      "expect ground\n"
      "expect symmetric x\n",
      // A tower: lofts inside blocks, CR LF line ends, commas and comments.
      "color 8a8a8a\r\n"
      "loft\r\n"
      "section 0,rect 4,4\r\n"
      "section 10 rect 3 3 # narrower\r\n"
      "rep 2 0 10 0\r\n"
      "  section 11 rounded 2 2\r\n"
      "  section 12 point up 1\r\n"
      "  greeble sides density 2\r\n"
      "end\r\n"
      "radial 3 y\r\n"
      "  mirror z\r\n"
      "    socket light 1 0 2 right up down for light\r\n"
      "  end\r\n"
      "end\r\n"
      "trim FFEE00\r\n"
      "greeble all\r\n"
      "wing -1 2 0 1 0.5 thick 0.05\r\n",
  };
  return plans;
}

std::string hullLongPlan(int lines) {
  std::ostringstream plan;
  int written = 0;
  const auto line = [&](const std::string& text) {
    plan << text << "\n";
    ++written;
  };
  // The colour line and the three nested blocks (2 × 2 × 3 = 12 copies of the inner parts) add ten
  // lines to `written`, so a request for fewer than ten lines still gives those ten.
  line("colour 606870");
  // Three nested blocks of a few parts: twelve copies.
  line("mirror x");
  line("  rep 2 0 0 2");
  line("    radial 3 z");
  line("      box 1 0 0 0.2 0.2 0.4 bevel 0.02");
  line("      cyl 1.2 0 0 0.1 0.5 to 0.05");
  line("      socket gun 1.4 0 0 forward for hardpoint");
  line("    end");
  line("  end");
  line("end");
  // `line` counts what it writes.
  for (int i = 0;; ++i) {
    // Checked only before each step, and a loft step writes seven lines, so the plan can pass
    // `lines` by up to six: hullLongPlan(12) gives 10 lines, then the loft at i = 0 gives 17.
    if (written >= lines) break;
    // For example, i = 13 gives "13.6".
    const std::string at = std::to_string(i % 20) + "." + std::to_string(i % 7);
    // At most twenty lofts (i = 0, 10, …, 190); from i = 200 a multiple of ten falls to the `i %
    // 3` cases, so i = 210 writes a wedge.
    if (i % 10 == 0 && i < 200) {
      // A loft of five sections, up to the shape's room.
      line(std::string("loft 0 ") + std::to_string(i % 5) + " -" + std::to_string(i % 9));
      line("section 0 point");
      line("section 1 circle 1.2");
      line("section 2 rounded 1.5 1.1 bevel 0.1");
      line("section 4 rect 1 1 up 0.2");
      line("section 6 circle 0.5 0.4");
      line("smooth 1");
    } else if (i % 3 == 0) {
      line("wedge 0 " + at + " 1 0.5 0.3 0.4 toward left");
    } else if (i % 3 == 1) {
      line("box " + at + " 0 2 1 0.5 0.25 # a panel");
    } else {
      line("extrude 0 0 " + at + " 0.05 y 0 0 1 0 1 0.5 0.5 1 0 0.5");
    }
  }
  return plan.str();
}

std::string hullWorstPlan() {
  std::string plan;
  // Sixteen colours, so every colour line looks through a full table.
  for (int i = 0; i < 14; ++i) plan += std::string("colour 0000") + "0123456789abcdef"[i] + "0\n";
  plan += "rep 64 1 0 0\nrep 64 0 1 0\nrep 64 0 0 1\n";
  plan += "colour 0000d0\ntrim 0000c0\ncolour 0000b0\n";
  plan += "end\nend\nend\n";
  return plan;
}

std::string HullPlans::next(const std::vector<std::string>& seeds) {
  // Out of ten draws: 0 gives bytes, 1 to 3 give words, and 4 to 9 give a mutation of a seed
  // picked at random; with no seeds, words are used.
  const int sort = below(10);
  if (sort == 0) return bytes();
  if (sort < 4 || seeds.empty()) return words();
  return mutate(seeds[static_cast<std::size_t>(below(static_cast<int>(seeds.size())))]);
}

std::string HullPlans::bytes() {
  // Length from 0 to 399; each byte is a newline 1 time in 20, any byte 0–255 1 time in 20, and
  // otherwise printable 32–126.
  std::string text(static_cast<std::size_t>(below(400)), '\0');
  for (char& c : text) {
    // Mostly printable, with newlines and the odd byte of anything (a zero ends the plan).
    const int pick = below(20);
    c = static_cast<char>(pick == 0 ? '\n' : pick == 1 ? below(256) : 32 + below(95));
  }
  return text;
}

std::string HullPlans::number() {
  // Four kinds in equal shares: a small integer, a negative decimal, a fraction "0.N", or one of
  // the odd numbers.
  switch (below(4)) {
    case 0:
      return std::to_string(below(20));
    case 1:
      return std::string("-") + std::to_string(below(5)) + "." + std::to_string(below(1000));
    case 2:
      return std::string("0.") + std::to_string(below(100));
    default:
      return oddNumber();
  }
}

std::string HullPlans::oddNumber() {
  static const char* const kOdd[] = {
      "100000000", "100000001", "2147483",    "2147484", "-2147483.648", "99999999999999",
      "1.2.3",     "-",         ".",          "+",       "5.",           ".5",
      "1e3",       "0x10",      "1.23456789", "-0",      "+2",           "00000000000000001",
      "30001",     "-30001",    "65",         "0",       "-1",           "1,5",
  };
  return kOdd[below(static_cast<int>(std::size(kOdd)))];
}

std::string HullPlans::words() {
  std::string text;
  const int lines = 1 + below(40);
  for (int l = 0; l < lines; ++l) {
    // The count can be zero, so empty lines occur; one word in three is a number, and one line in
    // eight ends in CR LF.
    const int count = below(10);
    for (int w = 0; w < count; ++w) {
      if (w > 0) text += ' ';
      text += below(3) == 0 ? number() : kHullWords[below(static_cast<int>(std::size(kHullWords)))];
    }
    text += below(8) == 0 ? "\r\n" : "\n";
  }
  return text;
}

std::string HullPlans::mutate(std::string plan) {
  // Each round splits the text again after the previous round rejoined it, so later changes act on
  // earlier ones.
  const int times = 1 + below(3);
  for (int t = 0; t < times; ++t) {
    std::vector<std::string> lines = splitLines(plan);
    // An empty plan gets one empty line so that any() never calls below(0), which would take a
    // remainder by zero.
    if (lines.empty()) lines.push_back("");
    const auto any = [&] {
      return static_cast<std::size_t>(below(static_cast<int>(lines.size())));
    };
    std::string& line = lines[any()];
    switch (below(9)) {
      case 0:  // a line cut short
        line.resize(static_cast<std::size_t>(below(static_cast<int>(line.size()) + 1)));
        break;
      case 1: {  // a line twice
        // Copied first, because the insert may move the vector's strings.
        const std::string twice = line;
        // The copy goes in at a random position, not next to its original.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(any()), twice);
        break;
      }
      case 2:  // two lines swapped
        // The second index may be the same line, which leaves the text unchanged.
        std::swap(line, lines[any()]);
        break;
      case 3:  // a line gone
        // Erases a random line, chosen apart from `line`.
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(any()));
        break;
      case 4:
      case 5: {  // a number made huge, negative or malformed
        // Splits on whitespace, and the rebuild joins the words with single spaces and a trailing
        // space, so the line loses its indent: "  box 0 1" with at = 1 negated becomes "box -0 1
        // ".
        std::istringstream in(line);
        std::vector<std::string> words;
        std::string word;
        while (in >> word) words.push_back(word);
        if (words.empty()) break;
        const std::size_t at = static_cast<std::size_t>(below(static_cast<int>(words.size())));
        // Any word can be negated, not only a number, so "box" can become "-box".
        words[at] = below(2) == 0 ? oddNumber() : "-" + words[at];
        line.clear();
        for (const std::string& w : words) line += w + " ";
        break;
      }
      case 6:  // a block opened and never closed
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(any()),
                     kOpeners[below(static_cast<int>(std::size(kOpeners)))]);
        break;
      case 7: {  // nested up to 20 deep, closed or not
        const int depth = 1 + below(20);
        const bool closed = below(3) != 0;
        std::vector<std::string> wrapped;
        for (int d = 0; d < depth; ++d) wrapped.push_back(kOpeners[below(4)]);
        wrapped.insert(wrapped.end(), lines.begin(), lines.end());
        // Closed two times in three; otherwise up to 20 blocks stay open.
        for (int d = 0; closed && d < depth; ++d) wrapped.push_back("end");
        lines = std::move(wrapped);
        break;
      }
      default:  // random bytes in a line
        line.insert(static_cast<std::size_t>(below(static_cast<int>(line.size()) + 1)),
                    bytes().substr(0, 8));
        break;
    }
    // Rejoined after every round, so the final text always ends in a newline.
    plan = joinLines(lines);
  }
  return plan;
}

}  // namespace fixtures
