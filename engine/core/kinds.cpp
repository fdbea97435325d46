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

const Kind* findKind(u32 kind) {
  if (kind == 0) return nullptr;
  if (kind == "hull"_h) kind = "hard-surface"_h;
  for (const Shelf& shelf : kShelves) {
    const int n = shelfSize(shelf);
    for (int i = 0; i < n; ++i) {
      if (shelf.kinds[i].id == kind) return &shelf.kinds[i];
    }
  }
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
