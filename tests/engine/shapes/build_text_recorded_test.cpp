// The toy-block reader against what it read before its repeats stopped reading the same bytes
// again for every copy: plans from a fixed seed (repeats, mirrors and defs nested over blank and
// comment lines, picture rows, sockets, cuts and mistakes, now and then mutated) and the plans
// of the reader's own tests are read, and each reading's digest (both passes' counts, lines
// and first mistake, every block, cell, colour and socket, and the summary) is held to the
// digest recorded from that earlier reader, a group of plans at a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/engine/shapes/build_fixture.h"

namespace vk::build::testing {

namespace {

// A generator of its own, so the plans are the same under every standard library.
struct Draw {
  u64 s;
  u32 next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<u32>(s >> 32);
  }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<u32>(hi - lo + 1)); }
  bool one(int n) { return in(0, n - 1) == 0; }
};

std::string num(Draw& d, int lo, int hi) {
  return std::to_string(d.in(lo, hi));
}

// What lies between commands: nothing, blank lines, blanks, comments, or a run of them long
// enough that copies of a block would read it again and again.
std::string gap(Draw& d) {
  switch (d.in(0, 7)) {
    case 0:
      return "\n";
    case 1:
      return " \t\r\n";
    case 2:
      return "# a comment\n";
    case 3:
      return "   #" + std::string(static_cast<std::size_t>(d.in(0, 90)), 'c') + "\n";
    case 4:
      return std::string(static_cast<std::size_t>(d.in(1, 120)), '\n');
    case 5: {
      std::string g;
      for (int i = d.in(1, 30); i > 0; --i) g += d.one(2) ? "#\n" : "  \n";
      return g;
    }
    default:
      return "";
  }
}

std::string rows(Draw& d) {
  const char* const letters = "rgb.....q#x ";
  std::string out;
  for (int j = d.in(0, 6); j > 0; --j) {
    out += std::string(static_cast<std::size_t>(d.in(0, 3)), ' ');
    for (int k = d.in(0, d.one(8) ? 150 : 8); k > 0; --k) out += letters[d.in(0, 11)];
    out += d.one(6) ? "\r\n" : "\n";
    if (d.one(10)) out += "\n";
  }
  return out;
}

// The parts of a text in the order they are listed: the draws of a braced list are made from
// left to right under every compiler, those of an expression's operands are not.
std::string cat(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) out += part;
  return out;
}

std::string command(Draw& d) {
  const char* const colours[] = {"r", "g", "b", "q", "rr", "#r"};
  auto col = [&]() -> std::string { return colours[d.in(0, 5)]; };
  auto at = [&] { return cat({num(d, -8, 8), " ", num(d, -2, 6), " ", num(d, -8, 8)}); };
  auto size = [&] {
    const int lo = d.one(20) ? -1 : 1;
    const int hi = d.one(30) ? 300 : 4;
    return num(d, lo, hi);
  };
  auto box = [&] { return cat({at(), " ", size(), " ", size(), " ", size()}); };
  auto maybe = [&](int n, const char* text) -> std::string { return d.one(n) ? text : ""; };
  switch (d.in(0, 16)) {
    case 0:
      return cat({"c ", col(), " ", d.one(8) ? "12345" : "a0b1c2", "\n"});
    case 1:
      return cat({"box ", box(), " ", col(), "\n"});
    case 2:
      return cat({"slope ", box(), " ", col(), " ", std::string(1, "nesw?"[d.in(0, 4)]), "\n"});
    case 3:
      return cat({"cyl ", box(), " ", col(),
                  d.one(2) ? "" : std::string(" ") + "xyzq"[d.in(0, 3)], "\n"});
    case 4:
      return cat({d.one(2) ? "ball " : "cone ", box(), " ", col(), "\n"});
    case 5:
      return cat({d.one(2) ? "fill " : "walls ", box(), " ", col(),
                  d.one(2) ? "" : " " + num(d, -1, 5), "\n"});
    case 6:
      return cat({"cut ", box(), "\n"});
    case 7:
      return cat({d.one(2) ? "pic " : "top ", at(), "\n", rows(d), d.one(12) ? "" : "end\n"});
    case 8:
      return cat({"socket s", num(d, 0, 3), " ", num(d, -3, 3), ".5 0 ", num(d, 0, 2),
                  maybe(3, " left"), maybe(3, " up down"), maybe(4, " for w"),
                  maybe(9, " sideways"), "\n"});
    case 9:
      return cat({"use d", num(d, 0, 3), " ", at(), d.one(2) ? "" : " " + num(d, -5, 5), "\n"});
    case 10:
      return d.one(3) ? "end\n" : "nonsense words\n";
    case 11:
      return "unit 0." + num(d, 1, 9) + "\n";
    case 12:
      return "box 0 0 0 1 1 1 r # with a comment " +
             std::string(static_cast<std::size_t>(d.in(0, 80)), '-') + "\n";
    default:
      return "c r d1432f\n";
  }
}

// A block of lines, with blocks inside it down to `depth`.
std::string block(Draw& d, int depth, int& budget) {
  std::string out;
  for (int n = d.in(1, 6); n > 0 && budget > 0; --n, --budget) {
    out += gap(d);
    if (depth > 0 && d.one(3)) {
      std::string opening;
      switch (d.in(0, 3)) {
        case 0: {
          const int most = d.one(6) ? 40 : 4;
          opening = cat({"rep ", num(d, -1, most), " ", num(d, -2, 2), " ", num(d, 0, 1), " ",
                         num(d, -2, 2)});
          break;
        }
        case 1:
          opening = cat({"mirror ", d.one(2) ? "x " : "z ", num(d, -3, 3)});
          break;
        case 2:
          opening = "def d" + num(d, 0, 3);
          break;
        default:
          opening = "rep " + num(d, 20, 300) + " 0 0 0";  // many copies of what makes little
          break;
      }
      out += cat({opening, d.one(5) ? " # opens" : "", "\n", block(d, depth - 1, budget), gap(d),
                  d.one(15) ? "" : "end\n"});
    } else {
      out += command(d);
    }
  }
  return out;
}

std::string randomPlan(Draw& d) {
  std::string plan = "c r d1432f\nc g 00ff00\n" + gap(d) + "c b 0000ff\n";
  int budget = 60;
  plan += block(d, d.in(0, 3), budget);
  if (d.one(4) && !plan.empty()) {
    const std::size_t at = d.next() % plan.size();
    plan[at] = static_cast<char>(d.in(1, 255));
  }
  if (d.one(8)) plan.resize(d.next() % (plan.size() + 1));
  return plan;
}

// Plans of the reader's own tests, and plans at its limits.
std::vector<std::string> fixedPlans() {
  std::vector<std::string> plans = {
      "",
      "box 0 0 0 2 1 1 r",
      "c r d1432f\nc r 00ff00",
      "c r ffffff\nfill 0 0 0 4 2 1 r",
      "c r ffffff\nwalls 0 0 0 3 1 3 r 1",
      "c r ffffff\nmirror x 0\nbox 0 0 0 1 1 1 r\nend",
      "c r ffffff\nrep 3 2 0 0\nbox 0 0 0 1 1 1 r\nend\nrep 0 1 0 0\nbox 0 5 0 1 1 1 r\nend",
      "c r ffffff\ndef a\nbox 0 0 0 2 1 1 r\nend\nuse a 0 0 0 1",
      "c r ffffff\ndef a\nbox 0 0 0 1 1 1 r\nuse a 1 0 0\nend\nuse a 0 0 0",
      "end\nrep 2 0 0 0\nbox 0 0 0 1 1 1 r",
      "c r ffffff\npic 0 0 0\nrr\n.r\nend\ntop 0 0 0\nrr\n.r\nend",
      "c r ffffff\nball 0 0 0 3 3 3 r\nbox 0 0 4 3 3 3 r\ncut 1 1 0 1 1 8",
      "socket gun 1.5 2 0 left for hardpoint\nsocket s 0 0 0 up",
      "c r ffffff\nrep 100000 0 0 0\nc r 000000\nunit 1\nend",
      "c r ffffff\nrep 100000 0 0 0\n\n\n# nothing\n\nrep 3 0 0 0\n\n\nend\n\nend",
      "c r ffffff\nrep 9000 1 0 0\nbox 0 0 0 1 1 1 r\nend",
      "c r ffffff\nrep 5 0 0 0\npic 0 0 0\n" + std::string(40, '.') + "r\n" +
          std::string(30, 'z') + "\nend\nend",
      "c r ffffff\nrep 100 600 0 0\ntop 0 0 0\nr.r\n..r\nend\nend",
      "c r ffffff\nrep 30 0 0 0\nsocket s 0 0 0 up up up left\nend",
      "c r ffffff\nrep 30 0 0 0\nsocket s 0 0 0 up up bad\nend",
      "c r ffffff\nrep 12 1 0 0\nrep 12 0 1 0\nrep 12 0 0 1\n\n\n# in the middle\nbox 0 0 0 1 1 1 r\n"
      "\n\nend\nend\nend",
  };
  // Pictures whose copies land partly or wholly out of reach, upright, flat, turned and
  // mirrored, with letters that name no colour; long words and a socket's many words.
  std::string straddling = "r" + std::string(600, 'z') + "r" + std::string(400, '.') + "r\n";
  for (int i = 0; i < 20; ++i) straddling += "  " + std::string(static_cast<std::size_t>(i * 60), '.') + "r.zr\n";
  for (const char* opening : {"pic -700 0 0", "top -700 0 -5", "pic 100 500 0"}) {
    plans.push_back("c r ffffff\nrep 300 3 1 -2\n" + std::string(opening) + "\n" + straddling +
                    "end\nend\n");
    plans.push_back("c r ffffff\ndef p\n" + std::string(opening) + "\n" + straddling +
                    "end\nend\nrep 40 0 0 7\nuse p 3 0 0 1\nmirror x 3\nuse p -9 0 4 3\nend\nend\n");
  }
  plans.push_back("c r ffffff\nrep 2000 0 0 0\nc " + std::string(3000, 'x') + " 00ff00\nbox 0 0 0 1 1 " +
                  std::string(3000, '1') + " r\ncyl 0 0 0 1 1 1 r" + std::string(3000, ' ') + "\nend\n");
  std::string ups;
  for (int i = 0; i < 1000; ++i) ups += " up";
  plans.push_back("rep 2000 1 0 0\nsocket s 0 0 0" + ups + "\nsocket t 0 0 0" + ups + " bad\nend\n");
  plans.push_back("c r ffffff\nrep 2000 0 0 0\nsocket s 0 0 0" + ups + "\nend\nbox 0 0 0 1 1 1 q\n");
  std::string deep = "c r ffffff\n";
  for (int i = 0; i < 10; ++i) deep += "rep 4 1 0 0\n\n#\n";
  deep += "box 0 0 0 1 1 1 r\n";
  for (int i = 0; i < 10; ++i) deep += "end\n\n";
  plans.push_back(deep);
  return plans;
}

// Everything a reading makes, folded into 64 bits.
struct Digest {
  u64 h = 0xcbf29ce484222325ull;
  void add(i64 v) {
    for (int i = 0; i < 8; ++i) h = (h ^ static_cast<u8>(v >> (8 * i))) * 0x100000001b3ull;
  }
  void add(const char* text) {
    add(text == nullptr ? -1 : 0);
    for (const char* p = text; p != nullptr && *p != 0; ++p) add(*p);
  }
};

void addPass(Digest& g, const Read& r, const Reader& pass) {
  g.add(pass.pieces);
  g.add(pass.cells);
  g.add(pass.lines);
  g.add(pass.stop);
  g.add(pass.colourCount);
  g.add(pass.defCount);
  g.add(pass.where == nullptr ? -1 : pass.where - r.text.c_str());
  g.add(pass.message);
  for (i32 v : {pass.minX, pass.minY, pass.minZ, pass.maxX, pass.maxY, pass.maxZ}) g.add(v);
}

u64 digestOf(Read& r, const std::string& plan) {
  r.read(plan);
  Digest g;
  addPass(g, r, r.counting);
  addPass(g, r, r.writing);
  for (const auto& p : r.pieces())
    for (int v : p) g.add(v);
  for (const Cell& c : r.cells())
    for (int v : c) g.add(v);
  for (int i = 0; i < r.writing.colourCount; ++i)
    for (int k = 0; k < 3; ++k) g.add(r.state.palette[i][k]);
  g.add(r.state.socketCount);
  for (int i = 0; i < r.state.socketCount; ++i) {
    const Socket& s = r.state.sockets[i];
    for (i64 v : {i64{s.name}, i64{s.role}, i64{s.x}, i64{s.y}, i64{s.z}, i64{s.forward[0]},
                  i64{s.forward[1]}, i64{s.forward[2]}, i64{s.up[0]}, i64{s.up[1]}, i64{s.up[2]}})
      g.add(v);
  }
  const PlanFacts facts = readPlan(plan.c_str());
  for (i32 v : {facts.pieces, facts.cells, facts.line, facts.minX, facts.minY, facts.minZ,
                facts.maxX, facts.maxY, facts.maxZ, facts.unit})
    g.add(v);
  g.add(facts.message);
  return g.h;
}

constexpr int kGroup = 100;

// Recorded from the earlier reader: the fixed plans, then groups of 100 random plans.
constexpr u64 kRecorded[] = {
    0xe603cdf4ea6e1a87ull,
    0x17986838c45a6b29ull,
    0x8c79a763890ceba1ull,
    0x692447b2f4dbef16ull,
    0x25935ff2017d657aull,
    0xca092e8b2da6f4b6ull,
    0xff170878f6eb657cull,
    0xf2097dd2305d2a41ull,
    0x8b1068d60fe6252bull,
    0xbf0985ad551252dcull,
    0x75eb03ce666f39beull,
    0x5081285ec5250c24ull,
    0xcaf21ecda6a420fdull,
    0xa31c35ffa3fbf513ull,
    0xf56fa8a028300d8eull,
    0x613fb9f1997e24d9ull,
    0xc867af8a37cd3c2eull,
    0x086793e029f78468ull,
    0x2cc6c112d3b3e2ddull,
    0x0752f57ae939c591ull,
    0xce80da5ffcb305a5ull,
};

TEST(BuildTextRecorded, PlansReadAsTheEarlierReaderReadThem) {
  Read r("");
  std::vector<u64> got;
  Digest fixed;
  for (const std::string& plan : fixedPlans()) fixed.add(static_cast<i64>(digestOf(r, plan)));
  got.push_back(fixed.h);
  Draw d{0x5eed0f7b10c6ull};
  for (int group = 0; group < 20; ++group) {
    Digest g;
    for (int i = 0; i < kGroup; ++i) g.add(static_cast<i64>(digestOf(r, randomPlan(d))));
    got.push_back(g.h);
  }
  std::string table;
  for (u64 v : got) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "    0x%016llxull,\n", static_cast<unsigned long long>(v));
    table += hex;
  }
  ASSERT_EQ(got.size(), std::size(kRecorded)) << table;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], kRecorded[i]) << (i == 0 ? "the fixed plans" : "random group ") << i << "\n"
                                    << table;
}

}  // namespace

}  // namespace vk::build::testing
