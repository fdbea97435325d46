// A drawing shape's outline turned into convex pieces: flattening curves and arcs into
// polylines, the scanline fill that cuts an outline (and an optional clip outline) into
// trapezoids or grid cells, and the stroker that builds a band of joins and caps along an
// outline. Everything is integer Num arithmetic with 64-bit intermediates, with no heap and
// no recursion: every array has a capacity and a full one raises an overflow flag, after
// which the mesh build tries again at a coarser tolerance.
#pragma once

#include "engine/art/art_read.h"
#include "engine/art/drawing.h"

namespace vk {
struct Arena;
}

namespace vk::drawing {

constexpr u32 kFlatPoints = 16384;
constexpr u32 kFlatSubpaths = 1024;
constexpr u32 kMaxEdges = 16384;
constexpr u32 kMaxBreaks = 32768;
constexpr u32 kMaxActive = 4096;
constexpr u32 kMaxPiecePoints = 60000;
constexpr u32 kMaxPieces = 24000;
constexpr int kMaxGridRows = 256;
constexpr int kMaxGridColumns = 257;

struct Pt {
  Num x = 0, y = 0;
  friend constexpr bool operator==(const Pt&, const Pt&) = default;
};

struct Subpath {
  u32 first = 0;
  u32 count = 0;
  u8 closed = 0;
};

// A flattened outline: polylines, one a subpath, in board units.
struct Flat {
  Pt* points = nullptr;
  Subpath* subpaths = nullptr;
  u32 pointCount = 0, subpathCount = 0;
  u32 pointCapacity = 0, subpathCapacity = 0;
  u8 overflow = 0;

  void clear() {
    pointCount = subpathCount = 0;
    overflow = 0;
  }
};

struct Edge {
  i32 x0 = 0, y0 = 0;  // the low end (the smaller y)
  i32 x1 = 0, y1 = 0;  // the high end
  i8 winding = 0;      // +1 when the outline runs from low to high
  u8 clip = 0;         // 1 for an edge of a clip outline
};

enum PieceTag : u8 { kPieceFill, kPieceStroke };

// A convex polygon of the piece points, drawn as a fan from its first point.
struct Piece {
  u32 first = 0;
  u16 count = 0;
  u8 tag = kPieceFill;
};

// A part's clip transform: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
  Num a = kOne, b = 0, c = 0, d = kOne, tx = 0, ty = 0;
};

// The scratch of one shape's mesh: three outlines (the shape's own, its clip part's, the
// trimmed stretches that are stroked), the fill's edges and sweep arrays and the pieces.
struct Work {
  Flat flats[3];
  Edge* edges = nullptr;
  i32* breaks = nullptr;
  u16* active = nullptr;
  i32* activeX = nullptr;  // three a slot of `active`: at y0, at y1, at the middle
  Pt* piecePoints = nullptr;
  Piece* pieces = nullptr;
  u32 edgeCount = 0, breakCount = 0, piecePointCount = 0, pieceCount = 0;
  u8 overflow = 0;

  Flat& outline() { return flats[0]; }
  Flat& clipOutline() { return flats[1]; }
  Flat& trimmed() { return flats[2]; }
  // Every count and overflow flag to 0.
  void clear();
  // Any of the arrays overflowed.
  bool overflowed() const;
  // Appends one convex polygon as a piece; false (and the overflow flag) without room.
  bool addPiece(const Pt* points, int count, u8 tag);
};

// The work's header is reserved at this size so that its arrays follow at a fixed place.
constexpr u64 kWorkHeader = 192;
static_assert(sizeof(Work) <= kWorkHeader);

// Takes the work and its arrays from the arena in their fixed order; null, with the arena
// given back to where it was, when any does not fit.
Work* takeWork(Arena& arena);

// Replaces the outline's points and subpaths by the shape's, flattened so that no line
// strays more than about `tolerance` board units from its curve.
void flatten(const DrawingState& state, const Shape& shape, Num tolerance, Flat& out);

// Appends an edge for every side of every subpath with points (closed for filling), leaving
// out sides under 2/4096 tall; with `map`, points are mapped first (a clip outline).
void addEdges(Work& work, const Flat& flat, bool clip, const Affine* map = nullptr);
// Appends one edge from a to b unless it is under 2/4096 tall.
void addEdge(Work& work, Pt a, Pt b, bool clip);

// Sweeps the work's edges into convex pieces tagged `tag`: the inside by the non-zero or
// even-odd rule, within the clip edges when `clipped`, cut into grid cells when cell > 0.
void fillEdges(Work& work, bool evenOdd, bool clipped, Num cell, u8 tag);

// The band of half width `half` along an outline, with joins and caps. Mode 0 adds its
// polygons as stroke pieces; mode 1 adds them as edges that all wind one way, to be filled
// by the non-zero rule with a clip.
struct Stroker {
  Work& work;
  Num half = 0;
  u8 join = kJoinMiter;
  u8 cap = kCapButt;
  Num miterLimit = 4 * kOne;
  Num tolerance = 1;
  u8 mode = 0;
  Num cell = 0;

  explicit Stroker(Work& w) : work(w) {}

  void piece(const Pt* points, int count);
  void joinAt(Pt p, Num ux0, Num uy0, Num ux1, Num uy1);
  void capAt(Pt p, Num ux, Num uy);
  void fan(Pt p, Num startAngle, Num sweep);
  // Strokes every subpath of at least two points; closed ones join round, open ones cap.
  void stroke(const Flat& flat);
};

// The stretches of `flat` from start to end (fractions of its length, turned by offset)
// as open subpaths of `out`.
void trim(const Flat& flat, Num start, Num end, Num offset, Flat& out);

// The length of (dx, dy) in the same units, for any 64-bit components below 2^62.
i64 hypot64(i64 dx, i64 dy);

}  // namespace vk::drawing

namespace vk {
struct Dyn;
}

namespace vk::drawing {

// One shape's mesh as the drawing's draw asks for it.
struct MeshJob {
  const DrawingState* state = nullptr;
  const Shape* shape = nullptr;
  int order = 0;      // the shape's place k in the draw order
  Num layerStep = 0;  // z between two shapes
  Num tolerance = 1;  // board units
  Num width = 0;      // the effective stroke width, board units
  Num trimStart = 0, trimEnd = kOne, trimOffset = 0;
  Paint fill, stroke;  // the effective paints
  bool clipped = false;
  Affine clip;  // the clip part's shapes into the shape's part
  u8 mode = 0;  // the view mode, for the stamp
};

enum class MeshResult : u8 {
  kMesh,     // the mesh is in the arena
  kNothing,  // nothing to draw for this shape; the next may draw
  kStop,     // the arena is short: this entity draws no more shapes this frame
};

// The size of the grid cells that let colours and bones vary inside a shape, 0 for none.
Num cellSize(const DrawingState& state, const Shape& shape, const Paint& fill);
// The colour of a paint at a point (a colour's own, or the gradient's there).
void paintColour(const DrawingState& state, const Paint& paint, Pt p, u8 rgb[3]);
// The two bones of a point of the shape and the second's weight, 0..255.
void pointBones(const DrawingState& state, const Shape& shape, Pt p, u8& a, u8& b, u8& weight);
// A fold of everything the job's mesh depends on, never 0.
u32 meshStamp(const MeshJob& job);
// Builds the shape's mesh into the arena, compacted over its scratch.
MeshResult buildMesh(Arena& arena, const MeshJob& job, Dyn& out);
// The clip part's shapes, flattened into the work's second outline and added as clip edges.
void addClipEdges(Work& work, const DrawingState& state, int clipPart, Num tolerance,
                  const Affine& map);

}  // namespace vk::drawing
