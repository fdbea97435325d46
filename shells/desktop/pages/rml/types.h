// The page engine's small value types: vectors, rectangles, colours, the column-major matrix,
// the vertex that geometry is made of, the handles a render interface gives out, and the
// colour stops of a gradient. Everything the engine and its render interface pass each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Rml {

using byte = unsigned char;
using String = std::string;
template <typename T>
using Vector = std::vector<T>;
template <typename T>
using Span = std::span<T>;

struct Vector2f {
  float x = 0, y = 0;
  friend bool operator==(const Vector2f&, const Vector2f&) = default;
};

struct Vector2i {
  int x = 0, y = 0;
  friend bool operator==(const Vector2i&, const Vector2i&) = default;
};

// Pixels from p0 (inclusive) to p1 (exclusive) on each axis.
struct Rectanglei {
  Vector2i p0, p1;
  static Rectanglei FromCorners(Vector2i top_left, Vector2i bottom_right) {
    return {top_left, bottom_right};
  }
  int Left() const { return p0.x; }
  int Top() const { return p0.y; }
  int Right() const { return p1.x; }
  int Bottom() const { return p1.y; }
  friend bool operator==(const Rectanglei&, const Rectanglei&) = default;
};

// Four bytes of colour, straight or premultiplied by alpha as the type says, so the two are
// never mixed up.
template <bool Premultiplied>
struct Colour {
  byte red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Colour&, const Colour&) = default;

  // Each colour byte times alpha / 255, truncated.
  Colour<true> ToPremultiplied() const requires(!Premultiplied) {
    return {static_cast<byte>(red * alpha / 255), static_cast<byte>(green * alpha / 255),
            static_cast<byte>(blue * alpha / 255), alpha};
  }
};
using Colourb = Colour<false>;
using ColourbPremultiplied = Colour<true>;

// A 4 x 4 matrix stored column by column: element (row r, column c) at data()[c * 4 + r].
struct Matrix4f {
  float values[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static Matrix4f Identity() { return {}; }
  const float* data() const { return values; }
  float* data() { return values; }
  float& operator()(int row, int column) { return values[column * 4 + row]; }
  float operator()(int row, int column) const { return values[column * 4 + row]; }
};

// Position in pixels, colour premultiplied, texture coordinate in 0..1 of the texture.
struct Vertex {
  Vector2f position;
  ColourbPremultiplied colour;
  Vector2f tex_coord;
};

// Handles are opaque to the engine; 0 means none.
using CompiledGeometryHandle = std::uintptr_t;
using TextureHandle = std::uintptr_t;
using CompiledFilterHandle = std::uintptr_t;
using CompiledShaderHandle = std::uintptr_t;
using LayerHandle = std::uintptr_t;

enum class ClipMaskOperation : std::uint8_t {
  Set,         // the mask is the shape
  SetInverse,  // the mask is everything outside the shape
  Intersect,   // the mask keeps only what the shape also covers
};

enum class BlendMode : std::uint8_t {
  Blend,    // source over destination
  Replace,  // source in place of destination
};

// A resolved number with the unit it was given in; a gradient's stops arrive as fractions of
// the gradient line.
enum class Unit : std::uint8_t { UNKNOWN, NUMBER, PERCENT, PX };
struct NumericValue {
  float number = 0;
  Unit unit = Unit::UNKNOWN;
  friend bool operator==(const NumericValue&, const NumericValue&) = default;
};

struct ColorStop {
  ColourbPremultiplied color;
  NumericValue position;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};
using ColorStopList = Vector<ColorStop>;

}  // namespace Rml
