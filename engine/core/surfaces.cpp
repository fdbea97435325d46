// Requests for the surfaces something else paints: videos and live cameras, shader pictures
// and pages. Draw hooks call these while their scene draws; the renderer paints each
// requested surface once and shows it on every instance bound to its id.
#include "engine/core/surfaces.h"

#include <cstring>

#include "engine/core/calendar.h"
#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/space.h"

namespace vk {

PagePresses pagePresses;

}  // namespace vk

namespace vk::parts {

using namespace literals;

namespace {

constexpr u32 kCameraSalt = 0x63616D00u;  // "cam"
constexpr u32 kShaderSalt = 0x5A5A5A5Au;
constexpr u32 kPageSalt = 0x70616765u;  // "page"
// 71582789 / 2^20 is 4096 / 60 closely enough for the fraction of a second.
constexpr u32 kTickFraction = 71582789u;
// Leading digits stop counting here: any such time is long after every Moment.
constexpr u64 kMostSeconds = u64{1} << 40;

Num clampNum(Num v, Num lo, Num hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Mixes the entity and scene ids, so one asset name used by different entities or in different
// scenes yields different surface ids; each id function below XORs its name, and for three kinds a
// salt, into this.
u32 spread(u32 entity, u32 scene) {
  return (entity * kSurfaceSpread) ^ scene;
}

// A non-empty library asset, or null.
const Asset* assetOf(const Space& space, u32 name) {
  if (name == 0 || space.library == nullptr) return nullptr;
  const Asset* a = space.library->find(name);
  // An asset with null bytes or zero size counts as missing, so no caller hands the renderer an
  // empty text.
  return a != nullptr && a->bytes != nullptr && a->size > 0 ? a : nullptr;
}

// Elapsed seconds since "startedAt", or -1. The digits are read in 64 bits so that a time
// past 32 bits is later than any Moment rather than wrapping into the past.
i32 elapsedSince(const Space& space, const Entity& e) {
  const char* text = e.props.text("startedAt"_h);
  if (text == nullptr) return -1;
  u64 s = 0;
  // Only leading digits count: any other character ends the number, so an empty or non-numeric
  // text gives 0, which the s < 1 test rejects.
  for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
    s = s * 10 + static_cast<u64>(*c - '0');
    // Stopping once past kMostSeconds keeps s from overflowing; any value that large is later than
    // now and is rejected below.
    if (s > kMostSeconds) break;
  }
  const u64 now = unixSeconds(space.moment);
  // A zero start or one in the future gives -1 rather than a wrapped, huge age.
  if (s < 1 || s > now) return -1;
  const u64 elapsed = now - s;
  return elapsed > static_cast<u64>(kNumMax) ? kNumMax : static_cast<i32>(elapsed);
}

// The instance keeps half extents: a width of 4096 gives halfWidth 2048.
void bind(Instance& instance, Num w, Num h) {
  instance.halfWidth = w >> 1;
  instance.halfHeight = h >> 1;
}

// An arctangent of k (0..4096) in 1/4096 turn: 512 at k = 4096.
i64 arctangent(i64 k) {
  // At k = 0 this gives 0 and at k = 4096 it gives (2^41 >> 32) * 4096 >> 12 = 512, so ratios
  // 0..4096 map onto an eighth of a turn.
  return ((((4096 - k) * 0xB200000 + (i64{1} << 41)) >> 32) * k) >> 12;
}

i64 ratio(i64 a, i64 b) {
  // Dividing the smaller by the larger keeps the result within arctangent's range; callers then
  // fix up which side was larger.
  const i64 lo = a < b ? a : b, hi = a < b ? b : a;
  return divNum64(static_cast<Num>(lo), static_cast<Num>(hi));
}

i64 magnitude(i64 v) {
  return v < 0 ? -v : v;
}

u16 coordinate(i64 v) {
  // Clamps to 0..4096, so an out-of-range projection sticks to the texture's edge.
  return static_cast<u16>(v < 0 ? 0 : v > 4096 ? 4096 : v);
}

// Bounds start inverted so the first vertex sets both sides; span stays at least 1, so wrapVertex
// never divides by zero, even with no vertices.
struct Box {
  i32 low[3] = {32767, 32767, 32767};
  i32 high[3] = {-32768, -32768, -32768};
  i32 span[3] = {1, 1, 1};
};

Box boxOfMesh(const Instance& instance) {
  Box b;
  for (int i = 0; i < instance.vertexCount; ++i) {
    const Vertex& v = instance.vertices[i];
    const i32 p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) {
      if (p[k] < b.low[k]) b.low[k] = p[k];
      if (p[k] > b.high[k]) b.high[k] = p[k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    const i32 s = b.high[k] - b.low[k];
    b.span[k] = s < 1 ? 1 : s;
  }
  return b;
}

// Texture coordinates of one vertex for the wrap.
void wrapVertex(const Box& b, const Vertex& vx, u32 wrap, u16* uv) {
  const i64 x = vx.x, y = vx.y, z = vx.z;
  const i64 xmin = b.low[0], ymin = b.low[1], zmin = b.low[2];
  const i64 xmax = b.high[0], ymax = b.high[1], zmax = b.high[2];
  const i64 xs = b.span[0], ys = b.span[1], zs = b.span[2];
  i64 u = 0, v = 0;
  // Projects along the normal's largest axis: faces mostly along z take u from x, faces along x
  // take it from z, each flipped by the normal's sign, and faces mostly up or down take x and z.
  if (wrap == "faces"_h) {
    const i64 nx = vx.nx, ny = vx.ny, nz = vx.nz;
    const bool upward = magnitude(ny) > magnitude(nx) && magnitude(ny) > magnitude(nz);
    if (!upward) {
      if (magnitude(nx) < magnitude(nz)) {
        u = (nz < 1 ? xmax - x : x - xmin) * 4096 / xs;
      } else {
        u = (nx < 1 ? z - zmin : zmax - z) * 4096 / zs;
      }
      v = (ymax - y) * 4096 / ys;
    } else {
      u = (x - xmin) * 4096 / xs;
      v = (ny < 1 ? zmax - z : z - zmin) * 4096 / zs;
    }
  } else if (wrap == "around"_h || wrap == "sphere"_h) {
    // Offsets from the box centre scaled by 4, so an odd sum of bounds still gives an exact
    // centre.
    const i64 dz = 4 * z - 2 * (zmin + zmax);
    const i64 dx = 4 * x - 2 * (xmin + xmax);
    // a becomes the angle from +z in 1/4096 turn: atan(|dx|/|dz|) directly, or a quarter turn
    // minus atan(|dz|/|dx|). E.g. a point on +x: dz = 0, ratio 0, a = 1024, u = 3072.
    i64 a = arctangent(ratio(magnitude(dz), magnitude(dx)));
    if (magnitude(dz) < magnitude(dx)) a = 1024 - a;
    if (dz < 0) a = 2048 - a;
    if (dx < 0) a = -a;
    u = a + 2048;
    if (wrap == "around"_h) {
      v = (ymax - y) * 4096 / ys;
    } else {
      // m is the horizontal distance from the axis and d the height below the centre; elevation is
      // the angle from the horizontal in 0..1024, so v runs 0..4096 from the top pole (m = 0, d <
      // 0, v = 0) to the bottom.
      const i64 m = sqrt(static_cast<Num>(((dz * dz) >> 12) + ((dx * dx) >> 12)));
      const i64 d = 2 * (ymax + ymin) - 4 * y;
      const i64 a2 = arctangent(ratio(m, magnitude(d)));
      const i64 elevation = m < magnitude(d) ? 1024 - a2 : a2;
      v = d > 0 ? 2048 + 2 * elevation : 2048 - 2 * elevation;
    }
  } else {
    // Any other wrap projects straight onto x and y.
    u = (x - xmin) * 4096 / xs;
    v = (ymax - y) * 4096 / ys;
  }
  uv[0] = coordinate(u);
  uv[1] = coordinate(v);
}

}  // namespace

// Unlike the other three kinds, a video id carries no salt.
u32 videoId(u32 entity, u32 scene, u32 video) {
  return video ^ spread(entity, scene);
}
u32 cameraId(u32 entity, u32 scene, u32 camera) {
  return spread(entity, scene) ^ camera ^ kCameraSalt;
}
u32 shaderId(u32 entity, u32 scene, u32 shader) {
  return spread(entity, scene) ^ shader ^ kShaderSalt;
}
u32 pageId(u32 entity, u32 scene, u32 page) {
  return spread(entity, scene) ^ page ^ kPageSalt;
}

// Ticks at 60 a second become seconds in 4096ths. E.g. 90 ticks: (1 << 12) = 4096, plus 30 *
// 71582789 >> 20 = 2048, giving 6144. At most 59 leftover ticks keeps the product within 32 bits.
Num surfaceTime(u32 ticks) {
  return static_cast<Num>(((ticks / 60) << 12) | (((ticks % 60) * kTickFraction) >> 20));
}

// Only these two names are live cameras; any other name makes video() return false.
const char* liveCamera(u32 name) {
  if (name == "here"_h) return "camera:here";
  if (name == "phone"_h) return "camera:phone";
  return nullptr;
}

bool video(const Space& space, const Entity& e, Num w, Num h, Instance& instance, Frame& frame) {
  const Props& p = e.props;
  const char* source = nullptr;
  const char* web = nullptr;
  u32 id = 0;
  const u32 named = p.name("video"_h, 0);
  const char* src = p.text("src"_h);
  // A named video with a non-empty src wins; otherwise a live camera is tried, and with neither
  // the entity gets no surface.
  if (named != 0 && src != nullptr && src[0] != '\0') {
    source = src;
    web = p.text("srcWeb"_h);
    id = videoId(e.id, space.sceneId, named);
  } else {
    const u32 camera = p.name("camera"_h, 0);
    source = liveCamera(camera);
    if (source == nullptr) return false;
    id = cameraId(e.id, space.sceneId, camera);
  }
  const int playing = p.integer("playing"_h, 1);
  const int loop = p.integer("loop"_h, 1);
  // A quiet space mutes every video whatever its volume.
  const Num volume = space.quiet != 0 ? 0 : clampNum(p.num("volume"_h, kOne), 0, kOne);
  const i32 elapsed = elapsedSince(space, e);

  bool found = false;
  // Instances sharing a surface id share one request, so the first instance's settings are the
  // ones painted.
  for (int i = 0; i < frame.videoCount && !found; ++i) found = frame.videos[i].surface == id;
  if (!found) {
    // A seventeenth video still shows on its instance, though nothing paints it.
    VideoRequest* r = addVideo(frame);
    if (r != nullptr) {
      r->surface = id;
      r->source = source;
      r->webSource = web;
      r->seconds = elapsed;
      r->playing = static_cast<u8>(playing);
      r->loop = static_cast<u8>(loop);
      r->volume = volume;
    }
  }
  instance.video = id;
  bind(instance, w, h);
  return true;
}

bool shader(const Space& space, const Entity& e, Num w, Num h, Instance& instance, Frame& frame) {
  const Props& p = e.props;
  const u32 named = p.name("shader"_h, 0);
  const Asset* a = assetOf(space, named);
  if (a == nullptr) return false;
  const u32 id = shaderId(e.id, space.sceneId, named);
  bool found = false;
  for (int i = 0; i < frame.shaderCount && !found; ++i) found = frame.shaders[i].surface == id;
  if (!found) {
    ShaderRequest* r = addShader(frame);
    // Unlike video(), a full shader list leaves the instance unbound and returns false.
    if (r == nullptr) return false;
    r->surface = id;
    r->zero = 0;
    r->text = reinterpret_cast<const char*>(a->bytes);
    r->length = static_cast<u32>(a->size);
    for (int i = 0; i < kShaderInputs; ++i) r->inputs[i] = p.at("inputs"_h, i, 0);
    r->time = surfaceTime(space.tick);
    r->clock = surfaceTime(space.clock);
    r->width = w;
    r->height = h;
    // The default of 512 pixels, clamped to 32..1024.
    r->pixels = static_cast<u16>(clampNum(p.integer("pixels"_h, 512), 32, 1024));
  }
  instance.shader = id;
  bind(instance, w, h);
  return true;
}

bool page(const Space& space, const Entity& e, Num w, Num h, Instance& instance, Frame& frame,
          bool on, u16 defaultPixels, u16 defaultAcross) {
  const Props& p = e.props;
  const u32 named = p.name("page"_h, 0);
  const Asset* a = assetOf(space, named);
  if (a == nullptr) return false;
  const u32 id = pageId(e.id, space.sceneId, named);
  bool found = false;
  for (int i = 0; i < frame.pageCount && !found; ++i) found = frame.pages[i].id == id;
  if (!found) {
    Page* r = addPage(frame);
    if (r == nullptr) return false;
    r->id = id;
    r->text = reinterpret_cast<const char*>(a->bytes);
    r->length = static_cast<u32>(a->size);
    // The request points at the entity's props rather than holding values read from them.
    r->props = &e.props;
    r->time = surfaceTime(space.tick);
    r->clock = surfaceTime(space.clock);
    r->width = w;
    r->height = h;
    r->pixels = static_cast<u16>(clampNum(p.integer("pixels"_h, defaultPixels), 32, 2048));
    r->units = static_cast<u16>(clampNum(p.integer("across"_h, defaultAcross), 16, 8192));
    r->on = on ? 1 : 0;
  }
  instance.page = id;
  bind(instance, w, h);
  return true;
}

bool pageOver(const Space& space, const Entity& e, Instance& instance, Frame& frame, Arena& arena,
              bool on, u32 defaultWrap) {
  const Props& p = e.props;
  // Only pages that are on and drawn over a mesh with vertices are laid.
  if (!on || instance.vertices == nullptr || instance.vertexCount == 0) return false;
  if (assetOf(space, p.name("page"_h, 0)) == nullptr) return false;

  // Work on a copy, so that a refused page leaves the instance as it was.
  Instance laid = instance;
  const Box box = boxOfMesh(instance);
  i64 aspect = kOne;
  // Coordinates are generated only for a mesh without its own; a mesh that has them keeps its
  // mapping, and the aspect stays kOne unless pageAspect is given.
  if (laid.uv == nullptr) {
    const u32 wrap = p.name("pageWrap"_h, defaultWrap);
    auto* uv = static_cast<u16*>(arena.take(static_cast<u64>(laid.vertexCount) * 4, 2));
    if (uv == nullptr) return false;
    for (int i = 0; i < laid.vertexCount; ++i) wrapVertex(box, laid.vertices[i], wrap, uv + 2 * i);
    laid.uv = uv;
    // A mesh built this frame has no key and must not gain one another frame could share.
    if (laid.key != 0) {
      // The wrap is folded into the key, so one mesh wrapped two ways keeps two keys; a result of
      // 0 is moved to 1 because 0 marks a mesh without a key.
      const u8 bytes[4] = {static_cast<u8>(wrap), static_cast<u8>(wrap >> 8),
                           static_cast<u8>(wrap >> 16), static_cast<u8>(wrap >> 24)};
      const u32 key = fnv1a(bytes, sizeof bytes, laid.key);
      laid.key = key == 0 ? 1 : key;
    }
    if (wrap == "sphere"_h) {
      aspect = 8192;
    } else if (wrap == "around"_h) {
      const Num perimeter = (box.span[0] + box.span[2]) * 6434 / 4096;
      aspect = divNum64(perimeter, box.span[1]);
    } else {
      aspect = divNum64(box.span[0], box.span[1]);
    }
  }
  const Prop* given = p.find("pageAspect"_h);
  if (given != nullptr && given->type == kPropNumbers && given->count >= 1) {
    aspect = given->nums()[0];
  }
  // A given pageAspect is clamped just like a computed one.
  aspect = aspect < 205 ? 205 : aspect > 81920 ? 81920 : aspect;

  if (laid.textures == nullptr) {
    auto* set = static_cast<TextureSet*>(arena.take(sizeof(TextureSet), 8));
    if (set == nullptr) return false;
    *set = TextureSet{};
    set->clamp = 1;  // a page is not repeated: its texture is clamped to its edges
    laid.textures = set;
  }
  // The page is aspect wide and kOne tall; 1024 pixels and 1000 across are its defaults here.
  if (!page(space, e, static_cast<Num>(aspect), kOne, laid, frame, true, 1024, 1000)) return false;
  // The copy is written back only after page() succeeds. Arena bytes taken for uv or textures stay
  // taken even when it fails.
  instance = laid;
  return true;
}

}  // namespace vk::parts
