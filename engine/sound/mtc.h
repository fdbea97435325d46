// MIDI time code: frame counts and hours:minutes:seconds:frames at the four rates, with
// drop-frame numbering for 29.97, and the full-frame and quarter-frame messages. The sync
// leader writes them and the sync follower reads them.
#pragma once

#include "engine/core/fixed.h"

namespace vk::sound {

// 0 24 frames a second, 1 25, 2 29.97 drop-frame (30000/1001), 3 30.
using MtcRate = u8;
constexpr MtcRate kMtc24 = 0;
constexpr MtcRate kMtc25 = 1;
constexpr MtcRate kMtcDrop = 2;
constexpr MtcRate kMtc30 = 3;

constexpr int kMtcFullFrameBytes = 10;

struct Timecode {
  i32 hours = 0;
  i32 minutes = 0;
  i32 seconds = 0;
  i32 frames = 0;
  MtcRate rate = kMtc25;
};

// Frames a second; any rate above 2 counts as 30.
double mtcFps(MtcRate rate);
// The frames counted in one second of the time code: 24, 25, 30 or 30.
int mtcNominal(MtcRate rate);
// The time code of a frame count (a negative count reads as 0); hours wrap at 24.
Timecode mtcTimecode(i64 frame, MtcRate rate);
i64 mtcFrame(const Timecode& tc);
// floor(seconds x frame rate + 0.0000001), so a time stored as a whole frame's seconds does
// not land one frame early.
i64 mtcFrameAt(double seconds, MtcRate rate);
double mtcSecondsOf(i64 frame, MtcRate rate);

// F0 7F 7F 01 01 hr mn sc fr F7, the rate in bits 5 and 6 of the hours byte.
void mtcFullFrame(const Timecode& tc, u8* out);
// True for a whole full-frame message whose fields are in range; the device byte is not
// compared.
bool mtcReadFullFrame(const u8* bytes, int length, Timecode& out);
// The data byte of quarter-frame piece 0..7 (0xF1 goes before it).
u8 mtcQuarter(const Timecode& tc, int piece);

}  // namespace vk::sound
