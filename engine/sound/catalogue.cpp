// The catalogue of the twelve built-in plugins: every parameter with its range, default,
// value count, choices and about text, which scenes use as their vocabulary and tools read
// as JSON; and the lookup by name hash that the engine resolves plugins with.
#include <cstdio>
#include <iterator>

#include "engine/core/hash.h"
#include "engine/sound/factories.h"
#include "engine/sound/plugin.h"

namespace vk::sound {

// Extra plugins that findPlugin searches after the built-ins; null means there are none. Each of
// its `count` entries is dereferenced for its name, so none may be null. Since kAll is searched
// first, a built-in wins over an extra whose name hashes the same. Neither plugins() nor
// pluginsJson lists these.
const PluginTable* extraPlugins = nullptr;

namespace {

// The element count comes from the array's type, so each PluginInfo's parameter count follows its
// table without a number kept by hand.
template <std::size_t N>
constexpr std::int32_t countOf(const ParamInfo (&)[N]) {
  return static_cast<std::int32_t>(N);
}

// clang-format off
constexpr ParamInfo kSamplerParams[] = {
    {"program", 1, 128, 1, "The General MIDI program every channel starts on (1 to 128, or its name: finger-bass); a file's program changes win.", nullptr, 1},
    {"voices", 8, 128, 64, "How many voices it sounds at once (a bank's note may take two).", nullptr, 1},
    {"gain", 0, 2, 1, "How loud the instrument itself is (a track's volume is the mixer's, after it).", nullptr, 1},
};
// A parameter with a choices text, as "chip" has here, goes into the JSON by its names rather than
// by min and max. Its default is written as the name at that index, so 0 comes out as "opl3".
// Operator entries take twelve numbers each, and "kick" takes twenty-four.
constexpr ParamInfo kFmParams[] = {
    {"chip", 0, 1, 0, "Which chip: opl3 (the Sound Blaster's: two operators a voice, eight waves) or opn2 (the Mega Drive's: four operators, eight algorithms).", "opl3|opn2", 1},
    {"alg", 0, 7, 0, "How its operators connect: on the OPL3, 0 (the first modulates the second: FM) or 1 (both heard: additive); on the OPN2, its algorithm, 0 (a chain of four) to 7 (four heard together).", nullptr, 1},
    {"feedback", 0, 7, 3, "How much the first operator feeds back into itself (0 to 7): from a pure tone toward noise.", nullptr, 1},
    {"op1", 0, 127, 0, "The first operator. OPL3: [attack, decay, sustain, release, level, multiple, wave, ksl, tremolo, vibrato, sustained, ksr] (attack and decay 0 to 15, 15 fastest; sustain 0 loudest to 15; level 0 loudest to 63; wave 0 to 7). OPN2: [attack 0-31, decay 0-31, sustainRate 0-31, release 0-15, sustain 0-15, level 0-127, multiple 0-15, detune 0-7, keyScale 0-3, am 0-1].", nullptr, 12},
    {"op2", 0, 127, 0, "The second operator (the OPL3's carrier), as op1.", nullptr, 12},
    {"op3", 0, 127, 0, "The third operator (OPN2), as op1.", nullptr, 12},
    {"op4", 0, 127, 0, "The fourth operator (OPN2), as op1.", nullptr, 12},
    {"lfo", 0, 8, 0, "The OPN2's LFO: 0 off, 1 to 8 slow to fast.", nullptr, 1},
    {"ams", 0, 3, 0, "The OPN2's tremolo depth from its LFO (operators with am set).", nullptr, 1},
    {"fms", 0, 7, 0, "The OPN2's vibrato depth from its LFO.", nullptr, 1},
    {"deep", 0, 1, 0, "The OPL3's deep tremolo and vibrato (operators with them set): 1.", nullptr, 1},
    {"rhythm", 0, 1, 0, "The OPL3's rhythm section for General MIDI's drums (channel 10, or every note): 1.", nullptr, 1},
    {"kick", 0, 63, 0, "Rhythm: the bass drum's two operators, 24 numbers (op1's then op2's, as OPL3 operators).", nullptr, 24},
    {"snare", 0, 63, 0, "Rhythm: the snare's operator (12 numbers).", nullptr, 12},
    {"tom", 0, 63, 0, "Rhythm: the tom's operator.", nullptr, 12},
    {"cymbal", 0, 63, 0, "Rhythm: the cymbal's operator.", nullptr, 12},
    {"hat", 0, 63, 0, "Rhythm: the hi-hat's operator.", nullptr, 12},
    {"velocity", 0, 1, 0.7f, "How much a note's velocity changes its loudness (and its carriers'), 0 to 1.", nullptr, 1},
    {"voices", 1, 18, 9, "How many of the chip's channels it uses (the OPL3 has 18, 15 with rhythm; the OPN2 6).", nullptr, 1},
    {"gain", 0, 2, 1, "How loud the instrument itself is (a track's volume is the mixer's, after it).", nullptr, 1},
    {"transpose", -48, 48, 0, "Semitones up or down.", nullptr, 1},
    {"program", 1, 128, 1, "(ignored: an FM patch is its own sound)", nullptr, 1},
};
// Chip's private enum, from kWave to kGain, indexes these entries in this order, so inserting or
// moving one shifts every index after it. "program" is last and beyond that enum, so Chip never
// reads it.
constexpr ParamInfo kChipParams[] = {
    {"wave", 0, 5, 0, "Its channel's wave: pulse (NES, Game Boy), triangle (the NES's, in 32 steps), saw (the C64's), noise, wavetable (32 points of 0 to 15, as a Game Boy's) or sine.", "pulse|triangle|saw|noise|wavetable|sine", 1},
    {"duty", 0.05f, 0.95f, 0.5f, "A pulse's duty: 0.125, 0.25, 0.5 (square) or 0.75 as the NES had them, or anything between.", nullptr, 1},
    {"attack", 0, 5, 0.002f, "Seconds to its loudest.", nullptr, 1},
    {"decay", 0, 5, 0.15f, "Seconds down to its sustain.", nullptr, 1},
    {"sustain", 0, 1, 0.6f, "How loud it's held, 0 to 1 (0: it dies away, a drum or a pluck).", nullptr, 1},
    {"release", 0, 5, 0.08f, "Seconds to silence once let go.", nullptr, 1},
    {"arp", -24, 24, 0, "An arpeggio: semitones it steps through, round and round, while held ([0, 4, 7]: a major chord on one channel).", nullptr, 8},
    {"arpRate", 1, 120, 50, "Steps of its arpeggio a second (50 or 60: a frame each, as trackers had it).", nullptr, 1},
    {"vibrato", 0, 2, 0, "Vibrato, semitones either way.", nullptr, 1},
    {"vibratoRate", 0, 20, 5.5f, "Vibrato's speed, a second.", nullptr, 1},
    {"vibratoDelay", 0, 2, 0.2f, "Seconds before the vibrato starts.", nullptr, 1},
    {"sweep", -96, 96, 0, "Pitch sliding, semitones a second (down: a laser, a drop; up: a jump).", nullptr, 1},
    {"sweepTime", 0, 4, 0, "Seconds it slides for (0: as long as it sounds).", nullptr, 1},
    {"steps", 0, 16, 16, "Loudness in so many steps, as an old chip's volume register had (16; 0: smooth).", nullptr, 1},
    {"table", 0, 15, 8, "A wavetable's points, 0 to 15 (up to 32 of them).", nullptr, 32},
    {"noise", 0, 1, 0, "A noise channel's mode: long (hiss) or short (metallic, the NES's 93-step loop).", "long|short", 1},
    {"glide", 0, 1, 0, "Seconds a note slides from the last (with mono).", nullptr, 1},
    {"mono", 0, 1, 0, "One note at a time (a lead): 1. Legato notes glide.", nullptr, 1},
    {"voices", 1, 16, 8, "How many notes it sounds at once.", nullptr, 1},
    {"gain", 0, 2, 0.5f, "How loud the instrument itself is (a track's volume is the mixer's, after it).", nullptr, 1},
    {"program", 1, 128, 1, "(ignored: a chip plays its own wave, whatever program it's given)", nullptr, 1},
};
// Basic's enum (kProgram, kVoices, kGain) follows this order. The quality setting can still cap
// the voices below this range's 32, at 8 or 12.
constexpr ParamInfo kBasicParams[] = {
    {"program", 1, 128, 1, "The General MIDI program every channel starts on (1 to 128, or its name: finger-bass); a file's program changes win.", nullptr, 1},
    {"voices", 4, 32, 24, "How many notes it sounds at once.", nullptr, 1},
    {"gain", 0, 2, 1, "How loud the instrument itself is (a track's volume is the mixer's, after it).", nullptr, 1},
};
// The preset default 1 is written in the JSON as "studio", the second of the choices.
constexpr ParamInfo kReverbParams[] = {
    {"preset", 0, 5, 1, "Which: room, studio, hall, space-echo (long, repeating), echo or delay.", "room|studio|hall|space-echo|echo|delay", 1},
    {"mix", 0, 1, 0.3f, "How much of it is heard (the wet), 0 to 1.", nullptr, 1},
    {"dry", 0, 1, 1, "How much of what goes in is heard as it was.", nullptr, 1},
    {"size", 0.25f, 2, 1, "Its delays scaled (1 as the preset is).", nullptr, 1},
    {"tone", 0, 1, 1, "Its reflections' brightness, 0 dark to 1 as the preset is.", nullptr, 1},
    {"authentic", 0, 1, 1, "Run at 22,050 Hz, as the SPU did (its dull, grainy tails): 1; 0 at the output's rate.", nullptr, 1},
};
// The filter's default 0 is written as "lowpass".
constexpr ParamInfo kSnesParams[] = {
    {"echo", 0, 1, 0.35f, "How loud its echo is.", nullptr, 1},
    {"delay", 0, 15, 5, "The echo's delay, in 16 ms steps (0 to 15: up to 240 ms).", nullptr, 1},
    {"feedback", -0.95f, 0.95f, 0.45f, "How much of the echo comes round again.", nullptr, 1},
    {"fir", 0, 2, 0, "The echo's filter: lowpass (each repeat duller), flat or bright.", "lowpass|flat|bright", 1},
    {"bits", 6, 16, 15, "Bits kept (15, as the DSP's mixing had them).", nullptr, 1},
    {"dry", 0, 1, 1, "How much of what goes in is heard.", nullptr, 1},
    {"gaussian", 0, 1, 1, "Its soft Gaussian interpolation: 1; 0 plain.", nullptr, 1},
};
// The plain numeric entries in the tables from here on are written with min, max and default as
// numbers.
constexpr ParamInfo kLofiParams[] = {
    {"bits", 1, 16, 8, "Bits kept (8: a sampler of the 80s; 4: very crushed).", nullptr, 1},
    {"rate", 500, 48000, 11025, "Samples a second it holds to (11,025: an old game's sound effects).", nullptr, 1},
    {"tone", 200, 20000, 7000, "A low-pass after, Hz (its speaker).", nullptr, 1},
    {"noise", 0, 1, 0, "Hiss under it.", nullptr, 1},
    {"mix", 0, 1, 1, "How much of it is heard (the rest as it came).", nullptr, 1},
};
constexpr ParamInfo kDelayParams[] = {
    {"time", 0.01f, 2, 0.375f, "Seconds between repeats.", nullptr, 1},
    {"feedback", 0, 0.95f, 0.4f, "How much comes round again.", nullptr, 1},
    {"mix", 0, 1, 0.3f, "How loud the repeats are.", nullptr, 1},
    {"pingpong", 0, 1, 0, "Repeats from side to side: 1.", nullptr, 1},
    {"tone", 200, 20000, 5000, "Each repeat low-passed, Hz.", nullptr, 1},
};
// The type's default 0 is written as "lowpass"; the cutoff and the others are plain numbers.
constexpr ParamInfo kFilterParams[] = {
    {"type", 0, 3, 0, "Which: lowpass, highpass, bandpass or notch.", "lowpass|highpass|bandpass|notch", 1},
    {"cutoff", 20, 20000, 2000, "Where it cuts, Hz (a mapping can move it: cc 74).", nullptr, 1},
    {"resonance", 0.5f, 12, 0.7f, "How much it rings at the cutoff (0.7 flat; 4 and up, a squelch).", nullptr, 1},
    {"mix", 0, 1, 1, "How much of it is heard.", nullptr, 1},
};
constexpr ParamInfo kChorusParams[] = {
    {"rate", 0.05f, 5, 0.6f, "How fast it sways, a second.", nullptr, 1},
    {"depth", 0, 10, 3, "How far, milliseconds.", nullptr, 1},
    {"delay", 2, 30, 12, "Its middle delay, milliseconds.", nullptr, 1},
    {"mix", 0, 1, 0.5f, "How much of it is heard.", nullptr, 1},
};
constexpr ParamInfo kCompressorParams[] = {
    {"threshold", -60, 0, -18, "Where it starts to turn it down, dB.", nullptr, 1},
    {"ratio", 1, 20, 4, "How much: 4 is four dB in for one out over the threshold.", nullptr, 1},
    {"attack", 0.1f, 200, 10, "Milliseconds to turn down.", nullptr, 1},
    {"release", 10, 2000, 150, "Milliseconds to come back.", nullptr, 1},
    {"makeup", 0, 24, 0, "dB it's turned up after.", nullptr, 1},
};
constexpr ParamInfo kLimiterParams[] = {
    {"ceiling", -12, 0, -1, "The loudest it lets through, dB.", nullptr, 1},
    {"release", 5, 1000, 80, "Milliseconds to come back.", nullptr, 1},
};


// These texts reach the JSON through JsonWriter::string, which escapes only double quotes and
// backslashes. Every other character is copied as it stands.
constexpr const char kSamplerAbout[] = "A SoundFont 2 played as General MIDI (FluidSynth): sixteen channels, the 128 programs, the drums on channel 10, GS banks, bend, volume, pan, sustain. Its bank is the library's (bank: generaluser-gs, GeneralUser GS: the 90s General MIDI sound), fetched as a scene needs it; until it's here it plays the built-in basic sounds.";
constexpr const char kFmAbout[] = "Yamaha FM, emulated (the OPL3 by Nuked OPL3, the OPN2 by our own emulation): the OPL3 of a Sound Blaster 16 (two operators a voice, eight waves, its rhythm section for drums) or the OPN2 of a Mega Drive (four operators, eight algorithms). A patch is the chip's own settings (alg, feedback, op1..op4): the library has starters (fm-bass, fm-brass, fm-bell, fm-lead, fm-organ, fm-drums).";
constexpr const char kChipAbout[] = "A sound chip's channels, in the spirit of the NES, the Game Boy and the C64: pulse (with its duty), triangle, saw, noise (long or short) and wavetable, with simple envelopes, arpeggios, vibrato and pitch sweeps; channel 10 a chip drum kit. Our own.";
constexpr const char kBasicAbout[] = "General MIDI's 128 programs (and its drum kit, on channel 10) as simple synthesised sounds, built in: what a sampler plays until its bank arrives, and for screens with no room for one. Our own.";
constexpr const char kReverbAbout[] = "The PlayStation's reverb: its SPU's algorithm (as psx-spx documents it: reflections off two walls, four combs, two allpasses, at 22,050 Hz), with presets of our own: room, studio, hall, space-echo, echo and delay.";
constexpr const char kSnesAbout[] = "The Super Nintendo's sound, roughly: 32 kHz, 15 bits, a soft Gaussian interpolation, and its echo (16 ms steps, fed back through an 8-tap filter).";
constexpr const char kLofiAbout[] = "Crushed: fewer bits, a lower rate held (aliasing and all), a speaker's low-pass, hiss.";
constexpr const char kDelayAbout[] = "Repeats: a time, feedback, each repeat duller; or from side to side.";
constexpr const char kFilterAbout[] = "A resonant filter (lowpass, highpass, bandpass, notch) whose cutoff a mapping can move (a controller: cc 74).";
constexpr const char kChorusAbout[] = "A slow wobble of delay beside the sound: wider, shimmering (the 80s, a string machine).";
constexpr const char kCompressorAbout[] = "Loud parts turned down (a threshold, a ratio, attack and release) and the whole turned up after.";
constexpr const char kLimiterAbout[] = "Nothing louder than its ceiling: what's always last on the master, and can go anywhere else.";
// clang-format on

}  // namespace

// clang-format off
const PluginInfo kSamplerInfo = {"sampler", PluginInfo::kInstrument, kSamplerAbout, kSamplerParams, countOf(kSamplerParams), createSampler};
// The kind field decides which JSON array a plugin appears in, "instruments" or "effects". The
// last field is the factory the engine calls to make an instance.
const PluginInfo kFmInfo = {"fm", PluginInfo::kInstrument, kFmAbout, kFmParams, countOf(kFmParams), createFm};
const PluginInfo kChipInfo = {"chip", PluginInfo::kInstrument, kChipAbout, kChipParams, countOf(kChipParams), createChip};
const PluginInfo kBasicInfo = {"basic", PluginInfo::kInstrument, kBasicAbout, kBasicParams, countOf(kBasicParams), createBasic};
const PluginInfo kReverbInfo = {"reverb", PluginInfo::kEffect, kReverbAbout, kReverbParams, countOf(kReverbParams), createReverb};
const PluginInfo kSnesInfo = {"snes", PluginInfo::kEffect, kSnesAbout, kSnesParams, countOf(kSnesParams), createSnes};
const PluginInfo kLofiInfo = {"lofi", PluginInfo::kEffect, kLofiAbout, kLofiParams, countOf(kLofiParams), createLofi};
const PluginInfo kDelayInfo = {"delay", PluginInfo::kEffect, kDelayAbout, kDelayParams, countOf(kDelayParams), createDelay};
const PluginInfo kFilterInfo = {"filter", PluginInfo::kEffect, kFilterAbout, kFilterParams, countOf(kFilterParams), createFilter};
const PluginInfo kChorusInfo = {"chorus", PluginInfo::kEffect, kChorusAbout, kChorusParams, countOf(kChorusParams), createChorus};
const PluginInfo kCompressorInfo = {"compressor", PluginInfo::kEffect, kCompressorAbout, kCompressorParams, countOf(kCompressorParams), createCompressor};
const PluginInfo kLimiterInfo = {"limiter", PluginInfo::kEffect, kLimiterAbout, kLimiterParams, countOf(kLimiterParams), createLimiter};
// clang-format on

namespace {

// This order is the order findPlugin searches in, the order of each kind's array in the JSON, and
// the order plugins() hands out.
constexpr const PluginInfo* kAll[] = {
    &kSamplerInfo, &kFmInfo,    &kChipInfo,   &kBasicInfo,  &kReverbInfo,     &kSnesInfo,
    &kLofiInfo,    &kDelayInfo, &kFilterInfo, &kChorusInfo, &kCompressorInfo, &kLimiterInfo,
};
// Twelve, the number of built-ins listed above.
constexpr int kAllCount = static_cast<int>(std::size(kAll));

// Choice buffers hold this many characters plus the NUL.
constexpr int kChoiceLength = 47;  // longer choice names are cut in the JSON

// Writes what fits (leaving room for the NUL) and counts everything, so that a text that
// did not fit is told by its length.
struct JsonWriter {
  // Written to only while length + 1 < size, so it may be null only when size is 0, which
  // pluginsJson makes sure of.
  char* out;
  // The capacity in bytes, counting the byte kept for the terminating NUL.
  std::uint64_t size;
  // Every character produced, including those that did not fit. Comparing it with size tells
  // whether the text was cut.
  std::uint64_t length = 0;

  // The test keeps the last byte free. With size 4, characters land at 0, 1 and 2, and later ones
  // are only counted. With size 0 the test is never true for an unsigned length.
  void put(char c) {
    if (length + 1 < size) out[length] = c;
    ++length;
  }
  void raw(const char* text) {
    for (; *text != 0; ++text) put(*text);
  }
  // With the default limit of -1, i never equals it, so the whole text is copied. A limit of n
  // stops after n source characters, and an escape does not count toward it.
  void string(const char* text, int limit = -1) {
    put('"');
    for (int i = 0; text[i] != 0 && i != limit; ++i) {
      if (text[i] == '"' || text[i] == '\\') put('\\');
      put(text[i]);
    }
    put('"');
  }
  // "%g" keeps six significant digits. The float 0.7f, widened to double, is printed as "0.7",
  // 11025 as "11025" and 0.002f as "0.002". Counts arrive here as ints converted to float.
  void number(float value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%g", static_cast<double>(value));
    raw(digits);
  }
  void member(const char* name) {
    string(name);
    put(':');
  }
};

// The choice at `position` of a "a|b|c" text into `out`, cut to kChoiceLength; false when
// there is none.
bool choiceAt(const char* choices, int position, char (&out)[kChoiceLength + 1]) {
  // Each pass finds the end of one '|'-separated segment, and `at` counts segments until it
  // reaches `position`. For "lowpass|highpass|bandpass|notch" and position 2, the pass at 2 copies
  // "bandpass". Position 4 runs past "notch", hits the NUL and returns false. A negative position
  // never enters the loop. An empty text yields one empty choice at 0.
  for (int at = 0; position >= 0; ++at) {
    const char* end = choices;
    while (*end != 0 && *end != '|') ++end;
    if (at == position) {
      int n = 0;
      // Longer names are cut to kChoiceLength characters, and the NUL always fits because the
      // buffer has one more byte.
      for (const char* c = choices; c != end && n < kChoiceLength; ++c) out[n++] = *c;
      out[n] = 0;
      return true;
    }
    if (*end == 0) return false;
    choices = end + 1;
  }
  return false;
}

// Writes {"name", then either "choices" and "default" by name, or "min", "max" and "default" as
// numbers, then "count" when above 1, then "about"}.
void writeParam(JsonWriter& w, const ParamInfo& p) {
  w.put('{');
  w.member("name");
  w.string(p.name);
  if (p.choices != nullptr) {
    w.put(',');
    w.member("choices");
    w.put('[');
    char choice[kChoiceLength + 1];
    // This loop stops at the first position choiceAt does not find, so every segment is written in
    // order.
    for (int i = 0; choiceAt(p.choices, i, choice); ++i) {
      if (i > 0) w.put(',');
      w.string(choice);
    }
    w.put(']');
    w.put(',');
    w.member("default");
    const float at = p.defaultValue;
    // The range test comes before the cast, because converting a float outside int's range is
    // undefined. A fractional default is truncated, so 1.7 picks the choice at 1. A negative or
    // out-of-range default writes an empty string.
    const bool found =
        at >= 0 && at < 2147483647.0f && choiceAt(p.choices, static_cast<int>(at), choice);
    w.string(found ? choice : "");
  } else {
    w.put(',');
    w.member("min");
    w.number(p.min);
    w.put(',');
    w.member("max");
    w.number(p.max);
    w.put(',');
    w.member("default");
    w.number(p.defaultValue);
  }
  // Single-valued parameters leave "count" out, so readers should take its absence as 1.
  if (p.count > 1) {
    w.put(',');
    w.member("count");
    w.number(p.count);
  }
  w.put(',');
  w.member("about");
  w.string(p.about);
  w.put('}');
}

// Only plugins of the given kind are written. `first` keeps commas between objects, with none
// before the first.
void writePlugins(JsonWriter& w, std::uint8_t kind) {
  w.put('[');
  bool first = true;
  // Only the built-ins are written here; extraPlugins is not visited.
  for (const PluginInfo* info : kAll) {
    if (info->kind != kind) continue;
    if (!first) w.put(',');
    first = false;
    w.put('{');
    w.member("name");
    w.string(info->name);
    w.put(',');
    w.member("about");
    w.string(info->about);
    w.put(',');
    w.member("params");
    w.put('[');
    for (int i = 0; i < info->count; ++i) {
      if (i > 0) w.put(',');
      writeParam(w, info->params[i]);
    }
    w.put(']');
    w.put('}');
  }
  w.put(']');
}

}  // namespace

// Each name is hashed on every call and the built-ins are scanned linearly. The first match wins,
// and nullptr means no plugin has that hash.
const PluginInfo* findPlugin(std::uint32_t nameHash) {
  for (const PluginInfo* info : kAll) {
    if (fnv1a(info->name) == nameHash) return info;
  }
  if (extraPlugins != nullptr) {
    for (int i = 0; i < extraPlugins->count; ++i) {
      const PluginInfo* info = extraPlugins->entries[i];
      if (fnv1a(info->name) == nameHash) return info;
    }
  }
  return nullptr;
}

// `count` is set to kAllCount (12) and the array itself is returned. Extras are not included.
const PluginInfo* const* plugins(int& count) {
  count = kAllCount;
  return kAll;
}

// Returns the JSON's length without the NUL when it fits. It returns 0 when out is null, size is
// 0, or the text did not fit.
std::uint64_t pluginsJson(char* out, std::uint64_t size) {
  // Forcing size to 0 means put never writes through a null out.
  if (out == nullptr) size = 0;
  JsonWriter w{out, size};
  w.put('{');
  w.member("instruments");
  writePlugins(w, PluginInfo::kInstrument);
  w.put(',');
  w.member("effects");
  writePlugins(w, PluginInfo::kEffect);
  w.put('}');
  // With no buffer, nothing was written and there is no room for a NUL.
  if (size == 0) return 0;
  // For size 100 and a length of 80, the NUL goes at 80 and 80 is returned. For a length of 100,
  // only bytes 0 to 98 were written; out[99] becomes the NUL and the function returns 0.
  if (w.length < size) {
    out[w.length] = 0;
    return w.length;
  }
  // The cut text is still terminated, so a caller can read it as a string even though 0 came back.
  out[size - 1] = 0;
  return 0;
}

}  // namespace vk::sound
