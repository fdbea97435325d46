// Device-code pairing against the service's HTTP API (RFC 8628): ask for a code, poll for the
// token while a person confirms it in a browser, keep the token, and check it at the next
// start. Every reply and timer carries the generation it was started in.
#include "shells/desktop/net/pairing.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>
#include <vector>

#include "shells/desktop/net/http.h"
#include "shells/desktop/net/layer.h"
#include "shells/desktop/net/store.h"
#include "shells/desktop/net/url.h"

namespace {

// The last argument of every `net::request` made by `call`.
constexpr std::int32_t kCallSeconds = 15;
constexpr double kFirstInterval = 5;  // seconds between polls when the service names none
constexpr double kSlowDownStep = 5;   // added by each "slow_down"
constexpr double kFailureStep = 5;    // added by each failed poll, up to kMostAfterFailure
constexpr double kMostAfterFailure = 60;
constexpr std::int64_t kLongestCode = 86400;  // seconds a code may be said to last

// The account path serves both the token check at start and the owner lookup after pairing; the
// browse path serves both `open` and `flick`.
constexpr char kAccount[] = "/api/screens/me/";
constexpr char kPair[] = "/api/screens/pair/";
constexpr char kToken[] = "/api/screens/pair/token/";
constexpr char kBrowse[] = "/api/screens/me/browse/";

constexpr char kNotAdded[] = "Not added to a Zoket";
constexpr char kAddTitle[] = "Add this screen";
constexpr char kAddHow[] = "Scan the code with your phone, or go to";
constexpr char kAddEnter[] = "and enter";
constexpr char kNoKeyring[] =
    "Zoket: no keyring answers here: this screen stays added only until Zoket quits\n";

using Done = std::function<void(std::int32_t status, const net::json::Value& reply)>;

// Sends one request of the service's API and hands `done` the status (0 when no answer came)
// and the body as JSON (null when it is not JSON). To a backend that is not usable nothing is
// sent: `done` runs at the next poll as if no answer came.
void call(const std::string& base, const std::string& method, const std::string& path,
          const std::string& body, const std::string& token, Done done) {
  // Even then `done` runs through `toMain`, never inside `call`, so callers see it after they
  // return, exactly like a request that got no answer.
  if (!Pairing::usable(base)) {
    net::toMain([done = std::move(done)] { done(0, net::json::Value{}); });
    return;
  }
  std::vector<net::Header> headers = {{"Accept", "application/json"}};
  if (!body.empty()) headers.push_back({"Content-Type", "application/json"});
  // The token goes out under the "Screen" scheme, only when there is one.
  if (!token.empty()) headers.push_back({"Authorization", "Screen " + token});
  net::request(
      method, base + path, headers, body,
      [done = std::move(done)](net::Response response) {
        done(response.status, net::json::parse(response.body));
      },
      kCallSeconds);
}

// A member as text only when it is a JSON string.
void pollLater(Pairing& p);

// Shared by every Pairing object in the process, not per object.
bool toldNoKeyring = false;  // the screen says so once a run, however often it pairs

// The token arrived: keep it, show where the screen was added, and learn the owner's name.
void added(Pairing& p, const std::string& token, const net::json::Value& reply) {
  // `stored` is false when there is no credential key or the store refuses the write; the token is
  // still kept in memory below, so the screen stays added until the program quits.
  const bool stored = !p.credentialKey.empty() && net::storeWrite(p.credentialKey, token);
  if (!stored && !toldNoKeyring) {
    toldNoKeyring = true;
    std::fputs(kNoKeyring, stderr);
  }
  p.heldToken = token;
  // The device code is spent; clearing it ends this polling round.
  p.deviceCode.clear();
  std::string line = Pairing::placeLine(reply);
  if (!stored) line += " (until Zoket quits)";
  p.words("Added", "This screen is now part of your Zoket.", "", "", "", line, "");
  const std::uint32_t g = p.liveness.generation;
  p.set(PairingState::Added, line);
  if (p.liveness.generation != g) return;  // the change callback moved on
  // The owner arrives later: the guarded reply fills it in and fires `changed` without any change
  // of state.
  call(p.backend, "GET", kAccount, "", token,
       p.liveness.guard([&p](std::int32_t status, const net::json::Value& account) {
         if (status != 200) return;
         p.owner = net::json::textOf(account["owner"]["name"]);
         if (p.changed) p.changed();
       }));
}

// The token endpoint's answers: a token means added; "slow_down" and "authorization_pending" keep
// polling; expiry or an invalid grant ends the code; "access_denied" ends pairing; anything else,
// including no answer or a body that is not JSON, counts as a failure and keeps polling.
void pollNow(Pairing& p) {
  const std::string body = "{\"device_code\": " + net::json::quote(p.deviceCode) + "}";
  call(p.backend, "POST", kToken, body, "",
       p.liveness.guard([&p](std::int32_t status, const net::json::Value& reply) {
         const std::string token = net::json::textOf(reply["access_token"]);
         if (status == 200 && !token.empty()) {
           added(p, token, reply);
           return;
         }
         const std::string error = net::json::textOf(reply["error"]);
         if (error == "slow_down") {
           // The step stays for the rest of this code: 5 seconds becomes 10, then 15.
           p.interval += kSlowDownStep;
           pollLater(p);
         } else if (error == "authorization_pending") {
           pollLater(p);
         } else if (error == "expired_token" || error == "invalid_grant") {
           // A code the user asked for is replaced at once by a new one; an automatic one just
           // gives up.
           if (p.userAsked) {
             p.ask(false);
           } else {
             p.set(PairingState::NotAdded, kNotAdded);
           }
         } else if (error == "access_denied") {
           p.words("Not added", "Someone turned this screen down.", "", "", "",
                   "Pair it again from the menu if that was a mistake", "");
           p.set(PairingState::NotAdded, "Turned down");
         } else {
           p.status("Can't reach Zoket just now; still trying");
           // Example: from 5 seconds, failures give 10, 15 and so on, up to 60; from 58 it goes
           // straight to 60.
           p.interval = std::min(p.interval + kFailureStep, kMostAfterFailure);
           pollLater(p);
         }
       }));
}

// Polls once `interval` has passed, unless the conversation has moved on by then.
void pollLater(Pairing& p) {
  // The guard records the generation when the timer is set, so `ask`, `forget` or `cancel` before
  // it fires drops the poll.
  net::after(p.interval, p.liveness.guard([&p] { pollNow(p); }));
}

}  // namespace

Pairing::Pairing(std::string backend, std::string platform, std::string tier, std::string name,
                 std::int32_t width, std::int32_t height, std::string brand)
    : backend(std::move(backend)),
      platform(std::move(platform)),
      tier(std::move(tier)),
      name(std::move(name)),
      brand(std::move(brand)),
      width(width),
      height(height) {
  while (!this->backend.empty() && this->backend.back() == '/') this->backend.pop_back();
  net::Url url;
  if (net::parseUrl(this->backend, url)) {
    storeKey = url.host;
    if (url.explicitPort) storeKey += ":" + std::to_string(url.port);
    if (usable(this->backend)) credentialKey = url.scheme + "://" + storeKey;
  }
  // The desk has texts before any ask is made.
  words(kAddTitle, kAddHow, "", kAddEnter, "", "Asking Zoket for a code", "");
}

// Replies and timers still pending find the object gone and do nothing.
Pairing::~Pairing() {
  liveness.end();
}

void Pairing::startAutoPair(bool pairNow) {
  // With no credential key the store is not read, so an unusable backend always starts out
  // NotAdded.
  heldToken = credentialKey.empty() ? std::string() : net::storeRead(credentialKey);
  if (heldToken.empty()) {
    set(PairingState::NotAdded, kNotAdded);
    if (pairNow) ask(true);
    return;
  }
  set(PairingState::Added, "Checking with Zoket…");
  // The state becomes Added before the check, so `credential` already hands out the stored token
  // while the check runs. The bump comes after `set`, so the guard below belongs to the generation
  // that is current once the change callback has run.
  liveness.bump();
  call(backend, "GET", kAccount, "", heldToken,
       liveness.guard([this, pairNow](std::int32_t status, const net::json::Value& reply) {
         if (status == 200) {
           owner = net::json::textOf(reply["owner"]["name"]);
           set(PairingState::Added, placeLine(reply));
         } else if (status == 401 || status == 403) {
           net::storeDelete(credentialKey);
           heldToken.clear();
           set(PairingState::NotAdded, "No longer added: pair it again");
           if (pairNow) ask(true);
         } else {
           set(PairingState::Unreachable, "Can't reach Zoket at " + storeKey);
         }
       }));
}

void Pairing::begin() {
  ask(false);
}

void Pairing::ask(bool automatic) {
  // Bumping first drops the replies and poll timers of any earlier ask.
  liveness.bump();
  deviceCode.clear();
  if (!automatic) userAsked = 1;
  words(kAddTitle, kAddHow, "", kAddEnter, "", "Asking Zoket for a code", "");
  set(PairingState::Asking, "Asking Zoket for a code…");

  // Text fields go through `quote`; width and height are written as bare numbers.
  std::string body =
      "{\"platform\": " + net::json::quote(platform) + ", \"tier\": " + net::json::quote(tier) +
      ", \"name\": " + net::json::quote(name) + ", \"width\": " + std::to_string(width) +
      ", \"height\": " + std::to_string(height);
  if (!brand.empty()) body += ", \"brand\": " + net::json::quote(brand);
  body += "}";
  call(backend, "POST", kPair, body, "",
       liveness.guard([this](std::int32_t status, const net::json::Value& reply) {
         const std::string device = net::json::textOf(reply["device_code"]);
         const std::string user = net::json::textOf(reply["user_code"]);
         // A usable reply needs status 201 and both codes; status 0 means no answer came and gets
         // its own message below.
         if (status != 201 || device.empty() || user.empty()) {
           set(PairingState::Unreachable, "Can't reach Zoket at " + storeKey);
           this->status(status != 0 ? "Zoket said no (" + std::to_string(status) +
                                          "). Try again from the menu."
                                    : "Can't reach Zoket. Try again from the menu.");
           return;
         }
         // Taken before `set`, whose change callback may start a new conversation.
         const std::uint32_t g = liveness.generation;
         deviceCode = device;
         // At least 1 second, or 5 when the reply names none.
         interval = net::json::seconds(reply["interval"], 1, std::numeric_limits<double>::max(),
                                       kFirstInterval);
         const std::int64_t lasts = net::json::integer(reply["expires_in"], 0, kLongestCode, 0);
         // `lasts` is clamped to 0..86400, defaulting to 0, then rounded to minutes with a floor
         // of 30 seconds. Example: 900 gives (900 + 30) / 60 = 15; 0 and 89 both give 1; 90 gives
         // 2.
         const std::int64_t minutes = (std::max<std::int64_t>(lasts, 30) + 30) / 60;
         const std::string uri = net::json::textOf(reply["verification_uri"]);
         const std::string complete = net::json::textOf(reply["verification_uri_complete"]);
         // The short link is for typing; the QR takes the complete URI when there is one, so a
         // scan brings the code along.
         words(kAddTitle, kAddHow, shortLink(uri), kAddEnter, user,
               "The code lasts " + std::to_string(minutes) + " minutes",
               complete.empty() ? uri : complete);
         // Set even for an automatic ask, so once a code has been shown its expiry fetches a new
         // one instead of giving up.
         userAsked = 1;
         set(PairingState::Waiting, "Waiting: code " + user);
         if (liveness.generation == g) pollLater(*this);  // unless the change callback moved on
       }));
}

void Pairing::forget() {
  owner.clear();
  // Pending replies of any earlier conversation are dropped before the token is cleared here and
  // deleted from the store.
  liveness.bump();
  deviceCode.clear();
  heldToken.clear();
  userAsked = 0;
  if (!credentialKey.empty()) net::storeDelete(credentialKey);
  set(PairingState::NotAdded, kNotAdded);
}

void Pairing::cancel() {
  liveness.bump();
  deviceCode.clear();
  userAsked = 0;
  // Pending work is dropped in every state, but only an ask in progress changes the state.
  if (state == PairingState::Asking || state == PairingState::Waiting) {
    set(PairingState::NotAdded, kNotAdded);
  }
}

void Pairing::status(std::string text) {
  desk.status = std::move(text);
  deskChanged = 1;
}

void Pairing::set(PairingState next, std::string text) {
  state = next;
  stateText = std::move(text);
  // The callback fires on every call, even when the state stays the same.
  if (changed) changed();
}

void Pairing::words(std::string title, std::string how, std::string link, std::string enter,
                    std::string code, std::string status, std::string qr) {
  desk = PairingDesk{std::move(title), std::move(how),    std::move(link), std::move(enter),
                     std::move(code),  std::move(status), std::move(qr)};
  deskChanged = 1;
}

std::string Pairing::credential() const {
  // While Asking, Waiting or NotAdded a held token is not handed out.
  return state == PairingState::Added || state == PairingState::Unreachable ? heldToken
                                                                            : std::string();
}

void Pairing::open(const std::string& path) {
  const std::string token = credential();
  if (token.empty()) return;
  // What the service then shows comes over the gateway; only a refusal is worth a line.
  call(backend, "POST", kBrowse, "{\"path\": " + net::json::quote(path) + "}", token,
       [path](std::int32_t status, const net::json::Value&) {
         if (status != 200) {
           std::fprintf(stderr, "Zoket: couldn't open %s (%d)\n", path.c_str(), status);
         }
       });
}

void Pairing::flick(int direction,
                    std::function<void(const std::string& title, const std::string& detail,
                                       const std::string& note)>
                        report) {
  const std::string token = credential();
  if (token.empty()) {
    if (report) report("", "", "Sign in for your Zokets");
    return;
  }
  // 1 or more flicks forward; anything else, 0 included, flicks back.
  const std::string body = direction >= 1 ? "{\"flick\": 1}" : "{\"flick\": -1}";
  // Only liveness counts here: a flick's answer is wanted whatever the pairing did meanwhile.
  call(backend, "POST", kBrowse, body, token,
       [weak = std::weak_ptr<const char>(liveness.alive), report = std::move(report)](
           std::int32_t status, const net::json::Value& reply) {
         if (weak.expired() || !report) return;
         if (status != 200) {
           report("", "",
                  status != 0 ? "Zoket said no (" + std::to_string(status) + ")"
                              : std::string("Can't reach Zoket"));
           return;
         }
         // Both are clamped to -1..2^30 and default to 0; the detail appears only when both are
         // positive: at 3 and of 12 give "3 of 12".
         const std::int64_t at = net::json::integer(reply["at"], -1, 1 << 30, 0);
         const std::int64_t of = net::json::integer(reply["of"], -1, 1 << 30, 0);
         const std::string detail =
             at > 0 && of > 0 ? std::to_string(at) + " of " + std::to_string(of) : std::string();
         report(net::json::textOf(reply["title"]), detail, "");
       });
}

// Example: name "Hall", space "Home" gives "In Home, as Hall"; with neither, just "Added".
std::string Pairing::placeLine(const net::json::Value& reply) {
  const std::string screen = net::json::textOf(reply["name"]);
  const std::string space = net::json::textOf(reply["space"]["name"]);
  if (!screen.empty() && !space.empty()) return "In " + space + ", as " + screen;
  if (!space.empty()) return "In " + space;
  if (!screen.empty()) return "Added, as " + screen;
  return "Added";
}

std::string Pairing::shortLink(std::string url) {
  if (url.starts_with("https://")) {
    url.erase(0, 8);
  } else if (url.starts_with("http://")) {
    url.erase(0, 7);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool Pairing::usable(const std::string& backend) {
  net::Url url;
  if (!net::parseUrl(backend, url)) return false;
  // Any other scheme, or a URL that does not parse, is unusable.
  return url.scheme == "https" || (url.scheme == "http" && net::isLoopbackLiteral(url.host));
}
