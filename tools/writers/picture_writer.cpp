/*
 * Writes pictures in the byte layout the header describes. Each block is copied at exactly the
 * size its dimensions give, whatever the buffers hold. The plain-colour maker and the positional
 * overload both build a Picture and go through the same writer.
 */
#include "tools/writers/picture_writer.h"

#include <utility>

namespace writers {

namespace {

// The first `size` bytes of `from`, padded with zeros.
void putExactly(Bytes& out, const Bytes& from, std::size_t size) {
  // Longer input is cut and shorter input is padded: a 2x1 grid needs 6 bytes, so 4 given bytes
  // gain two zeros.
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < from.size() ? from[i] : 0);
}

}  // namespace

Bytes writePicture(const Picture& p) {
  Bytes out = {'V', 'K', 'I', '1'};
  for (std::uint16_t v : {p.width, p.height, p.textureWidth, p.textureHeight}) putU16(out, v);
  // For a 3x1 grid, 12 header bytes plus 9 grid bytes make 21, padded to 24 before the texture.
  putExactly(out, p.grid, std::size_t{p.width} * p.height * 3);
  while (out.size() % 4 != 0) out.push_back(0);
  if (p.textureWidth != 0 && p.textureHeight != 0)
    putExactly(out, p.texture, std::size_t{p.textureWidth} * p.textureHeight * 4);
  // Only the width decides whether the block is written; an alpha height of 0 writes the block
  // with no alpha bytes.
  if (p.alphaWidth != 0) {
    out.insert(out.end(), {'V', 'K', 'I', 'A'});
    putU16(out, p.alphaWidth);
    putU16(out, p.alphaHeight);
    putExactly(out, p.alpha, std::size_t{p.alphaWidth} * p.alphaHeight);
  }
  return out;
}

Picture plainPicture(std::uint16_t width, std::uint16_t height, std::uint8_t r, std::uint8_t g,
                     std::uint8_t b, bool textured) {
  Picture p;
  p.width = width;
  p.height = height;
  for (int i = 0; i < width * height; ++i) p.grid.insert(p.grid.end(), {r, g, b});
  if (textured) {
    p.textureWidth = width;
    p.textureHeight = height;
    for (int i = 0; i < width * height; ++i) p.texture.insert(p.texture.end(), {r, g, b, 255});
  }
  return p;
}

Bytes writePicture(std::uint16_t width, std::uint16_t height, Bytes grid,
                   std::uint16_t textureWidth, std::uint16_t textureHeight, Bytes texture) {
  Picture p;
  p.width = width;
  p.height = height;
  p.grid = std::move(grid);
  p.textureWidth = textureWidth;
  p.textureHeight = textureHeight;
  p.texture = std::move(texture);
  return writePicture(p);
}

}  // namespace writers
