// Hostile values for a run's members: words references anywhere in the i32 range, lists
// that are none, items and property names of every kind, copies, removals and walks, with
// fixed seeds. Nothing may read outside an area, and the machine keeps every limit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/engine/script/run_fixture.h"
#include "tools/writers/props_writer.h"

namespace vk::script {
namespace {

using namespace literals;
using testing::Running;

// Whether the bytes a words value reads lie inside one of the machine's three areas.
bool inside(const Machine& m, const Words& w) {
  // A zero-length value reads nothing, so any non-null pointer passes.
  if (w.length == 0) return w.bytes != nullptr;
  const auto within = [&w](const u8* area, int size) {
    // The bytes must start at least two past the area's start and end within its size, so a
    // reference into an area's first two bytes fails.
    return area != nullptr && w.bytes >= area + 2 && w.bytes + w.length <= area + size;
  };
  return within(m.program.words, m.program.wordsBytes) || within(m.keptWords, kKeptWordsBytes) ||
         within(m.scratchWords, m.scratchCapacity);
}

struct Hostile {
  // The fixed seed makes a failing iteration repeat with the same index.
  std::mt19937 rng{0x5c71d};
  std::vector<u32> ids;

  i32 any() { return static_cast<i32>(rng()); }
  // n must be positive.
  int below(int n) { return static_cast<int>(rng() % static_cast<u32>(n)); }

  i32 reference() {
    switch (below(5)) {
      case 0:
        return any();
      case 1:
        return below(8300);  // constants
      case 2:
        return -1 - below(4200);  // kept
      case 3:
        return kScratchFirst - below(2100);  // scratch
      default:
        // This gives kScratchFirst + 1, kScratchFirst or kScratchFirst - 1.
        return kScratchFirst + 1 - below(3);  // either side of the boundary
    }
  }
  Value value() {
    const u8 type = static_cast<u8>(below(7));
    switch (type) {
      case kWords:
        return {type, reference()};
      case kThing:
        // One thing in four gets a random id. The rest come from ids, which also holds 0.
        return {type, below(4) == 0 ? any() : static_cast<i32>(ids[below(ids.size())])};
      case kList:
        // List numbers from -2 to 3 cover negatives as well as small ones.
        return {type, below(6) - 2};
      default:
        return {type, below(3) == 0 ? any() : below(20000) - 10000};
    }
  }
  u32 property() {
    static constexpr u32 kNames[] = {"at"_h,     "text"_h, "label"_h,  "hidden"_h, "name"_h,
                                     "length"_h, "mode"_h, "sounds"_h, "x"_h,      0};
    // One name in eight is a random hash, and the table also holds 0.
    return below(8) == 0 ? rng() : kNames[below(std::size(kNames))];
  }
  i32 item() {
    // These are edge indexes around 16 and 256, plus the i32 minimum, written as a sum because
    // 2147483648 is not an int literal.
    static constexpr i32 kItems[] = {0, 1, 2, 15, 16, -1, 255, 256, -2147483647 - 1};
    return below(4) == 0 ? any() : kItems[below(std::size(kItems))];
  }
};

TEST(RunFuzz, keeps_reads_inside_their_areas_and_every_limit) {
  writers::Bytes props;
  writers::putTexts(props, "label", {"hello", "there"});
  writers::putNums(props, "at", {1, 2, 3});
  writers::putNames(props, "mode", {"on"});
  Running r({{"box", "fixture", {}, props}, {"code", "script"}, {"g", "group"}},
            "let a, b, c, d\nlet l = [], m = list(3)\non tick { let w = \"abc\" + \"de\" }", "self",
            200);
  Hostile h;
  for (const char* name : {"self", "box", "code", "g", "player3", "pad", "touch"}) {
    h.ids.push_back(writers::id(name));
  }
  h.ids.push_back(0);
  Machine& m = r.machine;
  for (int i = 0; i < 30000; ++i) {
    // About one iteration in 40 resets the stack, scratch and failure, and one in 500 steps the
    // scene. Runs therefore meet both fresh and filled states.
    if (h.below(40) == 0) r.again();
    if (h.below(500) == 0) r.scene.step();
    const Value v = h.value();
    switch (h.below(14)) {
      case 0: {
        const Words w = r.run.words(h.reference());
        ASSERT_TRUE(inside(m, w)) << i;
        break;
      }
      case 1:
        // Values pass through keep before they are stored, as push would store them.
        r.run.push(r.run.keep(v));
        break;
      case 2:
        m.globals[h.below(m.program.globalCount)] = r.run.keep(v);
        break;
      case 3: {
        List* list = r.run.listOf(Value{kList, h.below(2)});
        // The test appends only while below capacity, so the length limit checked below is the
        // run's to keep.
        if (list->length < list->capacity)
          m.listItems[list->first + list->length++] = r.run.keep(v);
        break;
      }
      case 4: {
        const Words a = r.run.words(h.reference()), b = r.run.words(h.reference());
        // The joined result is dropped, and only the scratch limit is checked afterwards.
        r.run.scratchWord(a.bytes, a.length, b.bytes, b.length);
        break;
      }
      case 5: {
        char buffer[kNumberTextBytes];
        // Starting at -1 catches a path that leaves length unset. Bytes returned in buffer must
        // leave room in it, and any other bytes must lie in an area.
        int length = -1;
        const u8* bytes = r.run.asWords(v, buffer, length);
        ASSERT_GE(length, 0);
        ASSERT_TRUE(bytes == reinterpret_cast<const u8*>(buffer) ? length < kNumberTextBytes
                                                                 : inside(m, {bytes, length}))
            << i;
        break;
      }
      case 6:
        r.run.equal(v, h.value());
        break;
      case 7: {
        List* list = r.run.listOf(Value{kList, h.below(2)});
        // Both openLoops values are tried, with indexes from -3 to 66.
        list->openLoops = static_cast<u16>(h.below(2));
        r.run.removeAt(*list, h.below(70) - 3);
        break;
      }
      case 8: {
        // Any words that a property read returns must resolve inside an area.
        const Value got = r.run.property(v, h.property(), h.item());
        if (got.type == kWords) {
          ASSERT_TRUE(inside(m, r.run.words(got.payload))) << i;
        }
        break;
      }
      case 9:
        r.run.setProperty(v, h.property(), h.item(), h.value());
        break;
      case 10:
        r.run.make(v);
        break;
      case 11:
        r.run.remove(v);
        break;
      case 12:
        // A random value's payload serves as the id to move and to look up.
        r.run.move(static_cast<u32>(h.value().payload), {h.any(), h.any(), h.any()}, h.any());
        r.run.whereIs(static_cast<u32>(v.payload));
        break;
      default:
        // The static helpers take any i32 and must not fault.
        Run::noise(h.any());
        Run::atan2Turns(h.any(), h.any());
        break;
    }
    // After every operation, whichever case ran, each limit of the machine must hold.
    ASSERT_LE(r.run.count, kStackValues);
    ASSERT_LE(m.scratchUsed, m.scratchCapacity);
    ASSERT_LE(m.keptUsed, m.keptHalfSize);
    ASSERT_LE(m.madeCount, kMaxMadeKinds);
    for (int k = 0; k < m.program.listCount; ++k) ASSERT_LE(m.lists[k].length, m.lists[k].capacity);
    for (int k = 0; k < m.madeCount; ++k) ASSERT_LE(m.made[k].count, kMaxCopies);
    // A full stack is emptied so that pushes keep being exercised.
    if (r.run.count == kStackValues) r.run.count = 0;
    // The problem text must keep a NUL inside its buffer.
    ASSERT_NE(std::memchr(r.problem, 0, sizeof r.problem), nullptr);
  }
}

}  // namespace
}  // namespace vk::script
