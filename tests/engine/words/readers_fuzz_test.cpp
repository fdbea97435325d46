// The plan, lines and word-times readers on 100,000 texts each, mutated from fixed seeds by a
// fixed generator: bytes flipped, lines repeated, numbers swapped for extremes. Each text sits
// in a block of exactly its size and the fill goes into arrays of exactly the counted room, so
// the sanitizers catch any read past the text or write past a count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/words/head_plan.h"
#include "engine/words/lines.h"

namespace vk::face {
namespace {

// Feeds each reader 100,000 texts made by mutate from a few seed texts. Each test seeds mt19937
// with a fixed number, so every run sees the same texts. The plan and lines readers run twice over
// each text: once to count, then again into vectors sized from those counts. The tests check that
// the fill never reports more than the count and that the indices it writes stay inside what it
// filled. Word times are read into a buffer of exactly kMaxWordTimes entries and must come back in
// order.
constexpr int kTexts = 100000;
// Texts are cut to this many bytes after mutation, which also bounds how far repeated lines can
// grow them.
constexpr std::size_t kMostBytes = 6000;

const char* const kExtremes[] = {"100000", "1000009", "-0", "2147483648", "99999999999", ".5", "0"};

// Mutates a seed text into a new one.
std::string mutate(const std::string& seed, std::mt19937& random) {
  std::string t = seed;
  // One to four changes, each picking its position afresh in the current text.
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int c = 0; c < changes; ++c) {
    // An emptied text is reset to "x" so the position below never takes a remainder by zero.
    if (t.empty()) t = "x";
    const std::size_t at = random() % t.size();
    switch (random() % 6) {
      case 0:  // a byte flipped
        t[at] = static_cast<char>(t[at] ^ (1 << (random() % 8)));
        break;
      case 1:  // a byte of any value
        t[at] = static_cast<char>(random() % 256);
        break;
      case 2: {  // a line repeated
        // from is the start of the line holding at. When at is itself a newline, from and to both
        // land just after it, and the line repeated is empty.
        const std::size_t from = t.rfind('\n', at) == std::string::npos ? 0 : t.rfind('\n', at) + 1;
        std::size_t to = t.find('\n', at);
        to = to == std::string::npos ? t.size() : to + 1;
        const std::string line = t.substr(from, to - from);
        const int times = 1 + static_cast<int>(random() % 40);
        // Stops inserting once the text reaches kMostBytes; the last insert can overshoot, which
        // the cut at the end trims.
        for (int k = 0; k < times && t.size() < kMostBytes; ++k) t.insert(from, line);
        break;
      }
      case 3: {  // a number swapped for an extreme one
        std::size_t start = at;
        while (start < t.size() && (t[start] < '0' || t[start] > '9')) ++start;
        std::size_t end = start;
        while (end < t.size() && ((t[end] >= '0' && t[end] <= '9') || t[end] == '.')) ++end;
        t.replace(start, end - start, kExtremes[random() % std::size(kExtremes)]);
        break;
      }
      case 4:  // cut short
        t.resize(at);
        break;
      default:  // a byte taken out
        t.erase(at, 1);
        break;
    }
  }
  if (t.size() > kMostBytes) t.resize(kMostBytes);
  return t;
}

// The text in a block of its own bytes and the terminator, nothing more.
std::vector<char> block(const std::string& t) {
  return std::vector<char>(t.c_str(), t.c_str() + t.size() + 1);
}

TEST(ReadersFuzz, plans_fill_no_more_than_they_count) {
  const std::vector<std::string> seeds = {
      "c skin e0b090\ng mouth 301818\nv 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\n"
      "f 0 1 2 skin\nf 0 2 3 mouth 2\ns mouthSmile\nd 1 0 4 0\ne 2 5 0 0\nt lookLeft\n"
      "d 3 1 1 1\n",
      "unit 10\nmirror off\nc a 102030\nv 400 0 0\nv 0 400 0\nv 0 0 400\nf 0 1 2 a\n"
      "mirror on\nv 1 2 3 # comment\nf 3 1 2 a 300\nt jawOpen\nd 3 -100 0 0\n",
      "unit 1000\nc k ABCDEF\nv 4 0 0\nv 0 4 0\nv -4 0 4\nf 0 1 2 k\nt eyeBlink\nd 0 1 1 1\n"};
  std::mt19937 random(20261215);
  for (int i = 0; i < kTexts; ++i) {
    const std::vector<char> text =
        block(mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random));
    const HeadFacts counted = readHeadPlan(text.data());
    // Texts the counting pass rejects are skipped, and a text it accepts must also fill without a
    // message.
    if (counted.message != nullptr) continue;
    // Three i16 coordinates per vertex.
    std::vector<i16> vertices(3 * static_cast<std::size_t>(counted.vertices));
    std::vector<PlanFacet> facets(static_cast<std::size_t>(counted.facets));
    std::vector<PlanMove> moves(static_cast<std::size_t>(counted.moves));
    PlanMesh mesh;
    mesh.vertices = vertices.data();
    mesh.facets = facets.data();
    mesh.moves = moves.data();
    HeadFacts filled;
    readPlanInto(text.data(), &mesh, filled);
    ASSERT_EQ(filled.message, nullptr) << text.data();
    ASSERT_LE(filled.vertices, counted.vertices);
    ASSERT_LE(filled.facets, counted.facets);
    ASSERT_LE(filled.moves, counted.moves);
    // The fill's own counts bound each facet's last vertex index and its colour.
    for (int f = 0; f < mesh.facetCount; ++f) {
      ASSERT_LT(facets[static_cast<std::size_t>(f)].c, mesh.vertexCount);
      ASSERT_LT(facets[static_cast<std::size_t>(f)].colour, mesh.colourCount);
    }
  }
}

TEST(ReadersFuzz, lines_fill_no_more_than_they_count) {
  const std::vector<std::string> seeds = {
      "anna [happy]: hi [look left] there\nshow anna ben\npause 1.25\n"
      "ben: [pause 0.5] yes [sad, slow] no\n# a comment\nanna: a [fast] b\n",
      "anna: [pause 600] [pause 600] hi\nshow ben\npause .5\nben [look up]: well [thinking]\n",
      "x: [look ahead] what [surprised] now\nshow x y\ny: [neutral,sleepy] zz\n"};
  const u32 cast[] = {fnv1a("anna"), fnv1a("ben")};
  std::mt19937 random(4242);
  for (int i = 0; i < kTexts; ++i) {
    const std::vector<char> text =
        block(mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random));
    // Every other text is read with the two-name cast and the rest with none, so both paths are
    // exercised.
    const bool given = i % 2 == 0;
    LinesFacts counted;
    int words = 0, cues = 0;
    // With no LinesRead given, the reader only counts entries, words and cues.
    readLinesInto(text.data(), given ? cast : nullptr, given ? 2 : 0, nullptr, counted, words,
                  cues);
    std::vector<Said> entries(static_cast<std::size_t>(counted.entries));
    std::vector<Cue> cueRoom(static_cast<std::size_t>(cues));
    std::vector<char> wordRoom(static_cast<std::size_t>(words));
    LinesRead read;
    read.entries = entries.data();
    read.cues = cueRoom.data();
    read.words = wordRoom.data();
    LinesFacts filled;
    int filledWords = 0, filledCues = 0;
    readLinesInto(text.data(), given ? cast : nullptr, given ? 2 : 0, &read, filled, filledWords,
                  filledCues);
    ASSERT_LE(filled.entries, counted.entries);
    ASSERT_LE(filledWords, words);
    ASSERT_LE(filledCues, cues);
    for (const Said& s : entries) {
      ASSERT_LE(s.start, s.end);
      // Each entry's word range must fall within the words the fill wrote.
      ASSERT_LE(s.end, static_cast<u32>(filledWords));
    }
  }
}

TEST(ReadersFuzz, word_times_stay_in_their_room) {
  const std::vector<std::string> seeds = {"0 0.31 0.62 1.4", "0,0.25,0.5", ".5\n1.0005\t2",
                                          "99999 1 2 3 4 5 6 7 8 9 10"};
  std::mt19937 random(77);
  for (int i = 0; i < kTexts; ++i) {
    const std::vector<char> text =
        block(mutate(seeds[static_cast<std::size_t>(i) % seeds.size()], random));
    // The word count varies from 0 to 399 per text.
    const int words = static_cast<int>(random() % 400);
    std::vector<u16> times(kMaxWordTimes);
    const int n = readWordTimes(text.data(), words, times.data());
    ASSERT_GE(n, 0);
    // The count is never negative, never more than one past the word count, and never past the
    // buffer.
    ASSERT_LE(n, words + 1);
    ASSERT_LE(n, kMaxWordTimes);
    for (int k = 1; k < n; ++k)
      ASSERT_GE(times[static_cast<std::size_t>(k)], times[static_cast<std::size_t>(k - 1)]);
  }
}

}  // namespace
}  // namespace vk::face
