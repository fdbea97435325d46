// The ride kind: where a ride is along its route at each tick for each loop, its start and
// speed, a route that changes, its turn, long routes, the same place however it got to the
// tick, and the foam wake it draws on the water.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/games/ride.h"
#include "engine/physics/joints.h"
#include "tests/engine/games/piece_scene.h"
#include "tools/writers/props_writer.h"

namespace vk::ride_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A route record of any length, read whole however many values it has.
Bytes route(const std::vector<Num>& values) {
  Bytes out;
  writers::putRecord(out, fnv1a("route"), kPropNumbers, values.data(),
                     static_cast<std::uint32_t>(values.size()));
  return out;
}

// Points in metres.
std::vector<Num> metres(std::initializer_list<double> values) {
  std::vector<Num> out;
  for (double v : values) out.push_back(num(v));
  return out;
}

// A right triangle of legs 3, 4 and 5 m.
const std::vector<Num> kTriangle = metres({0, 0, 0, 3, 0, 0, 3, 0, 4});

const RideState& stateOf(const Entity& e) {
  return *static_cast<const RideState*>(e.state);
}

struct Ride : piece_scene::PieceScene {
  // The ride "r" stepped alone at that tick; its `at`, or (-1, -1, -1) when it has none.
  Vec3 at(u32 tick, std::string_view name = "r") {
    space().tick = tick;
    rideStep(space(), get(name), 0);
    return get(name).props.vec3("at"_h, {-1, -1, -1});
  }
  Num turn(std::string_view name = "r") { return get(name).props.at("turn"_h, 0, -1); }
};

TEST_F(Ride, short_routes_never_place_it) {
  for (const auto& values :
       {std::vector<Num>{}, metres({1, 2}), metres({1, 2, 3}), metres({1, 2, 3, 4, 5})}) {
    fresh();
    load({{"r", "ride", {}, route(values)}});
    steps(3);
    EXPECT_EQ(get("r").props.find("at"_h), nullptr) << values.size() << " values";
    EXPECT_EQ(stateOf(get("r")).legs, 0) << values.size() << " values";
  }
  // Without a route it is not measured at all.
  fresh();
  load({{"r", "ride", {}, {}}});
  steps(2);
  EXPECT_EQ(stateOf(get("r")).values, -1);
}

TEST_F(Ride, each_loop_goes_its_own_way) {
  struct Case {
    const char* loop;
    u32 tick;
    Vec3 at;
    int legs;
  };
  // 1 m/s: round takes 12 s (720 ticks); back goes 7 m there and 7 m back (840 ticks);
  // again goes 7 m (420 ticks) and starts over.
  const Case cases[] = {
      {"round", 0, {0, 0, 0}, 3},
      {"round", 180, {num(3), 0, 0}, 3},
      {"round", 360, {num(3), 0, num(3)}, 3},
      // 10 m along: 3 m into the 5 m leg home, f = 2457.
      {"round", 600, {4917, 0, 6556}, 3},
      {"round", 720, {0, 0, 0}, 3},
      {"round", 900, {num(3), 0, 0}, 3},
      {"back", 420, {num(3), 0, num(4)}, 2},
      {"back", 600, {num(3), 0, num(1)}, 2},
      {"back", 660, {num(3), 0, 0}, 2},
      // 1 m along the 3 m leg: f = 1365.
      {"back", 780, {4095, 0, 0}, 2},
      {"back", 840, {0, 0, 0}, 2},
      // 6 s and 59/60: 16315 units up the 4 m leg, f = 4078.
      {"again", 419, {num(3), 0, 16312}, 2},
      {"again", 420, {0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    fresh();
    load({{"r", "ride", {}, route(kTriangle) + nums("speed", {kOne}) + names("loop", {c.loop})}});
    EXPECT_EQ(at(c.tick), c.at) << c.loop << " at tick " << c.tick;
    EXPECT_EQ(stateOf(get("r")).legs, c.legs) << c.loop;
    EXPECT_EQ(stateOf(get("r")).total, c.legs == 3 ? num(12) : num(7)) << c.loop;
  }

  // Back comes the same way it went: tick t and 840 - t are at the same place, heading
  // opposite ways.
  fresh();
  load({{"r", "ride", {}, route(kTriangle) + nums("speed", {kOne}) + names("loop", {"back"})}});
  for (u32 t = 0; t <= 420; t += 7) {
    Vec3 out, back, outHeading, backHeading;
    space().tick = t;
    at(t);
    rideWhere(space(), get("r"), stateOf(get("r")), 0, out, outHeading);
    space().tick = 840 - t;
    rideWhere(space(), get("r"), stateOf(get("r")), 0, back, backHeading);
    EXPECT_EQ(out, back) << t;
    if (t != 0 && t != 420) {
      EXPECT_EQ(outHeading, wrapSub(Vec3{}, backHeading)) << t;
    }
  }
}

TEST_F(Ride, a_ride_started_halfway_is_half_a_period_ahead) {
  load({{"a", "ride", {}, route(kTriangle) + nums("speed", {kOne})},
        {"b", "ride", {}, route(kTriangle) + nums("speed", {kOne}) + nums("start", {kOne / 2})}});
  // A period of 720 ticks: b is 360 ahead.
  for (u32 t = 0; t < 1000; ++t) {
    const Vec3 b = at(t, "b");
    EXPECT_EQ(b, at(t + 360, "a")) << t;
  }
}

TEST_F(Ride, slow_and_backward_speeds) {
  // 1 m between two points: a whole leg is 4096 units, so f is the distance itself.
  const std::vector<Num> metre = metres({0, 0, 0, 1, 0, 0});
  struct Case {
    Num speed;
    Num x;  // after one second
  };
  const Case cases[] = {
      {30, 41}, {41, 41}, {0, 41}, {-30, 41}, {num(0.5), 2048}, {-num(0.5), 2048},
  };
  for (const Case& c : cases) {
    fresh();
    load({{"r", "ride", {}, route(metre) + nums("speed", {c.speed})}});
    EXPECT_EQ(at(60), (Vec3{c.x, 0, 0})) << "speed " << c.speed;
  }
  // A negative speed goes forward like the positive one, tick by tick.
  fresh();
  load({{"r", "ride", {}, route(kTriangle) + nums("speed", {-num(5)})},
        {"s", "ride", {}, route(kTriangle) + nums("speed", {num(5)})}});
  for (u32 t = 0; t < 400; t += 3) {
    const Vec3 r = at(t, "r");
    EXPECT_EQ(r, at(t, "s")) << t;
    EXPECT_EQ(turn("r"), turn("s")) << t;
  }
}

TEST_F(Ride, a_changed_route_of_the_same_count_is_measured_again) {
  load({{"r", "ride", {}, route(metres({0, 0, 0, 3, 0, 0}))}});
  at(0);
  EXPECT_EQ(stateOf(get("r")).total, num(6));
  const std::vector<Num> longer = metres({0, 0, 0, 6, 0, 0});
  ASSERT_TRUE(space().set(writers::id("r"), "route"_h, longer.data(), 6));
  // 5 m/s for 1 s: 5 m along the 6 m leg, f = 3413.
  EXPECT_EQ(at(60), (Vec3{20478, 0, 0}));
  EXPECT_EQ(stateOf(get("r")).total, num(12));
  EXPECT_EQ(stateOf(get("r")).values, 6);
}

TEST_F(Ride, its_turn_follows_the_way_it_goes) {
  // A lift: along x, then straight up, then back at the start.
  const Bytes lift =
      route(metres({0, 0, 0, 4, 0, 0, 4, 4, 0})) + nums("speed", {kOne}) + names("loop", {"again"});
  load({{"r", "ride", {}, lift}, {"still", "ride", {}, lift + nums("face", {0})}});
  at(60);
  EXPECT_EQ(turn(), joints::atan2Degrees(num(4), 0));
  EXPECT_NEAR(turn(), num(90), 2);
  // Going straight up it has no way across: the last turn stays.
  EXPECT_EQ(at(300), (Vec3{num(4), num(1), 0}));
  EXPECT_EQ(turn(), joints::atan2Degrees(num(4), 0));
  // With face 0 its turn is never written.
  at(60, "still");
  at(300, "still");
  EXPECT_EQ(get("still").props.find("turn"_h), nullptr);
}

TEST_F(Ride, a_long_route_is_read_whole_and_uses_64_points) {
  // 100 points: the first 64 a metre apart along x, the rest far off.
  std::vector<Num> values;
  for (int i = 0; i < 100; ++i) {
    const Num x = i < 64 ? num(i) : num(1000);
    values.insert(values.end(), {x, 0, 0});
  }
  load({{"r", "ride", {}, route(values) + nums("speed", {num(4)}) + names("loop", {"again"})}});
  at(0);
  const RideState& s = stateOf(get("r"));
  EXPECT_EQ(s.values, 300);
  EXPECT_EQ(s.points, 64);
  EXPECT_EQ(s.legs, 63);
  EXPECT_EQ(s.total, num(63));
  for (u32 t = 0; t < 1000; t += 13) {
    const Vec3 p = at(t);
    EXPECT_GE(p.x, 0) << t;
    EXPECT_LE(p.x, num(63)) << t;
  }
  // The last value counts in the hash, though no point of it is used.
  const u32 hash = s.routeHash;
  // Changed in place, as a write of the same count leaves it.
  const_cast<Num*>(get("r").props.find("route"_h)->nums())[299] = 5;
  at(1);
  EXPECT_NE(stateOf(get("r")).routeHash, hash);
  EXPECT_EQ(stateOf(get("r")).values, 300);
}

TEST_F(Ride, a_tick_is_reached_the_same_way_whatever_came_before) {
  const Bytes props = route(metres({0, 0, 0, 7, 0, 2, 5, 1, -9, -3, 0, 4})) +
                      nums("speed", {num(3.3)}) + nums("start", {num(0.3)}) +
                      names("loop", {"back"});
  load({{"r", "ride", {}, props}});
  steps(5000);
  const Vec3 stepped = get("r").props.vec3("at"_h, {});
  const Num turned = turn();

  fresh();
  load({{"r", "ride", {}, props}});
  space().tick = 4999;
  scene.step();
  EXPECT_EQ(space().tick, 5000u);
  EXPECT_EQ(get("r").props.vec3("at"_h, {}), stepped);
  EXPECT_EQ(turn(), turned);
}

// ---- The wake ------------------------------------------------------------------------------

// A calm flat sea 1 m deep with twice the usual foam, and a ride going 5 m/s along 20 m of it
// and back.
struct Wake : Ride {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(4 << 20);
  Arena arena;

  void load(Bytes more = {}, Bytes rideRoute = route(metres({0, 0, 0, 20, 0, 0})),
            Num afloat = kOne) {
    Ride::load({{"sea",
                 "terrain",
                 {},
                 nums("height", {0}) + nums("water", {kOne}) + nums("foam", {num(2)})},
                {"r", "ride", {}, rideRoute + nums("afloat", {afloat}) + more}});
  }
  // Steps to the tick, then draws the whole scene; the wake's instance or null.
  const Instance* draw(u32 tick = 200, int mode = 2) {
    space().tick = tick - 1;
    scene.step();
    clearFrame(*frame);
    arena = Arena(memory.data(), memory.size());
    space().draw(*frame, arena, mode);
    return wake();
  }
  const Instance* wake() const {
    const Instance* found = nullptr;
    for (int i = 0; i < frame->instanceCount; ++i) {
      if (frame->instances[i].flags == (kAdditive | kWake)) {
        EXPECT_EQ(found, nullptr) << "a second wake";
        found = &frame->instances[i];
      }
    }
    return found;
  }
};

TEST_F(Wake, an_afloat_ride_draws_its_wake_in_world_terms) {
  load();
  const Instance* in = draw();
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->vertexCount, 216);
  EXPECT_EQ(in->triangleCount, 368);
  EXPECT_EQ(in->bias, -16);
  EXPECT_EQ(in->roughness, 255);
  EXPECT_EQ(in->metallic, 0);
  EXPECT_EQ(in->opacity, 255);
  // 200 ticks at 5 m/s: 16.67 m along, f = 3413 of the 20 m leg.
  const Vec3 W = {68260, 0, 0};
  EXPECT_EQ(get("r").props.vec3("at"_h, {}), W);
  // The scene's own placement of the ride (afloat, so floated) is undone: the wake sits at W.
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR((&in->placement.t.x)[axis], (&W.x)[axis], 4) << axis;
  }
  EXPECT_NEAR(in->placement.m[0], kOne, 2);
  EXPECT_NEAR(in->placement.m[4], kOne, 2);

  const Tri first[2] = {{0, 1, 10, 1}, {0, 10, 9, 1}};
  EXPECT_EQ(in->triangles[0].c, first[0].c);
  EXPECT_EQ(in->triangles[1].c, first[1].c);
  EXPECT_EQ(in->triangles[1].b, first[1].b);
  EXPECT_EQ(in->triangles[367].a, 22 * 9 + 7);
  for (int t = 0; t < 368; ++t) {
    EXPECT_EQ(in->triangles[t].flags, 1) << t;
    EXPECT_LT(in->triangles[t].c, 216) << t;
  }
  // Calm water: every vertex 82 units above the 1 m level, facing up, opaque grey.
  for (int v = 0; v < 216; ++v) {
    const Vertex& x = in->vertices[v];
    EXPECT_EQ(x.y, (kOne + 82) / 4) << v;
    EXPECT_EQ(x.ny, 127) << v;
    EXPECT_EQ(x.nx, 0) << v;
    EXPECT_EQ(x.r, x.g) << v;
    EXPECT_EQ(x.b, x.g) << v;
    EXPECT_EQ(x.a, 255) << v;
  }

  // Rows back from the ride going +x: across is -z, the half width 0.75 m at the ride and
  // spreading. The greys, worked out from the noise, the row fade and the column weights.
  struct Row {
    int B;
    Num x;  // world x of the row's points
    int grey[9];
  };
  const Row rows[] = {
      {0, 68260, {0, 242, 106, 118, 144, 122, 111, 255, 0}},
      {5, 57680, {0, 121, 67, 125, 231, 152, 121, 255, 0}},
      {12, 42660, {0, 37, 40, 43, 23, 24, 47, 147, 0}},
      {22, 21500, {0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {23, 19440, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& r : rows) {
    for (int k = 0; k < 9; ++k) {
      const Vertex& v = in->vertices[r.B * 9 + k];
      EXPECT_EQ(v.g, r.grey[k]) << "row " << r.B << " column " << k;
      EXPECT_EQ(v.x, (r.x - W.x) >> 2) << "row " << r.B << " column " << k;
    }
  }
  // The outer columns of row 0 lie 0.75 m to each side, across the way it goes.
  EXPECT_EQ(in->vertices[0].z, 3072 / 4);
  EXPECT_EQ(in->vertices[8].z, -3072 / 4);

  // One wake record: 16 points back along the path, widening.
  ASSERT_EQ(frame->cableCount, 1);
  const Cable& c = frame->cables[0];
  EXPECT_EQ(c.points, 16u);
  EXPECT_EQ(c.x[0], W.x);
  EXPECT_EQ(c.z[0], 0);
  EXPECT_EQ(c.halfWidth[0], 3072);
  EXPECT_EQ(c.halfWidth[15], 3072 + 49152 * 1448 / 4096);
  EXPECT_EQ(c.x[15], 19440);
  EXPECT_EQ(c.length, num(12));
  EXPECT_EQ(c.width, num(1.5));
  EXPECT_EQ(c.foam, num(2));

  // Every view mode draws the same wake.
  for (int mode : {0, 1}) {
    const Instance* again = draw(200, mode);
    ASSERT_NE(again, nullptr) << mode;
    EXPECT_EQ(again->vertices[5 * 9 + 4].g, 231) << mode;
  }
}

TEST_F(Wake, what_draws_no_wake) {
  struct Case {
    const char* name;
    Bytes more;
    Bytes route;
    Num afloat = kOne;
  };
  const Bytes along = route(metres({0, 0, 0, 20, 0, 0}));
  const Case cases[] = {
      {"a wake 0.05 m long", nums("wake", {num(0.05), num(1.5)}), along},
      {"a wake just under 0.1 m", nums("wake", {409, num(1.5)}), along},
      {"0.04 m/s", nums("speed", {num(0.04)}), along},
      {"not afloat", {}, along, 0},
      {"off the water", {}, route(metres({100, 0, 0, 120, 0, 0}))},
      {"a lone point", {}, route(metres({1, 0, 0}))},
  };
  for (const Case& c : cases) {
    fresh();
    load(c.more, c.route, c.afloat);
    EXPECT_EQ(draw(), nullptr) << c.name;
    EXPECT_EQ(frame->cableCount, 0) << c.name;
  }
  // Just long enough, and just fast enough.
  fresh();
  load(nums("wake", {410, num(1.5)}) + nums("speed", {205}));
  EXPECT_NE(draw(), nullptr);
}

TEST_F(Wake, a_short_arena_or_a_full_list) {
  load();
  draw();
  // Called alone: an arena 100 bytes short of both blocks.
  std::vector<u8> small(3456 + 2944 - 100 + 16);
  Arena tight(small.data(), 3456 + 2944 - 100);
  clearFrame(*frame);
  rideDraw(space(), get("r"), *frame, tight, 2);
  EXPECT_EQ(frame->instanceCount, 0);
  EXPECT_EQ(tight.shortfalls, 1u);
  EXPECT_EQ(frame->cableCount, 0);

  // A ninth record is skipped; the wake is still drawn.
  clearFrame(*frame);
  for (int i = 0; i < kMaxCables; ++i) ASSERT_NE(addCable(*frame), nullptr);
  Arena room(memory.data(), memory.size());
  rideDraw(space(), get("r"), *frame, room, 2);
  EXPECT_EQ(frame->cableCount, kMaxCables);
  EXPECT_NE(wake(), nullptr);
}

// ---- Random routes --------------------------------------------------------------------------

// Random rides over the sea: 0 to 400 route values drawn from small, large and extreme numbers,
// every loop and a name it does not know, random speeds, starts, wakes and faces, stepped at
// random ticks and drawn in every view mode. Run in the sanitizer tree, where any fault of
// memory or arithmetic is reported.
TEST_F(Wake, random_routes_step_and_draw) {
  u64 state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<u32>(state >> 33);
  };
  const Num extremes[] = {0, 1, -1, 41, 205, 0x7ffff, 0x80000, INT32_MAX, INT32_MIN + 1, INT32_MIN};
  const auto value = [&] {
    switch (next() % 4) {
      case 0:
        return extremes[next() % std::size(extremes)];
      case 1:
        return static_cast<Num>(next());
      default:
        return static_cast<Num>(next() % 200000) - 100000;
    }
  };
  const char* const loops[] = {"round", "back", "again", "sideways"};
  for (int n = 0; n < 120; ++n) {
    std::vector<Num> values(next() % 401);
    for (Num& v : values) v = value();
    Bytes more = names("loop", {loops[next() % 4]}) + nums("speed", {value()}) +
                 nums("start", {value()}) + nums("face", {static_cast<Num>(next() % 2)});
    if (next() % 3 != 0) more = more + nums("wake", {value(), value()});
    fresh();
    load(more, route(values));
    for (int i = 0; i < 4; ++i) {
      const u32 tick = i == 0 ? 1 : i == 1 ? UINT32_MAX : next();
      const Instance* in = draw(tick, i % 3);
      if (in != nullptr) {
        EXPECT_EQ(in->vertexCount, 216) << n;
      }
    }
    const RideState& s = stateOf(get("r"));
    EXPECT_EQ(s.values, static_cast<i32>(values.size())) << n;
    EXPECT_LE(s.points, kRidePoints) << n;
    EXPECT_GE(s.total, 0) << n;
  }
}

}  // namespace
}  // namespace vk::ride_tests
