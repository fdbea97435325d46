// The character services other kinds call: its size, whether it is ready, the face a talking
// head gives it, the box of its bust, its figure for framing, the box above a cut and how it
// moves. Those that read the model answer false while a changed library has yet to bind it
// again, since the bytes it was bound to may be gone.
#include "engine/characters/figure.h"

#include <algorithm>
#include <string_view>

#include "engine/characters/character.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"

namespace vk::parts {

using namespace literals;

namespace {

constexpr std::string_view kEyeNames[] = {"eye_l",
                                          "eye_r",
                                          "eye.L",
                                          "eye.R",
                                          "LeftEye",
                                          "RightEye",
                                          "mixamorig:LeftEye",
                                          "mixamorig:RightEye"};
constexpr std::string_view kHeadNames[] = {"head", "Head", "mixamorig:Head"};
// The figure's own shoulders: more names than the acting's upper arms.
constexpr std::string_view kUppers[] = {
    "upper_arm_l", "upper_arm_r", "upperarm_l",        "upperarm_r",
    "LeftArm",     "RightArm",    "mixamorig:LeftArm", "mixamorig:RightArm",
    "upperarm.L",  "upperarm.R",  "UpperArm.L",        "UpperArm.R"};
static_assert(std::size(kUppers) == 12);
constexpr std::string_view kHipNames[] = {"hips", "Hips", "mixamorig:Hips", "pelvis", "Pelvis"};
constexpr std::string_view kKnees[] = {
    "shin_l",     "shin_r",    "LeftLeg", "RightLeg", "mixamorig:LeftLeg", "mixamorig:RightLeg",
    "calf_l",     "calf_r",    "shin.L",  "shin.R",   "LowerLeg.L",        "LowerLeg.R",
    "lowerleg_l", "lowerleg_r"};
static_assert(std::size(kKnees) == 14);

const CharacterState* madeCharacter(const Entity& e) {
  if (e.live == 0 || e.kind != "character"_h || e.state == nullptr) return nullptr;
  const auto* s = static_cast<const CharacterState*>(e.state);
  return s->ready != 0 ? s : nullptr;
}

// A ready, shown character whose model may be read.
const CharacterState* shownCharacter(const Entity& e) {
  const CharacterState* s = madeCharacter(e);
  return s != nullptr && s->shown != 0 && characterCurrent(*s) ? s : nullptr;
}

// The bone of that name within the pose, or -1.
int boneOf(const CharacterState& s, std::string_view name) {
  const int b = s.model.findBone(fnv1a(name));
  return b >= 0 && b < s.pose.count && b < kMaxBones ? b : -1;
}

// The average of the named bones found, by the truncated reciprocal of their count.
template <std::size_t N>
bool average(const CharacterState& s, const std::string_view (&names)[N], Vec3& out) {
  i64 x = 0, y = 0, z = 0;
  i64 count = 0;
  for (std::string_view name : names) {
    const int b = boneOf(s, name);
    if (b < 0) continue;
    const Vec3 p = s.pose.bones[b].t;
    x += p.x;
    y += p.y;
    z += p.z;
    ++count;
  }
  if (count == 0) return false;
  const i64 reciprocal = kOne / count;
  out = {static_cast<Num>((x * reciprocal) >> 12), static_cast<Num>((y * reciprocal) >> 12),
         static_cast<Num>((z * reciprocal) >> 12)};
  return true;
}

}  // namespace

Num characterSize(const Entity& e) {
  const CharacterState* s = madeCharacter(e);
  return s != nullptr && s->walker != 0 ? s->walk.hipHeight : 0;
}

bool characterReady(const Entity& e) {
  return madeCharacter(e) != nullptr;
}

void characterFace(Entity& e, const i16 values[52], bool shown) {
  if (e.kind != "character"_h || e.state == nullptr) return;
  auto& s = *static_cast<CharacterState*>(e.state);
  s.faceGiven = 1;
  s.shown = shown ? 1 : 0;
  for (int i = 0; i < kFaceValues; ++i) s.face[i] = values[i];
}

bool characterBust(const Entity& e, Vec3& least, Vec3& greatest) {
  const CharacterState* s = madeCharacter(e);
  if (s == nullptr || s->posed == 0 || !characterCurrent(*s)) return false;
  return poseBounds(s->model, s->bustBone >= 0 ? &s->pose : &s->restPose, least, greatest);
}

bool characterFigure(const Entity& e, Figure& figure) {
  const CharacterState* s = shownCharacter(e);
  Vec3 lo, hi;
  if (s == nullptr || s->shown != 1 || !poseBounds(s->model, &s->pose, lo, hi)) return false;
  figure = Figure();
  figure.top = {(lo.x + hi.x) >> 1, hi.y, (lo.z + hi.z) >> 1};
  figure.base = {figure.top.x, lo.y, figure.top.z};
  if (average(*s, kEyeNames, figure.eyes)) figure.found |= kFigureEyes;
  for (std::string_view name : kHeadNames) {
    const int b = boneOf(*s, name);
    if (b < 0) continue;
    figure.head = s->pose.bones[b].t;
    figure.found |= kFigureHead;
    break;
  }
  if (average(*s, kUppers, figure.shoulders)) figure.found |= kFigureShoulders;
  if (average(*s, kHipNames, figure.hips)) figure.found |= kFigureHips;
  if (average(*s, kKnees, figure.knees)) figure.found |= kFigureKnees;
  // A head bone outside the body (a hat bone held high) is no head to frame by.
  if (!(figure.base.y < figure.head.y && figure.head.y < figure.top.y))
    figure.found &= static_cast<u8>(~kFigureHead);
  // Hips at or above the shoulders: lying or upside down, neither tells where the body is.
  const u8 both = kFigureShoulders | kFigureHips;
  if ((figure.found & both) == both && figure.hips.y >= figure.shoulders.y)
    figure.found &= static_cast<u8>(~both);
  return true;
}

bool characterAbove(const Entity& e, Num height, Vec3& least, Vec3& greatest) {
  const CharacterState* s = shownCharacter(e);
  if (s == nullptr || s->shown != 1) return false;
  const Model& model = s->model;
  const Pose& pose = s->pose;
  bool seen = false;
  for (int p = 0; p < model.partCount(); ++p) {
    const Model::Part part = model.part(p);
    for (int i = 0; i < part.vertexCount; ++i) {
      const Vertex& v = part.vertices[i];
      Vec3 at = {4 * v.x, 4 * v.y, 4 * v.z};
      if (v.bone < pose.count && v.bone < kMaxBones) at = apply(pose.bones[v.bone], at);
      if (at.y < height) continue;
      if (!seen) {
        least = greatest = at;
        seen = true;
        continue;
      }
      least = {std::min(least.x, at.x), std::min(least.y, at.y), std::min(least.z, at.z)};
      greatest = {std::max(greatest.x, at.x), std::max(greatest.y, at.y),
                  std::max(greatest.z, at.z)};
    }
  }
  if (!seen) return false;
  least.y = std::min(least.y, height);
  return true;
}

bool characterMotion(Entity& e, bool& running, bool& airborne, Vec3& facing) {
  const CharacterState* s = madeCharacter(e);
  if (s == nullptr || s->walker == 0) return false;
  const Walk& w = s->walk;
  const i64 between = (i64{w.walkSpeed} + w.runSpeed) / 2;
  running = length({w.velocity.x, 0, w.velocity.z}) > between;
  airborne = w.grounded == 0;
  facing = w.facing;
  return true;
}

}  // namespace vk::parts
