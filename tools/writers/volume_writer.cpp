/*
 * Builds signed-distance brick volumes for tests in four ways: raw file bytes from a header
 * struct, a map and bricks; a sphere grid computed directly, brick by brick; grids made through
 * `volume::make` and then filled from a field function (ball, box) or by voxelising a cube mesh;
 * and files from the engine's own writer. Each brick here holds 512 one-byte signed distances for
 * its 8×8×8 cells, followed by 64 two-byte colours starting at byte 512. A grid's map and store
 * pointers point into storage held by the out struct (`SphereGrid`'s vectors, `MadeGrid::memory`),
 * so that struct must outlive the grid and its vectors must not be resized while the grid is in
 * use.
 */
#include "tools/writers/volume_writer.h"

#include "engine/core/arena.h"
#include "engine/core/fixed.h"
#include "engine/sculpt/volume_file.h"
#include "engine/sculpt/volume_make.h"
#include "engine/sculpt/voxelise.h"

namespace writers {

// Fills the whole brick with the distance byte, then overwrites the 64 colour slots from byte 512
// with the colour, low byte first.
Brick solidBrick(std::int8_t distance, std::uint16_t colour) {
  Brick b(vk::volume::kBrickBytes, static_cast<std::uint8_t>(distance));
  for (int i = 0; i < 64; ++i) {
    b[512 + 2 * i] = static_cast<std::uint8_t>(colour);
    b[512 + 2 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
  }
  return b;
}

Bytes writeVolume(const VolumeHeader& h, const std::vector<std::uint8_t>& map,
                  const std::vector<Brick>& bricks, const Bytes* payload) {
  // The map is padded to a multiple of 4 bytes before the bricks.
  Bytes body(map.begin(), map.end());
  while (body.size() % 4 != 0) body.push_back(0);
  for (const Brick& b : bricks) body.insert(body.end(), b.begin(), b.end());
  // A given payload replaces the body in the file, but the brick count and unpacked size still
  // default from the bricks and body.
  const Bytes& carried = payload != nullptr ? *payload : body;
  Bytes out;
  for (char c : h.magic) out.push_back(static_cast<std::uint8_t>(c));
  putU16(out, h.version);
  out.push_back(h.packed);
  out.push_back(h.byte7);
  putU32(out, h.cellSize);
  for (std::int32_t o : h.origin) putU32(out, static_cast<std::uint32_t>(o));
  for (std::uint16_t b : h.bricks) putU16(out, b);
  putU16(out, 0);
  // 0xFFFFFFFF in a count field means "derive it from the data"; any other value is written as
  // given, so a header can disagree with its data.
  putU32(out, h.kept != 0xFFFFFFFF ? h.kept : static_cast<std::uint32_t>(bricks.size()));
  putU32(out, h.payloadBytes != 0xFFFFFFFF ? h.payloadBytes
                                           : static_cast<std::uint32_t>(carried.size()));
  putU32(out,
         h.unpackedBytes != 0xFFFFFFFF ? h.unpackedBytes : static_cast<std::uint32_t>(body.size()));
  for (std::uint8_t c : h.colour) out.push_back(c);
  out.push_back(0);
  out.insert(out.end(), carried.begin(), carried.end());
  return out;
}

// `side` counts cells along each axis. The cell size fits the sphere's diameter into side − 8
// cells, and is never below 4. With 4 bricks and radius 12000: side 32, cell 1000, origin −15500,
// so the cells are symmetric about 0.
void sphereGrid(SphereGrid& out, int bricks, vk::Num radius) {
  using namespace vk;
  const i64 side = i64{bricks} * 8;
  const i64 cell = side > 8 ? 2 * i64{radius} / (side - 8) : 2 * i64{radius};
  volume::Grid& g = out.grid;
  g = volume::Grid{};
  g.cellSize = static_cast<Num>(cell < 4 ? 4 : cell);
  const Num origin = static_cast<Num>(-((side - 1) * g.cellSize / 2));
  g.originX = g.originY = g.originZ = origin;
  g.bricksX = g.bricksY = g.bricksZ = bricks;
  const std::size_t count = static_cast<std::size_t>(bricks) * bricks * bricks;
  out.map.assign(count, volume::kEmpty);
  out.store.clear();
  std::uint8_t brick[volume::kBrickBytes];
  for (int bz = 0; bz < bricks; ++bz) {
    for (int by = 0; by < bricks; ++by) {
      for (int bx = 0; bx < bricks; ++bx) {
        bool in = true, outside = true;
        for (int c = 0; c < 512; ++c) {
          // The bits of `c` give the cell within the brick: x in bits 0–2, y in bits 3–5, z in
          // bits 6–8.
          const i64 x = origin + i64{g.cellSize} * (bx * 8 + (c & 7));
          const i64 y = origin + i64{g.cellSize} * (by * 8 + (c >> 3 & 7));
          const i64 z = origin + i64{g.cellSize} * (bz * 8 + (c >> 6));
          const i64 length = static_cast<i64>(isqrt64(static_cast<u64>(x * x + y * y + z * z)));
          // The distance is |p| − radius in sixteenths of a cell, clamped to ±127, which is about
          // 8 cells.
          i64 d = (length - radius) * 16 / g.cellSize;
          d = d < -127 ? -127 : d > 127 ? 127 : d;
          brick[c] = static_cast<std::uint8_t>(static_cast<std::int8_t>(d));
          in = in && d == -127;
          outside = outside && d == 127;
        }
        const std::size_t n = static_cast<std::size_t>(bx + bricks * (by + bricks * bz));
        // A brick that is wholly −127 or wholly +127 is stored only as a full or empty map marker,
        // with no brick bytes.
        if (in || outside) {
          out.map[n] = in ? volume::kFull : volume::kEmpty;
          continue;
        }
        for (int i = 0; i < 64; ++i) {
          // Colours are at half resolution (4×4×4 per brick), shaded by height: red falls from 240
          // and green rises from 60 going up the grid, while blue stays 90.
          const int cy = by * 8 + (i >> 2 & 3) * 2;
          const std::uint8_t red = static_cast<std::uint8_t>(240 - cy * 160 / side);
          const std::uint8_t green = static_cast<std::uint8_t>(60 + cy * 180 / side);
          const std::uint16_t c = volume::rgb565(red, green, 90);
          brick[512 + 2 * i] = static_cast<std::uint8_t>(c);
          brick[512 + 2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        }
        // The map entry is the brick's index in `store`, which grows one brick at a time.
        out.map[n] = static_cast<std::uint32_t>(out.store.size() / volume::kBrickBytes);
        out.store.insert(out.store.end(), brick, brick + volume::kBrickBytes);
      }
    }
  }
  // These pointers are valid only while `out`'s vectors stay unchanged; `kept` and `room` are both
  // the stored count, so no spare room remains.
  g.map = out.map.data();
  g.store = out.store.data();
  g.kept = static_cast<std::uint32_t>(out.store.size() / volume::kBrickBytes);
  g.room = g.kept;
  g.changedAll();
}

namespace {

// An empty made grid, `bricks` a side, with its middle at the origin.
bool madeGrid(MadeGrid& out, int bricks, vk::Num cell) {
  using namespace vk;
  // Eight samples per brick on each axis, with room for every brick. The memory gives each brick a
  // 4-byte slot plus its bytes, and 64 bytes more.
  const int samples[3] = {bricks * 8, bricks * 8, bricks * 8};
  const u32 room = static_cast<u32>(bricks * bricks * bricks);
  out.memory.assign(static_cast<std::size_t>(room) * (4 + volume::kBrickBytes) + 64, 0);
  // The arena works over `out.memory`, so the made grid lasts only as long as that vector does.
  Arena arena(out.memory.data(), out.memory.size());
  // The origin centres the cells on 0, as in `sphereGrid`.
  const Num origin = static_cast<Num>(-(i64{bricks} * 8 - 1) * cell / 2);
  return volume::make(out.grid, samples, cell, {origin, origin, origin}, room, arena);
}

// The corner at the grid's far end, in metres.
vk::Vec3 farCorner(const vk::volume::Grid& g) {
  // The corner past the last cell on each axis, given in the grid's own units.
  return g.fromGrid({g.bricksX * 8 * 4096, g.bricksY * 8 * 4096, g.bricksZ * 8 * 4096});
}

struct Ball {
  vk::Num radius;
  vk::Num top;
};

vk::Num ballField(const void* context, vk::Vec3 p, std::uint8_t* colour) {
  const Ball& b = *static_cast<const Ball*>(context);
  if (colour != nullptr) {
    // Warm below, cool above.
    const vk::i64 up = vk::clamp64((vk::i64{p.y} + b.top) * 255 / (2 * vk::i64{b.top} + 1), 0, 255);
    colour[0] = static_cast<std::uint8_t>(240 - up * 160 / 255);
    colour[1] = static_cast<std::uint8_t>(80 + up * 120 / 255);
    colour[2] = static_cast<std::uint8_t>(60 + up * 150 / 255);
  }
  // Negative inside the ball, zero on its surface.
  return vk::length(p) - b.radius;
}

vk::Num boxField(const void* context, vk::Vec3 p, std::uint8_t* colour) {
  const vk::Vec3& half = *static_cast<const vk::Vec3*>(context);
  if (colour != nullptr) {
    colour[0] = 90;
    colour[1] = 150;
    colour[2] = 220;
  }
  // The exact box distance: outside, the length past the faces; inside, the nearest face.
  const vk::Num q[3] = {vk::wrapSub(p.x < 0 ? -p.x : p.x, half.x),
                        vk::wrapSub(p.y < 0 ? -p.y : p.y, half.y),
                        vk::wrapSub(p.z < 0 ? -p.z : p.z, half.z)};
  // `q` is how far each axis lies past its face. With half (1,1,1), p = (2,0,0) gives q =
  // (1,−1,−1), so the point is outside at distance 1; p = (0.5,0,0) gives a largest q of −0.5,
  // inside.
  const vk::Num most = q[0] > q[1] ? (q[0] > q[2] ? q[0] : q[2]) : (q[1] > q[2] ? q[1] : q[2]);
  const vk::Num outside =
      vk::length({q[0] > 0 ? q[0] : 0, q[1] > 0 ? q[1] : 0, q[2] > 0 ? q[2] : 0});
  return most > 0 ? outside : most;
}

}  // namespace

bool ballGrid(MadeGrid& out, int bricks, vk::Num cell, vk::Num radius) {
  if (!madeGrid(out, bricks, cell)) return false;
  // `top` equals the radius, so the colour gradient spans exactly the ball's height.
  const Ball ball{radius, radius};
  const vk::volume::Grid& g = out.grid;
  // The field fills the whole grid, from its origin to its far corner; success is any result ≥ 0.
  return vk::volume::fieldInto(out.grid, ballField, &ball, {g.originX, g.originY, g.originZ},
                               farCorner(g), 0, 2 * cell, nullptr, nullptr) >= 0;
}

bool boxGrid(MadeGrid& out, int bricks, vk::Num cell, vk::Vec3 half) {
  if (!madeGrid(out, bricks, cell)) return false;
  const vk::volume::Grid& g = out.grid;
  return vk::volume::fieldInto(out.grid, boxField, &half, {g.originX, g.originY, g.originZ},
                               farCorner(g), 0, 0, nullptr, nullptr) >= 0;
}

// A non-owning view into this mesh's vectors; the counts are cut to 16 bits.
vk::Mesh CubeMesh::mesh() const {
  vk::Mesh m;
  m.vertices = vertices.data();
  m.triangles = triangles.data();
  m.vertexCount = static_cast<vk::u16>(vertices.size());
  m.triangleCount = static_cast<vk::u16>(triangles.size());
  return m;
}

CubeMesh cubeMesh(vk::Num side, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  using vk::i16;
  const i16 h = static_cast<i16>(side / 8);  // half the side in 1/1024 m
  // Each face: its normal axis and sign, then its four corners counter-clockwise seen from
  // outside.
  struct Face {
    int axis, sign;
  };
  const Face faces[6] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 1}, {2, -1}};
  CubeMesh out;
  for (const Face& f : faces) {
    // `u` and `v` are the two other axes, taken in cyclic order.
    const int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
    const int us[4] = {-1, 1, 1, -1}, vs[4] = {-1, -1, 1, 1};
    const vk::u16 base = static_cast<vk::u16>(out.vertices.size());
    for (int c = 0; c < 4; ++c) {
      i16 p[3];
      p[f.axis] = static_cast<i16>(f.sign * h);
      // Seen from the negative side the corners run the other way.
      p[u] = static_cast<i16>(us[c] * h * (f.sign > 0 ? 1 : -1));
      p[v] = static_cast<i16>(vs[c] * h);
      vk::Vertex vx;
      vx.x = p[0];
      vx.y = p[1];
      vx.z = p[2];
      // The normal is full length (127) along the face's axis, with the face's sign.
      vk::i8 n[3] = {0, 0, 0};
      n[f.axis] = static_cast<vk::i8>(127 * f.sign);
      vx.nx = n[0];
      vx.ny = n[1];
      vx.nz = n[2];
      vx.r = red;
      vx.g = green;
      vx.b = blue;
      vx.a = 255;
      out.vertices.push_back(vx);
    }
    // Two triangles per face (0-1-2 and 0-2-3), giving 24 vertices and 12 triangles in all.
    out.triangles.push_back(
        {base, static_cast<vk::u16>(base + 1), static_cast<vk::u16>(base + 2), 0});
    out.triangles.push_back(
        {base, static_cast<vk::u16>(base + 2), static_cast<vk::u16>(base + 3), 0});
  }
  return out;
}

bool cubeGrid(MadeGrid& out, int bricks, vk::Num cell, vk::Num side) {
  if (!madeGrid(out, bricks, cell)) return false;
  const CubeMesh cube = cubeMesh(side, 200, 120, 70);
  const vk::Mesh mesh = cube.mesh();
  const vk::Mat34 place;
  // Scratch is sized by `voxelRoom` for this grid with the value 64.
  std::vector<std::uint8_t> scratch(vk::volume::voxelRoom(out.grid, 64));
  return vk::volume::voxelise(out.grid, &mesh, &place, 1, scratch.data(), scratch.size(), nullptr,
                              nullptr);
}

Bytes volumeFile(const vk::volume::Grid& grid, bool packed) {
  const vk::u64 raw = vk::volume::rawBytes(grid);
  // Enough for the header, the raw bytes, an eighth more and 64 spare; the table scratch is
  // allocated only when packing.
  Bytes out(vk::volume::kHeaderBytes + raw + raw / 8 + 64);
  Bytes scratch(packed ? raw + vk::volume::kTableBytes : 0);
  // The buffer is trimmed to the byte count that `write` returns.
  out.resize(
      vk::volume::write(grid, packed, out.data(), out.size(), scratch.data(), scratch.size()));
  return out;
}

}  // namespace writers
