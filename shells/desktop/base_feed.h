// The base library's list ("base.json" in the asset folder) and the hand-over of its fetched
// asset bundles to the suite. The list is read at start into items; every engine step takes
// the bundles a fetcher finished, keeps the ones the suite took alive for the rest of the run,
// and remembers when a refused or failed name may be fetched again.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk {
struct Suite;
}

namespace zoket {

struct BaseFeed {
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kRetry{30};

  struct Item {
    std::string name;
    std::string small;  // a path under "base/", or empty
    std::string full;   // a path under "base/"
    std::string v;
    std::string vs;
    std::int32_t id = 0;
    std::uint8_t picture = 0;  // the item's "kind" is "picture"
    std::uint8_t first = 0;
    std::uint64_t bytes = 0;
  };

  // What a fetcher was asked for; it comes back with the bytes of one asset bundle.
  struct Job {
    std::string name;
    std::string small;
    std::string full;
    bool marksDone = false;
  };

  std::vector<Item> items;
  std::map<std::string, Clock::time_point> retryAfter;
  std::map<std::string, bool> done;
  // Every bundle the suite took or may point into; never freed while the suite runs.
  std::deque<std::vector<std::uint8_t>> keptBytes;

  // Reads the list in place of the last one; true when at least one item was kept.
  bool load(const std::uint8_t* bytes, std::size_t length);
  // Hands the finished bundles to the suite; gives how many it took whole. Main thread.
  int take(vk::Suite& suite);

  // The fetcher's two ways back, from any thread.
  void finish(Job job, std::vector<std::uint8_t> bytes);
  void fail(std::string name);

  // Where the value of the member `key` starts in an item object's text, or -1.
  static long valueAt(std::string_view object, std::string_view key);
  // A quoted text member, or empty.
  static std::string text(std::string_view object, std::string_view key);
  // "base/" and then one name of lower-case letters, digits, "-", "." and "_", with no "..".
  static bool safe(std::string_view path);

 private:
  std::mutex mutex_;
  std::vector<std::pair<Job, std::vector<std::uint8_t>>> finished_;
  std::vector<std::string> failed_;
};

}  // namespace zoket
