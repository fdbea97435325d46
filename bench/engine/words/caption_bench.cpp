// Captions and conversations: a caption's tick over a 1,000-byte paged line that grows a word at
// a time, the drawing of a two-line caption in the built-in font, and a conversation's tick with
// eight heads speaking.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/engine/words/built_in_font.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/words/caption.h"
#include "engine/words/conversation.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::literals;
using writers::operator+;

// Members are built in declaration order, so memory exists before arena points into it; the 8 MiB
// arena takes the scene, and the Space sits on the heap.
struct CaptionScene {
  std::vector<vk::u8> memory = std::vector<vk::u8>(1 << 23);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  CaptionScene() {
    std::size_t size = 0;
    // The font bytes live in a function-local static, so the pointer handed to the library stays
    // valid for the whole run; a font file that cannot be read gives size 0.
    const auto& font = bench_font::builtInFont(size);
    library.add("font"_h, font.data(), size);
  }
  bool load(const std::vector<writers::EntityRow>& rows) {
    // The scene bytes are written afresh on each call; a false result from Space::load makes each
    // caller skip its benchmark.
    const writers::Bytes scene = writers::writeScene(rows);
    return space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
  }
};

// Appends worda, wordb and so on with single spaces until the line reaches 1,000 bytes: after n
// words it holds 5 + 6(n-1) bytes, which first passes 1,000 at n = 167 with 1,001.
std::string thousandBytes() {
  std::string line;
  for (int i = 0; line.size() < 1000; ++i)
    line += (i ? " " : "") + std::string("word") + char('a' + i % 26);
  // Cutting to exactly 1,000 drops the last letter of the 167th word, wordk.
  line.resize(1000);
  return line;
}

void CaptionStepThousandByteLine(benchmark::State& state) {
  const std::string line = thousandBytes();
  CaptionScene s;
  if (!s.load({{"eye", "camera", "", writers::nums("eye", {0, 0, 3 * vk::kOne})},
               {"cap", "caption", "",
                writers::text("line", line) + writers::text("text", line) +
                    writers::names("overflow", {"page"}) +
                    writers::nums("room", {2048 * vk::kOne})}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  // The caption is found once, before timing, by the id writers::id gives its name.
  vk::Entity& cap = *s.space->find(writers::id("cap"));
  // The pages are worked out again on every tick: the screen's shape alternates.
  int i = 0;
  for (auto _ : state) {
    // ++i before the test makes the first timed tick odd, so it uses 7282 and the next one 5461.
    s.space->aspect = (++i & 1) != 0 ? 7282 : 5461;
    vk::captionStep(*s.space, cap, 0);
  }
  // pageCount is read after the loop, so it reflects whichever shape the last iteration set.
  const auto& st = *static_cast<const vk::CaptionState*>(cap.state);
  state.counters["pages"] = st.pageCount;
}
BENCHMARK(CaptionStepThousandByteLine);

void CaptionDrawTwoLines(benchmark::State& state) {
  CaptionScene s;
  if (!s.load({{"eye", "camera", "", writers::nums("eye", {0, 0, 3 * vk::kOne})},
               {"cap", "caption", "",
                writers::text("who", "anna") +
                    writers::text("text",
                                  "Well, here we are again: the same old place, the same old "
                                  "faces, and nothing at all to say to any of them today.") +
                    writers::text("soundCaption", "door slams")}})) {
    state.SkipWithError("the scene did not load");
    return;
  }
  // One untimed step runs first, so every timed draw sees a scene that has already ticked.
  s.space->step(vk::Pad(), 0, s.space->moment);
  auto frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> memory(1 << 20);
  for (auto _ : state) {
    // A fresh arena over the same 1 MiB each iteration, with the frame cleared, keeps one draw's
    // allocations and instances from piling onto the next.
    vk::Arena arena(memory.data(), memory.size());
    vk::clearFrame(*frame);
    s.space->draw(*frame, arena, 2);
    benchmark::DoNotOptimize(frame->instanceCount);
  }
}
BENCHMARK(CaptionDrawTwoLines);

void ConversationStepEightSpeaking(benchmark::State& state) {
  constexpr int kTalks = 4;  // two heads each, both speaking in turn
  CaptionScene s;
  std::vector<writers::EntityRow> rows;
  // The rows keep views of the names: both lists are filled before any row is made.
  std::vector<std::string> names;
  for (int t = 0; t < kTalks; ++t) {
    names.push_back("a" + std::to_string(t));
    names.push_back("b" + std::to_string(t));
  }
  for (int t = 0; t < 2 * kTalks; ++t) {
    rows.push_back({names[t], "head", "", writers::nums("blinks", {0})});
  }
  // The conversation names are also finished before the first conversation row takes a view of
  // one.
  std::vector<std::string> talks;
  for (int t = 0; t < kTalks; ++t) talks.push_back("talk" + std::to_string(t));
  for (int t = 0; t < kTalks; ++t) {
    const std::string& a = names[2 * t];
    const std::string& b = names[2 * t + 1];
    std::string lines;
    // Eight exchanges give each conversation sixteen lines that alternate between its two heads.
    for (int k = 0; k < 8; ++k) {
      lines += a + " [happy]: well, here we are again, in the same old place\n";
      lines += b + " [look left]: and nothing to say, nothing at all [pause 0.5]\n";
    }
    rows.push_back({talks[t], "conversation", "",
                    writers::text("lines", lines) + writers::names("cast", {a, b}) +
                        writers::texts("names", {a, b}) + writers::nums("loop", {vk::kOne}) +
                        writers::nums("gap", {0})});
  }
  if (!s.load(rows)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  for (auto _ : state) s.space->step(vk::Pad(), 0, s.space->moment);
  // One item is one conversation, so each step counts four.
  state.SetItemsProcessed(state.iterations() * kTalks);
}
BENCHMARK(ConversationStepEightSpeaking);

}  // namespace
