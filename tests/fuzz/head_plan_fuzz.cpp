// libFuzzer target for the head plan reader: counts, then fills arrays of exactly the counted
// room, so any write past a count or read past the text is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/words/head_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const vk::face::HeadFacts counted = vk::face::readHeadPlan(text.data());
  if (counted.message != nullptr) return 0;
  std::vector<vk::i16> vertices(3 * static_cast<size_t>(counted.vertices));
  std::vector<vk::face::PlanFacet> facets(static_cast<size_t>(counted.facets));
  std::vector<vk::face::PlanMove> moves(static_cast<size_t>(counted.moves));
  vk::face::PlanMesh mesh;
  mesh.vertices = vertices.data();
  mesh.facets = facets.data();
  mesh.moves = moves.data();
  vk::face::HeadFacts filled;
  vk::face::readPlanInto(text.data(), &mesh, filled);
  if (filled.message != nullptr || filled.vertices != counted.vertices ||
      filled.facets != counted.facets || filled.moves != counted.moves) {
    std::abort();
  }
  for (int f = 0; f < mesh.facetCount; ++f) {
    const vk::face::PlanFacet& p = facets[static_cast<size_t>(f)];
    if (p.a >= mesh.vertexCount || p.b >= mesh.vertexCount || p.c >= mesh.vertexCount) std::abort();
  }
  return 0;
}
