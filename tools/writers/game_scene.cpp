// The game scene's layout: walkers patrol squares across a field of 40 by 40 metres; pickups,
// zones and doors stand on their squares and on a grid across the field, spawners on the grid,
// each with properties taken in turn from small lists, so that every kind of each piece is
// present and the walkers meet many of them.
#include "tools/writers/game_scene.h"

#include <deque>
#include <string>
#include <vector>

#include "tools/writers/character_models.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/scene_writer.h"

namespace writers {

namespace {

constexpr int kField = 40;  // metres across

// A fixed walk through the field's grid: the n-th of count places, as (x, z) in metres.
void gridPlace(int n, int count, int& x, int& z) {
  int side = 1;
  while (side * side < count) ++side;
  const int step = kField / side;
  x = -kField / 2 + step / 2 + (n % side) * step;
  z = -kField / 2 + step / 2 + (n / side) * step;
}

// The k-th metre along the square a walker of that radius patrols, as (x, z) in metres.
void routePlace(int radius, int k, int& x, int& z) {
  const int side = 2 * radius;
  k %= 4 * side;
  const int along = k % side;
  switch (k / side) {
    case 0:
      x = -radius + along, z = -radius;
      break;
    case 1:
      x = radius, z = -radius + along;
      break;
    case 2:
      x = radius - along, z = radius;
      break;
    default:
      x = -radius, z = radius - along;
      break;
  }
}

int radiusOf(int walker) {
  return 4 + 4 * (walker % 4);
}

// Half the pieces of a kind stand on the walkers' squares, where they are met often, and the
// rest on a grid across the field.
void place(int n, int count, int walkers, int& x, int& z) {
  if (n % 2 == 0 && walkers > 0) {
    routePlace(radiusOf(n / 2 % walkers), n / 2 * 5 + n % 3, x, z);
  } else {
    gridPlace(n / 2, (count + 1) / 2, x, z);
  }
}

}  // namespace

Bytes gameModel() {
  return writeModel(crewSpec());
}

Bytes gameScene(const GameSceneSize& size) {
  std::deque<std::string> kept;  // the rows' names live here until written
  std::vector<EntityRow> rows;
  const auto name = [&kept](const std::string& s) -> std::string_view {
    kept.push_back(s);
    return kept.back();
  };

  // The walkers, each with its life, patrolling a square of its own about the middle.
  for (int w = 0; w < size.walkers; ++w) {
    const std::string who = w == 0 ? "you" : "walker-" + std::to_string(w);
    const int r = radiusOf(w);
    const int sx = w % 2 == 0 ? 1 : -1;
    Bytes props = names("model", {kGameModel}) + names("behave", {"patrol"}) +
                  nums("route", {num(-r * sx), 0, num(-r), num(r * sx), 0, num(-r), num(r * sx), 0,
                                 num(r), num(-r * sx), 0, num(r)}) +
                  nums("pause", {0, 0}) + nums("at", {num(-r * sx), 0, num(-r)});
    if (w % 3 == 2) props = props + nums("goRun", {num(1)});
    rows.push_back({name(who), "character", {}, props});
    Bytes life = nums("most", {num(100)}) + nums("respawnAfter", {num(2)}) +
                 names("dies", {"respawn"}) + nums("grace", {num(0.5)});
    if (w == 1) life = life + names("clip", {"death-01"});
    rows.push_back({name(who + "-life"), "health", name(who), life});
  }

  // What the spawners copy: a crate with its own life and a coin inside, hidden where it
  // stands.
  rows.push_back({"crate", "group", {}, nums("at", {0, num(-20), 0}) + nums("hidden", {num(1)})});
  rows.push_back({"crate-life", "health", "crate", nums("most", {num(20)})});
  rows.push_back({"crate-coin", "pickup", "crate", texts("gives", {"coins 5"})});

  // Pickups, on their grid.
  const char* const gifts[] = {"coins 1",    "ammo 10 50", "health 25", "key red, coins 2",
                               "gems 1.5 9", "key blue",   "coins 3",   "health 10, ammo 5"};
  const char* const keeps[] = {"world", "saved", "scene"};
  for (int i = 0; i < size.pickups; ++i) {
    int x = 0, z = 0;
    place(i, size.pickups, size.walkers, x, z);
    Bytes props = nums("at", {num(x), num(0.5), num(z)}) + texts("gives", {gifts[i % 8]}) +
                  nums("near", {num(1.2)}) + names("keep", {keeps[i % 3]});
    if (i % 2 == 0) props = props + nums("respawn", {num(1 + i % 4)});
    if (i % 4 == 1) props = props + names("by", {"any"});
    if (i % 5 == 3) props = props + nums("always", {num(1)});
    if (i % 7 == 0) props = props + names("send", {"picked"});
    rows.push_back({name("pickup-" + std::to_string(i)), "pickup", {}, props});
  }

  // Zones: the seven kinds in turn, offset from the pickups' grid.
  const char* const does[] = {"trigger", "checkpoint", "hurt", "win", "climb", "swim", "push"};
  for (int i = 0; i < size.zones; ++i) {
    int x = 0, z = 0;
    place(i, size.zones, size.walkers, x, z);
    Bytes props = nums("at", {num(x), 0, num(z)}) + names("does", {does[i % 7]}) +
                  nums("size", {num(3), num(2.5), num(3)});
    if (i % 3 == 1) props = props + names("by", {"any"});
    if (i % 7 == 2) props = props + nums("damage", {num(5)}) + nums("every", {num(1)});
    if (i % 7 == 6) props = props + nums("push", {num(1), 0, num(-1)});
    if (i % 4 == 3) props = props + nums("once", {num(1)});
    rows.push_back({name("zone-" + std::to_string(i)), "zone", {}, props});
  }

  // Doors: near, key and switch doors, sliding and swinging, each with a panel inside.
  for (int i = 0; i < size.doors; ++i) {
    int x = 0, z = 0;
    place(i, size.doors, size.walkers, x, z);
    const std::string door = "door-" + std::to_string(i);
    Bytes props = nums("at", {num(x), 0, num(z)}) +
                  names("move", {i % 2 == 0 ? "slide" : "swing"}) + nums("seconds", {num(0.5)});
    if (i % 3 == 1) props = props + texts("key", {"red"});
    if (i % 3 == 2 && size.zones > 0) {
      props = props + names("switch", {"zone-" + std::to_string(i % size.zones)});
    }
    if (i % 4 == 3) props = props + names("by", {"any"}) + nums("stays", {num(1)});
    rows.push_back({name(door), "door", {}, props});
    rows.push_back(
        {name(door + "-panel"), "group", name(door), nums("size", {num(2), num(2.2), num(0.2)})});
  }

  // Spawners: crates every two seconds at four points about each.
  for (int i = 0; i < size.spawners; ++i) {
    int x = 0, z = 0;
    gridPlace(i, size.spawners, x, z);
    Bytes props = nums("at", {num(x), 0, num(z)}) + names("copies", {"crate"}) +
                  nums("every", {num(2)}) + nums("first", {num(0.5)}) + nums("most", {num(3)}) +
                  nums("points", {num(2), 0, 0, 0, 0, num(2), num(-2), 0, 0, 0, 0, num(-2)});
    if (i % 2 == 1) props = props + nums("near", {num(15)}) + nums("total", {num(12)});
    rows.push_back({name("spawner-" + std::to_string(i)), "spawner", {}, props});
  }

  return writeScene(rows);
}

}  // namespace writers
