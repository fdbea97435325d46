// Drawing images: a good picture fitted into its box, or a plain rectangle for a live source,
// then the flags, the old-screen effects and the live view or surface bound to it.
#include "engine/look/images.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/parts.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/core/surfaces.h"
#include "engine/look/pictures.h"

namespace vk {

using namespace literals;

namespace {

constexpr u8 kPlainColour[3] = {16, 16, 24};

// The picture an image shows and its shape; false when it has no good one.
bool pictureOf(const Space& scene, const Props& p, u32& name, Num& aspect) {
  name = p.name("image"_h, 0);
  if (name == 0) name = p.name("video"_h, 0);
  return name != 0 && parts::pictureShape(scene, name, aspect);
}

bool hasText(const Props& p, u32 key) {
  const char* t = p.text(key);
  return t != nullptr && t[0] != '\0';
}

// A streamed video, which shows on the plain rectangle even without a poster.
bool streams(const Props& p) {
  return p.name("video"_h, 0) != 0 && hasText(p, "src"_h);
}

// The height of the plain rectangle: the second size, else 9/16 of the width.
Num plainHeight(const Props& p, Num width) {
  if (p.count("size"_h) >= 2) return p.at("size"_h, 1, 0);
  return low32((static_cast<i64>(width) * 9) >> 4);
}

// The box a picture goes into: the width and the second size, else the picture's height.
void boxOf(const Props& p, Num aspect, Num& width, Num& height) {
  width = p.at("size"_h, 0, kOne);
  height = p.count("size"_h) >= 2 ? p.at("size"_h, 1, 0) : mulNum(aspect, width);
}

void finish(const Space& scene, const Entity& e, Instance& in, Frame& frame, u32 view, Num w,
            Num h) {
  const Props& p = e.props;
  in.flags = static_cast<u8>((p.num("unlit"_h, kOne) != 0 ? kUnlit : 0) |
                             (p.num("additive"_h, 0) != 0 ? kAdditive : 0));
  const int bias = p.integer("bias"_h, -8);
  in.bias = static_cast<i16>(bias < -32768 ? -32768 : bias > 32767 ? 32767 : bias);
  parts::screen(e, in);
  if (p.name("view"_h, 0) != 0) {
    in.view = view;
    in.halfWidth = w >> 1;
    in.halfHeight = h >> 1;
    return;
  }
  if (parts::video(scene, e, w, h, in, frame)) return;
  if (parts::shader(scene, e, w, h, in, frame)) return;
  parts::page(scene, e, w, h, in, frame, true, 1024, 1000);
}

}  // namespace

void imageDraw(Space& scene, Entity& image, Frame& frame, Arena& arena, int mode) {
  const Props& p = image.props;
  const u32 named = p.name("view"_h, 0);
  const bool source =
      p.name("video"_h, 0) != 0 || p.name("shader"_h, 0) != 0 || p.name("camera"_h, 0) != 0;
  // A view with another live source is a conflict: only the fallback shows.
  const u32 view = source ? 0 : named;

  u32 name = 0;
  Num aspect = 0;
  if (!pictureOf(scene, p, name, aspect)) {
    const bool live = named != 0 || parts::liveCamera(p.name("camera"_h, 0)) != nullptr ||
                      p.name("shader"_h, 0) != 0 || p.name("page"_h, 0) != 0;
    if (!streams(p) && !live) return;
    const Num w = p.at("size"_h, 0, kOne);
    const Num h = plainHeight(p, w);
    Instance* in = addInstance(frame);
    if (in == nullptr) return;
    u8 colour[3] = {kPlainColour[0], kPlainColour[1], kPlainColour[2]};
    p.rgb("colour"_h, colour);
    if (!parts::plain(w, h, colour, arena, *in)) {
      --frame.instanceCount;
      *in = Instance{};
      return;
    }
    finish(scene, image, *in, frame, view, w, h);
    return;
  }

  Num w = 0, boxHeight = 0;
  boxOf(p, aspect, w, boxHeight);
  Num dw = 0, dh = 0;
  bool cropped = false;
  const u32 fit = p.name("fit"_h, "fill"_h);
  parts::fitted(fit, aspect, w, boxHeight, dw, dh, cropped);
  const Num box[4] = {wrapNeg(w) >> 1, wrapNeg(boxHeight) >> 1, w >> 1, boxHeight >> 1};
  Instance built;
  if (!parts::picture(scene, name, dw, dh, mode, arena, built, fit == "cover"_h ? box : nullptr)) {
    return;
  }
  Instance* in = addInstance(frame);
  if (in == nullptr) return;
  *in = built;
  finish(scene, image, *in, frame, view, dw, dh);
}

bool imageBounds(const Space& scene, const Entity& image, Vec3& low, Vec3& high) {
  const Props& p = image.props;
  u32 name = 0;
  Num aspect = 0, x = 0, y = 0;
  if (pictureOf(scene, p, name, aspect)) {
    Num w = 0, boxHeight = 0, dw = 0, dh = 0;
    bool cropped = false;
    boxOf(p, aspect, w, boxHeight);
    parts::fitted(p.name("fit"_h, "fill"_h), aspect, w, boxHeight, dw, dh, cropped);
    x = dw < w ? dw : w;
    y = dh < boxHeight ? dh : boxHeight;
  } else if (p.name("shader"_h, 0) != 0 || streams(p)) {
    x = p.at("size"_h, 0, kOne);
    y = plainHeight(p, x);
  } else {
    return false;
  }
  low = {wrapNeg(x) >> 1, wrapNeg(y) >> 1, 0};
  high = {x >> 1, y >> 1, 0};
  return true;
}

}  // namespace vk
