// The scene tick: its order, what it clears and keeps, notes and MIDI events, cues, raised
// cues, the rotation of entities, the ancestor test and the ground watch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/replay.h"
#include "tests/support/scenes.h"
#include "tools/writers/line_writer.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace vk {
namespace {

using fixtures::Scene;
using writers::Bytes;
using writers::EntityRow;
using writers::num;
using writers::nums;
using writers::operator+;

// Each component within `slack` of the other's.
::testing::AssertionResult near(const Quat& a, const Quat& b, int slack = 2) {
  // Checks Space::step and the services that kind hooks use during it, through fixtures::Scene and
  // fixtures::Kinds or a bare Space. A tick clears last tick's outputs, advances tick and clock,
  // runs tweens before the step hooks, and steps live stepping entities in slot order, including
  // entities made within the tick. Raised cues and bodies carry into the next tick. Notes leave as
  // MIDI events with queued note-offs under fixed limits, cues take loudness and pan from their
  // distance to the eye, and turnOf builds an entity's rotation from its properties, tweens and
  // swings. near compares quaternions while allowing for fixed-point rounding.
  const Num d[4] = {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
  for (Num v : d) {
    // Any one component off by more than slack fails the check, and both quaternions are printed.
    if (std::abs(v) > slack) {
      return ::testing::AssertionFailure()
             << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") against (" << b.x
             << ", " << b.y << ", " << b.z << ", " << b.w << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(SpaceStep, steps_entities_made_during_the_tick_in_the_same_tick) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({{"maker", "fixture"}, {"bare", "fixture-bare"}}, 4));
  // The maker's hook makes "made" once, part way through the tick.
  kinds.onStep = [&](Space& s, Entity& e) {
    if (e.id != writers::id("maker") || s.find(writers::id("made")) != nullptr) return;
    const Bytes make =
        writers::writeOperations({{.op = writers::kMake, .entity = "made", .kind = "fixture"}});
    s.apply(make.data(), make.size());
  };
  scene.step();
  // "made" steps in the same tick, after the maker; "bare" has no step hook.
  EXPECT_EQ(kinds.ids(fixtures::kStep),
            (std::vector<u32>{writers::id("maker"), writers::id("made")}));
  for (const fixtures::Call& c : kinds.calls) {
    if (c.hook == fixtures::kStep) {
      EXPECT_EQ(c.traceKind, fixtures::kFixture);
    }
  }
  // After the tick, the trace kind and the nesting depth are back to zero.
  EXPECT_EQ(propTrace.kind, 0u);
  EXPECT_EQ(scene.space->depth, 0);
}

// The tick passes over entities whose kind does not step by a bit a slot: whatever is made,
// deleted or restored, across the 64-slot words of those bits, every live stepping entity still
// steps once a tick in slot order.
TEST(SpaceStep, steps_every_stepping_entity_among_many_that_do_not) {
  fixtures::Kinds kinds;
  Scene scene;
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("e" + std::to_string(i));
  std::vector<EntityRow> rows;
  std::vector<u32> stepping;
  for (int i = 0; i < 200; ++i) {
    // Steppers sit at both ends of the first two 64-slot words, one inside the third word, and in
    // the last loaded slot.
    const bool steps = i == 0 || i == 63 || i == 64 || i == 127 || i == 130 || i == 199;
    rows.push_back({names[static_cast<size_t>(i)], steps ? "fixture" : "fixture-bare"});
    if (steps) stepping.push_back(writers::id(names[static_cast<size_t>(i)]));
  }
  // 80 spare slots let later makes land past slot 199.
  ASSERT_TRUE(scene.load(rows, 80));
  Space& s = *scene.space;
  const auto steppedOnce = [&](const std::vector<u32>& expected, const char* when) {
    kinds.calls.clear();
    scene.step();
    EXPECT_EQ(kinds.ids(fixtures::kStep), expected) << when;
  };
  steppedOnce(stepping, "at load");

  // Made during the tick, past the last word's end: a bare one, then one that steps.
  kinds.onStep = [&](Space& space, Entity& e) {
    // Making stops once "late" exists, so the make runs in one tick only.
    if (e.id != writers::id("e199") || space.find(writers::id("late")) != nullptr) return;
    const Bytes make =
        writers::writeOperations({{.op = writers::kMake, .entity = "idle", .kind = "fixture-bare"},
                                  {.op = writers::kMake, .entity = "late", .kind = "fixture"}});
    space.apply(make.data(), make.size());
  };
  std::vector<u32> withLate = stepping;
  withLate.push_back(writers::id("late"));
  // "idle" never steps; "late" steps in the tick it was made, after e199.
  steppedOnce(withLate, "made in the tick");
  kinds.onStep = nullptr;
  steppedOnce(withLate, "the tick after");

  // A snapshot, then a delete and a make; the restore brings back the steppers it held.
  std::vector<u8> shot(s.snapshotBytes());
  // The snapshot holds which entities step, and after the restore the stepping set must match it
  // again.
  ASSERT_TRUE(s.snapshot(shot.data(), shot.size()));
  ASSERT_TRUE(scene.apply(
      writers::writeOperations({{.op = writers::kDelete, .entity = "e64"},
                                {.op = writers::kMake, .entity = "later", .kind = "fixture"}})));
  std::vector<u32> changed = withLate;
  // Index 2 of the stepper list is e64, the one deleted, and "later" steps last.
  changed.erase(changed.begin() + 2);
  changed.push_back(writers::id("later"));
  steppedOnce(changed, "after a delete and a make");
  ASSERT_TRUE(s.restore(shot.data(), shot.size()));
  steppedOnce(withLate, "after the restore");
}

TEST(SpaceStep, tweens_run_before_the_entities_step_and_outputs_last_one_tick) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({{"a", "fixture", "", nums("at", {0, 0, 0})}}));
  Space& s = *scene.space;
  const Num goal[3] = {num(4), 0, 0};
  // A one-tick tween is applied at the start of the next tick, so the step hook already reads 4.
  ASSERT_TRUE(s.tween(writers::id("a"), fnv1a("at"), goal, 3, 1, 0));
  Num seen = -1;
  kinds.onStep = [&](Space& sp, Entity& e) {
    seen = e.props.num(fnv1a("at"), -1);
    // Sets every per-tick output and queues a note, a raised cue and a body, to see which of them
    // survive into the next tick.
    sp.fire = 9;
    sp.goRequest = 5;
    sp.outgoing = {e.id, 3, 1, {7, 0}};
    sp.padMoved = e.id;
    sp.listening = 1;
    sp.raiseCue(fnv1a("bang"));
    sp.noteFor(0, 0, 60, 100, 50);
    Space::Body body;
    body.id = e.id;
    sp.bodies[sp.bodyCount++] = body;
  };
  scene.step();
  EXPECT_EQ(seen, num(4));
  EXPECT_EQ(s.tick, 1u);
  // Only the note-on is out this tick; its note-off is due 50 ticks later.
  EXPECT_EQ(s.midiCount, 1);

  kinds.onStep = nullptr;
  scene.step();
  // Cleared at the start of the tick.
  EXPECT_EQ(s.fire, 0);
  EXPECT_EQ(s.goRequest, 0u);
  EXPECT_EQ(s.outgoing.entity, 0u);
  EXPECT_EQ(s.outgoing.count, 0u);
  EXPECT_EQ(s.padMoved, 0u);
  EXPECT_EQ(s.listening, 0);
  EXPECT_EQ(s.midiCount, 0);
  // Carried into this tick: last tick's bodies and raised cues, the pending note-off.
  EXPECT_EQ(s.bodyCount, 0);
  EXPECT_EQ(s.bodyBeforeCount, 1);
  EXPECT_TRUE(s.cueHeard(fnv1a("bang")));
  EXPECT_EQ(s.noteOffCount, 1);
  EXPECT_EQ(s.clock, 21u * 3600 * 60 + 2);  // loaded at 21:00
}

// Tweens side by side with one timing share an eased progress; those next to them with
// another start, length or curve (one that dips below 0 among them) have their own, each
// value the tween's own progress would give.
TEST(SpaceStep, tweens_sharing_a_timing_or_not_each_ease_by_their_own) {
  fixtures::Kinds kinds;
  std::vector<EntityRow> rows;
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (const char* n : names) rows.push_back({n, "fixture-bare", "", nums("at", {0, 0, 0})});
  rows.push_back({"t", "fixture-bare", "", nums("turn", {num(350)})});
  Scene scene;
  ASSERT_TRUE(scene.load(rows));
  Space& s = *scene.space;
  struct Start {
    const char* entity;
    const char* key;
    u16 ticks;
    u8 ease;
    int after;  // ticks stepped before it starts
  };
  // a, b, e and the turn of t share one timing. c differs in length and d in curve, while f and g
  // start at tick 5, g on curve 6.
  const Start starts[] = {
      {"a", "at", 40, 3, 0}, {"b", "at", 40, 3, 0}, {"c", "at", 30, 3, 0}, {"t", "turn", 40, 3, 0},
      {"d", "at", 40, 4, 0}, {"e", "at", 40, 3, 0}, {"f", "at", 40, 3, 5}, {"g", "at", 40, 6, 5},
  };
  int stepped = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Start& st : starts) {
      if (st.after != stepped) continue;
      // The goals are 3, -2 and a raw 700; a turn tween takes only the first.
      const Num goal[3] = {num(3), num(-2), 700};
      const int n = std::string(st.key) == "turn" ? 1 : 3;
      ASSERT_TRUE(s.tween(writers::id(st.entity), fnv1a(st.key), goal, n, st.ticks, st.ease));
    }
    for (; stepped < (round == 0 ? 5 : 45); ++stepped) {
      // The tweens are copied before the step, since finished tweens leave the list during it.
      std::vector<Space::Tween> running(s.tweens, s.tweens + s.tweenCount);
      scene.step();
      for (const Space::Tween& t : running) {
        // Each expected value is worked out from that tween's own progress at the new tick.
        const Num q = t.progress(s.tick);
        for (int k = 0; k < t.count; ++k) {
          // For t's turn, 3 minus 350 gives -347, and adding 360 gives 13, so the turn moves
          // forward through 360.
          Num delta = wrapSub(t.to[k], t.from[k]);
          if (t.key == fnv1a("turn")) delta = wrapAdd(delta, num(360));  // 350 to 3 the short way
          // Once the tween's length has passed, the exact goal is expected, with no easing
          // rounding.
          const bool done = s.tick - t.start >= t.ticks;
          const Num expected = done ? t.to[k] : wrapAdd(t.from[k], mulNum(delta, q));
          ASSERT_EQ(s.find(t.id)->props.at(t.key, k, -1), expected)
              << "tick " << s.tick << ", entity " << t.id << ", value " << k;
        }
      }
    }
  }
  // By tick 45 every tween has ended, f and g included, since they started at 5 and run 40 ticks.
  EXPECT_EQ(s.tweenCount, 0);
}

// Where records were last found changes no result: a scene whose kinds read, grow, shrink
// and rewrite properties while tweens run steps to the same bytes when every place is
// forgotten before every read.
TEST(SpaceStep, steps_to_the_same_bytes_with_or_without_record_places) {
  fixtures::Kinds kinds;
  bool forget = false;
  kinds.onStep = [&](Space& sp, Entity& e) {
    auto forgetAll = [&] {
      if (!forget) return;
      for (i32 i = 0; i < sp.count; ++i) sp.slots[i].props.forgetPlaces();
    };
    forgetAll();
    const Num at = e.props.vec3(fnv1a("at"), {}).x;
    forgetAll();
    const Num speed = e.props.num(fnv1a("speed"), 0);
    forgetAll();
    // "speed" grows and shrinks by turns, moving the records behind it.
    const int n = static_cast<int>(sp.tick % 3) + 1;
    Num values[3] = {wrapAdd(speed, 1), at, 5};
    const Num where[3] = {wrapAdd(at, speed), 0, 0};
    // Only the first value is the new speed; when n is 2 or 3 the list also carries at and 5.
    sp.set(e.id, fnv1a("speed"), values, n);
    forgetAll();
    sp.set(e.id, fnv1a("at"), where, 3);
  };
  // Runs the same 30 ticks in a fresh scene and returns every entity's property bytes after each
  // tick.
  auto run = [&](bool without) {
    forget = without;
    Scene scene;
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) names.push_back("e" + std::to_string(i));
    std::vector<EntityRow> rows;
    for (int i = 0; i < 6; ++i) {
      rows.push_back({names[static_cast<size_t>(i)], "fixture", "",
                      nums("speed", {i + 1}) + nums("at", {i, 0, 0}) + nums("scale", {1, 2, 3})});
    }
    EXPECT_TRUE(scene.load(rows));
    std::vector<u8> bytes;
    for (int t = 0; t < 30; ++t) {
      // Every 10 ticks a 7-tick scale tween starts on each entity, so tweens write while the hooks
      // resize records.
      if (t % 10 == 0) {
        const Num goal[3] = {num(2), num(t), 1};
        for (const std::string& n : names) {
          scene.space->tween(writers::id(n), fnv1a("scale"), goal, 3, 7, 3);
        }
      }
      // Places are also forgotten before the tweens of the tick read.
      if (without) {
        for (i32 i = 0; i < scene.space->count; ++i) scene.space->slots[i].props.forgetPlaces();
      }
      scene.step();
      for (i32 i = 0; i < scene.space->count; ++i) {
        const Props& p = scene.space->slots[i].props;
        bytes.insert(bytes.end(), p.bytes, p.bytes + p.used);
      }
    }
    return bytes;
  };
  const std::vector<u8> kept = run(false);
  EXPECT_EQ(kept, run(true));
}

TEST(SpaceStep, keeps_the_pointer_movement_only_for_a_tactical_player) {
  Space s;
  Pad pad;
  pad.buttons = 0x0010;
  pad.leftX = -5;
  pad.mouseX = 30;
  pad.mouseY = -4;
  // Outside tactical play the buttons and stick are kept but the mouse movement is zeroed.
  s.step(pad, 0, Moment());
  EXPECT_EQ(s.pad.buttons, 0x0010);
  EXPECT_EQ(s.pad.leftX, -5);
  EXPECT_EQ(s.pad.mouseX, 0);
  s.playMode = kPlayTactical;
  s.step(pad, 0, Moment());
  EXPECT_EQ(s.pad.mouseX, 30);
  EXPECT_EQ(s.pad.mouseY, -4);
}

TEST(SpaceStep, takes_the_given_moment_or_the_replay_clock_while_recording) {
  Space s;
  Moment given;
  given.hour = 7;
  s.step(Pad(), 0, given);
  EXPECT_EQ(s.moment.hour, 7);
  replay::Recorder recorder;
  recorder.start.hour = 10;
  s.recorder = &recorder;
  // With a recorder, the moment is the recording start plus the ticks at 60 a second: 61 ticks is
  // 1 second and 16 milliseconds past 10:00.
  for (int i = 0; i < 60; ++i) s.step(Pad(), 0, given);
  // The tick count includes the one step taken before the recorder was set.
  EXPECT_EQ(s.tick, 61u);
  EXPECT_EQ(s.moment.hour, 10);
  EXPECT_EQ(s.moment.second, 1);
  EXPECT_EQ(s.moment.millisecond, 16);
}

TEST(SpaceStep, a_note_of_no_length_ends_on_the_next_tick) {
  Space s;
  s.step(Pad(), 0, Moment());
  s.step(Pad(), 0, Moment());
  ASSERT_EQ(s.tick, 2u);
  // Target 7, channel 0x13, note 0xBC, velocity 0xE4 and a length of 0, at tick 2.
  ASSERT_TRUE(s.noteFor(7, 0x13, 0xBC, 0xE4, 0));
  ASSERT_EQ(s.midiCount, 1);
  const sound::MidiEvent on = s.midi[0];
  // The channel keeps its low four bits and the note and velocity keep seven bits each: 0x93,
  // 0x3C, 0x64. The event is stamped tick 1, one behind the current tick.
  EXPECT_EQ(on.status, 0x93);
  EXPECT_EQ(on.data1, 0x3C);
  EXPECT_EQ(on.data2, 0x64);
  EXPECT_EQ(on.length, 3);
  EXPECT_EQ(on.flags, 0);
  EXPECT_EQ(on.track, 255);
  EXPECT_EQ(on.target, 7);
  EXPECT_EQ(on.tick, 1u);

  s.step(Pad(), 0, Moment());
  ASSERT_EQ(s.midiCount, 1);
  const sound::MidiEvent off = s.midi[0];
  // Channel 0x13 ends as channel 3: never a note-on.
  EXPECT_EQ(off.status, 0x83);
  EXPECT_EQ(off.data1, 0x3C);
  // The note-off goes out with a release velocity of 64, to the same target.
  EXPECT_EQ(off.data2, 64);
  EXPECT_EQ(off.target, 7);
  EXPECT_EQ(off.tick, 2u);
  EXPECT_EQ(s.noteOffCount, 0);

  // At tick 0 a note-on is stamped 0.
  Space fresh;
  ASSERT_TRUE(fresh.noteFor(0, 0, 60, 100, 5));
  EXPECT_EQ(fresh.midi[0].tick, 0u);
  // The note-off is due at tick 0 plus the length of 5.
  EXPECT_EQ(fresh.noteOffs[0].due, 5u);
}

TEST(SpaceStep, note_offs_keep_their_places_in_the_midi_events) {
  Space s;
  // Fills the note-off queue; once it is full, noteFor refuses even a silent note and adds no
  // event.
  for (int i = 0; i < Space::kMaxNoteOffs; ++i) ASSERT_TRUE(s.noteFor(0, 0, 60, 100, 10));
  const int queued = s.midiCount;
  EXPECT_FALSE(s.noteFor(0, 0, 61, 100, 10));
  EXPECT_FALSE(s.noteFor(0, 0, 61, 0, 10));
  EXPECT_EQ(s.midiCount, queued);
  EXPECT_EQ(s.noteOffCount, Space::kMaxNoteOffs);

  // With 384 queued, only what silences still goes in, up to 512.
  Space t;
  sound::MidiEvent control;
  control.status = 0xB0;
  control.length = 3;
  // Control events fill the queue up to kMaxSounding.
  for (int i = 0; i < Space::kMaxSounding; ++i) ASSERT_TRUE(t.emit(control));
  sound::MidiEvent on;
  on.status = 0x90;
  on.data1 = 60;
  on.data2 = 100;
  sound::MidiEvent silent = on;
  silent.data2 = 0;
  // Past that point a sounding note-on is refused, but a note-on of velocity 0 still goes in.
  EXPECT_FALSE(t.emit(on));
  EXPECT_TRUE(t.emit(silent));
  EXPECT_FALSE(t.noteFor(0, 0, 60, 100, 1));
  EXPECT_TRUE(t.noteFor(0, 0, 60, 0x80, 1));  // velocity 0 once masked
  while (t.midiCount < Space::kMaxMidi) ASSERT_TRUE(t.emit(control));
  // At kMaxMidi every event is refused, silences included.
  EXPECT_FALSE(t.emit(control));
  EXPECT_FALSE(t.noteFor(0, 0, 60, 0, 1));
}

TEST(SpaceStep, cues_fall_off_beyond_two_metres_and_pan_to_their_side) {
  const i16 samples[4] = {1, 2, 3, 4};
  // Four samples at 8000 a second, each cued at full volume below.
  const Saying saying = {samples, 4, 8000};
  struct Case {
    const char* what;
    Vec3 where;
    u8 loudness;
    i8 pan;
  };
  // Loudness is 255 up to 2 metres and halves as the distance doubles, so 255 × 2 / 200 gives 2 at
  // 200 metres. Pan is ±64 to the side and 0 ahead, and a point one raw unit from the ear is at
  // full loudness with no pan.
  const Case cases[] = {
      {"at 2 metres ahead", {0, 0, num(-2)}, 255, 0},
      {"at 4 metres ahead", {0, 0, num(-4)}, 127, 0},
      {"at 2 metres right", {num(2), 0, 0}, 255, 64},
      {"at 2 metres left", {num(-2), 0, 0}, 255, -64},
      {"at 200 metres right", {num(200), 0, 0}, 2, 64},
      {"at the ear", {1, 0, 0}, 255, 0},
  };
  for (const Case& c : cases) {
    Space s;
    s.eye.point = {num(10), 0, 0};
    // Points are given relative to an eye moved off the origin, so the cue must measure from the
    // eye.
    const Vec3 at = wrapAdd(c.where, s.eye.point);
    ASSERT_TRUE(s.cue(saying, kOne, &at)) << c.what;
    EXPECT_EQ(s.cues[0].loudness, c.loudness) << c.what;
    EXPECT_EQ(s.cues[0].pan, c.pan) << c.what;
  }
  Space s;
  // Without a point, loudness follows the volume alone and is held at 255 for a large volume; the
  // cue keeps the same samples pointer.
  ASSERT_TRUE(s.cue(saying, 2048, nullptr));
  EXPECT_EQ(s.cues[0].loudness, 127);
  EXPECT_EQ(s.cues[0].saying.samples, samples);
  ASSERT_TRUE(s.cue(saying, 9999, nullptr));
  EXPECT_EQ(s.cues[1].loudness, 255);
}

TEST(SpaceStep, refuses_the_ninth_cue_and_sounds_too_short) {
  const i16 samples[2] = {1, 2};
  Space s;
  // A saying of one sample, or one with no samples pointer, is refused.
  EXPECT_FALSE(s.cue(Saying{samples, 1, 8000}, kOne, nullptr));
  EXPECT_FALSE(s.cue(Saying{nullptr, 2, 8000}, kOne, nullptr));
  for (int i = 0; i < Space::kMaxCues; ++i)
    ASSERT_TRUE(s.cue(Saying{samples, 2, 8000}, kOne, nullptr));
  EXPECT_FALSE(s.cue(Saying{samples, 2, 8000}, kOne, nullptr));
  // A step empties the cue list.
  s.step(Pad(), 0, Moment());
  EXPECT_EQ(s.cueCount, 0);
}

TEST(SpaceStep, cues_a_named_spoken_line_from_the_library) {
  Scene scene;
  // writeLine's bytes go into the pool under "pip", with a one-sample line and a four-byte scrap
  // beside them.
  const Bytes line = writers::writeLine(22050, 30, {10, 20}, {5, 6, 7});
  ASSERT_TRUE(scene.pool.put(fnv1a("pip"), line.data(), line.size()));
  const Bytes one = writers::writeLine(22050, 30, {}, {5});
  ASSERT_TRUE(scene.pool.put(fnv1a("short"), one.data(), one.size()));
  const Bytes scrap = {'V', 'K', 'P', '1'};
  ASSERT_TRUE(scene.pool.put(fnv1a("scrap"), scrap.data(), scrap.size()));
  Space& s = *scene.space;
  EXPECT_FALSE(s.cue(fnv1a("pip"), kOne, nullptr)) << "no library before a load";
  ASSERT_TRUE(scene.load(std::vector<EntityRow>{}));
  ASSERT_TRUE(s.cue(fnv1a("banana-man"), kOne, nullptr));
  EXPECT_EQ(s.cues[0].saying.count, 3u);
  EXPECT_EQ(s.cues[0].saying.rate, 22050);
  EXPECT_EQ(s.cues[0].saying.samples[2], 7);
  // A one-sample line, bytes too short for a line, and a name not in the pool are all refused.
  EXPECT_FALSE(s.cue(fnv1a("short"), kOne, nullptr));
  EXPECT_FALSE(s.cue(fnv1a("scrap"), kOne, nullptr));
  EXPECT_FALSE(s.cue(fnv1a("nothing"), kOne, nullptr));
}

TEST(SpaceStep, a_raised_cue_is_heard_in_the_next_tick_only) {
  Space s;
  // Raising the same cue twice keeps one entry, and that cue is not heard within the tick it was
  // raised.
  s.raiseCue(fnv1a("bell"));
  s.raiseCue(fnv1a("bell"));
  EXPECT_EQ(s.raisedCount, 1);
  EXPECT_FALSE(s.cueHeard(fnv1a("bell")));
  // Ten more raises fill the list to kMaxRaised; those that find it full are dropped, as 108
  // shows.
  for (int i = 0; i < 10; ++i) s.raiseCue(static_cast<u32>(100 + i));
  EXPECT_EQ(s.raisedCount, Space::kMaxRaised);
  s.step(Pad(), 0, Moment());
  EXPECT_TRUE(s.cueHeard(fnv1a("bell")));
  EXPECT_FALSE(s.cueHeard(108));
  // A raised cue is heard for one tick only, and the next step drops it.
  s.step(Pad(), 0, Moment());
  EXPECT_FALSE(s.cueHeard(fnv1a("bell")));
}

TEST(SpaceStep, turns_entities_from_rotation_turn_or_facing) {
  fixtures::Kinds kinds;
  Scene scene;
  // A four-number rotation is a quaternion and gets normalised. With three numbers "turn" applies
  // instead, facing with tilt gives yaw then pitch, and no rotation or an all-zero quaternion
  // gives the identity.
  ASSERT_TRUE(scene.load({
      {"quat", "fixture-bare", "", nums("rotation", {0, 0, 0, num(2)})},
      {"three", "fixture-bare", "", nums("rotation", {1, 2, 3}) + nums("turn", {num(90)})},
      {"facing", "fixture-bare", "", nums("facing", {num(90)}) + nums("tilt", {num(30)})},
      {"none", "fixture-bare"},
      {"zero", "fixture-bare", "", nums("rotation", {0, 0, 0, 0})},
  }));
  const Space& s = *scene.space;
  EXPECT_EQ(s.turnOf(*scene.find("quat")), (Quat{0, 0, 0, kOne}));
  EXPECT_EQ(s.turnOf(*scene.find("three")), yaw(toAngle(num(90))));
  EXPECT_EQ(s.turnOf(*scene.find("facing")), yaw(toAngle(num(90))) * pitch(toAngle(num(30))));
  EXPECT_EQ(s.turnOf(*scene.find("none")), Quat());
  EXPECT_EQ(s.turnOf(*scene.find("zero")), Quat());
}

TEST(SpaceStep, a_turn_tween_turns_the_entity_the_short_way_as_it_runs) {
  fixtures::Kinds kinds;
  Scene scene;
  ASSERT_TRUE(scene.load({{"a", "fixture-bare", "", nums("turn", {num(350)})}}));
  Space& s = *scene.space;
  const Num goal = num(10);
  // An 8-tick tween from 350 to 10 must pass through 0, a 20-degree move, not back round through
  // 180.
  ASSERT_TRUE(s.tween(writers::id("a"), fnv1a("turn"), &goal, 1, 8, 0));
  for (int i = 0; i < 4; ++i) scene.step();
  // Half way: facing 0 degrees, from the tween's own ends, not the written value.
  EXPECT_TRUE(near(s.turnOf(*scene.find("a")), Quat{}));
  for (int i = 0; i < 4; ++i) scene.step();
  EXPECT_TRUE(near(s.turnOf(*scene.find("a")), yaw(toAngle(num(10)))));
}

TEST(SpaceStep, swings_toward_turn_to_once_a_beat) {
  fixtures::Kinds kinds;
  Scene scene;
  // A beat of 2 seconds is 120 ticks: the swing is at turn at the start of each beat and at turnTo
  // half way, while a beat of 0 never swings.
  ASSERT_TRUE(scene.load({
      {"swing", "fixture-bare", "",
       nums("turn", {num(0)}) + nums("turnTo", {num(90)}) + nums("beat", {num(2)})},
      {"still", "fixture-bare", "",
       nums("turn", {num(0)}) + nums("turnTo", {num(90)}) + nums("beat", {0})},
  }));
  Space& s = *scene.space;
  const Quat from = yaw(toAngle(0)), to = yaw(toAngle(num(90)));
  for (u32 tick = 0; tick <= 240; ++tick) {
    // Setting the tick directly lets turnOf be read at any point in the beat.
    s.tick = tick;
    const Quat q = s.turnOf(*scene.find("swing"));
    if (tick % 120 == 0) {
      EXPECT_TRUE(near(q, from)) << "tick " << tick;
    }
    if (tick % 120 == 60) {
      EXPECT_TRUE(near(q, to)) << "tick " << tick;
    }
    EXPECT_EQ(s.turnOf(*scene.find("still")), from) << "tick " << tick;
  }
  // A beat of hours still swings once a beat.
  s.tick = 60 * 60 * 60 * 3;
  // At tick three hours, a six-hour beat is half way through, so the swing is at turnTo.
  ASSERT_TRUE(
      s.set(writers::id("swing"), fnv1a("beat"), std::vector<Num>{num(3600 * 6)}.data(), 1));
  EXPECT_TRUE(near(s.turnOf(*scene.find("swing")), to));
}

TEST(SpaceStep, within_looks_nine_ancestors_up) {
  fixtures::Kinds kinds;
  std::vector<std::string> names;
  for (int i = 0; i <= 12; ++i) names.push_back("n" + std::to_string(i));
  std::vector<EntityRow> chain;
  for (int i = 0; i <= 12; ++i) {
    // Each n takes n+1 as its parent, so n0 has n1 to n12 above it.
    chain.push_back({names[i], "fixture-bare", i < 12 ? std::string_view(names[i + 1]) : ""});
  }
  Scene scene;
  ASSERT_TRUE(scene.load(chain));
  const Space& s = *scene.space;
  const Entity& leaf = *scene.find("n0");
  // The entity itself counts; n9, nine up, is found and n10 is not.
  EXPECT_TRUE(s.within(leaf, writers::id("n0")));
  EXPECT_TRUE(s.within(leaf, writers::id("n9")));
  EXPECT_FALSE(s.within(leaf, writers::id("n10")));
  EXPECT_FALSE(s.within(leaf, writers::id("other")));
  // n12 is seven up from n5, so it is within reach.
  EXPECT_TRUE(s.within(*scene.find("n5"), writers::id("n12")));
  ASSERT_TRUE(scene.apply(writers::writeOperations({{.op = writers::kDelete, .entity = "n12"}})));
  // Loading the chain again restores n12 and makes every link live before n3 is marked dead.
  ASSERT_TRUE(scene.load(chain));
  scene.find("n3")->live = 0;  // a dead parent ends the walk
  EXPECT_FALSE(s.within(leaf, writers::id("n4")));
}

TEST(SpaceStep, points_the_ground_watch_at_the_stepping_scene_and_back) {
  fixtures::Kinds kinds;
  Scene outer, inner;
  ASSERT_TRUE(outer.load({{"o", "fixture"}}));
  ASSERT_TRUE(inner.load({{"i", "fixture-bare"}, {"j", "fixture"}}));
  // A watch set before the step, so the test can check that stepping puts its valid pointer back.
  const GroundWatch before = {nullptr, nullptr, nullptr, &outer.space->groundValid};
  groundWatch = before;

  std::vector<std::pair<u32, GroundWatch>> seen;
  kinds.onStep = [&](Space& s, Entity& e) {
    seen.push_back({e.id, groundWatch});
    // The outer hook steps the inner scene, nesting one step inside another.
    if (&s == outer.space.get()) inner.step();
    if (&s == inner.space.get()) {
      EXPECT_EQ(s.stepping, 1);
    }
  };
  outer.step();
  ASSERT_EQ(seen.size(), 2u);
  // Each hook sees the watch aimed at its own scene's slots and ground flag.
  EXPECT_EQ(seen[0].second.first, outer.space->slots);
  EXPECT_EQ(seen[0].second.end, outer.space->slots + outer.space->capacity);
  EXPECT_EQ(seen[0].second.valid, &outer.space->groundValid);
  EXPECT_EQ(seen[1].second.first, inner.space->slots);
  EXPECT_EQ(seen[1].second.valid, &inner.space->groundValid);
  // After the outer step, valid is the pointer set before and first is null.
  EXPECT_EQ(groundWatch.valid, before.valid);
  EXPECT_EQ(groundWatch.first, nullptr);
  EXPECT_EQ(outer.space->stepping, 0);
  EXPECT_EQ(inner.space->stepping, 0);

  // steppingForTests sets and clears the watch and the stepping flag without a tick, and clearing
  // leaves valid null.
  outer.space->steppingForTests(true);
  EXPECT_EQ(groundWatch.first, outer.space->slots);
  EXPECT_EQ(outer.space->stepping, 1);
  outer.space->steppingForTests(false);
  EXPECT_EQ(groundWatch.valid, nullptr);
  EXPECT_EQ(outer.space->stepping, 0);
}

}  // namespace
}  // namespace vk
