// Reads the command line into the option record, as the entry asks once at start-up.
#include "shells/desktop/options.h"

#include <cstdlib>

namespace zoket {

namespace {

struct KeyName {
  const char* name;
  std::uint8_t usage;
};

// Several names share a place: "cat" and "tuxedo" both give 1, and "night" and "sky" both give 2.
// placeNamed compares names exactly, so case matters.
constexpr KeyName kKeyNames[] = {
    {"return", 0x28}, {"up", 0x52},    {"backspace", 0x2A}, {"esc", 0x29},
    {"shift", 0xE1},  {"tab", 0x2B},   {"down", 0x51},      {"left", 0x50},
    {"right", 0x4F},  {"space", 0x2C}, {"slash", 0x38},
};

struct PlaceName {
  const char* name;
  int place;
};

constexpr PlaceName kPlaceNames[] = {
    {"hearth", 0}, {"cat", 1}, {"tuxedo", 1}, {"night", 2}, {"sky", 2}, {"home", 3}, {"pair", 4},
};

struct PressName {
  const char* name;
  std::uint16_t bits;
};

// Any other button name is the A button.
constexpr PressName kPressNames[] = {
    {"square", 0x40},
    {"triangle", 0x80},
    {"left", 0x04},
    {"right", 0x08},
};
constexpr std::uint16_t kPressOther = 0x10;

}  // namespace

// A single lowercase letter is computed rather than looked up: "a" gives 0x04, "c" gives 0x06 and
// "z" gives 0x1D. Any other name, "A" included, must match a table name exactly.
std::uint8_t keyNamed(const std::string& name) {
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return static_cast<std::uint8_t>(0x04 + (name[0] - 'a'));
  }
  for (const KeyName& k : kKeyNames) {
    if (name == k.name) return k.usage;
  }
  return 0;
}

int modeNamed(const std::string& name) {
  if (name == "ps1") return 0;
  if (name == "dc" || name == "dreamcast") return 1;
  return 2;
}

int placeNamed(const std::string& name) {
  for (const PlaceName& p : kPlaceNames) {
    if (name == p.name) return p.place;
  }
  return -1;
}

void logTo(const std::string& file) {
  if (file.empty()) return;
  // The file is opened to append, so its earlier lines stay. Line buffering is set only when the
  // reopen succeeds, and it sends each message to the file as soon as its line ends.
  if (std::freopen(file.c_str(), "a", stderr) != nullptr) {
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
  }
}

// Items are split on commas, each written as "name@first-last". For example, "a@3-5,b@7,c@9-4,d"
// gives a on frames 3 to 5, b on 7 to 7, c on 9 to 9 (a last frame below the first is raised to
// it) and d on 1 to 1.
std::vector<Scripted> parseKeyScript(const std::string& script, std::FILE* err) {
  std::vector<Scripted> steps;
  if (script.empty()) return steps;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = script.find(',', from);
    const std::string item =
        script.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    const std::size_t at = item.find('@');
    const std::string name = item.substr(0, at);
    Scripted s;
    s.usage = keyNamed(name);
    if (at != std::string::npos) {
      int first = 1, last = 1;
      // Text after "@" that does not start with a number reads nothing, so "d@x" keeps first and
      // last at 1.
      const int read = std::sscanf(item.c_str() + at + 1, "%d-%d", &first, &last);
      if (read == 1) last = first;
      if (read >= 1) s.first = first;
      s.last = read >= 1 ? last : s.first;
      if (s.last < s.first) s.last = s.first;
    }
    // An empty item, such as the one between ",,", has an empty name and gives 0. It is reported
    // like any unknown name, and parsing goes on.
    if (s.usage == 0) {
      std::fprintf(err, "--keys: no key called %s\n", name.c_str());
    } else {
      steps.push_back(s);
    }
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return steps;
}

// An option that takes a value swallows the next word, whatever it is. For example, "--frames
// --mute" reads "--mute" as the frame count, atoi gives 0, and mute stays off. A valued option
// given as the last word gets empty text.
Options parseOptions(const std::vector<std::string>& words, std::FILE* err,
                     const std::string& fallbackBackend) {
  Options o;
  const std::size_t n = words.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& w = words[i];
    // The value of an option that takes one: the next word, else empty.
    auto value = [&]() -> std::string {
      if (i + 1 < n) return words[++i];
      return {};
    };
    if (w == "--assets") {
      o.assets = value();
    } else if (w == "--asset-pack") {
      o.assetPack = value();
    } else if (w == "--scene") {
      o.scene = value();
    } else if (w == "--space") {
      o.space = value();
    } else if (w == "--mode") {
      o.mode = value();
    } else if (w == "--date") {
      o.date = value();
    } else if (w == "--time") {
      o.time = value();
    } else if (w == "--lat") {
      // atof gives 0 for text that is not a number, so "--lat x" sets latitude to 0 instead of
      // leaving the NaN that means not given.
      o.latitude = std::atof(value().c_str());
    } else if (w == "--lon") {
      o.longitude = std::atof(value().c_str());
    } else if (w == "--timelapse") {
      o.timelapse = std::atof(value().c_str());
    } else if (w == "--screenshot") {
      o.screenshot = value();
    } else if (w == "--frames") {
      o.frames = std::atoi(value().c_str());
    } else if (w == "--size") {
      // The reads start from the current size: "1920x1080" sets both sides, "1920" sets only the
      // width, and text that is not a number keeps both.
      int width = o.width, height = o.height;
      const std::string size = value();
      std::sscanf(size.c_str(), "%dx%d", &width, &height);
      o.width = width;
      o.height = height;
    } else if (w == "--fullscreen") {
      o.fullscreen = true;
    } else if (w == "--listen") {
      o.listen = value();
    } else if (w == "--no-listen") {
      o.listen.clear();
    } else if (w == "--backend") {
      o.backend = value();
    } else if (w == "--brand") {
      o.brand = value();
    } else if (w == "--no-pair") {
      o.pair = false;
    } else if (w == "--open") {
      o.open = std::atoi(value().c_str());
    } else if (w == "--chat") {
      o.chat = value();
      o.chatGiven = true;
    } else if (w == "--keys") {
      o.keys = value();
    } else if (w == "--press") {
      const std::string press = value();
      const std::size_t at = press.find('@');
      const std::string button = press.substr(0, at);
      o.pressBits = kPressOther;
      for (const PressName& p : kPressNames) {
        if (button == p.name) o.pressBits = p.bits;
      }
      // "triangle@12" gives the triangle bits on frame 12, and "square" gives its bits on frame 1.
      // An unknown name gives the other bits. "x@0", or a frame that is not a number, gives frame
      // 0, which means no press.
      o.pressFrame = at == std::string::npos ? 1 : std::atoi(press.c_str() + at + 1);
    } else if (w == "--pace") {
      const std::string pace = value();
      if (pace == "scene") {
        o.paceFromOption = false;
      } else if (pace == "realtime" || pace == "competition") {
        o.paceFromOption = true;
        o.paceMode = 0;
      } else if (pace == "full-frames") {
        o.paceFromOption = true;
        o.paceMode = 1;
      } else {
        std::fprintf(err, "--pace: realtime, competition, full-frames or scene, not %s\n",
                     pace.c_str());
      }
    } else if (w == "--mute") {
      o.mute = true;
    } else if (w == "--midi") {
      o.midi = true;
    } else if (w == "--dev") {
      o.dev = true;
    } else if (w == "--log") {
      o.log = value();
      // The stream is reopened at once, so standard error messages from later words go to the file
      // and earlier ones do not.
      logTo(o.log);
    } else {
      std::fprintf(err, "zoket: what's %s? (see the top of shells/desktop/main)\n", w.c_str());
    }
  }
  // This runs after every word is read, so a screenshot turns off listening and pairing wherever
  // --listen appears.
  if (o.screenshotMode()) {
    o.listen.clear();
    o.pair = false;
  }
  // An empty --backend value also falls back. The environment variable counts only when it is set
  // and not empty.
  if (o.backend.empty()) {
    const char* env = std::getenv("ZOKET_BACKEND");
    o.backend = env != nullptr && env[0] != 0 ? env : fallbackBackend;
  }
  return o;
}

}  // namespace zoket
