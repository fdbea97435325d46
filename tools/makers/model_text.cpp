// Model texts into "VKM1": vertices in the space of their bone (one bone each), triangles
// counter-clockwise seen from outside, keys at rest for every bone a frame does not name.
#include "tools/makers/model_text.h"

#include <algorithm>
#include <map>
#include <string>

#include "engine/core/fixed.h"
#include "engine/core/hash.h"
#include "tools/makers/picture_text.h"
#include "tools/writers/model_writer.h"

namespace makers {
namespace {

// Compiles a model text into "VKM1" through writers::writeModel. Lines are read in order: a model
// header (version 2 or 3), bones whose parents come earlier, and in version 3 textures with
// indented layer lines, materials and parts. Box, ball and cylinder pieces are meshed by Maker
// into one shared vertex and triangle list, in the space of their bone. Clips hold frames, and
// each frame starts as every bone's rest pose, which key lines then change. A texture, frame or
// part stays open until a line of another kind or the end; then the height is taken from the rest
// pose unless it was given.
constexpr int kMaxBones = 48;
constexpr int kMaxSockets = 64;
// A ball has 9 rows of 13 vertices (the seam vertex repeats), and a cylinder has 13 seams.
constexpr int kBallRings = 8, kBallSegments = 12;
constexpr int kCylinderSegments = 12;
constexpr int kRoundSteps = 3;  // grid steps along each face of a rounded box

using vk::Num;
using vk::Vec3;

// One primitive as read: its bone, its centre and full size in Num metres, its turn, its box
// rounding radius and its RGBA colour. Alpha stays 255 because colour lines give only three
// values.
struct Piece {
  enum Kind { kBox, kBall, kCylinder } kind = kBox;
  int bone = 0;
  Vec3 at, size;
  vk::Quat turn;
  Num round = 0;
  std::uint8_t colour[4] = {200, 200, 205, 255};
};

// A cursor over one line's words, starting after the head word. Each read reports through
// text.fail when words run out, are quoted or do not parse.
struct Reader {
  const Text& text;
  const Line& line;
  std::size_t at = 1;

  bool more() const { return at < line.words.size(); }
  const std::string& word() {
    if (!more()) text.fail(line, "the line ends too soon");
    if (line.words[at].quoted) text.fail(line, "no quoted strings here");
    return line.words[at++].text;
  }
  // Consumes an optional keyword only when it is the very next word; otherwise the cursor stays
  // where it is.
  bool next(const char* keyword) {
    if (more() && line.words[at].text == keyword) {
      ++at;
      return true;
    }
    return false;
  }
  Num num() { return toNum(text, line, word()); }
  Vec3 vec() {
    Vec3 v;
    v.x = num();
    v.y = num();
    v.z = num();
    return v;
  }
  std::int64_t whole(std::int64_t lo, std::int64_t hi) { return toInt(text, line, word(), lo, hi); }
  // Degrees about y, then x, then z.
  vk::Quat turn() {
    const Num y = num(), p = num(), r = num();
    return vk::yaw(vk::toAngle(y)) * vk::pitch(vk::toAngle(p)) * vk::roll(vk::toAngle(r));
  }
  void colour(std::uint8_t out[4]) {
    // Only red, green and blue are read; out[3] keeps whatever the caller set.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<std::uint8_t>(whole(0, 255));
  }
  void end() {
    // Any word left over fails the line.
    if (more()) text.fail(line, "unexpected " + line.words[at].text);
  }
};

// Metres as a Num to 1/1024 m, refusing what an i16 cannot hold.
vk::i16 millis(const Text& text, const Line& line, Num v) {
  // Num has 4096 per metre, so dividing by 4 gives 1024 per metre. Adding ±2 before the division
  // (which truncates toward zero) rounds halves away from zero: 6 gives 2 and −6 gives −2. The i16
  // range is about ±32 m.
  const std::int32_t m = (v >= 0 ? v + 2 : v - 2) / 4;
  if (m < -32768 || m > 32767) text.fail(line, "a position beyond 32 m");
  return static_cast<vk::i16>(m);
}

void quat16(const vk::Quat& q, vk::i16 out[4]) {
  // Each component is narrowed to i16 without rescaling.
  out[0] = static_cast<vk::i16>(q.x);
  out[1] = static_cast<vk::i16>(q.y);
  out[2] = static_cast<vk::i16>(q.z);
  out[3] = static_cast<vk::i16>(q.w);
}

vk::i8 normal8(Num v) {
  // Maps a Num from −4096..4096 to −127..127 with halves away from zero: 2048 gives (260096 +
  // 2048)/4096 = 64.
  return static_cast<vk::i8>((v * 127 + (v >= 0 ? 2048 : -2048)) / 4096);
}

// The mesh of one part as it is being made.
struct Mesh {
  std::vector<vk::Vertex> vertices;
  std::vector<vk::Tri> triangles;
  // Holds two values per vertex, u then v, each a Num from 0 to 4096 stored as u16.
  std::vector<std::uint16_t> uv;
};

// Appends one piece's geometry to the shared mesh. `line` is that piece's line and is used only
// for errors.
struct Maker {
  const Text& text;
  Mesh& mesh;
  int first = 0;  // the part's first vertex; triangles count from it in version 3
  // In version 3, triangle indices count from the open part's first vertex; in version 2 they are
  // absolute.
  bool v3 = false;
  const Line* line = nullptr;

  // Places the local point by the piece's turn and then its position, giving bone space. The
  // normal is only rotated and then renormalised. The return value is the absolute mesh index,
  // which tri makes part-relative.
  int vertex(const Piece& piece, Vec3 local, Vec3 normal, Num u, Num v) {
    const vk::Mat34 placed = vk::compose(piece.turn, piece.at);
    const Vec3 p = vk::apply(placed, local);
    const Vec3 n = vk::normalize(vk::rotate(placed, normal));
    vk::Vertex out;
    out.x = millis(text, *line, p.x);
    out.y = millis(text, *line, p.y);
    out.z = millis(text, *line, p.z);
    out.bone = static_cast<vk::u8>(piece.bone);
    out.nx = normal8(n.x);
    out.ny = normal8(n.y);
    out.nz = normal8(n.z);
    out.r = piece.colour[0];
    out.g = piece.colour[1];
    out.b = piece.colour[2];
    out.a = piece.colour[3];
    mesh.vertices.push_back(out);
    mesh.uv.push_back(static_cast<std::uint16_t>(u));
    mesh.uv.push_back(static_cast<std::uint16_t>(v));
    return static_cast<int>(mesh.vertices.size()) - 1;
  }

  void tri(int a, int b, int c) {
    const int base = v3 ? first : 0;
    const int top = std::max(a, std::max(b, c)) - base;
    // Each index must lie in 0..65535 from the base. In version 2 the base is 0, and the mesh-wide
    // limit is checked at the end.
    if (top > 65535 || a - base < 0) text.fail(*line, "a part holds at most 65536 vertices");
    mesh.triangles.push_back({static_cast<vk::u16>(a - base), static_cast<vk::u16>(b - base),
                              static_cast<vk::u16>(c - base), 0});
  }

  void box(const Piece& piece) {
    // Each face: its normal and two axes along it whose cross product is the normal.
    struct Face {
      Vec3 n, u, v;
    };
    // 4096 is one unit, so every face axis is a unit vector.
    constexpr Num k = 4096;
    // For each face u × v = n, so grid corners a, b, c wind counter-clockwise seen from outside.
    const Face faces[] = {
        {{0, 0, k}, {k, 0, 0}, {0, k, 0}},  {{0, 0, -k}, {-k, 0, 0}, {0, k, 0}},
        {{k, 0, 0}, {0, 0, -k}, {0, k, 0}}, {{-k, 0, 0}, {0, 0, k}, {0, k, 0}},
        {{0, k, 0}, {k, 0, 0}, {0, 0, -k}}, {{0, -k, 0}, {k, 0, 0}, {0, 0, k}},
    };
    const Vec3 half = {piece.size.x / 2, piece.size.y / 2, piece.size.z / 2};
    // The rounding is capped at the smallest half size, so the inner box never has a negative
    // size.
    const Num r = std::min({piece.round, half.x, half.y, half.z});
    const Vec3 inner = {half.x - r, half.y - r, half.z - r};
    // A sharp box needs only one grid cell per face: 4 vertices and 2 triangles.
    const int steps = r > 0 ? kRoundSteps : 1;
    for (const Face& f : faces) {
      // Faces share no vertices, so each keeps its own normals and texture coordinates.
      const int start = static_cast<int>(mesh.vertices.size());
      for (int j = 0; j <= steps; ++j) {
        for (int i = 0; i <= steps; ++i) {
          // With steps 3, s takes −4096, −1366, 1365 and 4096, because the integer division
          // truncates.
          const Num s = -4096 + 8192 * i / steps, t = -4096 + 8192 * j / steps;  // -1..1
          auto along = [&](Num n, Num u, Num v, Num h) {
            // This is n·1 + u·s + v·t, scaled per axis by the half size: the point on the face of
            // the unrounded box.
            return vk::mulNum(vk::mulNum(n, 4096) + vk::mulNum(u, s) + vk::mulNum(v, t), h);
          };
          Vec3 p = {along(f.n.x, f.u.x, f.v.x, half.x), along(f.n.y, f.u.y, f.v.y, half.y),
                    along(f.n.z, f.u.z, f.v.z, half.z)};
          Vec3 normal = f.n;
          if (r > 0) {
            // Round the box: a point outside the inner box moves onto the ball about its
            // nearest inner point.
            const Vec3 c = {std::clamp(p.x, -inner.x, inner.x), std::clamp(p.y, -inner.y, inner.y),
                            std::clamp(p.z, -inner.z, inner.z)};
            const Vec3 d = {p.x - c.x, p.y - c.y, p.z - c.z};
            if (d.x != 0 || d.y != 0 || d.z != 0) {
              // The point is moved to distance r from its nearest inner-box point. Mid-face points
              // stay where they are, while edge and corner points curve onto the rounding.
              normal = vk::normalize(d);
              p = {c.x + vk::mulNum(normal.x, r), c.y + vk::mulNum(normal.y, r),
                   c.z + vk::mulNum(normal.z, r)};
            }
          }
          // u follows i and v falls with j, so the grid's first row has v = 4096.
          vertex(piece, p, normal, 4096 * i / steps, 4096 - 4096 * j / steps);
        }
      }
      for (int j = 0; j < steps; ++j) {
        for (int i = 0; i < steps; ++i) {
          // a is the cell's first corner, b is next along the row, d is one row up and c is
          // diagonal. With steps 1 these are start, start+1, start+3 and start+2.
          const int a = start + j * (steps + 1) + i, b = a + 1, c = a + steps + 2,
                    d = a + steps + 1;
          tri(a, b, c);
          tri(a, c, d);
        }
      }
    }
  }

  void ball(const Piece& piece) {
    const int start = static_cast<int>(mesh.vertices.size());
    for (int i = 0; i <= kBallRings; ++i) {
      // lat covers half a turn (32768), from the +y pole at i = 0 down to −y.
      const vk::Angle lat = static_cast<vk::Angle>(32768 * i / kBallRings);
      for (int j = 0; j <= kBallSegments; ++j) {
        // j = 12 repeats j = 0, so the texture seam gets its own vertices.
        const vk::Angle lon = static_cast<vk::Angle>(65536 * j / kBallSegments);
        // d is used both as the direction and as the normal.
        const Vec3 d = {vk::mulNum(vk::sin(lat), vk::cos(lon)), vk::cos(lat),
                        vk::mulNum(vk::sin(lat), vk::sin(lon))};
        const Vec3 p = {vk::mulNum(d.x, piece.size.x / 2), vk::mulNum(d.y, piece.size.y / 2),
                        vk::mulNum(d.z, piece.size.z / 2)};
        vertex(piece, p, d, 4096 * j / kBallSegments, 4096 * i / kBallRings);
      }
    }
    for (int i = 0; i < kBallRings; ++i) {
      for (int j = 0; j < kBallSegments; ++j) {
        const int a = start + i * (kBallSegments + 1) + j, b = a + 1;
        const int c = b + kBallSegments + 1, d = a + kBallSegments + 1;
        // In row 0, a and b both lie on the top pole, so a, b, c is skipped; in the last row, c
        // and d lie on the bottom pole, so a, c, d is skipped. That gives 12·(2·8 − 2) = 168
        // triangles.
        if (i > 0) tri(a, b, c);
        if (i < kBallRings - 1) tri(a, c, d);
      }
    }
  }

  void cylinder(const Piece& piece) {
    // rx and rz are the radii and h the half height, so the cylinder is centred on the piece and
    // runs along y.
    const Num rx = piece.size.x / 2, h = piece.size.y / 2, rz = piece.size.z / 2;
    auto rim = [&](int j) {
      const vk::Angle a = static_cast<vk::Angle>(65536 * j / kCylinderSegments);
      return Vec3{vk::cos(a), 0, vk::sin(a)};
    };
    // The side: bottom and top of each seam.
    const int side = static_cast<int>(mesh.vertices.size());
    for (int j = 0; j <= kCylinderSegments; ++j) {
      const Vec3 d = rim(j);
      const Num u = 4096 * j / kCylinderSegments;
      vertex(piece, {vk::mulNum(d.x, rx), -h, vk::mulNum(d.z, rz)}, d, u, 4096);
      vertex(piece, {vk::mulNum(d.x, rx), h, vk::mulNum(d.z, rz)}, d, u, 0);
    }
    for (int j = 0; j < kCylinderSegments; ++j) {
      const int b0 = side + 2 * j, t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
      tri(b0, t0, t1);
      tri(b0, t1, b1);
    }
    // The caps, fans about their centres.
    for (int top = 0; top < 2; ++top) {
      const Num y = top ? h : -h;
      const Vec3 n = {0, top ? 4096 : -4096, 0};
      // The caps get their own vertices with a flat ±y normal. The rim's texture coordinates map
      // the unit circle to a disc centred at (2048, 2048).
      const int centre = vertex(piece, {0, y, 0}, n, 2048, 2048);
      for (int j = 0; j <= kCylinderSegments; ++j) {
        const Vec3 d = rim(j);
        vertex(piece, {vk::mulNum(d.x, rx), y, vk::mulNum(d.z, rz)}, n, 2048 + d.x / 2,
               2048 + d.z / 2);
      }
      for (int j = 0; j < kCylinderSegments; ++j) {
        // The top fan reverses the bottom's order, so both caps wind counter-clockwise seen from
        // outside.
        if (top)
          tri(centre, centre + 2 + j, centre + 1 + j);
        else
          tri(centre, centre + 1 + j, centre + 2 + j);
      }
    }
  }
};

}  // namespace

std::vector<std::uint8_t> compileModel(std::string_view file, std::string_view contents) {
  const Text text = splitText(file, contents);
  writers::ModelSpec spec;
  // These map names to their indices in spec, for lookups by later lines.
  std::map<std::string, int> bones, materials, textures;
  std::vector<std::string> sockets;
  // The rest pose is kept at full Num precision for the height pass at the end.
  std::vector<vk::Quat> restTurn;
  std::vector<Vec3> restAt;
  Mesh mesh;
  bool named = false, heightGiven = false, inFrame = false;
  // These are the open part's first vertex and first triangle; they stay 0 in version 2.
  int partStart = 0, partTriangles = 0;
  // These point into spec.anims and spec.textures. Each is cleared before its vector can grow,
  // because a "clip" line resets clip and a "texture" line runs endTexture first.
  writers::ModelAnim* clip = nullptr;
  writers::ModelTexture* texture = nullptr;
  std::vector<writers::ModelKey> frame;
  std::vector<Layer> layers;
  // Texture layers gather until the block ends; clip frames likewise.
  auto endTexture = [&]() {
    if (texture == nullptr) return;
    // The gathered layers are painted at the texture's size into its texels.
    texture->texels = paint(layers, texture->width, texture->height);
    texture = nullptr;
    layers.clear();
  };
  auto endFrame = [&]() {
    if (!inFrame) return;
    // A frame adds one key for every bone to its clip, in bone order.
    clip->keys.insert(clip->keys.end(), frame.begin(), frame.end());
    inFrame = false;
  };
  auto endPart = [&]() {
    if (spec.parts.empty()) return;
    writers::ModelPart& p = spec.parts.back();
    const std::size_t count = mesh.vertices.size() - partStart;
    if (count > 65535) text.fail(1, "a part holds at most 65535 vertices");
    p.vertexCount = static_cast<std::uint16_t>(count);
    p.triangleCount = static_cast<std::uint16_t>(mesh.triangles.size() - partTriangles);
  };

  for (const Line& line : text.lines) {
    Reader in{text, line};
    const std::string& head = line.words[0].text;
    // Indented lines become layers of the open texture. With no texture open, an indented line is
    // read as an ordinary line.
    if (line.indent > 0 && texture != nullptr) {
      layers.push_back(readLayer(text, line));
      continue;
    }
    // Any other line ends the texture, a line other than key ends the frame, and a line other than
    // frame or key ends the clip. So a clip's frames must follow it directly.
    endTexture();
    if (head != "key") endFrame();
    if (head != "frame" && head != "key") clip = nullptr;
    if (!named) {
      if (head != "model") text.fail(line, "the text starts with: model <name> <version>");
      in.word();
      // The model's name is read and not used.
      spec.version = static_cast<int>(in.whole(2, 3));
      in.end();
      named = true;
      continue;
    }
    if (head == "height") {
      spec.height = millis(text, line, in.num());
      in.end();
      heightGiven = true;
    } else if (head == "bone") {
      // bone <name> <parent or -> at x y z [turn y p r]
      if (!spec.anims.empty()) text.fail(line, "bones come before clips");
      if (static_cast<int>(spec.bones.size()) == kMaxBones) text.fail(line, "more than 48 bones");
      writers::ModelBone bone;
      bone.name = in.word();
      if (!bones.emplace(bone.name, static_cast<int>(spec.bones.size())).second) {
        text.fail(line, "bone " + bone.name + " is named twice");
      }
      const std::string parent = in.word();
      // "-" marks a root. A parent can only be an earlier bone, so every parent index is lower
      // than its child's, which the height pass relies on.
      if (parent != "-") {
        const auto it = bones.find(parent);
        if (it == bones.end()) text.fail(line, "no bone " + parent + " before it");
        bone.parent = it->second;
      }
      if (!in.next("at")) text.fail(line, "bone <name> <parent or -> at x y z [turn y p r]");
      const Vec3 at = in.vec();
      // Without a turn, the default Quat is used.
      const vk::Quat turn = in.next("turn") ? in.turn() : vk::Quat{};
      in.end();
      quat16(turn, bone.rotation);
      bone.translation[0] = millis(text, line, at.x);
      bone.translation[1] = millis(text, line, at.y);
      bone.translation[2] = millis(text, line, at.z);
      restTurn.push_back(turn);
      restAt.push_back(at);
      spec.bones.push_back(bone);
    } else if (head == "texture") {
      // texture <name> <width> <height>, then its layers indented
      if (spec.version != 3) text.fail(line, "textures need version 3");
      const std::string name = in.word();
      if (!textures.emplace(name, static_cast<int>(spec.textures.size())).second) {
        text.fail(line, "texture " + name + " is named twice");
      }
      spec.textures.emplace_back();
      texture = &spec.textures.back();
      // Each side is 1..256 texels.
      texture->width = static_cast<std::uint16_t>(in.whole(1, 256));
      texture->height = static_cast<std::uint16_t>(in.whole(1, 256));
      in.end();
    } else if (head == "material") {
      // material <name> colour r g b [alpha a] [metallic m] [roughness r] [emission e r g b]
      // [texture <name>]
      if (spec.version != 3) text.fail(line, "materials need version 3");
      const std::string name = in.word();
      if (!materials.emplace(name, static_cast<int>(spec.materials.size())).second) {
        text.fail(line, "material " + name + " is named twice");
      }
      writers::ModelMaterial m;
      if (!in.next("colour")) text.fail(line, "a material starts with its colour");
      in.colour(m.colour);
      if (in.next("alpha")) m.colour[3] = static_cast<std::uint8_t>(in.whole(0, 255));
      if (in.next("metallic")) m.metallic = static_cast<std::uint8_t>(in.whole(0, 255));
      if (in.next("roughness")) m.roughness = static_cast<std::uint8_t>(in.whole(0, 255));
      if (in.next("emission")) {
        m.emission = static_cast<std::uint8_t>(in.whole(0, 255));
        in.colour(m.emissive);
      }
      if (in.next("texture")) {
        const auto it = textures.find(in.word());
        if (it == textures.end()) text.fail(line, "no texture of that name before it");
        // The named texture fills slot 0.
        m.textures[0] = static_cast<vk::i16>(it->second);
      }
      in.end();
      spec.materials.push_back(m);
    } else if (head == "part") {
      // part <name> <material>: the pieces after it, until the next part
      if (spec.version != 3) text.fail(line, "parts need version 3");
      in.word();
      const auto it = materials.find(in.word());
      if (it == materials.end()) text.fail(line, "no material of that name before it");
      in.end();
      // The previous part is closed before the new one's start is recorded, so its counts end at
      // this line.
      endPart();
      writers::ModelPart part;
      part.firstVertex = static_cast<std::uint32_t>(mesh.vertices.size());
      part.firstTriangle = static_cast<std::uint32_t>(mesh.triangles.size());
      part.material = static_cast<std::uint16_t>(it->second);
      partStart = static_cast<int>(mesh.vertices.size());
      partTriangles = static_cast<int>(mesh.triangles.size());
      spec.parts.push_back(part);
    } else if (head == "box" || head == "ball" || head == "cylinder") {
      // <piece> <bone> at x y z size x y z colour r g b [round r] [turn y p r]
      if (spec.version == 3 && spec.parts.empty())
        text.fail(line, "a piece of version 3 is in a part");
      Piece piece;
      piece.kind = head == "box" ? Piece::kBox : head == "ball" ? Piece::kBall : Piece::kCylinder;
      const auto it = bones.find(in.word());
      if (it == bones.end()) text.fail(line, "no bone of that name");
      piece.bone = it->second;
      if (!in.next("at")) text.fail(line, head + " <bone> at x y z size x y z colour r g b");
      piece.at = in.vec();
      if (!in.next("size")) text.fail(line, head + " <bone> at x y z size x y z colour r g b");
      piece.size = in.vec();
      if (piece.size.x <= 0 || piece.size.y <= 0 || piece.size.z <= 0)
        text.fail(line, "a size above 0");
      if (!in.next("colour")) text.fail(line, head + " <bone> at x y z size x y z colour r g b");
      in.colour(piece.colour);
      if (in.next("round")) {
        if (piece.kind != Piece::kBox) text.fail(line, "only boxes are rounded");
        piece.round = in.num();
        if (piece.round < 0) text.fail(line, "a rounding of 0 or more");
      }
      if (in.next("turn")) piece.turn = in.turn();
      in.end();
      // partStart is the open part's first vertex. In version 2 it stays 0 and v3 is false.
      Maker maker{text, mesh, partStart, spec.version == 3, &line};
      if (piece.kind == Piece::kBox)
        maker.box(piece);
      else if (piece.kind == Piece::kBall)
        maker.ball(piece);
      else
        maker.cylinder(piece);
    } else if (head == "clip") {
      // clip <name> <frames a second>, then frames of keys
      if (spec.bones.empty()) text.fail(line, "a clip needs bones");
      writers::ModelAnim anim;
      anim.name = in.word();
      if (anim.name.size() > 16) text.fail(line, "a clip's name is at most 16 characters");
      for (const writers::ModelAnim& a : spec.anims) {
        if (a.name == anim.name) text.fail(line, "clip " + anim.name + " is named twice");
      }
      // Frames a second are 1..240.
      anim.fps = static_cast<int>(in.whole(1, 240));
      in.end();
      spec.anims.push_back(anim);
      clip = &spec.anims.back();
    } else if (head == "frame") {
      if (clip == nullptr) text.fail(line, "a frame belongs to a clip");
      in.end();
      endFrame();
      // Every bone at rest until a key says otherwise.
      frame.assign(spec.bones.size(), writers::ModelKey{});
      for (std::size_t b = 0; b < spec.bones.size(); ++b) {
        // Each key starts from its bone's rest rotation and translation.
        std::copy(spec.bones[b].rotation, spec.bones[b].rotation + 4, frame[b].rotation);
        std::copy(spec.bones[b].translation, spec.bones[b].translation + 3, frame[b].translation);
      }
      inFrame = true;
    } else if (head == "key") {
      // key <bone> [turn y p r] [at x y z]
      if (!inFrame) text.fail(line, "a key belongs to a frame");
      const auto it = bones.find(in.word());
      if (it == bones.end()) text.fail(line, "no bone of that name");
      // A key overwrites this bone's entry in the open frame, and a later key for the same bone
      // overwrites an earlier one.
      writers::ModelKey& key = frame[it->second];
      if (in.next("turn")) quat16(in.turn(), key.rotation);
      if (in.next("at")) {
        const Vec3 at = in.vec();
        key.translation[0] = millis(text, line, at.x);
        key.translation[1] = millis(text, line, at.y);
        key.translation[2] = millis(text, line, at.z);
      }
      in.end();
    } else if (head == "socket") {
      // socket <name> <role> at x y z [forward x y z] [up x y z]
      if (static_cast<int>(spec.sockets.size()) == kMaxSockets)
        text.fail(line, "more than 64 sockets");
      writers::ModelSocket socket;
      socket.name = in.word();
      socket.role = in.word();
      for (const std::string& s : sockets) {
        if (s == socket.name) text.fail(line, "socket " + s + " is named twice");
      }
      sockets.push_back(socket.name);
      if (!in.next("at"))
        text.fail(line, "socket <name> <role> at x y z [forward x y z] [up x y z]");
      const Vec3 at = in.vec();
      socket.position[0] = millis(text, line, at.x);
      socket.position[1] = millis(text, line, at.y);
      socket.position[2] = millis(text, line, at.z);
      auto direction = [&](vk::i16 out[3]) {
        // The direction is normalised to a unit Num, and a zero result is refused.
        const Vec3 d = vk::normalize(in.vec());
        if (d.x == 0 && d.y == 0 && d.z == 0) text.fail(line, "a direction is not 0");
        out[0] = static_cast<vk::i16>(d.x);
        out[1] = static_cast<vk::i16>(d.y);
        out[2] = static_cast<vk::i16>(d.z);
      };
      // Forward and up are optional, and an absent one keeps the socket's default.
      if (in.next("forward")) direction(socket.forward);
      if (in.next("up")) direction(socket.up);
      in.end();
      spec.sockets.push_back(socket);
    } else {
      text.fail(line, "unknown line: " + head);
    }
  }
  // Closes whatever block the last line left open.
  endTexture();
  endFrame();
  endPart();
  // End-of-text errors are reported against the last line's number.
  const int last = text.lines.empty() ? 1 : text.lines.back().number;
  if (!named) text.fail(1, "the text starts with: model <name> <version>");
  if (spec.bones.empty()) text.fail(last, "a model has at least one bone");
  if (mesh.vertices.empty()) text.fail(last, "a model has at least one piece");
  for (const writers::ModelAnim& a : spec.anims) {
    if (a.keys.empty()) text.fail(last, "clip " + a.name + " has no frames");
  }
  if (spec.version == 3 && spec.parts.empty()) text.fail(last, "version 3 has at least one part");
  // Version 2 indices are absolute, so the whole mesh must stay within 65535 vertices.
  if (spec.version == 2 && mesh.vertices.size() > 65535)
    text.fail(last, "more than 65535 vertices");
  spec.vertices = mesh.vertices;
  spec.triangles = mesh.triangles;
  // Texture coordinates are written only for version 3.
  if (spec.version == 3) spec.uv = mesh.uv;

  if (!heightGiven) {
    // The height of the model at rest, from its lowest point to its highest.
    std::vector<vk::Mat34> world(spec.bones.size());
    // Parents come before children, so world[parent] is already set when a child is reached.
    for (std::size_t b = 0; b < spec.bones.size(); ++b) {
      const vk::Mat34 local = vk::compose(restTurn[b], restAt[b]);
      world[b] = spec.bones[b].parent < 0 ? local : world[spec.bones[b].parent] * local;
    }
    Num low = 0, high = 0;
    bool any = false;
    for (const vk::Vertex& v : mesh.vertices) {
      // Vertices are stored at 1024 per metre; multiplying by 4 returns them to Num before the
      // bone's rest world matrix places them.
      const Vec3 p = vk::apply(world[v.bone], {v.x * 4, v.y * 4, v.z * 4});
      low = any ? std::min(low, p.y) : p.y;
      high = any ? std::max(high, p.y) : p.y;
      any = true;
    }
    // The height is the spread of y from the lowest placed vertex to the highest.
    spec.height = millis(text, text.lines.back(), high - low);
  }
  return writers::writeModel(spec);
}

}  // namespace makers
