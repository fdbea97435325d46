/*
 * Tests the kept store of the desktop shell. Records passed to keep go to per-slot files chosen by
 * their kind number: a scene is written whole, while ops and bundle records are appended with a
 * length prefix, and a new scene drops the slot's ops. replay hands the records back in order,
 * first the world file and then each slot, skipping short or torn ones and counting only those
 * accepted. Each fixture test gets its own folder. Helpers build records and read files back so
 * they can be compared byte for byte. The folder's name is worked out from the backend address and
 * the environment.
 */
#include "shells/desktop/kept.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zoket {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Kind numbers passed to keep beside the record itself; kOther is a kind that keep does not store.
constexpr std::uint32_t kScene = 0x31534B56;       // "VKS1"
constexpr std::uint32_t kOperations = 0x314F4B56;  // "VKO1"
constexpr std::uint32_t kBundle = 0x314C4B56;      // "VKL1"
constexpr std::uint32_t kOther = 0x31474B56;       // "VKG1"

// Builds `size` bytes of `fill` and writes the four-character magic over the start, or over fewer
// bytes when size is under four, so test records differ by their length and fill.
Bytes message(std::size_t size, std::uint8_t fill) {
  Bytes b(size, fill);
  const char* magic = "VKW1";
  for (std::size_t i = 0; i < 4 && i < size; ++i) b[i] = static_cast<std::uint8_t>(magic[i]);
  return b;
}

// Reads a whole file byte by byte; a file that cannot be opened gives an empty vector, so
// comparing a missing file with non-empty bytes fails.
Bytes contents(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  return out;
}

// The form an appended record takes on disk: a four-byte little-endian length, then the bytes. For
// example, 24 bytes give 24, 0, 0, 0 followed by the record.
Bytes framed(const Bytes& record) {
  const std::uint32_t n = static_cast<std::uint32_t>(record.size());
  Bytes out(4 + record.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(record.begin(), record.end(), out.begin() + 4);
  return out;
}

// A fresh kept folder of its own for each test.
class KeptFiles : public ::testing::Test {
 protected:
  // The folder is named after the test and wiped first, so files left by an earlier run cannot
  // leak into the checks.
  void SetUp() override {
    root = fs::path(::testing::TempDir()) /
           ("kept_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root);
    fs::create_directories(root);
    kept.folder = root.string();
  }
  void TearDown() override { fs::remove_all(root); }

  // Replays, collecting every record handed to the suite; records of `refused` bytes fail.
  int replay(std::vector<Bytes>& seen, std::size_t refused = 0) {
    return kept.replay([&](const std::uint8_t* bytes, std::size_t length) {
      // Every record handed over must start at a 4-byte aligned address.
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 4, 0u);
      seen.emplace_back(bytes, bytes + length);
      return length == refused ? -1 : 1;
    });
  }

  fs::path root;
  Kept kept;
};

TEST(KeptFolder, host_comes_from_the_backend_address) {
  struct Case {
    const char* backend;
    const char* host;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8000/x", "127.0.0.1-8000"},
      {"https://zoket.example/api/", "zoket.example"},
      {"plainhost", "plainhost"},
      {"localhost:8080", "localhost-8080"},
      {"", "zoket"},
      {"http://", "zoket"},
      {"http://../", "zoket"},
      {"http://./x", "zoket"},
      {"http://a..b/", "a..b"},
      {"http://us%er@h/", "us-er-h"},
  };
  // The scheme and path are dropped, and a port's ':' as well as characters such as '%' and '@'
  // become '-'. A host that is empty or only dots falls back to "zoket", but "a..b" stands.
  for (const Case& c : cases) EXPECT_EQ(Kept::hostOf(c.backend), c.host) << c.backend;
}

TEST(KeptFolder, folder_is_made_under_appdata_then_xdg_then_home) {
  const fs::path base = fs::path(::testing::TempDir()) / "kept_folders";
  fs::remove_all(base);
  fs::create_directories(base);
  const char* names[] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
  std::string saved[3];
  bool had[3];
  // The three variables are saved here and restored at the end, so later tests see the environment
  // they started with.
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (had[i]) saved[i] = v;
  }
  struct Case {
    const char* name;
    const char* appdata;
    const char* xdg;
    const char* home;
    const char* backend;
    std::string expected;  // under the test's base folder; empty: no folder
  };
  const std::string b = base.string();
  const Case cases[] = {
      {"appdata", "a", "x", "h", "http://127.0.0.1:8000/x", b + "/a/Zoket/kept/127.0.0.1-8000"},
      {"empty appdata falls to xdg", "", "x", "h", "http://127.0.0.1:8000",
       b + "/x/Zoket/kept/127.0.0.1-8000"},
      {"xdg", nullptr, "x", "h", "http://../", b + "/x/Zoket/kept/zoket"},
      {"home", nullptr, nullptr, "h", "", b + "/h/.local/share/Zoket/kept/zoket"},
      {"none of them", nullptr, nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    const char* values[] = {c.appdata, c.xdg, c.home};
    for (int i = 0; i < 3; ++i) {
      if (values[i] == nullptr)
        ::unsetenv(names[i]);
      else
        ::setenv(names[i], values[i][0] ? (b + "/" + values[i]).c_str() : "", 1);
    }
    const std::string folder = Kept::folderFor(c.backend);
    EXPECT_EQ(folder, c.expected) << c.name;
    if (!c.expected.empty()) {
      EXPECT_TRUE(fs::is_directory(folder)) << c.name;
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      ::setenv(names[i], saved[i].c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
  fs::remove_all(base);
}

TEST_F(KeptFiles, records_go_to_their_slot_files_by_inner_magic) {
  const Bytes scene = message(40, 1), op = message(24, 2), bundle = message(32, 3);
  // A scene record is stored as it is, with no length prefix; ops and bundle records below are
  // stored framed.
  kept.keep(true, 3, kScene, scene.data(), scene.size());
  EXPECT_EQ(contents(kept.slotFile(3, "scene")), scene);
  kept.keep(true, 3, kOperations, op.data(), op.size());
  kept.keep(true, 3, kBundle, bundle.data(), bundle.size());
  EXPECT_EQ(contents(kept.slotFile(3, "ops")), framed(op));
  EXPECT_EQ(contents(kept.slotFile(3, "assets")), framed(bundle));

  const Bytes second = message(48, 4);
  // A second scene replaces the first, removes the slot's ops file, keeps its assets and leaves no
  // .new file behind.
  kept.keep(true, 3, kScene, second.data(), second.size());
  EXPECT_EQ(contents(kept.slotFile(3, "scene")), second);
  EXPECT_FALSE(fs::exists(kept.slotFile(3, "ops")));
  EXPECT_EQ(contents(kept.slotFile(3, "assets")), framed(bundle));
  EXPECT_FALSE(fs::exists(kept.slotFile(3, "scene") + ".new"));

  // Not marked keep, kept for no slot, or of a kind not kept: nothing is written.
  kept.keep(false, 4, kScene, scene.data(), scene.size());
  // Slot 17 is not kept, while slot 16 is used in the forget test; the check below looks for the
  // file by its name.
  kept.keep(true, 17, kScene, scene.data(), scene.size());
  kept.keep(true, 4, kOther, scene.data(), scene.size());
  EXPECT_FALSE(fs::exists(kept.slotFile(4, "scene")));
  EXPECT_FALSE(fs::exists(root / "slot-17-scene.vkw"));

  // The world record goes to a file of its own, with no length prefix.
  kept.keepWorld(op.data(), op.size());
  EXPECT_EQ(contents(kept.folder + "/world.vkg"), op);
}

TEST_F(KeptFiles, an_ops_file_past_its_cap_starts_over_with_the_record) {
  const Bytes old = message(500 * 1024 - 4, 5);
  // A record of 500 KiB minus 4, plus its 4-byte prefix, makes the file exactly 500 KiB.
  kept.keep(true, 0, kOperations, old.data(), old.size());
  EXPECT_EQ(fs::file_size(kept.slotFile(0, "ops")), 500u * 1024);
  const Bytes big = message(600 * 1024, 6);
  kept.keep(true, 0, kOperations, big.data(), big.size());
  // The file now holds only the big record: 600 KiB plus its 4-byte prefix is 614404 bytes.
  EXPECT_EQ(fs::file_size(kept.slotFile(0, "ops")), 614404u);
}

TEST_F(KeptFiles, an_append_failing_part_way_leaves_the_file_as_it_was) {
  const Bytes first = message(1000, 7);
  kept.keep(true, 2, kOperations, first.data(), first.size());
  const std::uintmax_t before = fs::file_size(kept.slotFile(2, "ops"));
  // A file-size limit the next record runs into part-way.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = before + 500;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Bytes second = message(1000, 8);
  EXPECT_FALSE(Kept::appendRecord(kept.slotFile(2, "ops"), second.data(), second.size()));
  kept.keep(true, 2, kOperations, second.data(), second.size());
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, SIG_DFL);
  // After the failed appendRecord and the failed keep, the file has its earlier size.
  EXPECT_EQ(fs::file_size(kept.slotFile(2, "ops")), before);
}

TEST_F(KeptFiles, replay_follows_the_slot_order_and_skips_short_and_torn_records) {
  const Bytes world = message(20, 0x10), scene0 = message(16, 0x11), assets0 = message(16, 0x12),
              scene5 = message(18, 0x13), ops5 = message(17, 0x14), tiny = message(12, 0x15),
              assets5 = message(19, 0x16);
  kept.keepWorld(world.data(), world.size());
  kept.keep(true, 5, kOperations, ops5.data(), ops5.size());  // before the scene: removed by it
  kept.keep(true, 5, kScene, scene5.data(), scene5.size());
  kept.keep(true, 5, kOperations, ops5.data(), ops5.size());
  kept.keep(true, 5, kOperations, tiny.data(), tiny.size());  // kept, never replayed
  kept.keep(true, 5, kBundle, assets5.data(), assets5.size());
  kept.keep(true, 0, kBundle, assets0.data(), assets0.size());
  kept.keep(true, 0, kScene, scene0.data(), scene0.size());
  // A torn last record: its length stands, its bytes do not.
  const std::string ops5Path = kept.slotFile(5, "ops");
  const std::uintmax_t whole = fs::file_size(ops5Path);
  {
    std::FILE* f = std::fopen(ops5Path.c_str(), "ab");
    const std::uint8_t torn[] = {40, 0, 0, 0, 'V', 'K'};
    std::fwrite(torn, 1, sizeof torn, f);
    std::fclose(f);
  }

  std::vector<Bytes> seen;
  EXPECT_EQ(replay(seen, world.size()), 5);  // the world file is given but never counted
  // The world record comes first, then slot 0's records, then slot 5's. The 12-byte record is
  // skipped as short, and the torn tail is skipped as incomplete.
  const std::vector<Bytes> order = {world, scene0, assets0, assets5, scene5, ops5};
  EXPECT_EQ(seen, order);
  EXPECT_EQ(fs::file_size(ops5Path), whole);  // the torn tail is cut

  // The next append lands on a record boundary and replays.
  kept.keep(true, 5, kOperations, ops5.data(), ops5.size());
  seen.clear();
  // Six records: the five from before plus the new ops record, which follows the first ops5
  // because cutting the torn tail left the file on a record boundary.
  EXPECT_EQ(replay(seen), 6);
  EXPECT_EQ(seen.back(), ops5);
  EXPECT_EQ(seen[seen.size() - 2], ops5);
}

TEST_F(KeptFiles, refused_records_are_not_counted) {
  const Bytes a = message(16, 1), b = message(20, 2);
  kept.keep(true, 1, kOperations, a.data(), a.size());
  kept.keep(true, 1, kOperations, b.data(), b.size());
  std::vector<Bytes> seen;
  // The 20-byte record is refused, so only the first counts, though both were handed over.
  EXPECT_EQ(replay(seen, 20), 1);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(KeptFiles, an_empty_folder_replays_nothing_and_touches_no_file) {
  const Bytes a = message(16, 1);
  kept.keep(true, 1, kOperations, a.data(), a.size());
  // A Kept whose folder was never set.
  Kept none;
  int calls = 0;
  EXPECT_EQ(none.replay([&](const std::uint8_t*, std::size_t) { return ++calls; }), 0);
  EXPECT_EQ(calls, 0);
  none.keep(true, 1, kScene, a.data(), a.size());
  none.forget();
  // Nothing the folderless Kept did touched the fixture's files.
  EXPECT_TRUE(fs::exists(kept.slotFile(1, "ops")));
}

TEST_F(KeptFiles, a_scene_that_cannot_be_written_leaves_the_old_scene_and_its_ops) {
  const Bytes scene = message(40, 1), op = message(24, 2), next = message(44, 3);
  kept.keep(true, 3, kScene, scene.data(), scene.size());
  kept.keep(true, 3, kOperations, op.data(), op.size());
  // A directory where the temporary scene file would go makes the next scene write fail.
  fs::create_directory(kept.slotFile(3, "scene") + ".new");  // no file can be made there
  kept.keep(true, 3, kScene, next.data(), next.size());
  EXPECT_EQ(contents(kept.slotFile(3, "scene")), scene);
  EXPECT_EQ(contents(kept.slotFile(3, "ops")), framed(op));
  EXPECT_TRUE(fs::is_directory(kept.slotFile(3, "scene") + ".new"));
}

TEST_F(KeptFiles, forget_removes_every_kept_file_and_keeps_the_folder) {
  const Bytes a = message(16, 1);
  kept.keepWorld(a.data(), a.size());
  for (int slot : {0, 9, 16}) {
    kept.keep(true, static_cast<std::uint16_t>(slot), kScene, a.data(), a.size());
    kept.keep(true, static_cast<std::uint16_t>(slot), kOperations, a.data(), a.size());
    kept.keep(true, static_cast<std::uint16_t>(slot), kBundle, a.data(), a.size());
  }
  // Removes the world file and the scene, ops and assets files of slots 0, 9 and 16.
  kept.forget();
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_TRUE(fs::is_empty(root));
}

}  // namespace
}  // namespace zoket
