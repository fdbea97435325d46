// How an owner of main-thread callbacks (the pairing, the gateway link) makes late or stale
// work harmless: nothing is ever cancelled; instead every function it hands to `toMain`,
// `after` or `request` first checks that its owner still exists and is still in the same
// conversation with the service, and otherwise does nothing beyond releasing what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace net {

// Held by the owner as a member. The owner bumps `generation` whenever it starts a new
// conversation or stops, and calls `end` first thing in its destructor.
struct Liveness {
  std::shared_ptr<const char> alive = std::make_shared<const char>(0);
  std::uint32_t generation = 0;

  Liveness() = default;
  Liveness(const Liveness&) = delete;  // guarded functions point back here
  Liveness& operator=(const Liveness&) = delete;

  // Makes every function guarded so far stale.
  std::uint32_t bump() { return ++generation; }

  // Makes every function guarded so far find its owner gone.
  void end() { alive.reset(); }

  // `fn` wrapped so that, when it runs (on the main thread), it does nothing unless this owner
  // still lives and its generation is still the one of now. It keeps only a weak reference.
  template <typename Fn>
  auto guard(Fn fn) const {
    return [owner = this, weak = std::weak_ptr<const char>(alive), made = generation,
            fn = std::move(fn)](auto&&... args) mutable {
      if (weak.expired() || owner->generation != made) return;
      fn(std::forward<decltype(args)>(args)...);
    };
  }
};

}  // namespace net
