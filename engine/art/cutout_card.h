// A cut-out part's card, cut from its picture by the picture's own alpha: the picture as the
// cards read it (with its optional alpha block), a coarse lattice of its alpha, marching
// squares over that lattice, and the points of the card, bent along its limb and coloured
// from the picture's colour grid.
#pragma once

#include "engine/core/fixed.h"
#include "engine/look/pictures.h"

namespace vk {

struct Dyn;

// Alpha at or above this is inside the card.
constexpr int kInsideAlpha = 140;

// A "VKI1" picture with the alpha block that may follow it: "VKIA", u16 width and height,
// then width x height alpha bytes, rows from the top.
struct CardPicture {
  parts::PictureBytes bytes;
  const u8* alpha = nullptr;  // null when the picture has no usable alpha block
  u16 alphaWidth = 0;
  u16 alphaHeight = 0;
};

// Reads a picture for a card: false when it is not a usable picture. The alpha block counts
// only when its head fits, its magic matches, both sizes are above 1 and its bytes fit; every
// size is formed in 64 bits against the asset's size.
bool readCardPicture(const u8* bytes, u64 size, CardPicture& out);

// The picture's alpha on a lattice of `columns` x `rows` points over the card.
struct Sampler {
  const CardPicture* picture = nullptr;
  i32 columns = 2, rows = 2;
  i32 stepX = 1, stepY = 1;  // alpha-block pixels between lattice points
  u8 textureMode = 0;        // 1: the texture's alpha, 0: the alpha block's

  // The alpha at a lattice point; 0 outside the lattice.
  int alpha(int row, int column) const;
  // The card coordinates (0..4096) of a lattice column and row; outside the lattice the first
  // and last ones are mirrored about the card's edges.
  Num u(int column) const;
  Num v(int row) const;
};

// The card of one part, relative to the part's pivot.
struct Card {
  Num left = 0, bottom = 0, width = 0, height = 0;
  u8 bent = 0;
  Num bend = 0;        // whole degrees, as a Num
  Num ux = 0, uy = 0;  // unit direction from the pivot to the tip
  Num length = 0;      // pivot to tip
};

// Where a limb of `length` bent by `whole` degrees in all carries the point `s` along it, its
// turn there having cosine `c` and sine `sn`: along the arc when the bend is 1.5 degrees or
// more, else straight on.
void limbArc(i64 length, i64 s, i64 whole, i64 c, i64 sn, i64& along, i64& across);

// Turns card coordinates into the vertices of a mesh.
struct Emit {
  Dyn* mesh = nullptr;
  u16* uv = nullptr;  // a (u, v) pair per vertex, or null
  const CardPicture* picture = nullptr;
  Card card;

  // Adds the vertex at card coordinates (u, v) (clamped to 0..1) and gives its index.
  u16 point(Num u, Num v);
};

// Marching squares over the lattice padded with a ring of outside points: counts the vertices
// and triangles of the inside region, and emits them when `emit` is given. Full cells merge
// along rows up to `mergeLimit` cells at a time. Counting and emitting walk alike, so a count
// sizes the mesh for the emitting call.
void march(const Sampler& sampler, int mergeLimit, Emit* emit, int& vertices, int& triangles);

}  // namespace vk
