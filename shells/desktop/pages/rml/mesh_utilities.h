// Building meshes a quad at a time.
#pragma once

#include "shells/desktop/pages/rml/render_manager.h"

namespace Rml::MeshUtilities {

// Appends a quad from `origin` of the given size in one colour, its texture coordinates running
// from `top_left_texcoord` to `bottom_right_texcoord`: four corners clockwise from the top left
// on the page, two triangles.
inline void GenerateQuad(Mesh& mesh, Vector2f origin, Vector2f dimensions,
                         ColourbPremultiplied colour, Vector2f top_left_texcoord = {0, 0},
                         Vector2f bottom_right_texcoord = {1, 1}) {
  const int first = static_cast<int>(mesh.vertices.size());
  const float x1 = origin.x + dimensions.x, y1 = origin.y + dimensions.y;
  mesh.vertices.push_back({origin, colour, top_left_texcoord});
  mesh.vertices.push_back({{x1, origin.y}, colour, {bottom_right_texcoord.x, top_left_texcoord.y}});
  mesh.vertices.push_back({{x1, y1}, colour, bottom_right_texcoord});
  mesh.vertices.push_back({{origin.x, y1}, colour, {top_left_texcoord.x, bottom_right_texcoord.y}});
  for (int i : {0, 3, 1, 1, 3, 2}) mesh.indices.push_back(first + i);
}

}  // namespace Rml::MeshUtilities
