// The "generate" kind: its properties, make, the remake walk and the binding of its model.
//
// Parts live in the generator's own frame, so moving, turning, scaling or hiding it never makes
// them again; every other property, and the terrain it stands on, does. A generator may keep
// clear of or follow earlier ones, so one that is made again makes every later one again too.
#include <new>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/look_rows.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/world/generate.h"
#include "engine/world/solid.h"
#include "engine/world/terrain.h"

namespace vk::schema {

// The text shown as help for the generate kind; the property rows below carry the help for each
// property.
const char kGenerateHelp[] =
    "Makes things by rule: a district of blocks, streets and buildings or rooms (grid), a wood "
    "or rubble (scatter), or lamps and fences round the edges of blocks (along). The same "
    "properties make the same parts on every screen; they stand on a terrain and are solid.";

// Rows listed ahead of the shared look rows; kGenerate joins these, laidLook("0") and
// kGenerateAfter into one array declared with kGenerateRows entries, so adding or removing a row
// here means changing that count too.
constexpr PropRow kGenerateBefore[] = {
    {"pattern", kTypeChoice, 0, 0, "grid|scatter|along", "grid",
     "What it makes: blocks of buildings, things scattered, or things along block edges."},
    {"seed", kTypeWhole, 0, 0, "", "1", "Which of the many ways: another seed, other parts."},
    {"size", kTypeNumbers, 2, 0, "", "[40, 40]",
     "Metres across (x) and down (z) round its origin."},
    {"most", kTypeWhole, 0, 0, "", "1024 (256 on the PS1 and PS2)",
     "The most parts it makes, 1 to 4096."},
    {"after", kTypeNames, 0, 0, "", "", "Generators whose parts these keep clear of (up to 8)."},
    {"clearance", kTypeNumber, 0, 0, "", "0", "Metres kept clear of the parts of those after."},
    {"solid", kTypeFlag, 0, 0, "", "1", "1: walked on and met by rays; 0: only seen."},
    {"material", kTypeEntity, 0, 0, "material", "", "A material (an entity of that kind)."},
    {"colour", kTypeColour, 0, 0, "", "[200, 200, 205]", "The colour of its parts."},
    {"palette", kTypeNumbers, 0, 3, "", "", "Colours [r, g, b] its parts are given in turn."},
    {"vary", kTypeNumber, 0, 0, "", "0.08", "How much each part's colour varies, 0 to 0.5."},
};

// Rows listed after the shared look rows. make reads "most" itself; the rest are read by runRules,
// mesh and thingOf.
constexpr PropRow kGenerateAfter[] = {
    {"pitch", kTypeNumbers, 2, 0, "", "[24, 24]", "Metres from one block to the next, x and z."},
    {"street", kTypeNumbers, 2, 0, "", "[8, 8]", "Metres of street between blocks, x and z."},
    {"lot", kTypeNumber, 0, 0, "", "8", "Metres along the street each building takes."},
    {"depth", kTypeNumber, 0, 0, "", "(half the block)", "Metres deep a row of lots is."},
    {"margin", kTypeNumber, 0, 0, "", "0.5", "Metres left round each building in its lot."},
    {"height", kTypeNumbers, 2, 0, "", "[6, 24]", "Least and most height of buildings, metres."},
    {"jitter", kTypeNumber, 0, 0, "", "0.3 (scatter: 0.8)",
     "How far lots and scattered things stray from even spacing, 0 to 1."},
    {"gap", kTypeNumber, 0, 0, "", "0.1", "The chance a lot stays empty, 0 to 1."},
    {"tall", kTypeNumber, 0, 0, "", "0.05", "The chance a building is a tower, 0 to 1."},
    {"tallHeight", kTypeNumbers, 2, 0, "", "[36, 56]", "Least and most height of towers."},
    {"hotspots", kTypeNumbers, 0, 4, "", "",
     "Places [x, z, radius, boost] where more (boost above 0) or less grows or rises."},
    {"fill", kTypeChoice, 0, 0, "boxes|rooms|none", "boxes",
     "What lots hold: box buildings, rooms with a doorway, or nothing."},
    {"kerb", kTypeNumber, 0, 0, "", "0", "Metres high blocks stand above the street, 0 to 4."},
    {"kerbColour", kTypeColour, 0, 0, "", "[72, 74, 78]", "The colour of the kerbs."},
    {"wall", kTypeNumber, 0, 0, "", "0.3", "Metres thick the walls of rooms are."},
    {"door", kTypeNumber, 0, 0, "", "1.4", "Metres wide a room's doorway is."},
    {"windows", kTypeNumbers, 2, 0, "", "",
     "Windows on buildings: metres a storey, and the chance each is lit."},
    {"windowColour", kTypeColour, 0, 0, "", "[255, 200, 120]", "The colour of lit windows."},
    {"dim", kTypeNumber, 0, 0, "", "0", "How much lit windows fade by day, 0 to 1."},
    {"spacing", kTypeNumber, 0, 0, "", "2", "Metres between scattered spots."},
    {"density", kTypeNumber, 0, 0, "", "1", "The chance a scattered spot holds a thing, 0 to 1."},
    {"noise", kTypeNumber, 0, 0, "", "0", "Metres across the clumps things gather in; 0: none."},
    {"scales", kTypeNumbers, 2, 0, "", "[1, 1]", "Least and most scale of scattered things."},
    {"turns", kTypeWhole, 0, 0, "", "0", "1: scattered things are turned every way."},
    {"shape", kTypeChoice, 0, 0, "box|sphere|cylinder|cone|gable|tiers", "box",
     "The shape of each thing."},
    {"tip", kTypeColour, 0, 0, "", "", "The colour of the tips of tiered things."},
    {"model", kTypeChoice, 0, 0, "", "", "A library model drawn for each thing instead."},
    {"each", kTypeNumbers, 3, 0, "", "[1, 1, 1]", "Metres across, high and deep each thing is."},
    {"rise", kTypeNumber, 0, 0, "", "0", "Metres each thing is raised above the ground."},
    {"of", kTypeEntity, 0, 0, "generate", "", "The grid generator whose block edges these follow."},
    {"on", kTypeEntity, 0, 0, "terrain", "", "The terrain its parts stand on."},
    {"every", kTypeNumber, 0, 0, "", "4", "Metres between things along an edge."},
    {"offset", kTypeNumber, 0, 0, "", "0", "Metres out from the edge things stand."},
    {"alternate", kTypeWhole, 0, 0, "", "0", "Every this many things along, the other thing."},
    {"other", kTypeChoice, 0, 0, "box|sphere|cylinder|cone|none", "box",
     "The shape of the other thing; none leaves a gap."},
    {"otherEach", kTypeNumbers, 3, 0, "", "(as each)", "Metres across, high and deep it is."},
    {"otherColour", kTypeColour, 0, 0, "", "(as colour)", "The colour of the other thing."},
};

// Rows keep their order: these first, then the look rows, then kGenerateAfter.
const std::array<PropRow, kGenerateRows> kGenerate =
    joinRows(std::to_array(kGenerateBefore), laidLook("0"), std::to_array(kGenerateAfter));

}  // namespace vk::schema

namespace vk::gen {

using namespace literals;

namespace {

// Matches the id that the kind table gives the generate kind, so isGenerator picks out exactly the
// entities whose state is a GenState.
constexpr u32 kKind = "generate"_h;

// The cast is only valid for an entity that passes isGenerator, whose state bytes were sized for
// and built as a GenState.
GenState* stateOf(const Entity& e) {
  return static_cast<GenState*>(e.state);
}

bool isGenerator(const Entity& e) {
  return e.live != 0 && e.kind == kKind && e.state != nullptr;
}

// A missing "on" property passes name 0. When this key changes, the step walk makes the generator
// again even if no property of its own changed.
u32 keyOfTerrain(const Space& space, const Entity& e) {
  return parts::terrainKey(space, e.props.name("on"_h, 0));
}

// Without a library the generation is 0, so a store bound with no library matches until a library
// appears.
u32 generationOf(const Space& space) {
  return space.library != nullptr ? space.library->generation() : 0;
}

// Binds the named model and its rest pose; model ready is set only when both are bound.
void bindModel(Space& space, const Entity& e, GenState& s, bool mayTake) {
  // Everything is cleared first, so every early return below leaves no model and modelReady at 0.
  s.modelReady = 0;
  s.model = Model{};
  // The generation is stored before the lookup, so a failed lookup is not retried each step:
  // rebind only tries again once the pool's generation moves.
  s.modelGeneration = generationOf(space);
  const u32 name = e.props.name("model"_h, 0);
  if (name == 0 || space.library == nullptr) return;
  const Asset* asset = space.library->find(name);
  // A model that fails to open is reset, so no half-opened model is kept.
  if (asset == nullptr || !s.model.open(asset->bytes, asset->size)) {
    s.model = Model{};
    return;
  }
  // The pose is taken from the scene's arena only once and kept in the store; later binds reuse it
  // and only refill it.
  if (s.pose == nullptr) {
    // Without permission to take, a store with no pose stays unready.
    if (!mayTake || space.arena == nullptr) return;
    void* block = space.arena->take(sizeof(Pose), 8);
    if (block == nullptr) return;
    s.pose = new (block) Pose();
  }
  restPose(s.model, *s.pose);
  s.modelReady = 1;
}

}  // namespace

// Placement is shared with terrain, so generators are placed by the same rule as terrains.
Mat34 whereIs(const Space& space, const Entity& e) {
  return terrain::whereIs(space, e);
}

// The hash comes from terrain's shape hash, which must leave out placement and hiding so that
// moving a generator never makes it again.
u32 madeFromHash(const Props& props) {
  return terrain::shapeHash(props);
}

// Builds one placed thing from the shape named by shapeKey and the size named by sizeKey, falling
// back to "each"; callers pass other keys, such as "other" and "otherEach", for the alternate
// thing.
Item thingOf(const Props& props, u32 shapeKey, u32 sizeKey) {
  Item t;
  const u32 shape = props.name(shapeKey, "box"_h);
  // Only the main "shape" key switches to the library model; a model never replaces the other
  // thing.
  if (shapeKey == "shape"_h && props.name("model"_h, 0) != 0) {
    t.shape = kModel;
  } else {
    switch (shape) {
      case "sphere"_h:
        t.shape = kSphere;
        break;
      case "cylinder"_h:
        t.shape = kCylinder;
        break;
      case "cone"_h:
        t.shape = kCone;
        break;
      case "gable"_h:
        t.shape = kGable;
        break;
      case "tiers"_h:
        t.shape = kTiersShape;
        break;
      // Unknown names, "box" and "none" all fall back to a box.
      default:
        t.shape = kBox;
    }
  }
  // none comes from the name alone, so an "other" of "none" yields a box flagged as none, which
  // leaves a gap.
  t.none = shape == "none"_h ? 1 : 0;
  const Prop* size = props.find(sizeKey);
  if (size == nullptr) size = props.find("each"_h);
  const bool numbers = size != nullptr && size->type == kPropNumbers;
  const int n = numbers ? size->count : 0;
  // Turns a Num in metres into half a length in u: v >> 6 gives u, then halve, clamped to 1..most.
  // For example, 1 m is Num 4096, which gives 64 u and a half of 32, the default; a zero or
  // negative size becomes 1.
  const auto half = [](Num v, i32 most) {
    const i32 h = (v >> 6) / 2;
    return h < 1 ? 1 : h > most ? most : h;
  };
  t.halfX = n >= 1 ? half(size->nums()[0], 16384) : 32;
  // Height halves stop at 1920 u (60 m tall); across and deep stop at 16384 u.
  t.halfY = n >= 2 ? half(size->nums()[1], 1920) : 32;
  // The depth takes the third number, and with fewer than three it takes the first; so [2, 3]
  // makes a thing 2 m across and 2 m deep.
  t.halfZ = n >= 3 ? half(size->nums()[2], 16384) : n >= 1 ? half(size->nums()[0], 16384) : 32;
  return t;
}

// This runs on steps where the properties and terrain are unchanged; nothing happens until the
// asset pool's generation moves.
void rebind(Space& space, const Entity& e, GenState& s, bool mayTake) {
  if (s.modelGeneration == generationOf(space)) return;
  if (s.pose == nullptr && !mayTake) {
    // Never bound, so nothing stale is read; the next step binds it with a pose of its own.
    s.modelReady = 0;
    return;
  }
  // bindModel refreshes the model and reuses the existing pose.
  bindModel(space, e, s, mayTake);
}

void make(Space& space, Entity& e, GenState& s) {
  // Both keys are recorded before anything can fail, so a make that fails for want of room is not
  // retried every step; it is retried only when a property or the terrain changes.
  s.madeFrom = madeFromHash(e.props);
  s.terrainKey = keyOfTerrain(space, e);
  i32 most = e.props.integer("most"_h, 1024);
  // For example, 0 becomes 1 and 5000 becomes 4096.
  most = most < 1 ? 1 : most > kMostParts ? kMostParts : most;
  // On failure this returns before count is reset, so the store keeps what it already held.
  if (!room(space, s, most)) return;
  const u32 pattern = e.props.name("pattern"_h, "grid"_h);
  // Any pattern other than scatter and along is treated as grid. The block array of kMostBlocks
  // entries is taken once and reused by later makes.
  if (pattern != "scatter"_h && pattern != "along"_h && s.blocks == nullptr) {
    if (space.arena == nullptr) return;
    s.blocks = static_cast<Block*>(space.arena->take(sizeof(Block) * kMostBlocks, 4));
    if (s.blocks == nullptr) return;
  }
  // runRules requires both counts to be 0 on entry.
  s.count = 0;
  s.blockCount = 0;
  // The order is: fill the parts, index them (bounds, radius, buckets), bind the model with
  // permission to take a pose, then build the chunk meshes.
  runRules(space, e, s);
  index(s);
  bindModel(space, e, s, true);
  mesh(space, e, s);
  // Counts completed makes; an early return above leaves it unchanged.
  s.finishes += 1;
}

void generateMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  // Placement new resets the entity's state bytes, which the kind table sizes to GenState, before
  // the first make.
  GenState* s = new (e.state) GenState();
  make(space, e, *s);
}

void generateStep(Space& space, Entity& e, u16) {
  // Only the first live generator in slot order runs the walk, so every generator is checked once
  // per step however many there are.
  if (!isGenerator(e)) return;
  const Entity* first = nullptr;
  for (i32 i = 0; i < space.count && first == nullptr; ++i) {
    if (isGenerator(space.slots[i])) first = &space.slots[i];
  }
  if (first != &e) return;
  // Once one generator is made again, every later one in slot order is made again too. With A, B
  // and C, a new seed on B rebinds A and makes B and C.
  bool remade = false;
  for (i32 i = 0; i < space.count; ++i) {
    Entity& g = space.slots[i];
    if (!isGenerator(g)) continue;
    GenState& s = *stateOf(g);
    const TraceKind trace(kKind);
    bool again = remade;
    if (!again) again = madeFromHash(g.props) != s.madeFrom;
    if (!again) again = keyOfTerrain(space, g) != s.terrainKey;
    if (again) {
      make(space, g, s);
      remade = true;
    } else {
      // A generator left as it was only has its model looked for again, and only when the asset
      // pool has changed.
      rebind(space, g, s, true);
    }
  }
}

void generateDraw(Space& space, Entity& e, Frame& frame, Arena& frameArena, int detail) {
  if (!isGenerator(e)) return;
  GenState& s = *stateOf(e);
  // The salt mixes the property hash with the terrain key, so a change to either gives new mesh
  // keys.
  drawParts(space, e, s, frame, frameArena, detail, s.madeFrom ^ (s.terrainKey * 0x9e3779b1u));
}

}  // namespace vk::gen
