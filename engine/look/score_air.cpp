// Score and air. The score's loops are phased by the day's seed, the entity and the loop, and
// counted on the scene's day clock, so two screens at the same clock time play the same notes
// and a scene loaded at any moment joins the loops where they stand.
#include "engine/look/score_air.h"

#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/sound/sequence.h"

namespace vk {

using namespace literals;

namespace schema {

const char kScoreHelp[] =
    "Generative tape loops whose pattern never repeats, and a chord, tied to the time of day.";

constexpr PropRow kScore[kScoreRows] = {
    {"timbre", kTypeChoice, 0, 0, "piano|voice|bell", "piano", "The screen's own sound it plays."},
    {"hold", kTypeWhole, 0, 0, "", "300", "Ticks each note is held, 1 to 65535."},
    {"loops", kTypeNumbers, 0, 3, "", "none",
     "Loops as [pitch, period in tenths of a second, velocity], one three for each."},
    {"chord", kTypeNumbers, 0, 0, "", "none", "Pitches sounded together once."},
    {"chordAt", kTypeNumber, 0, 0, "", "0", "Seconds after the scene began that the chord sounds."},
    {"chordVelocity", kTypeWhole, 0, 0, "", "70", "How hard the chord is struck, 1 to 127."},
    {"instrument", kTypeChoice, 0, 0, "sampler|fm|chip|basic", "none",
     "Plays the notes on an instrument of the sound module instead of the screen's own sound."},
    {"channel", kTypeWhole, 0, 0, "", "1", "The MIDI channel of those notes, 1 to 16."},
    {"patch", kTypeChoice, 0, 0, "", "", "A patch from the library for its instrument."},
    {"program", kTypeSize, 0, 0, "", "1",
     "A sampler's or basic's General MIDI program (1 to 128, or its name)."},
    {"bank", kTypeText, 0, 0, "", "generaluser-gs", "A sampler's SoundFont, from the library."},
    {"volume", kTypeNumber, 0, 0, "", "1", "How loud the instrument is (0 to 2)."},
};

const char kAirHelp[] = "The scene's own sounds: wind, and crickets on warm nights.";

constexpr PropRow kAir[kAirRows] = {
    {"wind", kTypeNumbers, 2, 0, "", "0 0",
     "Wind loudness always, and how much louder when it is cold (0 to 255 each)."},
    {"crickets", kTypeWhole, 0, 0, "", "0", "Crickets' loudness at their loudest on warm nights."},
    {"fire", kTypeWhole, 0, 0, "", "0", "A fire's crackle, 0 to 255."},
};

}  // namespace schema

namespace {

i64 clampl(i64 v, i64 lo, i64 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

u8 timbreOf(const Entity& e) {
  const u32 t = e.props.name("timbre"_h, "piano"_h);
  return t == "voice"_h ? 1 : t == "bell"_h ? 2 : 0;
}

// The whole part of a list's value, or the default when the list is shorter.
i64 wholeAt(const Entity& e, u32 key, int index, i64 otherwise) {
  return e.props.at(key, index, static_cast<Num>(otherwise * kOne)) >> 12;
}

// The tick of the day clock (mod u) at which loop i first sounds: fixed by the day's seed, the
// entity and the loop, in wrapping 32 bits.
u32 loopPhase(u32 seed, u32 id, u32 loop, u32 u) {
  u32 x = seed * 0x9e3779b1u ^ (seed / 4u + id + seed * 64u + loop + 0x7f4a7c15u);
  x = (x ^ x >> 15) * 739982445u;
  return (x ^ x >> 12) % u;
}

struct Sounder {
  Space& space;
  bool instrument;
  i16 strip;
  u8 channel;
  u8 timbre;
  u16 hold;

  void sound(u8 pitch, u8 velocity, i8 pan) const {
    if (instrument) {
      space.noteFor(static_cast<u16>(strip), channel, pitch, velocity, hold);
      return;
    }
    if (space.noteCount >= Space::kMaxNotes) return;  // the ninth of a tick is dropped
    Note& n = space.notes[space.noteCount++];
    n.pitch = pitch;
    n.velocity = velocity;
    n.voice = timbre;
    n.pan = pan;
    n.length = hold;
  }
};

}  // namespace

void scoreStep(Space& space, Entity& e, u16) {
  if (space.quiet) return;
  const bool instrument = music::scorePlaysInstrument(e);
  i16 strip = 0;
  if (instrument && e.state != nullptr) {
    music::layout(space);
    strip = static_cast<const music::ScoreState*>(e.state)->strip;
  }
  const Sounder out{
      space,       instrument,
      strip,       static_cast<u8>(clampl(e.props.integer("channel"_h, 1), 1, 16) - 1),
      timbreOf(e), static_cast<u16>(clampl(e.props.integer("hold"_h, 300), 1, 65535))};

  // The chord, once: at 0 or 1/60 s it sounds on tick 1.
  const int chordCount = e.props.count("chord"_h);
  if (chordCount > 0) {
    i64 at = i64{e.props.num("chordAt"_h, 0)} * 60 >> 12;
    if (at < 2) at = 1;
    if (space.tick == at) {
      const u8 v = static_cast<u8>(clampl(e.props.integer("chordVelocity"_h, 70), 1, 127));
      for (int i = 0; i < chordCount; ++i) {
        const u8 pitch = static_cast<u8>(clampl(wholeAt(e, "chord"_h, i, 60), 0, 127));
        out.sound(pitch, v, static_cast<i8>(i * 53 % 97 - 48));
      }
    }
  }

  // The loops. In the small hours only the first plays, softer; the key moves every 30 days.
  const int values = e.props.count("loops"_h);
  if (values < 3) return;
  const Moment& m = space.moment;
  const bool night = m.hour < 5;
  const int loops = night ? 1 : values / 3;
  const i64 shift = (m.dayOfYear / 30) % 5 - 2;
  for (int i = 0; i < loops; ++i) {
    const i64 p = wholeAt(e, "loops"_h, 3 * i, 60);
    const i64 period = clampl(wholeAt(e, "loops"_h, 3 * i + 1, 100), 1, 0xffffffffll / 6);
    const i64 r = wholeAt(e, "loops"_h, 3 * i + 2, 64);
    const u32 u = static_cast<u32>(6 * period);
    const u32 phase = loopPhase(m.dailySeed, e.id, static_cast<u32>(i), u);
    if ((u64{phase} + space.clock) % u != 0) continue;
    const u8 pitch = static_cast<u8>(clampl(shift + p, 0, 127));
    const u8 velocity = static_cast<u8>(clampl(night ? 3 * r / 4 : r, 1, 127));
    out.sound(pitch, velocity, static_cast<i8>(37 * i % 97 - 48));
  }
}

void airStep(Space& space, Entity& e, u16) {
  const Moment& m = space.moment;
  const i64 summer = m.summer;

  const i64 always = e.props.at("wind"_h, 0, 0) >> 12;
  const i64 cold = e.props.at("wind"_h, 1, 0) >> 12;
  const u8 wind =
      static_cast<u8>(clampl(always + clampl(cold * (4096 - summer) >> 12, 0, 255), 0, 255));
  if (wind > space.wind) space.wind = wind;

  const u8 fire = static_cast<u8>(clampl(e.props.integer("fire"_h, 0), 0, 255));
  if (fire > space.fire) space.fire = fire;

  // Crickets on warm nights, from summer 0.45 up; they fall silent as the scene turns uneasy.
  const i64 c = e.props.integer("crickets"_h, 0);
  if (c > 0 && m.daylight <= 1023) {
    const i64 warmth = clampl(3 * summer - 5529, 0, 4096);
    const i64 level = clampl(c * (warmth * (4096 - i64{space.unease}) >> 12) >> 12, 0, 255);
    if (level > space.crickets) space.crickets = static_cast<u8>(level);
  }
}

}  // namespace vk
