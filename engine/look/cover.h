// A conversation's cover shots: where a camera stands for the shot a line asks of it (a wide
// of who is up, a single or an over-the-shoulder), always on one side of the line between the
// two talking, with a clear view of the face.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/props.h"
#include "engine/look/framing.h"

namespace vk {

struct Space;
struct Entity;

namespace parts {
struct Coverage;
}

// The names record a cover shot hands the fit as its subjects.
struct CoverSubjects {
  Prop head;
  u32 ids[4] = {};
};

// Directions tried round the framed head, in order, when the first has no clear view.
constexpr int kTurnCount = 12;
extern const Angle kTurns[kTurnCount];

// The eye, target and covering for the conversation's shot, kept in the camera's cover memory
// for as long as the line lasts. False when it gives no cover shot: the camera's own subjects
// are framed from the eye and target as they stand.
bool coverShot(const Space& space, Entity& camera, const parts::Coverage& coverage, Vec3& eye,
               Vec3& target, Covering& covering, CoverSubjects& subjects);

}  // namespace vk
