// The shared shading model on the GPU against a reference in double precision written from
// the model's definition: flat quads under the simple model, the cartoon look, the physical
// model and fog, read back at chosen pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "shells/desktop/render/blocks.h"
#include "shells/desktop/render/programs.h"
#include "shells/desktop/render/renderer.h"
#include "tests/support/render_target.h"

namespace zoket {
namespace {

// ---- The reference ----

struct V3 {
  // Every field starts at zero, so a default V3 such as `V3 sheen;` or `return {}` is black.
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, V3 b) {
  return {a.x * b.x, a.y * b.y, a.z * b.z};
}
V3 operator*(V3 a, double s) {
  return {a.x * s, a.y * s, a.z * s};
}
V3 operator+(V3 a, double s) {
  return {a.x + s, a.y + s, a.z + s};
}
double dot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(V3 a) {
  return std::sqrt(dot(a, a));
}
V3 normalise(V3 a) {
  return a * (1 / length(a));
}
// Applies a scalar function to each channel. Gamma, clamping and tone curves use it.
V3 each(V3 a, const std::function<double(double)>& f) {
  return {f(a.x), f(a.y), f(a.z)};
}
double mix(double a, double b, double t) {
  return a + (b - a) * t;
}
V3 mix(V3 a, V3 b, double t) {
  return a + (b - a) * t;
}
double clamp01(double x) {
  return std::clamp(x, 0.0, 1.0);
}
// Hermite 3t² − 2t³ on t clamped to [0, 1]. For example, x halfway between a and b gives 0.5.
double smoothstep(double a, double b, double x) {
  const double t = clamp01((x - a) / (b - a));
  return t * t * (3 - 2 * t);
}
// Luminance with the Rec. 709 weights, which sum to 1, so an even grey of v has luma v.
double luma(V3 c) {
  return dot(c, {0.2126, 0.7152, 0.0722});
}
// Channels are floored at 0 before the power, so a negative input gives 0 and never NaN.
V3 toLinear(V3 c) {
  return each(c, [](double v) { return std::pow(std::max(v, 0.0), 2.2); });
}
V3 toScreen(V3 c) {
  return each(c, [](double v) { return std::pow(std::max(v, 0.0), 1 / 2.2); });
}

struct Light {
  V3 at;
  double radius = 0;
  V3 colour;
};

struct Scene {
  V3 ambient, toward, directional, eye, skyTop, skyBottom, fogColour;
  Light point;
  std::vector<Light> lamps;
  double brightness = 1, perPixel = 1, physical = 0, exposure = 1, look = 0, fogDensity = 0;
};

struct Surface {
  V3 colour, normal, emissive;
  double metal = 0, rough = 0.5, glow = 0;
};

// The per-vertex model: ambient plus Lambert sun, plus a point light only when its radius is
// positive. Distance is floored at 0.001 so the direction stays finite on the light itself. With d
// = 1.25 and radius 2.5, f = 0.5 and the light adds 2 · nl · 0.25 of its colour.
V3 lightOn(const Scene& s, V3 world, V3 n) {
  V3 c = s.ambient + s.directional * std::max(0.0, dot(n, s.toward));
  if (s.point.radius > 0) {
    const double d = std::max(length(s.point.at - world), 0.001);
    const V3 l = (s.point.at - world) * (1 / d);
    const double f = std::max(0.0, 1 - d / s.point.radius);
    c = c + s.point.colour * (2 * std::max(0.0, dot(n, l)) * f * f);
  }
  return c;
}

// The simple per-pixel model. The sun uses wrapped diffuse: (t + 0.3) * 0.769230783 is (t + 0.3) /
// 1.3, which gives 1 at t = 1 and reaches zero only at t = -0.3. Its sheen is added only when the
// surface faces the sun (t >= 0).
V3 shade(const Scene& s, V3 albedo, V3 world, V3 n) {
  const V3 v = normalise(s.eye - world);
  const double t = dot(n, s.toward);
  V3 diffuse = s.directional * std::max(0.0, (t + 0.3) * 0.769230783);
  V3 sheen;
  if (t >= 0) {
    sheen = s.directional * (std::pow(std::max(0.0, dot(n, normalise(s.toward + v))), 40) * 0.1);
  }
  // The point light joins the lamps at the front and gets the same (1 − x²)² falloff as them,
  // unlike lightOn's (1 − d/r)².
  std::vector<Light> lights = s.lamps;
  if (s.point.radius > 0) lights.insert(lights.begin(), s.point);
  for (const Light& light : lights) {
    const double d = length(light.at - world);
    const V3 l = (light.at - world) * (1 / d);
    // x is clamped, so beyond the radius f is 0. At half the radius, f = 0.75² = 0.5625.
    const double x = clamp01(d / light.radius);
    const double f = (1 - x * x) * (1 - x * x);
    diffuse = diffuse + light.colour * (2 * std::max(0.0, (dot(n, l) + 0.25) * 0.8) * f);
    sheen =
        sheen + light.colour * (std::pow(std::max(0.0, dot(n, normalise(l + v))), 32) * 0.16 * f);
  }
  // The ambient tint follows the normal's up part: 0.80, 0.76, 0.74 facing straight down, and
  // 1.10, 1.10, 1.14 facing straight up.
  const V3 sky = mix(V3{0.80, 0.76, 0.74}, V3{1.10, 1.10, 1.14}, n.y * 0.5 + 0.5);
  // Darkens sides and undersides near the ground. With n.y ≤ 0 and world.y ≤ 0 the factor is 0.8.
  // It rises to 1 by world.y = 0.32 or as n.y reaches 1.
  const double low = mix(1, mix(0.8, 1.0, smoothstep(0, 0.32, world.y)), clamp01(1 - n.y));
  return albedo * (s.ambient * sky + diffuse) * low + sheen;
}

V3 shoulder(V3 c) {
  return each(c, [](double v) {
    return std::min(v, 0.82) + (1 - std::exp(-std::max(v - 0.82, 0.0) * 5.5555553)) * 0.18;
  });
}

// The cartoon look with the sun unshadowed, no point light or lamps and no fog; a flat
// surface has no change of t across pixels, so the band edge is at its sharpest.
V3 cartoon(const Scene& s, V3 albedo, V3 n) {
  const double t = dot(n, normalise(s.toward));
  const double a = 0.002;
  // a is the half-width of the band edge: amount goes from 0 to 1 between t = 0.038 and t = 0.042.
  const double amount = smoothstep(0.04 - a, 0.04 + a, t);
  const V3 bright = s.ambient + s.directional * 0.72;
  // The shadowed band keeps a fifth of the sun and is tinted toward blue.
  const V3 dark = (s.ambient + s.directional * 0.2) * V3{0.90, 0.92, 1.06};
  const V3 light = mix(dark, bright, amount) +
                   s.directional * (0.1 * amount * smoothstep(0.78 - a, 0.78 + a, t));
  const V3 c = albedo * light;
  // Mixing with t = 1.2 pushes each channel 20% further from its grey, which raises saturation.
  // The result is then clamped to [0, 1].
  return each(mix(V3{luma(c), luma(c), luma(c)}, c, 1.2), clamp01);
}

// One light under Cook-Torrance: GGX distribution, Schlick Fresnel and Schlick-GGX visibility with
// k = alpha / 2. The 1 / (4 · nl · nv) denominator is folded into G as 0.25. A light behind the
// surface (nl ≤ 0) adds nothing, and nv is floored at 1e-4.
V3 lightFrom(V3 l, V3 radiance, V3 n, V3 v, V3 diffuse, V3 f0, double alpha) {
  const double nl = dot(n, l);
  if (nl <= 0) return {};
  const V3 h = normalise(l + v);
  const double schlick = std::pow(1 - clamp01(dot(v, h)), 5);
  const V3 F = f0 + (V3{1, 1, 1} - f0) * schlick;
  const double nh = clamp01(dot(n, h));
  const double q = nh * nh * (alpha * alpha - 1) + 1;
  const double D = alpha * alpha / (M_PI * q * q);
  const double k = alpha / 2;
  const double G = 0.25 / ((std::max(dot(n, v), 1e-4) * (1 - k) + k) * (nl * (1 - k) + k));
  return ((V3{1, 1, 1} - F) * diffuse * (1 / M_PI) + F * (D * G)) * radiance * nl;
}

// Above the horizon the colour blends bottom to top by sqrt(d.y). Below it, the colour blends
// toward 0.6 × ambient and reaches it at d.y = −0.4.
V3 skyAt(const Scene& s, V3 d) {
  const V3 bottom = toLinear(s.skyBottom), amb = toLinear(s.ambient);
  const V3 c = d.y >= 0 ? mix(bottom, toLinear(s.skyTop), std::sqrt(clamp01(d.y)))
                        : mix(bottom, amb * 0.6, clamp01(-2.5 * d.y));
  return c + amb * 0.5;
}

// A closed-form approximation of the pre-integrated environment BRDF. It returns f0 · A + B from
// roughness and n·v.
V3 envBRDF(V3 f0, double rough, double nv) {
  const double r[4] = {rough * -1 + 1, rough * -0.0275 + 0.0425, rough * -0.572 + 1.04,
                       rough * 0.022 - 0.04};
  const double a = std::min(r[0] * r[0], std::exp2(-9.28 * nv)) * r[0] + r[1];
  const double A = -1.04 * a + r[2], B = 1.04 * a + r[3];
  return f0 * A + B;
}

// A rational fit of the ACES filmic curve, clamped to [0, 1].
V3 aces(V3 x) {
  return each(
      x, [](double v) { return clamp01(v * (2.51 * v + 0.03) / (v * (2.43 * v + 0.59) + 0.14)); });
}

// The physical model under the sun alone (no shadows, point light or lamps), with uniform
// fog when the scene has some.
V3 physical(const Scene& s, const Surface& m, V3 world, double& alphaOut) {
  const V3 n = m.normal;
  const V3 albedo = toLinear(m.colour);
  // Roughness is clamped to at least 0.045, so alpha is at least about 0.002 and D stays finite.
  const double metal = clamp01(m.metal), rough = std::clamp(m.rough, 0.045, 1.0);
  const double alpha = rough * rough;
  const V3 v = normalise(s.eye - world);
  // Dielectrics reflect 4% head-on, and metals take their albedo as f0, while their diffuse share
  // falls by (1 − metal).
  const V3 f0 = mix(V3{0.04, 0.04, 0.04}, albedo, metal);
  const V3 diffuse = albedo * (1 - metal);
  V3 L = lightFrom(normalise(s.toward), toLinear(s.directional) * 3, n, v, diffuse, f0, alpha);
  const V3 around = (toLinear(s.skyTop) + toLinear(s.skyBottom)) * 0.5 + toLinear(s.ambient) * 0.5;
  const V3 reflected = v * -1 + n * (2 * dot(n, v));
  // Ambient diffuse scales from 0.75 facing down to 1.15 facing up. The specular term blends the
  // sharp sky reflection toward the sky average as alpha grows.
  L = L + diffuse * toLinear(s.ambient) * mix(0.75, 1.15, n.y * 0.5 + 0.5) +
      mix(skyAt(s, reflected), around, alpha) * envBRDF(f0, rough, std::max(dot(n, v), 1e-4));
  L = L + toLinear(m.emissive) * m.glow;
  if (s.fogDensity > 0) {
    const double d = length(world - s.eye);
    const V3 dir = (world - s.eye) * (1 / d);
    const double tr = std::exp(-s.fogDensity * d);
    // A forward-scattering Henyey-Greenstein shape with g = 0.55 (0.6975 = 1 − g², 1.3025 = 1 +
    // g², 1.1 = 2g). The sun therefore brightens fog seen toward it.
    const double phase =
        0.6975 / std::pow(std::max(1.3025 - 1.1 * dot(dir, normalise(s.toward)), 0.001), 1.5);
    const V3 light = (toLinear(s.fogColour) + toLinear(s.directional) * (0.6 * phase)) * (1 - tr);
    // Beer-Lambert transmittance dims the surface, and fog light fills the rest: 1 − tr.
    L = L * tr + light;
  }
  // Only light whose luma after exposure is above 1 raises alpha, scaled by brightness. For
  // example, luma 1.5 at brightness 1 gives alpha 1.5.
  alphaOut = 1 + std::max(luma(L * s.exposure) - 1, 0.0) * s.brightness;
  return toScreen(aces(L * s.exposure));
}

// What a flat hd quad shows at `world`, and its alpha.
V3 expected(const Scene& s, const Surface& m, V3 world, double& alpha) {
  alpha = 1;
  V3 c;
  // Per-vertex lighting is checked first, so it overrides the physical model and the look, and the
  // physical model wins over the cartoon look. Channels are capped at 1 here.
  if (s.perPixel < 0.5) {
    c = each(m.colour * lightOn(s, world, m.normal), [](double v) { return std::min(v, 1.0); });
  } else if (s.physical > 0.5) {
    c = physical(s, m, world, alpha);
  } else if (s.look > 1.5) {
    c = cartoon(s, m.colour, m.normal);
  } else {
    c = shoulder(shade(s, m.colour, world, m.normal));
  }
  // Brightness scales the colour of every model but not alpha.
  return c * s.brightness;
}

// ---- Drawing the same on llvmpipe ----

void put(Float4& to, V3 v, double w = 0) {
  to[0] = static_cast<float>(v.x);
  to[1] = static_cast<float>(v.y);
  to[2] = static_cast<float>(v.z);
  to[3] = static_cast<float>(w);
}

// The vertex and fragment stages get the same lights. Point and lamp radii ride in w, and flags
// are passed as floats compared against 0.5 and 1.5.
void fill(const Scene& s, VsParams& vs, FsParams& fs) {
  vs.viewProj = kIdentity;
  put(vs.ambient, s.ambient);
  put(fs.ambient, s.ambient);
  put(vs.toward, s.toward);
  put(fs.toward, s.toward);
  put(vs.directional, s.directional);
  put(fs.directional, s.directional);
  put(vs.point, s.point.at, s.point.radius);
  put(fs.point, s.point.at, s.point.radius);
  put(vs.pointColor, s.point.colour);
  put(fs.pointColor, s.point.colour);
  vs.vopts[0] = static_cast<float>(s.perPixel);
  put(fs.eye, s.eye, 1);
  fs.opts[0] = static_cast<float>(s.brightness);
  fs.opts[1] = static_cast<float>(s.perPixel);
  fs.opts[2] = static_cast<float>(s.physical);
  fs.opts[3] = static_cast<float>(s.exposure);
  put(fs.skyTop, s.skyTop);
  put(fs.skyBottom, s.skyBottom);
  for (std::size_t i = 0; i < s.lamps.size(); i++) {
    put(fs.lampAt[i], s.lamps[i].at, s.lamps[i].radius);
    put(fs.lampColour[i], s.lamps[i].colour);
  }
  fs.counts[0] = static_cast<float>(s.lamps.size());
  fs.fog[0] = static_cast<float>(s.fogDensity);
  put(fs.fogColour, s.fogColour);
  fs.lampShadowOf[0] = fs.lampShadowOf[1] = -1;
  fs.looks[0] = static_cast<float>(s.look);
}

constexpr int kSize = 16;

// The quad covers the target with viewProj the identity, so a pixel's world position is its
// clip position at z = 0.
V3 worldAt(int px, int py) {
  // Pixel centres mapped to clip space, with row 0 at the top. For example, pixel (3, 3) gives
  // (3.5/8 − 1, 1 − 3.5/8) = (−0.5625, 0.5625).
  return {(px + 0.5) / (kSize / 2) - 1, 1 - (py + 0.5) / (kSize / 2), 0};
}

// Two triangles cover the clip square. Every vertex carries the same normal, colour and material,
// so the whole quad is flat.
std::vector<HdVertex> quad(const Surface& m) {
  auto v = [&](float x, float y) {
    HdVertex out;
    out.pos[0] = x;
    out.pos[1] = y;
    out.normal[0] = static_cast<float>(m.normal.x);
    out.normal[1] = static_cast<float>(m.normal.y);
    out.normal[2] = static_cast<float>(m.normal.z);
    out.color[0] = static_cast<float>(m.colour.x);
    out.color[1] = static_cast<float>(m.colour.y);
    out.color[2] = static_cast<float>(m.colour.z);
    out.mat[0] = static_cast<float>(m.metal);
    out.mat[1] = static_cast<float>(m.rough);
    out.mat[2] = static_cast<float>(m.glow);
    out.emissive[0] = static_cast<float>(m.emissive.x);
    out.emissive[1] = static_cast<float>(m.emissive.y);
    out.emissive[2] = static_cast<float>(m.emissive.z);
    return out;
  };
  return {v(-1, 1), v(1, 1), v(1, -1), v(-1, 1), v(1, -1), v(-1, -1)};
}

class Shading : public testing::RendererTest {
 protected:
  // Draws the quad into an RGBA8 target (or a four-sample RGBA16F one resolved) and gives
  // what was read back, 4 floats a pixel.
  std::vector<float> draw(const Scene& s, const Surface& m, bool modern) {
    testing::TestTarget target =
        modern ? testing::makeTarget(kSize, kSize, modernFormat, true, modernSamples)
               : testing::makeTarget(kSize, kSize, gfx::PixelFormat::kRgba8, true);
    const auto vertices = quad(m);
    const gfx::Buffer buffer = testing::vertexBuffer(vertices);
    VsParams vs;
    FsParams fs;
    fill(s, vs, fs);
    // Cleared to transparent black, so any pixel the quad misses reads as zero.
    testing::beginTarget(target, {0, 0, 0, 0});
    testing::drawProgram(renderer, Renderer::kHd,
                         modern ? Renderer::kModernTarget : Renderer::kMidTarget, 2,
                         testing::litBindings(renderer, buffer), {&vs, &fs}, 6);
    gfx::endPass();
    std::vector<float> out;
    if (modern) {
      out = testing::readColourFloats(target);
    } else {
      // RGBA8 bytes are mapped to [0, 1], so a tolerance of 2/255 means two levels.
      for (std::uint8_t b : testing::readColour(target)) out.push_back(b / 255.0f);
    }
    gfx::destroyBuffer(buffer);
    testing::releaseTarget(target);
    return out;
  }
};

Scene daylight() {
  Scene s;
  s.ambient = {0.25, 0.27, 0.32};
  s.toward = normalise({0.4, 0.8, 0.45});
  s.directional = {0.8, 0.74, 0.66};
  s.eye = {0.2, 0.6, 3};
  s.skyTop = {0.35, 0.55, 0.9};
  s.skyBottom = {0.75, 0.8, 0.85};
  s.fogColour = {0.6, 0.62, 0.66};
  return s;
}

Surface clay() {
  Surface m;
  m.colour = {0.7, 0.45, 0.3};
  m.normal = normalise({0.2, 0.5, 0.85});
  m.rough = 0.55;
  return m;
}

TEST_F(Shading, agrees_with_the_reference_model_within_two_levels) {
  struct Case {
    const char* name;
    std::function<void(Scene&, Surface&)> change;
  };
  const Case cases[] = {
      {"per-vertex light",
       [](Scene& s, Surface&) {
         s.perPixel = 0;
         s.brightness = 0.9;
       }},
      {"simple, sun", [](Scene&, Surface&) {}},
      {"simple, point light",
       [](Scene& s, Surface&) {
         s.point = {{0.3, 0.4, 0.9}, 2.5, {1.0, 0.6, 0.3}};
       }},
      {"simple, one lamp",
       [](Scene& s, Surface&) {
         s.lamps = {{{-0.4, 0.2, 0.7}, 2.0, {0.3, 0.6, 1.0}}};
       }},
      {"simple, shoulder above 0.82",
       [](Scene& s, Surface& m) {
         s.directional = {1.0, 0.95, 0.9};
         m.colour = {0.85, 0.8, 0.75};
       }},
      {"cartoon, lit with its highlight",
       [](Scene& s, Surface& m) {
         s.look = 2;
         m.normal = s.toward;
       }},
      {"cartoon, dark band",
       [](Scene& s, Surface& m) {
         s.look = 2;
         // dot(n, toward) ≈ −0.228, well below the 0.038 band edge, so this face is fully in the
         // dark band.
         m.normal = normalise({-0.8, -0.2, 0.56});
       }},
      {"physical, sun, exposure 1", [](Scene& s, Surface&) { s.physical = 1; }},
      {"physical, sun, exposure 2, metal",
       [](Scene& s, Surface& m) {
         s.physical = 1;
         s.exposure = 2;
         m.metal = 0.7;
         m.rough = 0.3;
       }},
      {"physical, uniform fog",
       [](Scene& s, Surface&) {
         s.physical = 1;
         s.fogDensity = 0.3;
       }},
  };
  // One pixel in each quadrant, so world.x and world.y differ in sign among them.
  const int pixels[][2] = {{3, 3}, {12, 4}, {5, 11}, {10, 13}};
  for (const Case& c : cases) {
    Scene s = daylight();
    Surface m = clay();
    c.change(s, m);
    const auto read = draw(s, m, false);
    for (const auto& p : pixels) {
      double alpha = 0;
      const V3 want = expected(s, m, worldAt(p[0], p[1]), alpha);
      // Rows are laid out top to bottom, 4 floats a pixel. For example, (12, 4) starts at (4 · 16
      // + 12) · 4 = 304.
      const float* got = &read[(p[1] * kSize + p[0]) * 4];
      const double wants[3] = {want.x, want.y, want.z};
      for (int ch = 0; ch < 3; ch++) {
        // The reference is capped at 1 because RGBA8 saturates there.
        EXPECT_NEAR(got[ch], std::min(wants[ch], 1.0), 2.0 / 255)
            << c.name << " at " << p[0] << ", " << p[1] << " channel " << ch;
      }
    }
  }
}

// Uses the RGBA16F target, since RGBA8 cannot hold alpha above 1.
TEST_F(Shading, keeps_light_above_one_in_alpha_only_in_the_physical_model) {
  struct Case {
    const char* name;
    double physical, look, glow;
    double alpha;
  };
  // Black under no light but a glow of 1.5 white: linear light of luma 1.5.
  const Case cases[] = {
      {"physical, luma 1.5 at exposure 1", 1, 0, 1.5, 1.5},
      {"simple model", 0, 0, 1.5, 1},
      {"cartoon look", 0, 2, 1.5, 1},
  };
  for (const Case& c : cases) {
    Scene s = daylight();
    s.physical = c.physical;
    s.look = c.look;
    Surface m = clay();
    m.glow = c.glow;
    m.emissive = {1, 1, 1};
    if (c.physical > 0) {
      // With every light and the albedo at zero, only the glow remains: L = 1.5 in each channel,
      // luma 1.5, which at exposure 1 gives alpha 1.5.
      s.ambient = s.directional = s.skyTop = s.skyBottom = {};
      m.colour = {};
    } else {
      s.directional = {3, 3, 3};  // far above 1 in the simple model too
    }
    const auto read = draw(s, m, true);
    // Pixel (8, 8) lies inside the quad. Offset (8 · 16 + 8) · 4 + 3 = 547 is its alpha.
    EXPECT_NEAR(read[(8 * kSize + 8) * 4 + 3], c.alpha, 1e-3) << c.name;
  }
}

}  // namespace
}  // namespace zoket
