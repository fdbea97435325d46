// The values of the effect properties, read when a box is drawn: a gradient function made into
// the shader the render interface draws it with, for the size of the box it fills.
#pragma once

#include <vector>

#include "shells/desktop/pages/rml/font_effect.h"
#include "shells/desktop/pages/rml/types.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml::Effects {

// A gradient keeps at most this many colour stops, the first ones.
constexpr int kMaxColourStops = 32;
// Blur and shadow sigmas are held to this many pixels: more costs much and shows nothing new.
constexpr float kMaxSigma = 64;

// One filter as the render interface compiles it.
struct FilterCall {
  String name;
  Dictionary parameters;
};

// A box shadow: its offset, blur sigma, spread and colour, and whether it falls inside the
// padding box (inset) or outside the border box.
struct Shadow {
  Vector2f offset;
  float sigma = 0;
  float spread = 0;
  Colourb colour{0, 0, 0, 255};
  bool inset = false;
};

// What lengths other than px are measured against.
struct Units {
  float dp = 1;    // pixels a dp
  float em = 16;   // the element's font size
  float rem = 16;  // the root's
  Vector2f viewport = {0, 0};
};
// `text` with every length in dp, em, rem, vw or vh written in px, the rest as it was: the
// effect functions below read px and percentages.
String InPixels(const String& text, const Units& units);

// `text` as linear-, radial- or conic-gradient(...) (or their repeating- forms) over a box of
// `size` pixels whose top left is (0, 0): the shader's name and parameters, for geometry whose
// texture coordinates are its pixel positions in the box. False when it is no gradient.
bool Gradient(const String& text, Vector2f size, String& name, Dictionary& parameters);

// A `filter` or `backdrop-filter` list: blur, drop-shadow, opacity, brightness, contrast,
// invert, grayscale, sepia, saturate and hue-rotate; "none" is an empty list. False when any
// part cannot be read.
bool Filters(const String& text, std::vector<FilterCall>& out);

// A `box-shadow` list, outer and inset shadows in the order written; "none" is empty.
bool Shadows(const String& text, std::vector<Shadow>& out);

// A `transform` list over a box of `size` (percentages of translations refer to it), as one
// matrix about the box's origin; "none" is the identity. False when any part cannot be read.
bool Transform(const String& text, Vector2f size, Matrix4f& out);
// A `transform-origin` (one or two keywords, lengths or percentages) in a box of `size`.
bool Origin(const String& text, Vector2f size, Vector2f& out);

// Font effects draw at most this far from their glyphs.
constexpr int kMaxFontEffectWidth = 32;

// A `font-effect` list of glow(outline, blur, x, y, colour), outline(width, colour),
// shadow(x, y, colour) and blur(width, colour), lengths in px, dp or em; "none" is empty. False
// when any part cannot be read.
bool FontEffects(const String& text, float dp_ratio, float em, FontEffectList& out);

Matrix4f Multiply(const Matrix4f& a, const Matrix4f& b);
Matrix4f Translation(float x, float y, float z);
// The projection of a `perspective` of `distance` pixels towards the viewer at the origin.
Matrix4f Perspective(float distance);
// `a` and `b` met `t` of the way as CSS blends transforms of unlike shapes: each taken apart
// into perspective, translation, rotation (a quaternion, met along the sphere), skew and scale,
// those met, and put together again. False when either cannot be taken apart (a matrix that
// flattens space, or one that is not finite).
bool Blend(const Matrix4f& a, const Matrix4f& b, float t, Matrix4f& out);

// The point of the plane z = 0 that `m` takes to `point` (after its divide by w); false when
// none does, as for a matrix that folds the plane to a line or is not finite.
bool Unproject(const Matrix4f& m, Vector2f point, Vector2f& out);

}  // namespace Rml::Effects
