// Reading a scene's "controls" entity, or its played thing, into the answers the suite's tick
// and the remote layout text need.
#include "engine/suite/controls.h"

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/player.h"

namespace vk::controls {

using namespace literals;

namespace {

// The first "controls" entity, live or not.
const Entity* controlsOf(const Space& scene) {
  // Dead slots are scanned too, and the first match wins, so a dead first "controls" entity hides
  // any later live ones.
  for (i32 i = 0; i < scene.count; ++i) {
    if (scene.slots[i].kind == "controls"_h) return &scene.slots[i];
  }
  return nullptr;
}

const Entity* liveControls(const Space& scene) {
  const Entity* c = controlsOf(scene);
  // A dead first entity makes `describe` and `players` act as though the scene had none, while
  // `twinSticks` and `holds` still read it.
  return c != nullptr && c->live != 0 ? c : nullptr;
}

// The played thing's layout, null while nothing is played.
const char* playedLayout(const Space& scene) {
  return player::layout(scene);
}

const char* layoutOf(const Entity& c) {
  // A missing or unknown layout reads as "remote".
  switch (c.props.name("layout"_h, 0)) {
    case "touch"_h:
      return "touch";
    case "buttons"_h:
      return "buttons";
    case "twin-stick"_h:
      return "twin-stick";
    case "stick"_h:
      return "stick";
    default:
      return "remote";
  }
}

const char* padName(u32 name) {
  for (const PadButton& b : kPadBits) {
    // Returns the table's own string rather than the scene's text.
    if (fnv1a(b.name) == name) return b.name;
  }
  return nullptr;
}

int wholePlayers(Num v) {
  // The value has 12 fractional bits: 2.5 players gives 2, anything under 1 gives 1, and 20 gives
  // 16.
  const int n = v >> 12;
  return n < 1 ? 1 : n > kMaxPlayers ? kMaxPlayers : n;
}

// Writes bytes only while each has room beside the closing zero; one that does not spoils
// the whole text.
struct Writer {
  char* text;
  std::size_t capacity;
  std::size_t at = 0;
  bool fits = true;

  void put(char c) {
    // One byte is always kept for the closing zero: capacity 8 allows 7 characters. After the
    // first failure, every later put fails too, because `at` stops moving.
    if (at + 1 >= capacity) {
      fits = false;
      return;
    }
    text[at++] = c;
  }
  void raw(const char* s) {
    while (*s != 0) put(*s++);
  }
  void quoted(const char* s) {
    put('"');
    for (; *s != 0; ++s) {
      const auto b = static_cast<unsigned char>(*s);
      if (b == '"' || b == '\\') put('\\');
      // Bytes below 0x21 become spaces, while bytes of 0x80 and above pass unchanged.
      put(b < 0x21 ? ' ' : *s);
    }
    put('"');
  }
  // Player counts: 1 to 16.
  void number(int n) {
    // Two digits at most; callers pass 1 to 16.
    if (n >= 10) put(static_cast<char>('0' + n / 10));
    put(static_cast<char>('0' + n % 10));
  }
};

}  // namespace

u16 padBit(u32 name) {
  for (const PadButton& b : kPadBits) {
    if (fnv1a(b.name) == name) return b.bit;
  }
  return 0;
}

bool twinSticks(const Space& scene) {
  const Entity* c = controlsOf(scene);
  // With a controls entity, its layout alone decides, dead or live; without one, the play mode
  // decides.
  if (c != nullptr) return c->props.name("layout"_h, 0) == "twin-stick"_h;
  return scene.playMode == kPlayFirstPerson || scene.playMode == kPlayThirdPerson ||
         scene.playMode == kPlayTactical;
}

bool holds(const Space& scene) {
  const Entity* c = controlsOf(scene);
  // A dead controls entity holds nothing, whatever the play mode.
  if (c != nullptr) return c->live != 0 && c->props.integer("hold"_h, 0) != 0;
  return scene.playMode != kPlayNone;
}

bool players(const Space& scene, int& fewest, int& most) {
  const Entity* c = liveControls(scene);
  if (c == nullptr || c->props.count("players"_h) < 1) return false;
  fewest = wholePlayers(c->props.at("players"_h, 0, kOne));
  // A second value is truncated rather than clamped from below, then raised to `fewest`: "players
  // 2, 1" gives 2 and 2.
  most = c->props.count("players"_h) >= 2 ? c->props.at("players"_h, 1, kOne) >> 12 : fewest;
  if (most < fewest) most = fewest;
  if (most > kMaxPlayers) most = kMaxPlayers;
  return true;
}

std::size_t describe(const Space* scene, char* text, std::size_t capacity) {
  if (text == nullptr || capacity == 0) return 0;
  Writer w{text, capacity};
  const Entity* c = scene != nullptr ? liveControls(*scene) : nullptr;
  const char* played = scene != nullptr ? playedLayout(*scene) : nullptr;

  // 1. The layout.
  w.raw("{\"layout\":");
  if (c != nullptr) {
    w.quoted(layoutOf(*c));
  } else if (played != nullptr) {
    w.quoted(played);
  } else {
    // With neither controls nor a played thing, a pad that has moved asks for a stick.
    w.quoted(scene != nullptr && scene->padMoved != 0 ? "stick" : "remote");
  }

  // 2. Whether it holds the input.
  const bool hold = c != nullptr ? c->props.integer("hold"_h, 0) != 0 : played != nullptr;
  w.raw(hold ? ",\"hold\":1" : ",\"hold\":0");

  // 3. The buttons a phone shows.
  w.raw(",\"buttons\":[");
  if (c != nullptr) {
    // Button names outside the pad table are skipped together with their labels, since label i
    // belongs to button i.
    const int n =
        c->props.count("buttons"_h) < kPadButtons ? c->props.count("buttons"_h) : kPadButtons;
    bool first = true;
    for (int i = 0; i < n; ++i) {
      const char* pad = padName(c->props.nameAt("buttons"_h, i, 0));
      if (pad == nullptr) continue;
      if (!first) w.put(',');
      first = false;
      w.raw("{\"pad\":");
      w.quoted(pad);
      const char* label = c->props.text("labels"_h, i);
      if (label != nullptr) {
        w.raw(",\"label\":");
        w.quoted(label);
      }
      w.put('}');
    }
  } else if (scene != nullptr && scene->playMode != kPlayNone && scene->playMode != kPlayDriving) {
    w.raw("{\"pad\":\"a\",\"label\":\"Jump\"}");
  }
  w.put(']');

  // 4. How many players it takes.
  int fewest = 0, most = 0;
  if (scene != nullptr && players(*scene, fewest, most)) {
    w.raw(",\"players\":[");
    w.number(fewest);
    w.put(',');
    w.number(most);
    w.put(']');
  }
  w.put('}');

  // Running out of room anywhere empties the whole text rather than leaving it cut short.
  if (!w.fits) {
    text[0] = 0;
    return 0;
  }
  text[w.at] = 0;
  return w.at;
}

}  // namespace vk::controls
