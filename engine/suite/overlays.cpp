// The chat line and the menu band: two small built-in scenes the suite drives as overlays,
// their shown state, the chat's slide aside and the band's height. The receiving of records,
// the tick, drawing and the listing of views call these.
#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/pad.h"
#include "engine/core/space.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "engine/words/ui.h"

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

constexpr i32 kNoteTicks = 360;
constexpr i32 kIdleTicks = 1200;

// The account button's label: the signed-in name, or "Sign In" for nobody.
void showAccount(Suite& s) {
  // Called again whenever a sign-out confirmation runs out or is cancelled, so the label returns
  // from "Sign Out".
  s.menuScene.setText("account-label"_h, "text"_h,
                      s.menuBand.signedIn != 0 ? s.menuBand.name : "Sign In");
}

// A text record of one typed piece, its zero and room to round up to whole words.
struct TypedText {
  // The text must follow head directly so that an appended property carries its words. The array
  // holds a full piece plus the zero, up to 64 bytes.
  Prop head;
  char text[kTypedPiece + 4] = {};
};

}  // namespace

// The camera read here is the kept base that chatStep moves and zooms while the strip slides; the
// defaults apply when the scene sets none.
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
  // Gives null until the chat scene is loaded, so every caller drops out before touching
  // chatScene.
  return chatBox.loaded != 0 ? chatScene.firstOf("field"_h) : nullptr;
}

void Suite::chatActive() {
  Entity* field = chatField();
  if (field == nullptr) return;
  const Num active = chatBox.shown != 0 ? kOne : 0;
  // The field is active exactly while the chat is shown.
  chatScene.set(field->id, "active"_h, &active, 1);
}

void Suite::chat(bool show) {
  // Only a real change of shown state puts the slide back at rest; showing an already shown chat
  // keeps its slide.
  if (show != (chatBox.shown != 0)) {
    chatBox.aside = 0;
    chatBox.slide = 0;
  }
  // A chat that is not loaded is never marked shown.
  chatBox.shown = show && chatBox.loaded != 0 ? 1 : 0;
  chatActive();
}

Num Suite::chatSlide() const {
  // t is the slide's progress scaled to kOne. The result is 0 at slide 0 and, multiplied by
  // kSlideAside, grows as the slide moves aside.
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
    // The focal is floored at kLeastFocal so v can never be zero.
    const i64 v = i64{chatBox.focal > kLeastFocal ? chatBox.focal : kLeastFocal} * 4 / 3;
    // h is the eye-to-target distance over the scaled focal; the shift is h times the slide share,
    // so eye and target move down together.
    const i64 h = d * kOne / v;
    const Num shift = static_cast<Num>((h * s) >> 12);
    // Dividing the focal by the shown height zooms in as the strip shrinks.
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
    // The count is in words: the text, its zero and padding. Example: n 1 gives 1 word, and n 60
    // gives 16, the whole 64-byte array.
    gathered.head.count = static_cast<u8>((n + 4) / 4);
    chatScene.append(*field, gathered.head);
    n = 0;
    std::memset(gathered.text, 0, sizeof(gathered.text));
  };
  const auto* p = reinterpret_cast<const u8*>(utf8);
  while (*p != 0) {
    const u8 lead = *p;
    // The length comes from the lead byte; a stray continuation byte or a byte from 0xF8 up gets
    // size 0.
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
    // Tab, newline and return become a single space and are dropped right after a space, so runs
    // of line breaks do not stack up spaces.
    if (code == '\t' || code == '\n' || code == '\r') {
      if (endsInSpace) continue;
      static constexpr u8 kSpace = ' ';
      character = &kSpace;
    } else if (code < 32 || code == 127 || (code >= 0xE000 && code <= 0xF8FF)) {
      continue;
    }
    // The substituted space is one byte; any other character keeps its own UTF-8 bytes.
    const int bytes = character == p - size ? size : 1;
    // Flushing before a character would overflow means no multi-byte character is split across two
    // pieces.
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
    // The scroll is clamped to 0..kScrollMost before it is written back.
    const Num kept = static_cast<Num>(scroll < 0 ? 0 : scroll > kScrollMost ? kScrollMost : scroll);
    chatScene.set("transcript"_h, "scroll"_h, &kept, 1);
    return;
  }
  const char* text = field->props.text("text"_h);
  if (text == nullptr || text[0] == 0) return;
  const int length = static_cast<int>(std::strlen(text));
  // The text is cut to fit kLineBytes with its zero, both for the backspace copy and for the sent
  // line.
  const int kept = length < kLineBytes - 1 ? length : kLineBytes - 1;
  if (key == kChatBackspace) {
    int end = kept - 1;
    while (end > 0 && (static_cast<u8>(text[end]) & 0xC0) == 0x80) --end;
    char shorter[kLineBytes];
    std::memcpy(shorter, text, static_cast<u64>(end));
    shorter[end] = 0;
    chatScene.setText(fieldId, "text"_h, shorter);
  } else if (key == kChatReturn) {
    // Return moves the line into chatBox.line for the suite to send, empties the field, brings the
    // strip in and scrolls the transcript back to 0.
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

bool Suite::menuAt(Num x, Num y, Num& mx, Num& my) const {
  const i64 e = menuHeight();
  // The band covers y from -kOne up to 2e - kOne, which maps onto the menu scene's -kOne..kOne.
  // Example: y = 2e - kOne gives my kOne, and y = -kOne gives my -kOne.
  if (y > 2 * e - kOne) return false;
  mx = x;
  my = static_cast<Num>((i64{y} - e + kOne) * kOne / e);
  return true;
}

void Suite::pointer(Num x, Num y, Num given) {
  if (menuBand.loaded == 0 || chatBox.shown != 0) return;
  aspect = given;
  // Any pointer movement keeps a hidden band up for another kHideTicks, even when it misses the
  // band.
  menuBand.hideTimer = kHideTicks;
  Num mx = 0, my = 0;
  if (!menuAt(x, y, mx, my)) return;
  u32 id = 0, action = 0;
  if (ui::hit(menuScene, mx, my, menuScene.aspect, id, action, false) && action != 0) {
    // Hovering only focuses a button that has an action; pressing it happens in menuStep.
    menuScene.focusedPanel = id;
  }
}

void Suite::menuSignedIn(const char* name) {
  const std::size_t n = name != nullptr ? std::strlen(name) : 0;
  // The name is cut to kSignedInBytes - 1 bytes; an empty or null name means signed out.
  const std::size_t kept = n < kSignedInBytes - 1 ? n : kSignedInBytes - 1;
  if (kept > 0) std::memcpy(menuBand.name, name, kept);
  menuBand.name[kept] = 0;
  menuBand.signedIn = kept > 0 ? 1 : 0;
  menuBand.confirmTimer = 0;
  if (menuBand.loaded == 0) return;
  showAccount(*this);
  // Previous, next and home are hidden while nobody is signed in.
  for (u32 button : {"previous"_h, "next"_h, "home"_h}) menuHide(button, kept == 0);
}

void Suite::menuNow(const char* title, const char* detail) {
  if (menuBand.loaded == 0) return;
  menuScene.setText("now"_h, "text"_h, title != nullptr && title[0] != 0 ? title : "Zoket");
  menuScene.setText("detail"_h, "text"_h, detail != nullptr && detail[0] != 0 ? detail : " ");
}

void Suite::menuNote(const char* text) {
  if (menuBand.loaded == 0) return;
  const bool given = text != nullptr && text[0] != 0;
  // A single space keeps the note line from going empty; a given note clears itself after
  // kNoteTicks.
  menuScene.setText("note"_h, "text"_h, given ? text : " ");
  menuBand.noteTimer = given ? kNoteTicks : 0;
}

bool Suite::leaves() {
  // Returns whether B may open the menu: on the wall with nothing sent, only when there is no wall
  // or it is not open.
  if (place == kWall && sent == 0) return wall == nullptr || wall->open == 0;
  const Entity* links = openScene.arena != nullptr ? openScene.firstOf("links"_h) : nullptr;
  // A scene can ask for this itself through a links entity whose back is "leave".
  if (links != nullptr && links->props.name("back"_h, 0) == "leave"_h) return true;
  if (wall == nullptr && homeScene != 0 && place == kElsewhere) return openName == homeScene;
  if (place == kHome && wall == nullptr && sent == 0) return homeScene == 0;
  return false;
}

void Suite::menuDo(u32 action) {
  menuBand.hideTimer = kHideTicks;
  menuBand.idle = 0;
  // Any other action cancels a pending sign-out confirmation and restores the account label.
  if (action != "menu-account"_h && menuBand.confirmTimer > 0) {
    menuBand.confirmTimer = 0;
    showAccount(*this);
  }
  switch (action) {
    case "menu-account"_h:
      if (menuBand.signedIn == 0) {
        queue(Command{8, 4});
      } else if (menuBand.confirmTimer > 0) {
        menuBand.confirmTimer = 0;
        queue(Command{8, 5});
        showAccount(*this);
      } else {
        menuBand.confirmTimer = kNoteTicks;
        menuScene.setText("account-label"_h, "text"_h, "Sign Out");
        // The buffer holds the prefix, a name kept under kSignedInBytes and the suffix.
        char note[kSignedInBytes + 48] = "Signed in as ";
        std::strcat(note, menuBand.name);
        std::strcat(note, " \xc2\xb7 again to sign out");
        menuNote(note);
      }
      break;
    case "menu-next"_h:
      queue(Command{8, 1});
      break;
    case "menu-previous"_h:
      queue(Command{8, 2});
      break;
    case "menu-home"_h:
      queue(Command{8, 3});
      menu(false);
      break;
    case "menu-demos"_h:
      queue(Command{8, 6});
      menu(false);
      break;
    case "menu-web"_h:
      queue(Command{8, 7});
      break;
    case "menu-fullscreen"_h:
      queue(Command{6, 0});
      break;
    case "menu-look"_h:
      queue(Command{2, 0});
      break;
    case "menu-talk"_h:
      menu(false);
      chat(true);
      break;
    case "menu-template"_h: {
      const char* name = templateName(menuBand.templateIndex);
      // Each press moves to the next template, wrapping at the count, even when this one has no
      // name.
      menuBand.templateIndex = (menuBand.templateIndex + 1) % templates();
      if (name == nullptr) break;
      u64 size = 0;
      // A built-in template is looked up by the FNV-1a hash of its name.
      const void* bytes = builtIn(fnv1a(name), size);
      if (bytes != nullptr) show(bytes, size);
      menuNow(name, "a starter template");
      break;
    }
    default:
      break;
  }
}

void Suite::menu(bool show) {
  if (menuBand.loaded == 0) return;
  if (show) {
    // Opening the band closes the chat at once, with no slide.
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
    // Clearing hideTimer as well makes menuWanted false right away.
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
  // The camera's z is kMenuReach over the band's aspect (floored at kMenuNarrowest) times
  // kMenuLens, and never nearer than kMenuNearest, so a wider band brings the camera in.
  Num z = divNum(kMenuReach, mulNum(c, kMenuLens));
  if (z < kMenuNearest) z = kMenuNearest;
  const Entity* camera = menuScene.find("camera"_h);
  // Writes only when z changed, so a steady band sets nothing each tick.
  if (camera == nullptr || camera->props.vec3("eye"_h, Vec3{}).z == z) return;
  const Num eye[3] = {0, 0, z};
  menuScene.set("camera"_h, "eye"_h, eye, 3);
}

bool Suite::menuKeys(u16 pressed) {
  if (menuBand.loaded == 0) return false;
  if (menuBand.shown != 0) {
    if ((pressed & (kPadB | kPadStart)) != 0) {
      menu(false);
    } else {
      // Presses are gathered until menuStep hands them to the menu scene all at once.
      menuBand.gathered = static_cast<u16>(menuBand.gathered | pressed);
      if (pressed != 0) menuBand.idle = 0;
    }
    return true;  // the shown menu takes every button
  }
  // The hidden band opens only with no holds on a settled suite: Start always, B only where
  // leaves() allows.
  if (holds != 0 || !settled()) return false;
  if ((pressed & kPadStart) == 0 && ((pressed & kPadB) == 0 || !leaves())) return false;
  menu(true);
  return true;
}

void Suite::menuStep(const Moment& now) {
  if (menuBand.loaded == 0) return;
  // 1. The developer row follows the flag.
  if (developer != menuBand.developerRow) {
    // Only a change of the developer flag toggles the "dev" row, so it is not rewritten every
    // tick.
    menuHide("dev"_h, developer == 0);
    menuBand.developerRow = developer;
  }
  // 2. The note and the sign-out confirmation run out.
  if (menuBand.noteTimer > 0 && --menuBand.noteTimer == 0) {
    menuScene.setText("note"_h, "text"_h, " ");
  }
  if (menuBand.confirmTimer > 0 && --menuBand.confirmTimer == 0) showAccount(*this);
  // 3. The chat holds the screen; a shown band idles, a hidden one runs its timer down.
  if (chatBox.shown != 0) return;
  if (menuBand.shown != 0) {
    // A shown band closes itself after kIdleTicks ticks without a press.
    if (++menuBand.idle >= kIdleTicks) {
      menu(false);
      return;
    }
  } else {
    // A hidden band keeps stepping only while its hide timer lasts, which is also how long
    // menuWanted keeps it drawn.
    if (menuBand.hideTimer <= 0) return;
    menuBand.hideTimer -= 1;
  }
  // 4. The band moves its focus and presses its focused button itself.
  menuFit();
  // A hidden band is stepped with no buttons, so it can show focus but never presses.
  const u16 pressed = menuBand.shown != 0 ? menuBand.gathered : 0;
  menuBand.gathered = 0;
  menuScene.step(Pad(), pressed, now);
  // An action the menu scene sends out is carried out the same tick.
  if (menuScene.outgoing.action != 0) menuDo(menuScene.outgoing.action);
}

void Suite::menuHide(u32 entity, bool hidden) {
  if (menuBand.loaded == 0) return;
  const Num value = hidden ? kOne : 0;
  menuScene.set(entity, "hidden"_h, &value, 1);
}

bool Suite::menuWanted() const {
  // The band is wanted while shown or while its hide timer runs.
  return menuBand.loaded != 0 && (menuBand.shown != 0 || menuBand.hideTimer > 0);
}

}  // namespace vk
