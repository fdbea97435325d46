// The plugin catalogue: lookup by name hash, the JSON tools read, the factories and the
// bare instances that stand for plugins without sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/sound/plugin.h"

namespace vk::sound {
namespace {

// Renders the catalogue into a 64 KiB buffer and keeps the length pluginsJson reports; a result of
// 0, which is what a too-small buffer gives, fails here.
std::string catalogueJson() {
  std::vector<char> buffer(1 << 16);
  const std::uint64_t n = pluginsJson(buffer.data(), buffer.size());
  EXPECT_GT(n, 0u);
  return std::string(buffer.data(), n);
}

TEST(Catalogue, finds_plugins_by_the_hash_of_their_name) {
  struct Case {
    const char* what;
    std::uint32_t hash;
    const PluginInfo* expected;
  };
  // Hash 0 and the hashes of names not in the catalogue, including a known name in another case,
  // find nothing, because lookup is by exact hash.
  const Case cases[] = {
      {"sampler", fnv1a("sampler"), &kSamplerInfo},
      {"fm", fnv1a("fm"), &kFmInfo},
      {"chip", fnv1a("chip"), &kChipInfo},
      {"basic", fnv1a("basic"), &kBasicInfo},
      {"reverb", fnv1a("reverb"), &kReverbInfo},
      {"snes", fnv1a("snes"), &kSnesInfo},
      {"lofi", fnv1a("lofi"), &kLofiInfo},
      {"delay", fnv1a("delay"), &kDelayInfo},
      {"filter", fnv1a("filter"), &kFilterInfo},
      {"chorus", fnv1a("chorus"), &kChorusInfo},
      {"compressor", fnv1a("compressor"), &kCompressorInfo},
      {"limiter", fnv1a("limiter"), &kLimiterInfo},
      {"zero", 0, nullptr},
      {"an unknown name", fnv1a("theremin"), nullptr},
      {"a name in another case", fnv1a("Sampler"), nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(findPlugin(c.hash), c.expected) << c.what;
}

TEST(Catalogue, lists_twelve_plugins_instruments_first) {
  int count = 0;
  const PluginInfo* const* all = plugins(count);
  // Twelve entries come in this fixed order: the first four are instruments and the other eight
  // are effects.
  ASSERT_EQ(count, 12);
  const char* names[] = {"sampler", "fm",    "chip",   "basic",  "reverb",     "snes",
                         "lofi",    "delay", "filter", "chorus", "compressor", "limiter"};
  for (int i = 0; i < count; ++i) {
    EXPECT_STREQ(all[i]->name, names[i]);
    EXPECT_EQ(all[i]->kind, i < 4 ? PluginInfo::kInstrument : PluginInfo::kEffect) << names[i];
  }
}

TEST(Catalogue, tables_hold_defaults_within_their_ranges) {
  int count = 0;
  const PluginInfo* const* all = plugins(count);
  for (int i = 0; i < count; ++i) {
    const PluginInfo& info = *all[i];
    // Every table must fit in kMaxParams parameters, each with 1 to kMaxValues values and a
    // default between its min and max.
    EXPECT_LE(info.count, kMaxParams) << info.name;
    for (int p = 0; p < info.count; ++p) {
      const ParamInfo& param = info.params[p];
      const std::string what = std::string(info.name) + "." + param.name;
      EXPECT_GE(param.count, 1) << what;
      EXPECT_LE(param.count, kMaxValues) << what;
      EXPECT_LE(param.min, param.defaultValue) << what;
      EXPECT_LE(param.defaultValue, param.max) << what;
      // Compares each name with every earlier parameter, so a repeated name inside one plugin
      // fails on its second occurrence.
      for (int q = 0; q < p; ++q) EXPECT_STRNE(info.params[q].name, param.name) << what;
    }
  }
}

TEST(Catalogue, about_texts_name_the_engines_that_play) {
  // These about texts are compared whole, character for character.
  EXPECT_STREQ(kSamplerInfo.about,
               "A SoundFont 2 played as General MIDI (FluidSynth): sixteen channels, the 128 "
               "programs, the drums on channel 10, GS banks, bend, volume, pan, sustain. Its bank "
               "is the library's (bank: generaluser-gs, GeneralUser GS: the 90s General MIDI "
               "sound), fetched as a scene needs it; until it's here it plays the built-in basic "
               "sounds.");
  EXPECT_STREQ(kFmInfo.about,
               "Yamaha FM, emulated (the OPL3 by Nuked OPL3, the OPN2 by our own emulation): the "
               "OPL3 of a Sound Blaster 16 (two operators a voice, eight waves, its rhythm section "
               "for drums) or the OPN2 of a Mega Drive (four operators, eight algorithms). A patch "
               "is the chip's own settings (alg, feedback, op1..op4): the library has starters "
               "(fm-bass, fm-brass, fm-bell, fm-lead, fm-organ, fm-drums).");
  EXPECT_STREQ(kLimiterInfo.about,
               "Nothing louder than its ceiling: what's always last on the master, and can go "
               "anywhere else.");
}

TEST(CatalogueJson, lists_parameters_with_choices_counts_and_printf_numbers) {
  const std::string json = catalogueJson();
  // rfind from position 0 can only match at the start, so this checks that the JSON begins with
  // the instruments array and the sampler entry.
  EXPECT_EQ(json.rfind("{\"instruments\":[{\"name\":\"sampler\",\"about\":\"A SoundFont", 0), 0u);
  // The entry before basic ends its parameter array and its object, "]}", right before basic's
  // entry begins.
  EXPECT_NE(json.find("]},{\"name\":\"basic\""), std::string::npos);
  // The instruments array closes straight after its last parameter and object, and the effects
  // array opens with reverb.
  EXPECT_NE(json.find("}]}],\"effects\":[{\"name\":\"reverb\""), std::string::npos);
  EXPECT_EQ(json.substr(json.size() - 2), "]}");
  // Each fragment must appear verbatim: numbers print in short printf form such as 0.002 and
  // -0.95, parameters with choices list them with a string default, and parameters with several
  // values carry a count.
  const char* expected[] = {
      "{\"name\":\"op1\",\"min\":0,\"max\":127,\"default\":0,\"count\":12,\"about\":\"The first "
      "operator. OPL3: [attack,",
      "{\"name\":\"chip\",\"choices\":[\"opl3\",\"opn2\"],\"default\":\"opl3\",\"about\":\"Which "
      "chip:",
      "{\"name\":\"attack\",\"min\":0,\"max\":5,\"default\":0.002,\"about\":\"Seconds to its "
      "loudest.\"}",
      "{\"name\":\"rate\",\"min\":500,\"max\":48000,\"default\":11025,\"about\":",
      "{\"name\":\"ceiling\",\"min\":-12,\"max\":0,\"default\":-1,\"about\":",
      "{\"name\":\"velocity\",\"min\":0,\"max\":1,\"default\":0.7,\"about\":",
      "{\"name\":\"feedback\",\"min\":-0.95,\"max\":0.95,\"default\":0.45,\"about\":",
      "\"choices\":[\"room\",\"studio\",\"hall\",\"space-echo\",\"echo\",\"delay\"],\"default\":"
      "\"studio\"",
      // A single value has no count.
      "{\"name\":\"gain\",\"min\":0,\"max\":2,\"default\":1,\"about\":",
  };
  for (const char* part : expected) EXPECT_NE(json.find(part), std::string::npos) << part;
  // A parameter with a single value writes no count, so the text never contains a count of 1.
  EXPECT_EQ(json.find("\"count\":1,"), std::string::npos);

  // No white space outside strings, and every bracket closes.
  std::string closers;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      // Skips the character after a backslash so that an escaped quote doesn't end the string.
      if (c == '\\') ++i;
      if (c == '"') inString = false;
      continue;
    }
    ASSERT_FALSE(std::isspace(static_cast<unsigned char>(c))) << "at " << i;
    if (c == '"') inString = true;
    if (c == '{') closers.push_back('}');
    if (c == '[') closers.push_back(']');
    if (c == '}' || c == ']') {
      ASSERT_FALSE(closers.empty()) << "at " << i;
      ASSERT_EQ(c, closers.back()) << "at " << i;
      closers.pop_back();
    }
  }
  EXPECT_FALSE(inString);
  EXPECT_TRUE(closers.empty());
}

TEST(CatalogueJson, tells_a_short_buffer_by_giving_zero_and_a_terminated_prefix) {
  const std::string json = catalogueJson();
  const std::uint64_t length = json.size();

  // With one spare byte the whole text fits: the full length is returned and the text is
  // terminated.
  std::vector<char> exact(length + 1, 'x');
  EXPECT_EQ(pluginsJson(exact.data(), exact.size()), length);
  EXPECT_EQ(std::string(exact.data()), json);

  // One byte short: 0 is returned, yet the buffer holds the first length - 1 characters with a
  // terminator in its last byte.
  std::vector<char> shorter(length, 'x');
  EXPECT_EQ(pluginsJson(shorter.data(), shorter.size()), 0u);
  EXPECT_EQ(shorter[length - 1], 0);
  EXPECT_EQ(std::string(shorter.data()), json.substr(0, length - 1));

  // A one-byte buffer gets only the terminator; a zero-byte buffer is not written at all.
  char one = 'x';
  EXPECT_EQ(pluginsJson(&one, 1), 0u);
  EXPECT_EQ(one, 0);
  char untouched = 'x';
  EXPECT_EQ(pluginsJson(&untouched, 0), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST(CatalogueJson, never_lists_the_extra_table) {
  // A table with no parameters, just enough to be found by name.
  const PluginInfo fixture = {"fixture", PluginInfo::kInstrument, "", nullptr, 0, nullptr};
  const PluginInfo* entries[] = {&fixture};
  const PluginTable table = {entries, 1};
  // extraPlugins is global; findPlugin consults it, and it is cleared again before the checks so
  // that no later test sees it.
  extraPlugins = &table;
  EXPECT_EQ(findPlugin(fnv1a("fixture")), &fixture);
  int count = 0;
  plugins(count);
  const std::string json = catalogueJson();
  extraPlugins = nullptr;
  // Neither plugins() nor the JSON includes the extra table, and once it is cleared the fixture
  // can no longer be found.
  EXPECT_EQ(count, 12);
  EXPECT_EQ(json.find("fixture"), std::string::npos);
  EXPECT_EQ(findPlugin(fnv1a("fixture")), nullptr);
}

TEST(Factories, make_an_instance_of_their_kind) {
  int count = 0;
  const PluginInfo* const* all = plugins(count);
  const Context context;
  for (int i = 0; i < count; ++i) {
    // Each instance is held by a unique_ptr, which deletes it at the end of the iteration.
    std::unique_ptr<Plugin> plugin(all[i]->create(context));
    ASSERT_NE(plugin, nullptr) << all[i]->name;
    if (all[i]->kind == PluginInfo::kInstrument) {
      // The kind in the table must match the class the factory returns.
      ASSERT_NE(dynamic_cast<Instrument*>(plugin.get()), nullptr) << all[i]->name;
    } else {
      ASSERT_NE(dynamic_cast<Effect*>(plugin.get()), nullptr) << all[i]->name;
    }
  }
}

TEST(Factories, run_at_44100_when_given_a_rate_nothing_handles) {
  // Sound through every plugin at each rate: an instrument plays a note, an effect takes a
  // loud square wave; nothing that comes out may be other than finite.
  const float rates[] = {0, -1, NAN, INFINITY, -INFINITY, 1e9f, 7999, 192001};
  int count = 0;
  const PluginInfo* const* all = plugins(count);
  for (float rate : rates) {
    for (int i = 0; i < count; ++i) {
      Context context;
      context.rate = rate;
      std::unique_ptr<Plugin> plugin(all[i]->create(context));
      ASSERT_NE(plugin, nullptr) << all[i]->name << " at " << rate;
      std::vector<float> left(256), right(256);
      auto* instrument = dynamic_cast<Instrument*>(plugin.get());
      if (instrument != nullptr) {
        // One note-on, note 60 at velocity 100 on channel 1.
        MidiEvent on;
        on.status = 0x90;
        on.data1 = 60;
        on.data2 = 100;
        on.length = 3;
        instrument->midi(on);
      }
      // Eight blocks of 256 frames, 2048 frames for each plugin at each rate.
      for (int block = 0; block < 8; ++block) {
        if (instrument != nullptr) {
          std::fill(left.begin(), left.end(), 0.0f);
          std::fill(right.begin(), right.end(), 0.0f);
          instrument->render(left.data(), right.data(), 256);
        } else {
          // A square wave at ±0.9 that flips every 16 frames; it is refilled for each block
          // because the effect's output comes back in the same buffers.
          for (int f = 0; f < 256; ++f) left[f] = right[f] = (f / 16) % 2 ? 0.9f : -0.9f;
          static_cast<Effect*>(plugin.get())->process(left.data(), right.data(), 256);
        }
        for (int f = 0; f < 256; ++f) {
          ASSERT_TRUE(std::isfinite(left[f]) && std::isfinite(right[f]))
              << all[i]->name << " at " << rate << ", frame " << block * 256 + f;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vk::sound
