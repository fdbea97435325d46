// The program's command line: the option record with its defaults, the key script and the
// press, and the place names of the start scene. The entry parses once before anything else;
// tests parse word lists of their own.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zoket {

constexpr const char* kDefaultListen = "127.0.0.1:7420";

// One step of the key script: the key is down from `first` and up on the frame after `last`.
struct Scripted {
  std::uint8_t usage = 0;  // USB HID keyboard usage
  std::int32_t first = 1;
  std::int32_t last = 1;
};

struct Options {
  std::string assets;
  std::string assetPack;
  std::string scene = "wall";
  std::string mode = "modern";
  std::string date;
  std::string time;
  std::string screenshot;
  std::string space;
  std::string listen = kDefaultListen;
  std::string backend;
  std::string brand;
  std::string keys;
  std::string chat;
  std::string log;
  std::int32_t frames = 30;
  std::int32_t width = 1280;
  std::int32_t height = 720;
  std::int32_t open = 0;
  std::int32_t pressFrame = 0;  // 0: no press
  std::uint16_t pressBits = 0;
  double timelapse = 1.0;
  double latitude = NAN;  // NaN: not given
  double longitude = NAN;
  bool mute = false;
  bool pair = true;
  bool fullscreen = false;
  bool chatGiven = false;
  bool midi = false;
  bool dev = false;
  // From `--pace`: whether it chose the pacing, and the mode it chose (0 real time, 1 full).
  bool paceFromOption = false;
  std::uint8_t paceMode = 0;

  bool screenshotMode() const { return !screenshot.empty(); }
};

// Parses the words after the program's name. Messages go to `err`; `--log` reopens the
// standard error stream on its file where it stands. Then applies the screenshot mode
// (no port, no pairing) and the backend's fallbacks: `ZOKET_BACKEND`, then `fallbackBackend`.
Options parseOptions(const std::vector<std::string>& words, std::FILE* err,
                     const std::string& fallbackBackend);

// The key script's steps; an unknown key name is reported on `err` and skipped.
std::vector<Scripted> parseKeyScript(const std::string& script, std::FILE* err);

// The HID usage of a key script name, 0 when there is none.
std::uint8_t keyNamed(const std::string& name);

// The view mode a `--mode` name gives: 0 "ps1", 1 "dc" or "dreamcast", else 2.
int modeNamed(const std::string& name);

// The place a start-scene name jumps to (0 to 4), or -1 when it names no place.
int placeNamed(const std::string& name);

// Appends the standard error stream to the file, line-buffered; an empty name does nothing.
void logTo(const std::string& file);

}  // namespace zoket
