// Library pictures ("VKI1"): a grid of colours that the smallest screens draw, blended between
// its points, and an optional RGBA texture over it. The image kind, the panels and the tap
// mapping read them here: whether a picture is good and its shape, how it fits a box, and its
// mesh, subsampled by the view mode.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;
struct Arena;
struct Instance;

namespace parts {

// "VKI1": magic, u16 grid width and height, u16 texture width and height, the grid's RGB
// colours padded to a multiple of 4, then the texture's RGBA texels when the asset holds them.
constexpr u64 kPictureHead = 12;

// The most cells across a picture's mesh has, by view mode (mode 2 by whether a texture
// carries the detail).
constexpr int kPictureCellsLow = 24;
constexpr int kPictureCellsMiddle = 48;
constexpr int kPictureCellsTextured = 8;
constexpr int kPictureCellsPlain = 96;

// A picture read in place; `texture` is null when the asset has none or it is cut short.
struct PictureBytes {
  const u8* grid = nullptr;
  u16 gridWidth = 0;
  u16 gridHeight = 0;
  const u8* texture = nullptr;
  u16 textureWidth = 0;
  u16 textureHeight = 0;
};

// Reads the asset's bytes as a picture: at least 12 bytes, the magic, a grid of at least
// 2 x 2 that the asset holds whole. Sizes are formed in 64 bits so no stated size wraps.
bool readPicture(const u8* bytes, u64 size, PictureBytes& out);

// Height over width: the texture's when there is one, else the grid's.
Num pictureAspect(const PictureBytes& picture);

// True when the named asset is a good picture; then sets `aspect`, else leaves it.
bool pictureShape(const Space& space, u32 name, Num& aspect);

// The size at which a picture of `aspect` is drawn into width x height under the fit named
// ("fill", "contain" or "cover"; any other name fills), and whether it must be cut to the box.
void fitted(u32 fit, Num aspect, Num width, Num height, Num& outWidth, Num& outHeight,
            bool& cropped);

// The named picture as a mesh of width x height centred on the origin, facing +z, into the
// instance, with the texture when it has one; `clip` is null or x0, y0, x1, y1 to cut it to.
// False, the instance untouched, when the picture is not good or the arena is short.
bool picture(const Space& space, u32 name, Num width, Num height, int mode, Arena& arena,
             Instance& instance, const Num* clip);

// The picture's grid size, written once the magic matches; whether it is a good picture.
bool pictureGrid(const Space& space, u32 name, int& width, int& height);

// The entity's old-screen effects ("glow", "scanlines", "flicker") into the instance.
void screen(const Entity& e, Instance& instance);

}  // namespace parts
}  // namespace vk
