// Writes sculpted volume files ("VKV1") byte by byte from their header fields, map bytes and
// bricks, not through the engine's own writer, so the reader is checked against the format and
// not only against itself; and builds sphere grids to mesh, draw and write, and grids the engine
// makes itself: sculpted balls and boxes and a voxelised cube.
#pragma once

#include <vector>

#include "engine/core/mesh.h"
#include "engine/sculpt/volume_grid.h"
#include "tools/writers/props_writer.h"

namespace writers {

// The header's fields; the sizes follow from the map and bricks unless set.
struct VolumeHeader {
  char magic[4] = {'V', 'K', 'V', '1'};
  std::uint16_t version = 1;
  std::uint8_t packed = 0;
  std::uint8_t byte7 = 0;
  std::uint32_t cellSize = 82;
  std::int32_t origin[3] = {0, 0, 0};
  std::uint16_t bricks[3] = {1, 1, 1};
  std::uint32_t kept = 0xFFFFFFFF;           // 0xFFFFFFFF: the bricks given
  std::uint32_t payloadBytes = 0xFFFFFFFF;   // 0xFFFFFFFF: the payload's length
  std::uint32_t unpackedBytes = 0xFFFFFFFF;  // 0xFFFFFFFF: map and bricks' length
  std::uint8_t colour[3] = {226, 201, 166};
};

// One stored brick's 640 bytes.
using Brick = std::vector<std::uint8_t>;

// A brick of one distance everywhere and one RGB565 colour.
Brick solidBrick(std::int8_t distance, std::uint16_t colour);

// The header, then the payload: the map bytes (padded with zeros to a multiple of 4) and the
// bricks, or `payload` in their place when given (a packed stream, say).
Bytes writeVolume(const VolumeHeader& header, const std::vector<std::uint8_t>& map,
                  const std::vector<Brick>& bricks, const Bytes* payload = nullptr);

// A grid of `bricks` a side holding a ball of `radius` metres about its middle, coloured by
// height, with every brick that the surface passes through stored; its memory is the
// returned holder's.
struct SphereGrid {
  vk::volume::Grid grid;
  std::vector<std::uint32_t> map;
  std::vector<std::uint8_t> store;
};
void sphereGrid(SphereGrid& out, int bricks, vk::Num radius);

// A grid the engine made (vk::volume::make) in memory of the holder's own, `bricks` a side of
// `cell` metres a cell, its middle at the origin, with room for every brick.
struct MadeGrid {
  vk::volume::Grid grid;
  std::vector<std::uint8_t> memory;
};
// A ball of `radius` metres about the middle, laid on with a smooth join, coloured by height.
bool ballGrid(MadeGrid& out, int bricks, vk::Num cell, vk::Num radius);
// A box of half sizes `half` (metres) about the middle, in one colour.
bool boxGrid(MadeGrid& out, int bricks, vk::Num cell, vk::Vec3 half);
// A cube mesh of `side` metres about the origin: four vertices a face with the face's normal,
// two triangles a face facing out, all of one colour.
struct CubeMesh {
  std::vector<vk::Vertex> vertices;
  std::vector<vk::Tri> triangles;
  vk::Mesh mesh() const;
};
CubeMesh cubeMesh(vk::Num side, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// A cube of `side` metres about the middle, voxelised from cubeMesh.
bool cubeGrid(MadeGrid& out, int bricks, vk::Num cell, vk::Num side);
// The grid's ".vkv" file through the engine's writer, packed or not; empty when it failed.
Bytes volumeFile(const vk::volume::Grid& grid, bool packed);

}  // namespace writers
