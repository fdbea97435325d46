// The scene shading model in GLSL: the functions every lit fragment stage carries (simple
// model with its shoulder, cartoon and paper looks, physical model with sun cascades, lamp
// shadows and height fog). Written once; programs.cpp prepends it to each lit program.
#include "shells/desktop/render/programs.h"

namespace zoket {

// The GLSL shading code, kept as one raw string so the same text can be put ahead of each lit
// fragment stage. In lit(), opts.z above 0.5 picks the physical path, which adds sun and lamp
// shadows and fog, then ACES and gamma. Otherwise looks.x above 1.5 picks the cartoon or paper
// look, and anything else gets the simple model with its shoulder. The sun map holds three cascade
// tiles side by side, so inCascade divides x by 3: cascade 1 at u.x 0.5 reads (0.5 + 1) / 3 = 0.5.
// The lamp map is six faces wide and two lamps tall, the same layouts prepareShadows grows.
const char* const kShadingGlsl = R"GLSL(
const float kPi = 3.14159265358979;
const vec3 kLuma = vec3(0.2126, 0.7152, 0.0722);

float luma(vec3 c) { return dot(c, kLuma); }
vec3 toLinear(vec3 c) { return pow(max(c, vec3(0.0)), vec3(2.2)); }
vec3 toScreen(vec3 c) { return pow(max(c, vec3(0.0)), vec3(0.4545454680919647)); }

// smoothstep that also runs from a higher edge to a lower one, as the model asks in places.
float smoothAcross(float a, float b, float x) {
  float t = clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// (1 - clamp(d / radius)^2)^2, the falloff of point lights and lamps.
float falloff(float d, float radius) {
  float x = clamp(d / max(radius, 1e-6), 0.0, 1.0);
  float f = 1.0 - x * x;
  return f * f;
}

vec3 lightOn(vec3 world, vec3 n) {
  return lightOnWith(fp.ambient.rgb, fp.toward.xyz, fp.directional.rgb, fp.point,
                     fp.pointColor.rgb, world, n);
}

// ---- Simple model ----

void addSimple(vec4 at, vec3 colour, vec3 world, vec3 n, vec3 v, inout vec3 diffuse,
               inout vec3 sheen) {
  vec3 to = at.xyz - world;
  float d = max(length(to), 1e-6);
  vec3 l = to / d;
  float f = falloff(d, at.w);
  diffuse += colour * 2.0 * max(0.0, (dot(n, l) + 0.25) * 0.8) * f;
  sheen += colour * pow(max(0.0, dot(n, normalize(l + v))), 32.0) * 0.16 * f;
}

vec3 shade(vec3 albedo, vec3 world, vec3 n) {
  vec3 v = normalize(fp.eye.xyz - world);
  float t = dot(n, fp.toward.xyz);
  vec3 diffuse = fp.directional.rgb * max(0.0, (t + 0.3) * 0.769230783);
  vec3 sheen = vec3(0.0);
  if (t >= 0.0) {
    sheen = fp.directional.rgb * pow(max(0.0, dot(n, normalize(fp.toward.xyz + v))), 40.0) * 0.1;
  }
  if (fp.point.w > 0.0) addSimple(fp.point, fp.pointColor.rgb, world, n, v, diffuse, sheen);
  int lamps = int(fp.counts.x);
  for (int i = 0; i < 16 && i < lamps; i++) {
    addSimple(fp.lampAt[i], fp.lampColour[i].rgb, world, n, v, diffuse, sheen);
  }
  vec3 sky = mix(vec3(0.80, 0.76, 0.74), vec3(1.10, 1.10, 1.14), n.y * 0.5 + 0.5);
  float low = mix(1.0, mix(0.8, 1.0, smoothstep(0.0, 0.32, world.y)), clamp(1.0 - n.y, 0.0, 1.0));
  return albedo * (fp.ambient.rgb * sky + diffuse) * low + sheen;
}

vec3 shoulder(vec3 c) {
  return min(c, vec3(0.82)) + (1.0 - exp(-max(c - 0.82, vec3(0.0)) * 5.5555553)) * 0.18;
}

// ---- Fog ----

float fogThick(float y) {
  return fp.fog.y > 0.0 ? fp.fog.x * exp(-max(y, 0.0) / fp.fog.y) : fp.fog.x;
}

// Optical depth of a ray of length d from e along dir.
float fogDepth(vec3 e, vec3 dir, float d) {
  if (fp.fog.y <= 0.0) return fp.fog.x * d;
  float k = clamp(dir.y * d / fp.fog.y, -30.0, 30.0);
  float g = abs(k) < 0.001 ? 1.0 - 0.5 * k : (1.0 - exp(-k)) / k;
  return fogThick(e.y) * d * g;
}

// ---- Sun shadows ----

int cascadeOf(vec3 world) {
  float dist = length(world - fp.eye.xyz);
  if (dist < fp.shadowSplits.x) return 0;
  if (dist < fp.shadowSplits.y) return 1;
  if (dist < fp.shadowSplits.z) return 2;
  return 3;
}

// The top-down map position (x, y) and compared depth of a point in cascade c.
vec3 inCascade(vec3 world, int c) {
  vec4 p = vec4(world, 1.0) * fp.shadowViewProj[c];
  vec3 u = p.xyz / p.w * 0.5 + 0.5;
  return vec3((u.x + float(c)) / 3.0, 1.0 - u.y, u.z - fp.shadowBias[c]);
}

float sunLit(vec3 world, vec3 n) {
  int c = cascadeOf(world);
  if (fp.shadow.x < 0.5 || c == 3) return 1.0;
  vec3 p = inCascade(world + n * fp.shadowNormal[c], c);
  if (p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
  vec2 t = vec2(fp.shadow.y / 3.0, fp.shadow.y);
  vec2 lo = vec2(float(c) / 3.0, 0.0) + 2.5 * t;
  vec2 hi = vec2(float(c + 1) / 3.0, 1.0) - 2.5 * t;
  float sum = 0.0;
  for (int i = -2; i <= 2; i++) {
    for (int j = -2; j <= 2; j++) {
      sum += targetCompare(shadowMap, clamp(p.xy + vec2(i, j) * t, lo, hi), p.z);
    }
  }
  float z = fp.shadowSplits.z;
  float dist = length(world - fp.eye.xyz);
  return mix(sum / 25.0, 1.0, clamp((dist - 0.85 * z) / (0.15 * z), 0.0, 1.0));
}

float sunSees(vec3 world) {
  int c = cascadeOf(world);
  if (c == 3) return 1.0;
  vec3 p = inCascade(world, c);
  if (p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
  return targetCompare(shadowMap, p.xy, p.z);
}

// ---- Lamp shadows ----

float lampLit(int slot, vec3 world, vec3 n) {
  int i = int(slot == 0 ? fp.lampShadowOf.x : fp.lampShadowOf.y);
  if (i < 0 || i >= 16) return 1.0;
  float range = fp.lampAt[i].w;
  float near = min(0.25, range * 0.1);
  vec3 v = world - fp.lampAt[i].xyz;
  v += n * (0.01 * length(v) + 0.01);
  vec3 a = abs(v);
  int face;
  vec3 forward;
  vec3 up = vec3(0.0, 1.0, 0.0);
  if (a.x >= a.y && a.x >= a.z) {
    face = v.x >= 0.0 ? 0 : 1;
    forward = vec3(sign(v.x) == 0.0 ? 1.0 : sign(v.x), 0.0, 0.0);
  } else if (a.y >= a.z) {
    face = v.y >= 0.0 ? 2 : 3;
    forward = vec3(0.0, face == 2 ? 1.0 : -1.0, 0.0);
    up = vec3(0.0, 0.0, face == 2 ? -1.0 : 1.0);
  } else {
    face = v.z >= 0.0 ? 4 : 5;
    forward = vec3(0.0, 0.0, face == 4 ? 1.0 : -1.0);
  }
  float z = dot(v, forward);
  if (z <= near || z >= range) return 1.0;
  // Read top-down like the sun's map, so each face matches the way it was drawn.
  vec2 local = vec2(dot(v, cross(forward, up)), -dot(v, up)) / z * 0.5 + 0.5;
  vec2 tile = vec2(1.0 / 6.0, 0.5);
  vec2 uv = (vec2(float(face), float(slot)) + local) * tile;
  float depth = 0.5 * ((range + near) / (range - near) -
                       2.0 * range * near / ((range - near) * (0.985 * z - 0.01))) + 0.5;
  vec2 t = tile * fp.lampShadowOf.z;
  vec2 lo = vec2(float(face), float(slot)) * tile + 1.5 * t;
  vec2 hi = vec2(float(face + 1), float(slot + 1)) * tile - 1.5 * t;
  float sum = 0.0;
  for (int i2 = -1; i2 <= 1; i2++) {
    for (int j = -1; j <= 1; j++) {
      sum += targetCompare(lampMap, clamp(uv + vec2(i2, j) * t, lo, hi), depth);
    }
  }
  return sum / 9.0;
}

// ---- Sun and lamps in fog ----

float sunInFog(vec3 e, vec3 dir, float d, float through, vec2 pixel) {
  if (fp.shadow.x < 0.5 || fp.shadow.z < 0.5) return 1.0;
  int count = int(min(fp.shadow.z, 48.0));
  float far = min(d, fp.shadowSplits.z);
  float jitter = fract(52.98291778564453 * fract(dot(pixel, vec2(0.06711056, 0.00583715))));
  float weight = 0.0;
  float seen = 0.0;
  for (int i = 0; i < count; i++) {
    float s = (float(i) + jitter) / float(count) * far;
    float w = fogThick(e.y + dir.y * s) * exp(-fogDepth(e, dir, s));
    weight += w;
    seen += w * sunSees(e + dir * s);
  }
  float T = max(1.0 - through, 1e-4);
  float a = 1.0 - exp(-fogDepth(e, dir, far));
  float m = weight > 0.0 ? seen / weight : 1.0;
  return (a * m + max(T - a, 0.0)) / T;
}

// In-scattered light (rgb) and transmittance (a) of a ray through the fog.
vec4 fogLight(vec3 e, vec3 dir, float d, vec2 pixel) {
  float tr = exp(-fogDepth(e, dir, d));
  float phase = 0.6975 / pow(max(1.3025 - 1.1 * dot(dir, normalize(fp.toward.xyz)), 0.001), 1.5);
  vec3 light = (toLinear(fp.fogColour.rgb) +
                toLinear(fp.directional.rgb) * 0.6 * phase * sunInFog(e, dir, d, tr, pixel)) *
               (1.0 - tr);
  int lamps = int(fp.counts.x);
  for (int i = 0; i < 16 && i < lamps; i++) {
    vec3 w = e - fp.lampAt[i].xyz;
    float a = dot(w, dir);
    float h = sqrt(max(dot(w, w) - a * a, 0.0));
    float hh = max(h, 0.06);
    float r = clamp(1.0 - h / max(fp.lampAt[i].w, 0.01), 0.0, 1.0);
    light += fp.lampColour[i].rgb * 0.477464825 * (atan((d + a) / hh) - atan(a / hh)) / hh *
             fogThick(fp.lampAt[i].y) * r * r * exp(-fogDepth(e, dir, clamp(-a, 0.0, d))) *
             fp.fog.z;
  }
  return vec4(light, tr);
}

vec3 fogged(vec3 linear, vec3 world, vec2 pixel) {
  if (fp.fog.x <= 0.0) return linear;
  vec3 to = world - fp.eye.xyz;
  float d = length(to);
  vec4 fl = fogLight(fp.eye.xyz, to / max(d, 1e-6), d, pixel);
  return linear * fl.a + fl.rgb;
}

// ---- Cartoon and paper ----

float grainHash(vec2 p) {
  vec3 h = fract(p.xyx * 0.1031);
  h += dot(h, h.yzx + 33.33);
  return fract((h.x + h.y) * h.z);
}

float grainNoise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(grainHash(i), grainHash(i + vec2(1.0, 0.0)), u.x),
             mix(grainHash(i + vec2(0.0, 1.0)), grainHash(i + vec2(1.0, 1.0)), u.x), u.y);
}

float grainOctave(vec2 q) {
  vec2 r1 = vec2(0.8 * q.x + 0.6 * q.y, 0.8 * q.y - 0.6 * q.x);
  vec2 r2 = vec2(0.6 * q.x - 0.8 * q.y, 0.6 * q.y + 0.8 * q.x);
  float streaks = max(smoothstep(0.86, 0.95, grainNoise(r1 * vec2(0.3, 1.0) + 31.0)),
                      smoothstep(0.86, 0.95, grainNoise(r2 * vec2(0.3, 1.0) + 57.0)));
  return (grainNoise(q) - 0.5) * 0.6 + 0.5 * streaks;
}

float grainCard(vec2 p, float px) {
  float level = clamp(log2(0.25 / max(px, 1e-6)), 5.3, 9.2);
  float whole = floor(level);
  return mix(grainOctave(p * exp2(whole)), grainOctave(p * exp2(whole + 1.0) + 17.0),
             level - whole);
}

float lookGrain(vec3 at) {
  vec3 dx = ddx(at);
  vec3 dy = ddy(at);
  vec3 w = pow(abs(normalize(cross(dx, dy))), vec3(4.0));
  w /= max(w.x + w.y + w.z, 1e-6);
  float px = max(length(dx), length(dy));
  return grainCard(at.yz, px) * w.x + grainCard(at.xz + 7.3, px) * w.y +
         grainCard(at.xy + 3.1, px) * w.z;
}

vec3 looked(vec3 albedo, vec3 world, vec3 n, vec3 grainAt) {
  bool paper = fp.looks.x > 2.5;
  float t = dot(n, normalize(fp.toward.xyz));
  float a = clamp(fwidth(t) * 0.75, 0.002, 0.2);
  float s = sunLit(world, n);
  vec3 dir = fp.directional.rgb;
  vec3 bright = fp.ambient.rgb + dir * 0.72;
  vec3 light;
  if (paper) {
    float amount = smoothstep(-0.2, 0.35, t) * mix(0.55, 1.0, s);
    vec3 dark = fp.ambient.rgb + dir * 0.45;
    light = mix(dark, bright, amount) * (0.94 + 0.06 * clamp(t, 0.0, 1.0));
  } else {
    float amount = smoothstep(0.04 - a, 0.04 + a, t) * smoothstep(0.4, 0.6, s);
    vec3 dark = (fp.ambient.rgb + dir * 0.2) * vec3(0.90, 0.92, 1.06);
    light = mix(dark, bright, amount) + dir * 0.1 * amount * smoothstep(0.78 - a, 0.78 + a, t);
  }
  int lamps = int(fp.counts.x);
  for (int i = -1; i < 16 && i < lamps; i++) {
    vec4 at = i < 0 ? fp.point : fp.lampAt[i];
    vec3 colour = i < 0 ? fp.pointColor.rgb : fp.lampColour[i].rgb;
    if (i < 0 && at.w <= 0.0) continue;
    vec3 to = at.xyz - world;
    float d = max(length(to), 1e-6);
    float f = falloff(d, at.w);
    float c = dot(n, to / d);
    light += colour * (paper ? smoothstep(-0.2, 0.4, c) * f * 1.4
                             : step(0.05, c) * smoothstep(0.18, 0.24, f) * 1.2);
  }
  vec3 c = albedo * light;
  if (paper) {
    c = mix(vec3(luma(c)), c, 0.86) * vec3(1.04, 1.0, 0.93) * (1.0 + 0.045 * lookGrain(grainAt));
  } else {
    c = mix(vec3(luma(c)), c, 1.2);
  }
  if (fp.fog.x > 0.0) {
    vec3 to = world - fp.eye.xyz;
    float d = length(to);
    c = mix(c, fp.fogColour.rgb, 1.0 - exp(-fogDepth(fp.eye.xyz, to / max(d, 1e-6), d)));
  }
  return clamp(c, 0.0, 1.0);
}

vec3 cartoonDetail(vec3 r, vec4 looks) {
  if (abs(looks.x - 2.0) > 0.5) return r;
  float L = luma(r);
  float m = L - 1.0;
  float e = clamp(fwidth(m), 0.01, 0.2);
  float flatTone = 1.0 + 0.07 * smoothstep(0.32 - e, 0.32 + e, m) -
               0.08 * smoothstep(0.32 - e, 0.32 + e, 1.0 - L);
  return mix(vec3(flatTone), r, clamp(looks.y, 0.0, 1.0));
}

// ---- Physical model ----

vec3 lightFrom(vec3 l, vec3 radiance, vec3 n, vec3 v, vec3 diffuse, vec3 f0, float alpha) {
  float nl = dot(n, l);
  if (nl <= 0.0) return vec3(0.0);
  vec3 h = normalize(l + v);
  vec3 F = f0 + (1.0 - f0) * pow(1.0 - clamp(dot(v, h), 0.0, 1.0), 5.0);
  float nh = clamp(dot(n, h), 0.0, 1.0);
  float q = nh * nh * (alpha * alpha - 1.0) + 1.0;
  float D = alpha * alpha / (kPi * q * q);
  float k = alpha / 2.0;
  float G = 0.25 / ((max(dot(n, v), 1e-4) * (1.0 - k) + k) * (nl * (1.0 - k) + k));
  return ((1.0 - F) * diffuse / kPi + F * D * G) * radiance * nl;
}

vec3 skyAt(vec3 d) {
  vec3 bottom = toLinear(fp.skyBottom.rgb);
  vec3 amb = toLinear(fp.ambient.rgb);
  vec3 c = d.y >= 0.0 ? mix(bottom, toLinear(fp.skyTop.rgb), sqrt(clamp(d.y, 0.0, 1.0)))
                      : mix(bottom, amb * 0.6, clamp(-2.5 * d.y, 0.0, 1.0));
  return c + amb * 0.5;
}

vec3 roomAt(vec3 d, float rough) {
  vec3 amb = toLinear(fp.ambient.rgb);
  vec3 lights = max(min(fp.lampColour[0].rgb + fp.lampColour[1].rgb, vec3(5.0)), amb * 4.0);
  float q = rough * 0.3;
  vec3 floorColour = amb * mix(0.3, 0.75, pow(clamp(1.0 + d.y, 0.0, 1.0), 8.0));
  float band = abs(fract(d.x / (abs(d.z) + 0.6) * 1.5) - 0.5);
  vec3 wall = amb * (0.45 + 0.9 * smoothstep(0.0, 0.5, d.y)) *
                  mix(0.55, 1.0, smoothstep(0.03, q + 0.102, band)) + lights * 0.05;
  vec3 lower = mix(floorColour, wall, smoothstep(-0.012 - q, 0.012 + q, d.y));
  float stripe = abs(fract(d.x / max(d.y, 0.2) * 0.6) - 0.5);
  vec3 ceiling = amb * 0.3 + lights * smoothAcross(q + 0.112, 0.05, stripe) * 1.3 *
                                 (1.0 - rough) * (1.0 - rough);
  return mix(lower, ceiling, smoothstep(0.408 - q, q + 0.512, d.y));
}

vec3 envAt(vec3 d, float rough) {
  return fp.fog.w > 0.0 ? mix(skyAt(d), roomAt(d, rough), fp.fog.w) : skyAt(d);
}

vec3 envBRDF(vec3 f0, float rough, float nv) {
  vec4 r = rough * vec4(-1.0, -0.0275, -0.572, 0.022) + vec4(1.0, 0.0425, 1.04, -0.04);
  float a = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
  vec2 ab = vec2(-1.04, 1.04) * a + r.zw;
  return f0 * ab.x + ab.y;
}

vec3 aces(vec3 x) {
  return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 physicalShade(vec3 colour, vec4 mat, vec3 emissive, vec3 world, vec3 n, float sun,
                   vec2 lamps) {
  vec3 albedo = toLinear(colour);
  float metal = clamp(mat.x, 0.0, 1.0);
  float rough = clamp(mat.y, 0.045, 1.0);
  float alpha = rough * rough;
  vec3 v = normalize(fp.eye.xyz - world);
  vec3 f0 = mix(vec3(0.04), albedo, metal);
  vec3 diffuse = albedo * (1.0 - metal);
  vec3 L = lightFrom(normalize(fp.toward.xyz), toLinear(fp.directional.rgb) * 3.0 * sun, n, v,
                     diffuse, f0, alpha);
  if (fp.point.w > 0.0) {
    vec3 to = fp.point.xyz - world;
    float d = max(length(to), 1e-6);
    float x = clamp(d / fp.point.w, 0.0, 1.0);
    float f = 1.0 - x * x;
    L += lightFrom(to / d, toLinear(fp.pointColor.rgb) * 6.0 * f * f, n, v, diffuse, f0, alpha);
  }
  int count = int(fp.counts.x);
  for (int i = 0; i < 16 && i < count; i++) {
    vec3 to = fp.lampAt[i].xyz - world;
    float d = max(length(to), 1e-6);
    float x = clamp(d / max(fp.lampAt[i].w, 1e-6), 0.0, 1.0);
    float f = 1.0 - x * x;
    float shadow = float(i) == fp.lampShadowOf.x ? lamps.x
                   : float(i) == fp.lampShadowOf.y ? lamps.y : 1.0;
    vec3 radiance = fp.lampColour[i].rgb * 6.0 * f * f * shadow / max(d * d, 0.25);
    L += lightFrom(to / d, radiance, n, v, diffuse, f0, alpha);
  }
  vec3 amb = toLinear(fp.ambient.rgb);
  vec3 around = (toLinear(fp.skyTop.rgb) + toLinear(fp.skyBottom.rgb)) * 0.5 + amb * 0.5;
  L += diffuse * amb * mix(0.75, 1.15, n.y * 0.5 + 0.5) +
       mix(envAt(reflect(-v, n), rough), around, alpha) *
           envBRDF(f0, rough, max(dot(n, v), 1e-4));
  return L + toLinear(emissive) * mat.z;
}

vec3 physicalOut(vec3 L) { return toScreen(aces(L * fp.opts.w)); }
float overflow(vec3 L) { return max(luma(L * fp.opts.w) - 1.0, 0.0); }

// The lit colour; alpha is 1 plus the light above 1 that bloom keeps.
vec4 lit(vec3 colour, vec4 mat, vec3 glow, vec3 world, vec3 n, vec2 pixel, vec3 grainAt) {
  vec3 c;
  float over = 0.0;
  if (fp.opts.z > 0.5) {
    float s = sunLit(world, n);
    vec2 lamps = vec2(lampLit(0, world, n), lampLit(1, world, n));
    vec3 L = fogged(physicalShade(colour, mat, glow, world, n, s, lamps), world, pixel);
    c = physicalOut(L);
    over = overflow(L);
  } else if (fp.looks.x > 1.5) {
    c = looked(colour, world, n, grainAt);
  } else {
    c = shoulder(shade(colour, world, n));
  }
  return vec4(c * fp.opts.x, 1.0 + over * fp.opts.x);
}
)GLSL";

}  // namespace zoket
