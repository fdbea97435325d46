// The replay clock, and the recorder, player and session as this build has them: nothing is
// recorded, no replay opens and no match game plays until replays and matches are built.
#include "engine/games/replay.h"

#include <cstring>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"

namespace vk::replay {

void Recorder::ops(const Space&, const void*, u64) {}
void Recorder::prop(const Space&, u8, u32, const Prop&) {}
void Recorder::press(const Space&, u32) {}
void Recorder::calm(const Space&) {}
void Recorder::step(const Space&, const Pad&, u16) {}
void Recorder::went(const Space&, u32) {}
bool Recorder::begin(void*, u64, const void*, u64, u32, const Moment&, const Space&) {
  return false;
}
u64 Recorder::end(const Space&, u16) {
  if (buffer == nullptr) return 0;
  ended = 1;
  return length;
}
void Recorder::world(const Space&, u8, const WorldState&) {}

bool Player::open(const void*, u64) {
  return false;
}
Moment Player::start() const {
  return Moment();
}
void Player::extend(u64) {}
bool Player::before(Space&, Pad&, u16&) {
  return false;
}
bool Player::finish(Space&) {
  return false;
}
void Player::worldEvent(Space&, u8) {}

u64 sceneHash(const void* bytes, u64 size) {
  const auto* p = static_cast<const u8*>(bytes);
  if (p == nullptr) return kFnv64Basis;
  u64 covered = size;
  if (size >= 20 && std::memcmp(p, "VKS1", 4) == 0) {
    const u64 stated = readU32(p + 8);
    if (stated < covered) covered = stated;
  }
  return fnv1a64(
      std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(covered)));
}

namespace {

constexpr i32 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool leapYear(i32 y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// The next calendar day.
void nextDay(Moment& m) {
  if (m.month == 2 && leapYear(m.year) && m.day == 28) {
    m.day = 29;
  } else if (m.month == 2 && leapYear(m.year) && m.day == 29) {
    m.day = 1;
    m.month = 3;
  } else if (m.month >= 1 && m.month <= 12 && m.day >= kMonthDays[m.month - 1]) {
    m.day = 1;
    if (m.month == 12) {
      m.month = 1;
      m.year += 1;
    } else {
      m.month += 1;
    }
  } else {
    m.day += 1;
  }
}

}  // namespace

Moment clockAt(const Moment& start, u32 ticks) {
  Moment m = start;
  // Wide sums: a moment's fields are whatever its maker gave.
  const i64 ms = i64{m.millisecond} + i64{ticks % 60} * 1000 / 60;
  m.millisecond = static_cast<i32>(ms % 1000);
  const i64 second = i64{m.second} + ticks / 60 + ms / 1000;
  m.second = static_cast<i32>(second % 60);
  const i64 minute = i64{m.minute} + second / 60;
  m.minute = static_cast<i32>(minute % 60);
  const i64 hour = i64{m.hour} + minute / 60;
  m.hour = static_cast<i32>(hour % 24);
  for (i64 d = hour / 24; d > 0; --d) nextDay(m);
  resolve(m);
  return m;
}

}  // namespace vk::replay

namespace vk::match {

void Session::drop() {
  scene = nullptr;
}
const Game* Session::due() const {
  return nullptr;
}
Moment Session::gameStart() const {
  return Moment();
}
bool Session::play(Space&, u8*, u64) {
  return false;
}
void Session::skip() {
  skipped += 1;
}
void Session::step() {}

}  // namespace vk::match
