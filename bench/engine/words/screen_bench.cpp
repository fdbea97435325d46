// The screen kinds' drawing with the real built-in font: a font drawing 1,000 characters, 100
// text entities, a kept version-10 QR code, a menu of 8 categories of 8 items, a ribbon of each
// style in each view mode and the mark.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/engine/words/built_in_font.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/words/font.h"
#include "engine/words/mark.h"
#include "engine/words/menu.h"
#include "engine/words/qr.h"
#include "engine/words/ribbon.h"
#include "engine/words/text.h"
#include "tools/writers/scene_writer.h"

// Named, not anonymous: the folder's benchmarks are built as one unit.
namespace screen_bench {

using namespace vk::literals;
using writers::operator+;

// Returns the built-in font's words and sets `size` through the reference; callers treat a `size`
// of 0 as no font and skip.
const std::vector<std::uint64_t>& fontWords(std::size_t& size) {
  return bench_font::builtInFont(size);
}

// Appends whole copies of the 45-character pangram until the string is at least `characters` long,
// then cuts it to exactly that length. For 1000, 22 copies give 990, a 23rd gives 1035, and the
// resize trims it to 1000. For 0 it returns an empty string.
std::string sampleText(int characters) {
  const std::string pangram = "The quick brown fox jumps over the lazy dog. ";
  std::string out;
  while (static_cast<int>(out.size()) < characters) out += pangram;
  out.resize(static_cast<std::size_t>(characters));
  return out;
}

// The memory vectors are declared before the arena, so each buffer exists when the arena is built
// over it. The 4 MiB buffer backs the scene's load. The 8 MiB `frameMemory` is wrapped in a fresh
// arena at each timed draw.
struct Scene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 22);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory = std::vector<vk::u8>(1 << 23);

  // Adds the font to the library under "font"_h before the scene is loaded with that library. It
  // then runs 60 steps with an empty pad, so timed draws start from a space that has already
  // stepped.
  bool load(const std::vector<writers::EntityRow>& rows) {
    std::size_t size = 0;
    const auto& font = fontWords(size);
    // A missing font yields false here, and every benchmark that loads a scene turns that into a
    // skip.
    if (size == 0) return false;
    library.add("font"_h, font.data(), size);
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    const vk::Pad pad;
    for (int i = 0; i < 60; ++i) space->step(pad, 0, space->moment);
    return true;
  }
  vk::Entity& entity(const char* name) { return *space->find(writers::id(name)); }
};

// The cost of the 1000-character text is measured once before the loop. Each iteration then begins
// a `Dyn` with exactly those point and triangle counts, so only the draw itself is timed.
void fontDraw(benchmark::State& state) {
  std::size_t size = 0;
  const auto& words = fontWords(size);
  vk::Font font;
  if (!font.open(words.data(), size)) {
    state.SkipWithError("font.vkf is built with the program's assets");
    return;
  }
  const std::string text = sampleText(1000);
  vk::i32 points = 0, triangles = 0;
  font.cost(text.c_str(), points, triangles);
  std::vector<vk::u8> memory(1 << 22);
  const vk::u8 white[3] = {255, 255, 255};
  for (auto _ : state) {
    // A new arena over the same 4 MiB buffer each iteration makes every draw start from an empty
    // arena rather than growing into the last one.
    vk::Arena arena(memory.data(), memory.size());
    vk::Dyn dyn;
    dyn.begin(arena, points, triangles);
    benchmark::DoNotOptimize(
        font.draw(dyn, text.c_str(), {0, 0, 0}, {4096, 0, 0}, {0, 4096, 0}, 410, white));
  }
  // One item per character: 1000 for each iteration.
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(fontDraw);

void textDraws(benchmark::State& state) {
  std::vector<writers::EntityRow> rows;
  std::vector<std::string> names;
  // The names are built first so the same strings serve both the rows and the entity lookups after
  // loading.
  for (int i = 0; i < 100; ++i) names.push_back("t" + std::to_string(i));
  for (int i = 0; i < 100; ++i)
    rows.push_back({names[static_cast<std::size_t>(i)], "text", "",
                    writers::text("text", "Now playing: Zoket 12:45")});
  Scene scene;
  if (!scene.load(rows)) {
    state.SkipWithError("the scene or font did not load");
    return;
  }
  std::vector<vk::Entity*> entities;
  // Entities are looked up once, outside the loop, so the timing covers only the 100 draws.
  for (const std::string& n : names) entities.push_back(&scene.entity(n.c_str()));
  for (auto _ : state) {
    // Clearing the frame each iteration keeps `instanceCount` to this iteration's draws alone.
    vk::clearFrame(*scene.frame);
    vk::Arena arena(scene.frameMemory.data(), scene.frameMemory.size());
    for (vk::Entity* e : entities) vk::textDraw(*scene.space, *e, *scene.frame, arena, 2);
    benchmark::DoNotOptimize(scene.frame->instanceCount);
  }
  // One item per text entity: 100 for each iteration.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(textDraws);

void qrDrawKept(benchmark::State& state) {
  Scene scene;
  if (!scene.load({{"code", "qr", "", writers::text("text", sampleText(200))}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& e = scene.entity("code");
  for (auto _ : state) {
    vk::clearFrame(*scene.frame);
    vk::Arena arena(scene.frameMemory.data(), scene.frameMemory.size());
    vk::qrDraw(*scene.space, e, *scene.frame, arena, 2);
    benchmark::DoNotOptimize(scene.frame->instanceCount);
  }
  // This checks the frame left by the last iteration; any count but 2 marks the run as failed.
  if (scene.frame->instanceCount != 2) state.SkipWithError("the code was not drawn");
}
BENCHMARK(qrDrawKept);

void menuDraw(benchmark::State& state) {
  // The properties chain nine text lists with `operator+`: the eight categories, then `items0` to
  // `items7` with eight entries each.
  writers::Bytes props = writers::texts(
      "categories", {"Music", "Films", "Games", "Friends", "Photos", "News", "Settings", "Help"});
  const char* keys[8] = {"items0", "items1", "items2", "items3",
                         "items4", "items5", "items6", "items7"};
  for (const char* key : keys)
    props = props + writers::texts(key, {"First", "Second", "Third", "Fourth", "Fifth", "Sixth",
                                         "Seventh", "Eighth"});
  Scene scene;
  if (!scene.load({{"menu", "menu", "", props}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& e = scene.entity("menu");
  for (auto _ : state) {
    vk::clearFrame(*scene.frame);
    vk::Arena arena(scene.frameMemory.data(), scene.frameMemory.size());
    vk::menuDraw(*scene.space, e, *scene.frame, arena, 2);
    benchmark::DoNotOptimize(scene.frame->instanceCount);
  }
  if (scene.frame->instanceCount != 1) state.SkipWithError("the menu was not drawn");
}
BENCHMARK(menuDraw);

// A ribbon drawn in view mode `range(0)`, "glow" with 9 sparks or "waves" of 3 strips.
void ribbonDraws(benchmark::State& state, const char* style) {
  Scene scene;
  if (!scene.load({{"ribbon", "ribbon", "", writers::names("style", {style})}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& e = scene.entity("ribbon");
  // `DenseRange(0, 2)` gives modes 0, 1 and 2, so the two captures below make six runs in all.
  const int mode = static_cast<int>(state.range(0));
  for (auto _ : state) {
    vk::clearFrame(*scene.frame);
    vk::Arena arena(scene.frameMemory.data(), scene.frameMemory.size());
    vk::ribbonDraw(*scene.space, e, *scene.frame, arena, mode);
    benchmark::DoNotOptimize(scene.frame->instanceCount);
  }
  if (scene.frame->instanceCount != 1) state.SkipWithError("the ribbon was not drawn");
}
BENCHMARK_CAPTURE(ribbonDraws, glow, "glow")->DenseRange(0, 2);
BENCHMARK_CAPTURE(ribbonDraws, waves, "waves")->DenseRange(0, 2);

void markDrawing(benchmark::State& state) {
  Scene scene;
  // The mark row carries no properties.
  if (!scene.load({{"mark", "mark", ""}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& e = scene.entity("mark");
  for (auto _ : state) {
    vk::clearFrame(*scene.frame);
    vk::Arena arena(scene.frameMemory.data(), scene.frameMemory.size());
    vk::markDraw(*scene.space, e, *scene.frame, arena, 2);
    benchmark::DoNotOptimize(scene.frame->instanceCount);
  }
  if (scene.frame->instanceCount != 2) state.SkipWithError("the mark was not drawn");
}
BENCHMARK(markDrawing);

}  // namespace screen_bench
