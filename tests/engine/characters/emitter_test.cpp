// The emitter kind: particles started from the entity's own seed, owed by the rate and a
// burst, aged, dragged and moved each tick; a made emitter's pre-run and its fixed lights; and
// its draw: brightness by daylight, season and level, twinkle, colours over the life or from a
// palette, sizes, the PS1 look's every second slot, flags, and what a full frame or arena does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/characters/emitter.h"
#include "engine/characters/rng.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/core/stats.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"
#include "tools/writers/scene_writer.h"

namespace vk::emitter_tests {
namespace {

using namespace literals;
using writers::Bytes;
using writers::num;
using writers::nums;
using writers::operator+;

// One emitter alone in a scene, made as the scene makes it.
struct Emitter {
  fixtures::Scene scene{1 << 21};

  // The seed is the one every particle draw starts from, so the same props and seed give the same
  // particles.
  explicit Emitter(const Bytes& props, u32 seed = 1) {
    EXPECT_TRUE(scene.load(writers::writeScene({{"e", "emitter", {}, props}}), 0, seed));
  }
  Entity& e() const { return *scene.find("e"); }
  // Unchecked cast of the entity's state to the emitter's.
  EmitterState& s() const { return *static_cast<EmitterState*>(e().state); }
  Space& space() const { return *scene.space; }
  // Empty slots and no carry, as before the pre-run; `most` stays.
  void clear() const {
    const i32 most = s().most;
    s() = EmitterState{};
    s().most = most;
  }
  // Calls the tick hook directly, so the scene's tick does not advance. `pressed` is the button
  // mask, and 0x10 is the one that fires a burst in these tests.
  void tick(u16 pressed = 0) const { emitterTick(space(), e(), pressed); }
  // A free slot is one whose life is 0.
  int live() const {
    int n = 0;
    for (const Particle& q : s().particles) n += q.life != 0;
    return n;
  }
};

// A draw hook called alone, into a cleared frame and a fresh arena.
struct Drawing {
  std::unique_ptr<Frame> frame = std::make_unique<Frame>();
  std::vector<u8> memory = std::vector<u8>(1 << 21);

  // The emitter's instance, or null when it drew none.
  const Instance* draw(const Emitter& m, int mode = 2, u64 room = 1 << 21) {
    clearFrame(*frame);
    Arena arena(memory.data(), room);
    emitterDraw(m.space(), m.e(), *frame, arena, mode);
    return frame->instanceCount == 1 ? &frame->instances[0] : nullptr;
  }
};

// One particle in slot 0, still, young and long-lived, for the draw's colours.
void onlyOne(const Emitter& m, i16 age = 0, i16 life = 100) {
  // Clearing first leaves slot 0 as the only glow, so its colours land at vertex 0.
  m.clear();
  m.s().particles[0].life = life;
  m.s().particles[0].age = age;
}

// Every particle's fields, the slots in use and the carry.
std::vector<i64> fields(const EmitterState& s) {
  // `most` and `carry` come first, then 11 fields for each slot, so any change anywhere changes
  // the vector.
  std::vector<i64> out = {s.most, s.carry};
  for (const Particle& q : s.particles) {
    out.insert(out.end(), {q.at.x, q.at.y, q.at.z, q.velocity.x, q.velocity.y, q.velocity.z, q.age,
                           q.life, q.twinklePhase, q.palettePick, q.sizePick});
  }
  return out;
}

std::vector<int> rgb(const Vertex& v) {
  return {v.r, v.g, v.b};
}

// Still particles: no jitter, no box, no rate.
Bytes still(Bytes more = {}) {
  // With rate, jitter and the start box all zero, a tick owes nothing and an emitted particle's
  // place and speed come only from the other props.
  return nums("rate", {0}, nums("jitter", {0, 0, 0}, nums("from", {0, 0, 0}, std::move(more))));
}

TEST(Emitter, the_rate_owes_whole_particles_and_keeps_the_fraction) {
  Emitter m(nums("life", {num(5)}) + nums("most", {num(100)}));
  // The default rate is 20 a second, which is 81920 in 4096ths. Each tick adds 81920 / 60 = 1365
  // to the carry. A whole particle costs 4096, so 60 ticks give 81900 / 4096 = 19 particles, and
  // the 61st tick (83265) gives 20.
  m.clear();
  m.tick();
  EXPECT_EQ(m.s().carry, 1365);  // 81920 / 60, truncated
  EXPECT_EQ(m.live(), 0);
  for (int t = 2; t <= 60; ++t) m.tick();
  EXPECT_EQ(m.live(), 19);
  m.tick();
  EXPECT_EQ(m.live(), 20);

  // A rate below zero owes nothing, however long it runs.
  Emitter back(nums("rate", {INT32_MIN}));
  // A negative rate never emits, and the carry ends at INT32_MIN instead of wrapping past it.
  back.clear();
  for (int t = 0; t < 200; ++t) back.tick();
  EXPECT_EQ(back.live(), 0);
  EXPECT_EQ(back.s().carry, INT32_MIN);
}

TEST(Emitter, most_is_clamped_when_made) {
  const struct {
    const char* name;
    Bytes props;
    i32 most;
  } cases[] = {
      {"default", {}, 60},
      {"5000", nums("most", {num(5000)}), 2000},
      {"0", nums("most", {0}), 1},
      {"-3", nums("most", {num(-3)}), 1},
      {"7", nums("most", {num(7)}), 7},
  };
  // `most` defaults to 60 and is held to 1..2000 when the emitter is made.
  for (const auto& c : cases) {
    Emitter m(c.props);
    EXPECT_EQ(m.s().most, c.most) << c.name;
  }
  // Slots at or past `most` are never used.
  Emitter two(nums("most", {num(2)}) + nums("rate", {num(600)}) + nums("life", {num(9)}));
  two.scene.step();
  EXPECT_EQ(two.live(), 2);
  EXPECT_EQ(two.s().particles[2].life, 0);
}

TEST(Emitter, a_particle_is_drawn_from_sixteen_steps_of_the_seed) {
  const Bytes props = nums("from", {num(1), num(2), num(3)}) +
                      nums("velocity", {num(1), 0, num(-1)}) +
                      nums("jitter", {num(0.5), num(0.25), 0}) + nums("life", {num(1), num(3)}) +
                      nums("palette", {1, 2, 3, 4, 5, 6, 7, 8, 9});
  Emitter m(props + nums("rate", {0}));
  m.clear();
  const u32 before = m.e().seed;
  // emit takes 16 steps of the seed. Each spread uses two, covering 3 for place and 3 for speed
  // (12 steps), then one each for life, twinkle, palette and size.
  ASSERT_TRUE(emit(m.e(), m.s(), m.e().props));

  Rng r{before};
  // Two 12-bit draws summed minus 4096 give -4096..4094, scaled by `amount`. That places the
  // offset within ±amount, more often near 0.
  auto spread = [&r](Num amount) {
    const i64 a = r.step() >> 20, b = r.step() >> 20;
    return static_cast<Num>(((a + b - 4096) * amount) >> 12);
  };
  const Vec3 at = {spread(num(1)), spread(num(2)), spread(num(3))};
  // The z spread of 0 still takes its two steps, keeping the order of later draws.
  const Vec3 velocity = {num(1) + spread(num(0.5)), spread(num(0.25)), num(-1) + spread(0)};
  // Life lies between the two numbers, 1 to 3 s, and is converted to ticks by * 60 >> 12.
  const i64 seconds = num(1) + ((static_cast<i64>(r.step() >> 20) * num(2)) >> 12);
  const Particle& q = m.s().particles[0];
  EXPECT_EQ(q.at, at);
  EXPECT_EQ(q.velocity, velocity);
  EXPECT_EQ(q.life, (seconds * 60) >> 12);
  EXPECT_EQ(q.age, 0);
  EXPECT_EQ(q.twinklePhase, static_cast<u8>(r.step() >> 8));
  // The palette's 9 numbers make 3 colours, so the pick is taken mod 3.
  EXPECT_EQ(static_cast<u32>(q.palettePick), (r.step() >> 8) % 3);
  EXPECT_EQ(q.sizePick, static_cast<u8>(r.step() >> 8));
  EXPECT_EQ(m.e().seed, r.state);
}

TEST(Emitter, lives_are_held_to_one_tick_and_32000) {
  const struct {
    double seconds;
    i16 life;
  } cases[] = {{0.001, 1}, {-5, 1}, {600, 32000}, {2, 120}};
  for (const auto& c : cases) {
    Emitter m(nums("life", {num(c.seconds)}) + nums("rate", {0}));
    m.clear();
    ASSERT_TRUE(emit(m.e(), m.s(), m.e().props));
    EXPECT_EQ(m.s().particles[0].life, c.life) << c.seconds;
  }
}

// Per tick, the velocity is scaled first and the position then moves by velocity * 68 >> 12. With
// speed kOne that is 68, and with 4028 it is 66. Drag of 1 or more keeps all speed. Drag 0 or
// below loses 68 a tick and drag 0.5 loses 34, which fits 4096 - (1 - drag) * 68.
TEST(Emitter, drag_keeps_a_share_of_the_speed_each_tick) {
  const struct {
    const char* name;
    Bytes props;
    Num speed;
  } cases[] = {
      {"default keeps all", {}, kOne},
      {"drag 1 keeps all", nums("drag", {kOne}), kOne},
      {"drag 2 keeps all", nums("drag", {num(2)}), kOne},
      {"drag 0 keeps 4028", nums("drag", {0}), 4028},
      {"drag -1 keeps 4028", nums("drag", {num(-1)}), 4028},
      {"drag 0.5 keeps 4062", nums("drag", {num(0.5)}), 4062},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emitter m(still(nums("velocity", {0, kOne, 0}, c.props)));
    m.clear();
    ASSERT_TRUE(emit(m.e(), m.s(), m.e().props));
    m.tick();
    const Particle& q = m.s().particles[0];
    EXPECT_EQ(q.velocity, (Vec3{0, c.speed, 0}));
    EXPECT_EQ(q.at, (Vec3{0, (c.speed * 68) >> 12, 0}));
    EXPECT_EQ(q.age, 1);
  }
}

TEST(Emitter, gravity_pull_and_wander_move_a_particle) {
  Emitter m(still(
      nums("velocity", {0, 0, 0}, nums("gravity", {0, num(-9.8), 0}) + nums("pull", {num(2)}))));
  m.clear();
  ASSERT_TRUE(emit(m.e(), m.s(), m.e().props));
  m.s().particles[0].at = {num(1), 0, num(-2)};
  const u32 seed = m.e().seed;
  m.tick();
  const Particle& q = m.s().particles[0];
  // Gravity first: -40141 * 68 >> 12 = -667; the pull leans x and z back toward the middle.
  const Num vx = -((((num(1) * num(2)) >> 12) * 68) >> 12);
  const Num vz = -((((num(-2) * num(2)) >> 12) * 68) >> 12);
  EXPECT_EQ(q.velocity, (Vec3{vx, -667, vz}));
  EXPECT_EQ(q.at,
            (Vec3{num(1) + ((vx * 68) >> 12), (-667 * 68) >> 12, num(-2) + ((vz * 68) >> 12)}));
  EXPECT_EQ(m.e().seed, seed);  // no wander, no steps

  Emitter w(still(nums("velocity", {0, 0, 0}, nums("wander", {num(3)}))));
  w.clear();
  ASSERT_TRUE(emit(w.e(), w.s(), w.e().props));
  // Both particles are emitted before the Rng copy is made, so the tick's wander draws start from
  // the seed left after emitting.
  ASSERT_TRUE(emit(w.e(), w.s(), w.e().props));
  Rng r{w.e().seed};
  w.tick();
  Vec3 expected[2];
  // Draws go particle by particle, x then y then z, each adding spread(wander) * 68 >> 12 to a
  // zero speed.
  for (Vec3& v : expected) {
    v = {(r.spread(num(3)) * 68) >> 12, (r.spread(num(3)) * 68) >> 12,
         (r.spread(num(3)) * 68) >> 12};
  }
  EXPECT_EQ(w.s().particles[0].velocity, expected[0]);
  EXPECT_EQ(w.s().particles[1].velocity, expected[1]);
  EXPECT_EQ(w.e().seed, r.state);  // six steps a particle
}

TEST(Emitter, a_particle_frees_its_slot_when_its_age_reaches_its_life) {
  // num(0.05) is 205, and 205 * 60 >> 12 = 3 ticks.
  Emitter m(still(nums("life", {num(0.05)})));  // 3 ticks
  m.clear();
  ASSERT_TRUE(emit(m.e(), m.s(), m.e().props));
  ASSERT_EQ(m.s().particles[0].life, 3);
  m.tick();
  m.tick();
  EXPECT_EQ(m.live(), 1);
  const Vec3 at = m.s().particles[0].at;
  // The third tick brings age to 3, equal to the life, which frees the slot.
  m.tick();
  EXPECT_EQ(m.live(), 0);
  EXPECT_EQ(m.s().particles[0].at, at);  // freed, not moved
  ASSERT_TRUE(emit(m.e(), m.s(), m.e().props));
  EXPECT_EQ(m.s().particles[0].age, 0);  // the lowest free slot again
}

// Pre-run, a particle is aged in the tick it is emitted. At 60 a second, a 1 s life runs 60 ticks:
// slot 0 from the first tick has just gone, leaving 59 slots aged 59 down to 1. The 20 s life runs
// only 600 ticks, so 600 particles remain, the oldest aged 600.
TEST(Emitter, a_made_emitter_has_run_for_its_longest_life) {
  // One particle a tick, each living exactly its life: after n ticks of pre-run the one from
  // the first tick has just gone when the life is n.
  const struct {
    const char* name;
    Bytes life;
    int live;
    int oldest;
  } cases[] = {
      {"1 s", nums("life", {num(1)}), 59, 59},
      {"20 s runs 600 ticks", nums("life", {num(20)}), 600, 600},
      {"a tick", nums("life", {num(0.001)}), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emitter m(nums("rate", {num(60)}) + nums("most", {num(2000)}) + c.life);
    EXPECT_EQ(m.live(), c.live);
    int oldest = 0;
    for (const Particle& q : m.s().particles) {
      if (q.life != 0 && q.age > oldest) oldest = q.age;
    }
    EXPECT_EQ(oldest, c.oldest);
    if (c.live == 59) {
      EXPECT_EQ(m.s().particles[0].life, 0);
      EXPECT_EQ(m.s().particles[1].age, 59);
      EXPECT_EQ(m.s().particles[59].age, 1);
    }
  }
  // Lives of 30 to 59 ticks, run for 60 (the second number): the first ones have gone.
  Emitter half(nums("rate", {num(60)}) + nums("life", {num(0.5), num(1)}));
  EXPECT_GE(half.live(), 29);
  EXPECT_LT(half.live(), 60);
}

TEST(Emitter, fixed_lights_are_scattered_once_and_never_move_or_age) {
  // With "fixed", all 10 slots are filled at make with life 32000 and age 0. Velocity, gravity,
  // wander and the burst button (0x10) on every step must leave every field and the seed alone.
  const Bytes props = nums("fixed", {kOne}) + nums("most", {num(10)}) +
                      nums("velocity", {num(3), num(3), num(3)}) +
                      nums("gravity", {0, num(-9.8), 0}) + nums("wander", {num(5)}) +
                      nums("from", {num(4), num(1), num(4)});
  Emitter m(props);
  EXPECT_EQ(m.live(), 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(m.s().particles[i].life, 32000) << i;
    EXPECT_EQ(m.s().particles[i].age, 0) << i;
  }
  const std::vector<i64> before = fields(m.s());
  const u32 seed = m.e().seed;
  for (int t = 0; t < 100; ++t) m.scene.step(0x10);
  EXPECT_EQ(fields(m.s()), before);
  EXPECT_EQ(m.e().seed, seed);
}

TEST(Emitter, a_burst_on_a_rate_tick_sends_both) {
  // Rate 60 owes one particle a tick. Button 0x10 adds the burst of 5, giving 6. Button 0x20 adds
  // only the rate's one.
  Emitter m(nums("rate", {num(60)}) + nums("burst", {num(5)}) + nums("life", {num(9)}));
  m.clear();
  m.tick(0x10);
  EXPECT_EQ(m.live(), 6);
  m.tick(0x20);  // another button: only the rate's
  EXPECT_EQ(m.live(), 7);
  // No rate and no burst: the button emits nothing.
  Emitter none(nums("rate", {0}) + nums("life", {num(9)}));
  none.clear();
  none.tick(0x10);
  EXPECT_EQ(none.live(), 0);
}

TEST(Emitter, all_slots_busy_drops_the_owed_particle) {
  // Once all 3 slots are busy, the rate's particle and a burst of 100000 find no room. The carry
  // is spent to 0, no seed step is taken, and slot 3 beyond `most` stays free.
  Emitter m(nums("rate", {num(60)}) + nums("most", {num(3)}) + nums("life", {num(9)}) +
            nums("burst", {num(100000)}));
  m.clear();
  for (int t = 0; t < 3; ++t) m.tick();
  ASSERT_EQ(m.live(), 3);
  const u32 seed = m.e().seed;
  m.tick(0x10);
  EXPECT_EQ(m.live(), 3);
  EXPECT_EQ(m.s().carry, 0);    // the owed particle is not kept
  EXPECT_EQ(m.e().seed, seed);  // and no number was drawn for it
  EXPECT_EQ(m.s().particles[3].life, 0);
}

TEST(Emitter, two_runs_give_the_same_particles_and_other_seeds_others) {
  const Bytes props = nums("rate", {num(90)}) + nums("most", {num(300)}) +
                      nums("life", {num(1), num(4)}) + nums("wander", {num(2)}) +
                      nums("pull", {num(1)}) + nums("gravity", {0, num(-1), 0}) +
                      nums("drag", {num(0.7)}) + nums("burst", {num(20)});
  // The same props and seed over 200 steps, with a burst every 50, must give identical fields.
  // Seed 8 must differ.
  auto run = [&props](u32 seed) {
    Emitter m(props, seed);
    for (int t = 0; t < 200; ++t) m.scene.step(t % 50 == 0 ? 0x10 : 0);
    return fields(m.s());
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

TEST(EmitterDraw, brightness_by_level_daylight_and_season) {
  const struct {
    const char* name;
    Bytes props;
    Num daylight;
    Num summer;
    std::vector<int> colour;  // empty: nothing drawn
  } cases[] = {
      {"level 1", {}, kOne, 0, {255, 214, 130}},
      {"level 0.5", nums("level", {num(0.5)}), kOne, 0, {127, 107, 65}},
      {"level 9 is 4, capped", nums("level", {num(9)}), kOne, 0, {255, 255, 255}},
      {"level below 0.02", nums("level", {num(0.01)}), kOne, 0, {}},
      {"level below 0", nums("level", {num(-1)}), kOne, 0, {}},
      {"dark at night ignores level",
       nums("dark", {kOne}, nums("level", {num(0.5)})),
       0,
       0,
       {255, 214, 130}},
      {"dark at dusk", nums("dark", {kOne}), 2048, 0, {63, 53, 32}},
      {"dark by day", nums("dark", {kOne}), kOne, 0, {}},
      {"warm at midsummer", nums("warm", {kOne}), kOne, kOne, {255, 214, 130}},
      {"warm at 0.55", nums("warm", {kOne}), kOne, 2253, {}},
      {"warm at 0.6", nums("warm", {kOne}), kOne, num(0.6), {51, 42, 26}},
      {"warm and dark", nums("warm", {kOne}, nums("dark", {kOne})), 0, num(0.6), {51, 42, 26}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The additive fade is turned off so that only the brightness factors change the colour.
    Emitter m(nums("additive", {0}, c.props));
    onlyOne(m);
    m.space().drawnDaylight = c.daylight;
    m.space().moment.summer = c.summer;
    Drawing d;
    const Instance* in = d.draw(m);
    if (c.colour.empty()) {
      EXPECT_EQ(in, nullptr);
      continue;
    }
    ASSERT_NE(in, nullptr);
    // Mode 2 draws one glow as 9 vertices, a centre and 8 rim points.
    ASSERT_EQ(in->vertexCount, 9);
    EXPECT_EQ(rgb(in->vertices[0]), c.colour);
    EXPECT_EQ(rgb(in->vertices[1]), (std::vector<int>{0, 0, 0}));  // a dark rim
  }
}

TEST(EmitterDraw, colours_over_the_life_and_the_additive_fade) {
  // The colours are spread evenly over a life of 100 ticks: the first at age 0, the second at 50,
  // the third at 100. Channels are held to 0..255 before mixing, so age 75 lies halfway between
  // (0, 100, 200) and (255, 0, 50), giving 127, 50, 125.
  const Bytes three =
      nums("colours", {num(200), num(100), 0, 0, num(100), num(200), num(300), num(-5), num(50)});
  const struct {
    const char* name;
    Bytes props;
    i16 age;
    std::vector<int> colour;
  } cases[] = {
      {"first colour at the start", nums("additive", {0}, three), 0, {200, 100, 0}},
      {"halfway to the second", nums("additive", {0}, three), 25, {100, 100, 100}},
      {"the second at half its life", nums("additive", {0}, three), 50, {0, 100, 200}},
      {"toward the third, clamped", nums("additive", {0}, three), 75, {127, 50, 125}},
      // Fading: 4096 - (2048 * 2458 >> 12) = 2867 at half its life.
      {"added fades to 40 %", three, 50, {0, 69, 139}},
      {"added at the start", three, 0, {200, 100, 0}},
      {"default colours, second", nums("additive", {0}), 50, {255, 120, 30}},
      {"three numbers change only the first",
       nums("additive", {0}, nums("colours", {0, 0, 0})),
       0,
       {0, 0, 0}},
      {"three numbers change only the first, later",
       nums("additive", {0}, nums("colours", {0, 0, 0})),
       50,
       {255, 120, 30}},
      {"a palette of four numbers has one colour",
       nums("additive", {0}, nums("palette", {num(10), num(20), num(30), num(40)})),
       50,
       {10, 20, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emitter m(c.props);
    onlyOne(m, c.age, 100);
    // With pick 7, a palette of one colour (the fourth number is ignored) still picks that colour.
    // A palette also overrides the colours over the life.
    m.s().particles[0].palettePick = 7;
    Drawing d;
    const Instance* in = d.draw(m);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(rgb(in->vertices[0]), c.colour);
  }
}

TEST(EmitterDraw, a_palette_colour_by_each_particles_pick) {
  // The palette holds three colours: red 10, green 20, blue 30.
  Emitter m(nums("additive", {0}) + nums("palette", {num(10), 0, 0, 0, num(20), 0, 0, 0, num(30)}));
  m.clear();
  for (int i = 0; i < 3; ++i) {
    m.s().particles[i].life = 10;
    // Picks 4, 5 and 6 become colours 1, 2 and 0. In mode 1 each glow has 5 vertices, so the
    // centres sit at vertices 0, 5 and 10.
    m.s().particles[i].palettePick = static_cast<u8>(i + 4);  // taken mod 3
  }
  Drawing d;
  const Instance* in = d.draw(m, 1);
  ASSERT_NE(in, nullptr);
  ASSERT_EQ(in->vertexCount, 15);
  EXPECT_EQ(rgb(in->vertices[0]), (std::vector<int>{0, 20, 0}));
  EXPECT_EQ(rgb(in->vertices[5]), (std::vector<int>{0, 0, 30}));
  EXPECT_EQ(rgb(in->vertices[10]), (std::vector<int>{10, 0, 0}));
}

TEST(EmitterDraw, glows_face_the_eye_and_grow_over_the_life) {
  const struct {
    const char* name;
    Bytes props;
    i16 age;
    u8 sizePick;
    Num width;
    Num height;
  } cases[] = {
      {"default size", {}, 50, 0, 205, 205},
      {"first size at the start", nums("size", {num(0.5), num(1.5)}), 0, 0, num(0.5), num(0.5)},
      {"between at half its life", nums("size", {num(0.5), num(1.5)}), 50, 0, num(1), num(1)},
      {"stretched", nums("size", {num(1)}, nums("stretch", {num(3)})), 50, 0, num(1), num(3)},
      {"a fixed light by its pick", nums("fixed", {kOne}, nums("size", {0, num(2.55)})), 50, 100,
       num(1), num(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emitter m(c.props);
    onlyOne(m, c.age, 100);
    Particle& q = m.s().particles[0];
    q.sizePick = c.sizePick;
    q.at = {num(1), num(2), num(3)};
    // Right is set along z and up along x, so each rim offset can be read on one axis.
    m.space().drawRight = {0, 0, kOne};
    m.space().drawUp = {kOne, 0, 0};
    Drawing d;
    const Instance* in = d.draw(m, 2);
    ASSERT_NE(in, nullptr);
    const Vertex& centre = in->vertices[0];
    // Vertices hold positions at a quarter of the Num value (4096 becomes 1024), so an offset of
    // size / 4 is a radius equal to the size.
    EXPECT_EQ((std::vector<int>{centre.x, centre.y, centre.z}),
              (std::vector<int>{1024, 2048, 3072}));
    // The rim's first point is along the right axis, its third along the up axis.
    const Vertex& right = in->vertices[1];
    const Vertex& up = in->vertices[3];
    EXPECT_EQ(right.z - centre.z, c.width / 4);
    EXPECT_EQ(right.x, centre.x);
    EXPECT_EQ(up.x - centre.x, c.height / 4);
    EXPECT_EQ(up.z, centre.z);
  }
}

TEST(EmitterDraw, a_twinkle_beats_by_the_tick) {
  const struct {
    u32 tick;
    u8 phase;
    std::vector<int> colour;
  } cases[] = {
      {15, 0, {255, 214, 130}},  // a quarter of the beat: full
      {45, 0, {0, 0, 0}},        // three quarters: out
      {10, 0, {255, 214, 130}},  // sin 60 degrees, twice, is more than full
      {0, 0, {0, 0, 0}},         // the beat's start
      {0, 64, {255, 214, 130}},  // its own offset of a quarter
      {75, 0, {255, 214, 130}},  // the next beat
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    Emitter m(nums("additive", {0}) + nums("twinkle", {kOne}));
    onlyOne(m);
    m.s().particles[0].twinklePhase = c.phase;
    m.space().tick = c.tick;
    Drawing d;
    const Instance* in = d.draw(m);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(rgb(in->vertices[0]), c.colour);
  }
}

TEST(EmitterDraw, the_ps1_look_draws_every_second_slot_with_smaller_glows) {
  const struct {
    const char* name;
    std::vector<int> slots;
    int mode;
    int vertices;
    int triangles;
  } cases[] = {
      {"odd slots, PS1 look", {1, 3, 5}, 0, 0, 0},
      {"odd slots, middle", {1, 3, 5}, 1, 15, 12},
      {"odd slots, modern", {1, 3, 5}, 2, 27, 24},
      {"even and odd, PS1 look", {0, 1, 2, 3}, 0, 10, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Emitter m(nums("most", {num(6)}));
    m.clear();
    for (int i : c.slots) m.s().particles[i].life = 50;
    Drawing d;
    const Instance* in = d.draw(m, c.mode);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->vertexCount, c.vertices);
    EXPECT_EQ(in->triangleCount, c.triangles);
  }
  // All 2000 slots busy: every glow finds room.
  Emitter full(nums("most", {num(2000)}));
  for (Particle& q : full.s().particles) q.life = 50;
  for (int mode = 0; mode <= 2; ++mode) {
    Drawing d;
    const Instance* in = d.draw(full, mode);
    ASSERT_NE(in, nullptr);
    const int glows = mode == 0 ? 1000 : 2000;
    EXPECT_EQ(in->vertexCount, glows * (mode == 2 ? 9 : 5)) << mode;
  }
}

TEST(EmitterDraw, flags_and_bias) {
  const struct {
    const char* name;
    Bytes props;
    u8 flags;
    i16 bias;
  } cases[] = {
      {"added by default", {}, 3, -4},
      {"plain", nums("additive", {0}), 1, -4},
      {"added and lit", nums("lit", {kOne}), 7, -4},
      {"lit but plain", nums("lit", {kOne}, nums("additive", {0})), 1, -4},
      {"a nudge", nums("bias", {num(6)}), 3, 6},
  };
  for (const auto& c : cases) {
    Emitter m(c.props);
    Drawing d;
    const Instance* in = d.draw(m);
    ASSERT_NE(in, nullptr) << c.name;
    EXPECT_EQ(in->flags, c.flags) << c.name;
    EXPECT_EQ(in->bias, c.bias) << c.name;
  }
}

TEST(EmitterDraw, a_full_frame_or_arena_draws_nothing_and_is_counted) {
  Emitter m({});
  Drawing d;
  clearFrame(*d.frame);
  // With the frame already at kMaxInstances, the draw adds nothing and counts one instance short.
  d.frame->instanceCount = kMaxInstances;
  const u32 before = stats.instancesShort;
  Arena arena(d.memory.data(), d.memory.size());
  emitterDraw(m.space(), m.e(), *d.frame, arena, 2);
  EXPECT_EQ(stats.instancesShort, before + 1);
  EXPECT_EQ(d.frame->instanceCount, kMaxInstances);

  // With only 256 bytes of arena, the draw adds no instance.
  EXPECT_EQ(d.draw(m, 2, 256), nullptr);
  EXPECT_EQ(d.frame->instanceCount, 0);
}

TEST(EmitterDraw, the_scene_places_the_mesh_at_the_entity) {
  fixtures::Scene scene;
  ASSERT_TRUE(
      scene.load({{"camera", "camera", {}, nums("eye", {0, 0, num(4)}) + nums("target", {0, 0, 0})},
                  {"e", "emitter", {}, nums("at", {num(1), num(2), num(3)})}}));
  scene.step();
  Drawing d;
  clearFrame(*d.frame);
  Arena arena(d.memory.data(), d.memory.size());
  // The emitter's instance is found by its default bias of -4. Its placement carries the entity's
  // "at", and its particles come from the pre-run.
  scene.space->draw(*d.frame, arena, 2);
  const Instance* found = nullptr;
  for (int i = 0; i < d.frame->instanceCount; ++i) {
    if (d.frame->instances[i].bias == -4) found = &d.frame->instances[i];
  }
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->placement.t, (Vec3{num(1), num(2), num(3)}));
  EXPECT_GT(found->triangleCount, 0);
}

TEST(EmitterSchema, its_rows_are_listed_in_order) {
  const schema::KindRow* row = schema::find("emitter");
  ASSERT_NE(row, nullptr);
  // The 23 rows must keep this order.
  ASSERT_EQ(row->count, 23);
  const char* order[] = {"rate",     "life",    "most",    "from", "velocity", "jitter",
                         "gravity",  "pull",    "wander",  "drag", "size",     "colours",
                         "additive", "twinkle", "dark",    "warm", "burst",    "level",
                         "stretch",  "fixed",   "palette", "lit",  "bias"};
  for (int i = 0; i < 23; ++i) EXPECT_STREQ(row->rows[i].name, order[i]) << i;
}

}  // namespace
}  // namespace vk::emitter_tests
