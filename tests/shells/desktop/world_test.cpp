/*
 * Tests of the desktop World. `load` reads model files and an optional base list from an asset
 * folder. `begin` sets up the memory blocks, arenas, pool and suite. `step` advances the suite and
 * passes notes, sayings, cues, sound levels and volume to the Synth through its rings and atomic
 * values, and `audio` fills an output buffer. Each test loads, then begins, then shows a scene
 * before stepping; `WorldStarted` and `Fed` keep that order. Fixture entities run whatever lambda
 * a test puts in `fixtures::Kinds::onStep`, which writes straight into the Space.
 */
#include "shells/desktop/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/core/library.h"
#include "engine/suite/suite.h"
#include "shells/desktop/synth.h"
#include "tests/shells/desktop/asset_folder.h"
#include "tests/support/scenes.h"
#include "tests/support/sound_fixtures.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/scene_writer.h"

namespace zoket {
namespace {

namespace fs = std::filesystem;

// Each of the kBlocks blocks must have its listed size and a non-null base. The scene arena, the
// draw arena and the asset pool must take their capacities from the blocks at kSceneBlock,
// kDrawBlock and kPoolBlock.
TEST(WorldStart, begin_makes_the_seven_blocks_and_starts_the_suite_on_its_first_place) {
  World world;
  ASSERT_TRUE(world.load(testing::assetFolder("world_begin")));
  ASSERT_TRUE(world.begin("", ""));
  const std::uint64_t sizes[kBlocks] = {8388608, 25165824, 100663296, 167772160,
                                        1048576, 262144,   16777216};
  for (int b = 0; b < kBlocks; ++b) {
    EXPECT_EQ(world.blocks[b].size, sizes[b]) << b;
    EXPECT_NE(world.blocks[b].base, nullptr) << b;
  }
  EXPECT_EQ(world.sceneArena.capacity, sizes[kSceneBlock]);
  EXPECT_EQ(world.draw.capacity, sizes[kDrawBlock]);
  EXPECT_EQ(world.drawArena, &world.draw);
  EXPECT_EQ(world.assetPool->capacity, sizes[kPoolBlock]);
  EXPECT_EQ(world.pool, world.assetPool.get());
  EXPECT_EQ(world.suite->place, vk::Suite::kElsewhere);  // the opening plays first
}

// `load` fails on a missing model or an empty one, and names the file after "can't read" on
// stderr.
TEST(WorldStart, load_needs_the_four_models_and_nothing_else) {
  struct Case {
    const char* name;
    const char* remove;  // a model taken away, or emptied when `empty`
    bool empty;
    const char* printed;  // after the folder
  };
  const Case cases[] = {
      {"all four", nullptr, false, ""},
      {"no cat", "cat.vkm", false, "/cat.vkm\n"},
      {"an empty cat", "cat.vkm", true, "/cat.vkm\n"},
      {"no field", "field.vkm", false, "/field.vkm\n"},
  };
  for (const Case& c : cases) {
    // Each case takes the folder from assetFolder and then deletes or empties at most one model in
    // it.
    const std::string folder = testing::assetFolder("world_load");
    if (c.remove != nullptr) {
      if (c.empty)
        testing::writeFile(folder + "/" + c.remove, {});
      else
        fs::remove(folder + "/" + c.remove);
    }
    // stderr points at a temporary file only for the `load` call, so its message can be read back;
    // it is restored before any check runs, and only the first line is compared.
    std::FILE* err = std::tmpfile();
    std::FILE* saved = stderr;
    stderr = err;
    World world;
    const bool loaded = world.load(folder);
    stderr = saved;
    std::rewind(err);
    char line[512] = {};
    // If nothing was printed, the line is left empty, so the "all four" case compares against "".
    if (std::fgets(line, sizeof line, err) == nullptr) line[0] = 0;
    std::fclose(err);
    EXPECT_EQ(loaded, c.remove == nullptr) << c.name;
    // For example, folder "/a" with "/cat.vkm\n" printed expects "can't read /a/cat.vkm\n".
    const std::string expected = c.remove == nullptr ? "" : "can't read " + folder + c.printed;
    EXPECT_EQ(line, expected) << c.name;
    if (loaded) {
      // A successful load leaves the font and texture slots empty, so loading needs only the
      // models.
      EXPECT_TRUE(world.files[kFont].empty()) << c.name;
      EXPECT_TRUE(world.files[kTextures].empty()) << c.name;
    }
  }
}

// A World started over the test folder.
struct WorldStarted {
  World world;
  // Constructors cannot use ASSERT, so a failed load or begin is reported and the test carries on.
  WorldStarted() {
    EXPECT_TRUE(world.load(testing::assetFolder("world_step")));
    EXPECT_TRUE(world.begin("", ""));
  }
};

// A World showing a scene of one fixture entity whose step does what the test asks.
struct Fed : WorldStarted {
  // `kinds` and `scene` are built after the base World has started and before the body calls
  // `show`.
  fixtures::Kinds kinds;
  writers::Bytes scene = writers::writeScene({{"thing", "fixture"}});
  Fed() { EXPECT_TRUE(world.suite->show(scene.data(), scene.size())); }
};

// Four samples alternating between +100 and -100, used as the sound for the sayings and cues
// below.
const vk::i16 kSamples[4] = {100, -100, 100, -100};

TEST(WorldStep, notes_past_the_ring_and_silent_lines_and_cues_are_dropped) {
  Fed f;
  f.kinds.onStep = [](vk::Space& s, vk::Entity&) {
    for (int i = 0; i < vk::Space::kMaxNotes; ++i) s.notes[s.noteCount++] = vk::Note{60, 100};
    s.sayings[s.sayingCount++] = vk::Saying{nullptr, 4, 22050};            // no samples
    s.sayings[s.sayingCount++] = vk::Saying{kSamples, 4, 0};               // no rate
    s.cues[s.cueCount++] = vk::Cue{vk::Saying{kSamples, 4, 22050}, 0, 0};  // silent
  };
  Synth& synth = *f.world.synth;
  for (int step = 1; step <= 9; ++step) {
    f.world.step(vk::Pad());
    // Each step adds 8 to the write count until it reaches kNoteRing; for example, step 3 expects
    // 24 if the ring holds that many.
    const std::uint32_t queued = std::min<std::uint32_t>(8u * step, Synth::kNoteRing);
    EXPECT_EQ(synth.notes.write.load(), queued) << "step " << step;
  }
  // None of the three malformed entries reaches its ring.
  EXPECT_EQ(synth.sayings.write.load(), 0u);
  EXPECT_EQ(synth.cues.write.load(), 0u);

  // Replacing onStep changes what later steps do; a valid saying and a cue at level 255 each reach
  // their ring once.
  f.kinds.onStep = [](vk::Space& s, vk::Entity&) {
    s.sayings[s.sayingCount++] = vk::Saying{kSamples, 4, 22050};
    s.cues[s.cueCount++] = vk::Cue{vk::Saying{kSamples, 4, 22050}, 255, 0};
  };
  f.world.step(vk::Pad());
  EXPECT_EQ(synth.sayings.write.load(), 1u);
  EXPECT_EQ(synth.cues.write.load(), 1u);
  // Nine steps in the loop plus the one just above make 10.
  EXPECT_EQ(f.world.stepCount, 10);
}

// Level bytes are published divided by 255: 255 gives 1 and 51 gives 0.2.
TEST(WorldStep, level_bytes_and_volume_are_published_as_fractions) {
  Fed f;
  f.kinds.onStep = [](vk::Space& s, vk::Entity&) {
    s.fire = 255;
    s.wind = 51;
    s.crickets = 0;
    s.purr = 255;
  };
  // The levels fade in with the place; once it has, they pass unchanged.
  for (int i = 0; i < 200 && f.world.suite->fade < 255; ++i) f.world.step(vk::Pad());
  ASSERT_EQ(f.world.suite->fade, 255);
  f.world.step(vk::Pad());
  // The fifth level is never set by the step and stays 0.
  const float expected[5] = {1, 0.2f, 0, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(f.world.synth->levels[i].load(), expected[i]) << i;
  EXPECT_FLOAT_EQ(f.world.synth->volume.load(), 1);
  // A volume of 2048 is published as 0.5.
  f.world.suite->volume = 2048;
  f.world.step(vk::Pad());
  EXPECT_FLOAT_EQ(f.world.synth->volume.load(), 0.5f);
  // Muting publishes 0 whatever the volume is.
  f.world.suite->muted = 1;
  f.world.step(vk::Pad());
  EXPECT_FLOAT_EQ(f.world.synth->volume.load(), 0);
}

// With no audio output the step plays its own share of sound: the rings never fill, and the
// instruments of scenes left behind are freed once the engine has moved on past them. A World
// not told so leaves both to a callback that never comes, and instruments pile up.
TEST(WorldNoOutput, steps_drain_the_rings_and_free_the_instruments_of_scenes_left) {
  struct Case {
    const char* name;
    bool told;
    std::uint32_t notesAfterNine;  // queued over nine steps of eight notes
  };
  // When told, 9 × 8 = 72 notes are queued and all of them are read. When not told, the write
  // count stops at kNoteRing and nothing reads it.
  const Case cases[] = {
      {"told there is no output", true, 72},
      {"not told", false, Synth::kNoteRing},
  };
  writers::Bytes tone;
  writers::putNames(tone, "instrument", {"tone"});
  // The playing scene adds a sequence using the "tone" instrument; both scenes are written under
  // hashed names.
  const writers::Bytes playing = writers::writeScene(
      {{"thing", "fixture"}, {"seq", "sequence", "", tone}}, vk::fnv1a("playing"));
  const writers::Bytes quiet = writers::writeScene({}, vk::fnv1a("quiet"));
  for (const Case& c : cases) {
    vk::sound::fixtures::InstalledFixtures plugins;
    fixtures::Kinds kinds;
    kinds.onStep = [](vk::Space& s, vk::Entity&) {
      for (int i = 0; i < 8; ++i) s.notes[s.noteCount++] = vk::Note{60, 100};
    };
    WorldStarted s;
    s.world.noOutput = c.told;
    Synth& synth = *s.world.synth;
    ASSERT_TRUE(s.world.suite->show(playing.data(), playing.size())) << c.name;
    for (int step = 0; step < 9; ++step) s.world.step(vk::Pad());
    EXPECT_EQ(synth.notes.write.load(), c.notesAfterNine) << c.name;
    EXPECT_EQ(synth.notes.read.load(), c.told ? c.notesAfterNine : 0u) << c.name;
    // The engine shows one strip only when the step drives it itself.
    EXPECT_EQ(synth.engine.stats().strips, c.told ? 1 : 0) << c.name;

    // Two more visits to the playing scene, each followed by the quiet one: an instrument
    // goes once a later graph has replaced the one that dropped it.
    for (int visit = 0; visit < 5; ++visit) {
      // The visits alternate quiet, playing, quiet, playing, quiet.
      const writers::Bytes& scene = visit % 2 == 0 ? quiet : playing;
      ASSERT_TRUE(s.world.suite->show(scene.data(), scene.size())) << c.name;
      for (int step = 0; step < 5; ++step) s.world.step(vk::Pad());
    }
    if (c.told) {
      // Three instruments are made, one for each time the playing scene is shown, and one tone
      // remains.
      EXPECT_EQ(plugins.made, 3) << c.name;
      EXPECT_EQ(plugins.tones.size(), 1u) << c.name;  // the last visit's, dropped just now
    } else {
      EXPECT_GE(plugins.made, 1) << c.name;
      EXPECT_EQ(plugins.destroyed, 0) << c.name;
    }
  }
}

// `audio` writes channels 0 and 1 and leaves any others at their fill value of 0.5.
TEST(WorldAudio, callback_writes_the_first_two_channels_and_leaves_the_rest) {
  WorldStarted s;
  struct Case {
    const char* name;
    int channels;
    int frames;
  };
  const Case cases[] = {
      {"four channels", 4, 2500}, {"stereo", 2, 1024}, {"mono", 1, 7}, {"no frames", 2, 0}};
  for (const Case& c : cases) {
    // The buffer holds one extra frame, so a write past the requested frames would show up.
    std::vector<float> buffer(static_cast<std::size_t>(c.channels) * (c.frames + 1), 0.5f);
    audio(s.world, buffer.data(), c.frames, c.channels);
    for (int f = 0; f < c.frames; ++f) {
      for (int ch = 0; ch < c.channels; ++ch) {
        // Nothing is queued, so the two written channels read 0.
        const float expected = ch < 2 ? 0.0f : 0.5f;
        ASSERT_EQ(buffer[static_cast<std::size_t>(f) * c.channels + ch], expected)
            << c.name << " frame " << f << " channel " << ch;
      }
    }
    // Nothing past the request is touched.
    for (int ch = 0; ch < c.channels; ++ch) {
      // The extra frame stays 0.5; with zero frames this covers the whole buffer.
      EXPECT_EQ(buffer[static_cast<std::size_t>(c.frames) * c.channels + ch], 0.5f) << c.name;
    }
  }
}

// `load` parses base.json into base.items. A finished bundle handed to `base.finish` reaches the
// suite library on the next step and marks the item done.
TEST(WorldStart, load_reads_the_base_list_and_each_step_hands_its_bundles_over) {
  const std::string folder = testing::assetFolder("world_base");
  const std::string list = R"({"items": [{"name": "cat", "full": "base/cat.vkl"}]})";
  testing::writeFile(folder + "/base.json", std::vector<std::uint8_t>(list.begin(), list.end()));
  World world;
  ASSERT_TRUE(world.load(folder));
  ASSERT_EQ(world.base.items.size(), 1u);
  // A folder without the list leaves the one read before.
  fs::remove(folder + "/base.json");
  ASSERT_TRUE(world.load(folder));
  EXPECT_EQ(world.base.items.size(), 1u);

  ASSERT_TRUE(world.begin("", ""));
  // This hands over the item "cat" together with a bundle holding one entry, "base-cat".
  world.base.finish({"cat", "", "base/cat.vkl", true},
                    writers::writeBundle({{"base-cat", {1, 2, 3, 4}}}));
  world.step(vk::Pad());
  EXPECT_NE(world.suite->library.find(vk::fnv1a("base-cat")), nullptr);
  EXPECT_TRUE(world.base.done["cat"]);
}

}  // namespace
}  // namespace zoket
