// Fitting a camera's view: without an `area` the focal alone sets the view; with one, the
// area's width or height (or both, by `fit`) is kept in view and `align` places the spare room.
#include "engine/look/camera_fit.h"

#include "engine/core/hash.h"
#include "engine/look/cameras.h"

namespace vk {

using namespace literals;

namespace {

constexpr Num kLeastDistance = 41;    // 0.01 m
constexpr Num kThreeQuarters = 3072;  // a 4:3 screen's height over its width

Num clampOne(Num v) {
  return v < -kOne ? -kOne : v > kOne ? kOne : v;
}

}  // namespace

CameraFit fitCamera(const Props& camera, Num distance, Num aspect) {
  const Num focal = camera.num("focal"_h, 7094);
  const bool hasArea =
      camera.count("area"_h) >= 2 && camera.at("area"_h, 0, 0) > 0 && camera.at("area"_h, 1, 0) > 0;
  const u32 fit = camera.name("fit"_h, hasArea ? "contain"_h : "height"_h);
  const Num least = focal > kCameraLeastFocal ? focal : kCameraLeastFocal;
  if (distance < kLeastDistance) distance = kOne;
  if (aspect < kCameraLeastAspect) aspect = kCameraWideAspect;

  // The focal is given for the width of a 4:3 screen; this is its vertical focal.
  const Num vertical = divNum(least, kThreeQuarters);
  const Num shown = divNum(distance, vertical);
  if (!hasArea && fit == "height"_h) return {least, mulNum(aspect, shown), shown, 0, 0};

  // Without an area, what the focal shows on a 16:9 screen is kept.
  const Num areaHalfWidth =
      hasArea ? camera.at("area"_h, 0, 0) / 2 : mulNum(shown, kCameraWideAspect);
  const Num areaHalfHeight = hasArea ? camera.at("area"_h, 1, 0) / 2 : shown;
  const Num forWidth = divNum(areaHalfWidth, aspect);
  Num half;
  if (fit == "width"_h) {
    half = forWidth;
  } else if (fit == "height"_h) {
    half = areaHalfHeight;
  } else if (fit == "cover"_h) {
    half = areaHalfHeight < forWidth ? areaHalfHeight : forWidth;
  } else {
    half = areaHalfHeight > forWidth ? areaHalfHeight : forWidth;
  }
  CameraFit out;
  out.focal = divNum(distance, divNum(half, kThreeQuarters));
  out.halfWidth = mulNum(aspect, half);
  out.halfHeight = half;
  out.shiftX =
      wrapNeg(mulNum(clampOne(camera.at("align"_h, 0, 0)), wrapSub(out.halfWidth, areaHalfWidth)));
  out.shiftY = wrapNeg(mulNum(clampOne(camera.at("align"_h, 1, 0)), wrapSub(half, areaHalfHeight)));
  return out;
}

}  // namespace vk
