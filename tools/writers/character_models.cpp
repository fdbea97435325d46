// The character test models, bone by bone and clip by clip.
#include "tools/writers/character_models.h"

#include <algorithm>
#include <string>

namespace writers {

namespace {

// Returns the first bone with that name, or -1 if none has it. addBones relies on that -1 for a
// root's empty parent name.
int indexOf(const ModelSpec& spec, const std::string& name) {
  for (std::size_t i = 0; i < spec.bones.size(); ++i)
    if (spec.bones[i].name == name) return static_cast<int>(i);
  return -1;
}

// One frame of keys at the bones' rest.
std::vector<ModelKey> restFrame(const ModelSpec& spec) {
  // Gives one key per bone, copying its rest rotation (4 components) and translation (3).
  std::vector<ModelKey> keys(spec.bones.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (int c = 0; c < 4; ++c) keys[i].rotation[c] = spec.bones[i].rotation[c];
    for (int c = 0; c < 3; ++c) keys[i].translation[c] = spec.bones[i].translation[c];
  }
  return keys;
}

// A clip of `frames` frames each changed from rest by `change(frame, keys)`.
template <typename Change>
ModelAnim clip(const ModelSpec& spec, const char* name, int frames, int fps, Change change) {
  ModelAnim a;
  a.name = name;
  a.fps = fps;
  a.frames = frames;
  // Every frame starts again from rest, so changes never build up across frames. Keys are stored
  // frame by frame, with frame f's keys at f·bones.size().
  for (int f = 0; f < frames; ++f) {
    std::vector<ModelKey> keys = restFrame(spec);
    change(f, keys);
    a.keys.insert(a.keys.end(), keys.begin(), keys.end());
  }
  return a;
}

// Sets the first and fourth rotation components and leaves the other two at the key's current
// values.
void turnX(ModelKey& key, vk::i16 x) {
  key.rotation[0] = x;
  key.rotation[3] = 4090;
}

constexpr int kLift = 60;  // how high a swinging foot rises, 1/1024 m

// Where the foot is in its cycle at frame f: planted for 13 frames travelling back by the
// stride each frame, then 11 frames in the air coming forward again.
int ahead(int stride, int step) {
  // With stride 10, most is 60: step 0 gives 60, step 12 gives -60, step 13 gives -60+120·1/11 =
  // -50, and step 23 gives 60 again. The integer division makes the forward steps uneven.
  const int most = 6 * stride;
  if (step <= 12) return most - stride * step;
  return -most + 2 * most * (step - 12) / 11;
}

}  // namespace

// A parent is looked up only among bones already in the spec, so parents must come before their
// children. An empty or unknown name becomes -1.
void addBones(ModelSpec& spec, std::initializer_list<NamedBone> bones) {
  for (const NamedBone& b : bones) {
    ModelBone mb;
    mb.name = b.name;
    mb.parent = indexOf(spec, b.parent);
    mb.translation[0] = b.x;
    mb.translation[1] = b.y;
    mb.translation[2] = b.z;
    spec.bones.push_back(mb);
  }
}

// Uses the left thigh's phase offset from crewSpec. Adding 24 before the second % keeps negative
// frames in 0..23, so frame 0 gives step 18.
int crewFootAhead(int stride, int frame) {
  return ahead(stride, ((frame - 6) % 24 + 24) % 24);
}

ModelSpec crewSpec(int walkStride, int runStride) {
  ModelSpec spec;
  addBones(spec, {{"hips", "", 0, 921, 0},
                  {"spine", "hips", 0, 100, 0},
                  {"chest", "spine", 0, 150, 0},
                  {"neck", "chest", 0, 150, 0},
                  {"head", "neck", 0, 80, 0},
                  {"jaw", "head", 0, -20, 40},
                  {"mouth_l", "jaw", 20, 0, 30},
                  {"mouth_r", "jaw", -20, 0, 30},
                  {"eye_l", "head", 30, 60, 70},
                  {"eye_r", "head", -30, 60, 70},
                  {"upper_arm_l", "chest", 180, 120, 0},
                  {"upper_arm_r", "chest", -180, 120, 0},
                  {"forearm_l", "upper_arm_l", 0, -280, 0},
                  {"forearm_r", "upper_arm_r", 0, -280, 0},
                  {"hand_l", "forearm_l", 0, -250, 0},
                  {"hand_r", "forearm_r", 0, -250, 0},
                  {"thigh_l", "hips", 100, 0, 0},
                  {"thigh_r", "hips", -100, 0, 0},
                  {"shin_l", "thigh_l", 0, -440, 20},
                  {"shin_r", "thigh_r", 0, -440, 20},
                  {"foot_l", "shin_l", 0, -440, -20},
                  {"foot_r", "shin_r", 0, -440, -20}});
  // The hips lean a hair to the right, so the left hip joint stands at 0.9 m (3686) where the
  // hips' own height can only be a whole 1/1024 m.
  spec.bones[0].rotation[2] = 11;
  // The indices are found once here and copied into the lambdas, which capture by value.
  const int thighL = indexOf(spec, "thigh_l"), thighR = indexOf(spec, "thigh_r");
  auto stride = [&](int perFrame) {
    return [=](int f, std::vector<ModelKey>& keys) {
      // The right foot runs 12 frames behind the left, half a cycle. Each foot's z and y are set
      // outright, not added, and it is raised by kLift only in steps 13..23.
      const int left = ((f - 6) % 24 + 24) % 24, right = ((f - 18) % 24 + 24) % 24;
      keys[thighL].translation[2] = static_cast<vk::i16>(ahead(perFrame, left));
      keys[thighL].translation[1] = static_cast<vk::i16>(left > 12 ? kLift : 0);
      keys[thighR].translation[2] = static_cast<vk::i16>(ahead(perFrame, right));
      keys[thighR].translation[1] = static_cast<vk::i16>(right > 12 ? kLift : 0);
    };
  };
  const int jaw = indexOf(spec, "jaw"), hips = indexOf(spec, "hips");
  const int eyes[2] = {indexOf(spec, "eye_l"), indexOf(spec, "eye_r")};
  const int arms[2] = {indexOf(spec, "upper_arm_l"), indexOf(spec, "upper_arm_r")};
  auto armsUp = [&](vk::i16 by) {
    return [=](int, std::vector<ModelKey>& keys) {
      // Every frame gets the same offset, so these clips hold one pose.
      for (int a : arms) keys[a].translation[1] = static_cast<vk::i16>(keys[a].translation[1] + by);
    };
  };
  // A 24-frame clip matches the foot cycle, which is 24 steps long, so the cycle runs exactly once
  // per clip.
  spec.anims.push_back(clip(spec, "walk", 24, 24, stride(walkStride)));
  spec.anims.push_back(clip(spec, "run", 24, 24, stride(runStride)));
  spec.anims.push_back(clip(spec, "jump-start", 6, 24, armsUp(40)));
  spec.anims.push_back(clip(spec, "fall", 4, 24, armsUp(80)));
  spec.anims.push_back(clip(spec, "jump-land", 6, 24, armsUp(-20)));
  spec.anims.push_back(clip(spec, "blink", 1, 24, [&](int, std::vector<ModelKey>& keys) {
    // Moves both eyes back 8, from z 70 to 62.
    for (int e : eyes) keys[e].translation[2] = static_cast<vk::i16>(keys[e].translation[2] - 8);
  }));
  spec.anims.push_back(clip(spec, "sit", 1, 24, [&](int, std::vector<ModelKey>& keys) {
    // Replaces the hips' rest height of 921 with an absolute 500.
    keys[hips].translation[1] = 500;
  }));
  spec.anims.push_back(clip(spec, "happy", 1, 24,
                            [&](int, std::vector<ModelKey>& keys) { turnX(keys[jaw], -200); }));
  spec.anims.push_back(
      clip(spec, "sad", 1, 24, [&](int, std::vector<ModelKey>& keys) { turnX(keys[jaw], 200); }));
  return spec;
}

// Gives one root "head" with many hair bones under it, a two-bone tail and an ear. It has no clips
// and no geometry.
ModelSpec mopSpec() {
  ModelSpec spec;
  addBones(spec, {{"head", "", 0, 1600, 0},
                  {"Hair_L_02", "head", 60, 80, -40},
                  {"hair.L.001", "head", 60, 70, -50},
                  {"hair_01_l", "head", 50, 90, -40},
                  {"hairL", "head", 70, 60, -30},
                  {"left_hair", "head", 80, 50, -20},
                  {"LeftHair", "head", 80, 40, -30},
                  {"Ponytail3", "head", 0, 60, -90},
                  {"Lhair", "head", -60, 80, -40},
                  {"hair_07", "head", -60, 70, -50},
                  {"HAIR", "head", -50, 90, -40},
                  {"hair_l_l", "head", -70, 60, -30},
                  {"tail", "head", 0, -600, -100},
                  {"tail_end", "tail", 0, -150, -120},
                  {"ear_l", "head", 90, 100, 0}});
  return spec;
}

// Gives 31 bones, 30 of them sharing the name "braid", so indexOf would find only the first. It
// also has 201 single-frame rest clips, with "blink" used twice, at 5 and 200.
ModelSpec manySpec() {
  ModelSpec spec;
  addBones(spec, {{"head", "", 0, 1600, 0}});
  for (int i = 0; i < 30; ++i) {
    ModelBone b;
    b.name = "braid";
    b.parent = 0;
    b.translation[0] = static_cast<vk::i16>(-150 + 10 * i);
    b.translation[1] = 40;
    b.translation[2] = -60;
    spec.bones.push_back(b);
  }
  for (int a = 0; a < 201; ++a) {
    const std::string name = a == 5 || a == 200 ? "blink"
                             : a == 7           ? kManySixteen
                                                : "pose" + std::to_string(a);
    spec.anims.push_back(clip(spec, name.c_str(), 1, 24, [](int, std::vector<ModelKey>&) {}));
  }
  return spec;
}

// Builds one box per bone. The box spans from the bone's origin to the first later bone whose
// parent it is, widened by thick on each side. For thigh_l (child shin_l at 0,-440,20) with thick
// 30 that is x -30..30, y -470..30, z -30..50. A bone with no child gets a cube of side 2·thick.
void addPieces(ModelSpec& spec, vk::u8 r, vk::u8 g, vk::u8 b, vk::i16 thick) {
  for (std::size_t bone = 0; bone < spec.bones.size(); ++bone) {
    int lo[3] = {-thick, -thick, -thick}, hi[3] = {thick, thick, thick};
    for (std::size_t c = bone + 1; c < spec.bones.size(); ++c) {
      if (spec.bones[c].parent != static_cast<int>(bone)) continue;
      for (int k = 0; k < 3; ++k) {
        const int to = spec.bones[c].translation[k];
        lo[k] = std::min(0, to) - thick;
        hi[k] = std::max(0, to) + thick;
      }
      break;
    }
    const auto first = static_cast<vk::u16>(spec.vertices.size());
    for (int corner = 0; corner < 8; ++corner) {
      vk::Vertex v;
      // Bits 0, 1 and 2 of the corner choose hi or lo for x, y and z, which matches the corner
      // numbers used in kFaces.
      v.x = static_cast<vk::i16>((corner & 1) != 0 ? hi[0] : lo[0]);
      v.y = static_cast<vk::i16>((corner & 2) != 0 ? hi[1] : lo[1]);
      v.z = static_cast<vk::i16>((corner & 4) != 0 ? hi[2] : lo[2]);
      v.bone = static_cast<vk::u8>(bone);
      // Each normal points out along the corner's diagonal, with 73 per axis, a length of about
      // 126.
      v.nx = static_cast<vk::i8>((corner & 1) != 0 ? 73 : -73);
      v.ny = static_cast<vk::i8>((corner & 2) != 0 ? 73 : -73);
      v.nz = static_cast<vk::i8>((corner & 4) != 0 ? 73 : -73);
      v.r = r;
      v.g = g;
      v.b = b;
      v.a = 255;
      spec.vertices.push_back(v);
    }
    // Two triangles a face, each face by its four corners.
    constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : kFaces) {
      auto at = [&](int k) { return static_cast<vk::u16>(first + f[k]); };
      // Each face's four corners make two triangles sharing corner 0: (0,1,2) and (0,2,3).
      spec.triangles.push_back({at(0), at(1), at(2), 1});
      spec.triangles.push_back({at(0), at(2), at(3), 1});
    }
  }
}

// Gives a single root bone at the origin with no clips, vertices or triangles.
ModelSpec stubSpec() {
  ModelSpec spec;
  addBones(spec, {{"root", "", 0, 0, 0}});
  return spec;
}

}  // namespace writers
