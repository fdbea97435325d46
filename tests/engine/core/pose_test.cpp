// Poses: the bone chain, looping samples between frames, sampling at a time, blending and
// holding local poses.
#include "engine/core/pose.h"

#include <gtest/gtest.h>

#include <memory>

#include "tools/writers/model_writer.h"

namespace vk {
namespace {

using writers::Bytes;
using writers::ModelKey;
using writers::ModelSpec;

// Holds the written bytes beside the model opened on them; bytes is declared first, so it is
// filled before the constructor body opens the model.
struct Opened {
  Bytes bytes;
  Model model;
  explicit Opened(const ModelSpec& spec) : bytes(writers::writeModel(spec)) {
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a constructor.
    EXPECT_TRUE(model.open(bytes.data(), bytes.size()));
  }
};

// Builds one bone key: translation in model units, and the quaternion's x, y, z, w narrowed to i16
// in that order.
ModelKey keyAt(i16 x, i16 y = 0, i16 z = 0, Quat q = {}) {
  ModelKey k;
  const Num r[4] = {q.x, q.y, q.z, q.w};
  for (int i = 0; i < 4; ++i) k.rotation[i] = static_cast<i16>(r[i]);
  k.translation[0] = x;
  k.translation[1] = y;
  k.translation[2] = z;
  return k;
}

// A root, an arm 0.25 m along x from it and a hand 0.5 m above the arm. "cycle" has three
// frames moving the root along x, the last turning it a quarter turn about y.
ModelSpec arm() {
  ModelSpec s;
  // Model units are a quarter of a pose unit: the arm's 256 becomes 1024 in poses and the hand's
  // 512 becomes 2048.
  s.bones = {{.name = "root"},
             {.parent = 0, .translation = {256, 0, 0}, .name = "arm"},
             {.parent = 1, .translation = {0, 512, 0}, .name = "hand"}};
  // Each frame lists root, arm and hand keys in bone order; arm and hand repeat their rest
  // offsets, so only the root moves.
  const ModelKey arm = keyAt(256), hand = keyAt(0, 512);
  s.anims = {{.name = "cycle",
              .fps = 10,
              .keys = {keyAt(0), arm, hand, keyAt(40), arm, hand,
                       keyAt(100, 0, 0, {0, 2896, 0, 2896}), arm, hand}}};
  return s;
}

TEST(Pose, chains_each_bone_onto_its_parent) {
  Opened o(arm());
  Pose pose;
  // A stale count shows that restPose sets the count to the model's three bones.
  pose.count = 40;
  restPose(o.model, pose);
  EXPECT_EQ(pose.count, 3) << "whatever the pose held before";
  EXPECT_EQ(pose.bones[2].t, (Vec3{1024, 2048, 0}));

  // A quarter turn of the root about y carries the arm from +x to -z.
  animate(o.model, 0, 2, 0, pose);
  // Frame 2's root key of 100 model units gives 400.
  EXPECT_EQ(pose.bones[0].t, (Vec3{400, 0, 0}));
  // The arm's 1024 along x turns to -1024 along z and is added to the root at x 400.
  EXPECT_NEAR(pose.bones[1].t.x, 400, 8);
  EXPECT_NEAR(pose.bones[1].t.z, -1024, 8);
  EXPECT_NEAR(pose.bones[2].t.y, 2048, 8);
}

TEST(Pose, the_last_frame_blends_toward_the_first) {
  Opened o(arm());
  Pose pose;
  // The arguments are animation index, frame and a fraction in 4096ths toward the next frame;
  // after the last frame the next is frame 0.
  animate(o.model, 0, 2, 2048, pose);
  // Halfway from 100 (400 in Num) back to 0, and from a quarter turn back to none.
  EXPECT_EQ(pose.bones[0].t.x, 200);
  EXPECT_NEAR(pose.bones[0].m[2], 2896, 16);  // sin 45 degrees
  EXPECT_NEAR(pose.bones[0].m[0], 2896, 16);

  Pose wrapped;
  // Frames wrap modulo the three frames in both directions.
  animate(o.model, 0, 5, 2048, wrapped);
  EXPECT_EQ(wrapped.bones[0].t, pose.bones[0].t) << "frame 5 of 3 is frame 2";
  animate(o.model, 0, -1, 2048, wrapped);
  EXPECT_EQ(wrapped.bones[0].t, pose.bones[0].t) << "frame -1 is the last frame";

  Pose rest, none;
  restPose(o.model, rest);
  // Index -1, and index 1 past the one animation, both fall back to the rest pose.
  animate(o.model, -1, 1, 0, none);
  EXPECT_EQ(none.bones[2].t, rest.bones[2].t) << "no animation gives the rest pose";
  animate(o.model, 1, 1, 0, none);
  EXPECT_EQ(none.bones[2].t, rest.bones[2].t) << "an index past the animations";
}

TEST(Pose, samples_at_a_time_counted_at_a_rate) {
  ModelSpec s = arm();
  // Ten frames at fps 5 make a 2 s loop, with the root 10 model units further each frame.
  s.anims[0].keys.clear();
  for (int f = 0; f < 10; ++f) {
    s.anims[0].keys.push_back(keyAt(static_cast<i16>(10 * f)));
    s.anims[0].keys.push_back(keyAt(256));
    s.anims[0].keys.push_back(keyAt(0, 512));
  }
  s.anims[0].fps = 5;
  Opened o(s);

  struct Case {
    u32 time, rate;
    int frame;
    Num fraction;
  };
  const Case cases[] = {
      {120, 60, 0, 0},         // 2 s of a 2 s loop
      {126, 60, 0, 2048},      // 10.5 frames
      {6, 60, 0, 2048},        //
      {9, 60, 0, 3072},        //
      {66, 60, 5, 2048},       // 1.1 s
      {1234567, 60, 0, 2389},  // 367 ticks into a loop: frame 30.58, wrapped
      {7, 0, 0, 0},            // no rate measures no time
  };
  for (const Case& c : cases) {
    Pose at, expected;
    // animateAt turns time/rate seconds into frames at the animation's fps, wraps them into the
    // loop and keeps the fraction in 4096ths: 66 ticks at 60 is 1.1 s, 5.5 frames, so frame 5 at
    // 2048, and 9 ticks is 0.75 frame, 3072.
    animateAt(o.model, 0, c.time, c.rate, at);
    animate(o.model, 0, c.frame, c.fraction, expected);
    EXPECT_EQ(at.bones[0].t, expected.bones[0].t) << "time " << c.time << " rate " << c.rate;
    EXPECT_EQ(at.count, 3);
  }
  Pose rest, none;
  restPose(o.model, rest);
  animateAt(o.model, -1, 66, 60, none);
  EXPECT_EQ(none.bones[0].t, rest.bones[0].t);
}

TEST(Pose, local_poses_sample_and_blend_without_the_chain) {
  Opened o(arm());
  LocalPose sampled;
  // Frame 1's root x of 40 model units gives 160, with no chaining onto parents.
  sampleLocal(o.model, 0, 1, 0, sampled);
  EXPECT_EQ(sampled.translations[0].x, 160);
  EXPECT_EQ(sampled.translations[2], (Vec3{0, 2048, 0})) << "relative to the parent";

  LocalPose rest;
  restLocal(o.model, rest);
  EXPECT_EQ(rest.translations[1], (Vec3{1024, 0, 0}));
  EXPECT_EQ(rest.rotations[0], Quat{});

  struct Case {
    Num weight;
    Num expected;
  };
  // The weight is in 4096ths and moves the root x from its rest 0 toward 160: 2048 gives 80 and
  // 1024 gives 40.
  const Case cases[] = {{0, 0}, {4096, 160}, {2048, 80}, {1024, 40}};
  for (const Case& c : cases) {
    LocalPose into = rest;
    // Only the first `count` bones blend; the arm's rest and sampled offsets agree, so it stays.
    blendLocal(into, sampled, c.weight, 2);
    EXPECT_EQ(into.translations[0].x, c.expected) << "weight " << c.weight;
    EXPECT_EQ(into.translations[1], rest.translations[1]) << "weight " << c.weight;
  }

  LocalPose into = rest;
  into.translations[2] = {7, 7, 7};
  blendLocal(into, sampled, 4096, 2);
  EXPECT_EQ(into.translations[2], (Vec3{7, 7, 7})) << "past the count nothing changes";
  blendLocal(into, sampled, 4096, 1000);
  EXPECT_EQ(into.translations[2], sampled.translations[2]) << "a count past 48 stops at 48";

  LocalPose fresh;
  EXPECT_EQ(fresh.rotations[47], Quat{});
  EXPECT_EQ(fresh.translations[47], Vec3{});
}

TEST(Pose, holding_pulls_only_the_bones_a_pose_moves) {
  // Rest rotation (0, 0, 0, 4090) and translation (10, 10, 10); the pose's one key differs
  // by the given amounts in its rotation's x and its translation's z.
  struct Case {
    const char* what;
    int rotation, translation;
    bool held;
  };
  const Case cases[] = {
      {"within 8 and 1", 8, 1, false},      {"within -8 and -1", -8, -1, false},
      {"9 in a rotation", 9, 0, true},      {"2 in a translation", 0, 2, true},
      {"-2 in a translation", 0, -2, true},
  };
  for (const Case& c : cases) {
    ModelSpec s;
    s.bones = {{.name = "root"}, {.parent = 0, .name = "jaw"}};
    for (auto& b : s.bones) {
      // Every bone rests at rotation w 4090 and translation 10, and the animation's first key
      // repeats that for the root, so only the jaw can count as moved.
      b.rotation[3] = 4090;
      for (i16& t : b.translation) t = 10;
    }
    ModelKey moved = keyAt(10, 10, static_cast<i16>(10 + c.translation),
                           {static_cast<Num>(c.rotation), 0, 0, 4090});
    s.anims = {{.name = "open", .keys = {keyAt(10, 10, 10, {0, 0, 0, 4090}), moved}}};
    Opened o(s);

    LocalPose local;
    local.translations[1] = {5, 5, 5};
    local.translations[0] = {5, 5, 5};
    // At full weight a moved bone takes its pose values, four times the key's model units, while a
    // bone within 8 in a rotation component and 1 in a translation keeps what the local pose held.
    holdLocal(o.model, 0, 4096, local);
    const Vec3 goal = {40, 40, 4 * (10 + c.translation)};
    EXPECT_EQ(local.translations[1], c.held ? goal : (Vec3{5, 5, 5})) << c.what;
    EXPECT_EQ(local.translations[0], (Vec3{5, 5, 5})) << c.what << ": the unmoved root";
    if (c.held) {
      EXPECT_EQ(local.rotations[1].x, c.rotation != 0 ? 9 : 0) << c.what;
    }

    LocalPose half;
    half.translations[1] = {0, 0, 0};
    // Weight 2048 pulls halfway from 0 toward 40.
    holdLocal(o.model, 0, 2048, half);
    if (c.held) {
      EXPECT_EQ(half.translations[1].x, 20) << c.what;
    }

    LocalPose untouched;
    // Weight 0, or animation -1, leaves even the moved jaw untouched.
    holdLocal(o.model, 0, 0, untouched);
    holdLocal(o.model, -1, 4096, untouched);
    EXPECT_EQ(untouched.translations[1], Vec3{}) << c.what;
  }
}

}  // namespace
}  // namespace vk
