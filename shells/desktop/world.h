// The shell's one large object: the asset files, the engine's memory blocks and arenas, the
// asset pool, the suite, the draw frame and its views, the synth's rings, the calendar clock
// and the kept folder. The entry makes one and never frees it; the frame loop steps it, the
// renderer reads it whole and the audio callback plays from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/frame.h"
#include "shells/desktop/base_feed.h"
#include "shells/desktop/clock.h"
#include "shells/desktop/kept.h"

namespace vk {
struct AssetPool;
struct Suite;
struct Pad;
}  // namespace vk

namespace zoket {

struct Synth;
class BankFeeder;

constexpr int kMaxWorldViews = 20;
constexpr int kTickFrames = 735;  // a 60 Hz step's frames of sound at 44100 Hz

// The engine's memory, taken once in zero-filled blocks.
enum Block : int {
  kSceneBlock = 0,
  kDrawBlock,
  kPoolBlock,
  kWallBlock,
  kChatBlock,
  kMenuBlock,
  kPacksBlock,
  kBlocks,
};
constexpr std::uint64_t kBlockBytes[kBlocks] = {
    std::uint64_t{8} << 20,    // scene arena
    std::uint64_t{24} << 20,   // draw arena
    std::uint64_t{96} << 20,   // asset pool store
    std::uint64_t{160} << 20,  // wall of tiles
    std::uint64_t{1} << 20,    // chat scene
    std::uint64_t{256} << 10,  // menu scene
    std::uint64_t{16} << 20,   // world packs
};

// The asset folder's files that stay in the World: the models, fonts and texture library.
enum AssetFile : int { kCat = 0, kHearth, kNook, kField, kFont, kLight, kTextures, kAssetFiles };

struct World {
  // ---- What the renderer reads ----
  int viewCount = 0;  // 0 to kMaxWorldViews
  vk::View views[kMaxWorldViews];
  vk::Arena* drawArena = nullptr;  // the draw arena, lent to the low-resolution path
  vk::AssetPool* pool = nullptr;

  // ---- Everything else, in the order it is made ----
  std::vector<std::uint8_t> files[kAssetFiles];
  BaseFeed base;  // the base library's list and the bundles fetched for it
  struct Memory {
    void* base = nullptr;
    std::uint64_t size = 0;
  };
  Memory blocks[kBlocks];
  vk::Arena sceneArena;
  vk::Arena draw;
  std::unique_ptr<vk::AssetPool> assetPool;
  std::unique_ptr<vk::Suite> suite;  // zeroed, then constructed in place
  std::unique_ptr<vk::Frame> frame;
  std::unique_ptr<Synth> synth;
  // Loads the banks the scenes name into the synth's engine; made after the synth and gone
  // before it, so its loaders never outlive the engine.
  std::unique_ptr<BankFeeder> feeder;
  Clock clock;
  Kept kept;
  std::string brand;
  std::uint8_t opening = 1;
  std::int32_t stepCount = 0;
  // No audio output opened (no device, or screenshot mode): then `step` does the callback's
  // work itself, a step's frames into `scratch`, so the synth's rings drain and the graphs
  // the engine retires come back and are freed. Set once at start-up, before any step.
  bool noOutput = false;
  float scratch[2 * kTickFrames] = {};  // stereo, thrown away

  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Reads the asset folder; false (with a line on the standard error stream) when a model is
  // missing or empty.
  bool load(const std::string& folder);
  // Makes the blocks, builds the suite over the files and replays the kept folder; false
  // when the suite cannot start.
  bool begin(const std::string& keptFolder, const std::string& brandWord);
  // One fixed 60 Hz step with the pad.
  void step(const vk::Pad& pad);
};

// Reads a whole file in 64 KiB pieces; a file that cannot be opened reads as empty.
std::vector<std::uint8_t> readFile(const std::string& path);

// The audio callback's work on an interleaved float buffer of `frames` frames.
void audio(World& world, float* buffer, int frames, int channels);

}  // namespace zoket
