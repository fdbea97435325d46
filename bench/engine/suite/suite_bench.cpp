// The suite's per-record, per-tick and per-frame costs: receiving the largest built-in
// template and a 100-operation message, stepping and drawing a sent scene of 1000 entities
// of a kind added through the registry's extra table, the controls description, and the
// input work of a tick.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/suite/built_in.h"
#include "engine/suite/controls.h"
#include "engine/suite/suite.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::literals;

// Turns the entity a little each tick, as a simple spinner would.
void spinnerStep(vk::Space&, vk::Entity& e, vk::u16) {
  // Reads "turn" (0 when absent) and writes back wrapAdd(turn, 17). The value sits right after the
  // property header in one struct, so `set` receives header and number as one record.
  const vk::Num turn = e.props.num("turn"_h, 0);
  struct {
    vk::Prop head;
    vk::Num value;
  } r = {{"turn"_h, 1, vk::kPropNumbers, 0}, vk::wrapAdd(turn, 17)};
  e.props.set(r.head);
}

// This kind reaches the registry only through vk::extraKinds, which each benchmark sets before use
// and clears after.
const vk::Kind kSpinner[] = {{.id = "bench-spinner"_h, .step = spinnerStep}};

constexpr int kEntities = 1000;
constexpr int kOperations = 100;

// A suite set up as the shell sets it up, with memory of its own.
struct Screen {
  writers::Bytes model;
  // Separate buffers: 16 MiB for the open arena, 1 MiB for the pool, 1 MiB for chat and 256 KiB
  // for the menu.
  std::vector<vk::u8> openMemory = std::vector<vk::u8>(16 << 20);
  std::vector<vk::u8> poolMemory = std::vector<vk::u8>(1 << 20);
  std::vector<vk::u8> chatMemory = std::vector<vk::u8>(1 << 20);
  std::vector<vk::u8> menuMemory = std::vector<vk::u8>(256 << 10);
  vk::Arena open{openMemory.data(), openMemory.size()};
  vk::AssetPool pool{poolMemory.data(), poolMemory.size()};
  std::unique_ptr<vk::Suite> suite = std::make_unique<vk::Suite>();
  vk::Moment moment;
  bool ok = false;

  // Makes one triangle on a root bone and uses that model for all four scene assets. `moment` is
  // resolved before `init`, and whether `init` succeeds is kept in `ok` for the benchmarks to
  // check.
  Screen() {
    writers::ModelSpec spec;
    spec.bones = {{.name = "root"}};
    spec.vertices.resize(3);
    spec.triangles = {{0, 1, 2, 0}};
    model = writers::writeModel(spec);
    vk::Assets assets;
    assets.pool = &pool;
    assets.cat = assets.hearth = assets.nook = assets.field = model.data();
    assets.catSize = assets.hearthSize = assets.nookSize = assets.fieldSize = model.size();
    assets.opening = 1;
    assets.chat = chatMemory.data();
    assets.chatSize = chatMemory.size();
    assets.menu = menuMemory.data();
    assets.menuSize = menuMemory.size();
    vk::resolve(moment);
    ok = suite->init(open, assets, moment);
  }
};

// Copies the largest built-in template found. Because the comparison is strict, the first of
// several equal sizes wins. It stays empty if none returns data, and ReceiveScene skips on that.
writers::Bytes largestTemplate() {
  writers::Bytes best;
  for (int i = 0; i < vk::Suite::templates(); ++i) {
    vk::u64 size = 0;
    const void* data = vk::Suite::builtIn(vk::fnv1a(vk::Suite::templateName(i)), size);
    if (data != nullptr && size > best.size()) {
      const auto* p = static_cast<const vk::u8*>(data);
      best.assign(p, p + size);
    }
  }
  return best;
}

writers::Bytes spinners() {
  std::vector<std::string> names;
  for (int i = 0; i < kEntities; ++i) names.push_back("s" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < kEntities; ++i) {
    writers::Bytes props;
    // Positions and turns are raw numbers, not kOne multiples: s10 sits at (640, 0, -640) with
    // turn 10.
    writers::putNums(props, "at", {i * 64, 0, -i * 64});
    writers::putNums(props, "turn", {i});
    rows.push_back({names[i], "bench-spinner", "", props});
  }
  return writers::writeScene(rows, vk::fnv1a("spinners"));
}

void ReceiveScene(benchmark::State& state) {
  Screen screen;
  const writers::Bytes scene = largestTemplate();
  if (!screen.ok || scene.empty()) {
    state.SkipWithError("no suite or no template");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(screen.suite->receive(scene.data(), scene.size()));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * scene.size()));
}
BENCHMARK(ReceiveScene);

void ReceiveOperations(benchmark::State& state) {
  Screen screen;
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("e" + std::to_string(i));
  std::vector<writers::EntityRow> rows;
  for (const std::string& n : names) rows.push_back({n, "bench-spinner"});
  // The extra kind must be set before the scene is received. It is cleared on both the skip path
  // and the normal end.
  vk::extraKinds = {kSpinner, 1};
  const writers::Bytes scene = writers::writeScene(rows);
  if (!screen.ok || screen.suite->receive(scene.data(), scene.size()).result != 0) {
    vk::extraKinds = {};
    state.SkipWithError("the scene did not show");
    return;
  }
  std::vector<writers::OpRow> ops;
  for (int i = 0; i < kOperations; ++i) {
    writers::Bytes props;
    writers::putNums(props, "at", {i, 2 * i, 3 * i});
    // 100 set operations over 10 entities, ten each: i = 23 sets e3's "at" to (23, 46, 69).
    ops.push_back({.op = writers::kSet, .entity = names[i % 10], .props = props});
  }
  const writers::Bytes message = writers::writeOperations(ops);
  for (auto _ : state) {
    benchmark::DoNotOptimize(screen.suite->receive(message.data(), message.size()));
  }
  state.SetItemsProcessed(state.iterations());
  vk::extraKinds = {};
}
BENCHMARK(ReceiveOperations);

// The suite showing 1000 spinners.
struct Busy : Screen {
  writers::Bytes scene = spinners();
  Busy() {
    vk::extraKinds = {kSpinner, 1};
    // If Screen's `init` failed, the `&&` skips the receive and `ok` stays false.
    ok = ok && suite->receive(scene.data(), scene.size()).result == 0;
  }
  ~Busy() { vk::extraKinds = {}; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

void SuiteStep(benchmark::State& state) {
  Busy screen;
  if (!screen.ok) {
    state.SkipWithError("the scene did not show");
    return;
  }
  vk::Pad pad;
  // The same empty pad is passed to every step.
  for (auto _ : state) screen.suite->step(pad, screen.moment);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SuiteStep);

void SuiteDraw(benchmark::State& state) {
  Busy screen;
  if (!screen.ok) {
    state.SkipWithError("the scene did not show");
    return;
  }
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(8 << 20);
  vk::Arena arena(memory.data(), memory.size());
  vk::View views[20];
  for (auto _ : state) {
    // The frame arena is reset each draw, so 8 MiB only has to hold one frame.
    arena.reset(0);
    screen.suite->draw(*frame, arena, 2);
    // At most 20 views are read back after each draw.
    benchmark::DoNotOptimize(screen.suite->views(*frame, views, 20));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SuiteDraw);

void Describe(benchmark::State& state) {
  Screen screen;
  writers::Bytes props;
  writers::putNames(props, "layout", {"twin-stick"});
  writers::putNums(props, "hold", {4096});
  writers::putNames(props, "buttons", {"a", "b", "x", "start", "l1", "r1"});
  // The labels include an empty one and one with quotes inside.
  writers::putTexts(props, "labels", {"Jump", "Duck \"low\"", "", "Pause", "Left", "Right"});
  writers::putNums(props, "players", {2 * 4096, 4 * 4096});
  const writers::Bytes scene = writers::writeScene({{"pads", "controls", "", props}});
  if (!screen.ok || screen.suite->receive(scene.data(), scene.size()).result != 0) {
    state.SkipWithError("the scene did not show");
    return;
  }
  char text[512];
  for (auto _ : state) {
    benchmark::DoNotOptimize(vk::controls::describe(&screen.suite->openScene, text, sizeof text));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Describe);

// The input work of a tick: the keys' stick and buttons, the finger pad and the gestures, in
// a scene of 1000 plain entities and 16 on-screen sticks and pad buttons, ten of them held.
const vk::Kind kStill[] = {{.id = "bench-still"_h}};
constexpr int kPanels = 16;

// Names e0 to e999 come first, then a p, b and t triple per panel. All of them are pushed before
// any row uses them. Even panels are sticks, "left" when i % 4 == 0 and "right" otherwise, with b
// and t as base and thumb. Odd panels name pad bit i.
writers::Bytes heldPanels() {
  std::vector<std::string> names;
  for (int i = 0; i < kEntities; ++i) names.push_back("e" + std::to_string(i));
  for (int i = 0; i < kPanels; ++i) {
    names.push_back("p" + std::to_string(i));
    names.push_back("b" + std::to_string(i));
    names.push_back("t" + std::to_string(i));
  }
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < kEntities; ++i) rows.push_back({names[i], "bench-still"});
  for (int i = 0; i < kPanels; ++i) {
    // n points at p<i>, so n[1] and n[2] are that panel's b and t; their index is kEntities + 3 *
    // i.
    const std::string* n = &names[kEntities + 3 * i];
    writers::Bytes props;
    if (i % 2 == 0) {
      writers::putNames(props, "stick", {i % 4 == 0 ? "left" : "right"});
      writers::putNames(props, "base", {n[1]});
      writers::putNames(props, "thumb", {n[2]});
      writers::putNums(props, "rest", {-2048, -2048});
    } else {
      writers::putNames(props, "pad", {vk::controls::kPadBits[i].name});
    }
    rows.push_back({n[0], "panel", "", props});
    rows.push_back({n[1], "bench-still"});
    rows.push_back({n[2], "bench-still"});
  }
  return writers::writeScene(rows, vk::fnv1a("panels"));
}

void InputTick(benchmark::State& state) {
  Screen screen;
  vk::extraKinds = {kStill, 1};
  const writers::Bytes scene = heldPanels();
  if (!screen.ok || screen.suite->receive(scene.data(), scene.size()).result != 0) {
    vk::extraKinds = {};
    state.SkipWithError("the scene did not show");
    return;
  }
  vk::Suite& suite = *screen.suite;
  // Ten fingers on ten panels, the sticks dragged; W and Space held; two fingers gesturing.
  for (int i = 0; i < vk::Suite::kFingers; ++i) {
    vk::Suite::Finger& f = suite.fingers[i];
    // Finger i holds panel p<i> from (0, 0), dragged out to (300 i, -200 i) and marked down.
    f = {.id = static_cast<vk::u32>(i + 1),
         .held = writers::id("p" + std::to_string(i)),
         .startX = 0,
         .startY = 0,
         .x = 300 * i,
         .y = -200 * i,
         .down = 1};
  }
  for (const vk::u8 usage : {vk::u8{vk::kUsageW}, vk::u8{0x2C}}) {
    vk::KeyEvent e;
    e.usage = usage;
    e.down = 1;
    suite.keyboard(e);
  }
  // Two gesture fingers go down before timing; the loop only moves the second.
  suite.gestures.finger(1, 0, 0, vk::kFingerDown, 7282);
  suite.gestures.finger(2, 1000, 500, vk::kFingerDown, 7282);
  vk::Num wobble = 0;
  for (auto _ : state) {
    // Stepping by 37 modulo 1024 moves finger 0 and gesture finger 2 to a new place each tick: 37,
    // 74, 111 and so on.
    wobble = (wobble + 37) & 1023;
    suite.fingers[0].x = wobble;
    suite.gestures.finger(2, 1000 + wobble, 500, 1, 7282);
    // A fresh pad each tick, so keyStick starts from an empty one.
    vk::Pad pad;
    suite.holdFingers();
    suite.keyStick(pad);
    benchmark::DoNotOptimize(suite.keyButtons());
    benchmark::DoNotOptimize(suite.gestures.step());
    benchmark::DoNotOptimize(suite.fingerPad);
  }
  state.SetItemsProcessed(state.iterations());
  vk::extraKinds = {};
}
BENCHMARK(InputTick);

// One MIDI message onto a scene of 64 controls, each reading its "midi" text; every eighth
// listens to the faders moved, so some values change and go to the control slots.
void MidiOntoControls(benchmark::State& state) {
  Screen screen;
  std::vector<std::string> names;
  std::vector<std::string> texts;
  for (int i = 0; i < 64; ++i) {
    names.push_back("control-" + std::to_string(i));
    // Controls 0, 8, …, 56 listen to controller 7, the one sent below. The rest listen to 20 + i,
    // so i = 9 listens to 29.
    texts.push_back("cc " + std::to_string(i % 8 == 0 ? 7 : 20 + i) + " ch 1");
  }
  std::vector<writers::EntityRow> rows;
  for (int i = 0; i < 64; ++i) {
    rows.push_back({names[i], "control", "", writers::text("midi", texts[i])});
  }
  const writers::Bytes scene = writers::writeScene(rows, vk::fnv1a("faders"));
  if (!screen.ok || screen.suite->receive(scene.data(), scene.size()).result != 0) {
    state.SkipWithError("the scene did not show");
    return;
  }
  vk::u8 value = 0;
  vk::ControlMessage sent;
  for (auto _ : state) {
    // The value steps 1 to 127 and wraps to 0, so the listening controls see a change each
    // iteration.
    value = static_cast<vk::u8>((value + 1) & 0x7F);
    screen.suite->midi(0xB0, 7, value);
    while (screen.suite->controlled(sent)) benchmark::DoNotOptimize(sent);
    // Each iteration advances `ticks` by 6.
    screen.suite->ticks += 6;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(MidiOntoControls);

}  // namespace
