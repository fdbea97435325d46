// The hidden windows of the drawing tests, one a size, and their fixture.
#include "tests/support/gl_window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <deque>

namespace zoket::testing {

namespace {

// One per size; `failure` says why the window or its context could not be made and stays empty
// otherwise.
struct Window {
  int width = 0, height = 0;
  std::string failure;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

struct Video {
  bool tried = false;
  bool noVideo = false;
  std::string failure;
  // Each kept until the process ends; a test process opens one or two.
  std::deque<Window> windows;
};

// SDL is started at most once per process, and a failure is kept, so every later test skips at
// once without trying again.
Video& video() {
  static Video v;
  if (v.tried) return v;
  v.tried = true;
  // The hint has to come before SDL_Init to choose the driver, and the offscreen driver needs no
  // display.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    v.noVideo = true;
    v.failure = SDL_GetError();
  }
  return v;
}

Window& window(Video& v, int width, int height) {
  // An existing window of this size is returned even when it failed, so its failure repeats
  // without a second attempt.
  for (Window& w : v.windows) {
    if (w.width == width && w.height == height) return w;
  }
  // A deque keeps references to earlier windows valid as new ones are added.
  Window& w = v.windows.emplace_back();
  w.width = width;
  w.height = height;
  // These attributes apply to the next window and context created, so they are set before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  w.window =
      SDL_CreateWindow("zoket tests", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!w.window) {
    w.failure = std::string("no window: ") + SDL_GetError();
    return w;
  }
  w.context = SDL_GL_CreateContext(w.window);
  if (!w.context) w.failure = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
  return w;
}

// The log callback that shellDesc gives the layer; each line the layer writes becomes an entry of
// loggedLines().
void collect(const char* line) {
  loggedLines().emplace_back(line);
}

}  // namespace

std::vector<std::string>& loggedLines() {
  static std::vector<std::string> lines;
  return lines;
}

bool logged(const std::string& text) {
  for (const auto& line : loggedLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

gfx::Desc shellDesc() {
  gfx::Desc d;
  d.buffers = 4096;
  d.images = 2048;
  d.pipelines = 256;
  d.views = 4096;
  d.uniformBytes = 32u << 20;
  d.log = collect;
  d.checks = true;
  return d;
}

void GlTest::SetUp() {
  Video& v = video();
  // A process without video skips the test, while a missing window or context below fails it.
  if (v.noVideo) GTEST_SKIP() << "SDL cannot start video here: " << v.failure;
  Window& w = window(v, windowWidth, windowHeight);
  ASSERT_TRUE(w.context) << w.failure;
  ASSERT_EQ(SDL_GL_MakeCurrent(w.window, w.context), 0) << SDL_GetError();
  // Cleared after the context is made current and before setup, so the setup's own log lines stay
  // visible to the test.
  loggedLines().clear();
  ASSERT_TRUE(gfx::setup(desc()));
}

void GlTest::TearDown() {
  // When setup failed there is nothing to shut down or check; otherwise an OpenGL error left over
  // from the test fails it.
  if (!gfx::isSetUp()) return;
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gfx::shutdown();
}

}  // namespace zoket::testing

// The sanitizer build's leak checker reports what Mesa, LLVM and EGL keep until the process
// ends; only those libraries are suppressed, never the project's own code.
extern "C" const char* __lsan_default_suppressions() {
  // Each entry matches by library name, one per line.
  return "leak:libLLVM\n"
         "leak:swrast_dri\n"
         "leak:libgallium\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libglapi\n"
         "leak:libdrm\n";
}
