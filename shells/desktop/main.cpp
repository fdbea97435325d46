// The desktop program's entry: start-up before the window, the window with its OpenGL 3.3
// context (offscreen when there is no display), the audio output, then events and frames
// until the window closes or the process is asked to end.
//
// Options (see shells/desktop/options.h): --assets, --asset-pack, --scene, --space, --mode,
// --date, --time, --lat, --lon, --timelapse, --screenshot, --frames, --size, --fullscreen,
// --listen, --no-listen, --backend, --brand, --no-pair, --open, --chat, --keys, --press,
// --pace, --mute, --midi, --dev, --log.
#include <SDL.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "shells/desktop/render/gfx.h"
#include "shells/desktop/shell.h"
#include "shells/desktop/world.h"

namespace {

constexpr int kIconSide = 64;
constexpr int kAudioRate = 44100;
constexpr int kAudioFrames = 2048;

// The window's icon: a dark disc with a warm ring, RGBA rows from the top.
constexpr std::array<unsigned char, kIconSide * kIconSide * 4> makeIcon() {
  std::array<unsigned char, kIconSide * kIconSide * 4> p{};
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      const int dx = 2 * x + 1 - kIconSide, dy = 2 * y + 1 - kIconSide;
      const int d = dx * dx + dy * dy;
      unsigned char* px = &p[(y * kIconSide + x) * 4];
      if (d > 62 * 62) continue;  // outside: clear
      const bool ring = d > 46 * 46;
      px[0] = ring ? 240 : 24;
      px[1] = ring ? 150 : 26;
      px[2] = ring ? 60 : 40;
      px[3] = 255;
    }
  }
  return p;
}
constexpr auto kIcon64 = makeIcon();

zoket::Shell shell;
int audioChannels = 2;  // as the device opened, before its thread starts

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void audioCallback(void* user, Uint8* stream, int bytes) {
  auto* world = static_cast<zoket::World*>(user);
  zoket::audio(*world, reinterpret_cast<float*>(stream), bytes / (4 * audioChannels),
               audioChannels);
}

// The program's own path, for the asset folder beside it.
std::string ownPath(const char* first) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) return std::string(path, static_cast<std::size_t>(n));
  return first != nullptr ? first : "";
}

SDL_Window* openWindow(const zoket::Options& opt, bool scripted) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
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
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  if (!scripted) flags |= SDL_WINDOW_ALLOW_HIGHDPI;
  if (opt.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* w = SDL_CreateWindow("Zoket", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   opt.width, opt.height, flags);
  if (w == nullptr) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that leaves never ends the program: every send also says MSG_NOSIGNAL.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int early = shell.start(words, ownPath(argc > 0 ? argv[0] : nullptr));
  if (early >= 0) {
    shell.stop();
    return early;
  }
  const bool scripted = shell.scripted;

  // The window: screenshot mode draws offscreen unless a driver is named; without a display
  // the screen still runs offscreen, directed through its port.
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool chosen = named != nullptr && named[0] != 0;
  const bool displayed = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
  bool offscreen = false;
  if (scripted && !chosen) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    shell.unseen = true;
  } else if (!scripted && !chosen && !displayed) {
    offscreen = true;
  }
  SDL_Window* window = offscreen ? nullptr : openWindow(shell.opt, scripted);
  // SDL falls back to its offscreen driver by itself when no display answers.
  const char* got = window != nullptr ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!scripted && !chosen && got != nullptr && std::string(got) == "offscreen") offscreen = true;
  if (!scripted && (window == nullptr || offscreen)) {
    std::fprintf(stderr, "no display: drawing offscreen\n");
    if (window == nullptr) {
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
      window = openWindow(shell.opt, scripted);
    }
  }
  SDL_GLContext context = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
  if (context == nullptr) {
    std::fprintf(stderr, "zoket: can't draw here\n");
    shell.stop();
    return 1;
  }
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kIcon64.data()), kIconSide,
                                         kIconSide, 32, kIconSide * 4, SDL_PIXELFORMAT_RGBA32);
  if (icon != nullptr) {
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
  }
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const bool vsync = driver != "offscreen" && driver != "dummy" && SDL_GL_SetSwapInterval(1) == 0;

  shell.window.toggleFullscreen = [window] {
    const bool on = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  };
  shell.window.clipboard = [] {
    char* text = SDL_GetClipboardText();
    std::string out = text != nullptr ? text : "";
    SDL_free(text);
    return out;
  };
  shell.window.setTitle = [window](const std::string& title) {
    SDL_SetWindowTitle(window, title.c_str());
  };
  auto measure = [&] {
    const Uint32 f = SDL_GetWindowFlags(window);
    if ((f & SDL_WINDOW_MINIMIZED) != 0) {
      shell.width = shell.height = 0;
    } else {
      SDL_GL_GetDrawableSize(window, &shell.width, &shell.height);
    }
    SDL_GetWindowSize(window, &shell.pointsWidth, &shell.pointsHeight);
    shell.fullscreen = (f & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  };
  measure();

  if (!shell.startDrawing()) {
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    shell.stop();
    return 1;
  }

  // Audio: 44100 Hz stereo floats; the callback renders whole requests itself.
  SDL_AudioDeviceID audio = 0;
  if (!scripted) {
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kAudioFrames;
    want.callback = audioCallback;
    want.userdata = shell.world.get();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      audioChannels = have.channels;
    }
    if (audio == 0) {
      std::fprintf(stderr, "no sound: couldn't open the audio output\n");
    } else {
      SDL_PauseAudioDevice(audio, 0);
    }
  }
  // Without an output (or in screenshot mode) the steps play the sound into nothing, so what
  // the engine retires is still freed.
  shell.world->noOutput = audio == 0;
  shell.startOnline();

  // Input: typed text for the whole run, and game pads, which arrive as device events (those
  // already plugged in, too). Without pads the subsystem may not start; the screen goes on.
  SDL_StartTextInput();
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

  // Events and frames. SDL turns SIGINT and SIGTERM into a quit, as closing the window is.
  int code = 0;
  double previous = seconds();
  for (bool running = true; running;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_QUIT) running = false;
      shell.event(e);
    }
    if (!running) break;
    measure();
    const int done = shell.frame(seconds());
    if (done >= 0) {
      code = done;
      break;
    }
    SDL_GL_SwapWindow(window);
    // Without vsync a frame waits out the rest of its 1/60 s rather than spin.
    if (!vsync && !scripted) {
      const double next = previous + 1.0 / 60.0;
      const double now = seconds();
      if (next > now) std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
      previous = std::max(next, now - 1.0 / 60.0);
    }
  }

  // Clean-up: audio first (its thread reads the World), then graphics.
  if (audio != 0) SDL_CloseAudioDevice(audio);
  zoket::gfx::shutdown();
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  // SDL itself is left to the process's end: shutting it down would unload the libraries it
  // opened, whose memory the sanitizer build's leak checker could then no longer name.
  shell.stop();
  return code;
}

// The sanitizer build's leak checker reports what Mesa, LLVM and EGL keep until the process
// ends; only those libraries are passed over, never the program's own code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libLLVM\n"
         "leak:swrast_dri\n"
         "leak:libgallium\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libglapi\n"
         "leak:libdrm\n";
}
