// The pages layer's process-wide state and what it keeps of each page between frames. Used by
// the layer's entry points only, under the state's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/props.h"
#include "shells/desktop/pages/fonts.h"
#include "shells/desktop/pages/page_engine.h"
#include "shells/desktop/pages/pages.h"
#include "shells/desktop/pages/raster.h"
#include "shells/desktop/pages/rml/file_interface.h"

namespace zoket::pages {

// Pages load nothing from files: their sheets are in their text, and they draw no images.
class NoFiles final : public Rml::FileInterface {
 public:
  Rml::FileHandle Open(const Rml::String&) override { return 0; }
  void Close(Rml::FileHandle) override {}
  std::size_t Read(void*, std::size_t, Rml::FileHandle) override { return 0; }
  bool Seek(Rml::FileHandle, long, int) override { return false; }
  std::size_t Tell(Rml::FileHandle) override { return 0; }
};

// One page, from its first paint until it is swept, pushed out or reset.
struct Kept {
  std::uint32_t id = 0;
  // The text its document was made from, by address and length: identity only, never read.
  const char* text = nullptr;
  std::uint32_t textLength = 0;
  std::unique_ptr<Raster> raster;  // made anew with every document
  Rml::Context* context = nullptr;
  Rml::ElementDocument* document = nullptr;
  Rml::DataModelHandle model;
  std::vector<std::string> names;    // the model's variables
  std::vector<Rml::Variant> values;  // one a name; what the model reads
  const vk::Props* props = nullptr;  // only while painted
  double time = 0;                   // the page time of the last paint, seconds
  std::uint8_t timeKnown = 0;
  std::uint8_t on = 1;
  std::int32_t width = 0, height = 0;
  float dp = 0;
  Painted painted;
  std::vector<std::string> problems;
  std::uint8_t failed = 0;
  std::int32_t age = 0;             // sweeps since last painted
  double releaseAt = -1;            // page time a held press lets go; -1 none
  std::int32_t documentNumber = 0;  // its context's
  std::uint64_t paintedAt = 0;      // the state's paint count at its last paint
};

struct State {
  std::recursive_mutex lock;
  std::uint8_t initialised = 0;
  NoFiles files;
  System system;
  Fonts fonts;
  std::unordered_map<std::uint32_t, std::unique_ptr<Kept>> pages;
  std::uint64_t framesPainted = 0;
  std::int32_t contextCounter = 0;  // never reset, so a context's name is never used twice
  std::uint64_t paints = 0;
};

// Made on first use, never destroyed.
State& state();
// Lets the page's engine go: its context, and with it its document and model.
void letGo(Kept& page);

// Kept pages past either of these push out the least recently painted of the earlier frames.
inline constexpr std::int64_t kMaxKeptPixels = std::int64_t{32} << 20;
inline constexpr std::size_t kMaxKeptPages = 64;
// A page unpainted for more sweeps than this is dropped.
inline constexpr std::int32_t kSweepsKept = 90;
// How long a press holds, in page seconds.
inline constexpr double kPressHeld = 0.15;

// The painted size of a surface of size (width, height) (only their ratio counts) with
// `pixels` along its longer side.
struct PageSize {
  std::int32_t width = 0, height = 0;
};
PageSize pageSize(vk::Num width, vk::Num height, std::uint16_t pixels);
// The design width a page is laid out at.
float designWidth(std::uint16_t units);
// The times the page engine is updated at between a last paint at `last` and one at `now`,
// so motion advances at most 0.1 s a step; none for a jump of 2 s or more, or backwards.
std::vector<double> stepsBetween(double last, double now);
// The value a bound name takes: "on", "time", or the entity's property of that name.
Rml::Variant valueOf(const std::string& name, const vk::Props* props, std::uint8_t on, double time);

}  // namespace zoket::pages
