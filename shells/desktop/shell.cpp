// The program's start-up and its per-frame order.
#include "shells/desktop/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "shells/desktop/net/layer.h"
#include "shells/desktop/png.h"
#include "shells/desktop/render/gfx.h"
#include "shells/desktop/synth.h"

extern char** environ;

namespace zoket {

namespace {

constexpr std::uint32_t kCapture = 0x31434B56;      // "VKC1"
constexpr std::uint32_t kBundleMagic = 0x314C4B56;  // "VKL1"

// Whether a folder holds the asset folder: its cat model is there and not empty.
bool holdsAssets(const std::string& folder) {
  std::FILE* f = std::fopen((folder + "/cat.vkm").c_str(), "rb");
  if (f == nullptr) return false;
  const bool holds = std::fgetc(f) != EOF;
  std::fclose(f);
  return holds;
}

// The asset folder next to the program (a build tree), else where an install put it relative to
// the program (wherever that install was placed), else the folder the build was installed to.
std::string findAssets(const std::string& self) {
  const std::size_t cut = self.find_last_of("/\\");
  const std::string programFolder =
      cut == std::string::npos ? std::string(".") : self.substr(0, cut);
  for (const std::string& folder :
       {programFolder + "/assets", programFolder + "/" + ZOKET_ASSETS_FROM_PROGRAM}) {
    if (holdsAssets(folder)) return folder;
  }
  return ZOKET_INSTALLED_ASSETS;
}

std::int32_t microsecondsSince(std::chrono::steady_clock::time_point started) {
  return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - started)
                                       .count());
}

}  // namespace

bool openable(const std::string& link) {
  if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) return false;
  for (unsigned char c : link) {
    if (c <= ' ' || c == 127) return false;
  }
  return true;
}

bool spawnOpener(const std::string& program, const std::string& link) {
  std::string p = program, l = link;
  char* argv[] = {p.data(), l.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, p.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Reaped here: the opener hands the link to the browser and ends at once.
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

int Shell::start(const std::vector<std::string>& words, const std::string& self) {
  // 1-3. Options, the key script, screenshot mode and the backend.
  opt = parseOptions(words, stderr, ZOKET_DEFAULT_BACKEND);
  keyScript = parseKeyScript(opt.keys, stderr);
  scripted = opt.screenshotMode();
  choice.useOption = opt.paceFromOption ? 1 : 0;
  choice.optionMode = opt.paceMode;

  // 4-5. The World and its clock.
  world = std::make_unique<World>();
  Clock& clock = world->clock;
  if (!std::isnan(opt.latitude)) clock.latitude = opt.latitude;
  if (!std::isnan(opt.longitude)) clock.longitude = opt.longitude;
  clock.set(opt.date, opt.time);
  if (opt.timelapse > 0 && opt.timelapse != 1) clock.changeSpeed(opt.timelapse);

  // 6-8. The asset folder, the kept folder, the World's start.
  assetsDir = !opt.assets.empty() ? opt.assets : findAssets(self);
  const std::string keptFolder = scripted ? std::string() : Kept::folderFor(opt.backend);
  if (!world->load(assetsDir)) return 1;
  if (!world->begin(keptFolder, opt.brand)) return 1;
  vk::Suite& suite = *world->suite;

  // 9-10. The suite's flags; `--chat` opens the chat with its text typed.
  suite.desktop = 1;
  suite.developer = opt.dev ? 1 : 0;
  if (opt.chatGiven) {
    suite.chat(true);
    suite.type(opt.chat.c_str());
  }

  // 11. The start scene: a place, a built-in scene, or the wall where `init` left the screen.
  const int place = placeNamed(opt.scene);
  vk::u64 size = 0;
  const void* builtIn = vk::Suite::builtIn(vk::fnv1a(opt.scene), size);
  if (place >= 0) {
    suite.jump(place);
  } else if (builtIn != nullptr && opt.scene != "wall") {
    suite.show(builtIn, size);
  } else if (opt.scene != "wall") {
    std::fprintf(stderr, "no scene called %s\n", opt.scene.c_str());
    return 2;
  }
  // 12. A wall slot opened at start; the wall refuses a slot outside 1 to 16.
  if (opt.open != 0 && suite.wall != nullptr) suite.wall->openSlot(opt.open);

  // 13. Automatic pairing only on the wall with no scene file.
  if (opt.scene != "wall" || !opt.space.empty()) opt.pair = false;

  // 14-15. An asset pack and a scene file, kept here because the pool and the suite refer
  // to their bytes in place.
  if (!opt.assetPack.empty()) {
    pack = readFile(opt.assetPack);
    if (world->assetPool->take(pack.data(), pack.size()) != 0) {
      std::fprintf(stderr, "can't take the assets in %s\n", opt.assetPack.c_str());
      return 1;
    }
  }
  if (!opt.space.empty()) {
    shown = readFile(opt.space);
    if (!suite.show(shown.data(), shown.size())) {
      std::fprintf(stderr, "can't show %s\n", opt.space.c_str());
      return 1;
    }
  }

  // 16. Mute and the view mode.
  world->synth->setMuted(opt.mute);
  mode = modeNamed(opt.mode);

  // 17-18. The network layer and the local port.
  net::start();
  if (!opt.listen.empty() && !port.listen(opt.listen)) {
    std::fprintf(stderr, "can't listen on %s (something else has it?): not directable\n",
                 opt.listen.c_str());
  }
  width = opt.width;
  height = opt.height;
  fullscreen = opt.fullscreen;
  return -1;
}

bool Shell::startDrawing() {
  gfx::Desc desc;
  desc.buffers = 4096;
  desc.images = 2048;
  desc.pipelines = 256;
  desc.views = 4096;
  desc.uniformBytes = 32u << 20;
  if (!gfx::setup(desc)) {
    std::fprintf(stderr, "zoket: can't draw here\n");
    return false;
  }
  renderer.on = true;
  // The first frame waits only for the programs it draws with; the rest follow it.
  renderer.programsWhenNeeded = true;
  if (!renderer.start()) {
    std::fprintf(stderr, "zoket: can't draw here\n");
    gfx::shutdown();
    return false;
  }
  drawing = true;
  static constexpr const char* kBackends[] = {"OpenGL", "OpenGL ES", "Direct3D 11",
                                              "Metal",  "Metal",     "Metal",
                                              "WebGPU", "Vulkan",    "nothing"};
  const int b = gfx::backend();
  std::fprintf(stderr, "Zoket: drawing with %s%s\n", b >= 0 && b <= 8 ? kBackends[b] : "?",
               renderer.halfFloats ? " (half floats: bloom)" : "");
  return true;
}

void Shell::startOnline() {
  // The service's notes land in the menu and the chat, and so does a line said without a link.
  online.menuNote = [this](const char* text) { world->suite->menuNote(text); };
  online.menuNow = [this](const char* title, const char* detail) {
    world->suite->menuNow(title, detail);
  };
  online.menuSignedIn = [this](const char* name) { world->suite->menuSignedIn(name); };
  online.chatNote = [this](const char* text) { world->suite->chatNote(text); };
  if (scripted) return;
  online.openLink = [this](const std::string& link) { openLink(link); };
  online.forgetKept = [this] { world->kept.forget(); };
  Online::Start s;
  s.backend = opt.backend;
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) s.name = host;
  s.width = width;
  s.height = height;
  s.brand = opt.brand;
  s.screenshot = scripted;
  s.pair = opt.pair;
  s.resumeWall = opt.scene != "wall";
  online.begin(s, &hub, world->suite.get());
  if (opt.midi) midi.start();
}

void Shell::stop() {
  closePads();
  online.end();
  midi.stop();
  port.close();
  net::stop();
}

void Shell::drainInbound() {
  vk::Suite& suite = *world->suite;
  Link::Message m;
  while (port.next(m)) {
    std::uint32_t magic = 0;
    if (m.bytes.size() >= 4) std::memcpy(&magic, m.bytes.data(), 4);
    // MIDI wire records are the bridge's, whichever way they came.
    if (midi.take(m.connection, m.bytes.data(), m.bytes.size())) continue;
    if (magic == kCapture) {
      captures.push_back(m.connection);
      continue;
    }
    // The suite reads records as 4-byte words, so they are handed over from aligned memory.
    std::vector<std::uint32_t> words((m.bytes.size() + 3) / 4);
    if (!m.bytes.empty()) std::memcpy(words.data(), m.bytes.data(), m.bytes.size());
    const vk::Received r = suite.receive(words.data(), m.bytes.size());
    if ((magic == kBundleMagic || r.inner == kBundleMagic) && drawing) {
      renderer.forgetWrittenOver(*world->assetPool);
    }
    world->kept.keep(r.keep != 0, r.slot, r.inner, m.bytes.data(), m.bytes.size());
    Link::acknowledge(*m.connection, r.result);
  }
}

// The scene the shell paces and counts: the wall's own scene in wall mode, else the open one.
static const vk::Space& paced(const vk::Suite& suite) {
  return suite.wall != nullptr && suite.wallMode() ? suite.wall->scene : suite.openScene;
}

int Shell::stepCount(double now) {
  const vk::Space& heard = paced(*world->suite);
  const pace::Mode paceMode = pace::choose(choice, heard.sceneId, heard.tick, [&] {
    using vk::literals::operator""_h;
    for (int i = 0; i < heard.count; ++i) {
      const vk::Entity& e = heard.slots[i];
      if (e.live != 0 && e.kind == "camera"_h && e.props.name("pace"_h, 0) == "full-frames"_h) {
        return true;
      }
    }
    return false;
  });
  if (scripted) return 1;
  return pacer.ticks(now, paceMode, kMaxSteps, true);
}

void Shell::runSteps(int steps) {
  vk::Suite& suite = *world->suite;
  {
    zoket::midi::MidiHostOf<vk::Suite> host{suite};
    midi.beforeStep(host);
  }
  for (int i = 0; i < steps; ++i) {
    const std::uint16_t held = pulse;
    const int heldTicks = pulseTicks;
    if (pulseTicks > 0 && --pulseTicks == 0) pulse = 0;
    if (mode == 2) {
      const int w = width < 2 ? 1 : width, h = height < 2 ? 1 : height;
      suite.aspect = static_cast<vk::i32>(static_cast<double>(w) / h * 4096.0 + 0.5);
    } else {
      suite.aspect = 5461;  // 4:3
    }
    vk::Pad pad = controllerPad();
    if (heldTicks > 0) pad.buttons |= held;
    world->step(pad);
  }
  zoket::midi::MidiHostOf<vk::Suite> host{suite};
  midi.afterStep(host);
}

void Shell::sendCalls() {
  // Each whole call frame goes to the gateway link, which drops it while not connected: the
  // open scene's own calls first, then the suite's world calls.
  vk::Space& open = world->suite->openScene;
  if (world->suite->watching != 0) {
    open.outboxUsed = 0;
    return;
  }
  for (;;) {
    if (open.outboxUsed < 8) break;  // stray bytes wait for the rest of their frame
    const std::uint32_t length = open.outbox[4] | open.outbox[5] << 8;
    if (length < 8 || length > kCallBytes || length > open.outboxUsed) {
      open.outboxUsed = 0;
      break;
    }
    if (online.uplink) online.uplink->sendCall(open.outbox, length);
    std::memmove(open.outbox, open.outbox + length, open.outboxUsed - length);
    open.outboxUsed = static_cast<vk::u16>(open.outboxUsed - length);
    if (world->suite->watching != 0) {
      open.outboxUsed = 0;
      return;
    }
  }
  std::uint8_t frame[kCallBytes];
  for (int n; (n = world->suite->worldCall(frame, kCallBytes)) > 0;) {
    if (online.uplink) online.uplink->sendCall(frame, static_cast<std::size_t>(n));
    if (world->suite->watching != 0) {
      open.outboxUsed = 0;
      return;
    }
  }
}

void Shell::afterStep() {
  vk::Suite& suite = *world->suite;
  // A scene's go that matched no place is the pending press word, read once: the pairing desk's
  // own press reaches the shell this way.
  const vk::u32 word = suite.goTarget;
  suite.goTarget = 0;
  online.afterStep(word);
  vk::PressMessage press;
  while (suite.takePress(press)) {
    if (online.uplink) online.uplink->sendPress(&press);
  }
  vk::ControlMessage control;
  while (suite.controlled(control)) {
    if (online.uplink) online.uplink->sendControl(control.bytes);
  }
  sendCalls();
  // The kept world, at most once a second and only after a change, replaces its file whole.
  const int kept = suite.worldKept(keeping.data(), kKeepingBytes);
  if (kept > 0) world->kept.keepWorld(keeping.data(), static_cast<std::size_t>(kept));
  char said[kSaidBytes];
  const int n = suite.said(said, kSaidBytes);
  if (n > 0) online.said(said, n);
}

void Shell::openLink(const std::string& link) {
  if (openable(link)) spawnOpener(opener, link);
}

void Shell::menuItem(int item) {
  // Items 1 to 6 are the account's; sign-out (5) forgets the pairing and then, through
  // `forgetKept`, what was kept for this service.
  if (item >= 1 && item <= 6) {
    // Before the link starts there is no pairing to forget, but what was kept still goes.
    if (!online.menuItem(item) && item == 5) world->kept.forget();
    return;
  }
  switch (item) {
    case 7:
      openLink(opt.backend + "/play/");
      break;
    default:
      break;
  }
}

void Shell::obey() {
  vk::Suite& suite = *world->suite;
  Clock& clock = world->clock;
  vk::Command c;
  while (suite.command(c)) {
    switch (c.kind) {
      case 1:
        if (c.value >= 0 && c.value <= 2) mode = c.value;
        break;
      case 2:
        mode = (mode + 1) % 3;
        break;
      case 3:
        clock.shift(c.value);
        break;
      case 4:
        clock.reset();
        break;
      case 5:
        clock.changeSpeed(clock.speed > 1 ? 1 : 600);
        break;
      case 6:
        toggleFullscreen();
        break;
      case 7: {
        // A paste types the clipboard into the open chat.
        const std::string pasted = window.clipboard ? window.clipboard() : std::string();
        if (!pasted.empty()) suite.type(pasted.c_str());
        break;
      }
      case 8:
        if (c.value >= 1 && c.value <= 7) menuItem(c.value);
        break;
      default:
        break;
    }
  }
}

std::string Shell::title() const {
  const vk::Suite& suite = *world->suite;
  const vk::Moment m = world->clock.moment();
  // A scene by name or a sent one is elsewhere, whatever place a sent scene covers.
  const int place = suite.sent != 0 ? int{vk::Suite::kElsewhere} : int{suite.place};
  char text[kTitleLength + 1];
  std::snprintf(text, sizeof text, "Zoket  -  %s  -  %02d:%02d%s  -  as a %s%s%s",
                vk::Suite::name(place), m.hour, m.minute, world->clock.speed > 1 ? " (fast)" : "",
                kModeName[mode], updateNote.empty() ? "" : "  -  ", updateNote.c_str());
  return text;
}

bool Shell::readFramebuffer(int w, int h, std::vector<std::uint8_t>& out, int& readW, int& readH) {
  readW = std::min(w, width);
  readH = std::min(h, height);
  if (readW <= 0 || readH <= 0) return false;
  return gfx::readSwapchain(readW, readH, 3, out);
}

int Shell::draw() {
  vk::Suite& suite = *world->suite;
  // Draw: the renderer's kept meshes stand in for rebuilt ones outside the PS1 look.
  const auto started = std::chrono::steady_clock::now();
  vk::keptMeshes = {};
  if (mode != 0 && drawing) {
    vk::keptMeshes.context = &renderer;
    vk::keptMeshes.has = &Renderer::hasMesh;
  }
  world->draw.position = 0;
  suite.draw(*world->frame, world->draw, mode);
  vk::keptMeshes = {};
  shellStats.drawMicroseconds = microsecondsSince(started);
  shellStats.drawBytes = static_cast<std::int32_t>(world->draw.position);
  shellStats.liveEntities = paced(suite).entities();
  world->viewCount = suite.views(*world->frame, world->views, kMaxWorldViews);
  if (!drawing) return -1;
  // After the first frame is shown, a live run builds the programs it has not used yet, so no
  // later frame stalls on one; a screenshot run ends within a few frames and builds only what
  // they draw with.
  if (!scripted && renderer.frameCount == 1 && !renderer.buildPrograms()) {
    std::fprintf(stderr, "zoket: can't draw here\n");
    return 1;
  }
  // An offscreen screenshot run reads only its last frame: the frames before it step, draw
  // and prepare as any other, but nobody sees them, so the renderer leaves out their passes.
  const bool shot = scripted && frameCount >= opt.frames;
  renderer.frame(*world, mode, 0, width, height,
                 !(scripted && unseen) || shot || !captures.empty());

  // Captures and the screenshot read what was just drawn, before it is shown.
  if (captures.empty() && !shot) return -1;
  std::vector<std::uint8_t> pixels, picture;
  int w = 0, h = 0;
  // A frame whose targets could not be made drew nothing: no capture or screenshot is taken
  // of it, and the tool asking is told so.
  const bool drawn = renderer.drew();
  const bool read = drawn && readFramebuffer(width, height, pixels, w, h);
  if (read) picture = png::encode(pixels.data(), w, h);
  for (const auto& c : captures) {
    if (drawn) {
      Link::reply(*c, picture.data(), picture.size());
    } else {
      Link::acknowledge(*c, -1);
    }
  }
  captures.clear();
  if (!shot) return -1;
  if (!drawn) {
    std::printf("could not draw a picture of %dx%d\n", width, height);
    std::fflush(stdout);
    return 1;
  }
  const bool written = read && png::write(opt.screenshot, picture);
  std::printf("%s %s (%dx%d)\n", written ? "wrote" : "could not write", opt.screenshot.c_str(),
              width, height);
  std::fflush(stdout);
  return written ? 0 : 1;
}

int Shell::frame(double now) {
  vk::Suite& suite = *world->suite;
  net::poll();
  world->clock.serverOffset = port.serverOffset.load();
  drainInbound();
  drainKeys();

  const int steps = stepCount(now);
  runSteps(steps);
  if (!scripted) {
    double fraction = 4096;
    if (!pacer.fullFrames && pacer.last >= 0) {
      const double x = pacer.carry + 0.25;
      fraction = x < 0 ? 0 : std::min(x, 1.0) * 4096.0 + 0.5;
    }
    suite.blendAmount = static_cast<vk::Num>(std::clamp(fraction, 0.0, 4096.0));
  }

  ++frameCount;
  if (opt.pressFrame != 0 && opt.pressFrame == frameCount) {
    pulse |= opt.pressBits;
    pulseTicks = kPulseTicks;
  }
  playKeyScript();

  afterStep();
  obey();

  if (width <= 0 || height <= 0) {
    if (drawing) gfx::commit();
    return -1;
  }
  const int done = draw();
  if (drawing) gfx::commit();
  if (done >= 0) return done;
  if (frameCount % kTitleEvery == 0 && !scripted) {
    lastTitle = title();
    if (window.setTitle) window.setTitle(lastTitle);
  }
  return -1;
}

}  // namespace zoket
