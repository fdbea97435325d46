// Card kinds for drawing tests: added through the registry's extra table, they draw plain
// cards so that a scene's draw, giving way and the surfaces can be exercised before the
// real kinds exist.
#pragma once

#include <functional>
#include <memory>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/block.h"

namespace fixtures {

// "card": one plain card of "width" by "height" (default 1 m) in "colour", "copies" times
// (default 1), each at "offset" (default none) in the entity's own space. No bounds.
constexpr vk::u32 kCard = vk::fnv1a("card");
// "card-sky": a card drawn like a sky (flag bit 0), around the camera.
constexpr vk::u32 kSkyCard = vk::fnv1a("card-sky");
// "card-box": a card with a bounds hook.
constexpr vk::u32 kBoxCard = vk::fnv1a("card-box");

// One call of a card's draw hook, with what the scene showed it.
struct Drawn {
  vk::u32 id;
  vk::u32 traceKind;
  vk::Mat34 placement;  // the scene's current draw placement
  int detail;
};

// Installs the card kinds for its lifetime and logs their draws; a test may give the hook
// more to do after the cards are added.
struct Cards {
  using Extra = std::function<void(vk::Space&, vk::Entity&, vk::Frame&, vk::Arena&)>;
  std::vector<Drawn> drawn;
  Extra onDraw;

  Cards();
  ~Cards();
  Cards(const Cards&) = delete;
  Cards& operator=(const Cards&) = delete;
};

// A cleared frame with a frame arena of its own.
struct FrameFixture {
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  Block memory;
  vk::Arena arena;

  explicit FrameFixture(vk::u64 arenaBytes = 1 << 20);
  // Clears the frame and gives the arena back whole.
  void clear();
};

}  // namespace fixtures
