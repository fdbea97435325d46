// The assembly plan reader and kind on any bytes: the bytes up to a first 0x01 are a kit's
// text and the rest the assembly's own (the whole input when there is none). Every line read
// must keep within its limits and the problem within its text; then the assembly is made in a
// scene beside its kit and stepped, and never makes more than 64 parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/space.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/sockets.h"
#include "tests/fuzz/fuzzing.h"
#include "tools/writers/props_writer.h"

// Fuzz runs in CI: 1000

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vk;
  std::string input = fuzzing::text(data, size);
  input = input.substr(0, input.find('\0'));
  const std::size_t split = input.find('\x01');
  const std::string kit = split == std::string::npos ? "" : input.substr(0, split);
  const std::string own = split == std::string::npos ? input : input.substr(split + 1);

  static std::vector<assembly::Line> table(assembly::kMaxLines);
  assembly::Reader r(table.data());
  r.readText(kit.c_str(), true);
  r.readText(own.c_str(), false);
  if (r.count < 0 || r.count > assembly::kMaxLines) std::abort();
  for (int i = 0; i < r.count; ++i) {
    const assembly::Line& l = table[static_cast<std::size_t>(i)];
    if (l.nameLength > assembly::kMaxName || l.choiceCount < 1 ||
        l.choiceCount > assembly::kMaxChoices || l.parentLine >= i || l.countLeast < 1 ||
        l.countMost > assembly::kMaxCount || l.scaleMost > assembly::kMostScale) {
      std::abort();
    }
    for (int c = 0; c < l.choiceCount; ++c) fuzzing::touch(l.choices[c].name, l.choices[c].length);
    const char* from = nullptr;
    const char* to = nullptr;
    if (assembly::findInline(own.c_str(), l.choices[0].kind == assembly::kBuildChoice ? 1 : 0,
                             l.choices[0].name, l.choices[0].length, from, to)) {
      if (from > to) std::abort();
      fuzzing::touch(from, static_cast<std::size_t>(to - from));
    }
  }
  if (r.message != nullptr && r.problemLine != nullptr) {
    Entity e;
    char said[assembly::kProblemBytes];
    assembly::lineSaid(said, r.problemLine, r.problemText, r.problemKit, e, r.message);
    if (std::strlen(said) > 111) std::abort();
  }

  fixtures::Scene& scene = fuzzing::scene();
  using writers::operator+;
  std::vector<writers::EntityRow> rows = {
      {"thing", "assembly", {}, writers::text("plan", own) + writers::text("kit", "k")},
      {"kit.k", "assembly", {}, writers::text("plan", kit) + writers::nums("hidden", {kOne})}};
  if (!scene.load(rows)) return 0;
  fuzzing::steps(scene, 3);
  const Entity* e = scene.find("thing");
  if (e != nullptr && assemblyParts(*scene.space, e->id) > kMaxAssemblyParts) std::abort();
  return 0;
}
