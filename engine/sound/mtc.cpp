// Time code arithmetic: drop-frame 29.97 skips frame numbers 0 and 1 of every minute but each
// tenth, which makes 17982 frames every ten minutes.
#include "engine/sound/mtc.h"

#include <cmath>

namespace vk::sound {

namespace {

// Converts between frame counts, seconds and hours:minutes:seconds:frames at the four rates, and
// packs time code into MIDI full-frame and quarter-frame bytes. For drop-frame, mtcTimecode adds
// the skipped numbers back before it splits a count, and mtcFrame takes them off after it joins
// the fields.
constexpr i64 kDropTenMinutes = 17982;  // frames in ten minutes of drop-frame time code
constexpr i64 kDropMinute = 1798;       // frames in a minute that drops two numbers
constexpr double kMaxFrames = 9.0e15;   // beyond this a double no longer counts whole frames

}  // namespace

double mtcFps(MtcRate rate) {
  switch (rate) {
    case kMtc24:
      return 24;
    case kMtc25:
      return 25;
    case kMtcDrop:
      return 30000.0 / 1001.0;
    default:
      return 30;
  }
}

int mtcNominal(MtcRate rate) {
  return rate == kMtc24 ? 24 : rate == kMtc25 ? 25 : 30;
}

Timecode mtcTimecode(i64 frame, MtcRate rate) {
  i64 c = frame < 0 ? 0 : frame;
  if (rate == kMtcDrop) {
    const i64 within = c % kDropTenMinutes;
    // Frame 1800 has within 1800, no whole ten-minute blocks and one dropped minute, so c becomes
    // 1802, which reads 00:01:00;02, the first number minute 1 has. Frame 17982 gains 18 and reads
    // 00:10:00;00.
    c += 18 * (c / kDropTenMinutes);
    if (within >= 2) c += 2 * ((within - 2) / kDropMinute);
  }
  const i64 n = mtcNominal(rate);
  Timecode tc;
  // Any rate above kMtc30 is stored as kMtc30.
  tc.rate = rate > kMtc30 ? kMtc30 : rate;
  tc.frames = static_cast<i32>(c % n);
  tc.seconds = static_cast<i32>((c / n) % 60);
  tc.minutes = static_cast<i32>((c / (60 * n)) % 60);
  tc.hours = static_cast<i32>((c / (3600 * n)) % 24);
  return tc;
}

i64 mtcFrame(const Timecode& tc) {
  const i64 n = mtcNominal(tc.rate);
  const i64 m = 60 * static_cast<i64>(tc.hours) + tc.minutes;
  i64 frame =
      (3600 * static_cast<i64>(tc.hours) + 60 * static_cast<i64>(tc.minutes) + tc.seconds) * n +
      tc.frames;
  // Two numbers are dropped for each minute except every tenth: 00:01:00;02 joins to 1802 and,
  // with m = 1, gives 1800 back.
  if (tc.rate == kMtcDrop) frame -= 2 * (m - m / 10);
  return frame;
}

i64 mtcFrameAt(double seconds, MtcRate rate) {
  const double f = std::floor(seconds * mtcFps(rate) + 0.0000001);
  // NaN fails every comparison and gives 0; minus infinity and anything at or below -kMaxFrames
  // give -kMaxFrames.
  if (!(f > -kMaxFrames)) return f != f ? 0 : static_cast<i64>(-kMaxFrames);
  if (f > kMaxFrames) return static_cast<i64>(kMaxFrames);
  return static_cast<i64>(f);
}

double mtcSecondsOf(i64 frame, MtcRate rate) {
  return static_cast<double>(frame) / mtcFps(rate);
}

void mtcFullFrame(const Timecode& tc, u8* out) {
  out[0] = 0xF0;
  out[1] = 0x7F;
  out[2] = 0x7F;
  out[3] = 0x01;
  out[4] = 0x01;
  // Each field is masked to its own bits, so a large hours value can't spill into the rate bits.
  out[5] = static_cast<u8>(((tc.rate & 3) << 5) | (tc.hours & 0x1F));
  out[6] = static_cast<u8>(tc.minutes & 0x3F);
  out[7] = static_cast<u8>(tc.seconds & 0x3F);
  out[8] = static_cast<u8>(tc.frames & 0x1F);
  out[9] = 0xF7;
}

bool mtcReadFullFrame(const u8* bytes, int length, Timecode& out) {
  if (bytes == nullptr || length < kMtcFullFrameBytes) return false;
  if (bytes[0] != 0xF0 || bytes[1] != 0x7F || bytes[3] != 0x01 || bytes[4] != 0x01 ||
      bytes[9] != 0xF7) {
    return false;
  }
  Timecode tc;
  tc.rate = static_cast<MtcRate>((bytes[5] >> 5) & 3);
  tc.hours = bytes[5] & 0x1F;
  tc.minutes = bytes[6] & 0x3F;
  tc.seconds = bytes[7] & 0x3F;
  tc.frames = bytes[8] & 0x1F;
  if (tc.hours >= 24 || tc.minutes >= 60 || tc.seconds >= 60 || tc.frames >= mtcNominal(tc.rate)) {
    return false;
  }
  out = tc;
  return true;
}

// The piece number goes in the high nibble and a slice of the time in the low one; piece 7 packs
// the rate with hours' bit 4. Piece 3 with seconds 45 gives 0x30 | 2 = 0x32.
u8 mtcQuarter(const Timecode& tc, int piece) {
  const int p = piece & 7;
  int value = 0;
  switch (p) {
    case 0:
      value = tc.frames & 0xF;
      break;
    case 1:
      value = (tc.frames >> 4) & 1;
      break;
    case 2:
      value = tc.seconds & 0xF;
      break;
    case 3:
      value = (tc.seconds >> 4) & 3;
      break;
    case 4:
      value = tc.minutes & 0xF;
      break;
    case 5:
      value = (tc.minutes >> 4) & 3;
      break;
    case 6:
      value = tc.hours & 0xF;
      break;
    default:
      value = (tc.rate & 3) * 2 + ((tc.hours >> 4) & 1);
      break;
  }
  return static_cast<u8>(p * 16 + value);
}

}  // namespace vk::sound
