// The toolbox the kinds' draw hooks share: how far an entity has faded, its look, a flat card,
// one part of a model, library textures and poses held at a lower rate. Every helper reads
// properties with defaults and answers false or leaves the instance as it was.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/pose.h"

namespace vk {

struct Space;
struct Entity;
struct Arena;
struct Instance;
struct Font;
struct Model;

namespace parts {

// An entity's look; the calling hook sets its own defaults first (typically roughness 140,
// tiling 4096, opacity 255).
struct Look {
  u8 colour[3] = {255, 255, 255};
  u8 unlit = 0;
  u8 additive = 0;
  u32 texture = 0;    // a library picture's name hash, 0 none
  Num tiling = kOne;  // metres the texture takes to repeat, at least 41
  u8 metallic = 0;
  u8 roughness = 140;
  u8 emissive[3] = {0, 0, 0};
  u8 emission = 0;    // 16 per 1.0
  u16 scanlines = 0;  // lines a metre, 0..8000
  u8 flicker = 0;
  u8 bump = 0;       // 64 per 1.0
  u8 opacity = 255;  // 1..255
};

// Which groups of properties `look` reads.
constexpr u8 kLookUnlit = 1;
constexpr u8 kLookAdditive = 2;
constexpr u8 kLookTexture = 4;
constexpr u8 kLookMaterial = 8;
constexpr u8 kLookScreen = 16;

// A pose kept between frames so that it changes only at the scene's pose rate.
struct HeldPose {
  Pose pose;
  i32 step = -1;  // -1 while nothing is held
};

// How visible the entity is now, 0..4096, from "appear", "fadeIn", "until" and "fadeOut".
Num shown(const Space& space, const Entity& e);
// Binds the asset `hash` when named, else the asset "font".
bool openFont(const Space& space, u32 hash, bool named, Font& font);
// A card facing +z, width by height, in one colour; the instance becomes a plain card.
bool plain(Num width, Num height, const u8* colour, Arena& arena, Instance& instance);
// Each channel times k (4096 = 1), clamped to 0..255.
void scaled(const u8* colour, Num k, u8* out);
// Reads the entity's look (after its "material" entity's, so its own properties win).
void look(const Space& space, const Entity& e, u32 colourKey, u8 groups, Look& look);
// The model's part as the instance's mesh, keyed, with its material and, when textured, its
// texture coordinates and maps.
void modelPart(const Model& model, int part, Instance& instance, Arena& arena, bool textured);
// The look's material into the instance; gives the opacity.
u8 material(const Look& look, Instance& instance);
// The RGBA texels of a "VKI1" library picture with their width and height.
bool texels(const Space& space, u32 hash, const u8*& out, u16& width, u16& height);
// The look's texture, when it has one, as the instance's repeating surface.
void surface(const Space& space, const Look& look, Instance& instance);
// The pose to draw: the live one, or the held copy while the pose rate's step lasts.
const Pose& held(const Space& space, HeldPose& holder, const Pose& pose);

}  // namespace parts
}  // namespace vk
