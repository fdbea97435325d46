// The hard-surface plan reader on any bytes: the plan is the bytes up to the first zero, and
// the record must hold together whatever they say; its coarse mesh, written into arrays of
// the counted size, must write what it counted and index only its own vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/shapes/hull_mesh.h"
#include "engine/shapes/hull_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto hull = std::make_unique<vk::hulltext::Hull>();
  const std::string plan(reinterpret_cast<const char*>(data), size);
  vk::hulltext::read(plan.c_str(), *hull);
  const vk::hulltext::Hull& h = *hull;
  using namespace vk::hulltext;
  const bool within = h.sectionCount <= kMaxSections && h.loftCount <= kMaxLofts &&
                      h.partCount <= kMaxParts && h.pointCount <= kMaxPoints &&
                      h.socketCount <= kMaxSockets && h.panelCount <= kMaxPanels &&
                      h.greebleCount <= kMaxGreebles && h.colourCount <= kMaxColours &&
                      h.solidCount <= kMaxSolids && h.expectCount <= kMaxExpects &&
                      h.colourCount >= 2 && h.line >= 0;
  if (!within) std::abort();
  for (int i = 0; i < h.panelCount; ++i) {
    if (h.panels[i].loft < 0 || h.panels[i].loft >= h.loftCount) std::abort();
  }
  for (int i = 0; i < h.partCount; ++i) {
    if (h.parts[i].first + h.parts[i].count > h.pointCount) std::abort();
  }
  char name[22];
  assetName(plan.c_str(), name);

  Out count;
  meshAll(count, h);
  std::vector<vk::Vertex> vertices(count.vertexCount);
  std::vector<vk::Tri> tris(count.triCount);
  Out out;
  out.vertices = vertices.data();
  out.tris = tris.data();
  out.vertexRoom = count.vertexCount;
  out.triRoom = count.triCount;
  meshAll(out, h);
  if (out.vertexCount != count.vertexCount || out.triCount != count.triCount) std::abort();
  for (const vk::Tri& t : tris) {
    if (t.a >= count.vertexCount || t.b >= count.vertexCount || t.c >= count.vertexCount) {
      std::abort();
    }
  }
  return 0;
}
