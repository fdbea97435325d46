// Reading library pictures and building their meshes. Every size is checked in 64 bits before
// a byte is read, and a mesh never asks for more than 16-bit counts can address.
#include "engine/look/pictures.h"

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/props.h"
#include "engine/core/space.h"

namespace vk::parts {

using namespace literals;

namespace {

// Reads a little-endian 16-bit value: the low byte first.
u16 u16At(const u8* p) {
  return static_cast<u16>(p[0] | (p[1] << 8));
}

// Gives null when the name is 0, the space has no library, the library lacks the name, or the
// asset holds no bytes.
const Asset* assetOf(const Space& space, u32 name) {
  if (name == 0 || space.library == nullptr) return nullptr;
  const Asset* a = space.library->find(name);
  return a != nullptr && a->bytes != nullptr ? a : nullptr;
}

bool find(const Space& space, u32 name, PictureBytes& out) {
  const Asset* a = assetOf(space, name);
  return a != nullptr && readPicture(a->bytes, a->size, out);
}

// a / b rounded toward minus infinity, for b > 0.
i64 floorDiv(i64 a, i64 b) {
  // C++ division truncates toward zero, so a negative quotient with a remainder steps down one: -7
  // / 2 gives -3 with remainder -1, and this returns -4.
  const i64 q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

}  // namespace

bool readPicture(const u8* bytes, u64 size, PictureBytes& out) {
  if (bytes == nullptr || size < kPictureHead || std::memcmp(bytes, "VKI1", 4) != 0) return false;
  const u16 gw = u16At(bytes + 4), gh = u16At(bytes + 6);
  const u16 tw = u16At(bytes + 8), th = u16At(bytes + 10);
  if (gw < 2 || gh < 2) return false;
  // The grid's RGB bytes rounded up to a multiple of 4, formed in 64 bits: a 3 x 3 grid takes 27
  // bytes, padded to 28, and the texture starts after that.
  const u64 grid = (static_cast<u64>(gw) * gh * 3 + 3) & ~u64{3};
  if (size < kPictureHead + grid) return false;
  PictureBytes p;
  p.grid = bytes + kPictureHead;
  p.gridWidth = gw;
  p.gridHeight = gh;
  // Bytes past the texture never matter: a cut-out keeps its alpha there.
  if (tw != 0 && th != 0 && size >= kPictureHead + grid + static_cast<u64>(tw) * th * 4) {
    p.texture = bytes + kPictureHead + grid;
    p.textureWidth = tw;
    p.textureHeight = th;
  }
  out = p;
  return true;
}

Num pictureAspect(const PictureBytes& p) {
  // Height over width as a Num (4096 = 1): a 200 x 100 texture gives 100 * 4096 / 200 = 2048. The
  // grid uses the spans between its points, which are at least 1 because readPicture demands 2 x
  // 2.
  if (p.texture != nullptr) return static_cast<Num>(u32{p.textureHeight} * 4096u / p.textureWidth);
  return static_cast<Num>((u32{p.gridHeight} - 1) * 4096u / (u32{p.gridWidth} - 1));
}

bool pictureShape(const Space& space, u32 name, Num& aspect) {
  PictureBytes p;
  if (!find(space, name, p)) return false;
  aspect = pictureAspect(p);
  return true;
}

void fitted(u32 fit, Num aspect, Num width, Num height, Num& outWidth, Num& outHeight,
            bool& cropped) {
  outWidth = width;
  outHeight = height;
  cropped = false;
  // Any non-positive aspect or side, or a fit other than contain or cover, leaves the box size as
  // given and uncropped.
  if (aspect <= 0 || width <= 0 || height <= 0) return;
  if (fit != "contain"_h && fit != "cover"_h) return;
  const Num f = mulNum(aspect, width);  // the picture's height at the box's width
  // Cover grows the short side so the picture covers the box. With a box of width 4 and height 2
  // at aspect 1, f is 4 and exceeds 2, so the height becomes 4 and the picture is cropped.
  if (fit == "cover"_h) {
    if (height < f) {
      outHeight = f;
    } else {
      outWidth = divNum(height, aspect);
    }
    cropped = true;
  } else if (height < f) {
    outWidth = divNum(height, aspect);
  } else {
    outHeight = f;
  }
}

bool picture(const Space& space, u32 name, Num width, Num height, int mode, Arena& arena,
             Instance& instance, const Num* clip) {
  PictureBytes p;
  if (!find(space, name, p)) return false;
  const int most = mode == 0              ? kPictureCellsLow
                   : mode == 1            ? kPictureCellsMiddle
                   : p.texture != nullptr ? kPictureCellsTextured
                                          : kPictureCellsPlain;
  const i64 spanX = p.gridWidth - 1, spanY = p.gridHeight - 1;
  // The column stride is the span over the cell cap, rounded up. A grid 201 wide at mode 1 has
  // span 200, so the stride is (200 + 47) / 48 = 5, giving 40 cells across.
  const i64 stride = spanX <= most ? 1 : (spanX + most - 1) / most;
  const i64 across = spanX / stride;

  // A tall picture takes a longer row stride until its mesh fits 16-bit counts; every other
  // picture keeps the column stride for its rows.
  i64 rowStride = stride, down = 0, vertices = 0, faces = 0;
  // Across never exceeds the cap, so lengthening the row stride ends once down is small enough for
  // both counts to fit.
  for (;; ++rowStride) {
    down = spanY / rowStride;
    vertices = (across + 1) * (down + 1);
    faces = 2 * across * down;
    if (clip != nullptr) {
      vertices += across * down * 4 + 16;
      faces += 16 + 4 * across * down;
    }
    if (vertices <= kMaxDynRoom && faces <= kMaxDynRoom) break;
  }

  Dyn dyn;
  // When the arena is short, the instance is left untouched.
  if (!dyn.begin(arena, static_cast<int>(vertices), static_cast<int>(faces))) return false;
  const Vec3 facing = {0, 0, kOne};
  const i64 w = width, h = height;
  for (i64 r = 0; r <= down; ++r) {
    // The last row and column snap to the grid's edge even when the stride does not divide the
    // span. A span of 10 at stride 3 samples rows 0, 3, 6 and 10.
    const i64 row = r == down ? spanY : r * rowStride;
    // Rows run from +height/2 at grid row 0 downward, each placed at row * height / spanY, rounded
    // toward minus infinity.
    const Num y = wrapSub(height >> 1, static_cast<Num>(floorDiv(row * h, spanY)));
    for (i64 c = 0; c <= across; ++c) {
      const i64 column = c == across ? spanX : c * stride;
      const Num x = wrapSub(static_cast<Num>(floorDiv(column * w, spanX)), width >> 1);
      const u8* rgb = p.grid + (row * p.gridWidth + column) * 3;
      dyn.point({x, y, 0}, facing, rgb[0], rgb[1], rgb[2]);
    }
  }
  const i64 line = across + 1;
  for (i64 r = 0; r < down; ++r) {
    for (i64 c = 0; c < across; ++c) {
      // Vertices are row-major with across + 1 per row. Each cell is split along its diagonal into
      // two faces.
      const auto i = static_cast<u16>(r * line + c);
      dyn.face(i, static_cast<u16>(i + line), static_cast<u16>(i + line + 1));
      dyn.face(i, static_cast<u16>(i + line + 1), static_cast<u16>(i + 1));
    }
  }
  // The room for the cut was taken above; a cut that still runs short keeps what it could.
  if (clip != nullptr) dyn.clip(0, clip[0], clip[1], clip[2], clip[3]);

  instance.vertices = dyn.vertices;
  instance.triangles = dyn.faces;
  instance.vertexCount = dyn.vertexCount;
  instance.triangleCount = dyn.faceCount;
  instance.bones = nullptr;
  instance.bind = nullptr;
  instance.boneCount = 0;
  // Without a texture, the instance's picture fields keep whatever they held.
  if (p.texture != nullptr) {
    instance.picture = p.texture;
    instance.pictureWidth = p.textureWidth;
    instance.pictureHeight = p.textureHeight;
    instance.halfWidth = width >> 1;
    instance.halfHeight = height >> 1;
  }
  return true;
}

bool pictureGrid(const Space& space, u32 name, int& width, int& height) {
  const Asset* a = assetOf(space, name);
  // The grid size is written once the magic matches, even when the picture then fails readPicture.
  if (a == nullptr || a->size < kPictureHead || std::memcmp(a->bytes, "VKI1", 4) != 0) return false;
  width = u16At(a->bytes + 4);
  height = u16At(a->bytes + 6);
  PictureBytes p;
  return readPicture(a->bytes, a->size, p);
}

void screen(const Entity& e, Instance& instance) {
  Num v = 0;
  // Glow 1.0 (4096) gives an emission of 16. Glow at about 16 saturates at 255.
  if (e.props.number("glow"_h, v)) instance.emission = static_cast<u8>(clamp64(v >> 8, 0, 255));
  if (e.props.number("scanlines"_h, v)) {
    instance.scanlines = static_cast<u16>(clamp64(v >> 12, 0, 8000));
  }
  if (e.props.number("flicker"_h, v)) {
    // The product is taken in 64 bits. Flicker 0.5 (2048) gives 522240 >> 12 = 127, and anything
    // under about 0.004 gives 0.
    const i64 f = static_cast<i64>(v) * 255;
    instance.flicker = f < 4096 ? 0 : static_cast<u8>(clamp64(f >> 12, 0, 255));
  }
}

}  // namespace vk::parts
