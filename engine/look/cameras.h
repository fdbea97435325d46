// The "camera" kind: where a scene is seen from. Once a tick the last live, placed camera
// sets the scene's eye; each time the scene draws, every camera sets the frame's camera and
// picture settings (lens, grade, focus, letterbox bars and the veils of shot changes) and
// draws the iris of a shot change, and its bars in the low-resolution looks. Shots and
// framing write into the camera's state block; the view reads it.
#pragma once

#include <cstddef>

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct Props;

// The limits every camera sum holds its numbers to, and where a camera without its own eye
// and target looks from.
constexpr Num kCameraLeastFocal = 205;         // 0.05: a smaller focal counts as this
constexpr Num kCameraLeastAspect = 205;        // 0.05: a narrower screen counts as 16:9
constexpr Num kCameraWideAspect = 7282;        // 16:9
constexpr Num kCameraLeastDepth = 205;         // 0.05 m in front of the eye
constexpr Num kCameraBarsOn = 819;             // `bars` below 0.2 draws no bars
constexpr Num kCameraMostBars = 40960;         // `bars` above 10 counts as 10
constexpr Vec3 kCameraEye = {0, 6554, 12288};  // [0, 1.6, 3]
constexpr Vec3 kCameraTarget = {0, kOne, 0};

// The camera's state block, zeroed when it is made.
struct CameraState {
  static constexpr int kMaxSaved = 24;

  // A value of the camera's own that a shot overrides, kept to put back.
  struct Saved {
    u32 name;
    u8 type;
    u8 count;  // 1..4
    u8 own;    // the camera had a value of its own
    Num values[4];
  };

  Saved saved[kMaxSaved];
  i32 savedCount;
  // The shot change under way.
  u8 fadeColour[3];
  u8 fadeAmount;      // 0..255
  u8 dissolveAmount;  // how much of the held picture still shows, 0..255
  u8 dissolveHold;    // ticks left in which this shot's last picture is kept
  u8 wipeKind;        // 0 none, 1 tear, 2 slide, 3 whip
  u8 wipeProgress;
  u8 wipeVariation;
  u8 irisAmount;   // 0 open .. 255 closed
  u32 irisCentre;  // the entity it closes on, 0 the middle
  // The framing of the camera's subjects.
  u8 framed;
  Vec3 framedTarget;
  Num framedDistance;
  u32 subjectKey;
  Num framedAspect;
  u8 ownDirection;  // the framing chose the direction and focal too
  Vec3 direction;   // unit, eye to target
  Num framedFocal;  // 0 none
  // The shots.
  i32 shotIndex;  // -1 before they begin
  u8 shotCut;
  u8 hasShots;
  u8 waiting;  // has shots whose begin has not come
  // What the last cover shot of a conversation chose.
  i8 coverSide;
  u32 coverPair;
  u32 coverLine;
  Vec3 coverEyeOffset;
  Num coverFocal;
  Num coverSideOffset;
};
static_assert(sizeof(CameraState) == 680);
static_assert(offsetof(CameraState, savedCount) == 576);
static_assert(offsetof(CameraState, irisCentre) == 592);
static_assert(offsetof(CameraState, framedTarget) == 600);
static_assert(offsetof(CameraState, shotIndex) == 644);
static_assert(offsetof(CameraState, coverSide) == 651);
static_assert(offsetof(CameraState, coverSideOffset) == 676);

// The kind's hooks.
void cameraMake(Space& scene, Entity& camera);
void cameraStep(Space& scene, Entity& camera, u16 pressed);
void cameraDraw(Space& scene, Entity& camera, Frame& frame, Arena& arena, int mode);

// The camera's view into the scene's eye, and with a frame into the frame's camera. The
// camera's placement is the scene's current one (`Space::drawPlacement`).
void cameraView(Space& scene, const Entity& camera, Frame* frame);
// Eye and target in the world: its own, or the played thing's view when that uses this
// camera (then false).
bool cameraAim(const Space& scene, const Entity& camera, const Mat34& placement, Vec3& eye,
               Vec3& target);
// The world-to-camera transform looking from eye at target, turned by `roll`.
Mat34 cameraLook(const Props& camera, Vec3 eye, Vec3 target);

namespace parts {

// Once a tick, before the kinds step: the last live, placed camera in entity order sets the
// scene's eye; an outside view that is on then overrides it.
void lookThroughCameras(Space& scene);

}  // namespace parts

namespace schema {
constexpr int kCameraRows = 38;
extern const char kCameraHelp[];
extern const PropRow kCamera[kCameraRows];
constexpr int kShotRows = 11;
extern const char kShotHelp[];
extern const PropRow kShot[kShotRows];
}  // namespace schema

}  // namespace vk
