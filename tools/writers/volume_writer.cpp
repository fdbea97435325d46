#include "tools/writers/volume_writer.h"

#include "engine/core/fixed.h"

namespace writers {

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
  Bytes body(map.begin(), map.end());
  while (body.size() % 4 != 0) body.push_back(0);
  for (const Brick& b : bricks) body.insert(body.end(), b.begin(), b.end());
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
          const i64 x = origin + i64{g.cellSize} * (bx * 8 + (c & 7));
          const i64 y = origin + i64{g.cellSize} * (by * 8 + (c >> 3 & 7));
          const i64 z = origin + i64{g.cellSize} * (bz * 8 + (c >> 6));
          const i64 length = static_cast<i64>(isqrt64(static_cast<u64>(x * x + y * y + z * z)));
          i64 d = (length - radius) * 16 / g.cellSize;
          d = d < -127 ? -127 : d > 127 ? 127 : d;
          brick[c] = static_cast<std::uint8_t>(static_cast<std::int8_t>(d));
          in = in && d == -127;
          outside = outside && d == 127;
        }
        const std::size_t n = static_cast<std::size_t>(bx + bricks * (by + bricks * bz));
        if (in || outside) {
          out.map[n] = in ? volume::kFull : volume::kEmpty;
          continue;
        }
        for (int i = 0; i < 64; ++i) {
          const int cy = by * 8 + (i >> 2 & 3) * 2;
          const std::uint8_t red = static_cast<std::uint8_t>(240 - cy * 160 / side);
          const std::uint8_t green = static_cast<std::uint8_t>(60 + cy * 180 / side);
          const std::uint16_t c = volume::rgb565(red, green, 90);
          brick[512 + 2 * i] = static_cast<std::uint8_t>(c);
          brick[512 + 2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        }
        out.map[n] = static_cast<std::uint32_t>(out.store.size() / volume::kBrickBytes);
        out.store.insert(out.store.end(), brick, brick + volume::kBrickBytes);
      }
    }
  }
  g.map = out.map.data();
  g.store = out.store.data();
  g.kept = static_cast<std::uint32_t>(out.store.size() / volume::kBrickBytes);
  g.room = g.kept;
  g.changedAll();
}

}  // namespace writers
