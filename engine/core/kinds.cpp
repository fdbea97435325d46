// The kind registry: the 23 modules in search order and the lookups the scene, tools and
// the hello make of it.
#include "engine/core/kinds.h"

#include <string_view>

#include "engine/art/kinds.h"
#include "engine/characters/kinds.h"
#include "engine/core/hash.h"
#include "engine/games/kinds.h"
#include "engine/look/kinds.h"
#include "engine/physics/kinds.h"
#include "engine/script/kinds.h"
#include "engine/sculpt/kinds.h"
#include "engine/shapes/kinds.h"
#include "engine/sound/kinds.h"
#include "engine/suite/kinds.h"
#include "engine/words/kinds.h"
#include "engine/world/kinds.h"

namespace vk {

using namespace literals;

constexpr const char* kSections[kModuleSections] = {
    "Foundation",        "Screens and interface", "Characters",       "Shapes and making",
    "Places and levels", "Games and physics",     "Captured reality", "Sound",
};

constexpr Shelf kShelves[kModules] = {
    {kKinds, &kKindsCount, "Core", "Foundation"},
    {kScreenKinds, &kScreenKindsCount, "Screens", "Screens and interface"},
    {kWorldKinds, nullptr, "Worlds", "Foundation"},
    {kUiKinds, nullptr, "Interface", "Screens and interface"},
    {kWallKinds, nullptr, "The wall", "Screens and interface"},
    {kPrimitiveKinds, nullptr, "Characters and emitters", "Characters"},
    {kScriptKinds, nullptr, "Scripts", "Foundation"},
    {kGenerateKinds, nullptr, "Made by rule", "Places and levels"},
    {kBuildKinds, nullptr, "Toy blocks", "Shapes and making"},
    {kClayKinds, nullptr, "Clay", "Shapes and making"},
    {kSplatKinds, nullptr, "Gaussian splats", "Captured reality"},
    {kSculptKinds, nullptr, "Sculpting", "Shapes and making"},
    {kLayoutKinds, nullptr, "Levels in a few lines", "Places and levels"},
    {kTerrainKinds, nullptr, "Terrain", "Places and levels"},
    {kRigidKinds, nullptr, "Rigid bodies", "Games and physics"},
    {kFaceKinds, nullptr, "Faces", "Characters"},
    {kMusicKinds, nullptr, "Music", "Sound"},
    {kPieceKinds, nullptr, "Pieces for games", "Games and physics"},
    {kJointKinds, nullptr, "Joints and rigs", "Characters"},
    {kHullKinds, nullptr, "Hard-surface", "Shapes and making"},
    {kAssemblyKinds, nullptr, "Assemblies", "Shapes and making"},
    {kCutoutKinds, nullptr, "Cut-outs", "Characters"},
    {kDrawingKinds, nullptr, "Drawings", "Characters"},
};

ExtraKinds extraKinds;

namespace {

bool isModule(int module) {
  return module >= 0 && module < kModules;
}

// Rows of a shelf: as many as its count, or up to the row of id 0.
int shelfSize(const Shelf& shelf) {
  if (shelf.count) return *shelf.count;
  int n = 0;
  while (shelf.kinds[n].id != 0) ++n;
  return n;
}

}  // namespace

namespace {

// The modules' rows by hash, so that a scene's draw and the tick find a row in a probe or two
// rather than a walk of every module. Where two rows share an id the first in registry order
// is kept, as the walk would find it. Built once, at the first lookup; never written after.
struct KindTable {
  static constexpr u32 kSize = 1024;  // a power of two, well above the rows of every module
  u32 ids[kSize] = {};
  const Kind* rows[kSize] = {};
  bool full = false;  // a row found no place: lookups walk the modules

  KindTable() {
    for (const Shelf& shelf : kShelves) {
      const int n = shelfSize(shelf);
      for (int i = 0; i < n; ++i) {
        const u32 id = shelf.kinds[i].id;
        if (id == 0) continue;
        u32 at = slot(id);
        u32 tries = 0;
        while (ids[at] != 0 && ids[at] != id && tries < kSize) {
          at = (at + 1) & (kSize - 1);
          ++tries;
        }
        if (tries == kSize) {
          full = true;
          return;
        }
        if (ids[at] == 0) {
          ids[at] = id;
          rows[at] = &shelf.kinds[i];
        }
      }
    }
  }

  static u32 slot(u32 id) { return ((id ^ (id >> 16)) * 0x9e3779b1u) >> 22; }
  static_assert(kSize == 1u << 10);

  // The row, or null when no module has it.
  const Kind* find(u32 id) const {
    for (u32 at = slot(id), tries = 0; ids[at] != 0 && tries < kSize; ++tries) {
      if (ids[at] == id) return rows[at];
      at = (at + 1) & (kSize - 1);
    }
    return nullptr;
  }
};

const Kind* walkShelves(u32 kind) {
  for (const Shelf& shelf : kShelves) {
    const int n = shelfSize(shelf);
    for (int i = 0; i < n; ++i) {
      if (shelf.kinds[i].id == kind) return &shelf.kinds[i];
    }
  }
  return nullptr;
}

}  // namespace

const Kind* findKind(u32 kind) {
  if (kind == 0) return nullptr;
  if (kind == "hull"_h) kind = "hard-surface"_h;
  static const KindTable table;
  const Kind* row = table.full ? walkShelves(kind) : table.find(kind);
  if (row != nullptr) return row;
  if (extraKinds.rows) {
    for (int i = 0; i < extraKinds.count; ++i) {
      if (extraKinds.rows[i].id == kind) return &extraKinds.rows[i];
    }
  }
  return nullptr;
}

int modules() {
  return kModules;
}

const char* moduleName(int module) {
  return isModule(module) ? kShelves[module].module : nullptr;
}

int moduleSections() {
  return kModuleSections;
}

const char* moduleSectionName(int section) {
  return section >= 0 && section < kModuleSections ? kSections[section] : nullptr;
}

int moduleSection(int module) {
  if (!isModule(module)) return -1;
  const std::string_view name = kShelves[module].section;
  for (int s = 0; s < kModuleSections; ++s) {
    if (name == kSections[s]) return s;
  }
  return -1;
}

int moduleKinds(int module, u32* out, int room) {
  if (!isModule(module)) return 0;
  const Shelf& shelf = kShelves[module];
  const int n = shelfSize(shelf);
  for (int i = 0; out && i < n && i < room; ++i) out[i] = shelf.kinds[i].id;
  return n;
}

int kindNames(u32* out, int room) {
  int total = 0;
  for (const Shelf& shelf : kShelves) {
    const int n = shelfSize(shelf);
    for (int i = 0; i < n; ++i, ++total) {
      if (out && total < room) out[total] = shelf.kinds[i].id;
    }
  }
  return total;
}

}  // namespace vk
