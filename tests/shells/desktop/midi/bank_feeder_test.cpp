// Bank feeding with a real engine and real files: when it runs, which names become paths, how
// many are asked, what a missing bank prints, and a bank that loads.
#include "shells/desktop/midi/bank_feeder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/engine.h"
#include "engine/sound/setup.h"
#include "tests/support/sound_fixtures.h"

namespace zoket {
namespace {

namespace fs = std::filesystem;

// A SoundFont on the system that the tests copy into their folders, both as a bank that loads and
// as the file that "../x" would reach from the nested folder; tests that copy it need it installed
// at this path.
constexpr const char* kGeneralMidi = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// An engine whose setup has one sampler strip for each bank name, in order.
std::unique_ptr<vk::sound::Engine> wanting(const std::vector<std::string>& banks) {
  auto engine = std::make_unique<vk::sound::Engine>(44100, 2);
  auto setup = std::make_unique<vk::sound::Setup>();
  // Each strip gets its own entity id, counting up from 1 in the order of `banks`.
  std::uint32_t entity = 1;
  for (const std::string& name : banks) {
    vk::sound::StripSetup& s = vk::sound::fixtures::addStrip(*setup, entity++, "sampler");
    // At most kBankNameSize - 1 characters are copied, so a longer name is cut short in the strip.
    std::strncpy(s.bankName, name.c_str(), vk::sound::kBankNameSize - 1);
    // The bank id is vk::fnv1a of the same name the strip carries, so the name and the id agree.
    s.bank = vk::fnv1a(name.c_str());
  }
  // A nonzero serial before apply; the last test expects serial() to read 0 once a bank has been
  // taken up, so the two values tell the states apart.
  setup->serial = 1;
  engine->apply(*setup);
  return engine;
}

// A fresh folder under the system temp directory, removed with everything in it when the Folder
// goes; mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable string.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "zoket-banks-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
};

// Answers the feeder's variable lookups from `values`, a name missing from the map reading as
// unset (nullptr); the function holds `this`, so the FeederEnv must outlive any feeder given it.
struct FeederEnv {
  std::map<std::string, std::string> values;
  BankFeeder::Environment fn() {
    return [this](const char* name) -> const char* {
      auto it = values.find(name);
      return it == values.end() ? nullptr : it->second.c_str();
    };
  }
};

// One feed from the folder, joined: what it printed.
std::string feedOnce(vk::sound::Engine& engine, const Folder& folder) {
  FeederEnv env;
  env.values["ZOKET_BANKS"] = folder.path.string();
  BankFeeder feeder(engine, env.fn());
  testing::internal::CaptureStderr();
  feeder.feed();
  // Joined before the capture ends so that whatever the loader prints from its own thread is in
  // the returned text.
  feeder.join();
  return testing::internal::GetCapturedStderr();
}

TEST(BankFeeder, feeds_on_the_second_step_and_every_sixtieth_after) {
  struct Case {
    std::uint64_t stepsBefore;
    bool due;
  };
  // `due` is true just where stepsBefore % 60 is 1: at 1, 61 and 121, and not at 0, 2 or 60.
  const Case cases[] = {{0, false}, {1, true}, {2, false}, {60, false}, {61, true}, {121, true}};
  for (const Case& c : cases) EXPECT_EQ(BankFeeder::due(c.stepsBefore), c.due) << c.stepsBefore;
}

TEST(BankFeeder, asks_nothing_without_a_bank_folder) {
  auto engine = wanting({"generaluser-gs"});
  FeederEnv env;
  BankFeeder feeder(*engine, env.fn());
  feeder.feed();
  EXPECT_TRUE(feeder.asked().empty());
}

// "../x", "a/b" and "a\\b" are never asked; x.sf2 sits in the parent folder so that, if "../x"
// were followed, hasBank would turn true.
TEST(BankFeeder, names_that_could_leave_the_folder_never_become_paths) {
  Folder folder;
  fs::create_directory(folder.path / "banks");
  fs::copy_file(kGeneralMidi, folder.path / "x.sf2");  // what "../x" would reach
  auto engine = wanting({"../x", "a/b", "a\\b", "ok"});
  FeederEnv env;
  env.values["ZOKET_BANKS"] = (folder.path / "banks").string();
  BankFeeder feeder(*engine, env.fn());
  testing::internal::CaptureStderr();
  feeder.feed();
  feeder.join();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(feeder.asked(), std::vector<std::string>{"ok"});
  EXPECT_FALSE(engine->hasBank("../x"));
  EXPECT_EQ(printed, "music: no bank ok in ZOKET_BANKS\n");
}

TEST(BankFeeder, asks_the_first_four_once_and_a_failed_bank_stays_in_the_way) {
  Folder folder;
  auto engine = wanting({"b1", "b2", "b3", "b4", "b5"});
  FeederEnv env;
  env.values["ZOKET_BANKS"] = folder.path.string();
  BankFeeder feeder(*engine, env.fn());
  testing::internal::CaptureStderr();
  feeder.feed();
  feeder.join();
  // A second feed while the four still fail: asked() stays at the first four and b5 is never
  // reached, since the failed banks keep their places.
  feeder.feed();
  feeder.join();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(feeder.asked(), (std::vector<std::string>{"b1", "b2", "b3", "b4"}));
  for (const char* name : {"b1", "b2", "b3", "b4"}) {
    const std::string line = std::string("music: no bank ") + name + " in ZOKET_BANKS\n";
    // find equal to rfind means the line appears at most once; the next check requires it to
    // appear at all.
    EXPECT_EQ(printed.find(line), printed.rfind(line)) << name << " is reported once";
    EXPECT_NE(printed.find(line), std::string::npos) << name;
  }
  EXPECT_EQ(printed.find("b5"), std::string::npos);
}

TEST(BankFeeder, an_empty_or_unreadable_file_is_no_bank) {
  Folder folder;
  // Closing the temporary stream leaves a file of zero bytes.
  std::ofstream(folder.path / "empty.sf2").close();
  std::ofstream(folder.path / "junk.sf2") << "RIFF and nothing a SoundFont holds";
  auto engine = wanting({"empty", "junk"});
  const std::string printed = feedOnce(*engine, folder);
  EXPECT_NE(printed.find("music: no bank empty in ZOKET_BANKS\n"), std::string::npos);
  EXPECT_NE(printed.find("music: no bank junk in ZOKET_BANKS\n"), std::string::npos);
}

TEST(BankFeeder, a_file_past_two_gibibytes_is_refused_before_it_is_read) {
  // Sparse: 3 GiB that take no room on disk, and take seconds to read if they were read.
  Folder folder;
  std::ofstream(folder.path / "huge.sf2").close();
  // resize_file extends the empty file to 3 GiB without writing its bytes, so only its size can be
  // checked.
  fs::resize_file(folder.path / "huge.sf2", std::uintmax_t{3} << 30);
  auto engine = wanting({"huge"});
  EXPECT_EQ(feedOnce(*engine, folder), "music: the bank huge is larger than 2 GiB\n");
  EXPECT_FALSE(engine->hasBank("huge"));
}

TEST(BankFeeder, a_bank_in_the_folder_is_loaded_and_no_longer_wanted) {
  Folder folder;
  fs::copy_file(kGeneralMidi, folder.path / "generaluser-gs.sf2");
  auto engine = wanting({"generaluser-gs"});
  FeederEnv env;
  env.values["ZOKET_BANKS"] = folder.path.string();
  {
    BankFeeder feeder(*engine, env.fn());
    testing::internal::CaptureStderr();
    feeder.feed();
  }  // the feeder joins its loader when it goes
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("music: no bank"), std::string::npos);
  EXPECT_TRUE(engine->hasBank("generaluser-gs"));
  char names[4][vk::sound::kBankNameSize];
  EXPECT_EQ(engine->wantedBanks(names, 4), 0);
  EXPECT_EQ(engine->serial(), 0u) << "the setup is applied again to take the bank up";
}

}  // namespace
}  // namespace zoket
