// The rollback match: every screen of a match runs the same scene with the same inputs in the
// same order. The match service orders each tick's inputs of all players; to stay responsive a
// screen does not wait for the orders but runs ahead with predicted pads, keeps snapshot copies
// of the scene, and when an order differs from what it used, goes back to the copy before that
// tick and plays the ticks again. The session also follows the roster, sends its own players'
// pads with some redundancy, hashes the scene at fixed intervals and runs the queue of games.
// It owns no memory beyond its own record: the copies live in a buffer its caller gives.
#pragma once

#include "engine/core/calendar.h"
#include "engine/core/fixed.h"
#include "engine/core/space.h"
#include "engine/games/match_records.h"

namespace vk::match {

constexpr int kSlots = Space::kMaxPlayers;  // player slots 1..16
constexpr int kRingTicks = 256;
constexpr int kMaxEvents = 64;
constexpr int kMaxGames = 4;
constexpr int kMaxCopies = 32;
constexpr int kMaxRepeats = 8;
constexpr int kMaxLooks = 64;  // screen-only property names left out of a hash
constexpr u64 kOutboxBytes = 4096;

// What the session gives up its scene with.
inline constexpr char kPastKept[] = "a tick past what's kept";
inline constexpr char kGrewPastCopies[] = "the space grew past its copies' room";
inline constexpr char kCopyGone[] = "the copy to go back to is gone (the match said so too late)";
inline constexpr char kNoRoomForCopies[] = "no room for the copies of the space";

// This screen's number and team as its scene sees them.
struct Here {
  u8 screen = 0;
  u8 team = 0;
};

// One tick as the session knows it.
struct TickRecord {
  u32 tick = 0;  // 0: the record is free
  u8 ordered = 0;
  u8 played = 0;
  u8 hashKnown = 0;
  u32 localMask = 0;     // slots with a local pad for the tick
  u32 localSetMask = 0;  // slots whose local pad was given for this very tick
  u32 usedMask = 0;      // slots that took part when the tick was played
  Pad orderedPads[kSlots];
  Pad localPads[kSlots];
  Pad usedPads[kSlots];
  u64 hash = 0;
};

// A join or leave from its tick on.
struct RosterEvent {
  u32 tick = 0;
  u32 sequence = 0;
  u8 join = 0;  // 1 a join, 0 a leave
  Member member;
};

struct Session {
  // How far the session may run ahead and how much it keeps: byte 0 ahead, byte 1 copies,
  // byte 2 repeats, byte 3 catch-up; and the ticks between hashes.
  struct Budget {
    u32 packed = 0;
    u16 hashInterval = 0;
  };

  // ---- Counters ---------------------------------------------------------------------------
  u32 rollbacks = 0;
  u32 replayed = 0;  // ticks played again by rollbacks
  u32 stalls = 0;
  u32 dropped = 0;  // records and messages that found no room or no tick record
  u32 late = 0;     // roster events for ticks already confirmed
  u32 hashesSent = 0;
  u32 started = 0;  // games
  u32 skipped = 0;  // games
  u32 welcomes = 0;

  // The last order that differed from the pad used.
  u32 mismatchTick = 0;
  u8 mismatchSlot = 0;

  u8 desynced = 0;
  Desync desync;

  const char* stopped = nullptr;  // why play stopped; null while the session runs

  u8 welcomed = 0;

  Space* scene = nullptr;  // the attached scene; none: the session plays nothing

  // The snapshot copies, in the caller's buffer.
  u8* copies = nullptr;
  u64 copyBytes = 0;
  u32 copyTicks[kMaxCopies] = {};
  u8 copyValid[kMaxCopies] = {};
  u32 copiesUsed = 3;

  // The budget as kept.
  u32 ahead = 1;
  u32 repeats = 1;
  u32 catchUp = 0;
  u16 hashInterval = 0;

  Moment start;  // of the game tick
  u8 startGiven = 0;

  // From the welcome.
  i64 startTime = 0;  // Unix milliseconds
  u8 screen = 0;
  u8 inputDelay = 0;
  u8 defaultTeam = 0;
  u32 matchId = 0;

  Here here;

  u32 head = 0;       // the last tick played
  u32 confirmed = 0;  // every tick up to it has its order
  u32 rewind = 0;     // 0 none
  u32 lastHashed = 0;
  u32 sequence = 0;  // of roster events
  u32 gameTick = 0;  // the tick before the current game's start

  u8 stalled = 0;

  u32 ownMask = 0;  // bit s-1 for own slot s
  u8 ownTeams[kSlots] = {};

  Pad localPads[kSlots];
  Pad lastOrdered[kSlots];
  u32 lastOrderedTicks[kSlots] = {};

  PlayerSlot roster[kSlots];  // the base roster

  TickRecord ring[kRingTicks];

  RosterEvent events[kMaxEvents];
  int eventCount = 0;

  Game games[kMaxGames];
  int gameCount = 0;
  Game current;

  u8 outbox[kOutboxBytes] = {};
  u64 outboxUsed = 0;

  // ---- The match ----------------------------------------------------------------------------
  bool welcome(const Welcome& record, const Budget& budget);
  // One record from the service, dispatched by its magic; false for inputs, hashes and
  // anything else, and for a record refused.
  bool received(const u8* bytes, u64 length);
  bool received(const Order& order);
  bool received(const Join& join);
  bool received(const Leave& leave);
  bool received(const Game& game);
  bool received(const Desync& report);
  // The current pad of a slot of this screen (1..16), and its pad for one tick.
  void local(u8 slot, const Pad& pad);
  void local(u32 tick, u8 slot, const Pad& pad);
  // One frame of the match; the ticks played.
  u32 step();
  // Samples head + delay + 1, plays head + 1 and moves the head on.
  void advance();
  void put(const u8* bytes, u64 length);
  // Takes the first record out of the outbox; its length, 0 for none or one lost.
  u64 outgoing(u8* out, u64 capacity);

  bool own(u8 slot) const;
  TickRecord* slot(u32 tick, bool make = false);
  const TickRecord* slot(u32 tick) const;
  u32 oldest() const;
  bool hashOf(u32 tick, u64& hash) const;
  void rosterAt(u32 tick, PlayerSlot out[kSlots]) const;
  // Plays one tick into the attached scene.
  void play(u32 tick);
  // Restores the copy before the tick and plays up to the head again; whether a scene is
  // still attached.
  bool goBack(u32 tick);
  void confirmOn();
  void hashes();
  void sample(u32 tick);
  // The budget as kept, packed as a welcome takes it.
  Budget kept() const;

  // ---- Games ----------------------------------------------------------------------------
  void gamesDue();
  // The game that starts right after the head tick, or null.
  const Game* due() const;
  // Drops the due game; the games left.
  u32 skip();
  // The calendar moment of the game tick.
  Moment gameStart() const;
  // Starts the due game on a just loaded scene with its copies in the buffer.
  bool play(Space& scene, u8* buffer, u64 size);
  bool begin(Space& scene, u8* buffer, u64 size, const Welcome& record, const Moment& moment,
             const Budget& budget);
  void drop();
  void stop(const char* message);

 private:
  Welcome welcomeRecord;  // the one a received welcome is read into
  bool event(u32 tick, u8 join, const Member& member);
  void owning(u8 slot, bool join, u8 screen, u8 team);
  void take(const Budget& budget);
  bool far(u32 tick) const;
  void removeGame(int at);
};

// FNV-1a 64 of what every screen of a match holds alike: the scene's tick, its live entities
// and their shared properties, the scripts' shared state and the player slots.
u64 hash(const Space& scene);

// Copies the slots into the scene, merges their pads into one and steps the scene at its
// next tick's moment from `start`.
void stepWith(Space& scene, const PlayerSlot slots[kSlots], const Moment& start);

// The civil date and time of a Unix time in milliseconds, in UTC, at the default place.
Moment momentAt(u64 unixMilliseconds);

}  // namespace vk::match
