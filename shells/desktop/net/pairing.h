// Device-code pairing: makes this computer one of a user's screens through the OAuth 2.0 device
// authorization grant, keeps the token it receives in the credential store, checks a stored
// token at the next start, and hands the token out. The shell owns one, creates it once its
// window exists and drives it from start-up, menu commands and presses; all on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shells/desktop/net/json.h"
#include "shells/desktop/net/liveness.h"

namespace vk {
struct Suite;
}

enum class PairingState : std::int32_t {
  NotChecked = 0,   // nothing decided yet (before the auto start)
  NotAdded = 1,     // no usable token; not asking
  Asking = 2,       // a device authorization request is on its way
  Waiting = 3,      // a user code is shown; the token endpoint is being polled
  Added = 4,        // a token is held and was accepted (or is being checked at start)
  Unreachable = 5,  // the service could not be reached, or answered unexpectedly
};

// What the pairing desk shows; written into the desk's scenes by the desk code.
struct PairingDesk {
  std::string title;
  std::string how;
  std::string link;
  std::string enter;
  std::string code;
  std::string status;
  std::string qr;
};

struct Pairing {
  std::function<void()> changed;  // after every change of `state`, and when `owner` arrives

  std::string backend;   // the service's base URL, without trailing "/"
  std::string storeKey;  // host, and ":" port when the URL names one; empty when it won't parse
  // The credential store's key: scheme, "://" and `storeKey`, so that a token got through
  // https is never read back for http. Empty when the backend is not usable (see `usable`).
  std::string credentialKey;
  std::string platform;
  std::string tier;
  std::string name;
  std::string brand;
  std::string owner;  // the account owner's display name; empty when unknown
  std::int32_t width = 0;
  std::int32_t height = 0;

  PairingState state = PairingState::NotChecked;
  std::string stateText = "Not checked yet";
  std::string deviceCode;  // of the current ask
  // The token in memory: the one read at `startAutoPair` or received since, whether or not the
  // store took it, so that handing it out never waits on the keyring.
  std::string heldToken;
  double interval = 5;  // seconds between token polls

  PairingDesk desk;
  std::uint8_t deskChanged = 0;  // set by `words` and every desk change; cleared by the desk
  std::uint8_t userAsked = 0;    // the user asked for pairing; cleared by `forget`
  std::uint8_t outdated = 0;     // the service said this program is too old
  std::int32_t lastPlace = -1;   // the suite place seen by the last desk update
  std::int32_t deskShown = -1;   // whether the wall's desk group was last shown

  // `alive` and `generation`: a new conversation with the service (auto start, ask, forget)
  // bumps the generation, so replies and timers of an older one do nothing.
  net::Liveness liveness;

  Pairing(std::string backend, std::string platform, std::string tier, std::string name,
          std::int32_t width, std::int32_t height, std::string brand);
  ~Pairing();
  Pairing(const Pairing&) = delete;
  Pairing& operator=(const Pairing&) = delete;

  // Decides the first state from the credential store; with `pairNow`, asks for a code at once
  // when there is no usable token. At start, and again when the service refused the token.
  void startAutoPair(bool pairNow);
  // The user asks to pair.
  void begin();
  // Starts a device authorization request; `automatic` false marks it as the user's.
  void ask(bool automatic);
  // Signs the screen out: forgets the owner and the token, here and in the store.
  void forget();
  // Abandons a sign-in in progress.
  void cancel();
  // Sets the desk's status line.
  void status(std::string text);
  void set(PairingState next, std::string text);
  void words(std::string title, std::string how, std::string link, std::string enter,
             std::string code, std::string status, std::string qr);
  // The token in states 4 and 5; empty text in every other state. Never waits on the keyring.
  std::string credential() const;

  // The desk (pairing desk and browsing). `applyTo` writes the desk's texts into the suite's
  // scenes, once a frame after the suite stepped; `deskOn` shows or hides the wall's copy and
  // says whether it is wanted; `steer` moves the suite to the desk or away, on every change.
  void applyTo(vk::Suite& suite);
  bool deskOn(vk::Suite& suite, bool force);
  void steer(vk::Suite* suite);
  // The desk's own link was pressed.
  void here();
  // The service refused this program as too old: the desk says so, with the update link.
  void tooOld(const std::string& words, const std::string& url);
  // Asks the service to show a page of the account on this screen.
  void open(const std::string& path);
  // Asks the service for the next (1 or more) or previous item; `report` gets the title, the
  // detail and a note, the note not empty on failure.
  void flick(int direction, std::function<void(const std::string& title, const std::string& detail,
                                               const std::string& note)>
                                report);

  // Where the screen was added, from a reply's "name" and "space"."name".
  static std::string placeLine(const net::json::Value& reply);
  // A link as people type it: without "https://" or "http://" and without trailing "/".
  static std::string shortLink(std::string url);
  // Whether a backend may carry a token or a device code: https, or http to a loopback address
  // written as one (nothing else keeps them off the network in the clear).
  static bool usable(const std::string& backend);
};
