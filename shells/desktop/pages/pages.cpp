// The pages layer's state and every entry point but painting: fonts, the sweep, presses and
// what is asked of the kept pages.
#include "shells/desktop/pages/pages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "shells/desktop/pages/page_state.h"
#include "shells/desktop/pages/page_text.h"
#include "shells/desktop/pages/rml/core.h"

namespace zoket::pages {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A fraction of the page's side as a pixel coordinate: clamped to the page, so 1 (or more)
// gives the side itself, where no element is.
float pixelAt(float fraction, std::int32_t side) {
  const float f = fraction >= 0 ? std::min(fraction, 1.0f) : 0.0f;  // NaN too reads as 0
  // Rounds to the nearest pixel, half away from zero: 0.5 of a 301-pixel side is 150.5, which
  // gives 151.
  return static_cast<float>(std::round(static_cast<double>(side) * f));
}

}  // namespace

State& state() {
  static State* made = new State();  // the engine's callbacks may come until the process ends
  return *made;
}

void letGo(Kept& page) {
  // The engine drops the context by its name. Clearing the pointers afterwards makes `pressAt`
  // treat the page as not ready.
  if (page.context != nullptr) Rml::RemoveContext(page.context->GetName());
  page.context = nullptr;
  page.document = nullptr;
  page.model = {};
}

void addFont(const std::string& family, std::vector<std::uint8_t> bytes, bool bold, bool italic) {
  State& s = state();
  const Lock lock(s.lock);
  s.fonts.add(family, std::move(bytes), bold, italic);
}

bool hasFonts() {
  State& s = state();
  const Lock lock(s.lock);
  return s.fonts.any();
}

void sweep() {
  State& s = state();
  const Lock lock(s.lock);
  for (auto it = s.pages.begin(); it != s.pages.end();) {
    Kept& page = *it->second;
    // The age is compared before it goes up by one, so a page is dropped on the sweep that finds
    // it already at `kSweepsKept`.
    if (page.age++ >= kSweepsKept) {
      letGo(page);
      // `erase` hands back the next entry, so the loop goes on without a stale iterator.
      it = s.pages.erase(it);
    } else {
      ++it;
    }
  }
}

std::string pressAt(std::uint32_t id, float x, float y) {
  State& s = state();
  const Lock lock(s.lock);
  const auto found = s.pages.find(id);
  if (found == s.pages.end()) return {};
  Kept& page = *found->second;
  if (page.context == nullptr || page.document == nullptr) return {};
  const float px = pixelAt(x, page.width);
  const float py = pixelAt(y, page.height);
  std::string words = pressWords(*page.context, {px, py});
  // When no element has words, the context gets no mouse events at all.
  if (words.empty()) return {};
  // The move comes first, so the engine's hover lands on the element before button 0 goes down
  // with no modifier keys.
  page.context->ProcessMouseMove(static_cast<int>(px), static_cast<int>(py), 0);
  page.context->ProcessMouseButtonDown(0, 0);
  page.releaseAt = page.time + kPressHeld;
  return words;
}

std::vector<std::string> problems(std::uint32_t id) {
  State& s = state();
  const Lock lock(s.lock);
  const auto found = s.pages.find(id);
  // Returns a copy, so the caller still holds the list after the lock is released.
  return found == s.pages.end() ? std::vector<std::string>{} : found->second->problems;
}

std::vector<std::string> fields(const char* text, std::uint32_t length) {
  if (text == nullptr || length == 0) return {};
  std::vector<std::string> names = allNames(std::string_view(text, length));
  // "on" and "time" are never reported as fields.
  std::erase_if(names, [](const std::string& n) { return n == "on" || n == "time"; });
  return names;
}

Usage usage() {
  State& s = state();
  const Lock lock(s.lock);
  Usage u;
  u.pages = static_cast<std::int32_t>(s.pages.size());
  for (const auto& [id, page] : s.pages) {
    // Widened before multiplying, since a large page's width times height can pass the int32
    // range.
    u.pixels += std::int64_t{page->width} * page->height;
  }
  u.framesPainted = static_cast<std::int64_t>(s.framesPainted);
  return u;
}

void reset() {
  State& s = state();
  const Lock lock(s.lock);
  for (auto& [id, page] : s.pages) letGo(*page);
  // Swapping with an empty map also frees the bucket array that `clear` would keep.
  decltype(s.pages)().swap(s.pages);  // its buckets too
  s.framesPainted = 0;
}

bool pressedHere(void*, std::uint32_t page, vk::Num x, vk::Num y, char* out, int capacity) {
  const std::string words =
      pressAt(page, static_cast<float>(x) / 4096.0f, static_cast<float>(y) / 4096.0f);
  if (words.empty() || capacity <= 1 || out == nullptr) return false;
  // Words longer than capacity - 1 are cut: with capacity 4, "open" is copied as "ope" and a zero.
  const std::size_t n = std::min(words.size(), static_cast<std::size_t>(capacity - 1));
  std::memcpy(out, words.data(), n);
  out[n] = 0;
  return true;
}

}  // namespace zoket::pages
