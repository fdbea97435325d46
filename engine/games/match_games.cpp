// The match's games: the queue of announced games, starting the due one on a freshly loaded
// scene with the session's copies, ending play, and the calendar a game runs on.
#include <cstring>

#include "engine/games/match.h"
#include "engine/games/replay.h"

namespace vk::match {

namespace {

constexpr u64 kDaySeconds = 86400;

// The proleptic Gregorian date of a count of days since 1970-01-01 (days never negative here).
void civilFrom(u64 days, Moment& m) {
  const u64 z = days + 719468;
  const u64 era = z / 146097;
  const u64 doe = z - era * 146097;
  const u64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const u64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const u64 mp = (5 * doy + 2) / 153;
  const u64 d = doy - (153 * mp + 2) / 5 + 1;
  const u64 month = mp < 10 ? mp + 3 : mp - 9;
  const u64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  m.year = static_cast<i32>(year);
  m.month = static_cast<i32>(month);
  m.day = static_cast<i32>(d);
}

}  // namespace

Moment momentAt(u64 unixMilliseconds) {
  // Every screen of a match must agree on the start moment: the seconds are a u32 count.
  const u32 seconds = static_cast<u32>(unixMilliseconds / 1000);
  Moment m;
  const u64 days = u64{seconds} / kDaySeconds;
  const u32 ofDay = static_cast<u32>(u64{seconds} % kDaySeconds);
  civilFrom(days, m);
  m.hour = static_cast<i32>(ofDay / 3600);
  m.minute = static_cast<i32>(ofDay / 60 % 60);
  m.second = static_cast<i32>(ofDay % 60);
  m.millisecond = static_cast<i32>(unixMilliseconds % 1000);
  m.zone = 0;
  m.latitude = 9375;
  m.longitude = -18;
  resolve(m);
  return m;
}

void Session::drop() {
  scene = nullptr;
}

void Session::stop(const char* message) {
  stopped = message;
  scene = nullptr;
}

void Session::removeGame(int at) {
  for (int k = at; k + 1 < gameCount; ++k) games[k] = games[k + 1];
  gameCount -= 1;
}

bool Session::received(const Game& game) {
  const u32 startTick = static_cast<u32>(game.startTick);
  if (welcomed == 0 || startTick == 0 || far(startTick)) return false;

  // 1. A game that should already be running.
  if (startTick <= head) {
    const bool playing =
        startTick == gameTick + 1 && game.number == current.number && scene != nullptr;
    if (!playing) {
      drop();
      if (game.number != 0) skipped += 1;
    }
    return true;
  }

  // 2. Queued in order of start tick, after those that start with it or before.
  for (int k = 0; k < gameCount; ++k) {
    if (games[k].startTick == game.startTick && games[k].number == game.number) return true;
  }
  if (gameCount >= kMaxGames) {
    dropped += 1;
    return false;
  }
  int at = gameCount;
  while (at > 0 && static_cast<u32>(games[at - 1].startTick) > startTick) {
    games[at] = games[at - 1];
    at -= 1;
  }
  games[at] = game;
  games[at].name[kNameBytes] = 0;
  gameCount += 1;
  return true;
}

void Session::gamesDue() {
  while (gameCount > 0) {
    const Game& g = games[0];
    const u32 startTick = static_cast<u32>(g.startTick);
    if (startTick <= head) {
      skipped += 1;
      drop();
      removeGame(0);
    } else if (u64{startTick} == u64{head} + 1 && g.number == 0) {
      current = g;
      drop();
      removeGame(0);
    } else {
      break;
    }
  }
}

const Game* Session::due() const {
  if (gameCount == 0) return nullptr;
  const Game& g = games[0];
  return u64{static_cast<u32>(g.startTick)} == u64{head} + 1 && g.number != 0 ? &g : nullptr;
}

u32 Session::skip() {
  if (due() != nullptr) {
    removeGame(0);
    skipped += 1;
  }
  return static_cast<u32>(gameCount);
}

Moment Session::gameStart() const {
  if (startGiven != 0) return start;
  const Game* g = due();
  const u32 t = g != nullptr ? static_cast<u32>(g->startTick) - 1 : gameTick;
  return replay::clockAt(momentAt(static_cast<u64>(startTime)), t);
}

bool Session::play(Space& given, u8* buffer, u64 size) {
  // 1.
  const Game* g = due();
  if (g == nullptr || given.tick != 0 || buffer == nullptr || given.arena == nullptr) return false;

  // 2. Room for every copy.
  const u64 each = (size / copiesUsed) & ~u64{7};
  copyBytes = each;
  if (each < given.snapshotBytes()) {
    stop(kNoRoomForCopies);
    return false;
  }

  // 3-4.
  const u32 first = static_cast<u32>(g->startTick);
  if (startGiven == 0) start = replay::clockAt(momentAt(static_cast<u64>(startTime)), first - 1);
  current = *g;
  removeGame(0);
  gameTick = first - 1;
  copies = buffer;
  stopped = nullptr;
  std::memset(copyTicks, 0, sizeof copyTicks);
  std::memset(copyValid, 0, sizeof copyValid);

  // 5. The players as the roster has them before the first tick.
  PlayerSlot slots[kSlots];
  rosterAt(gameTick, slots);
  for (int i = 0; i < kSlots; ++i) {
    given.players[i] = slots[i].in != 0 ? slots[i] : PlayerSlot();
  }
  given.screen = here.screen;
  given.team = here.team;

  // 6. The first copy holds the game tick.
  const u32 c = gameTick % copiesUsed;
  if (!given.snapshot(copies + u64{c} * copyBytes, copyBytes)) {
    stop(kNoRoomForCopies);
    return false;
  }
  copyValid[c] = 1;
  copyTicks[c] = gameTick;
  scene = &given;
  started += 1;
  return true;
}

bool Session::begin(Space& given, u8* buffer, u64 size, const Welcome& record, const Moment& moment,
                    const Budget& budget) {
  welcomed = 0;
  if (!welcome(record, budget)) return false;
  gameCount = 0;
  if (head <= confirmed) {
    Game g;
    g.startTick = static_cast<i32>(confirmed + 1);
    g.number = 1;
    g.seed = static_cast<i32>(matchId);
    games[0] = g;
    gameCount = 1;
  } else if (!(scene != nullptr && static_cast<u32>(current.startTick) == confirmed + 1 &&
               current.number == 1)) {
    skipped += 1;
    drop();
  }
  start = moment;
  startGiven = 1;
  return play(given, buffer, size);
}

}  // namespace vk::match
