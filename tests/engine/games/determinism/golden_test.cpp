// Every reference scene, stepped 3,000 ticks with the shared pad from the shared start, gives the
// hashes committed in golden.txt beside this file, in every tree; its recording plays back
// into a fresh copy to the same final state. A change to any number here changes what every
// screen computes. ZOKET_REWRITE_GOLDEN=1 writes the lines afresh instead of comparing (run
// the program by itself: each test rewrites its own lines).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/core/hash.h"
#include "engine/physics/rigid_world.h"
#include "tools/writers/reference_run.h"

namespace vk::golden_tests {
namespace {

// The state hash is taken at two ticks, kEarly and kTicks. The key "3000" checked against the
// replay's final hash below is written out by hand, so it must change together with kTicks.
constexpr u32 kTicks = 3000;
constexpr u32 kEarly = 600;
// The path is relative and resolves from the working directory. Run from anywhere else, readGolden
// finds no file, returns an empty map, and every key fails with "has no golden line".
constexpr char kGolden[] = "tests/engine/games/determinism/golden.txt";

using Lines = std::map<std::string, std::string>;  // "scene tick" -> hash

// Pads with zeros to at least `digits` hex digits, so hex(255, 8) gives "000000ff". The 24-byte
// buffer holds all 16 digits of a u64 plus the terminator.
std::string hex(u64 v, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
  return text;
}

// Skips blank lines and lines starting with '#'. It drops any line with fewer than three words,
// and a repeated key keeps its last hash.
Lines readGolden() {
  Lines lines;
  std::ifstream in(kGolden);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string scene, tick, hash;
    if (words >> scene >> tick >> hash) lines[scene + " " + tick] = hash;
  }
  return lines;
}

// Rewrites the whole file with the keys in map order. Within a scene that order is "3000", "600",
// "digest", "scene".
void writeGolden(const Lines& lines) {
  std::ofstream out(kGolden);
  out << "# scene, tick, hash: each reference scene's scene hash, its state hash at ticks 600 and\n"
         "# 3000, and the pile's rigid-world digest at 3000. Written by ZOKET_REWRITE_GOLDEN=1.\n";
  for (const auto& [key, hash] : lines) out << key << " " << hash << "\n";
}

// Built once and shared by the instantiation and every test, so a parameter index always names the
// same scene.
const std::vector<writers::ReferenceScene>& scenes() {
  static const std::vector<writers::ReferenceScene> all = writers::referenceScenes();
  return all;
}

class Golden : public ::testing::TestWithParam<int> {};

TEST_P(Golden, a_reference_scene_holds_its_hashes_and_replays_to_them) {
  const auto began = std::chrono::steady_clock::now();
  const writers::ReferenceScene& scene = scenes()[static_cast<std::size_t>(GetParam())];
  const bool rewrite = std::getenv("ZOKET_REWRITE_GOLDEN") != nullptr;
  Lines found;
  const auto line = [&](const std::string& tick, const std::string& hash) {
    found[scene.name + " " + tick] = hash;
  };
  line("scene", hex(replay::sceneHash(scene.bytes.data(), scene.bytes.size()), 16));

  // The run, recorded.
  writers::ReferenceRun run;
  ASSERT_TRUE(run.load(scene)) << scene.name;
  // 1 << 18 words is 1 MiB, and begin is given the size in bytes.
  std::vector<u32> memory(1 << 18);
  replay::Recorder recorder;
  ASSERT_TRUE(recorder.begin(memory.data(), memory.size() * 4, scene.bytes.data(),
                             scene.bytes.size(), writers::kReferenceSeed, writers::referenceStart(),
                             *run.space));
  // Attached after begin so that every step from tick 1 is recorded. It is detached after end so
  // later steps are not.
  run.space->recorder = &recorder;
  for (u32 t = 1; t <= kTicks; ++t) {
    run.step();
    if (t == kEarly || t == kTicks) line(std::to_string(t), hex(replay::stateHash(*run.space), 8));
  }
  // Only pile scenes have a rigid-world digest line.
  if (scene.pile) line("digest", hex(rigid::digest(*run.space), 16));
  if (scene.name == "scripted") {
    const Entity* label = run.space->find(writers::id("label"));
    ASSERT_NE(label, nullptr);
    const char* problem = run.space->find(writers::id("run"))->props.text(fnv1a("problem"));
    EXPECT_EQ(problem, nullptr) << problem;
    EXPECT_STRNE(label->props.text(fnv1a("text")), "moved 0") << "the script runs";
  }
  const u64 length = recorder.end(*run.space, replay::kEndStopped);
  run.space->recorder = nullptr;
  // A nonzero full means the recording ran out of buffer, so the playback below would be cut
  // short.
  ASSERT_EQ(recorder.full, 0) << scene.name;

  // Played back into a fresh copy.
  writers::ReferenceRun played;
  ASSERT_TRUE(played.load(scene));
  replay::Player player;
  ASSERT_TRUE(player.open(memory.data(), length));
  // Counts the ticks the player yields. A recording that is complete gives exactly kTicks.
  u32 ticks = 0;
  while (played.play(player)) ticks += 1;
  EXPECT_EQ(ticks, kTicks) << scene.name;
  EXPECT_EQ(player.firstDiffering, 0u) << scene.name;
  EXPECT_TRUE(player.finish(*played.space)) << scene.name;
  // Compares against this run's own hash rather than golden.txt, so the check holds while
  // rewriting too.
  EXPECT_EQ(hex(player.finalHash, 8), found[scene.name + " 3000"]) << scene.name;

  // Merges into the existing lines so that other scenes' lines survive the rewrite.
  if (rewrite) {
    Lines all = readGolden();
    for (const auto& [key, hash] : found) all[key] = hash;
    writeGolden(all);
  } else {
    // Every line this run found must be present and equal in golden.txt. Extra lines in the file
    // are not checked.
    const Lines golden = readGolden();
    for (const auto& [key, hash] : found) {
      const auto at = golden.find(key);
      ASSERT_NE(at, golden.end()) << key << " has no golden line";
      EXPECT_EQ(hash, at->second) << key;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf("%s: %.2f s\n", scene.name.c_str(), seconds);
}

INSTANTIATE_TEST_SUITE_P(Reference, Golden, ::testing::Range(0, static_cast<int>(scenes().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = scenes()[static_cast<std::size_t>(info.param)].name;
                           for (char& c : name) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so each '-' becomes '_'.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vk::golden_tests
