// Posing an animation machine from a snapshot: curve shapes, play modes, crossfades, blends,
// additive and mixing layers and named values, through a host that keeps what it is given.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/art/anim.h"
#include "engine/core/hash.h"
#include "tests/support/anim_texts.h"

namespace vk::anim {
namespace anim_pose_tests {

// A host whose parts start at `base` (named values at `baseName`), refusing the parts in
// `refused`, and keeping every value set.
struct Host {
  // Reported by get for every part's value. In the layer test it is 10, so an additive layer
  // playing 5 gives 15, while a mixing layer gives 5.
  Num base = 0;
  u32 baseName = 0;
  // The fnv1a hash of the one part whose get fails. Set keys use hashed names as well, so the part
  // the callbacks receive is a hash, not an index.
  u32 refused = 0;
  // Maps (part hash, value-name hash) to (number, name hash). A later set of the same pair
  // overwrites the earlier one, so after a pose it holds the last value written.
  std::map<std::pair<u32, u32>, std::pair<Num, u32>> set;

  // The callbacks are captureless lambdas, so they reach the host only through context. The Target
  // keeps a raw pointer to this Host, which must outlive every pose that uses it.
  Target target() {
    Target t = fixtures::threeParts();
    t.context = this;
    t.get = [](void* c, int, u32 part, u32, Num& v, u32& n) {
      const Host& h = *static_cast<Host*>(c);
      v = h.base;
      n = h.baseName;
      return part != h.refused;
    };
    t.set = [](void* c, int, u32 part, u32 value, Num v, u32 n) {
      static_cast<Host*>(c)->set[{part, value}] = {v, n};
    };
    return t;
  }
  // Returns -1 for a pair never set, so a value posed as exactly -1 looks unset; has() tells the
  // two apart.
  Num at(const char* part, const char* value = "angle") const {
    const auto found = set.find({fnv1a(part), fnv1a(value)});
    return found == set.end() ? -1 : found->second.first;
  }
  bool has(const char* part, const char* value = "angle") const {
    return set.count({fnv1a(part), fnv1a(value)}) > 0;
  }
};

// Reads against the plain three-part fixture, not a Host's target. EXPECT rather than ASSERT lets
// it return the machine even after a failed read. The message is streamed only when the check
// fails, which is when problem is non-null.
std::unique_ptr<Machine> machine(const std::string& animations, const std::string& text) {
  auto m = std::make_unique<Machine>();
  int which = 0, line = 0;
  const char* problem =
      read(*m, animations.c_str(), text.c_str(), fixtures::threeParts(), which, line);
  EXPECT_EQ(problem, nullptr) << which << ":" << line << " " << problem;
  return m;
}

constexpr u64 kHalf = u64{1} << 31;
constexpr u64 kPass = u64{1} << 32;

// Puts layer 0 in a state at a position, with nothing before it.
void standIn(Machine& m, u8 state, u64 position, Num blend = 0) {
  // The second field, kNoState, leaves nothing to fade from. The crossfade test fills the fifth
  // and sixth fields with ticks into a fade and the fade's length. The blends test passes the
  // seventh as the blend value.
  m.snapshot.layers[0] = {state, kNoState, position, 0, 0, 0, blend, 0};
  // Without posed set, pose writes nothing, as the last test shows before standIn is first called.
  m.posed = 1;
}

// Each curve sits on the first of two keys, 0 and 100, so it shapes the whole span. shaped is in
// kOne units (kOne is 4096, so linear's 2048 is half) and is scaled by 100 for the key's value.
// Bezier 0 0 1 1 is a straight line, reached within 4 units.
TEST(AnimPose, every_curve_halfway) {
  struct Case {
    const char* curve;
    Num shaped;  // at u = 0.5
    Num slack;
  };
  const Case cases[] = {
      {"linear", 2048, 0},    {"hold", 0, 0},      {"in", 1024, 0},
      {"out", 3072, 0},       {"inout", 2048, 0},  {"anticipate", 256, 0},
      {"overshoot", 3840, 0}, {"spring", 4040, 0}, {"bezier 0 0 1 1", 2048, 4},
  };
  for (const Case& c : cases) {
    auto m = machine(std::string("animation a 1\narm angle: 0 0 ") + c.curve + ", 1 100",
                     "layer l\nstate s: a");
    Host host;
    Target t = host.target();
    for (const auto& [position, expected] : {std::pair<u64, Num>{0, 0}, {kHalf, c.shaped * 100}}) {
      standIn(*m, 0, position);
      pose(*m, t);
      EXPECT_NEAR(host.at("arm"), expected, c.slack * 100) << c.curve << " at " << position;
    }
  }
}

// The arm goes from 0 to 100 over 2 s. Loop at 1.25 passes plays 0.25 of the length, giving 25;
// three whole passes wrap to 0. Pingpong plays its second pass backwards, so 1.25 gives 75 and
// 2.25 gives 25 again. Once holds its end, so 5.25 passes give 100.
TEST(AnimPose, play_modes_place_time_in_the_animation) {
  struct Case {
    const char* mode;
    u64 position;
    Num value;
  };
  const Case cases[] = {
      {"loop", kPass + kHalf / 2, 25 * kOne},
      {"loop", 3 * kPass, 0},
      {"pingpong", kPass + kHalf / 2, 75 * kOne},
      {"pingpong", 2 * kPass + kHalf / 2, 25 * kOne},
      {"once", kHalf, 50 * kOne},
      {"once", 5 * kPass + kHalf / 2, 100 * kOne},
  };
  for (const Case& c : cases) {
    auto m = machine(std::string("animation a 2 ") + c.mode + "\narm angle: 0 0, 2 100",
                     "layer l\nstate s: a");
    Host host;
    Target t = host.target();
    standIn(*m, 0, c.position);
    pose(*m, t);
    EXPECT_EQ(host.at("arm"), c.value) << c.mode << " " << c.position;
  }
}

// Each animation has one key per track, so posing gives the same values at any position. Both set
// the named face picture.
constexpr const char* kTwo =
    "animation low 1\narm angle: 0 0\nface picture: 0 sad\nevent 0 cue low\n"
    "animation high 1\narm angle: 0 100\nface picture: 0 glad\n";

// State 1 (b, high) fades in from state 0 (a, low) over 30 ticks. Low's 0 and high's 100 mix and
// the host's 1000 is wholly replaced, so the arm ends at weight × 100. 15 of 30 ticks gives 2048
// (half), 6 gives 423, and 30 gives kOne.
TEST(AnimPose, crossfades_weigh_the_new_state_by_smoothstep) {
  auto m = machine(kTwo, "layer l\nstate a: low\nstate b: high");
  Host host;
  host.base = 1000 * kOne;  // a mixing layer of full weight leaves nothing of it
  Target t = host.target();
  struct Case {
    u32 ticks;
    Num weight;
  };
  for (const Case& c : {Case{0, 0}, Case{15, 2048}, Case{6, 423}, Case{30, kOne}}) {
    m->snapshot.layers[0] = {1, 0, 0, 0, c.ticks, 30, 0, 0};
    m->posed = 1;
    pose(*m, t);
    EXPECT_EQ(host.at("arm"), c.weight * 100) << c.ticks;
    // A named value is not weighed: the test expects sad below half weight and glad from half
    // weight on.
    const u32 face = host.set[std::pair(fnv1a("face"), fnv1a("picture"))].second;
    EXPECT_EQ(face, fnv1a(c.weight >= 2048 ? "glad" : "sad")) << c.ticks;
  }
}

// Low sits at 0 and high at 2 on v, and the seventh snapshot field is v's value. At 1, halfway,
// the arm is 50. Below 0 and above 2 it stays at the end entries' values, 0 and 100.
TEST(AnimPose, blends_play_their_entries_in_step) {
  auto m = machine(kTwo, "number v\nlayer l\nblend b by v: low 0, high 2");
  Host host;
  Target t = host.target();
  for (const auto& [blend, value] : {std::pair<Num, Num>{-kOne, 0},
                                     {0, 0},
                                     {kOne, 50 * kOne},
                                     {2 * kOne, 100 * kOne},
                                     {9 * kOne, 100 * kOne}}) {
    standIn(*m, 0, kHalf, blend);
    pose(*m, t);
    EXPECT_EQ(host.at("arm"), value) << blend;
  }
}

// Layers apply in order onto the host's 10. A mixing layer replaces it with 5 and an additive
// layer adds 5 to make 15. Mix then add gives 10, while add then mix ends on the mixing layer's 5.
TEST(AnimPose, layers_mix_or_add_onto_the_hosts_values) {
  const std::string animations = "animation a 1\narm angle: 0 5\nanimation n 1\nleg angle: 0 7\n";
  struct Case {
    const char* machine;
    Num arm;
  };
  const Case cases[] = {
      {"layer l\nstate s: a", 5 * kOne},
      {"layer l add\nstate s: a", 15 * kOne},
      {"layer l\nstate s: a\nlayer m add\nstate s: a", 10 * kOne},
      {"layer l add\nstate s: a\nlayer m\nstate s: a", 5 * kOne},
  };
  for (const Case& c : cases) {
    auto m = machine(animations, c.machine);
    Host host;
    host.base = 10 * kOne;
    host.refused = fnv1a("leg");
    Target t = host.target();
    standIn(*m, 0, 0);
    // Copying layer 0's snapshot gives a second layer the same state and position, so the
    // two-layer machines play a in both layers.
    m->snapshot.layers[1] = m->snapshot.layers[0];
    pose(*m, t);
    EXPECT_EQ(host.at("arm"), c.arm) << c.machine;
    EXPECT_FALSE(host.has("leg")) << c.machine;  // the host refused it, and nothing plays it
  }
}

// Idle is a state with no animation, and snapshot.direct is an animation index. Index 1 is high,
// so its arm value of 100 is written even while the layer stands in kExit.
TEST(AnimPose, nothing_is_written_without_a_snapshot_or_by_a_state_playing_nothing) {
  auto m = machine(kTwo, "layer l\nstate idle\nstate b: high");
  Host host;
  Target t = host.target();
  pose(*m, t);
  EXPECT_TRUE(host.set.empty());
  standIn(*m, 0, 0);
  pose(*m, t);
  EXPECT_TRUE(host.set.empty());
  standIn(*m, kExit, 0);
  pose(*m, t);
  EXPECT_TRUE(host.set.empty());
  m->snapshot.direct = 1;  // an animation played directly, besides the layers
  pose(*m, t);
  EXPECT_EQ(host.at("arm"), 100 * kOne);
}

}  // namespace anim_pose_tests
}  // namespace vk::anim
