// The chat line and the menu band: two small built-in scenes the suite drives as overlays,
// their shown state, the chat's slide aside and the band's height. The receiving of records,
// the tick, drawing and the listing of views call these.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/space.h"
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
// The chat's strip is this wide a share of the screen.
constexpr i64 kChatStripWidth = 1413;
constexpr Num kLeastFocal = 205;
// Typed text reaches the field in pieces of at most this many bytes.
constexpr int kTypedPiece = 60;
constexpr i64 kScrollStep = 655360;    // 160 lines
constexpr i64 kScrollMost = 81920000;  // 20000 lines

// A text record of one typed piece, its zero and room to round up to whole words.
struct TypedText {
  Prop head;
  char text[kTypedPiece + 4] = {};
};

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

void Suite::chatStep(const Moment& now) {
  // 1. The slide moves a tick toward aside or in.
  const bool wasResting = chatBox.slide == 0 && chatBox.aside == 0;
  if (chatBox.aside != 0) {
    if (chatBox.slide < kSlideTicks) chatBox.slide += 1;
  } else if (chatBox.slide > 0) {
    chatBox.slide -= 1;
  }
  const i64 s = chatSlide();
  const i64 height = kOne - s;

  // 2. The strip's aspect.
  chatScene.aspect = static_cast<Num>(((i64{aspect} * kChatStripWidth) >> 12) * kOne / height);
  if (chatBox.loaded == 0) return;

  // 3. Aside, the camera zooms so the chat's bottom keeps its size and moves down with it;
  // the tick the slide comes fully in puts the kept camera back.
  if (!wasResting || chatBox.slide != 0 || chatBox.aside != 0) {
    const Vec3 eye = chatBox.eye, target = chatBox.target;
    const i64 d = length(Vec3{target.x - eye.x, target.y - eye.y, target.z - eye.z});
    const i64 v = i64{chatBox.focal > kLeastFocal ? chatBox.focal : kLeastFocal} * 4 / 3;
    const i64 h = d * kOne / v;
    const Num shift = static_cast<Num>((h * s) >> 12);
    const Num focal = static_cast<Num>(i64{chatBox.focal} * kOne / height);
    const Num movedEye[3] = {eye.x, eye.y - shift, eye.z};
    const Num movedTarget[3] = {target.x, target.y - shift, target.z};
    chatScene.set("camera"_h, "focal"_h, &focal, 1);
    chatScene.set("camera"_h, "eye"_h, movedEye, 3);
    chatScene.set("camera"_h, "target"_h, movedTarget, 3);
  }
  chatScene.step(Pad(), 0, now);
}

void Suite::type(const char* utf8) {
  if (chatBox.loaded == 0 || chatBox.shown == 0 || utf8 == nullptr) return;
  Entity* field = chatField();
  if (field == nullptr) return;
  TypedText gathered;
  gathered.head.key = "text"_h;
  gathered.head.type = kPropText;
  int n = 0;
  bool endsInSpace = false;
  auto flush = [&] {
    if (n == 0) return;
    gathered.text[n] = 0;
    gathered.head.count = static_cast<u8>((n + 4) / 4);
    chatScene.append(*field, gathered.head);
    n = 0;
    std::memset(gathered.text, 0, sizeof(gathered.text));
  };
  const auto* p = reinterpret_cast<const u8*>(utf8);
  while (*p != 0) {
    const u8 lead = *p;
    const int size = lead < 0x80                    ? 1
                     : lead >= 0xC0 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF7 ? 4
                                                    : 0;
    bool whole = size > 0;
    u32 code = size == 1 ? lead : size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
    for (int i = 1; whole && i < size; ++i) {
      whole = p[i] >= 0x80 && p[i] <= 0xBF;  // a zero ends the text here too
      code = (code << 6) | (p[i] & 0x3F);
    }
    if (!whole) {
      ++p;  // a byte that starts nothing is skipped alone
      continue;
    }
    const u8* character = p;
    p += size;
    if (code == '\t' || code == '\n' || code == '\r') {
      if (endsInSpace) continue;
      static constexpr u8 kSpace = ' ';
      character = &kSpace;
    } else if (code < 32 || code == 127 || (code >= 0xE000 && code <= 0xF8FF)) {
      continue;
    }
    const int bytes = character == p - size ? size : 1;
    if (n + bytes > kTypedPiece) flush();
    std::memcpy(gathered.text + n, character, static_cast<u64>(bytes));
    n += bytes;
    endsInSpace = gathered.text[n - 1] == ' ';
    if (n == kTypedPiece) flush();
  }
  flush();
}

void Suite::typeKey(ChatKey key) {
  if (chatBox.loaded == 0) return;
  if (key == kChatEscape) {
    if (chatBox.shown != 0) chat(false);
    return;
  }
  Entity* field = chatField();
  if (chatBox.shown == 0 || field == nullptr) return;
  const u32 fieldId = field->id;
  if (key == kChatUp || key == kChatDown) {
    const Entity* transcript = chatScene.find("transcript"_h);
    if (transcript == nullptr) return;
    i64 scroll = transcript->props.num("scroll"_h, 0);
    scroll += key == kChatUp ? kScrollStep : -kScrollStep;
    const Num kept = static_cast<Num>(scroll < 0 ? 0 : scroll > kScrollMost ? kScrollMost : scroll);
    chatScene.set("transcript"_h, "scroll"_h, &kept, 1);
    return;
  }
  const char* text = field->props.text("text"_h);
  if (text == nullptr || text[0] == 0) return;
  const int length = static_cast<int>(std::strlen(text));
  const int kept = length < kLineBytes - 1 ? length : kLineBytes - 1;
  if (key == kChatBackspace) {
    int end = kept - 1;
    while (end > 0 && (static_cast<u8>(text[end]) & 0xC0) == 0x80) --end;
    char shorter[kLineBytes];
    std::memcpy(shorter, text, static_cast<u64>(end));
    shorter[end] = 0;
    chatScene.setText(fieldId, "text"_h, shorter);
  } else if (key == kChatReturn) {
    std::memcpy(chatBox.line, text, static_cast<u64>(kept));
    chatBox.line[kept] = 0;
    chatBox.length = kept;
    chatScene.setText(fieldId, "text"_h, "");
    chatBox.aside = 0;
    const Num end = 0;
    chatScene.set("transcript"_h, "scroll"_h, &end, 1);
  }
}

void Suite::chatNote(const char* text) {
  if (chatBox.loaded == 0) return;
  chatScene.setText("status"_h, "text"_h, text != nullptr ? text : "");
}

// Pointer moves over the band and the menu's items wait for the menu's panels.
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
