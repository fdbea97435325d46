// Setting the suite up: its assets and library, the seeds, the chat and menu overlays, and the
// small queries over the built-in scenes and places. The shell calls `init` once at start-up.
#include "engine/suite/suite.h"

#include <cstring>
#include <new>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/model.h"
#include "engine/core/stats.h"
#include "engine/suite/built_in.h"
#include "engine/suite/wall.h"

namespace vk {

using namespace literals;

namespace {

// Chat and menu memory below this much leaves them out.
constexpr u64 kOverlayMemory = 65536;
constexpr int kSuiteChatExtra = 160;
constexpr int kMenuExtra = 8;
constexpr int kBrandChars = 36;

constexpr u32 kSuiteChatAddend = 0x7f4b40bcu;
constexpr u32 kWallAddend = 0x7f4ab626u;
// Wall memory must hold the record and this much more.
constexpr u64 kWallLeast = 65536;
constexpr u32 kMenuAddend = 0x7f4aba5cu;

constexpr const char* kPlaceNames[Suite::kPlaceCount] = {
    "Hearth", "Tuxedo", "Night sky", "Home", "Add this screen", "The wall", "Elsewhere",
};

// The name words of places 0 to 5.
constexpr u32 kPlaceWords[Suite::kPlaceCount - 1] = {
    "hearth"_h, "tuxedo"_h, "night"_h, "home"_h, "pair"_h, "wall"_h,
};

// brand + "-" + word, the brand cut to 36 characters.
u32 brandScene(const char* brand, const char* word) {
  // Chains FNV-1a one byte at a time, so the result equals the hash of the joined text: brand
  // "acme" and word "home" hash as "acme-home". Only the first 36 brand bytes count, and a shorter
  // brand stops at its terminating zero.
  u32 h = kFnv32Basis;
  for (int i = 0; i < kBrandChars && brand[i] != 0; ++i) h = fnv1a(&brand[i], 1, h);
  h = fnv1a("-", 1, h);
  return fnv1a(word, std::strlen(word), h);
}

// The asset pool calls this with the Suite set as its context in `init`, so an asset stays kept
// while any scene the suite runs names it.
bool keepHook(void* context, u32 name) {
  return static_cast<const Suite*>(context)->usesAsset(name);
}

bool opens(const void* data, u64 size) {
  // A throwaway model, used only to test that the bytes open.
  Model model;
  return model.open(data, size);
}

}  // namespace

// Worked values with kOne as 4096 (Q12): 180 ticks left gives 180 * 4096 / 360 = 2048. From 360 to
// 1020 left it holds at 4096. Above that, 1020 left gives (5406720 - 4177920) / 300 = 4096, and
// 1320 left (kDisturbance) gives 0.
Num uneaseLevel(int ticksLeft) {
  if (ticksLeft <= 0) return 0;
  if (ticksLeft <= 359) return static_cast<Num>(static_cast<u32>(ticksLeft) * 4096u / 360u);
  if (ticksLeft <= 1020) return kOne;
  // Falls over the last 360 ticks, in 64 bits so no tick count overflows the product.
  return static_cast<Num>((i64{5406720} - i64{ticksLeft} * 4096) / 300);
}

bool Suite::init(Arena& open, const Assets& assets, const Moment& moment) {
  // 1. The live views go; the built-in models must open.
  clearViews();
  // Init returns false before the library or any other state is touched if any of the four models
  // fails to open.
  if (!opens(assets.cat, assets.catSize) || !opens(assets.hearth, assets.hearthSize) ||
      !opens(assets.nook, assets.nookSize) || !opens(assets.field, assets.fieldSize)) {
    return false;
  }

  // 2. The library: the models, the fonts, then the texture bundle's records.
  library = Library();
  library.pool = assets.pool;
  pool = assets.pool;
  if (pool != nullptr) {
    pool->keep = keepHook;
    pool->keepContext = this;
  }
  library.add("cat"_h, assets.cat, assets.catSize);
  library.add("hearth"_h, assets.hearth, assets.hearthSize);
  library.add("nook"_h, assets.nook, assets.nookSize);
  library.add("field"_h, assets.field, assets.fieldSize);
  if (assets.font != nullptr) library.add("font"_h, assets.font, assets.fontSize);
  if (assets.light != nullptr) library.add("light"_h, assets.light, assets.lightSize);
  const auto* bundle = static_cast<const u8*>(assets.textures);
  // Bundle layout: the magic, a u32 record count, then records of a u32 name, a u32 length and the
  // data padded to four bytes.
  if (bundle != nullptr && assets.texturesSize >= 8 && std::memcmp(bundle, "VKL1", 4) == 0) {
    const u32 n = readU32(bundle + 4);
    u64 off = 8;
    for (u32 i = 0; i < n; ++i) {
      const u64 left = assets.texturesSize - off;
      // Compares `left - 8` with the length rather than adding to `off`, so a huge length cannot
      // wrap the sum. A record that does not fit ends the walk.
      if (left < 8 || left - 8 < readU32(bundle + off + 4)) break;
      const u32 length = readU32(bundle + off + 4);
      // Records past the library's limit are not added but are still stepped over.
      if (library.builtinCount < Library::kMaxBuiltins) {
        library.add(readU32(bundle + off), bundle + off + 8, length);
      }
      // Example: length 5 pads to 8, so the step is 16.
      const u64 step = 8 + ((u64{length} + 3) & ~u64{3});
      // A step past the end moves `off` to the end. The next pass then sees `left` as 0 and
      // breaks.
      off = step <= left ? off + step : assets.texturesSize;
    }
  }

  // 3. The open scene's arena, the packs, the clock and the suite seed.
  openArena = &open;
  // The position is remembered so that later open scenes can start again from here.
  openStart = open.position;
  packs = static_cast<u8*>(assets.packs);
  // Rounds the pack memory down to a whole number of u32 words, for example 1027 bytes to 1024.
  packsSize = packs != nullptr ? assets.packsSize & ~u64{3} : 0;
  clock = moment;
  // Example: minute 600 and second 30 give 36031, which is then XORed with the daily seed.
  seed = static_cast<u32>(moment.minuteOfDay * 60 + moment.second + 1) ^ moment.dailySeed;
  wall = nullptr;

  // 4. The brand: a wall of tiles in the wall memory, its home scene the brand's own.
  const char* brand = assets.brand;
  const bool branded = brand != nullptr && brand[0] != 0;
  // The brand "zoket" takes the unbranded home scene. `branded` stays true for it, so the chat
  // below still looks for a "zoket-chat" scene.
  if (branded && std::strcmp(brand, "zoket") != 0) {
    homeScene = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(assets.wall);
    // Memory that is misaligned or not larger than the record plus kWallLeast leaves `wall` null.
    if (assets.wall != nullptr && at % alignof(Wall) == 0 &&
        assets.wallSize > sizeof(Wall) + kWallLeast) {
      std::memset(assets.wall, 0, sizeof(Wall));
      Wall* built = new (assets.wall) Wall();
      // The arena starts after the record so that the wall's own allocations never overwrite it.
      wallArena = Arena(assets.wall, assets.wallSize);
      wallArena.position = sizeof(Wall);
      u64 size = 0;
      const void* home = builtIn(brandScene(brand, "home"), size);
      if (home == nullptr) home = builtIn("empty"_h, size);
      if (built->init(wallArena, library, &Suite::builtIn, moment, sceneSeed(kWallAddend)) &&
          built->load(home, size)) {
        // `wall` is set only when both init and load succeed.
        wall = built;
      }
    }
  } else {
    homeScene = assets.opening != 0 ? "opening"_h : "empty"_h;
  }

  // 5. The chat overlay.
  chatBox = Chat();
  chatBox.remote = assets.remote;
  // The chat needs strictly more than kOverlayMemory, while the menu below accepts exactly that
  // much.
  if (assets.chat != nullptr && assets.chatSize > kOverlayMemory) {
    chatArena = Arena(assets.chat, assets.chatSize);
    u64 size = 0;
    const void* bytes = branded ? builtIn(brandScene(brand, "chat"), size) : nullptr;
    if (bytes == nullptr) bytes = builtIn("chat"_h, size);
    if (bytes != nullptr && chatScene.load(chatArena, bytes, size, library, clock,
                                           sceneSeed(kSuiteChatAddend), kSuiteChatExtra)) {
      chatBox.loaded = 1;
      chatLoaded();
    }
  }

  // 6. The menu overlay; its "talk" shows only when there is a chat to talk in.
  menuBand = Menu();
  if (assets.menu != nullptr && assets.menuSize >= kOverlayMemory) {
    menuArena = Arena(assets.menu, assets.menuSize);
    u64 size = 0;
    const void* bytes = builtIn("menu"_h, size);
    if (bytes != nullptr && menuScene.load(menuArena, bytes, size, library, clock,
                                           sceneSeed(kMenuAddend), kMenuExtra)) {
      menuBand.loaded = 1;
      // Must follow the chat set-up, because it reads whether a chat loaded.
      menuHide("talk"_h, chatBox.loaded == 0);
    }
  }

  // 7. The first place.
  enter(kWall, moment);
  // Fails only when there is no wall, the place is not kElsewhere and the open scene has no id.
  return !(wall == nullptr && place != kElsewhere && openScene.sceneId == 0);
}

const void* Suite::builtIn(u32 name, u64& size) {
  // Returns the first row with this name and data. On a miss `size` is left unchanged.
  for (const BuiltInScene& row : kBuiltIn) {
    if (row.name == name && row.data != nullptr) {
      size = row.size;
      return row.data;
    }
  }
  return nullptr;
}

const void* Suite::scene(int at, u64& size) {
  // A zero entry in kPlaces means the place has no scene.
  if (at < 0 || at >= kPlaceScenes || kPlaces[at] == 0) return nullptr;
  return builtIn(kPlaces[at], size);
}

int Suite::templates() {
  return kTemplateCount;
}

const char* Suite::templateName(int i) {
  return i >= 0 && i < kTemplateCount ? kTemplates[i] : nullptr;
}

const char* Suite::name(int at) {
  // An out-of-range place gives an empty string, whereas templateName gives null.
  return at >= 0 && at < kPlaceCount ? kPlaceNames[at] : "";
}

int Suite::placeOf(u32 word) const {
  if (word == 0) return -1;
  // Only places 0 to 5 have words. Any other built-in name, such as "chat"_h, maps to kElsewhere,
  // and anything else maps to -1.
  for (int i = 0; i < kPlaceCount - 1; ++i) {
    if (kPlaceWords[i] == word) return i;
  }
  u64 size = 0;
  return builtIn(word, size) != nullptr ? kElsewhere : -1;
}

u32 loadSeed(u32 s, u32 addend) {
  // The arithmetic is unsigned, so the products and the sum wrap modulo 2^32.
  u32 x = (s * 0x9e3779b1u) ^ (s * 64u + s / 4u + addend);
  x ^= x >> 15;
  x *= 0x2c1b3c6du;
  return x ^ (x >> 12);
}

u32 Suite::sceneSeed(u32 addend) const {
  return loadSeed(seed, addend);
}

u32 Suite::openSeed() {
  // Each call mixes in a different addend, so loads give different seeds. The order of the calls
  // decides which load gets which seed.
  const u32 result = sceneSeed(0x7f4a7c16u + seedCounter);
  seedCounter += 1;
  return result;
}

bool Suite::settled() const {
  // For kElsewhere, the named scene must also be the one open.
  return nextPlace == place && (place != kElsewhere || namedScene == openName);
}

bool Suite::wallMode() const {
  return place == kWall && sent == 0;
}

void Suite::countShort() {
  if (openArena == nullptr) return;
  const Arena& a = *openArena;
  // Counters below what was already counted mean the arena was reset, so counting restarts from
  // zero.
  if (a.shortfalls < shortCounted || a.bytesShort < bytesCounted) {
    shortCounted = 0;
    bytesCounted = 0;
  }
  if (a.shortfalls == shortCounted) return;
  stats.arenaShortfalls += a.shortfalls - shortCounted;
  // Kilobytes, a part of one counting whole.
  const u64 kib = (a.bytesShort - bytesCounted + 1023) / 1024;
  stats.kilobytesShort += static_cast<u32>(kib);
  shortCounted = a.shortfalls;
  bytesCounted = a.bytesShort;
}

bool Suite::atTop() const {
  return wall == nullptr && homeScene != 0 && place == kElsewhere && openName == homeScene;
}

bool Suite::openingPlays() const {
  constexpr u32 kOpeningTicks = 420;
  return wall == nullptr && homeScene == "opening"_h && place == kElsewhere &&
         openName == "opening"_h && openScene.tick < kOpeningTicks;
}

void Suite::disturb() {
  // A disturbance already running is not restarted.
  if (disturbance <= 0) disturbance = kDisturbance;
}

bool Suite::usesAsset(u32 asset) const {
  if (liveViews != nullptr) {
    for (int i = 0; i < kViewSlots; ++i) {
      // Only occupied slots (id non-zero) are asked.
      if (liveViews[i].id != 0 && liveViews[i].scene.names(asset)) return true;
    }
  }
  if (openScene.names(asset)) return true;
  if (chatBox.loaded != 0 && chatScene.names(asset)) return true;
  return wall != nullptr && wall->names(asset);
}

void Suite::queue(const Command& c) {
  // When the ring is full, the new command is dropped and older ones stay.
  if (commandCount >= kMaxCommands) return;
  // Example: head 14 with 3 waiting writes to slot (14 + 3) % 16 = 1.
  commands[(commandHead + commandCount) % kMaxCommands] = c;
  commandCount += 1;
}

bool Suite::command(Command& out) {
  if (commandCount == 0) return false;
  out = commands[commandHead];
  // Commands come out in the order they were queued.
  commandHead = static_cast<u8>((commandHead + 1) % kMaxCommands);
  commandCount -= 1;
  return true;
}

}  // namespace vk
