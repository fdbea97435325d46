// View preparation for the view modes 1 and 2: the view's rectangle, camera and projection,
// the scene constants of the programs (lights, lamps, fog, looks, ink) and the gradient sky.
// `Renderer::prepare` calls it once per view.
#include <algorithm>
#include <cmath>

#include "shells/desktop/render/renderer.h"

namespace zoket {
namespace {

// Fixed point with 4096 as one, as in the frame's fields.
float numFloat(vk::Num n) {
  return static_cast<float>(n) / 4096.0f;
}
float byteFloat(std::uint8_t b) {
  return static_cast<float>(b) / 255.0f;
}

// The w component is always 0.
void colour4(float (&to)[4], const std::uint8_t (&c)[3]) {
  setFloat4(to, byteFloat(c[0]), byteFloat(c[1]), byteFloat(c[2]), 0);
}

constexpr int kPaperLook = 3;
constexpr int kCartoonLook = 2;

}  // namespace

// drawLists must run first: the caster test, prepareShadows, prepareKept and prepareSplats all
// read the lists it fills. The view and projection built here feed the shadows and the splats.
void Renderer::prepareView(const vk::Frame& frame, bool modern, int x, int y, int width, int height,
                           ViewDraw& out) {
  // 1. The rectangle.
  out.x = x;
  out.y = y;
  out.width = width;
  out.height = height;

  // 2 and 3. The draw lists and their uploads; 4. whether anything casts a shadow.
  std::vector<const vk::Instance*> splatSets;
  drawLists(frame, modern, out, splatSets);
  // The additive run is not counted as a caster.
  const bool casters = out.hdRun.count != 0 || !out.surfaces.empty() || !out.keptMeshes.empty();

  // 5. Camera: rows of V are the rotation's columns, then the translation.
  const vk::Mat34& c = frame.view;
  Mat4 v = kIdentity;
  for (int row = 0; row < 3; ++row) {
    // This transposes the 3x3 part: V's entry (row, col) takes the placement's entry (col, row).
    for (int col = 0; col < 3; ++col) v.m[4 * row + col] = numFloat(c.m[3 * col + row]);
  }
  v.m[12] = numFloat(c.t.x);
  v.m[13] = numFloat(c.t.y);
  v.m[14] = numFloat(c.t.z);
  const float nearPlane = numFloat(frame.near);
  const float farPlane = numFloat(frame.far);
  // For example, focal 1.0 at 1600x900 gives yScale 1.333 and xScale 1.333/1.778 = 0.75.
  const float yScale = numFloat(frame.focal) * 4.0f / 3.0f;
  const float xScale = yScale / (static_cast<float>(width) / static_cast<float>(height));
  Mat4 p;
  p.m[0] = xScale;
  p.m[5] = yScale;
  // An OpenGL-style perspective in row-vector layout. p.m[11] = -1 puts -z into w, and depth maps
  // near to -1 and far to 1.
  p.m[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
  p.m[11] = -1;
  p.m[14] = 2 * farPlane * nearPlane / (nearPlane - farPlane);
  if (overrideCamera) {
    v = replaceView ? viewOverride : v * viewOverride;
    p = projectionOverride;
  }
  // Row vectors, so v applies first and then p.
  out.viewProj = v * p;
  out.vsBlock.viewProj = out.viewProj;
  out.vsBlock.world = kIdentity;

  // The eye: minus the translation row through the inverse of the 3x3 part.
  {
    const float* m = v.m;
    // With row vectors, a world point x maps to xR + t, so the eye, which maps to the origin, is
    // -tR⁻¹. A zero determinant gives the origin.
    const float a = m[0], b = m[1], cc = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9],
                i = m[10];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + cc * (d * h - e * g);
    const float r = det == 0 ? 0 : 1.0f / det;
    const float inv[9] = {(e * i - f * h) * r, (cc * h - b * i) * r, (b * f - cc * e) * r,
                          (f * g - d * i) * r, (a * i - cc * g) * r, (cc * d - a * f) * r,
                          (d * h - e * g) * r, (b * g - a * h) * r,  (a * e - b * d) * r};
    float eye[3];
    for (int col = 0; col < 3; ++col) {
      eye[col] = -(m[12] * inv[col] + m[13] * inv[3 + col] + m[14] * inv[6 + col]);
    }
    setFloat4(out.fsBlock.eye, eye[0], eye[1], eye[2], 1);
  }

  // Scene constants.
  const bool physicalLook = frame.physical != 0 && modern;
  // Once set here, lampLit stays set; nothing in this method clears it.
  if (physicalLook) lampLit = true;
  const bool cartoonOrPaper = modern && (frame.look == kCartoonLook || frame.look == kPaperLook);
  VsParams& vs = out.vsBlock;
  FsParams& fs = out.fsBlock;
  colour4(vs.ambient, frame.ambient);
  setFloat4(vs.toward, numFloat(frame.sun.x), numFloat(frame.sun.y), numFloat(frame.sun.z), 0);
  colour4(vs.directional, frame.sunColour);
  setFloat4(vs.point, numFloat(frame.pointPosition.x), numFloat(frame.pointPosition.y),
            numFloat(frame.pointPosition.z), numFloat(frame.pointRadius));
  colour4(vs.pointColor, frame.pointColour);
  std::copy_n(vs.ambient, 4, fs.ambient);
  std::copy_n(vs.toward, 4, fs.toward);
  std::copy_n(vs.directional, 4, fs.directional);
  std::copy_n(vs.point, 4, fs.point);
  std::copy_n(vs.pointColor, 4, fs.pointColor);
  setFloat4(vs.vopts, modern ? 1.0f : 0, static_cast<float>(width), static_cast<float>(height), 0);
  const float fade = byteFloat(frame.fade);
  setFloat4(fs.opts, fade, modern ? 1.0f : 0, physicalLook ? 1.0f : 0, numFloat(frame.exposure));
  colour4(fs.skyTop, frame.skyTop);
  colour4(fs.skyBottom, frame.skyBottom);

  // A negative count gives no lamps, and anything above kMaxLamps is cut to it.
  const int lamps = std::clamp(frame.lampCount, 0, vk::kMaxLamps);
  for (int l = 0; l < lamps; ++l) {
    const vk::Lamp& lamp = frame.lamps[l];
    setFloat4(fs.lampAt[l], numFloat(lamp.position.x), numFloat(lamp.position.y),
              numFloat(lamp.position.z), numFloat(lamp.radius));
    const float intensity = numFloat(lamp.intensity);
    for (int ch = 0; ch < 3; ++ch) {
      const float b = byteFloat(lamp.colour[ch]);
      // The physical look linearises with gamma 2.2 and multiplies by the intensity. Otherwise the
      // intensity is capped at 2. For example, byte 255 with intensity 3 gives 3.0 physical but
      // 2.0 otherwise.
      fs.lampColour[l][ch] =
          physicalLook ? std::pow(b, 2.2f) * intensity : b * std::min(intensity, 2.0f);
    }
    fs.lampColour[l][3] = 0;
  }
  setFloat4(fs.counts, static_cast<float>(lamps), 0, 0, 0);

  // Fog density is nonzero only in the cartoon, paper or physical looks; otherwise it is 0.
  const float density = frame.fog > 0 && (cartoonOrPaper || physicalLook) ? numFloat(frame.fog) : 0;
  setFloat4(fs.fog, density, numFloat(frame.fogHeight), numFloat(frame.fogGlow),
            numFloat(frame.reflectRoom));
  colour4(fs.fogColour, frame.fogColour);
  setFloat4(fs.looks, cartoonOrPaper ? static_cast<float>(frame.look) : 0, numFloat(frame.detail),
            0, 0);

  // Ink outlines, with the window's origin at the bottom left as GL has it.
  if (cartoonOrPaper && (frame.ink > 0 || frame.look == kPaperLook) && inkTarget()) {
    out.inkOn = 1;
    // Ink width scales with the target height against 1080, so ink 1.0 in a 2160-high target gives
    // 2.0.
    const float s = static_cast<float>(targetHeight) / 1080.0f;
    // For example, a view at y 0 and height 540 in a 1080-high target has yGl 540.
    const float yGl = static_cast<float>(targetHeight - y - height);
    setFloat4(out.inkBlock.inkParams, numFloat(frame.ink) * s, static_cast<float>(frame.look),
              nearPlane, farPlane);
    setFloat4(out.inkBlock.inkColour, byteFloat(frame.inkColour[0]) * fade,
              byteFloat(frame.inkColour[1]) * fade, byteFloat(frame.inkColour[2]) * fade,
              2.0f / (static_cast<float>(height) * yScale));
    setFloat4(out.inkBlock.inkView, static_cast<float>(x), yGl, static_cast<float>(width),
              static_cast<float>(height));
    setFloat4(out.inkBlock.inkMore, s, 1, fade, 0);
  }

  // The inverse of the full view-projection, including any override.
  fs.viewProjInv = inverse(out.viewProj);
  setFloat4(fs.lampShadowOf, -1, -1, 1.0f / 512.0f, 0);

  out.backdrop = frame.backdrop;
  // Backdrop 1 covers the view with two pixel-space triangles. Vertices on row 0 take the top
  // colour and those on row h take the bottom, both scaled by fade.
  if (frame.backdrop == 1) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float top[3] = {byteFloat(frame.skyTop[0]) * fade, byteFloat(frame.skyTop[1]) * fade,
                          byteFloat(frame.skyTop[2]) * fade};
    const float bottom[3] = {byteFloat(frame.skyBottom[0]) * fade,
                             byteFloat(frame.skyBottom[1]) * fade,
                             byteFloat(frame.skyBottom[2]) * fade};
    auto at = [&](float px, float py) {
      const float* col = py == 0 ? top : bottom;
      return PrimVertex{{px, py}, {col[0], col[1], col[2]}};
    };
    const std::vector<PrimVertex> sky = {at(0, 0), at(w, 0), at(w, h),
                                         at(0, 0), at(w, h), at(0, h)};
    out.skyRun = put(sky);
  }
  // Fog reaches the sky only in the physical look with positive fog.
  out.fogSky = physicalLook && frame.fog > 0 ? 1 : 0;

  // 6 and 7. Shadows, then the kept meshes' batches and drawings.
  out.proj = p;
  out.nearPlane = nearPlane;
  // Shadows receive the view matrix v, not viewProj, plus whether any caster exists.
  prepareShadows(frame, modern, v, casters, out);
  prepareKept(modern, out);

  // 8. The splat sets.
  prepareSplats(v, splatSets, frame, out);
}

}  // namespace zoket
