// Rigged test models for the walker: bones written with the model writer, bound, with their
// rest poses made, so tests find legs, walk and bend them on real model bytes.
#pragma once

#include <string>
#include <vector>

#include "engine/core/model.h"
#include "engine/core/pose.h"
#include "tools/writers/model_writer.h"

namespace vk::walk_rig {

// One bone: its parent's name (empty for a root), its name and its offset in 1/1024 m.
struct Bone {
  std::string parent;
  std::string name;
  i16 x = 0, y = 0, z = 0;
};

struct Rig {
  writers::Bytes bytes;
  Model model;
  LocalPose rest;
  Pose restModel;

  explicit Rig(const std::vector<Bone>& bones) {
    writers::ModelSpec spec;
    for (const Bone& b : bones) {
      writers::ModelBone mb;
      mb.name = b.name;
      for (std::size_t i = 0; i < spec.bones.size(); ++i) {
        if (spec.bones[i].name == b.parent) mb.parent = static_cast<int>(i);
      }
      mb.translation[0] = b.x;
      mb.translation[1] = b.y;
      mb.translation[2] = b.z;
      spec.bones.push_back(mb);
    }
    bytes = writers::writeModel(spec);
    model.open(bytes.data(), bytes.size());
    restLocal(model, rest);
    toModel(model, rest, restModel);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
};

// A leg under `parent`: thigh at (x, 0, 0), knee `drop` below and a little forward, foot
// `drop` below that and back under the hip.
inline void addLeg(std::vector<Bone>& bones, const std::string& parent, const std::string& thigh,
                   const std::string& shin, const std::string& foot, i16 x, i16 drop) {
  bones.push_back({parent, thigh, x, 0, 0});
  bones.push_back({thigh, shin, 0, static_cast<i16>(-drop), 20});
  bones.push_back({shin, foot, 0, static_cast<i16>(-drop), -20});
}

// A biped with its hips 0.9 m up (922/1024 m) and its feet 4 cm above the ground.
inline std::vector<Bone> biped() {
  std::vector<Bone> bones = {{"", "hips", 0, 922, 0}};
  addLeg(bones, "hips", "thigh_l", "shin_l", "foot_l", 100, 440);
  addLeg(bones, "hips", "thigh_r", "shin_r", "foot_r", -100, 440);
  return bones;
}

}  // namespace vk::walk_rig
