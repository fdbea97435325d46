// The "health" kind: a thing's life. It takes in amounts that scripts write, brings its thing
// back after a death while it has lives, and dies when the amount runs out by other means than
// a hurt. Hurts, heals and deaths themselves are the services' (pieces.cpp).
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/games/kinds.h"
#include "engine/games/pieces.h"

namespace vk::schema {

constexpr char kHealthHelp[] =
    "Gives a thing life: it can be hurt, healed, killed and brought back. Zones, pickups and "
    "scripts hurt and heal it. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kHealth[kHealthRows] = {
    {"of", kTypeEntity, 0, 0, "", "its parent", "The thing whose life it is."},
    {"amount", kTypeNumber, 0, 0, "", "most",
     "Its life now, written on every change; setting it, or the thing's health, is believed."},
    {"most", kTypeNumber, 0, 0, "", "100",
     "The most it can have; it begins and comes back with it. Taken as at least 1."},
    {"grace", kTypeNumber, 0, 0, "", "0.6",
     "Seconds after a hurt in which nothing hurts it; twice that after coming back."},
    {"dies", kTypeChoice, 0, 0, "remove|once|respawn|nothing",
     "respawn for the player, else remove",
     "What happens when its life runs out: the thing is hidden, plays its clip once, comes back, "
     "or nothing more."},
    {"clip", kTypeChoice, 0, 0, "", "death-01", "The clip a character plays once as it dies."},
    {"respawnAfter", kTypeNumber, 0, 0, "", "1.5", "Seconds before it comes back."},
    {"lives", kTypeNumber, 0, 0, "", "", "Times it may come back, counted down; none: always."},
    {"hurtBy", kTypeNames, 0, 0, "", "", "Only these hurt it; a script's hurt always does."},
    {"hurtSound", kTypeChoice, 0, 0, "", "", "A sound when it is hurt."},
    {"dieSound", kTypeChoice, 0, 0, "", "", "A sound when it dies."},
    {"dead", kTypeFlag, 0, 0, "", "0", "Written: 1 while it is dead."},
    {"out", kTypeFlag, 0, 0, "", "0", "Written: 1 once it is dead for good."},
    {"hits", kTypeWhole, 0, 0, "", "0", "Written: how many times it was hurt."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

constexpr Num kRespawnAfter = 6144;  // 1.5 s
constexpr Num kGraceDefault = 2458;  // 0.6 s

Num clampAmount(Num value, Num most) {
  return value < 0 ? 0 : value > most ? most : value;
}

}  // namespace

void healthMake(Space&, Entity& e) {
  *static_cast<parts::HealthState*>(e.state) = {};
}

void healthStep(Space& space, Entity& e, u16) {
  parts::HealthState& s = parts::healthState(e);
  const Props& props = e.props;
  Entity* thing = space.find(parts::thingOf(e));
  const Num most = parts::mostOf(e);

  // The first step: home where the thing stands, the amount within bounds, and a scene may
  // begin with a dead piece.
  if (s.ready == 0) {
    s.ready = 1;
    if (thing != nullptr) {
      const TraceKind other(0);
      s.home = thing->props.vec3("at"_h, {});
    }
    parts::healthWrite(space, e, thing, clampAmount(parts::currentOf(e), most));
    s.dead = props.num("dead"_h, 0) != 0 ? 1 : 0;
  }

  // Revival: someone cleared `dead` and gave it an amount; it lives on where the thing is.
  if (s.dead == 1 && props.num("dead"_h, 0) == 0 && props.num("amount"_h, 0) > 0) {
    s.dead = 0;
    if (thing != nullptr) {
      const TraceKind other(0);
      s.home = thing->props.vec3("at"_h, s.home);
    }
    parts::healthWrite(space, e, thing, parts::currentOf(e));
  }

  // Outside changes of the thing's `health` are believed.
  if (thing != nullptr) {
    Num health = 0;
    {
      const TraceKind other(0);
      health = thing->props.num("health"_h, s.amount);
    }
    if (health != s.amount) parts::healthWrite(space, e, thing, clampAmount(health, most));
  }

  // While dead: back after its wait when it respawns and has lives left.
  if (s.dead != 0) {
    if (parts::wayToDie(space, e) != "respawn"_h || parts::livesUsedUp(e)) return;
    // A plain comparison of ticks, as every screen makes it.
    if (space.tick < s.diedAt + parts::ticksOf(props.num("respawnAfter"_h, kRespawnAfter), 60))
      return;
    s.dead = 0;
    s.graceUntil = space.tick + parts::ticksOf(props.num("grace"_h, kGraceDefault), 120);
    parts::putNumber(space, e, "dead"_h, 0);
    if (props.find("lives"_h) != nullptr) {
      const Num lives = wrapSub(props.num("lives"_h, 0), kOne);
      parts::putNumber(space, e, "lives"_h, lives > 0 ? lives : 0);
    }
    if (thing != nullptr) {
      parts::putVec3(space, *thing, "at"_h, s.home);
      parts::putNumber(space, *thing, "hidden"_h, 0);
      if (thing->kind == "character"_h) {
        parts::putName(space, *thing, "once"_h, 0);
        parts::putNumber(space, *thing, "onceHold"_h, 0);
      }
    }
    parts::healthWrite(space, e, thing, most);
    return;
  }

  if (parts::currentOf(e) <= 0) parts::die(space, e, thing);
}

}  // namespace vk
