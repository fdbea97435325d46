// The chat line and the menu band: two small built-in scenes the suite drives as overlays,
// their shown state, the chat's slide aside and the band's height. The receiving of records,
// the tick, drawing and the listing of views call these.
#include "engine/core/hash.h"
#include "engine/suite/suite.h"

namespace vk {

using namespace literals;

namespace {

// The chat's strip slides up this far (a fraction of the screen's height) when aside.
constexpr i64 kSlideAside = 2294;
constexpr Num kBandLeast = 573;
constexpr Num kBandMost = 1229;
constexpr Num kDeveloperBandMost = 1638;
constexpr Num kBandShare = 8 * kOne;        // the band is the aspect over 8
constexpr Num kDeveloperBandShare = 22528;  // over 5.5 with the developer row
constexpr Num kMenuNarrowest = 2048;
constexpr Num kMenuReach = 105678;
constexpr Num kMenuLens = 5325;
constexpr Num kMenuNearest = 12288;

}  // namespace

void Suite::chatLoaded() {
  if (chatBox.remote != 0) {
    chatScene.setText("hint"_h, "text"_h, "Select to talk \xc2\xb7 Menu to close");
  }
  const Entity* camera = chatScene.find("camera"_h);
  if (camera != nullptr) {
    chatBox.eye = camera->props.vec3("eye"_h, Vec3{0, 0, 3 * kOne});
    chatBox.target = camera->props.vec3("target"_h, Vec3{});
    chatBox.focal = camera->props.num("focal"_h, 7094);
  }
}

Entity* Suite::chatField() {
  return chatBox.loaded != 0 ? chatScene.firstOf("field"_h) : nullptr;
}

void Suite::chatActive() {
  Entity* field = chatField();
  if (field == nullptr) return;
  const Num active = chatBox.shown != 0 ? kOne : 0;
  chatScene.set(field->id, "active"_h, &active, 1);
}

void Suite::chat(bool show) {
  if (show != (chatBox.shown != 0)) {
    chatBox.aside = 0;
    chatBox.slide = 0;
  }
  chatBox.shown = show && chatBox.loaded != 0 ? 1 : 0;
  chatActive();
}

Num Suite::chatSlide() const {
  const i64 t = i64{chatBox.slide} * kOne / kSlideTicks;
  i64 a = (t * kSlideAside) >> 12;
  a = (a * t) >> 12;
  return static_cast<Num>(((12288 - 2 * t) * a) >> 12);
}

Num Suite::chatShown() const {
  return kOne - chatSlide();
}

void Suite::chatStep(const Moment&) {}

// Typing into the chat line, its keys, pointer moves over the band and the menu's items wait
// for the chat's field and the menu's panels.
void Suite::type(const char*) {}

void Suite::typeKey(ChatKey) {}

void Suite::pointer(Num, Num, Num) {}

void Suite::menuDo(u32) {}

void Suite::menu(bool show) {
  if (menuBand.loaded == 0) return;
  if (show) {
    if (chatBox.shown != 0) {
      chatBox.aside = 0;
      chatBox.slide = 0;
      chatBox.shown = 0;
      chatActive();
    }
    menuBand.shown = 1;
    menuBand.gathered = 0;
    menuBand.hideTimer = kHideTicks;
    menuBand.idle = 0;
  } else {
    menuBand.shown = 0;
    menuBand.gathered = 0;
    menuBand.hideTimer = 0;
    menuBand.idle = 0;
    menuBand.confirmTimer = 0;
  }
}

Num Suite::menuHeight() const {
  if (developer != 0) return divClamp(aspect, kDeveloperBandShare, kBandLeast, kDeveloperBandMost);
  return divClamp(aspect, kBandShare, kBandLeast, kBandMost);
}

void Suite::menuFit() {
  if (menuBand.loaded == 0) return;
  const Num band = menuHeight();
  menuScene.aspect = divNum(aspect, band);
  const Num c = menuScene.aspect > kMenuNarrowest ? menuScene.aspect : kMenuNarrowest;
  Num z = divNum(kMenuReach, mulNum(c, kMenuLens));
  if (z < kMenuNearest) z = kMenuNearest;
  const Entity* camera = menuScene.find("camera"_h);
  if (camera == nullptr || camera->props.vec3("eye"_h, Vec3{}).z == z) return;
  const Num eye[3] = {0, 0, z};
  menuScene.set("camera"_h, "eye"_h, eye, 3);
}

bool Suite::menuKeys(u16) {
  return false;
}

void Suite::menuStep(const Moment&) {}

void Suite::menuHide(u32 entity, bool hidden) {
  if (menuBand.loaded == 0) return;
  const Num value = hidden ? kOne : 0;
  menuScene.set(entity, "hidden"_h, &value, 1);
}

bool Suite::menuWanted() const {
  return menuBand.loaded != 0 && (menuBand.shown != 0 || menuBand.hideTimer > 0);
}

}  // namespace vk
