// The shared benchmark renderer.
#include "bench/shells/desktop/render/bench_renderer.h"

#include <SDL.h>

namespace zoket::bench {

// Builds the benchmark program's one renderer on the first call: an offscreen SDL video setup, a
// hidden window with an OpenGL 3.3 core context, the graphics layer with fixed pool sizes, then a
// started renderer. Any failed step gives null, and the static keeps that result, so later calls
// return it without trying again.
Renderer* sharedRenderer() {
  static Renderer* started = []() -> Renderer* {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("zoket bench", 0, 0, kWidth, kHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr || SDL_GL_CreateContext(window) == nullptr) return nullptr;
    gfx::Desc d;
    d.buffers = 4096;
    d.images = 2048;
    d.pipelines = 256;
    d.views = 4096;
    // 32u << 20 is 33,554,432 bytes, or 32 MiB, for uniforms.
    d.uniformBytes = 32u << 20;
    if (!gfx::setup(d)) return nullptr;
    auto* r = new Renderer;
    r->on = true;
    return r->start() ? r : nullptr;
  }();
  return started;
}

}  // namespace zoket::bench
