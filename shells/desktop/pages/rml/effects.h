// The values of the effect properties, read when a box is drawn: a gradient function made into
// the shader the render interface draws it with, for the size of the box it fills.
#pragma once

#include <vector>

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

// A box shadow: its offset, blur sigma, spread and colour.
struct Shadow {
  Vector2f offset;
  float sigma = 0;
  float spread = 0;
  Colourb colour{0, 0, 0, 255};
};

// `text` as linear-, radial- or conic-gradient(...) (or their repeating- forms) over a box of
// `size` pixels whose top left is (0, 0): the shader's name and parameters, for geometry whose
// texture coordinates are its pixel positions in the box. False when it is no gradient.
bool Gradient(const String& text, Vector2f size, String& name, Dictionary& parameters);

// A `filter` or `backdrop-filter` list: blur, drop-shadow, opacity, brightness, contrast,
// invert, grayscale, sepia, saturate and hue-rotate; "none" is an empty list. False when any
// part cannot be read.
bool Filters(const String& text, std::vector<FilterCall>& out);

// A `box-shadow` list (the `inset` ones are not drawn and are left out); "none" is empty.
bool Shadows(const String& text, std::vector<Shadow>& out);

}  // namespace Rml::Effects
