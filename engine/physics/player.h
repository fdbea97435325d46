// The played thing: the entity with a "player" property, moved from the pad once a tick
// after every entity has stepped, its camera, its screen marks, drawn last in every scene
// draw, and the phone layout it asks for; also the rules its movers share with characters'
// walkers and scripts' moves: the steepest slope and degrees as angles.
#pragma once

#include "engine/characters/walk.h"
#include "engine/core/fixed.h"
#include "engine/core/props.h"
#include "engine/core/space.h"

namespace vk {

struct Frame;
struct Arena;

namespace player {

// The control presets; the scene keeps the played one as its play mode.
using Preset = PlayMode;

struct PresetName {
  const char* name;
  Preset preset;
};
inline constexpr PresetName kPresets[] = {
    {"first-person", kPlayFirstPerson}, {"third-person", kPlayThirdPerson},
    {"platformer", kPlayPlatformer},    {"top-down", kPlayTopDown},
    {"driving", kPlayDriving},          {"tactical", kPlayTactical},
};

// The preset "player" names, or none for a missing or unknown word.
Preset presetOf(const Props& props);

// Sets a walker's jump height, air control and steepest slope for the entity's preset.
void tune(Walk& walk, const Props& props);

// A played character's pad input, forward and side each -4096..4096, as its walker's
// intent for the preset. The intent's speed and, but for a first-person character standing
// still, its facing are left as the caller filled them.
void direct(Space& scene, Entity& entity, Preset preset, Num forward, Num side, u16 pressed,
            Walk::Intent& intent);

// Once a tick: chooses the played thing, turns its look, moves it and places its camera.
void step(Space& scene, u16 pressed);

// Every field of the scene's player block from the played entity to the stamina back to
// its start: nothing played, grounded. The pad-moved mark, the steered character and the
// carriers stay.
void reset(Space& scene);

// The played preset's screen marks (the crosshair of the first-person presets); nothing
// while no preset draws any.
void draw(Space& scene, Frame& frame, Arena& arena);

// The phone layout of the played preset: "twin-stick", "stick", a played vehicle's own, or
// null while nothing is played.
const char* layout(const Space& scene);

// The cosine of the steepest slope a mover may walk up, from its `steepest` (degrees,
// default 50); 0, meaning any slope, from 89 degrees on.
Num steepestUp(const Props& props);

// Degrees to an angle, 65536 / 360 to the degree rounded down.
Angle degrees(Num degrees);

// The played thing's view through the camera `cameraId` when that camera follows it: eye
// and target replaced and true. False, leaving them, for any other camera or while the
// player camera holds no value yet.
bool view(const Space& scene, u32 cameraId, Vec3& eye, Vec3& target);

}  // namespace player
}  // namespace vk
