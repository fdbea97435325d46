/*
 * Tests the desktop Shell started headless, with APPDATA pointed at a per-process temp folder and
 * the original value put back afterwards. Each test starts a Shell through `Started` and reads the
 * code `start` returns: -1 means it runs on, and the cases below show other values for refused
 * starts. The tests then drive the shell in one of three ways and read its state back: by queuing
 * commands into the suite and calling `obey`, by filling the open scene's outbox and calling
 * `afterStep`, or by calling `frame`. Queued commands take effect only on the next `obey`, so each
 * queue is followed by one.
 */
#include "shells/desktop/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tools/writers/scene_writer.h"

namespace zoket {
namespace {

namespace fs = std::filesystem;

// A shell started without a window, port or pairing over the test's asset folder. What it
// keeps goes to a folder of the test's, never the user's own.
struct Started {
  Shell shell;
  int code = 0;
  std::string oldData;
  // Together with `oldData`, this records whether APPDATA was set before, so the destructor can
  // restore it or unset it.
  bool hadData = false;
  explicit Started(std::vector<std::string> words = {}) {
    if (const char* data = std::getenv("APPDATA")) {
      hadData = true;
      oldData = data;
    }
    const fs::path data =
        fs::path(::testing::TempDir()) / ("shell_data-" + std::to_string(::getpid()));
    ::setenv("APPDATA", data.c_str(), 1);
    std::vector<std::string> all = {"--assets", testing::assetFolder("shell_assets"), "--no-listen",
                                    "--no-pair"};
    all.insert(all.end(), words.begin(), words.end());
    // `start` returns -1 when the shell runs on; the tests below expect 2 for an unknown scene and
    // 1 for an unreadable file.
    code = shell.start(all, "");
  }
  ~Started() {
    shell.stop();
    if (hadData) {
      ::setenv("APPDATA", oldData.c_str(), 1);
    } else {
      ::unsetenv("APPDATA");
    }
  }
  vk::Suite& suite() { return *shell.world->suite; }
};

TEST(ShellStart, the_start_scene_is_a_place_a_built_in_scene_or_refused) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int code;   // -1: runs on
    int place;  // when it runs on; -1: a sent scene covers the place
  };
  const Case cases[] = {
      {"no options: the opening plays", {}, -1, vk::Suite::kElsewhere},
      {"sky jumps to the night sky", {"--scene", "sky"}, -1, vk::Suite::kNight},
      {"hearth", {"--scene", "hearth"}, -1, vk::Suite::kHearth},
      {"a built-in scene is shown as sent", {"--scene", "opening"}, -1, -1},
      {"no such scene", {"--scene", "nosuchscene"}, 2, 0},
      {"an empty name", {"--scene"}, 2, 0},
  };
  for (const Case& c : cases) {
    Started s(c.words);
    EXPECT_EQ(s.code, c.code) << c.name;
    // The place is checked only when the shell runs on. `sent` is 1 for the opening place and 0
    // for the places jumped to.
    if (c.code == -1 && c.place >= 0) {
      EXPECT_EQ(s.suite().place, c.place) << c.name;
      EXPECT_EQ(s.suite().sent, c.place == vk::Suite::kElsewhere ? 1 : 0) << c.name;
    }
    // A built-in scene named with `--scene` is received as if it were sent.
    if (c.place < 0) {
      EXPECT_EQ(s.suite().sent, 1) << c.name;
    }
  }
}

TEST(ShellStart, files_that_are_no_bundle_or_scene_end_the_start) {
  const std::string junk = (fs::path(::testing::TempDir()) / "shell_junk.bin").string();
  testing::writeFile(junk, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int code;
  };
  const Case cases[] = {
      {"asset pack", {"--asset-pack", junk}, 1},
      {"scene file", {"--space", junk}, 1},
      {"missing scene file", {"--space", junk + ".gone"}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Started(c.words).code, c.code) << c.name;
  // These options still let the start go on: `ps1` gives mode 0, and a timelapse of -2 leaves the
  // clock at normal speed.
  Started modes({"--mode", "ps1", "--timelapse", "-2"});
  EXPECT_EQ(modes.shell.mode, 0);
  EXPECT_EQ(modes.shell.world->clock.speed, 1);
}

TEST(ShellFrame, calls_leave_the_outbox_whole_and_stray_bytes_wait) {
  Started s;
  vk::Space& open = s.suite().openScene;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> outbox;
    int left;
  };
  // A frame starts with VKQ1 and a four-byte little-endian length; 0x58, 0x02 makes 0x0258 = 600.
  // Fewer than eight bytes wait for more. Whole frames, and frames whose length is shorter than
  // the head, leave the outbox.
  const Case cases[] = {
      {"a frame announcing 600 bytes", {'V', 'K', 'Q', '1', 0x58, 0x02, 0, 0, 1, 2}, 0},
      {"five stray bytes", {'V', 'K', 'Q', '1', 9}, 5},
      {"two whole frames", {'V', 'K', 'Q', '1', 8, 0, 0, 0, 'V', 'K', 'Q', '1', 8, 0, 0, 0}, 0},
      {"a whole frame, then three bytes", {'V', 'K', 'Q', '1', 8, 0, 0, 0, 1, 2, 3}, 3},
      {"a frame shorter than its head", {'V', 'K', 'Q', '1', 4, 0, 0, 0, 1}, 0},
  };
  for (const Case& c : cases) {
    std::copy(c.outbox.begin(), c.outbox.end(), open.outbox);
    // The bytes go straight into the scene's outbox array, with the used count set to match.
    open.outboxUsed = static_cast<vk::u16>(c.outbox.size());
    s.shell.afterStep();
    EXPECT_EQ(open.outboxUsed, c.left) << c.name;
  }
  // While the suite watches, the outbox is emptied and nothing is sent.
  open.outboxUsed = 5;
  s.suite().watching = 1;
  s.shell.afterStep();
  EXPECT_EQ(open.outboxUsed, 0);
}

TEST(ShellFrame, every_press_a_frame_made_leaves_the_suite) {
  Started s;
  // Three presses are queued with ids 0, 1 and 2, and one `afterStep` must take them all.
  for (int i = 0; i < 3; ++i) s.suite().queuePress(vk::PressMessage(), static_cast<vk::u32>(i));
  s.shell.afterStep();
  vk::PressMessage left;
  EXPECT_FALSE(s.suite().takePress(left));
}

TEST(ShellFrame, a_frame_without_a_window_steps_and_draws_nothing) {
  Started s({"--press", "left@1"});
  // A width and height of 0 make a frame that steps but draws nothing.
  s.shell.width = s.shell.height = 0;
  const vk::u32 before = s.suite().ticks;
  EXPECT_EQ(s.shell.frame(10.0), -1);  // the pacer's first call: one step
  EXPECT_EQ(s.suite().ticks, before + 1);
  EXPECT_EQ(s.shell.frameCount, 1);
  EXPECT_EQ(s.shell.pulse, 0x04);  // pressed after the frame's steps
  EXPECT_EQ(s.shell.pulseTicks, kPulseTicks);
  EXPECT_EQ(s.shell.world->viewCount, 0);
}

TEST(ShellCommands, obey_sets_the_mode_and_moves_the_clock) {
  Started s;
  struct Case {
    const char* name;
    std::vector<vk::Command> commands;
    int modeBefore, modeAfter;
  };
  // Kind 1 sets the mode, and 3 is out of range, so the mode stays. Kind 2 steps to the next mode
  // and wraps: 2 goes to 0, then to 1. Unknown kinds leave the mode alone.
  const Case cases[] = {
      {"set mode 3 keeps the mode", {{1, 3}}, 2, 2},
      {"set mode 0", {{1, 0}}, 2, 0},
      {"next twice from 2", {{2, 0}, {2, 0}}, 2, 1},
      {"an unknown kind", {{9, 1}, {8, 99}}, 1, 1},
  };
  for (const Case& c : cases) {
    s.shell.mode = c.modeBefore;
    for (const vk::Command& command : c.commands) s.suite().queue(command);
    s.shell.obey();
    EXPECT_EQ(s.shell.mode, c.modeAfter) << c.name;
  }

  Clock& clock = s.shell.world->clock;
  // Kind 3 moves the clock by its value in seconds, and kind 4 puts the offset back to 0.
  s.suite().queue({3, 3600});
  s.shell.obey();
  EXPECT_DOUBLE_EQ(clock.offset, 3600);
  s.suite().queue({4, 0});
  s.shell.obey();
  EXPECT_DOUBLE_EQ(clock.offset, 0);

  // Kind 5 switches between speed 600 and speed 1. While fast, the clock gains 599 s for each real
  // second, so the gain lies between 599 times the inner interval (b to c) and 599 times the outer
  // one (a to d). About 20 ms gives roughly 12 s.
  const double a = Clock::now();
  s.suite().queue({5, 0});
  s.shell.obey();
  const double b = Clock::now();
  EXPECT_EQ(clock.speed, 600);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const double c = Clock::now();
  s.suite().queue({5, 0});
  s.shell.obey();
  const double d = Clock::now();
  EXPECT_EQ(clock.speed, 1);
  EXPECT_GE(clock.gained, 599 * (c - b));
  EXPECT_LE(clock.gained, 599 * (d - a));

  bool toggled = false;
  s.shell.window.toggleFullscreen = [&] { toggled = true; };
  // Kind 6 calls the window's fullscreen hook and flips `fullscreen`.
  s.suite().queue({6, 0});
  s.shell.obey();
  EXPECT_TRUE(toggled);
  EXPECT_TRUE(s.shell.fullscreen);
}

TEST(ShellCommands, the_play_page_opens_through_the_opener_and_odd_links_never_do) {
  // A stand-in opener on the path that writes down its arguments.
  const fs::path bin = fs::path(::testing::TempDir()) / "shell_opener";
  fs::remove_all(bin);
  fs::create_directories(bin);
  const fs::path log = bin / "opened.txt";
  {
    // The script appends its argument count and then each argument, each followed by '|'. One link
    // therefore logs as "1|link|".
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" << log.string() << "'\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  struct Case {
    const char* backend;
    const char* opened;  // what the opener wrote; empty: never run
  };
  const Case cases[] = {
      {"http://127.0.0.1:8000", "1|http://127.0.0.1:8000/play/|"},
      {"https://zoket.example", "1|https://zoket.example/play/|"},
      {"http://bad host", ""},
      {"file:///etc", ""},
      {"http://tab\there", ""},
  };
  for (const Case& c : cases) {
    fs::remove(log);
    Started s({"--backend", c.backend});
    // Command {8, 7} opens the backend's /play/ page. A host with a space or tab, or a file: link,
    // never reaches the opener, so nothing is logged.
    s.suite().queue({8, 7});
    s.shell.obey();
    std::ifstream in(log);
    const std::string opened((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(opened, c.opened) << c.backend;
  }
  ::setenv("PATH", path.c_str(), 1);
  fs::remove_all(bin);
}

TEST(ShellCommands, signing_out_forgets_the_kept_files) {
  Started s;
  const fs::path folder = fs::path(::testing::TempDir()) / "shell_kept";
  fs::remove_all(folder);
  fs::create_directories(folder);
  Kept& kept = s.shell.world->kept;
  kept.folder = folder.string();
  const std::vector<std::uint8_t> scene(16, 1);
  kept.keep(true, 0, 0x31534B56, scene.data(), scene.size());
  ASSERT_TRUE(fs::exists(kept.slotFile(0, "scene")));
  // Command {8, 5} signs out, and the kept scene file for slot 0 must be gone afterwards.
  s.suite().queue({8, 5});
  s.shell.obey();
  EXPECT_FALSE(fs::exists(kept.slotFile(0, "scene")));
  fs::remove_all(folder);
}

TEST(ShellTitle, names_the_place_the_time_the_speed_and_the_look) {
  Started s({"--scene", "sky", "--time", "18:30", "--mode", "ps1"});
  EXPECT_EQ(s.shell.title(), "Zoket  -  Night sky  -  18:30  -  as a PS1");
  s.shell.world->clock.changeSpeed(600);
  s.shell.mode = 2;
  s.shell.updateNote = "a new Zoket is available";
  const std::string fast = s.shell.title();
  // Once the clock runs fast the minutes move, so only the part up to the hour is compared.
  EXPECT_EQ(fast.substr(0, 27), "Zoket  -  Night sky  -  18:");
  // Speed 600 adds " (fast)", mode 2 reads as a modern machine, and the update note is appended as
  // the last part of the title.
  EXPECT_NE(fast.find(" (fast)  -  as a modern machine  -  a new Zoket is available"),
            std::string::npos)
      << fast;
}

TEST(ShellTitle, a_sent_scene_or_a_scene_by_name_is_elsewhere) {
  {
    Started s({"--scene", "sky", "--time", "18:30", "--mode", "ps1"});
    const std::vector<std::uint8_t> sent =
        writers::writeScene({{"thing", "group"}}, vk::fnv1a("sent"));
    // A result of 0 means the suite took the sent scene; the title then names no place.
    ASSERT_EQ(s.suite().receive(sent.data(), sent.size()).result, 0);
    EXPECT_EQ(s.shell.title(), "Zoket  -  Elsewhere  -  18:30  -  as a PS1");
    // Back at a place of its own, the place's name again.
    s.suite().jump(vk::Suite::kHome);
    EXPECT_EQ(s.shell.title(), "Zoket  -  Home  -  18:30  -  as a PS1");
  }
  Started named({"--scene", "studio", "--time", "18:30", "--mode", "ps1"});
  // A scene chosen by a name that is not a place also reads as Elsewhere.
  EXPECT_EQ(named.shell.title(), "Zoket  -  Elsewhere  -  18:30  -  as a PS1");
}

}  // namespace
}  // namespace zoket
