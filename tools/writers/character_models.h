// Rigged models for characters, made for tests, benchmarks and program checks that cannot run
// the model maker: a walking biped with its clips, heads with loose parts named in many ways,
// a model with more loose parts and clips than the acting keeps, and a bare one-bone model.
#pragma once

#include "tools/writers/model_writer.h"

namespace writers {

// A bone by name: its parent's name (empty for a root) and its offset in 1/1024 m.
struct NamedBone {
  const char* name;
  const char* parent;
  vk::i16 x, y, z;
};
// Appends the bones, each parented by name to one already in the spec.
void addBones(ModelSpec& spec, std::initializer_list<NamedBone> bones);

// "crew": a biped whose hips stand 0.9 m up, with 22 bones (hips, spine, chest, neck, head,
// jaw, mouth_l/r, eye_l/r, upper_arm_l/r, forearm_l/r, hand_l/r, thigh_l/r, shin_l/r,
// foot_l/r) and the clips walk, run, jump-start, fall, jump-land, blink, sit, happy and sad.
// The walk and run clips are 24 frames at 24 fps; each planted foot travels back by the
// stride, in 1/1024 m, every frame (51 walks at 1.2 m/s, 119 runs at 2.8 m/s). The first
// leg's foot is farthest ahead in frames 5 and 6 of both.
ModelSpec crewSpec(int walkStride = 51, int runStride = 119);
// Where crew's left foot is ahead of its hip in a stride clip's frame, in 1/1024 m.
int crewFootAhead(int stride, int frame);

// "mop": a head with loose-part bones named in ways that are and are not found: Hair_L_02,
// hair.L.001, hair_01_l, hairL, left_hair, LeftHair, Ponytail3, Lhair, hair_07, HAIR,
// hair_l_l, tail with its child tail_end, and ear_l.
ModelSpec mopSpec();
// "many": a head with 30 loose "braid" bones and 201 one-frame clips: "blink" at 5 and at
// 200, and a clip whose name fills all 16 bytes (kManySixteen) at 7.
ModelSpec manySpec();
inline constexpr char kManySixteen[] = "sixteen_letters!";
// "stub": one bone and no clips.
ModelSpec stubSpec();

// Gives every bone of a version 2 model a box in one colour, two-sided: from the bone to its
// first child, `thick` (1/1024 m) either side, or a cube of that half size at a bone without
// children. Each box's eight corners follow its bone.
void addPieces(ModelSpec& spec, vk::u8 r, vk::u8 g, vk::u8 b, vk::i16 thick = 40);

}  // namespace writers
