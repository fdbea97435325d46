// The values of the effect properties, read when a box is drawn: a gradient function made into
// the shader the render interface draws it with, for the size of the box it fills.
#pragma once

#include <vector>

#include "shells/desktop/pages/rml/types.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml::Effects {

// A gradient keeps at most this many colour stops, the first ones.
constexpr int kMaxColourStops = 32;

// `text` as linear-, radial- or conic-gradient(...) (or their repeating- forms) over a box of
// `size` pixels whose top left is (0, 0): the shader's name and parameters, for geometry whose
// texture coordinates are its pixel positions in the box. False when it is no gradient.
bool Gradient(const String& text, Vector2f size, String& name, Dictionary& parameters);

}  // namespace Rml::Effects
