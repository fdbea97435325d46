// Painting pictures from layers, and writing them as "VKI1".
#include "tools/makers/picture_text.h"

#include <algorithm>
#include <set>

#include "engine/core/hash.h"

namespace makers {
namespace {

// A requested side above this is rejected by the range check in readPictures rather than clamped.
constexpr int kMaxSide = 1024;  // a texture this wide is already more than a screen shows

// Reads three words starting at index at as red, green and blue, each checked to 0..255; alpha is
// always set opaque, so a layer cannot carry transparency of its own and coverage comes only from
// mix.
void colour(const Text& text, const Line& line, std::size_t at, std::uint8_t out[4]) {
  if (at + 3 > line.words.size()) text.fail(line, "a colour is three numbers 0..255");
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<std::uint8_t>(toInt(text, line, line.words[at + i].text, 0, 255));
  }
  out[3] = 255;
}

// A 32-bit mix of a seed and a lattice point, for noise that depends on nothing else.
std::uint32_t lattice(std::uint32_t seed, std::int32_t x, std::int32_t y) {
  // Only the seed and the two coordinates go in, so a given noise layer paints the same values on
  // every run and at every size.
  std::uint32_t h = seed * 0x9e3779b1u ^ static_cast<std::uint32_t>(x) * 0x85ebca6bu ^
                    static_cast<std::uint32_t>(y) * 0xc2b2ae35u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// Value noise, 0..4096: the lattice values of a cell blended with a smooth step.
std::int32_t noiseAt(std::uint32_t seed, std::int64_t fx, std::int64_t fy, int cells) {
  // fx, fy: position in cells × 4096.
  const std::int32_t cx = static_cast<std::int32_t>(fx >> 12),
                     cy = static_cast<std::int32_t>(fy >> 12);
  // tx and ty are the position inside the cell, 0..4095. The smooth step 3t²−2t³ keeps that range;
  // for example, tx = 2048 gives 2048·2048·(12288−4096) >> 24 = 2048, the midpoint.
  std::int64_t tx = fx & 4095, ty = fy & 4095;
  tx = tx * tx * (3 * 4096 - 2 * tx) >> 24;
  ty = ty * ty * (3 * 4096 - 2 * ty) >> 24;
  // x wraps modulo cells, so the noise repeats seamlessly left to right; y is not wrapped. The
  // shift by 20 keeps 12 bits, 0..4095, of each lattice value.
  auto v = [&](std::int32_t x, std::int32_t y) {
    return static_cast<std::int64_t>(lattice(seed, ((x % cells) + cells) % cells, y) >> 20);
  };
  // Each lerp weight sums to 4096, so top and bottom are values scaled by 4096, and the final >>
  // 24 removes both scalings.
  const std::int64_t top = v(cx, cy) * (4096 - tx) + v(cx + 1, cy) * tx;
  const std::int64_t bottom = v(cx, cy + 1) * (4096 - tx) + v(cx + 1, cy + 1) * tx;
  return static_cast<std::int32_t>((top * (4096 - ty) + bottom * ty) >> 24);
}

// t selects between a (t = 0) and b (t = 4096). mix then lays that colour over the pixel: 255
// replaces it and 0 leaves it as it was. For example, px 0, c 200 and mix 128 give (25600 + 127) /
// 255 = 100.
void blend(std::uint8_t* px, const std::uint8_t* a, const std::uint8_t* b, std::int64_t t,
           int mix) {
  for (int i = 0; i < 4; ++i) {
    // Adding 2048 before the shift rounds to nearest instead of truncating.
    const std::int64_t c = (a[i] * (4096 - t) + b[i] * t + 2048) >> 12;
    px[i] = static_cast<std::uint8_t>((px[i] * (255 - mix) + c * mix + 127) / 255);
  }
}

}  // namespace

Layer readLayer(const Text& text, const Line& line) {
  Layer layer;
  std::vector<Word> words = line.words;
  // A trailing "mix N" is taken off first, so the shape checks below count only the layer's own
  // words.
  if (words.size() >= 3 && words[words.size() - 2].text == "mix") {
    layer.mix = static_cast<int>(toInt(text, line, words.back().text, 0, 255));
    words.resize(words.size() - 2);
  }
  // The errors from colour and toInt then go through a line without the mix words but with the
  // same number and indent.
  const Line body{line.number, line.indent, words};
  const std::string& kind = words[0].text;
  const std::size_t n = words.size();
  if (kind == "solid" && n == 4) {
    layer.kind = Layer::kSolid;
    colour(text, body, 1, layer.a);
  } else if (kind == "gradient" && n == 8 &&
             (words[1].text == "down" || words[1].text == "across")) {
    layer.kind = Layer::kGradient;
    layer.across = words[1].text == "across";
    colour(text, body, 2, layer.a);
    colour(text, body, 5, layer.b);
  } else if ((kind == "checker" || kind == "noise") && n == (kind == "noise" ? 9u : 8u)) {
    layer.kind = kind == "checker" ? Layer::kChecker : Layer::kNoise;
    std::size_t at = 1;
    if (layer.kind == Layer::kNoise) {
      layer.seed = static_cast<std::uint32_t>(toInt(text, body, words[at++].text, 0, 0xFFFFFFFFll));
    }
    layer.cells = static_cast<int>(toInt(text, body, words[at++].text, 1, 256));
    colour(text, body, at, layer.a);
    colour(text, body, at + 3, layer.b);
  } else if (kind == "disc" && n == 7) {
    layer.kind = Layer::kDisc;
    // The disc's x, y and radius go through toNum, which is the same scale paint compares against
    // u and v (4096 for the full width).
    layer.x = toNum(text, body, words[1].text);
    layer.y = toNum(text, body, words[2].text);
    layer.radius = toNum(text, body, words[3].text);
    colour(text, body, 4, layer.a);
  } else {
    text.fail(line,
              "a layer is one of: solid r g b; gradient down|across r g b r g b; checker "
              "cells r g b r g b; noise seed cells r g b r g b; disc x y radius r g b "
              "(each may end in: mix 0..255)");
  }
  return layer;
}

std::vector<Picture> readPictures(std::string_view file, std::string_view contents) {
  const Text text = splitText(file, contents);
  std::vector<Picture> pictures;
  // Hashes are kept instead of names, so two different names with the same hash are also reported
  // as made twice.
  std::set<std::uint32_t> names;
  for (const Line& line : text.lines) {
    const std::string& head = line.words[0].text;
    if (head == "picture") {
      // picture <name> <width> <height> [grid <gw> <gh>]
      const std::size_t n = line.words.size();
      // A picture line has four words, or seven when the last three are "grid across down".
      if ((n != 4 && n != 7) || (n == 7 && line.words[4].text != "grid")) {
        text.fail(line, "picture <name> <width> <height> [grid <across> <down>]");
      }
      Picture p;
      p.name = line.words[1].text;
      if (!names.insert(vk::fnv1a(p.name)).second)
        text.fail(line, "picture " + p.name + " is made twice");
      // A width of 0 means no texture; the picture then exists only as its grid.
      p.width = static_cast<int>(toInt(text, line, line.words[2].text, 0, kMaxSide));
      p.height = static_cast<int>(toInt(text, line, line.words[3].text, 0, kMaxSide));
      if ((p.width == 0) != (p.height == 0)) text.fail(line, "a texture has both sides or neither");
      if (n == 7) {
        // The minimum of 2 is needed because writePicture divides by gridWidth − 1 and gridHeight
        // − 1.
        p.gridWidth = static_cast<int>(toInt(text, line, line.words[5].text, 2, 64));
        p.gridHeight = static_cast<int>(toInt(text, line, line.words[6].text, 2, 64));
      }
      pictures.push_back(std::move(p));
      continue;
    }
    // Any line other than a picture line is a layer, and it belongs to the most recent picture.
    if (pictures.empty() || line.indent == 0)
      text.fail(line, "a layer is indented under its picture");
    pictures.back().layers.push_back(readLayer(text, line));
  }
  for (const Picture& p : pictures) {
    if (p.layers.empty()) text.fail(1, "picture " + p.name + " has no layers");
  }
  return pictures;
}

std::vector<std::uint8_t> paint(const std::vector<Layer>& layers, int width, int height) {
  // The buffer starts transparent black, and layers are painted over it in the order given.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4, 0);
  for (const Layer& layer : layers) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* px = &out[(static_cast<std::size_t>(y) * width + x) * 4];
        // The pixel's centre as a fraction of each side, 0..4096.
        const std::int64_t u = ((2 * x + 1) * std::int64_t{4096}) / (2 * width);
        // u and v sample the pixel centre. For example, x = 0 with width 4 gives 4096 / 8 = 512,
        // which is an eighth of the way across.
        const std::int64_t v = ((2 * y + 1) * std::int64_t{4096}) / (2 * height);
        switch (layer.kind) {
          case Layer::kSolid:
            // Passing the same colour twice with t = 0 reduces blend to mixing a alone over the
            // pixel.
            blend(px, layer.a, layer.a, 0, layer.mix);
            break;
          case Layer::kGradient:
            blend(px, layer.a, layer.b, layer.across ? u : v, layer.mix);
            break;
          case Layer::kChecker: {
            // cv is scaled by height/width so the cells stay square. For example, on a 64×32
            // picture with cells 4, there are 4 cells across and 2 down.
            const std::int64_t cu = u * layer.cells >> 12,
                               cv = v * layer.cells * height / width >> 12;
            blend(px, layer.a, layer.b, ((cu + cv) & 1) ? 4096 : 0, layer.mix);
            break;
          }
          case Layer::kNoise: {
            // rows follows the same aspect scaling as the checker and is at least 1. A second
            // octave with seed + 1 at four times the cell count is weighted 1:3 against the coarse
            // one.
            const std::int64_t rows = std::max<std::int64_t>(1, layer.cells * height / width);
            const std::int32_t n = noiseAt(layer.seed, u * layer.cells, v * rows, layer.cells);
            const std::int32_t fine =
                noiseAt(layer.seed + 1, u * layer.cells * 4, v * rows * 4, layer.cells * 4);
            blend(px, layer.a, layer.b, (n * 3 + fine) / 4, layer.mix);
            break;
          }
          case Layer::kDisc: {
            // In units of the width, so a disc stays round on a picture of any shape.
            const std::int64_t px4 = u, py4 = v * height / width;
            const std::int64_t dx = px4 - layer.x, dy = py4 - layer.y;
            // Squared distances are compared in 64 bits, so no square root is needed and nothing
            // overflows.
            if (dx * dx + dy * dy <= std::int64_t{layer.radius} * layer.radius) {
              blend(px, layer.a, layer.a, 0, layer.mix);
            }
            break;
          }
        }
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> writePicture(const Picture& picture) {
  std::vector<std::uint8_t> out = {'V', 'K', 'I', '1'};
  auto u16 = [&](int v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  u16(picture.gridWidth);
  u16(picture.gridHeight);
  u16(picture.width);
  u16(picture.height);
  // The grid: the painting sampled at points spread evenly, the outer ones on the edges.
  const int sw = picture.width > 0 ? picture.width : 64,
            sh = picture.height > 0 ? picture.height : 64;
  // A grid-only picture is still painted, at 64×64, purely to be sampled.
  const std::vector<std::uint8_t> big = paint(picture.layers, sw, sh);
  for (int gy = 0; gy < picture.gridHeight; ++gy) {
    for (int gx = 0; gx < picture.gridWidth; ++gx) {
      // The first sample sits on column 0 and the last on column sw − 1. For example, gridWidth 3
      // with sw 64 samples x = 0, 31 and 63.
      const int x = gx * (sw - 1) / (picture.gridWidth - 1);
      const int y = gy * (sh - 1) / (picture.gridHeight - 1);
      const std::uint8_t* px = &big[(static_cast<std::size_t>(y) * sw + x) * 4];
      // The grid keeps only red, green and blue; alpha is dropped.
      out.insert(out.end(), px, px + 3);
    }
  }
  const std::size_t grid =
      (static_cast<std::size_t>(picture.gridWidth) * picture.gridHeight * 3 + 3) / 4 * 4;
  out.resize(12 + grid, 0);
  // The full RGBA painting follows only when the picture has a texture size.
  if (picture.width > 0) out.insert(out.end(), big.begin(), big.end());
  return out;
}

}  // namespace makers
