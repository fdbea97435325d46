// The water of terrains: the first terrain with water whose grid covers a point fills the
// sea that floating things ride, from its wind, waves, swell, clarity, foam and colours.
#include "engine/world/sea.h"

#include "engine/core/hash.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/terrain.h"

namespace vk::parts {

using namespace literals;

namespace {

// Clarity below this floor is raised to it, so a zero or negative waterClarity never reaches the
// sea.
constexpr Num kLeastClarity = 205;
constexpr i32 kLeastDepth = 32;  // sixty-fourths: half a metre

}  // namespace

// Wind, waves and swell go to sea::make with 0 for any missing value. Clarity defaults to 12288 (3
// m in Num) and foam to 4096 (1), and foam is held to 0..16384. The deep colour is written before
// the property is read, so a terrain with a waterColour overrides it. shallowColour keeps what the
// caller's sea held.
void seaOf(const Props& props, Sea& sea) {
  sea::make(sea, props.at("wind"_h, 0, 0), props.at("wind"_h, 1, 0), props.at("waves"_h, 0, 0),
            props.at("waves"_h, 1, 0), props.at("swell"_h, 0, 0), props.at("swell"_h, 1, 0),
            props.at("swell"_h, 2, 0));
  const Num clarity = props.num("waterClarity"_h, 12288);
  sea.clarity = clarity < kLeastClarity ? kLeastClarity : clarity;
  const Num foam = props.num("foam"_h, 4096);
  sea.foam = foam < 0 ? 0 : foam > 16384 ? 16384 : foam;
  sea.waterColour[0] = 46;
  sea.waterColour[1] = 92;
  sea.waterColour[2] = 132;
  props.rgb("waterColour"_h, sea.waterColour);
  props.rgb("shallowColour"_h, sea.shallowColour);
}

// Slots are walked in order and the first match wins. Terrains without stored heights, dry
// terrains (water -1) and terrains whose grid misses the point are passed over.
bool seaUnder(const Space& scene, Vec3 p, Sea& sea, Vec3& local, Num& depth) {
  for (i32 i = 0; i < scene.count; ++i) {
    const Entity& e = scene.slots[i];
    if (!terrain::ready(e, false)) continue;
    const auto& st = *static_cast<const terrain::TerrainState*>(e.state);
    if (st.water == -1) continue;
    const Mat34 m = terrain::whereIs(scene, e);
    const Vec3 at = apply(inverse(m), p);
    i32 ground = 0;
    if (!terrain::heightLocal(scene, e, at, ground, nullptr, nullptr, false)) continue;
    // Reset per match so that no field from an earlier call survives into this sea.
    sea = Sea{};
    {
      const TraceKind trace("terrain"_h);
      seaOf(e.props, sea);
    }
    sea.time = scene.tick;
    // Water is kept in sixty-fourths, so times 64 gives Num; only the placement's y is added, as
    // terrains are only moved and turned about up.
    sea.level = wrapAdd(st.water * 64, m.t.y);
    const i32 deepest = st.water - st.lowest;
    // The depth is never under half a metre: water 40 and lowest 30 give 10, raised to 32, so 2048
    // Num.
    sea.depth = (deepest > kLeastDepth ? deepest : kLeastDepth) * 64;
    sea.placement = m;
    local = at;
    // Ground is the local height in Num: water 64 (one metre) gives 4096, and ground at 6144 makes
    // the depth -2048.
    depth = st.water * 64 - ground;
    return true;
  }
  return false;
}

}  // namespace vk::parts
