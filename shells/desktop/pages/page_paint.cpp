// Painting a page: its document made when its text changes, its size, its clock, the
// entity's values through the data model, the press let go, and the picture drawn only when
// the drawing changed. Afterwards the kept pages are held to their memory cap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/core/hash.h"
#include "engine/core/surfaces.h"
#include "shells/desktop/pages/page_state.h"
#include "shells/desktop/pages/page_text.h"
#include "shells/desktop/pages/pages.h"
#include "shells/desktop/pages/rml/core.h"

namespace zoket::pages {

namespace {

constexpr const char* kUnreadable = "It isn't a page this screen can read.";
// The least painted side, in pixels, for either axis.
constexpr std::int32_t kLeastSide = 8;
// The least and greatest `pixels` a page's longer side is painted at.
constexpr std::int32_t kLeastPixels = 32;
constexpr float kLeastDesignWidth = 16;
constexpr double kLongestStep = 0.1;  // seconds
constexpr double kLongestRun = 2;     // seconds; a longer jump is taken at once

// A problem list pointed at for the run of one paint, and never left pointed at afterwards.
struct ProblemsTo {
  System& system;
  // Held for the whole paint, so the engine's complaints reach the page's list on every return
  // path, and the pointer is cleared afterwards.
  ProblemsTo(System& s, std::vector<std::string>& problems) : system(s) {
    system.problems = &problems;
  }
  ~ProblemsTo() { system.problems = nullptr; }
  ProblemsTo(const ProblemsTo&) = delete;
  ProblemsTo& operator=(const ProblemsTo&) = delete;
};

std::int32_t side(double value) {
  // Rounds, then floors at kLeastSide: 3.4 rounds to 3 and is painted as 8.
  return std::max(kLeastSide, static_cast<std::int32_t>(std::round(value)));
}

float ratioOf(std::int32_t width, float dp) {
  // Pixels per design unit: a width of 512 at a design width of 256 gives 2. A non-positive design
  // width gives 1.
  return dp > 0 ? static_cast<float>(width) / dp : 1.0f;
}

// Makes the page's raster, context, model and document from the request's text.
bool load(State& s, Kept& page, const vk::Page& request) {
  page.names = allNames(std::string_view(request.text, request.length));
  // One value per name, empty until the first paint stores them through keepValue.
  page.values.assign(page.names.size(), Rml::Variant());
  page.raster = std::make_unique<Raster>();
  // Wraps only after two thousand million documents, and a name still in use then is refused.
  s.contextCounter =
      s.contextCounter == std::numeric_limits<std::int32_t>::max() ? 1 : s.contextCounter + 1;
  page.documentNumber = s.contextCounter;
  // The context is given at least one pixel a side.
  page.context =
      Rml::CreateContext("page-" + std::to_string(s.contextCounter),
                         {std::max(page.width, 1), std::max(page.height, 1)}, page.raster.get());
  if (page.context == nullptr) {
    page.failed = 1;
    return false;
  }
  page.context->SetDensityIndependentPixelRatio(ratioOf(page.width, page.dp));
  // The model is made before the document is loaded, so the document's data-model="zoket" can find
  // it.
  page.model = makeModel(*page.context, page.names, page.values);
  page.document = page.context->LoadDocumentFromMemory(
      prepared(std::string_view(request.text, request.length)), "page");
  if (page.document != nullptr) {
    page.document->Show();
    return true;
  }
  // The engine's own complaints from the failed load are kept; the plain message is added only
  // when there are none.
  if (page.problems.empty()) page.problems.emplace_back(kUnreadable);
  letGo(page);
  page.failed = 1;
  return false;
}

// While the kept pages hold too much, drops the one painted longest ago, never one painted
// since the last sweep.
void holdToCap(State& s) {
  std::int64_t pixels = 0;
  for (const auto& [id, page] : s.pages) pixels += std::int64_t{page->width} * page->height;
  while (pixels > kMaxKeptPixels || s.pages.size() > kMaxKeptPages) {
    auto oldest = s.pages.end();
    for (auto it = s.pages.begin(); it != s.pages.end(); ++it) {
      const Kept& page = *it->second;
      // Pages of age 0 have been painted since the last sweep, the current one included, and are
      // never dropped here. Among the rest, the greatest age goes first, and on a tie the earlier
      // paint.
      if (page.age <= 0) continue;
      if (oldest == s.pages.end() || page.age > oldest->second->age ||
          (page.age == oldest->second->age && page.paintedAt < oldest->second->paintedAt)) {
        oldest = it;
      }
    }
    // When only pages of age 0 remain, the caps are left exceeded.
    if (oldest == s.pages.end()) return;
    pixels -= std::int64_t{oldest->second->width} * oldest->second->height;
    letGo(*oldest->second);
    s.pages.erase(oldest);
  }
}

}  // namespace

PageSize pageSize(vk::Num width, vk::Num height, std::uint16_t pixels) {
  // Sizes arrive in 4096ths and are floored at 0.01 so the ratio never divides by zero. For
  // example, 8192 by 4096 at 256 pixels paints 256 by 128.
  const double w = std::max(0.01, static_cast<double>(static_cast<float>(width) / 4096.0f));
  const double h = std::max(0.01, static_cast<double>(static_cast<float>(height) / 4096.0f));
  const double p = std::clamp<std::int32_t>(pixels, kLeastPixels, kMaxSide);
  if (w >= h) return {side(p), side(p * h / w)};
  return {side(p * w / h), side(p)};
}

float designWidth(std::uint16_t units) {
  return std::max(static_cast<float>(units), kLeastDesignWidth);
}

std::vector<double> stepsBetween(double last, double now) {
  std::vector<double> steps;
  const double gap = now - last;
  // The negated tests also turn away NaN. For example, a last time of 2 and a now of 2.25 give n =
  // 3 and steps near 2.083 and 2.167. The caller updates at now itself.
  if (!(now > last + kLongestStep) || !(gap < kLongestRun)) return steps;
  const int n = static_cast<int>(std::ceil(gap / kLongestStep));
  for (int i = 1; i < n; ++i) steps.push_back(last + i * gap / n);
  return steps;
}

Rml::Variant valueOf(const std::string& name, const vk::Props* props, std::uint8_t on,
                     double time) {
  // "on" and "time" take the paint's state, not any property of the same name.
  if (name == "on") return Rml::Variant(static_cast<int>(on));
  if (name == "time") return Rml::Variant(static_cast<float>(time));
  const vk::Prop* p = props != nullptr ? props->find(vk::fnv1a(name)) : nullptr;
  if (p != nullptr && p->type == vk::kPropNumbers && p->count > 0) {
    // Only the first number is read, in 4096ths. A result within 0.0005 of a whole number is an
    // int: 8192 gives 2, while 6144 gives 1.5 as a float. The 1e9 bound keeps the cast within int
    // range.
    const double x = p->nums()[0] / 4096.0;
    const double r = std::round(x);
    if (std::abs(r) >= 1e9 || std::abs(x - r) >= 0.0005) {
      return Rml::Variant(static_cast<float>(x));
    }
    return Rml::Variant(static_cast<int>(r));
  }
  if (p != nullptr && p->type == vk::kPropText) {
    const char* text = props->text(p->key, 0);
    return Rml::Variant(Rml::String(text != nullptr ? text : ""));
  }
  // A missing property, or one of another type, reads as an empty text.
  return Rml::Variant(Rml::String());
}

const Painted* paint(const vk::Page& request) {
  State& s = state();
  const std::lock_guard<std::recursive_mutex> lock(s.lock);
  if (request.text == nullptr || request.length == 0 || !s.fonts.any()) return nullptr;
  // The interfaces are set once, before the engine is initialised, on the first paint that has
  // both text and fonts.
  if (s.initialised == 0) {
    vk::pagePresses.context = nullptr;
    vk::pagePresses.press = pressedHere;
    Rml::SetFileInterface(&s.files);
    Rml::SetSystemInterface(&s.system);
    Rml::SetFontEngineInterface(&s.fonts);
    Rml::Initialise();
    s.initialised = 1;
  }

  // The first paint of an id makes its entry.
  std::unique_ptr<Kept>& slot = s.pages[request.id];
  if (slot == nullptr) {
    slot = std::make_unique<Kept>();
    slot->id = request.id;
  }
  Kept& page = *slot;
  // Age 0 shields this page from the cap sweep below; `paintedAt` orders pages of equal age.
  page.age = 0;
  page.paintedAt = ++s.paints;
  const PageSize size = pageSize(request.width, request.height, request.pixels);
  const float dp = designWidth(request.units);
  const ProblemsTo problemsTo(s.system, page.problems);

  // Texts are compared by address and length only: the same words at a new address make the
  // document anew.
  if (request.text != page.text || request.length != page.textLength) {
    page.width = size.width;
    page.height = size.height;
    page.dp = dp;
    letGo(page);
    page.text = request.text;
    page.textLength = request.length;
    page.timeKnown = 0;
    page.problems.clear();
    page.failed = 0;
    page.releaseAt = -1;
    page.painted = {};
    // A failed page stays kept with `failed` set, so later paints of the same text return at the
    // next test without loading again.
    if (!load(s, page, request)) {
      holdToCap(s);
      return nullptr;
    }
  } else if (page.failed != 0) {
    return nullptr;
  }
  // A change of size or design width reaches the live context without remaking the document.
  if (size.width != page.width || size.height != page.height || dp != page.dp) {
    page.width = size.width;
    page.height = size.height;
    page.dp = dp;
    page.context->SetDimensions({page.width, page.height});
    page.context->SetDensityIndependentPixelRatio(ratioOf(page.width, page.dp));
  }

  // Times arrive in 4096ths of a second.
  const double now = request.time / 4096.0;
  // The first paint after a load has no last time, so it takes no catch-up steps.
  if (page.timeKnown != 0) {
    for (const double t : stepsBetween(page.time, now)) {
      s.system.time = t;
      page.context->Update();
    }
  }
  s.system.time = now;
  page.time = now;
  page.timeKnown = 1;

  // The properties are read only during this paint and are cleared before it returns.
  page.props = request.props;
  page.on = request.on;
  for (std::size_t i = 0; i < page.names.size(); ++i) {
    keepValue(page.model, page.names, page.values, i,
              valueOf(page.names[i], page.props, page.on, now));
  }

  // A held press lets go once page time reaches its release time.
  if (page.releaseAt >= 0 && now >= page.releaseAt) {
    page.context->ProcessMouseButtonUp(0, 0);
    page.context->ProcessMouseLeave();
    page.releaseAt = -1;
  }

  page.context->Update();
  page.raster->begin(page.width, page.height);
  page.context->Render();
  // The painted record is refreshed only when the raster reports a change; otherwise the last
  // picture and serial are returned as they were.
  if (page.raster->end()) {
    ++s.framesPainted;
    const Box dirty = page.raster->dirty();
    page.painted.pixels = page.raster->pixels();
    page.painted.width = page.raster->width();
    page.painted.height = page.raster->height();
    // Compared for equality only: wrapping past the sign bit, were it ever reached, is harmless.
    page.painted.serial =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(page.painted.serial) + 1u);
    page.painted.dirtyX = dirty.x0;
    page.painted.dirtyY = dirty.y0;
    // The dirty box's far edges are exclusive, so its width is x1 - x0.
    page.painted.dirtyWidth = dirty.x1 - dirty.x0;
    page.painted.dirtyHeight = dirty.y1 - dirty.y0;
    page.painted.document = page.documentNumber;
  }
  page.props = nullptr;
  holdToCap(s);
  // No picture yet means nothing to show, even though the page loaded.
  return page.painted.pixels != nullptr ? &page.painted : nullptr;
}

}  // namespace zoket::pages
