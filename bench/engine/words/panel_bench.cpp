// The panels' costs with the built-in font: laying out and drawing a tree of 1,000 elements,
// the step of a panel holding 64 buttons, moving the focus among 1,024 buttons and hitting a
// point over 10 panels of 1,024 elements.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/engine/words/built_in_font.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/space.h"
#include "engine/words/ui.h"
#include "engine/words/ui_layout.h"
#include "engine/words/ui_panel.h"
#include "engine/words/ui_paths.h"
#include "tools/writers/scene_writer.h"

namespace panel_bench {

using namespace vk::literals;
using writers::names;
using writers::nums;
using writers::operator+;

using bench_font::builtInFont;

// Scene and frame get separate 16 MiB buffers; names owns the strings the rows point into, so it
// must outlive the rows.
struct PanelScene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 24);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> frameMemory = std::vector<vk::u8>(1 << 24);
  std::vector<std::string> names;

  // Rows hold views of `names`, so every name is made before the rows.
  bool load(const std::vector<writers::EntityRow>& rows) {
    std::size_t size = 0;
    const auto& font = builtInFont(size);
    // The font is added only when the file was read and was not empty.
    if (size != 0) library.add("font"_h, font.data(), size);
    const writers::Bytes scene = writers::writeScene(rows);
    if (!space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0)) return false;
    // Turns the outside view on, looking from 8 kOne along z toward the origin, then steps and
    // draws once, so each benchmark starts from a scene that has ticked and drawn.
    space->outside.on = 1;
    space->outside.view = vk::lookAt({0, 0, 8 * vk::kOne}, {0, 0, 0});
    space->step(vk::Pad(), 0, space->moment);
    draw();
    return true;
  }
  void draw() {
    vk::clearFrame(*frame);
    // Each draw builds a new arena over frameMemory, so it starts from the buffer's beginning.
    vk::Arena drawArena(frameMemory.data(), frameMemory.size());
    space->draw(*frame, drawArena, 2);
  }
  vk::Entity& entity(const std::string& name) { return *space->find(writers::id(name)); }
  // Returns a reference to the stored copy; callers reserve names first, so emplace_back never
  // reallocates and earlier references stay valid.
  const std::string& name(const std::string& n) { return names.emplace_back(n); }
};

// A top panel "top" of 1,000 elements: a grid of 111 row panels, each with a label, a button
// panel and its label, and a few more labels.
std::vector<writers::EntityRow> thousand(PanelScene& s, const writers::Bytes& topProps) {
  // 2,000 covers the at most 999 names made here.
  s.names.reserve(2000);
  std::vector<writers::EntityRow> rows = {
      {"top", "panel", "", nums("columns", {4 << 12}) + topProps}};
  // made counts top too; each row adds itself and up to eight labels, nine elements, so 111 rows
  // give 1 + 111 × 9 = 1,000.
  int made = 1;
  for (int i = 0; made < 1000; ++i) {
    const std::string& row = s.name("row" + std::to_string(i));
    rows.push_back({row, "panel", "top",
                    names("direction", {"row"}) + nums("fill", {40 << 12, 44 << 12, 56 << 12})});
    made += 1;
    // The inner bound would stop a row short at 1,000; since 999 is a multiple of 9, every row
    // here is full.
    for (int k = 0; k < 8 && made < 1000; ++k, ++made) {
      const std::string& n = s.name(row + "-" + std::to_string(k));
      rows.push_back({n, "label", row, writers::text("text", "Label words " + std::to_string(k))});
    }
  }
  return rows;
}

void panelLayout(benchmark::State& state) {
  PanelScene s;
  if (!s.load(thousand(s, {}))) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& top = s.entity("top");
  // layout fills the tree drawTree returns; node 999, the last of the 1,000, is read so the work
  // is not dropped.
  vk::ui::Tree& tree = vk::ui::drawTree();
  for (auto _ : state) {
    vk::ui::layout(*s.space, top, tree, 2);
    benchmark::DoNotOptimize(tree.nodes[999].x);
  }
  state.counters["nodes"] = tree.count;
}
BENCHMARK(panelLayout)->Unit(benchmark::kMicrosecond);

void panelDrawing(benchmark::State& state) {
  PanelScene s;
  // Unlike the layout run, top is given a fill here.
  if (!s.load(thousand(s, nums("fill", {20 << 12, 20 << 12, 30 << 12})))) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& top = s.entity("top");
  for (auto _ : state) {
    vk::clearFrame(*s.frame);
    vk::Arena drawArena(s.frameMemory.data(), s.frameMemory.size());
    vk::panelDraw(*s.space, top, *s.frame, drawArena, 2);
    benchmark::DoNotOptimize(s.frame->instanceCount);
  }
}
BENCHMARK(panelDrawing)->Unit(benchmark::kMicrosecond);

// Top panels of `buttons` buttons each, laid out in rows, spread across the view.
std::vector<writers::EntityRow> buttonPanels(PanelScene& s, int panels, int buttons) {
  // One name per top panel and one per button: 10 panels of 1,023 buttons need 10,240.
  s.names.reserve(static_cast<std::size_t>(panels * (buttons + 1)));
  std::vector<writers::EntityRow> rows;
  for (int p = 0; p < panels; ++p) {
    const std::string& top = s.name("top" + std::to_string(p));
    rows.push_back(
        {top, "panel", "",
         nums("columns", {8 << 12}) + nums("at", {(p % 4 - 2) * 4096, (p / 4 - 2) * 4096, 0})});
    for (int b = 0; b < buttons; ++b) {
      const std::string& n = s.name(top + "-" + std::to_string(b));
      rows.push_back(
          {n, "panel", top,
           names("action", {"press"}) + nums("width", {20 << 12}) + nums("height", {10 << 12})});
    }
  }
  return rows;
}

void panelStepping(benchmark::State& state) {
  PanelScene s;
  if (!s.load(buttonPanels(s, 1, 64))) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::Entity& top = s.entity("top0");
  for (auto _ : state) {
    // Only the top panel's step is timed, not a whole space step.
    vk::panelStep(*s.space, top, 0);
    benchmark::DoNotOptimize(s.space->count);
  }
}
BENCHMARK(panelStepping)->Unit(benchmark::kMicrosecond);

void navigating(benchmark::State& state) {
  PanelScene s;
  if (!s.load(buttonPanels(s, 16, 64))) {
    state.SkipWithError("the scene did not load");
    return;
  }
  // i++ & 3 cycles through these four codes in order, one per iteration.
  vk::u16 keys[] = {8, 2, 4, 1};
  int i = 0;
  for (auto _ : state) {
    vk::ui::navigate(*s.space, keys[i++ & 3]);
    benchmark::DoNotOptimize(s.space->focusedPanel);
  }
  // A constant: 16 panels of 64 buttons.
  state.counters["candidates"] = 16 * 64;
}
BENCHMARK(navigating)->Unit(benchmark::kMicrosecond);

void hitting(benchmark::State& state) {
  PanelScene s;
  // Each of the 10 panels holds 1,023 buttons, which makes 1,024 elements counting the panel
  // itself.
  if (!s.load(buttonPanels(s, 10, 1023))) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::u32 id = 0, action = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::ui::hit(*s.space, 100, 100, 7282, id, action, false));
  }
}
BENCHMARK(hitting)->Unit(benchmark::kMicrosecond);

// A chart of 64 bars with a label under each, drawn into its own mesh as the panel does.
void chartDraw(benchmark::State& state) {
  PanelScene s;
  std::vector<vk::Num> values(64);
  std::string labels;
  for (int i = 0; i < 64; ++i) {
    // 37 is odd, so i * 37 mod 64 runs over 0 to 63 once each: the 64 bars take every value from 1
    // to 64, shifted left by 12, and bar 1 gets 38.
    values[static_cast<std::size_t>(i)] = ((i * 37) % 64 + 1) << 12;
    // The labels join 2000 to 2063 with |.
    labels += (i > 0 ? "|" : "") + std::to_string(2000 + i);
  }
  writers::Bytes chart = writers::text("labels", labels) + nums("grid", {4 << 12}) +
                         nums("width", {800 << 12}) + nums("height", {300 << 12});
  // values goes in as a record of 64 numbers.
  writers::putRecord(chart, "values"_h, 0, values.data(), 64);
  if (!s.load({{"top", "panel", ""}, {"chart", "chart", "top", chart}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  vk::ui::Tree& tree = vk::ui::drawTree();
  vk::Entity& top = s.entity("top");
  // Layout runs once, untimed; node 0 gives the top panel's Metres and node 1 is taken as the
  // chart.
  vk::ui::layout(*s.space, top, tree, 2);
  const vk::ui::Metres metres(top, tree.nodes[0]);
  const vk::ui::Node& node = tree.nodes[1];
  int faces = 0;
  for (auto _ : state) {
    // A fresh arena and a fresh Dyn on each iteration keep each chart draw from growing on the
    // last.
    vk::Arena arena(s.frameMemory.data(), s.frameMemory.size());
    vk::Dyn dyn;
    dyn.begin(arena, vk::ui::kShapeRoom, vk::ui::kShapeRoom);
    vk::ui::drawChart(tree, node, dyn, metres, vk::kOne);
    faces = dyn.faceCount;
    benchmark::DoNotOptimize(dyn.faceCount);
  }
  state.counters["faces"] = faces;
  // Fewer than 64 × 2 × 2 = 256 faces after the last draw marks the run skipped.
  if (faces < 64 * 2 * 2) state.SkipWithError("the bars and labels were not drawn");
}
BENCHMARK(chartDraw)->Unit(benchmark::kMicrosecond);

}  // namespace panel_bench
