// The hard-surface reader on any text: random bytes, random words of the language and mangled
// plans from the tables, from a fixed seed. Run under the sanitizers, a crash, a read past the
// text or an overflow shows here; the record must hold together whatever the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/shapes/hull_text.h"
#include "tests/engine/shapes/hull_cases.h"
#include "tests/support/hull_plans.h"

namespace vk::hulltext::testing {

namespace {

// Every text the reader may give as its mistake.
const std::set<std::string> kMessages = {
    "a colour is six hex digits, like d1432f",
    "too many colours for one shape (16 at most)",
    "loft takes nothing, or where its spine starts: x y z",
    "too many lofts for one shape",
    "section takes where along the spine, then a shape: point, circle, rect or rounded",
    "a section's shape: point, circle, rect or rounded",
    "circle takes how wide (and how high, if it's not round)",
    "rect and rounded take how wide and how high",
    "bevel takes how much",
    "up takes how far",
    "after a section's shape: bevel or up",
    "a size can't be less than nothing",
    "each section further back along the spine than the last",
    "too many sections for one shape",
    "a loft needs two sections at least",
    "smooth follows a loft's sections",
    "smooth takes how many times: 1 to 3",
    "panel follows a loft's sections",
    "panel takes where along the spine",
    "too many panel lines for one shape (16 at most)",
    "cut and add take a part: box, wedge, cyl, extrude, lathe or wing",
    "too deep (6 at most)",
    "this has no end",
    "mirror takes x, y or z",
    "flip takes x, y or z",
    "radial takes how many (1 to 64), and an axis",
    "radial takes how many (1 to 64), and an axis: x, y or z",
    "rep takes how many (1 to 64), then dx dy dz",
    "an end with nothing to end",
    "no such command",
    "it makes too much",
    "it reaches further than 30 m from its origin",
    "too many parts for one shape",
    "it takes x y z (its middle) and w h d (its size)",
    "a wedge falls toward forward, back, left or right",
    "after a box's size: bevel",
    "after a wedge's size: toward or bevel",
    "cyl takes x y z, its diameter and its length",
    "to takes its other end's diameter",
    "after a cyl's size: x, y or z, or to",
    "extrude takes x y z, its depth, an axis, then points",
    "an outline's points are numbers: u v u v ...",
    "an outline has 16 points at most",
    "too many outline points for one shape",
    "an outline takes three points at least, u v each",
    "an outline with no area",
    "lathe takes x y z, an axis if it isn't y, then its profile: r h r h ...",
    "a lathe's profile is numbers: how far out, how far along, ...",
    "a lathe's profile can't come in past its axis (how far out is 0 or more)",
    "a profile has 16 points at most",
    "a lathe's profile takes two points at least, r h each",
    "a lathe's profile all on its axis makes nothing",
    "wing takes x y z (its root's leading edge), its span and its chord",
    "to takes its tip's chord",
    "thick takes its thickness, a share of its chord: 0.06 to 0.4 (0.12 if unsaid)",
    "camber takes how curved, a share of its chord: 0 to 0.1 (0.02 a plane's)",
    "sweep takes degrees back, -60 to 60",
    "dihedral takes degrees up, -60 to 60",
    "after a wing's span and chord: to, thick, camber, sweep or dihedral",
    "greeble takes where: top, bottom, sides or all",
    "after greeble's where: seed N, density 0 to 1",
    "too many greebles for one shape (8 at most)",
    "socket takes a name, then x y z",
    "too many sockets for one shape (32 at most)",
    "for takes what the socket's for: thrust, wheel, hardpoint, seat, leg, light...",
    "a socket's way: forward, back, left, right, up or down (then up and one of those)",
    "expect goes outside mirror, flip, radial and rep: it's of the whole",
    "8 expects at most",
    "expect size takes w h d (- for any)",
    "within takes a distance or a share (5%)",
    "after expect size's w h d: within, a distance or a share (5%)",
    "expect pieces takes how many",
    "after expect sockets' count: for ROLE",
    "expect sockets takes how many",
    "expect symmetric takes x, y or z",
    "expect takes size, pieces, sockets, ground or symmetric",
};

// What must hold of any record; empty when it does.
std::string faultOf(const Hull& h, const std::string& text) {
  // Each count with its room; a count below 0 or past its room names the list that broke.
  const struct {
    const char* what;
    int count, room;
  } counts[] = {
      {"sections", h.sectionCount, kMaxSections}, {"lofts", h.loftCount, kMaxLofts},
      {"parts", h.partCount, kMaxParts},          {"points", h.pointCount, kMaxPoints},
      {"sockets", h.socketCount, kMaxSockets},    {"panels", h.panelCount, kMaxPanels},
      {"greebles", h.greebleCount, kMaxGreebles}, {"colours", h.colourCount, kMaxColours},
      {"solids", h.solidCount, kMaxSolids},       {"expects", h.expectCount, kMaxExpects},
  };
  for (const auto& c : counts) {
    if (c.count < 0 || c.count > c.room) return std::string(c.what) + " past their room";
  }
  // The record must keep at least the two colours it starts with, whatever the text.
  if (h.colourCount < 2) return "the start colours are gone";
  // The text as the reader sees it ends at its first zero byte.
  const std::string plan = text.substr(0, text.find('\0'));
  // A text with no newline has one line, and a trailing newline opens a further, empty one, so
  // this count is the most the reported line may be.
  const int lines = 1 + static_cast<int>(std::count(plan.begin(), plan.end(), '\n'));
  if (h.line < 0 || h.line > lines)
    return "line " + std::to_string(h.line) + " of " + std::to_string(lines);
  const bool reach = h.message != nullptr &&
                     std::string(h.message) == "it reaches further than 30 m from its origin";
  if ((h.line == 0) != (h.message == nullptr || reach)) return "a mistake without its line";
  // The set compares text, not pointers, so any message the reader gives must read exactly as one
  // listed.
  if (h.message != nullptr && kMessages.count(h.message) == 0)
    return std::string("message ") + h.message;
  // The parts of the record must name each other within their counts.
  int sections = 0;
  // Lofts hold their sections as consecutive runs in order: the first starts at 0, each next one
  // where the last ended, each at least 2 long.
  for (int i = 0; i < h.loftCount; ++i) {
    const Loft& l = h.lofts[i];
    if (l.count < 2 || l.first != sections || l.first + l.count > h.sectionCount)
      return "a loft's sections";
    // A loft's colour must be one already counted, and its smoothing no more than 3.
    if (l.colour >= h.colourCount || l.smooth > 3) return "a loft's colour or smoothing";
    sections += l.count;
  }
  // Sections left over past the lofts' runs would belong to no loft.
  if (sections != h.sectionCount) return "sections of no loft";
  for (int i = 0; i < h.panelCount; ++i) {
    if (h.panels[i].loft < 0 || h.panels[i].loft >= h.loftCount) return "a panel of no loft";
  }
  // A part's points are a run within the shared point list; an extrude's outline needs three and a
  // lathe's profile two, as the messages about them require.
  for (int i = 0; i < h.partCount; ++i) {
    const Part& p = h.parts[i];
    if (p.first + p.count > h.pointCount || p.colour >= h.colourCount || p.shape > kWing) {
      return "a part's points, colour or shape";
    }
    if ((p.shape == kExtrude && p.count < 3) || (p.shape == kLathe && p.count < 2))
      return "a part short of points";
  }
  for (int i = 0; i < h.greebleCount; ++i) {
    if (h.greebles[i].colour >= h.colourCount) return "a greeble's colour";
  }
  for (int i = 0; i < h.solidCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      // Each solid box runs low to high on every axis and sits within the whole record's bounds.
      if (h.solids[i].lo[k] > h.solids[i].hi[k] || h.solids[i].lo[k] < h.lo[k] ||
          h.solids[i].hi[k] > h.hi[k]) {
        return "a solid box out of order or out of the bounds";
      }
    }
  }
  return "";
}

}  // namespace

// The seeds are the shared sample plans and every plan in the three case tables, which the
// generator draws on for its texts.
TEST(HullAnyText, reads_any_text_into_a_whole_record) {
  std::vector<std::string> seeds = fixtures::hullSamplePlans();
  for (const auto* table : {&kLanguageCases, &kPartCases, &kSolidCases}) {
    for (const HullCase& c : *table) seeds.push_back(c.plan);
  }
  fixtures::HullPlans plans(20261215);
  // One record, on the heap for its size, is read into 20000 times over, so each read starts from
  // whatever the last one left.
  auto hull = std::make_unique<Hull>();
  int faults = 0;
  // Stops after five faulty texts, each printed whole, to keep the output short.
  for (int i = 0; i < 20000 && faults < 5; ++i) {
    const std::string text = plans.next(seeds);
    // The reader sees the text only up to its first zero byte, as faultOf also assumes.
    read(text.c_str(), *hull);
    const std::string fault = faultOf(*hull, text);
    if (!fault.empty()) {
      ADD_FAILURE() << "text " << i << ": " << fault << "\n" << text;
      ++faults;
    }
  }
}

// The sample plans are among the generator's seeds, and each must read with no mistake and a whole
// record.
TEST(HullAnyText, the_shared_plans_read_cleanly) {
  for (const std::string& plan : fixtures::hullSamplePlans()) {
    const auto hull = readPlan(plan.c_str());
    EXPECT_EQ(hull->message, nullptr) << hull->line << ": " << hull->message << "\n" << plan;
    EXPECT_EQ(faultOf(*hull, plan), "");
  }
  // A long plan from the fixture, built with 200, must stay within every limit and give more than
  // 5 lofts and 100 parts.
  const std::string longPlan = fixtures::hullLongPlan(200);
  const auto hull = readPlan(longPlan.c_str());
  EXPECT_EQ(hull->message, nullptr) << hull->line << ": " << hull->message;
  EXPECT_GT(hull->loftCount, 5);
  EXPECT_GT(hull->partCount, 100);
  // The worst plan must meet the limit on how much a plan makes.
  EXPECT_STREQ(readPlan(fixtures::hullWorstPlan().c_str())->message, "it makes too much");
}

}  // namespace vk::hulltext::testing
