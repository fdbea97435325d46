/*
 * Reads the base library list by scanning its text rather than parsing JSON. load finds the
 * "items" key, cuts each brace pair after it into one item object, reads its members with valueAt
 * and text, and keeps only items whose paths pass safe. Fetcher threads report through finish and
 * fail, which only append under the mutex. take, on the main thread, swaps both queues out under
 * the lock, stamps a retry deadline on every lost name, and hands each bundle to the suite.
 * Bundles go into keptBytes, a deque whose elements keep their addresses when more are pushed at
 * the back.
 */
#include "shells/desktop/base_feed.h"

#include <cmath>
#include <cstdlib>

#include "engine/suite/suite.h"

namespace zoket {

namespace {

// The quotes make the search match a quoted key, not the bare word inside other text; the first
// such match anywhere in the text is taken.
constexpr std::string_view kItems = "\"items\"";
constexpr std::string_view kBase = "base/";

// A number member read as the C library reads a decimal number, within [low, high]; 0 when it
// is missing, not finite or outside.
double number(std::string_view object, std::string_view key, double low, double high) {
  // valueAt gives the offset just past the colon and any blanks, or -1 when the key or its colon
  // is missing.
  const long at = BaseFeed::valueAt(object, key);
  if (at < 0) return 0;
  // A zero-terminated copy, so the reading stops at the object's end.
  const std::string copy(object.substr(static_cast<std::size_t>(at)));
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // An end pointer still at the start means no digits were read; infinities and NaN, which strtod
  // also reads, give 0 as well.
  if (end == copy.c_str() || !std::isfinite(value)) return 0;
  // Cut toward zero before the range check: 42.9 gives 42 and -3.7 gives -3, so 0 stands for
  // missing, unreadable and out of range alike.
  const double whole = std::trunc(value);
  return whole < low || whole > high ? 0 : whole;
}

}  // namespace

// Example: in {"name": "x"} the quoted key is found at 1, the colon at 7, and the space is
// skipped, giving 9, the opening quote. The result may equal the object's size when nothing
// follows the colon.
long BaseFeed::valueAt(std::string_view object, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  const std::size_t found = object.find(quoted);
  if (found == std::string_view::npos) return -1;
  std::size_t at = object.find(':', found + quoted.size());
  if (at == std::string_view::npos) return -1;
  ++at;
  while (at < object.size() && (object[at] == ' ' || object[at] == '\t' || object[at] == '\n')) {
    ++at;
  }
  return static_cast<long>(at);
}

// Only a value that starts with a double quote is text, and it runs to the next double quote;
// escapes are not read.
std::string BaseFeed::text(std::string_view object, std::string_view key) {
  const long at = valueAt(object, key);
  if (at < 0 || static_cast<std::size_t>(at) >= object.size() || object[at] != '"') return {};
  const std::size_t close = object.find('"', static_cast<std::size_t>(at) + 1);
  if (close == std::string_view::npos) return {};
  return std::string(object.substr(static_cast<std::size_t>(at) + 1, close - at - 1));
}

// "base/tree-1.png" passes; "base/" alone fails on length, "base/A.png" on the capital, "base/x/y"
// on the slash and "base/a..b" on the dot pair.
bool BaseFeed::safe(std::string_view path) {
  if (path.size() <= kBase.size() || path.substr(0, kBase.size()) != kBase) return false;
  if (path.find("..") != std::string_view::npos) return false;
  for (const char c : path.substr(kBase.size())) {
    const bool fine =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!fine) return false;
  }
  return true;
}

bool BaseFeed::load(const std::uint8_t* bytes, std::size_t length) {
  // Cleared first, so a failed or empty read never leaves items from an earlier list.
  items.clear();
  if (bytes == nullptr) return false;
  const std::string_view all(reinterpret_cast<const char*>(bytes), length);
  const std::size_t list = all.find(kItems);
  if (list == std::string_view::npos) return false;
  // Each pass takes the next brace and the first closing brace after it, so an item object must
  // hold no braces of its own.
  for (std::size_t at = list + kItems.size();;) {
    const std::size_t open = all.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = all.find('}', open);
    if (close == std::string_view::npos) break;  // an object never closed is no item
    const std::string_view object = all.substr(open, close - open + 1);
    at = close + 1;

    Item item;
    item.name = text(object, "name");
    item.small = text(object, "small");
    item.full = text(object, "full");
    item.v = text(object, "v");
    item.vs = text(object, "vs");
    item.picture = text(object, "kind") == "picture" ? 1 : 0;
    const long first = valueAt(object, "first");
    // True only when the raw value starts with the unquoted letters true; any other value, or
    // none, is false.
    item.first = first >= 0 && object.substr(static_cast<std::size_t>(first), 4) == "true";
    item.id = static_cast<std::int32_t>(number(object, "id", -2147483648.0, 2147483647.0));
    item.bytes = static_cast<std::uint64_t>(number(object, "bytes", 0, 18446744073709549568.0));
    // A rejected item only skips itself; the scan goes on with the next object.
    if (item.name.empty() || !safe(item.full) || (!item.small.empty() && !safe(item.small))) {
      continue;
    }
    items.push_back(std::move(item));
  }
  return !items.empty();
}

void BaseFeed::finish(Job job, std::vector<std::uint8_t> bytes) {
  const std::lock_guard<std::mutex> hold(mutex_);
  finished_.emplace_back(std::move(job), std::move(bytes));
}

void BaseFeed::fail(std::string name) {
  const std::lock_guard<std::mutex> hold(mutex_);
  failed_.push_back(std::move(name));
}

int BaseFeed::take(vk::Suite& suite) {
  // 1. What the fetcher left, taken out under the lock.
  std::vector<std::pair<Job, std::vector<std::uint8_t>>> ready;
  std::vector<std::string> lost;
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    ready.swap(finished_);
    lost.swap(failed_);
  }
  // 2-3.
  const Clock::time_point deadline = Clock::now() + kRetry;
  // A failed fetch waits the same kRetry as a bundle the suite refuses below.
  for (const std::string& name : lost) retryAfter[name] = deadline;

  // 4. Each bundle to the suite, which points into it without a copy.
  int taken = 0;
  for (auto& [job, bytes] : ready) {
    // A job that marks done is always offered; any other is dropped once its name is already
    // marked done.
    if (!job.marksDone) {
      const auto was = done.find(job.name);
      if (was != done.end() && was->second) continue;
    }
    // Moved into the deque before addBuiltIn, so the pointer handed over stays valid for as long
    // as keptBytes lives.
    keptBytes.push_back(std::move(bytes));
    const std::vector<std::uint8_t>& kept = keptBytes.back();
    const int missed = suite.addBuiltIn(kept.data(), kept.size());
    if (missed != 0) {
      // Only a bundle the suite took nothing from may go: any other may hold assets that the
      // library now points into.
      if (missed < 0) keptBytes.pop_back();
      retryAfter[job.name] = deadline;
      continue;
    }
    if (job.marksDone) done[job.name] = true;
    // Only bundles the suite took whole, with nothing missed, are counted.
    ++taken;
  }
  return taken;
}

}  // namespace zoket
