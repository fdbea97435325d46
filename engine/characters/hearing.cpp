// The "hearing" kind: how loud a sound is, its low, middle and top, and its beats, written
// every tick for expressions and drives. From a track's analysis it works the moment out from
// the clock each tick, so every screen reads the same frame; from a live source it asks the
// screen for the source and follows the records supplied to the scene.
#include "engine/characters/hearing.h"

#include <bit>

#include "engine/characters/reactive.h"
#include "engine/core/bytes.h"
#include "engine/core/calendar.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"

namespace vk::schema {

constexpr char kHearingHelp[] =
    "What a sound sounds like, moment by moment: how loud, its low, middle and top, and its "
    "beats, written every tick for expressions and drives to follow (a visualiser, lights on "
    "the beat). It follows a track's analysis sent with the scene, the same on every screen, "
    "or asks for this screen's microphone or what it plays, which read 0 where the screen has "
    "no such source. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kHearing[kHearingRows] = {
    {"from", kTypeChoice, 0, 0, "track|microphone|playing", "track",
     "What it hears: the track's analysis, the microphone, or what the screen is playing."},
    {"track", kTypeChoice, 0, 0, "", "",
     "The track's analysis, by name: the track's name and \"#hearing\"."},
    {"startedAt", kTypeText, 0, 0, "", "",
     "When the sound began, seconds since 1970 as words (\"1760500000.5\"). Without it, the "
     "scene's start."},
    {"loop", kTypeFlag, 0, 0, "", "1", "1: start the track again at its end; 0: fall silent."},
    {"level", kTypeNumber, 0, 0, "", "", "How loud, 0 to 1 (written by the screen)."},
    {"bass", kTypeNumber, 0, 0, "", "", "Its low, 0 to 1 (written by the screen)."},
    {"mid", kTypeNumber, 0, 0, "", "", "Its middle, 0 to 1 (written by the screen)."},
    {"treble", kTypeNumber, 0, 0, "", "", "Its top, 0 to 1 (written by the screen)."},
    {"beat", kTypeNumber, 0, 0, "", "",
     "1 on a beat, falling to 0 over a quarter second (written by the screen)."},
    {"beats", kTypeNumber, 0, 0, "", "", "Beats so far (written by the screen)."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace hearing {

namespace {

constexpr u8 kMagic[4] = {'V', 'K', 'H', '1'};

bool beatAt(const Track& track, u32 frame) {
  return ((readU32(track.beats + 4 * (frame / 32)) >> (frame % 32)) & 1) != 0;
}

}  // namespace

bool trackOf(const u8* bytes, u64 size, Track& out) {
  if (bytes == nullptr || size < kHeaderBytes) return false;
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] != kMagic[i]) return false;
  }
  const u16 fps = readU16(bytes + 4);
  const u16 frameBytes = readU16(bytes + 6);
  const u32 frames = readU32(bytes + 8);
  if (fps == 0 || frameBytes < kLeastFrameBytes || frames == 0) return false;
  // At most 2^32 frames of 2^16 bytes: no product or sum here passes 64 bits.
  const u64 body = static_cast<u64>(frames) * frameBytes;
  if (body > size - kHeaderBytes) return false;
  const u64 beatsAt = kHeaderBytes + ((body + 3) & ~u64{3});
  const u64 beatBytes = 4 * ((static_cast<u64>(frames) + 31) / 32);
  if (beatsAt + beatBytes > size) return false;
  out.frames = bytes + kHeaderBytes;
  out.beats = bytes + beatsAt;
  out.frameCount = frames;
  out.fps = fps;
  out.bytesPerFrame = frameBytes;
  return true;
}

void outputsAt(const Track& track, u32 frame, Num out[kOutputs]) {
  const u8* bands = track.frames + static_cast<u64>(frame) * track.bytesPerFrame;
  for (int i = 0; i < 4; ++i) out[i] = bands[i] * kOne / 255;

  // The latest beat within a quarter second, the frame itself included.
  const u32 quarter = track.fps / 4 > 1 ? track.fps / 4 : 1;
  const u32 back = frame < quarter - 1 ? frame : quarter - 1;
  out[4] = 0;
  for (u32 k = 0; k <= back; ++k) {
    if (beatAt(track, frame - k)) {
      out[4] = static_cast<Num>(kOne - static_cast<i64>(k) * kOne / quarter);
      break;
    }
  }

  // Whole words below the frame's, then the frame's word up to and with its bit.
  u32 count = 0;
  const u32 word = frame / 32;
  for (u32 w = 0; w < word; ++w)
    count += static_cast<u32>(std::popcount(readU32(track.beats + 4 * w)));
  const u32 bits = frame % 32;
  const u32 mask = bits == 31 ? 0xffffffffu : (2u << bits) - 1;
  count += static_cast<u32>(std::popcount(readU32(track.beats + 4 * word) & mask));
  // Beyond 524287 beats the count wraps, the same on every screen.
  out[5] = wrapMul(static_cast<i32>(count), kOne);
}

}  // namespace hearing

namespace {

// A day of ticks: the time since the scene began is held there.
constexpr u32 kHeldTick = 5184000;
// The live records: two of 20 bytes, each {i32 level, bass, mid, treble; u8 valid; 3 zero}.
constexpr int kRecordBytes = 20;
constexpr int kValidAt = 16;
// 0.02: the least peak a value is measured against, and the bass peak a beat needs.
constexpr Num kQuiet = 82;
// A beat is bass above 1.35 times its average and 0.1 more.
constexpr i64 kBeatRatio = 5530;
constexpr Num kBeatLift = 410;
constexpr u32 kBeatTicks = 15;  // a quarter second: beats closer count once
constexpr i32 kAverageTicks = 12;
constexpr u32 kWrapBeats = 100000;

constexpr u32 kOutputKeys[hearing::kOutputs] = {"level"_h,  "bass"_h, "mid"_h,
                                                "treble"_h, "beat"_h, "beats"_h};

// The outputs of the asset the "track" names; all 0 when it is missing, not usable, not yet
// begun or, without "loop", over.
void fromTrack(const Space& space, const Entity& e, Num out[hearing::kOutputs]) {
  // Found afresh every tick: the pool may have moved or dropped it since the last one.
  const Asset* asset =
      space.library != nullptr ? space.library->find(e.props.name("track"_h, 0)) : nullptr;
  hearing::Track track;
  if (asset == nullptr || !hearing::trackOf(asset->bytes, asset->size, track)) return;
  const i64 t = sinceStarted(space, e);
  if (t < 0) return;
  i64 frame = static_cast<i64>(track.fps) * t / 1000;
  if (frame >= track.frameCount) {
    if (e.props.num("loop"_h, kOne) == 0) return;
    frame %= track.frameCount;
  }
  hearing::outputsAt(track, static_cast<u32>(frame), out);
}

// The outputs of live source `source` (0 the microphone, 1 what plays), asked for this tick.
void fromLive(Space& space, Entity& e, int source, Num out[hearing::kOutputs]) {
  space.listening = static_cast<u8>(space.listening | (1u << source));
  if (e.state == nullptr) return;
  HearingState& s = *static_cast<HearingState*>(e.state);

  u32 values[4] = {};
  const u8* record =
      space.sharedInputs != nullptr ? space.sharedInputs + source * kRecordBytes : nullptr;
  if (record != nullptr && record[kValidAt] != 0) {
    for (int i = 0; i < 4; ++i) {
      const i32 v = static_cast<i32>(readU32(record + 4 * i));
      values[i] = v < 0 ? 0 : static_cast<u32>(v);
    }
  }
  u32* peaks[4] = {&s.levelPeak, &s.bassPeak, &s.midPeak, &s.treblePeak};
  for (int i = 0; i < 4; ++i) {
    u32& peak = *peaks[i];
    const u32 fallen = peak - peak / 512;
    peak = values[i] > fallen ? values[i] : fallen;
    // Every value and peak is at most 2^31 - 1, so both fit a Num.
    const Num against = static_cast<Num>(peak) > kQuiet ? static_cast<Num>(peak) : kQuiet;
    out[i] = divClamp(static_cast<Num>(values[i]), against, 0, kOne);
  }

  const Num bass = out[1];
  const u32 tick = space.tick;
  if (bass > ((static_cast<i64>(s.bassAverage) * kBeatRatio) >> 12) + kBeatLift &&
      s.bassPeak > static_cast<u32>(kQuiet) &&
      (s.beatCount == 0 || tick - s.beatTick >= kBeatTicks)) {
    s.beatTick = tick;
    s.beatCount += 1;
  }
  s.bassAverage += (bass - s.bassAverage) / kAverageTicks;

  const u32 since = tick - s.beatTick;
  out[4] = s.beatCount > 0 && since < kBeatTicks
               ? static_cast<Num>(kOne - static_cast<i64>(since) * kOne / kBeatTicks)
               : 0;
  out[5] = static_cast<Num>(s.beatCount % kWrapBeats * kOne);
}

}  // namespace

i64 sinceStarted(const Space& space, const Entity& e) {
  u32 seconds = 0;
  u32 millis = 0;
  const char* startedAt = e.props.text("startedAt"_h);
  if (startedAt != nullptr && unixMoment(startedAt, seconds, millis)) {
    return millisSince(space.moment, seconds, millis);
  }
  // Formed in 64 bits: a day of ticks times 1000 passes 2^32 after about 19.9 hours.
  const i64 tick = space.tick < kHeldTick ? space.tick : kHeldTick;
  return tick * 1000 / 60;
}

void hearingMake(Space&, Entity& e) {
  if (e.state != nullptr) *static_cast<HearingState*>(e.state) = HearingState();
}

void hearingStep(Space& space, Entity& e, u16) {
  Num out[hearing::kOutputs] = {};
  const u32 from = e.props.name("from"_h, "track"_h);
  if (from == "microphone"_h || from == "playing"_h) {
    fromLive(space, e, from == "microphone"_h ? 0 : 1, out);
  } else {
    fromTrack(space, e, out);
  }
  for (int i = 0; i < hearing::kOutputs; ++i) space.set(e.id, kOutputKeys[i], &out[i], 1);
}

}  // namespace vk
