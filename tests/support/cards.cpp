// The card kinds and the frame fixture.
#include "tests/support/cards.h"

#include <iterator>

#include "engine/core/kinds.h"
#include "engine/core/parts.h"

namespace fixtures {

namespace {

// The Cards object currently installed; cardDraw logs draws only while one exists, and a second
// Cards replaces the first, with either destructor clearing it.
Cards* installed = nullptr;

void cardDraw(vk::Space& s, vk::Entity& e, vk::Frame& frame, vk::Arena& arena, int detail) {
  using namespace vk::literals;
  if (installed != nullptr) {
    // Logged before drawing, so a card whose instances fail is still recorded.
    installed->drawn.push_back({e.id, vk::propTrace.kind, s.drawPlacement, detail});
  }
  vk::u8 colour[3] = {255, 255, 255};
  e.props.rgb("colour"_h, colour);
  const vk::Num w = e.props.num("width"_h, vk::kOne);
  const vk::Num h = e.props.num("height"_h, vk::kOne);
  const vk::Vec3 offset = e.props.vec3("offset"_h, {});
  const int copies = e.props.integer("copies"_h, 1);
  // Each copy takes one frame instance; when the frame has no room or parts::plain fails, the
  // remaining copies and the onDraw hook are skipped.
  for (int i = 0; i < copies; ++i) {
    vk::Instance* in = vk::addInstance(frame);
    if (in == nullptr || !vk::parts::plain(w, h, colour, arena, *in)) return;
    // All copies get the same offset, so they overlap.
    in->placement.t = offset;
  }
  if (installed != nullptr && installed->onDraw) installed->onDraw(s, e, frame, arena);
}

bool cardBounds(const vk::Space&, const vk::Entity&, vk::Vec3& low, vk::Vec3& high) {
  // The same box, 4096 wide in x and y and flat in z, for every entity.
  low = {-2048, -2048, 0};
  high = {2048, 2048, 0};
  return true;
}

const vk::Kind kRows[] = {
    {.id = kCard, .draw = cardDraw},
    {.id = kSkyCard, .draw = cardDraw, .flags = vk::kKindUnplaced},
    {.id = kBoxCard, .draw = cardDraw, .bounds = cardBounds},
};

}  // namespace

Cards::Cards() {
  installed = this;
  vk::extraKinds = {kRows, static_cast<int>(std::size(kRows))};
}

Cards::~Cards() {
  vk::extraKinds = {};
  installed = nullptr;
}

FrameFixture::FrameFixture(vk::u64 arenaBytes)
    : memory(arenaBytes), arena(memory.data(), arenaBytes) {
  clear();
}

void FrameFixture::clear() {
  vk::clearFrame(*frame);
  arena.reset(0);
  // The shortfall counters go back to zero so a test sees only the shortfalls of its own frame.
  arena.shortfalls = 0;
  arena.bytesShort = 0;
}

}  // namespace fixtures
