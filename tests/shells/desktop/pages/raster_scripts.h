// Small drawing scripts for the page raster's tests and benchmarks: quads, rounded boxes and
// pixels read back, fed to the raster's interface directly with no document.
#pragma once

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "shells/desktop/pages/raster.h"

namespace zoket::pages::scripts {

struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
  }
};

// An atlas registered before any test runs, so it is the process's atlas 0: 5 x 3, alpha only.
inline Texture firstAtlas{5, 3, 1, std::vector<std::uint8_t>(15, 255), nullptr};
inline const std::int32_t firstAtlasIndex = Raster::addAtlas(&firstAtlas);

inline Pixel at(const Raster& raster, int x, int y) {
  const std::uint8_t* p = raster.pixels() + (static_cast<std::size_t>(y) * raster.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline Rml::ColourbPremultiplied colour(int r, int g, int b, int a = 255) {
  return {static_cast<Rml::byte>(r), static_cast<Rml::byte>(g), static_cast<Rml::byte>(b),
          static_cast<Rml::byte>(a)};
}

// A colour stop at a fraction of the gradient line.
inline Rml::ColorStop stop(float position, int r, int g, int b, int a = 255) {
  return {colour(r, g, b, a), {position, Rml::Unit::NUMBER}};
}

struct Mesh {
  std::vector<Rml::Vertex> vertices;
  std::vector<int> indices;

  Rml::CompiledGeometryHandle compile(Raster& raster) const {
    return raster.CompileGeometry(vertices, indices);
  }
  // A quad from (x0, y0) to (x1, y1), texture coordinates u0, v0 to u1, v1.
  Mesh& quad(float x0, float y0, float x1, float y1, Rml::ColourbPremultiplied c, float u0 = 0,
             float v0 = 0, float u1 = 1, float v1 = 1) {
    const int first = static_cast<int>(vertices.size());
    vertices.push_back({{x0, y0}, c, {u0, v0}});
    vertices.push_back({{x1, y0}, c, {u1, v0}});
    vertices.push_back({{x1, y1}, c, {u1, v1}});
    vertices.push_back({{x0, y1}, c, {u0, v1}});
    for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(first + i);
    return *this;
  }
  Mesh& triangle(Rml::Vector2f a, Rml::Vector2f b, Rml::Vector2f c,
                 Rml::ColourbPremultiplied colour) {
    const int first = static_cast<int>(vertices.size());
    vertices.push_back({a, colour, {}});
    vertices.push_back({b, colour, {}});
    vertices.push_back({c, colour, {}});
    for (int i : {0, 1, 2}) indices.push_back(first + i);
    return *this;
  }
  // A box with rounded corners as a fan from its centre, each corner cut into `steps` pieces;
  // texture coordinates are the page position, as gradients want them.
  Mesh& roundedBox(float x0, float y0, float x1, float y1, float radius,
                   Rml::ColourbPremultiplied c, int steps = 8) {
    const int centre = static_cast<int>(vertices.size());
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    vertices.push_back({{cx, cy}, c, {cx, cy}});
    const float corners[4][2] = {{x1 - radius, y0 + radius},
                                 {x1 - radius, y1 - radius},
                                 {x0 + radius, y1 - radius},
                                 {x0 + radius, y0 + radius}};
    for (int k = 0; k < 4; ++k) {
      for (int s = 0; s <= steps; ++s) {
        const float angle = std::numbers::pi_v<float> / 2 *
                            (static_cast<float>(k) - 1 + static_cast<float>(s) / steps);
        const float x = corners[k][0] + radius * std::cos(angle);
        const float y = corners[k][1] + radius * std::sin(angle);
        vertices.push_back({{x, y}, c, {x, y}});
      }
    }
    const int ring = static_cast<int>(vertices.size()) - centre - 1;
    for (int i = 0; i < ring; ++i) {
      indices.push_back(centre);
      indices.push_back(centre + 1 + i);
      indices.push_back(centre + 1 + (i + 1) % ring);
    }
    return *this;
  }
};

// One frame at the given size: `calls` records, then the frame ends.
inline bool frame(Raster& raster, int width, int height, const std::function<void()>& calls) {
  raster.begin(width, height);
  calls();
  return raster.end();
}

// Every channel of the raster's picture within `tolerance` of the reference PNG `name` in the
// pictures folder; on a difference the picture drawn is left in the temporary folder.
// ZOKET_REWRITE_PICTURES=1 writes the reference afresh instead.
void expectPicture(const std::string& name, const Raster& raster, int tolerance = 2);

// A column-major matrix from its rows.
inline Rml::Matrix4f rows(std::initializer_list<float> values) {
  Rml::Matrix4f m;
  int i = 0;
  for (float v : values) {
    m(i / 4, i % 4) = v;
    ++i;
  }
  return m;
}

// 64-bit FNV-1a of the picture's bytes, its size and the area the last replay reported,
// folded into `h`: what a test pins where the pixels must stay exactly as they were.
inline std::uint64_t pictureHash(const Raster& raster, std::uint64_t h = 0x14650fb0739d0383ull) {
  const auto put = [&h](std::uint8_t b) { h = (h ^ b) * 0x100000001b3ull; };
  const Box d = raster.dirty();
  for (const std::int32_t v : {raster.width(), raster.height(), d.x0, d.y0, d.x1, d.y1}) {
    for (int k = 0; k < 4; ++k) put(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  }
  const std::size_t bytes =
      static_cast<std::size_t>(raster.width()) * static_cast<std::size_t>(raster.height()) * 4;
  for (std::size_t i = 0; i < bytes; ++i) put(raster.pixels()[i]);
  return h;
}

// A hash as a test's failure shows it, ready to paste into its table.
inline std::string hashText(std::uint64_t h) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64 "ull", h);
  return text;
}

}  // namespace zoket::pages::scripts
