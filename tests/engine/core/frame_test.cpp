// The frame draw list: its defaults after a clear, the limits of its lists and the field
// order of the instance and texture records that every later kind fills by name.
#include "engine/core/frame.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "engine/core/stats.h"

namespace vk {
namespace {

// Every byte is filled with 0xA5 after construction, so any field that `clearFrame` leaves alone
// shows a non-default pattern rather than a constructor's value or zero.
std::unique_ptr<Frame> scribbledFrame() {
  auto frame = std::make_unique<Frame>();
  std::memset(static_cast<void*>(frame.get()), 0xA5, sizeof(Frame));
  return frame;
}

// Starting from a scribbled frame proves that `clearFrame` itself writes each default.
TEST(Frame, clearing_restores_every_default) {
  auto frame = scribbledFrame();
  clearFrame(*frame);
  const Frame& f = *frame;

  struct Case {
    const char* what;
    i64 got, expected;
  };
  // Array fields are sampled at later elements (lamp 15, live view 1, cable 7), so a clear that
  // stops after the first element would fail.
  const Case cases[] = {
      {"focal", f.focal, 7094},
      {"near", f.near, 1024},
      {"far", f.far, 262144},
      {"ambient", f.ambient[2], 110},
      {"sun y", f.sun.y, 3277},
      {"sun colour", f.sunColour[0], 160},
      {"point light radius", f.pointRadius, 0},
      {"sky bottom blue", f.skyBottom[2], 90},
      {"fade", f.fade, 255},
      {"backdrop", f.backdrop, 1},
      {"physical", f.physical, 0},
      {"exposure", f.exposure, 4096},
      {"look", f.look, 0},
      {"ink colour", f.inkColour[1], 18},
      {"fog glow", f.fogGlow, 4096},
      {"beams", f.beams, 1},
      {"occlusion radius", f.occlusionRadius, 2048},
      {"grain", f.grain, 0},
      {"streak colour", f.streakColour[2], 255},
      {"lift", f.lift[1], 0},
      {"gamma", f.gamma[2], 4096},
      {"gain", f.gain[0], 4096},
      {"saturation", f.saturation, 4096},
      {"focus distance", f.focusDistance, 4096},
      {"veil strength", f.veil[3], 0},
      {"crossfade", f.crossfade, 0},
      {"keep", f.keep, 0},
      {"wipe", f.wipe, 0},
      {"seed", f.seed, 0},
      {"shadows", f.shadows, 1},
      {"softness", f.softness, 4096},
      {"traced", f.traced, 1},
      {"bounce", f.bounce, 1},
      {"fog colour", f.fogColour[2], 140},
      {"lamps", f.lampCount, 0},
      {"instances", f.instanceCount, 0},
      {"videos", f.videoCount, 0},
      {"shaders", f.shaderCount, 0},
      {"pages", f.pageCount, 0},
      {"live views", f.liveViewCount, 0},
      {"cables", f.cableCount, 0},
      {"lamp colour", f.lamps[15].colour[1], 255},
      {"lamp intensity", f.lamps[15].intensity, 4096},
      {"lamp radius", f.lamps[15].radius, 16384},
      {"lamp spot direction", f.lamps[15].spotDirection.y, -4096},
      {"lamp outer cone", f.lamps[15].outer, 4096},
      {"live view aspect", f.liveViews[1].aspect, 7282},
      {"cable foam", f.cables[7].foam, 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // The view is expected to come back as the identity transform.
  EXPECT_EQ(f.view, Mat34{});

  // A default-constructed Instance supplies the identity placement that every cleared instance is
  // compared with.
  const Instance fresh;
  EXPECT_EQ(fresh.placement, Mat34{});
  for (int i = 0; i < kMaxInstances; ++i) {
    // The check stops at the first bad instance, so a wholesale failure reports once instead of
    // once per instance.
    const Instance& in = f.instances[i];
    // A whole-record comparison would also compare padding; these are the fields a path
    // that ignores an instance member relies on.
    if (in.roughness != 140 || in.opacity != 255 || in.key != 0 || in.drawCount != 0 ||
        !(in.placement == Mat34{}) || in.vertices != nullptr || in.textures != nullptr ||
        in.sea != nullptr || in.waterOpacity != 0 || in.flags != 0 || in.bias != 0) {
      ADD_FAILURE() << "instance " << i << " is not at its defaults";
      break;
    }
  }
}

// Each list fills up to its maximum and then refuses exactly one more add, leaving its count at
// the maximum.
TEST(Frame, lists_refuse_past_their_maxima) {
  auto frame = scribbledFrame();
  clearFrame(*frame);
  Frame& f = *frame;

  // `stats` is shared, so its counter is read before the adds and only the change is checked.
  const u32 shortBefore = stats.instancesShort;
  for (int i = 0; i < kMaxInstances; ++i) ASSERT_NE(addInstance(f), nullptr) << i;
  // The refused instance is the only one that should bump `instancesShort`.
  EXPECT_EQ(addInstance(f), nullptr);
  EXPECT_EQ(f.instanceCount, kMaxInstances);
  EXPECT_EQ(stats.instancesShort, shortBefore + 1);

  struct Case {
    const char* what;
    bool (*add)(Frame&);
    // A reference to the frame's own counter makes each check read the count left behind by the
    // adds.
    const i32& count;
    int most;
  };
  // The lambdas capture nothing, so each one converts to the plain function pointer that `add`
  // holds.
  const Case cases[] = {
      {"lamps", [](Frame& g) { return addLamp(g) != nullptr; }, f.lampCount, kMaxLamps},
      {"videos", [](Frame& g) { return addVideo(g) != nullptr; }, f.videoCount, kMaxRequests},
      {"shaders", [](Frame& g) { return addShader(g) != nullptr; }, f.shaderCount, kMaxRequests},
      {"pages", [](Frame& g) { return addPage(g) != nullptr; }, f.pageCount, kMaxRequests},
      {"live views", [](Frame& g) { return addLiveView(g) != nullptr; }, f.liveViewCount,
       kMaxLiveViews},
      {"cables", [](Frame& g) { return addCable(g) != nullptr; }, f.cableCount, kMaxCables},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.most; ++i) EXPECT_TRUE(c.add(f)) << c.what << " " << i;
    EXPECT_FALSE(c.add(f)) << c.what;
    EXPECT_EQ(c.count, c.most) << c.what;
  }
  // Refusals from the other lists must not touch the instance shortage counter.
  EXPECT_EQ(stats.instancesShort, shortBefore + 1) << "only instances count as short";
}

// Resetting a count and adding again must rewrite the record, not just hand back the slot with its
// old values.
TEST(Frame, an_added_record_starts_at_its_defaults) {
  auto frame = std::make_unique<Frame>();
  Instance* first = addInstance(*frame);
  first->opacity = 3;
  first->key = 99;
  Lamp* lamp = addLamp(*frame);
  lamp->intensity = 1;
  // A draw that takes back what it added and adds again gets a clean record.
  frame->instanceCount = 0;
  frame->lampCount = 0;
  // Opacity returns to 255 and the key to 0 after being set to 3 and 99.
  EXPECT_EQ(addInstance(*frame)->opacity, 255);
  EXPECT_EQ(frame->instances[0].key, 0u);
  // The lamp's intensity returns to 4096 after being set to 1.
  EXPECT_EQ(addLamp(*frame)->intensity, 4096);
}

// Later kinds and the renderer fill these records by name in this order.
TEST(Frame, instance_and_texture_fields_keep_their_order) {
  // Offsets listed in declaration order must rise strictly, so any reordering of these fields
  // fails at the first pair out of place.
  const std::size_t instance[] = {
      offsetof(Instance, vertices),      offsetof(Instance, triangles),
      offsetof(Instance, vertexCount),   offsetof(Instance, triangleCount),
      offsetof(Instance, drawCount),     offsetof(Instance, uv),
      offsetof(Instance, textures),      offsetof(Instance, bones),
      offsetof(Instance, bind),          offsetof(Instance, boneCount),
      offsetof(Instance, flags),         offsetof(Instance, placement),
      offsetof(Instance, bias),          offsetof(Instance, picture),
      offsetof(Instance, pictureWidth),  offsetof(Instance, pictureHeight),
      offsetof(Instance, halfWidth),     offsetof(Instance, halfHeight),
      offsetof(Instance, surface),       offsetof(Instance, surfaceWidth),
      offsetof(Instance, surfaceHeight), offsetof(Instance, tiling),
      offsetof(Instance, video),         offsetof(Instance, shader),
      offsetof(Instance, page),          offsetof(Instance, view),
      offsetof(Instance, metallic),      offsetof(Instance, roughness),
      offsetof(Instance, emissive),      offsetof(Instance, emission),
      offsetof(Instance, opacity),       offsetof(Instance, scanlines),
      offsetof(Instance, flicker),       offsetof(Instance, bump),
      offsetof(Instance, key),           offsetof(Instance, clay),
      offsetof(Instance, splats),        offsetof(Instance, volume),
      offsetof(Instance, terrain),       offsetof(Instance, sea),
      offsetof(Instance, waterOpacity),
  };
  for (std::size_t i = 1; i < std::size(instance); ++i) {
    EXPECT_LT(instance[i - 1], instance[i]) << "instance field " << i;
  }

  // Slot offsets are taken from the map index constants. The colour, normal, roughness and glow
  // maps must therefore sit in that order, and all of them must come before `mapColour` and
  // `clamp`.
  const std::size_t textures[] = {
      offsetof(TextureSet, slots) + kColourMap * sizeof(TextureMap),
      offsetof(TextureSet, slots) + kNormalMap * sizeof(TextureMap),
      offsetof(TextureSet, slots) + kRoughnessMap * sizeof(TextureMap),
      offsetof(TextureSet, slots) + kGlowMap * sizeof(TextureMap),
      offsetof(TextureSet, mapColour),
      offsetof(TextureSet, clamp),
  };
  for (std::size_t i = 1; i < std::size(textures); ++i) {
    EXPECT_LT(textures[i - 1], textures[i]) << "texture field " << i;
  }
  // A map's texel pointer comes first, followed by its width and then its height.
  EXPECT_LT(offsetof(TextureMap, texels), offsetof(TextureMap, width));
  EXPECT_LT(offsetof(TextureMap, width), offsetof(TextureMap, height));

  const TextureSet set;
  // The AND reaches 255 only when each of the four channels has its low eight bits set, so a
  // default set starts with an all-255 map colour.
  EXPECT_EQ(set.mapColour[0] & set.mapColour[1] & set.mapColour[2] & set.mapColour[3], 255);
  EXPECT_EQ(set.clamp, 0);
}

}  // namespace
}  // namespace vk
