// How the shell drives pairing and the gateway link: the start-up steps that make and wire them,
// the reactions to pairing changes, the desk's frame step and the account items of the menu.
// Main thread only.
#include "shells/desktop/net/online.h"

#include <cstdio>
#include <utility>

#include "engine/suite/suite.h"
#include "shells/desktop/net/layer.h"

namespace {

// Both go into every pairing request's body as "platform" and "tier"; the tier is also handed to
// the gateway link.
constexpr char kPlatform[] = "linux";
constexpr char kTier[] = "hi";
constexpr double kUpdateEvery = 86400;  // seconds of run time between update lines

constexpr char kSignInBrowser[] = "Sign in in your browser: this screen is yours once you have";
constexpr char kAskingCode[] = "Asking Zoket for a code…";
constexpr char kSignedOut[] = "Signed out: this computer isn't anyone's screen now";
constexpr char kNotConnected[] =
    "Not connected to Zoket: this screen isn't added to anyone's yet, or it's offline.";
constexpr char kNoBackend[] =
    "Zoket: no usable service address (https, or http to this computer): not pairing or "
    "connecting\n";

// Every status line goes to standard error behind the prefix, with control bytes replaced, so text
// from the service cannot split the line or start a terminal control sequence.
void line(const std::string& text) {
  std::fprintf(stderr, "Zoket: %s\n", printable(text).c_str());
}

}  // namespace

// Works byte by byte, so UTF-8 sequences pass unchanged because their bytes are all 128 or above;
// newline and tab are replaced too. Example: "a\nb" becomes "a?b".
std::string printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

// Going through `end` destroys the link before the pairing, because the link's token callback
// reads the pairing.
Online::~Online() {
  end();
}

// The callbacks below capture `this`, so this object must outlive the pairing and the link; `end`
// destroys both first.
void Online::begin(const Start& start, net::Hub* hub, vk::Suite* theSuite) {
  suite = theSuite;
  screenshot = start.screenshot;
  pairing = std::make_unique<Pairing>(start.backend, kPlatform, kTier, start.name, start.width,
                                      start.height, start.brand);
  uplink = std::make_unique<Uplink>(start.backend, hub, kTier);
  uplink->resumeWall = start.resumeWall ? 1 : 0;

  // The link asks for the token each time it needs one, so a sign-out or a new pairing takes
  // effect without rewiring; the token is empty outside Added and Unreachable.
  uplink->token = [this] { return pairing ? pairing->credential() : std::string(); };
  uplink->changed = [this] { line(uplink->status); };
  uplink->unpaired = [this] {
    if (pairing) pairing->startAutoPair(true);
  };
  uplink->update = [this](const std::string& words, const std::string& url) {
    updateNote = "a new Zoket is available";
    const double now = net::steadySeconds();
    // `updateNote` changes on every notice, but the chat note and the line are throttled: with the
    // last one at run time 100, a notice at 50000 is dropped and one at 86500 goes out.
    if (updateNoteAt >= 0 && now - updateNoteAt < kUpdateEvery) return;
    updateNoteAt = now;
    const std::string text = printable(url.empty() ? words : words + " " + url);
    if (chatNote) chatNote(text.c_str());
    line(text);
  };
  uplink->tooOld = [this](const std::string& detail, const std::string& url) {
    updateNote = "update Zoket to keep using it";
    line(detail + " " + url);
    if (pairing) pairing->tooOld(detail, url);
  };

  pairing->changed = [this] { onPairingChange(); };
  // With the state still NotChecked this starts and stops nothing: it only steers the desk, logs
  // the state text and clears the menu's signed-in item.
  onPairingChange();
  if (screenshot) return;
  // The notice carries its own prefix and newline, so it bypasses `line`; the pairing stays
  // NotChecked.
  if (!Pairing::usable(start.backend)) {
    std::fputs(kNoBackend, stderr);
    return;
  }
  pairing->startAutoPair(start.pair);
}

// Runs synchronously inside `Pairing::set`, so whatever it does to the pairing happens before that
// caller continues.
void Online::onPairingChange() {
  if (!pairing || !uplink) return;
  const PairingState state = pairing->state;
  // Unreachable still counts as signed in because a token is held: the link is started and the
  // menu shows the owner.
  const bool signedIn = state == PairingState::Added || state == PairingState::Unreachable;
  if (signedIn) {
    if (!screenshot) uplink->start();
  } else if (state != PairingState::NotChecked) {
    uplink->stop();
  }
  pairing->steer(suite);
  line(pairing->stateText);
  if (menuSignedIn) {
    const std::string name = printable(pairing->owner.empty() ? "Signed In" : pairing->owner);
    menuSignedIn(signedIn ? name.c_str() : nullptr);
  }
  // `signInWanted` is spent on the first code shown after the menu asked, so later changes while
  // Waiting do not reopen the browser.
  if (state == PairingState::Waiting && !pairing->desk.qr.empty() && signInWanted) {
    signInWanted = false;
    if (openLink) openLink(pairing->desk.qr);
    if (menuNote) menuNote(kSignInBrowser);
  }
}

void Online::afterStep(std::uint32_t pendingLink) {
  if (!pairing || suite == nullptr) return;
  if (pendingLink == kDeskPress) pairing->here();
  pairing->applyTo(*suite);
}

void Online::said(const char* text, std::int32_t length) {
  if (length == 0) return;
  // A zero-length line is dropped silently; a line the link refuses, or any line when there is no
  // link, becomes a chat note.
  if (uplink && uplink->sendSaid(text, length)) return;
  if (chatNote) chatNote(kNotConnected);
}

bool Online::menuItem(int item) {
  if (!pairing) return false;
  switch (item) {
    case 1:
    case 2:
      // Item 1 flicks forward and item 2 back; a failure note goes to `menuNote`, a result to
      // `menuNow`.
      pairing->flick(item == 1 ? 1 : -1, [this](const std::string& title, const std::string& detail,
                                                const std::string& note) {
        if (!note.empty()) {
          if (menuNote) menuNote(note.c_str());
        } else if (menuNow) {
          menuNow(printable(title).c_str(), printable(detail).c_str());
        }
      });
      return true;
    case 3:
      pairing->open("/start");
      if (menuNow) menuNow("Home", nullptr);
      return true;
    case 4:
      // When a code is already on show, the browser just reopens it; otherwise a user request
      // starts and `onPairingChange` opens the browser once the code arrives.
      if (pairing->state == PairingState::Waiting && !pairing->desk.qr.empty()) {
        if (openLink) openLink(pairing->desk.qr);
        if (menuNote) menuNote(kSignInBrowser);
      } else {
        signInWanted = true;
        pairing->begin();
        if (menuNote) menuNote(kAskingCode);
      }
      return true;
    case 5:
      pairing->forget();
      if (forgetKept) forgetKept();
      if (menuNote) menuNote(kSignedOut);
      return true;
    case 6:
      pairing->open("/demos");
      return true;
    default:
      return false;
  }
}

// Pending guarded callbacks of the pairing then find its liveness ended and do nothing.
void Online::end() {
  uplink.reset();
  pairing.reset();
}
