// The drawing toolbox: fade, look, cards, model parts, textures and held poses. Draw hooks
// call it while their scene draws; everything it makes comes from the frame's arena.
#include "engine/core/parts.h"

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/model.h"
#include "engine/core/space.h"
#include "engine/words/font.h"

namespace vk::parts {

using namespace literals;

namespace {

// 4096 is one second, so 82 is about 0.02 s. `shown` raises any shorter fade to this, which keeps
// its divisor above zero.
constexpr Num kLeastFade = 82;  // 0.02 s
constexpr Num kLeastTiling = 41;
constexpr u64 kPictureHeader = 12;

// The first value of a number record, when there is one.
// value x 255 / 4096, as a byte.
u8 toByte(Num v) {
  // 4096 maps to 255 and 2048 to 127 (2048 × 255 >> 12). Negative values clamp to 0.
  return static_cast<u8>(clamp64((static_cast<i64>(v) * 255) >> 12, 0, 255));
}

// Reads only the groups whose bits are set. A property that is missing leaves its field as it was,
// so the caller's defaults or an earlier material's values stand.
void readOne(const Entity& e, u32 colourKey, u8 groups, Look& look) {
  const Props& p = e.props;
  if (colourKey != 0) p.rgb(colourKey, look.colour);
  Num v = 0;
  if ((groups & kLookUnlit) != 0 && e.props.number("unlit"_h, v)) look.unlit = v != 0;
  if ((groups & kLookAdditive) != 0 && e.props.number("additive"_h, v)) look.additive = v != 0;
  if ((groups & kLookMaterial) != 0) {
    if (e.props.number("metallic"_h, v)) look.metallic = toByte(v);
    if (e.props.number("roughness"_h, v)) look.roughness = toByte(v);
    const Prop* em = p.find("emissive"_h);
    if (em != nullptr && em->type == kPropNumbers && em->count >= 3) {
      p.rgb("emissive"_h, look.emissive);
      // An emissive colour with no emission yet glows at 16, which is 1.0. An "emission" property
      // read next overrides it.
      if (look.emission == 0) look.emission = 16;
    }
    // 4096 >> 8 gives 16, the scale of `Look::emission`.
    if (e.props.number("emission"_h, v)) look.emission = static_cast<u8>(clamp64(v >> 8, 0, 255));
    if (e.props.number("opacity"_h, v)) {
      const i64 o = static_cast<i64>(v) * 255;
      // Opacity never reaches 0. For example, 2048 gives 522240 >> 12 = 127, while any value of 32
      // or less (product at most 8191) gives 1.
      look.opacity = o > 8191 ? static_cast<u8>(clamp64(o >> 12, 1, 255)) : 1;
    }
  }
  if ((groups & kLookScreen) != 0) {
    if (e.props.number("scanlines"_h, v))
      look.scanlines = static_cast<u16>(clamp64(v / 4096, 0, 8000));
    if (e.props.number("flicker"_h, v)) look.flicker = toByte(v);
  }
  if ((groups & kLookTexture) != 0) {
    const Prop* t = p.find("texture"_h);
    if (t != nullptr && t->type == kPropNames && t->count >= 1) {
      const u32 name = t->names()[0];
      // "none" clears a texture that a material set earlier.
      look.texture = name == "none"_h ? 0 : name;
    }
    if (e.props.number("tiling"_h, v)) look.tiling = v < kLeastTiling ? kLeastTiling : v;
    // 4096 >> 6 gives 64, the scale of `Look::bump`.
    if (e.props.number("bump"_h, v)) look.bump = static_cast<u8>(clamp64(v >> 6, 0, 255));
  }
}

}  // namespace

Num shown(const Space& space, const Entity& e) {
  // In 64 bits, so that a scene that has run for hours does not wrap into the dark.
  const i64 t = static_cast<i64>(space.tick) * 4096 / 60;
  const Props& p = e.props;
  Num fadeIn = p.num("fadeIn"_h, 2048);
  if (fadeIn < kLeastFade) fadeIn = kLeastFade;
  const Num appear = p.num("appear"_h, 0);
  // Rises from 0 at "appear" to 4096 once "fadeIn" has passed, and is clamped at both ends.
  const i64 v = clamp64(divWide(t - appear, fadeIn), 0, kOne);
  const Num until = p.num("until"_h, -4096);
  // The default "until" of -4096, or any value at or below 0, means the entity never fades out.
  if (until <= 0) return static_cast<Num>(v);
  Num fadeOut = p.num("fadeOut"_h, 2048);
  if (fadeOut < kLeastFade) fadeOut = kLeastFade;
  // Stays at 4096 until t reaches "until", then falls to 0 over "fadeOut". The two fades multiply
  // in 4096 units.
  const i64 o = clamp64(divWide(static_cast<i64>(fadeOut) + until - t, fadeOut), 0, kOne);
  return static_cast<Num>((v * o) >> 12);
}

bool openFont(const Space& space, u32 hash, bool named, Font& font) {
  font.bytes = nullptr;  // as opening does, so that a false answer never leaves an old font
  if (space.library == nullptr) return false;
  // Unnamed fonts look up the asset named "font"; the `hash` argument is then ignored.
  const Asset* a = space.library->find(named ? hash : "font"_h);
  if (a == nullptr) return false;
  return font.open(a->bytes, a->size);
}

// The card is centred on the origin. If the arena refuses the space, the instance stays as it was.
// On success it is replaced whole by a fresh card, so any earlier fields are reset.
bool plain(Num width, Num height, const u8* colour, Arena& arena, Instance& instance) {
  Dyn dyn;
  if (!dyn.begin(arena, 4, 2)) return false;
  const Num hw = width >> 1, hh = height >> 1;
  const Vec3 facing = {0, 0, kOne};
  const u8 r = colour[0], g = colour[1], b = colour[2];
  dyn.point({wrapNeg(hw), hh, 0}, facing, r, g, b);
  dyn.point({hw, hh, 0}, facing, r, g, b);
  dyn.point({wrapNeg(hw), wrapNeg(hh), 0}, facing, r, g, b);
  dyn.point({hw, wrapNeg(hh), 0}, facing, r, g, b);
  // The two triangles share the diagonal from corner 0 to corner 3.
  dyn.face(0, 2, 3);
  dyn.face(0, 3, 1);
  Instance card;
  card.vertices = dyn.vertices;
  card.triangles = dyn.faces;
  card.vertexCount = dyn.vertexCount;
  card.triangleCount = dyn.faceCount;
  instance = card;
  return true;
}

void scaled(const u8* colour, Num k, u8* out) {
  for (int i = 0; i < 3; ++i) {
    // k = 2048 halves a channel, and k = 8192 doubles it up to 255.
    out[i] = static_cast<u8>(clamp64((static_cast<i64>(k) * colour[i]) >> 12, 0, 255));
  }
}

void look(const Space& space, const Entity& e, u32 colourKey, u8 groups, Look& out) {
  const u32 named = e.props.name("material"_h, 0);
  if (named != 0) {
    const Entity* m = space.find(named);
    if (m != nullptr && m->live != 0 && m->kind == "material"_h) {
      // The material entity must be live and of kind "material". Its colour always comes from
      // "colour", and it is always read for unlit and additive, alongside the texture, material
      // and screen groups the caller asked for.
      readOne(*m, "colour"_h, static_cast<u8>((groups & 0x1C) | 3), out);
    }
  }
  readOne(e, colourKey, groups, out);
}

void modelPart(const Model& model, int part, Instance& instance, Arena& arena, bool textured) {
  const Model::Part mesh = model.part(part);
  instance.vertices = mesh.vertices;
  instance.triangles = mesh.triangles;
  instance.vertexCount = mesh.vertexCount;
  instance.triangleCount = mesh.triangleCount;
  instance.uv = mesh.uv;

  // The key names the mesh by where it lies and how big it is.
  u8 bytes[12];
  // The same part of the same bound bytes gives the same key on every frame.
  const u64 address = reinterpret_cast<std::uintptr_t>(mesh.vertices);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<u8>(address >> (8 * i));
  bytes[8] = static_cast<u8>(mesh.vertexCount);
  bytes[9] = static_cast<u8>(mesh.vertexCount >> 8);
  bytes[10] = static_cast<u8>(mesh.triangleCount);
  bytes[11] = static_cast<u8>(mesh.triangleCount >> 8);
  const u32 key = fnv1a(bytes, sizeof bytes);
  // The key is never 0.
  instance.key = key == 0 ? 1 : key;

  // Version 2 has no materials, so the instance keeps the part's uv, which is null there.
  if (model.version() < 3) return;
  const ModelMaterial& m = model.material(model.partRecord(part).material);
  instance.metallic = m.metallic;
  instance.roughness = m.roughness;
  instance.emission = m.emission;
  std::memcpy(instance.emissive, m.emissive, 3);

  if (!textured) {
    instance.uv = nullptr;
    return;
  }
  // The texture set lives only as long as the frame's arena.
  auto* set = static_cast<TextureSet*>(arena.take(sizeof(TextureSet), 8));
  if (set == nullptr) return;
  *set = TextureSet{};
  for (int slot = 0; slot < kTextureSlots; ++slot) {
    const int index = m.textures[slot];
    // An index of -1, or one past the model's textures, leaves that slot empty.
    if (index < 0 || index >= model.textureCount()) continue;
    set->slots[slot] = {model.texels(index), model.texture(index).width,
                        model.texture(index).height};
  }
  std::memcpy(set->mapColour, m.colour, 4);
  set->clamp = 0;
  instance.textures = set;
}

u8 material(const Look& look, Instance& instance) {
  instance.metallic = look.metallic;
  instance.roughness = look.roughness;
  instance.emission = look.emission;
  std::memcpy(instance.emissive, look.emissive, 3);
  instance.scanlines = look.scanlines;
  instance.flicker = look.flicker;
  instance.opacity = look.opacity;
  return look.opacity;
}

bool texels(const Space& space, u32 hash, const u8*& out, u16& width, u16& height) {
  if (hash == 0 || space.library == nullptr) return false;
  const Asset* a = space.library->find(hash);
  // Layout: "VKI1", four u16 values, then a grid of head[0] × head[1] × 3 bytes padded to 4, then
  // head[2] × head[3] RGBA texels.
  if (a == nullptr || a->bytes == nullptr || a->size < kPictureHeader) return false;
  const u8* p = a->bytes;
  if (std::memcmp(p, "VKI1", 4) != 0) return false;
  u16 head[4];
  std::memcpy(head, p + 4, sizeof head);
  if (head[2] == 0 || head[3] == 0) return false;
  // In 64 bits: a large stated picture must not wrap the size test.
  const u64 grid = (static_cast<u64>(head[0]) * head[1] * 3 + 3) & ~u64{3};
  const u64 need = kPictureHeader + grid + static_cast<u64>(head[2]) * head[3] * 4;
  if (a->size < need) return false;
  out = p + kPictureHeader + grid;
  width = head[2];
  height = head[3];
  return true;
}

void surface(const Space& space, const Look& look, Instance& instance) {
  // Without a texture, or when the picture does not open, the instance is left untouched.
  if (look.texture == 0) return;
  const u8* data = nullptr;
  u16 w = 0, h = 0;
  if (!texels(space, look.texture, data, w, h)) return;
  instance.surface = data;
  instance.surfaceWidth = w;
  instance.surfaceHeight = h;
  instance.tiling = look.tiling;
  instance.bump = look.bump;
}

const Pose& held(const Space& space, HeldPose& holder, const Pose& pose) {
  const i32 rate = space.poseRate;
  // A pose rate of 0 or less turns holding off and forgets the held step.
  if (rate <= 0) {
    holder.step = -1;
    return pose;
  }
  // At a rate of 15, the step changes every 4 ticks.
  const u64 wide = static_cast<u64>(space.tick) * static_cast<u64>(rate) / 60;
  // The step is only compared for equality, so truncating it to 32 bits affects no comparison
  // within a step.
  const i32 step = static_cast<i32>(static_cast<u32>(wide));
  if (holder.step != step || holder.pose.count != pose.count) {
    // Copies at most `kMaxBones` bones. A change in the bone count forces a fresh copy even within
    // a step.
    const int n = pose.count < kMaxBones ? pose.count : kMaxBones;
    for (int i = 0; i < n; ++i) holder.pose.bones[i] = pose.bones[i];
    holder.pose.count = pose.count;
    holder.step = step;
  }
  return holder.pose;
}

}  // namespace vk::parts
