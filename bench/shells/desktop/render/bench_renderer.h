// The renderer the drawing benchmarks share: a hidden 640 x 360 window, the graphics layer
// and a started renderer, made once for the whole benchmark program (one GL context).
#pragma once

#include "shells/desktop/render/renderer.h"

namespace zoket::bench {

constexpr int kWidth = 640, kHeight = 360;

// Null when there is no OpenGL 3.3 context here.
Renderer* sharedRenderer();

}  // namespace zoket::bench
