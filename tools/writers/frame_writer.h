// Draw frames for the renderer's tests and benchmarks, made with no kinds involved: meshes
// of vertices and triangles, camera views, and the reference frame that every view mode
// draws (ground, kept boxes and meshes, a skinned model, inline triangles, pictures, sun,
// lamps and fog).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/frame.h"

namespace writers {

struct Mesh {
  std::vector<vk::Vertex> vertices;
  std::vector<vk::Tri> triangles;
};

// A box of half sizes (metres) about the origin: 24 vertices with outward normals and 12
// triangles, in one colour.
Mesh boxMesh(float halfX, float halfY, float halfZ, std::array<std::uint8_t, 3> colour);
// A rectangle in the plane through `centre` spanned by `across` and `up` (metres, the half
// extents), facing across x up, in one colour.
Mesh quadMesh(std::array<float, 3> centre, std::array<float, 3> across, std::array<float, 3> up,
              std::array<std::uint8_t, 3> colour);
// Appends `more` to `into`, its indices moved past `into`'s vertices.
void append(Mesh& into, const Mesh& more);

// A placement at (x, y, z) metres, turned by `turn` radians about y and scaled.
vk::Mat34 placed(float x, float y, float z, float turn = 0, float scale = 1);
// A camera at `eye` looking at `target`, with `up` (default y) kept upright: the frame's
// world-to-camera view.
vk::Mat34 lookingAt(std::array<float, 3> eye, std::array<float, 3> target,
                    std::array<float, 3> up = {0, 1, 0});

// Points an instance at a mesh: its vertices, triangles and counts.
void show(vk::Instance& instance, const Mesh& mesh);

// The reference frame and everything it points at. `look` is 0 painted, 1 physical, 2
// cartoon or 3 paper (the physical flag set for look 1).
struct ReferenceFrame {
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  Mesh ground, box, detailed, skinned, inline_, card;
  std::vector<vk::Mat34> bones, bind;
  std::vector<std::uint8_t> surface, picture;

  explicit ReferenceFrame(int look = 1);
  ReferenceFrame(const ReferenceFrame&) = delete;
  ReferenceFrame& operator=(const ReferenceFrame&) = delete;

  // Adds kept boxes (the same mesh and key as the hundred) in a lattice above and among the
  // others, in view, until the frame holds `total` instances or is full. For measuring how
  // the cost of a frame grows with its instances.
  void fillTo(int total);
};

}  // namespace writers
