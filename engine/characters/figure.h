// What other subsystems ask of a character entity. Talking heads give a character their face
// and fit its bust to their plan, cameras frame it by its figure and the box above a cut, and
// zones and shared presence read how it moves. Each answers false for anything but a ready
// character, and those that read the model also while its model is to be bound again.
#pragma once

#include "engine/core/fixed.h"

namespace vk {
struct Entity;
}

namespace vk::parts {

// A character's framing points in its model's own space (its pose's terms, before the
// entity's placement).
struct Figure {
  Vec3 top;        // the posed box's centre in x and z, its highest y
  Vec3 base;       // the same centre, the lowest y
  Vec3 eyes;       // the average of the eye bones found
  Vec3 head;       // the first head bone found
  Vec3 shoulders;  // the average of the upper-arm bones found
  Vec3 hips;       // the average of the hip bones found
  Vec3 knees;      // the average of the shin bones found
  u8 found = 0;    // bits of kFigure* for the points known
};

constexpr u8 kFigureEyes = 1;
constexpr u8 kFigureHead = 2;
constexpr u8 kFigureShoulders = 4;
constexpr u8 kFigureHips = 8;
constexpr u8 kFigureKnees = 16;

// A character's size for the played thing's mover and camera: its walker's hip height when
// it is made with legs, else 0.
Num characterSize(const Entity& entity);
// True when the entity is a live character whose model is bound and ready.
bool characterReady(const Entity& entity);
// A head's 52 face values for the character's face bones, and whether it is the level shown.
// Called only on entities for which characterReady holds.
void characterFace(Entity& entity, const i16 values[52], bool shown);
// The bounds of the character's bust pose, when it is ready.
bool characterBust(const Entity& entity, Vec3& least, Vec3& greatest);
// The figure of a ready character from its posed box and bones; false for anything else.
bool characterFigure(const Entity& entity, Figure& figure);
// The box of the character's posed vertices at or above a height, in its own space, its
// floor no higher than the height.
bool characterAbove(const Entity& entity, Num height, Vec3& least, Vec3& greatest);
// How a character with legs moves: running (faster than halfway from its walk to its run
// speed), in the air, and the level way its walk faces.
bool characterMotion(Entity& entity, bool& running, bool& airborne, Vec3& facing);

}  // namespace vk::parts
