// The scene maker's reading: a scene text becomes "VKS1" bytes, and the list of built-in
// scenes becomes the engine's tables. Used by the scene maker program and its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/makers/text_lines.h"

namespace makers {

// One scene text compiled: its name and its bytes.
struct CompiledScene {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Compiles one scene text (see tools/README.md). Throws MakeError at the first error.
CompiledScene compileScene(std::string_view file, std::string_view contents);

// The list of built-in scenes: scene names in table order, the scene each place shows
// ("-" for none) and the templates.
struct SceneList {
  std::vector<std::string> scenes;
  std::vector<std::string> places;
  std::vector<std::string> templates;
};

SceneList readSceneList(std::string_view file, std::string_view contents);

// The C++ source of the built-in tables (see engine/suite/built_in.h).
std::string writeTables(const SceneList& list, const std::vector<CompiledScene>& scenes);

}  // namespace makers
