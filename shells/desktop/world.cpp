// The World's start (its asset folder, memory blocks and suite), its fixed step and the audio
// callback.
#include "shells/desktop/world.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/library.h"
#include "engine/suite/suite.h"
#include "shells/desktop/midi/bank_feeder.h"
#include "shells/desktop/pacer.h"
#include "shells/desktop/pages/pages.h"
#include "shells/desktop/synth.h"

namespace zoket {

static_assert(kTickFrames == Synth::kFramesPerTick, "a step's frames are the synth's tick");

namespace {

constexpr const char* kFileNames[] = {"cat.vkm",   "hearth.vkm", "nook.vkm",
                                      "field.vkm", "font.vkf",   "light.vkf"};
constexpr int kModels = 4;

// The pages' typefaces are read once a process.
bool typefacesRead = false;

// A block's bytes rounded up to whole pages, and the page after them.
std::uint64_t pagesFor(std::uint64_t bytes) {
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page + page;
}

// The blocks are fresh pages from the system, zero until first touched: most of the wall's
// and the pool's bytes are never touched in a run, so they cost nothing until then. They are
// mapped here rather than taken from the allocator, which maps blocks this large anyway, so
// that a sanitizer's allocator does not zero and track several hundred megabytes at every
// start. The page after each block can't be touched at all, so a write past a block's end
// stops the program where it happens.
void* takeBlock(std::uint64_t bytes) {
  const std::uint64_t mapped = pagesFor(bytes);
  void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  mprotect(static_cast<std::uint8_t*>(base) + (mapped - page), page, PROT_NONE);
  return base;
}

void giveBlock(void* base, std::uint64_t bytes) {
  if (base != nullptr) munmap(base, pagesFor(bytes));
}

}  // namespace

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::vector<std::uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  std::vector<std::uint8_t> piece(65536);
  for (;;) {
    const std::size_t n = std::fread(piece.data(), 1, piece.size(), f);
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < piece.size()) break;
  }
  std::fclose(f);
  return out;
}

World::World()
    : assetPool(std::make_unique<vk::AssetPool>()),
      suite(new vk::Suite()),
      frame(std::make_unique<vk::Frame>()),
      synth(std::make_unique<Synth>()),
      feeder(std::make_unique<BankFeeder>(
          synth->engine, [](const char* name) -> const char* { return std::getenv(name); })) {
  drawArena = &draw;
  pool = assetPool.get();
}

World::~World() {
  for (int b = 0; b < kBlocks; ++b) giveBlock(blocks[b].base, kBlockBytes[b]);
}

bool World::load(const std::string& folder) {
  for (int i = 0; i < kFont + 2; ++i) {
    files[i] = readFile(folder + "/" + kFileNames[i]);
    if (files[i].empty() && i < kModels) {
      std::fprintf(stderr, "can't read %s/%s\n", folder.c_str(), kFileNames[i]);
      return false;
    }
  }
  if (!typefacesRead) {
    typefacesRead = true;
    for (const char* face : {"ClearSans-Regular.ttf", "ClearSans-Bold.ttf"}) {
      std::vector<std::uint8_t> bytes = readFile(folder + "/" + face);
      if (!bytes.empty()) {
        pages::addFont("Clear Sans", std::move(bytes), std::strstr(face, "Bold") != nullptr, false);
      }
    }
  }
  files[kTextures] = readFile(folder + "/textures.vkl");
  // The base library's list is optional; a missing or empty one leaves the last one read.
  const std::vector<std::uint8_t> list = readFile(folder + "/base.json");
  if (!list.empty()) base.load(list.data(), list.size());
  return true;
}

bool World::begin(const std::string& keptFolder, const std::string& brandWord) {
  // A fresh suite in zeroed storage, and an empty pool record.
  suite->~Suite();
  new (suite.get()) vk::Suite();
  assetPool->~AssetPool();
  new (assetPool.get()) vk::AssetPool();
  brand = brandWord;

  for (int b = 0; b < kBlocks; ++b) {
    giveBlock(blocks[b].base, kBlockBytes[b]);
    blocks[b].base = takeBlock(kBlockBytes[b]);
    blocks[b].size = blocks[b].base != nullptr ? kBlockBytes[b] : 0;
  }
  sceneArena = vk::Arena(blocks[kSceneBlock].base, blocks[kSceneBlock].size);
  draw = vk::Arena(blocks[kDrawBlock].base, blocks[kDrawBlock].size);
  *assetPool = vk::AssetPool(blocks[kPoolBlock].base, blocks[kPoolBlock].size);

  vk::Assets a;
  a.pool = assetPool.get();
  auto bytes = [&](int f, const void*& to, std::uint64_t& size) {
    to = files[f].empty() ? nullptr : files[f].data();
    size = files[f].size();
  };
  bytes(kCat, a.cat, a.catSize);
  bytes(kHearth, a.hearth, a.hearthSize);
  bytes(kNook, a.nook, a.nookSize);
  bytes(kField, a.field, a.fieldSize);
  bytes(kFont, a.font, a.fontSize);
  bytes(kLight, a.light, a.lightSize);
  bytes(kTextures, a.textures, a.texturesSize);
  a.wall = blocks[kWallBlock].base;
  a.wallSize = blocks[kWallBlock].size;
  a.brand = brand.empty() ? nullptr : brand.c_str();
  a.opening = opening;
  a.chat = blocks[kChatBlock].base;
  a.chatSize = blocks[kChatBlock].size;
  a.menu = blocks[kMenuBlock].base;
  a.menuSize = blocks[kMenuBlock].size;
  a.remote = 0;
  a.packs = blocks[kPacksBlock].base;
  a.packsSize = blocks[kPacksBlock].size;

  if (!suite->init(sceneArena, a, clock.moment())) return false;
  kept.folder = keptFolder;
  if (!kept.folder.empty()) {
    kept.replay(
        [this](const std::uint8_t* b, std::size_t n) { return suite->receiveKept(b, n).result; });
  }
  return true;
}

void World::step(const vk::Pad& pad) {
  base.take(*suite);
  const vk::Moment now = clock.moment();
  const auto started = std::chrono::steady_clock::now();
  suite->step(pad, now);
  shellStats.stepMicroseconds +=
      static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - started)
                                    .count());
  ++shellStats.steps;

  // What the step made for sound; what the rings cannot take is dropped, never waited for.
  vk::Note note;
  while (suite->note(note)) synth->queueNote(note);
  vk::Saying saying;
  while (suite->saying(saying)) synth->queueSaying(saying);
  vk::Cue cue;
  while (suite->cue(cue)) synth->queueCue(cue);

  float levels[Synth::kLevels];
  for (int i = 0; i < Synth::kLevels; ++i) levels[i] = suite->levels[i] / 255.0f;
  synth->publish(levels, suite->muted ? 0.0f : static_cast<float>(suite->volume) / 4096.0f);

  // The heard scene's mixer setup, tick, rate, MIDI events and music volume go to the engine.
  synth->takeMusic(*suite);
  // With no audio thread to take it, the step plays its own share of sound into nothing.
  if (noOutput) audio(*this, scratch, kTickFrames, 2);

  if (BankFeeder::due(static_cast<std::uint64_t>(stepCount))) feeder->feed();
  ++stepCount;
}

void audio(World& world, float* buffer, int frames, int channels) {
  // The synth renders the sound engine and its own voices in blocks of at most 1024 frames,
  // into the first two channels; it allocates nothing and takes no lock.
  world.synth->play(buffer, frames, channels);
}

}  // namespace zoket
