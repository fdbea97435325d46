// The look rows several kinds share word for word: a texture laid over the whole, its
// physical shading, how it blends and where it falls in the drawing order. Each family of
// kinds takes its block at its place among its own rows, so one wording serves them all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "engine/core/schema.h"

namespace vk::schema {

// A kind's rows made of blocks, in order.
template <std::size_t... N>
consteval auto joinRows(const std::array<PropRow, N>&... blocks) {
  std::array<PropRow, (N + ...)> rows{};
  std::size_t at = 0;
  ((std::copy(blocks.begin(), blocks.end(), rows.begin() + at), at += N), ...);
  return rows;
}

// The kinds built from a plan into parts of the world (generate, layout, terrain, line):
// texture .. bias, the bias with this default.
consteval std::array<PropRow, 11> laidLook(const char* biasDefault) {
  return {{
      {"texture", kTypeChoice, 0, 0, "", "", "A surface over all of it: a texture's name."},
      {"tiling", kTypeNumber, 0, 0, "", "1", "How many metres the texture takes to repeat."},
      {"bump", kTypeNumber, 0, 0, "", "0", "Drawn physically: its texture read as relief."},
      {"metallic", kTypeNumber, 0, 0, "", "0", "How metal it is, 0 to 1."},
      {"roughness", kTypeNumber, 0, 0, "", "0.55", "How rough, 0 (a mirror) to 1 (chalk)."},
      {"emissive", kTypeColour, 0, 0, "", "", "Light of its own, this colour."},
      {"emission", kTypeNumber, 0, 0, "", "1", "How bright its own light is."},
      {"opacity", kTypeNumber, 0, 0, "", "1", "How much of what's behind it it hides."},
      {"unlit", kTypeFlag, 0, 0, "", "0", "1: its own colours, whatever the light."},
      {"additive", kTypeFlag, 0, 0, "", "0", "1: it glows (added to what's behind it)."},
      {"bias", kTypeWhole, 0, 0, "", biasDefault,
       "A nudge to drawing order on the smallest screens."},
  }};
}

constexpr char kModelledOpacityHelp[] =
    "How much of what's behind it it hides: 1 solid, less is glass (the PS1 and PS2 add it as a "
    "glow).";
constexpr char kModelledBiasHelp[] =
    "A nudge to drawing order on the smallest screens, which have no depth buffer: higher draws "
    "later, on top.";

// The kinds modelled as one surface and textured by box projection (build, hard-surface,
// clay, sculpt): texture .. bias, with the kind's own word on opacity and bias where it has
// one.
consteval std::array<PropRow, 11> modelledLook(const char* opacityHelp = kModelledOpacityHelp,
                                               const char* biasHelp = kModelledBiasHelp) {
  return {{
      {"texture", kTypeChoice, 0, 0, "", "",
       "A surface over all of it: a texture's name, by box projection."},
      {"tiling", kTypeNumber, 0, 0, "", "1", "How many metres the texture takes to repeat."},
      {"metallic", kTypeNumber, 0, 0, "", "0",
       "How metal it is, 0 to 1 (in a scene drawn physically)."},
      {"roughness", kTypeNumber, 0, 0, "", "0.55", "How rough, 0 (a mirror) to 1 (chalk)."},
      {"bump", kTypeNumber, 0, 0, "", "0",
       "Drawn physically: its texture's light and dark read as relief, this deep."},
      {"emissive", kTypeColour, 0, 0, "", "",
       "Light of its own, this colour, in a scene drawn physically."},
      {"emission", kTypeNumber, 0, 0, "", "1", "How bright its own light is."},
      {"opacity", kTypeNumber, 0, 0, "", "1", opacityHelp},
      {"unlit", kTypeFlag, 0, 0, "", "0", "1: its own colours, whatever the light."},
      {"additive", kTypeFlag, 0, 0, "", "0", "1: it glows (added to what's behind it)."},
      {"bias", kTypeWhole, 0, 0, "", "0", biasHelp},
  }};
}

// The kinds drawn as a model's surface with a library texture (shape, rigid, mesh): texture
// .. flicker, the texture with this help.
consteval std::array<PropRow, 10> paintedLook(
    const char* textureHelp = "A texture from the library laid over it.") {
  return {{
      {"texture", kTypeChoice, 0, 0, "", "", textureHelp},
      {"tiling", kTypeNumber, 0, 0, "", "1", "Metres the texture takes to repeat."},
      {"bump", kTypeNumber, 0, 0, "", "0",
       "Relief from the texture's light and dark, drawn physically."},
      {"metallic", kTypeNumber, 0, 0, "", "0", "How metallic, 0 to 1."},
      {"roughness", kTypeNumber, 0, 0, "", "0.55", "0 a mirror to 1 chalk."},
      {"emissive", kTypeColour, 0, 0, "", "", "Light of its own, drawn physically."},
      {"emission", kTypeNumber, 0, 0, "", "1", "How bright that light is."},
      {"opacity", kTypeNumber, 0, 0, "", "1",
       "1 solid; less is glass, blended and casting no shadow."},
      {"scanlines", kTypeNumber, 0, 0, "", "0", "Lines a metre up it, as an old screen's."},
      {"flicker", kTypeNumber, 0, 0, "", "0", "0 to 1, a band rolling up it."},
  }};
}

}  // namespace vk::schema
