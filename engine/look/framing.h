// Keeping a camera's subjects in the picture: every tick the camera keeps the way it looks but
// works out what it looks at and from how far, so that its subjects fill the picture at the
// screen's own shape and the camera's focal, inside its bars and clear of caption bands. A
// conversation's cover shot hands the fit its own subjects and sizes.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;
struct Props;
struct Prop;

namespace parts {
struct Figure;
}

// What a cover shot asks of the fit, over the camera's own properties.
struct Covering {
  const Prop* subjects = nullptr;  // a names record; null: the camera's `subjects`
  Num drop = 0;     // metres below the top at which a set without a figure is cut; 0: by size
  Num fill = 0;     // over `fill` when above 0
  u32 framing = 0;  // over `framing` when not 0
  Num focal = 0;    // over `focal` when above 0
  Num side = 0;     // where the subjects sit across, in half-widths, when not 0
};

// The part of the picture the subjects may take, in half-heights (-1 bottom .. 1 top) and
// half-widths: the kept shape of the bars, less the caption bands.
struct FramingRoom {
  Num keptWidth = kOne;   // half-widths the bars keep
  Num keptHeight = kOne;  // half-heights the bars keep
  Num top = kOne;
  Num bottom = -kOne;
};

// The room on a screen of that aspect with those bars (0 for none) and caption bands (as
// fractions of the screen's height).
FramingRoom framingRoom(Num aspect, Num bars, Num bottomBand, Num topBand);

// The height of a figure's chin: from its head bone, shoulders and eyes, as they are known.
Num figureChin(const parts::Figure& figure);

// The height at which a figure is cut for a shot size ("knees", "waist", "chest", "head",
// "face"); false for "full" and any other name.
bool figureCut(u32 framing, const parts::Figure& figure, Num& cut);

// Fits the listed subjects from the eye toward the target: the world point to look at and the
// distance to look from. The key, when asked, names the set of subjects. False when there is
// nothing to frame.
bool subjectsFit(const Space& space, const Props& props, Vec3 eye, Vec3 target, Vec3& fitted,
                 Num& distance, u32* key, const Covering* covering);

// The camera's framing for this tick, into its state block; run after the shot planner.
void cameraFrame(Space& space, Entity& camera);

}  // namespace vk
