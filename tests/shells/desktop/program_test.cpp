// The real program, run on SDL's offscreen driver with no display and no sound card, and
// talked to over a loopback socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/midi_wire.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/port_peer.h"
#include "tests/support/program_run.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/world_writer.h"

namespace zoket {
namespace {

namespace fs = std::filesystem;
using fixtures::answer;
using fixtures::Bytes;
using fixtures::frame;
using fixtures::freePort;
using fixtures::Peer;
using fixtures::Program;
using fixtures::programPath;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(programPath())) GTEST_SKIP() << "the program is not built in this tree";
    assets = testing::assetFolder("program_assets");
  }
  std::string assets;
};

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST_F(ProgramTest, start_up_failures_say_why_and_end_with_their_codes) {
  const fs::path dir = fs::path(::testing::TempDir()) / "program_failures";
  fs::remove_all(dir);
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "zero");
  fs::copy(assets, dir / "zero", fs::copy_options::overwrite_existing);
  testing::writeFile((dir / "zero" / "cat.vkm").string(), {});
  const std::string junk = (dir / "junk.bin").string();
  testing::writeFile(junk, Bytes(32, 7));
  const std::string empty = (dir / "empty").string(), zero = (dir / "zero").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string printed;
  };
  const Case cases[] = {
      {"no such scene",
       {"--assets", assets, "--scene", "nosuchscene"},
       2,
       "no scene called nosuchscene\n"},
      {"scene as the last word", {"--assets", assets, "--scene"}, 2, "no scene called \n"},
      {"an empty asset folder", {"--assets", empty}, 1, "can't read " + empty + "/cat.vkm\n"},
      {"an empty cat", {"--assets", zero}, 1, "can't read " + zero + "/cat.vkm\n"},
      {"no bundle",
       {"--assets", assets, "--asset-pack", junk},
       1,
       "can't take the assets in " + junk + "\n"},
      {"no scene", {"--assets", assets, "--space", junk}, 1, "can't show " + junk + "\n"},
  };
  for (const Case& c : cases) {
    Program p(c.args, {}, "failures");
    EXPECT_EQ(p.wait(), c.code) << c.name;
    EXPECT_EQ(fixtures::fileText(p.err), c.printed) << c.name;
  }
}

TEST_F(ProgramTest, screenshot_mode_writes_its_picture_and_exits) {
  const fs::path dir = fs::path(::testing::TempDir()) / "program_shots";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string first = (dir / "out.png").string(), second = (dir / "again.png").string();
  Program p(
      {"--assets", assets, "--bogus", "--screenshot", first, "--frames", "3", "--size", "320x240"},
      {}, "shot");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(fixtures::fileText(p.out), "wrote " + first + " (320x240)\n");
  EXPECT_NE(fixtures::fileText(p.err).find(
                "zoket: what's --bogus? (see the top of shells/desktop/main)\n"),
            std::string::npos);
  const std::string picture = fixtures::fileText(first);
  ASSERT_EQ(picture.size(), 230723u);
  EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The same scene and frame give the same bits.
  Program again({"--assets", assets, "--screenshot", second, "--frames", "3", "--size", "320x240"},
                {}, "shot");
  EXPECT_EQ(again.wait(), 0);
  EXPECT_EQ(fixtures::fileText(second), picture);

  const std::string nowhere = (dir / "missing" / "out.png").string();
  Program fails({"--assets", assets, "--screenshot", nowhere, "--frames", "1", "--size", "320x240"},
                {}, "shot");
  EXPECT_EQ(fails.wait(), 1);
  EXPECT_EQ(fixtures::fileText(fails.out), "could not write " + nowhere + " (320x240)\n");
}

// A file size limit on a screenshot run: its write of the picture passes the limit part-way,
// and the kernel ends it there with SIGXFSZ, at the same byte on every run.
TEST_F(ProgramTest, a_screenshot_run_killed_while_writing_leaves_the_old_picture_whole) {
  const fs::path dir = fs::path(::testing::TempDir()) / "program_killed_shot";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string shot = (dir / "shot.png").string();
  const std::string old = std::string(100000, 'o') + "the older picture";
  testing::writeFile(shot, Bytes(old.begin(), old.end()));
  const std::vector<std::string> args = {"--assets", assets, "--screenshot", shot,
                                         "--frames", "1",    "--size",       "320x240"};
  // Mesa's shader cache writes files of its own, which could pass the limit first.
  const std::map<std::string, std::string> env = {{"MESA_SHADER_CACHE_DISABLE", "true"}};
  {
    // The limits are the child's: set only around its start, and no core is dumped.
    rlimit size{}, core{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &size), 0);
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    const rlimit small{65536, size.rlim_max}, none{0, core.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &none), 0);
    Program killed(args, env, "killed_shot");
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &size), 0);
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &core), 0);
    killed.wait();
    EXPECT_EQ(killed.signalled, SIGXFSZ) << fixtures::fileText(killed.err);
    const std::string left = fixtures::fileText(shot);
    EXPECT_TRUE(left == old) << "the older picture became " << left.size() << " bytes";
  }
  // A run that finishes puts the whole new picture in its place and leaves nothing beside it.
  auto files = [&] { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); };
  const auto before = files();
  Program whole(args, env, "killed_shot");
  EXPECT_EQ(whole.wait(), 0);
  fixtures::Screenshot picture;
  EXPECT_TRUE(picture.read(shot));
  EXPECT_EQ(fixtures::fileText(shot).size(), 230723u);
  EXPECT_EQ(files(), before);
}

TEST_F(ProgramTest, without_display_or_sound_it_says_so_once_and_ends_on_sigterm) {
  const fs::path dir = fs::path(::testing::TempDir()) / "program_lines";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string played = (dir / "played.raw").string();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool silent;  // no audio output opened
  };
  const Case cases[] = {
      {"no sound device", {{"SDL_AUDIODRIVER", "nosuchdriver"}}, true},
      {"sound written to a file",
       {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played}},
       false},
  };
  for (const Case& c : cases) {
    const std::string log = (dir / "log.txt").string();
    fs::remove(log);
    const std::string typefaces = testing::assetFolder("program_typefaces", true);
    const int port = freePort();
    Program p({"--assets", typefaces, "--no-pair", "--listen", std::to_string(port), "--log", log},
              c.env, "lines");
    ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out)) << c.name;
    ASSERT_TRUE(p.says("Zoket: drawing with", log)) << c.name;
    if (!c.silent) {
      // The callback runs and fills whole stereo frames of floats.
      for (int i = 0; i < 6000 && (!fs::exists(played) || fs::file_size(played) < 8192); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_GE(fs::file_size(played), 8192u) << c.name;
    }
    EXPECT_EQ(p.stop(), 0) << c.name;
    const std::string lines = fixtures::fileText(log);
    const std::string noSound = "no sound: couldn't open the audio output\n";
    EXPECT_EQ(count(lines, noSound), c.silent ? 1u : 0u) << c.name << " in\n" << lines;
    for (const std::string& line :
         {std::string("no display: drawing offscreen\n"),
          std::string("Zoket: drawing with OpenGL (half floats: bloom)\n")}) {
      EXPECT_EQ(count(lines, line), 1u) << c.name << ": " << line << " in\n" << lines;
    }
    if (!c.silent) {
      const std::string raw = fixtures::fileText(played);
      const std::size_t samples = raw.size() / sizeof(float);
      EXPECT_EQ(raw.size() % (2 * sizeof(float)), 0u);
      for (std::size_t i = 0; i < samples; ++i) {
        float v;
        std::memcpy(&v, raw.data() + i * sizeof(float), sizeof v);
        ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << "sample " << i << " is " << v;
      }
    }
  }
}

// ---- Sound through SDL's disk driver ----

constexpr std::size_t kRate = 44100;  // frames a second

// A run whose sound SDL's disk driver writes into a file of its own: raw stereo floats, at
// about the pace they would play. A loaded machine may write them slower than the clock, so
// the checks wait for the frames they need rather than for a time.
struct DiskRun {
  std::string played;
  std::unique_ptr<Program> program;
  std::vector<float> samples;  // interleaved left and right, whole frames read so far

  DiskRun(const std::string& name, const std::vector<std::string>& args) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("program_" + name);
    fs::create_directories(dir);
    played = (dir / "played.raw").string();
    fs::remove(played);
    program =
        std::make_unique<Program>(args,
                                  std::map<std::string, std::string>{{"SDL_AUDIODRIVER", "disk"},
                                                                     {"SDL_DISKAUDIOFILE", played}},
                                  name);
  }

  std::size_t frames() const { return samples.size() / 2; }

  // Takes in the whole frames the file gained.
  void read() {
    std::error_code e;
    const std::uintmax_t size = fs::file_size(played, e);
    const std::size_t have = samples.size() * sizeof(float);
    if (e || size < have + 2 * sizeof(float)) return;
    const std::size_t more = (size - have) / (2 * sizeof(float)) * 2;
    std::ifstream in(played, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(have));
    std::vector<float> got(more);
    in.read(reinterpret_cast<char*>(got.data()),
            static_cast<std::streamsize>(more * sizeof(float)));
    got.resize(static_cast<std::size_t>(in.gcount()) / (2 * sizeof(float)) * 2);
    samples.insert(samples.end(), got.begin(), got.end());
  }

  // Reads as the file grows until `enough` holds, the program ends, or three minutes pass.
  bool waitFor(const std::function<bool()>& enough) {
    for (int i = 0; i < 3600; ++i) {
      read();
      if (enough()) return true;
      if (program->ended()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    read();
    return enough();
  }

  // The first frame with a sample that is not exactly zero, or frames() when none.
  std::size_t firstSound(std::size_t from = 0) const {
    for (std::size_t i = from * 2; i < samples.size(); ++i) {
      if (samples[i] != 0.0f) return i / 2;
    }
    return frames();
  }

  // Ends the run as a user would and says what the program printed.
  std::string stop() {
    EXPECT_EQ(program->stop(), 0);
    read();
    return fixtures::fileText(program->err);
  }
};

// The mean square that the frequency `hz` adds to both sides averaged, over `count` frames
// from `from` (Goertzel; bins are 1 / duration apart).
double powerAt(const std::vector<float>& stereo, std::size_t from, std::size_t count, double hz) {
  const double c = 2 * std::cos(2 * std::numbers::pi * hz / static_cast<double>(kRate));
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    const double s = 0.5 * (stereo[2 * i] + stereo[2 * i + 1]) + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double n = static_cast<double>(count);
  return 2 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// The power of the band from `low` to `high` Hz, bin by bin.
double bandPower(const std::vector<float>& stereo, std::size_t from, std::size_t count, double low,
                 double high) {
  const double step = static_cast<double>(kRate) / static_cast<double>(count);
  double sum = 0;
  for (double hz = std::ceil(low / step) * step; hz <= high + 1e-9; hz += step) {
    sum += powerAt(stereo, from, count, hz);
  }
  return sum;
}

TEST_F(ProgramTest, a_scene_that_makes_no_sound_writes_exact_zeros) {
  const fs::path dir = fs::path(::testing::TempDir()) / "program_quiet_scene";
  fs::create_directories(dir);
  const std::string scene = (dir / "quiet.vks").string();
  ASSERT_TRUE(testing::writeFile(scene, writers::writeScene({}, vk::fnv1a("quiet"))));
  DiskRun run("quiet", {"--assets", assets, "--no-pair", "--no-listen", "--size", "320x240",
                        "--space", scene});
  run.waitFor([&] { return run.frames() >= 10 * kRate; });
  const std::string printed = run.stop();
  ASSERT_GE(run.frames(), kRate) << "the disk driver wrote too little:\n" << printed;
  EXPECT_EQ(run.firstSound(), run.frames()) << "of " << run.frames() << " frames";
  // Neither "no sound engine in this build" nor a failed output.
  EXPECT_EQ(printed.find("no sound"), std::string::npos) << printed;
}

TEST_F(ProgramTest, a_disturbance_brings_the_unease_hum_near_41_hz) {
  DiskRun run("unease", {"--assets", assets, "--no-pair", "--no-listen", "--size", "320x240",
                         "--press", "triangle@60"});
  // The opening is silent, and frame 60 comes at no fixed point of the sound on a busy
  // machine: the press is where the sound begins.
  std::size_t press = 0;
  const bool enough = run.waitFor([&] {
    press = run.firstSound();
    return (press < run.frames() && run.frames() >= press + 8 * kRate) ||
           run.frames() >= 60 * kRate;
  });
  const std::string printed = run.stop();
  ASSERT_TRUE(enough) << run.frames() << " frames written\n" << printed;
  ASSERT_LT(press, run.frames()) << "no sound in " << run.frames() << " frames\n" << printed;
  ASSERT_GE(run.frames(), press + 8 * kRate);
  ASSERT_GE(press, kRate / 4) << "sound before the press";

  // Two seconds from six seconds after the press, against the second before it.
  const std::size_t before = std::min(press, kRate);
  const double calm = bandPower(run.samples, press - before, before, 40, 43);
  const std::size_t from = press + 6 * kRate, count = 2 * kRate;
  const double hum = bandPower(run.samples, from, count, 40, 43);
  EXPECT_GT(hum, 1e-4);
  EXPECT_GE(hum, 10 * calm);
  double strongest = 0, loudest = 0;
  for (double hz = 0.5; hz < 100; hz += 0.5) {
    const double p = powerAt(run.samples, from, count, hz);
    if (p > loudest) {
      loudest = p;
      strongest = hz;
    }
  }
  EXPECT_GE(strongest, 40);
  EXPECT_LE(strongest, 43);
  // Neither "no sound engine in this build" nor a failed output.
  EXPECT_EQ(printed.find("no sound"), std::string::npos) << printed;
}

TEST_F(ProgramTest, muted_a_disturbance_writes_only_zeros) {
  DiskRun run("muted", {"--assets", assets, "--no-pair", "--no-listen", "--size", "320x240",
                        "--press", "triangle@60", "--mute"});
  // Long enough for the press and the hum's rise on all but the slowest machine; zeros are
  // checked in whatever was written.
  run.waitFor([&] { return run.frames() >= 12 * kRate; });
  const std::string printed = run.stop();
  ASSERT_GE(run.frames(), kRate) << "the disk driver wrote too little:\n" << printed;
  EXPECT_EQ(run.firstSound(), run.frames()) << "of " << run.frames() << " frames";
  // Neither "no sound engine in this build" nor a failed output.
  EXPECT_EQ(printed.find("no sound"), std::string::npos) << printed;
}

Bytes volume(std::int16_t value, std::uint16_t flags, std::size_t size = 8) {
  Bytes b(size, 0);
  b[0] = 'V', b[1] = 'K', b[2] = 'V', b[3] = '1';
  b[4] = static_cast<std::uint8_t>(value), b[5] = static_cast<std::uint8_t>(value >> 8);
  b[6] = static_cast<std::uint8_t>(flags), b[7] = static_cast<std::uint8_t>(flags >> 8);
  return b;
}

TEST_F(ProgramTest, the_port_answers_records_and_captures_in_order) {
  const int port = freePort();
  Program p(
      {"--assets", assets, "--no-pair", "--listen", std::to_string(port), "--size", "320x240"},
      {{"SDL_AUDIODRIVER", "dummy"}}, "port");
  ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out));
  Peer peer(port);
  ASSERT_GE(peer.s, 0);

  peer.send({0, 0, 0, 0});
  EXPECT_EQ(peer.read(12), (Bytes{8, 0, 0, 0, 'V', 'K', 'A', '1', 0xFF, 0xFF, 0xFF, 0xFF}));

  Bytes two = frame(volume(500, 3));
  const Bytes world = frame({'V', 'K', 'G', '1', 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  two.insert(two.end(), world.begin(), world.end());
  peer.send(two);
  EXPECT_EQ(answer(peer.reply()), 1000);
  EXPECT_EQ(answer(peer.reply()), -1);

  // Two captures in one write: one picture each, the same bits, and no acknowledgement.
  Bytes captures = frame({'V', 'K', 'C', '1'});
  captures.insert(captures.end(), captures.begin(), captures.end());
  peer.send(captures);
  const Bytes first = peer.reply(), second = peer.reply();
  ASSERT_EQ(first.size(), 230723u);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 8),
            (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
  EXPECT_EQ(Bytes(first.begin() + 16, first.begin() + 26),
            (Bytes{0, 0, 1, 0x40, 0, 0, 0, 0xF0, 8, 2}));  // 320 x 240, RGB
  EXPECT_EQ(first, second);

  // The largest frame is read and refused; one byte more closes the connection unanswered.
  peer.send(frame(Bytes(31457280, 0)));
  EXPECT_EQ(answer(peer.reply()), -1);
  Peer over(port);
  over.send({0x01, 0x00, 0xE0, 0x01});
  EXPECT_TRUE(over.closedByScreen());

  // A peer that leaves before its answers does not end the program.
  {
    Peer gone(port);
    for (int i = 0; i < 50; ++i) gone.send(frame(volume(0, 0)));
  }
  // Sixteen connections are served; a seventeenth is closed.
  std::vector<std::unique_ptr<Peer>> many;
  for (int i = 0; i < 15; ++i) {
    // The peer that left may still hold its place for a moment, longer on a busy machine.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      auto next = std::make_unique<Peer>(port);
      next->send(frame(volume(0, 0)));
      const Bytes reply = next->reply();
      if (reply.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      EXPECT_EQ(answer(reply), 1000) << i;
      many.push_back(std::move(next));
      break;
    }
  }
  ASSERT_EQ(many.size(), 15u);
  // A connection silent for ten seconds would give its place to the seventeenth, and on a busy
  // machine the sixteen may take that long to come: each is answered again just before.
  peer.send(frame(volume(0, 0)));
  for (auto& m : many) m->send(frame(volume(0, 0)));
  EXPECT_EQ(answer(peer.reply()), 1000);
  for (auto& m : many) EXPECT_EQ(answer(m->reply()), 1000);
  Peer extra(port);
  EXPECT_TRUE(extra.closedByScreen());
  many.clear();
  peer.send(frame(volume(0, 0)));
  EXPECT_EQ(answer(peer.reply()), 1000);
  EXPECT_EQ(p.stop(), 0);
}

TEST_F(ProgramTest, a_tool_that_never_reads_its_pictures_holds_up_no_one) {
  // A hundred captures asked for and never read: the pictures wait on that connection while
  // another is answered, and the program still ends at once on SIGTERM.
  const int port = freePort();
  Program p(
      {"--assets", assets, "--no-pair", "--listen", std::to_string(port), "--size", "320x240"},
      {{"SDL_AUDIODRIVER", "dummy"}}, "deaf");
  ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out));
  Peer deaf(port);
  Bytes captures;
  for (int i = 0; i < 100; ++i) {
    const Bytes one = frame({'V', 'K', 'C', '1'});
    captures.insert(captures.end(), one.begin(), one.end());
  }
  deaf.send(captures);
  Peer other(port);
  for (int i = 0; i < 3; ++i) {
    other.send(frame(volume(0, 0)));
    EXPECT_EQ(answer(other.reply()), 1000) << i;
  }
  EXPECT_FALSE(p.ended());
  EXPECT_EQ(p.stop(), 0);
}

TEST_F(ProgramTest, midi_wire_records_on_the_port_are_answered_by_the_midi_bridge) {
  const int port = freePort();
  Program p({"--assets", assets, "--no-pair", "--listen", std::to_string(port)}, {}, "midi");
  ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out));
  Peer peer(port);
  ASSERT_GE(peer.s, 0);
  // The port list comes back as JSON, and a listen request is acknowledged with 0: the suite
  // would have refused both.
  Bytes ports(8);
  ASSERT_EQ(vk::sound::midiWireRequest(ports.data(), 8, vk::sound::kMidiWirePorts, 0, "", 0), 8);
  peer.send(frame(ports));
  const Bytes list = peer.reply();
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front(), '{');
  Bytes listen(8);
  ASSERT_EQ(vk::sound::midiWireListen(listen.data(), 8, true, false), 8);
  peer.send(frame(listen));
  EXPECT_EQ(answer(peer.reply()), 0);
  EXPECT_EQ(p.stop(), 0);
}

TEST_F(ProgramTest, pairing_with_an_unreachable_service_still_ends_on_sigterm) {
  // Nothing listens on the backend's port: pairing keeps failing while the frames go on.
  const int port = freePort(), backend = freePort();
  Program p({"--assets", assets, "--listen", std::to_string(port), "--backend",
             "http://127.0.0.1:" + std::to_string(backend)},
            {}, "online");
  ASSERT_TRUE(p.says("listening on", p.out));
  ASSERT_TRUE(p.says("Zoket: drawing with", p.err));
  Peer peer(port);
  peer.send(frame(volume(0, 0)));
  EXPECT_NE(answer(peer.reply()), -12345);  // the frame loop runs
  EXPECT_EQ(p.stop(), 0);
}

TEST_F(ProgramTest, listen_addresses_that_are_no_dotted_host_leave_the_screen_undirectable) {
  for (const char* host : {"localhost:", ":"}) {
    const std::string address = std::string(host) + std::to_string(freePort());
    Program p({"--assets", assets, "--no-pair", "--listen", address},
              {{"SDL_AUDIODRIVER", "dummy"}}, "listen");
    EXPECT_TRUE(
        p.says("can't listen on " + address + " (something else has it?): not directable\n", p.err))
        << address;
    EXPECT_TRUE(p.says("Zoket: drawing with", p.err)) << address;  // and runs on
    EXPECT_EQ(p.stop(), 0) << address;
    EXPECT_EQ(fixtures::fileText(p.out), "") << address;
  }
}

TEST_F(ProgramTest, kept_records_are_replayed_scene_before_assets_and_a_torn_tail_is_cut) {
  const fs::path appdata = fs::path(::testing::TempDir()) / "program_replay";
  fs::remove_all(appdata);
  const fs::path kept = appdata / "Zoket" / "kept" / "127.0.0.1-8000";
  fs::create_directories(kept);
  testing::writeFile((kept / "slot-00-scene.vkw").string(), volume(100, 1, 16));
  Bytes assetsFile = frame(volume(50, 2, 16));
  const std::size_t whole = assetsFile.size();
  for (char b : {'\x28', '\0', '\0', '\0', 'V', 'K', 'V', '1'}) {
    assetsFile.push_back(static_cast<std::uint8_t>(b));
  }
  testing::writeFile((kept / "slot-00-assets.vkw").string(), assetsFile);

  const int port = freePort();
  Program p({"--assets", assets, "--no-pair", "--listen", std::to_string(port), "--backend",
             "http://127.0.0.1:8000/x"},
            {{"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", appdata.string()}}, "replay");
  ASSERT_TRUE(p.says("listening on", p.out));
  Peer peer(port);
  peer.send(frame(volume(0, 0)));
  EXPECT_EQ(answer(peer.reply()), 150);  // 100 set, then 50 added
  EXPECT_EQ(p.stop(), 0);
  EXPECT_EQ(fs::file_size(kept / "slot-00-assets.vkw"), whole);
}

TEST_F(ProgramTest, the_kept_folder_follows_appdata_then_xdg) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path made;
  };
  const fs::path base = fs::path(::testing::TempDir()) / "program_folders";
  fs::remove_all(base);
  const Case cases[] = {
      {"appdata", {{"APPDATA", (base / "a").string()}}, base / "a/Zoket/kept/127.0.0.1-8000"},
      {"xdg",
       {{"APPDATA", ""}, {"XDG_DATA_HOME", (base / "x").string()}},
       base / "x/Zoket/kept/127.0.0.1-8000"},
  };
  for (const Case& c : cases) {
    Program p(
        {"--assets", assets, "--no-pair", "--no-listen", "--backend", "http://127.0.0.1:8000/x"},
        c.env, "folders");
    ASSERT_TRUE(p.says("Zoket: drawing with", p.err)) << c.name;
    EXPECT_EQ(p.stop(), 0) << c.name;
    EXPECT_TRUE(fs::is_directory(c.made)) << c.name;
  }
}

TEST_F(ProgramTest, world_messages_on_the_port_are_kept_in_the_world_file) {
  const fs::path appdata = fs::path(::testing::TempDir()) / "program_world";
  fs::remove_all(appdata);
  const fs::path file = appdata / "Zoket" / "kept" / "127.0.0.1-8000" / "world.vkg";
  const int port = freePort();
  Program p({"--assets", assets, "--no-pair", "--listen", std::to_string(port), "--backend",
             "http://127.0.0.1:8000/x"},
            {{"SDL_AUDIODRIVER", "dummy"}, {"APPDATA", appdata.string()}}, "world");
  ASSERT_TRUE(p.says("listening on", p.out));
  Peer peer(port);
  peer.send(frame(writers::worldList("id-1", "w", {{"a", 64, 0}})));
  EXPECT_EQ(answer(peer.reply()), 0);
  const Bytes saved = writers::worldSaved({{.name = "score", .number = 5}});
  peer.send(frame(saved));
  EXPECT_EQ(answer(peer.reply()), 0);

  const std::size_t expected = 96 + saved.size() - 16;
  std::string kept;
  for (int i = 0; i < 3000 && kept.size() != expected && !p.ended(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kept = fixtures::fileText(file.string());
  }
  ASSERT_EQ(kept.size(), expected);
  EXPECT_EQ(kept.substr(0, 8), std::string("VKG1\x05\0\0\0", 8));
  EXPECT_EQ(kept.substr(16, 5), std::string("id-1\0", 5));
  EXPECT_EQ(kept.substr(52, 2), std::string("w\0", 2));
  EXPECT_EQ(kept.substr(96), std::string(saved.begin() + 16, saved.end()));
  EXPECT_EQ(p.stop(), 0);
}

TEST_F(ProgramTest, a_key_script_mutes_and_unmutes_as_its_frames_come) {
  struct Case {
    const char* keys;
    int captures;  // awaited in turn, so each answer follows a later frame
    std::int32_t answer;
  };
  const Case cases[] = {
      {"m@1", 1, 66536},     // muted, full volume
      {"m@1,m@2", 2, 1000},  // M up and down again on frame 2
  };
  for (const Case& c : cases) {
    const int port = freePort();
    Program p({"--assets", assets, "--no-pair", "--listen", "127.0.0.1:" + std::to_string(port),
               "--size", "320x240", "--keys", c.keys},
              {{"SDL_AUDIODRIVER", "dummy"}}, "keys");
    ASSERT_TRUE(p.says("listening on 127.0.0.1:" + std::to_string(port) + "\n", p.out)) << c.keys;
    Peer peer(port);
    ASSERT_GE(peer.s, 0) << c.keys;
    for (int i = 0; i < c.captures; ++i) {
      peer.send(frame({'V', 'K', 'C', '1'}));
      ASSERT_FALSE(peer.reply().empty()) << c.keys;
    }
    peer.send(frame(volume(0, 0)));
    EXPECT_EQ(answer(peer.reply()), c.answer) << c.keys;
    EXPECT_EQ(p.stop(), 0) << c.keys;
  }
}

}  // namespace
}  // namespace zoket
