// The pairing desk: keeps the seven desk texts of the "Add this screen" place (and of the
// wall's copy) in step with the pairing, moves the suite to the desk when the user asked to
// pair and away once the screen was added, and reacts to a press on the desk. The shell calls
// `applyTo` every frame and `steer` on every pairing change; main thread only.
#include <string>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "engine/suite/wall.h"
#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/pairing.h"

namespace {

using vk::literals::operator""_h;

// The desk's things, the width each text is padded to with blanks (0: not padded).
struct DeskThing {
  vk::u32 id;
  std::size_t width;
};
constexpr DeskThing kTitle = {"title"_h, 15};
constexpr DeskThing kHow = {"how"_h, 39};
constexpr DeskThing kLink = {"link"_h, 40};
constexpr DeskThing kEnter = {"enter"_h, 9};
constexpr DeskThing kCode = {"code"_h, 9};
constexpr DeskThing kStatus = {"status"_h, 63};
constexpr DeskThing kQr = {"qr"_h, 0};

constexpr vk::u32 kText = "text"_h;
constexpr vk::u32 kHidden = "hidden"_h;
constexpr vk::u32 kFrontDesk = "front-desk"_h;
constexpr vk::u32 kDeskFace = "desk-face"_h;

constexpr int kDeskPlace = 4;
constexpr int kWallPlace = 5;
constexpr int kElsewhere = 6;
constexpr double kLeaveAfter = 5;  // seconds on the desk once added
constexpr std::size_t kLongestStatus = 63;
constexpr std::size_t kLongestLink = 40;

// The place as the desk sees it: a scene received from outside counts as "elsewhere".
int placeOf(const vk::Suite& suite) {
  return suite.sent != 0 ? kElsewhere : suite.place;
}

void write(vk::Space& scene, const DeskThing& thing, const std::string& text) {
  std::string padded = text;
  if (padded.size() < thing.width) padded.append(thing.width - padded.size(), ' ');
  scene.setText(thing.id, kText, padded.c_str());
}

void writeDesk(vk::Space& scene, const PairingDesk& desk, const std::string& title) {
  write(scene, kTitle, title);
  write(scene, kHow, desk.how);
  write(scene, kLink, desk.link);
  write(scene, kEnter, desk.enter);
  write(scene, kCode, desk.code);
  write(scene, kStatus, desk.status);
  write(scene, kQr, desk.qr);
}

bool asking(PairingState state) {
  return state == PairingState::Asking || state == PairingState::Waiting;
}

}  // namespace

void Pairing::applyTo(vk::Suite& suite) {
  const int p = placeOf(suite);
  const int q = lastPlace;
  lastPlace = p;
  if (p == kWallPlace) {
    deskOn(suite, p != q);
    return;
  }
  if (p == kDeskPlace) {
    if (p != q || deskChanged != 0) {
      deskChanged = 0;
      userAsked = 1;
      writeDesk(suite.openScene, desk, desk.title);
    }
    return;
  }
  if (p != q) userAsked = 0;
}

bool Pairing::deskOn(vk::Suite& suite, bool force) {
  const bool wanted = asking(state);
  if (!force && deskChanged == 0 && (wanted ? 1 : 0) == deskShown) return wanted;
  deskChanged = 0;
  deskShown = wanted ? 1 : 0;
  // The wall's own scene holds its copy of the desk; a screen without a wall has only the
  // open scene to write.
  vk::Space& scene = suite.wall != nullptr ? suite.wall->scene : suite.openScene;
  const vk::Num shown = 0;
  const vk::Num hidden = vk::kOne;  // a flag is set from 1.0
  scene.set(kFrontDesk, kHidden, wanted ? &shown : &hidden, 1);
  scene.set(kDeskFace, kHidden, wanted ? &hidden : &shown, 1);
  if (wanted) writeDesk(scene, desk, "Front desk");
  return wanted;
}

void Pairing::steer(vk::Suite* suite) {
  if (suite == nullptr) return;
  const int p = placeOf(*suite);
  if (outdated != 0) {
    if (p != kDeskPlace && userAsked != 0) suite->jump(kDeskPlace);
    return;
  }
  if (p == kWallPlace) return;
  if (p != kDeskPlace && userAsked != 0) {
    if (p == 3 || state == PairingState::Added || state == PairingState::Asking) {
      suite->jump(kDeskPlace);
    }
  }
  if (p == kDeskPlace && state == PairingState::Added) {
    net::after(kLeaveAfter, [this, suite, weak = std::weak_ptr<const char>(liveness.alive)] {
      if (weak.expired()) return;
      if (suite->sent == 0 && suite->place == kDeskPlace && state == PairingState::Added) {
        suite->home();
      }
    });
  }
}

void Pairing::here() {
  if (asking(state)) {
    deskChanged = 1;
    userAsked = 1;
    if (changed) changed();
    return;
  }
  if (state == PairingState::Added) {
    words("This screen", "Is part of your Zoket.", "", "", "", stateText, "");
    userAsked = 1;
    if (changed) changed();
    return;
  }
  ask(false);
}

void Pairing::tooOld(const std::string& words, const std::string& url) {
  std::string link = shortLink(url);
  if (link.size() > kLongestLink) link.resize(kLongestLink);
  const std::string line =
      words.size() <= kLongestStatus ? words : "Update Zoket on this screen to keep using it.";
  this->words("Update Zoket", "This Zoket is too old to keep working.", link, "", "", line, url);
  userAsked = 1;
  outdated = 1;
  if (changed) changed();
}
