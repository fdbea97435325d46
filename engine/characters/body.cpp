// The "body" kind: moves another entity in the plane by a velocity it keeps in its own
// properties, bounces inside a rectangle and notices other bodies' boxes. Everything lives in
// properties, so a when, a script or an operation can change it between ticks.
#include "engine/characters/reactive.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"

namespace vk::schema {

constexpr char kBodyHelp[] =
    "Moves another entity by itself, the same on every screen: a velocity, gravity, bounces "
    "inside bounds in x and y, and which other bodies it touches. For simple games in a plane; "
    "draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kBody[kBodyRows] = {
    {"of", kTypeEntity, 0, 0, "", "", "The entity it moves (its at)."},
    {"velocity", kTypeVector, 3, 0, "", "[0, 0, 0]",
     "Its velocity, metres a second; written back every tick."},
    {"gravity", kTypeVector, 3, 0, "", "[0, 0, 0]",
     "Added to the velocity each second, metres a second per second."},
    {"size", kTypeVector, 3, 0, "", "[0.1, 0.1, 0.1]",
     "Its box about the moved entity's at, metres, for bounds and hits."},
    {"bounds", kTypeNumbers, 4, 0, "", "",
     "[left, bottom, right, top]: where it stays. Without them it goes anywhere."},
    {"bounce", kTypeNumber, 0, 0, "", "1", "Share of its speed kept on meeting a bound, 0 to 1."},
    {"hits", kTypeNames, 0, 0, "", "", "Other bodies, by id, whose touching it notices."},
    {"hit", kTypeNumber, 0, 0, "", "",
     "Which of hits it touches, from 1; 0 none (written by the screen)."},
    {"edge", kTypeNumber, 0, 0, "", "",
     "The bound met this tick: 1 left, 2 bottom, 3 right, 4 top; 0 none (written by the "
     "screen)."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

// 68/4096 s stands for a tick, just under 1/60 s.
constexpr i64 kTickNum = 68;
// A tenth of a metre, the box's side when "size" does not say.
constexpr Num kSide = 410;

Num size(const Props& props, int axis) {
  return props.at("size"_h, axis, kSide);
}

i64 magnitude(Num v) {
  return v < 0 ? -static_cast<i64>(v) : v;
}

// The kept share of a speed, turned toward `sign`; the product in 64 bits, floored.
Num rebound(i64 k, Num v, int sign) {
  return low32((k * sign * magnitude(v)) >> 12);
}

// Strictly closer on the axis than the two half sizes together.
bool overlaps(Num a, Num b, i64 halves) {
  const i64 d = static_cast<i64>(a) - b;
  return (d < 0 ? -d : d) < halves;
}

}  // namespace

void bodyStep(Space& space, Entity& e, u16) {
  Entity* moved = space.find(e.props.name("of"_h, 0));
  if (moved == nullptr) return;
  Vec3 v = e.props.vec3("velocity"_h, {});
  Vec3 p = moved->props.vec3("at"_h, {});
  const Vec3 g = e.props.vec3("gravity"_h, {});
  Num* vs[3] = {&v.x, &v.y, &v.z};
  Num* ps[3] = {&p.x, &p.y, &p.z};
  const Num gs[3] = {g.x, g.y, g.z};
  for (int i = 0; i < 3; ++i) {
    *vs[i] = wrapAdd(*vs[i], low32((gs[i] * kTickNum) >> 12));
    *ps[i] = wrapAdd(*ps[i], low32((*vs[i] * kTickNum) >> 12));
  }
  const Num hx = size(e.props, 0) >> 1;
  const Num hy = size(e.props, 1) >> 1;

  int edge = 0;
  if (e.props.count("bounds"_h) >= 4) {
    const i64 left = e.props.at("bounds"_h, 0, 0);
    const i64 bottom = e.props.at("bounds"_h, 1, 0);
    const i64 right = e.props.at("bounds"_h, 2, 0);
    const i64 top = e.props.at("bounds"_h, 3, 0);
    const i64 k = clamp64(e.props.num("bounce"_h, kOne), 0, kOne);
    if (p.x < left + hx) {
      p.x = low32(left + hx);
      v.x = rebound(k, v.x, 1);
      edge = 1;
    }
    if (p.y < bottom + hy) {
      p.y = low32(bottom + hy);
      v.y = rebound(k, v.y, 1);
      edge = 2;
    }
    if (p.x > right - hx) {
      p.x = low32(right - hx);
      v.x = rebound(k, v.x, -1);
      edge = 3;
    }
    if (p.y > top - hy) {
      p.y = low32(top - hy);
      v.y = rebound(k, v.y, -1);
      edge = 4;
    }
  }

  int hit = 0;
  // A name that is not there reads 0, which no entity has.
  const int names = e.props.count("hits"_h);
  const Num hz = size(e.props, 2) >> 1;
  for (int i = 0; i < names && hit == 0; ++i) {
    const Entity* other = space.find(e.props.nameAt("hits"_h, i, 0));
    if (other == nullptr || other == &e) continue;
    const Entity* its = space.find(other->props.name("of"_h, 0));
    if (its == nullptr) continue;
    const Vec3 q = its->props.vec3("at"_h, {});
    if (overlaps(p.x, q.x, static_cast<i64>(size(other->props, 0) >> 1) + hx) &&
        overlaps(p.y, q.y, static_cast<i64>(size(other->props, 1) >> 1) + hy) &&
        overlaps(p.z, q.z, static_cast<i64>(size(other->props, 2) >> 1) + hz)) {
      hit = i + 1;
    }
  }

  const Num at[3] = {p.x, p.y, p.z};
  space.set(moved->id, "at"_h, at, 3);
  const Num velocity[3] = {v.x, v.y, v.z};
  space.set(e.id, "velocity"_h, velocity, 3);
  const Num hitNum = hit * kOne;
  space.set(e.id, "hit"_h, &hitNum, 1);
  const Num edgeNum = edge * kOne;
  space.set(e.id, "edge"_h, &edgeNum, 1);
}

}  // namespace vk
