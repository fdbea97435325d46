/*
 * Tests cover parseOptions turning command-line words into Options and writing complaints to a
 * stream it is given. They also cover parseKeyScript reading a compact key-press script, and the
 * name lookups keyNamed, modeNamed and placeNamed. The parse helper sends each call's messages to
 * a temporary file and reads them back, so every case can check the exact text printed. The third
 * argument passed to parseOptions is the backend used when neither the --backend option nor the
 * environment gives one.
 */
#include "shells/desktop/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace zoket {
namespace {

// Parses the words with messages caught in a temporary file; gives what was printed.
struct Parsed {
  // The parsed result; the helper passes the expected default backend with every call.
  Options options;
  // Everything written to the message stream during this parse; empty when no word was refused.
  std::string printed;
};

// The stream is opened before parsing and closed after reading, so messages from different cases
// never mix.
Parsed parse(const std::vector<std::string>& words) {
  std::FILE* err = std::tmpfile();
  Parsed p{parseOptions(words, err, "https://service.test"), {}};
  // Writing left the file position at the end; without the rewind, fgets would read nothing.
  std::rewind(err);
  // A line longer than the buffer is read in several pieces, and they are appended in order, so
  // the text still comes back whole.
  char line[256];
  while (std::fgets(line, sizeof line, err) != nullptr) p.printed += line;
  std::fclose(err);
  return p;
}

// The defaults when no words are given. The latitude starts as NaN, while "--lat north" gives 0; a
// given latitude can therefore be told from one never given.
TEST(Options, no_options_give_the_wall_in_the_modern_mode_listening_and_pairing) {
  const Parsed p = parse({});
  EXPECT_EQ(p.options.scene, "wall");
  EXPECT_EQ(modeNamed(p.options.mode), 2);
  EXPECT_EQ(p.options.width, 1280);
  EXPECT_EQ(p.options.height, 720);
  EXPECT_EQ(p.options.listen, "127.0.0.1:7420");
  EXPECT_TRUE(p.options.pair);
  EXPECT_EQ(p.options.frames, 30);
  // Press frame 0 together with the square case below means no press happens unless asked for.
  EXPECT_EQ(p.options.pressFrame, 0);
  EXPECT_EQ(p.options.timelapse, 1.0);
  EXPECT_TRUE(std::isnan(p.options.latitude));
  EXPECT_EQ(p.printed, "");
}

// Each case checks one property through a predicate rather than every field, and requires the
// printed text to match exactly, including an empty one.
TEST(Options, words_set_their_fields_and_report_what_they_cannot_read) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool (*holds)(const Options&);
    const char* printed;
  };
  // Cases to note: an unknown word is reported and parsing goes on, so "--no-pair" after it still
  // applies. An option that needs a value, given last, takes an empty value. "800xq" keeps the
  // width it read and the default height. --screenshot clears both listen and pair even after an
  // explicit --listen. "competition" sets the same pace mode, 0, as real time. --press without
  // "@frame" presses at frame 1.
  const Case cases[] = {
      {"unknown word runs on",
       {"--bogus", "--no-pair"},
       [](const Options& o) { return !o.pair; },
       "zoket: what's --bogus? (see the top of shells/desktop/main)\n"},
      {"scene as the last word is empty",
       {"--scene"},
       [](const Options& o) { return o.scene.empty(); },
       ""},
      {"later words override earlier ones",
       {"--scene", "sky", "--scene", "home"},
       [](const Options& o) { return o.scene == "home"; },
       ""},
      {"size reads both parts",
       {"--size", "320x240"},
       [](const Options& o) { return o.width == 320 && o.height == 240; },
       ""},
      {"size part that does not read keeps its default",
       {"--size", "800xq"},
       [](const Options& o) { return o.width == 800 && o.height == 720; },
       ""},
      {"screenshot turns the port and pairing off",
       {"--listen", "7421", "--screenshot", "out.png"},
       [](const Options& o) { return o.listen.empty() && !o.pair && o.screenshotMode(); },
       ""},
      {"no-listen clears the address",
       {"--no-listen"},
       [](const Options& o) { return o.listen.empty(); },
       ""},
      {"unknown pace keeps the scene's choice",
       {"--pace", "fast"},
       [](const Options& o) { return !o.paceFromOption; },
       "--pace: realtime, competition, full-frames or scene, not fast\n"},
      {"full-frames pace",
       {"--pace", "full-frames"},
       [](const Options& o) { return o.paceFromOption && o.paceMode == 1; },
       ""},
      {"competition is real time",
       {"--pace", "full-frames", "--pace", "competition"},
       [](const Options& o) { return o.paceFromOption && o.paceMode == 0; },
       ""},
      {"latitude that is no number is 0, given",
       {"--lat", "north"},
       [](const Options& o) { return o.latitude == 0.0; },
       ""},
      {"square at frame 0 never presses",
       {"--press", "square@0"},
       [](const Options& o) { return o.pressBits == 0x40 && o.pressFrame == 0; },
       ""},
      {"cross presses A at frame 1",
       {"--press", "cross"},
       [](const Options& o) { return o.pressBits == 0x10 && o.pressFrame == 1; },
       ""},
      {"left at frame 12",
       {"--press", "left@12"},
       [](const Options& o) { return o.pressBits == 0x04 && o.pressFrame == 12; },
       ""},
      {"chat with no text still opens",
       {"--chat"},
       [](const Options& o) { return o.chatGiven && o.chat.empty(); },
       ""},
      {"backend given wins",
       {"--backend", "http://127.0.0.1:8000"},
       [](const Options& o) { return o.backend == "http://127.0.0.1:8000"; },
       ""},
  };
  // A fresh parse per case, so an earlier case's words or messages cannot leak into the next.
  for (const Case& c : cases) {
    const Parsed p = parse(c.words);
    EXPECT_TRUE(c.holds(p.options)) << c.name;
    EXPECT_EQ(p.printed, c.printed) << c.name;
  }
}

// Precedence is the --backend word, then a non-empty ZOKET_BACKEND, then the default passed to
// parseOptions. An empty variable counts as unset.
TEST(Options, backend_falls_back_to_the_environment_then_the_default) {
  ::unsetenv("ZOKET_BACKEND");
  EXPECT_EQ(parse({}).options.backend, "https://service.test");
  ::setenv("ZOKET_BACKEND", "", 1);
  EXPECT_EQ(parse({}).options.backend, "https://service.test");
  ::setenv("ZOKET_BACKEND", "http://elsewhere.test", 1);
  EXPECT_EQ(parse({}).options.backend, "http://elsewhere.test");
  ::unsetenv("ZOKET_BACKEND");
}

// The script is comma-separated "key" or "key@first" or "key@first-last". A bare key covers frame
// 1 only, and one frame gives first equal to last. A range whose end comes before its start,
// "esc@9-4", collapses to frame 9 alone. An unknown key prints one line and is left out, and the
// other steps keep their order.
TEST(Options, key_script_gives_down_and_up_frames_and_skips_unknown_keys) {
  std::FILE* err = std::tmpfile();
  const std::vector<Scripted> steps = parseKeyScript("a,b@3-5,q@7,zz,esc@9-4", err);
  std::rewind(err);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
  std::fclose(err);
  EXPECT_STREQ(line, "--keys: no key called zz\n");
  struct Expected {
    std::uint8_t usage;
    int first, last;
  };
  const Expected expected[] = {{0x04, 1, 1}, {0x05, 3, 5}, {0x14, 7, 7}, {0x29, 9, 9}};
  ASSERT_EQ(steps.size(), std::size(expected));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].usage, expected[i].usage) << i;
    EXPECT_EQ(steps[i].first, expected[i].first) << i;
    EXPECT_EQ(steps[i].last, expected[i].last) << i;
  }
}

// A key of 0 means no such key, and a place of -1 means no such place. Names that are not modes
// give mode 2, the default shown above. Lookups are case-sensitive: "z" is a key, "Z" is not.
// "wall", the default scene, is not a place.
TEST(Options, names_map_to_keys_modes_and_places) {
  struct Case {
    const char* name;
    int key, mode, place;
  };
  const Case cases[] = {
      {"z", 0x1D, 2, -1}, {"return", 0x28, 2, -1}, {"slash", 0x38, 2, -1}, {"ps1", 0, 0, -1},
      {"dc", 0, 1, -1},   {"dreamcast", 0, 1, -1}, {"hearth", 0, 2, 0},    {"tuxedo", 0, 2, 1},
      {"cat", 0, 2, 1},   {"night", 0, 2, 2},      {"sky", 0, 2, 2},       {"home", 0, 2, 3},
      {"pair", 0, 2, 4},  {"wall", 0, 2, -1},      {"Z", 0, 2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyNamed(c.name), c.key) << c.name;
    EXPECT_EQ(modeNamed(c.name), c.mode) << c.name;
    EXPECT_EQ(placeNamed(c.name), c.place) << c.name;
  }
}

}  // namespace
}  // namespace zoket
