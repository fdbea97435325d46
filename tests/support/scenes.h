// Scenes for tests: kinds that exist only in tests, added through the registry's extra
// table so that the scene's make, step and calm hooks run before the real kinds exist, and
// a scene loaded into its own arena from a written "VKS1".
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "tests/support/block.h"
#include "tools/writers/scene_writer.h"

namespace fixtures {

// "fixture": make, step and calm hooks that log their calls, 16 state bytes, 64 spare.
constexpr vk::u32 kFixture = vk::fnv1a("fixture");
// "fixture-bare": no hooks, no state, no spare bytes.
constexpr vk::u32 kBare = vk::fnv1a("fixture-bare");

enum Hook : char { kMake = 'm', kStep = 's', kCalm = 'c' };

// One call of a fixture hook, with what the scene looked like then.
struct Call {
  Hook hook;
  vk::u32 id;
  vk::u32 traceKind;
  int depth;
  int count;  // slots used
};

// Installs the fixture kinds for its lifetime and logs their calls; a test may give each
// hook more to do.
struct Kinds {
  using Extra = std::function<void(vk::Space&, vk::Entity&)>;
  std::vector<Call> calls;
  Extra onMake, onStep, onCalm;

  Kinds();
  ~Kinds();
  Kinds(const Kinds&) = delete;
  Kinds& operator=(const Kinds&) = delete;
  // The ids of the calls of one hook, in order.
  std::vector<vk::u32> ids(Hook hook) const;
};

// A scene in its own arena, with a library over its own pool.
struct Scene {
  Block memory;
  vk::Arena arena;
  Block poolMemory;
  vk::AssetPool pool;
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  explicit Scene(vk::u64 arenaBytes = 1 << 20, vk::u64 poolBytes = 1 << 16);
  // A scene whose arena is a block the caller keeps (see SceneBlocks), zeroed here as a new
  // block is.
  explicit Scene(std::vector<vk::u8>& arenaMemory, vk::u64 poolBytes = 1 << 16);
  bool load(const writers::Bytes& scene, int extra = 0, vk::u32 seed = 1);
  bool load(const std::vector<writers::EntityRow>& rows, int extra = 0);
  // The live entity of that name, or null.
  vk::Entity* find(std::string_view name) const;
  bool apply(const writers::Bytes& message) { return space->apply(message.data(), message.size()); }
  // Steps with an empty pad and the scene's own moment.
  void step(vk::u16 pressed = 0);
};

// Arena blocks for a test that makes scene after scene, each in a zeroed arena of the same
// size. Under the sanitizers each new block of a few megabytes is mapped afresh, and touching
// its new pages was most of such a test's time; these two are lent in turn instead. While a
// scene runs in one, the other, its predecessor's, is poisoned, so that a pointer kept from the
// scene before is still reported, as it was when that scene's block had been freed.
struct SceneBlocks {
  std::vector<vk::u8> blocks[2];
  int next = 0;

  explicit SceneBlocks(vk::u64 bytes)
      : blocks{std::vector<vk::u8>(bytes), std::vector<vk::u8>(bytes)} {}
  // The block for the next scene; the scene that had the other one must be gone.
  std::vector<vk::u8>& lend();
};

}  // namespace fixtures
