// The picture maker's reading: pictures painted from layers (solids, gradients, checkers,
// seeded noise, discs) into "VKI1" library pictures, and the same painting at any size for
// the window icons and the models' textures. Integer arithmetic only, so the bytes never vary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/makers/text_lines.h"

namespace makers {

// One painted layer. Positions and sizes are fractions of the picture (4096 = all of it), so a
// description paints the same at every size.
struct Layer {
  enum Kind { kSolid, kGradient, kChecker, kNoise, kDisc } kind = kSolid;
  std::uint8_t a[4] = {0, 0, 0, 255};  // the first colour
  std::uint8_t b[4] = {0, 0, 0, 255};  // the second colour, where there is one
  bool across = false;                 // gradient: left to right instead of top to bottom
  int cells = 1;                       // checker and noise: cells across
  std::uint32_t seed = 0;              // noise
  std::int32_t x = 2048, y = 2048, radius = 2048;  // disc, fractions of the width
  int mix = 255;                                   // how much of the layer covers what is under it
};

struct Picture {
  std::string name;
  int width = 0, height = 0;          // the texture; 0 for a grid alone
  int gridWidth = 2, gridHeight = 2;  // the colours small screens draw
  std::vector<Layer> layers;
};

// Reads "picture" blocks (see tools/README.md). Throws MakeError at the first error.
std::vector<Picture> readPictures(std::string_view file, std::string_view contents);
// Reads the layer lines of a block; shared with the model maker's textures.
Layer readLayer(const Text& text, const Line& line);

// RGBA texels, rows from the top.
std::vector<std::uint8_t> paint(const std::vector<Layer>& layers, int width, int height);
// The whole "VKI1" asset: the grid sampled from the painting at evenly spread points (its
// outer samples on the edges), then the texture.
std::vector<std::uint8_t> writePicture(const Picture& picture);

}  // namespace makers
