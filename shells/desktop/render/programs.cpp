// The GLSL 330 of the renderer's twenty programs, assembled from shared parts (uniform
// blocks, preludes, the shading model) and each program's own stages, with the vertex layout
// each program's pipelines use. Only OpenGL has sources; other backends have none.
#include "shells/desktop/render/programs.h"

#include <string>

#include "shells/desktop/render/renderer.h"

namespace zoket {

namespace {

// ---- Uniform blocks, laid out byte for byte like the renderer's records ----
// Matrices are row-major for row vectors: the GLSL writes p * M and nothing transposes.

const char* const kVersion = "#version 330 core\n";

const char* const kVsParamsText = R"GLSL(
layout(std140, row_major) uniform vs_params {
  mat4 viewProj;
  mat4 world;
  vec4 material;
  vec4 emissiveIn;
  vec4 skin;
  vec4 ambient;
  vec4 toward;
  vec4 directional;
  vec4 point;
  vec4 pointColor;
  vec4 vopts;
} vp;
)GLSL";

// Under std140 the vec4 arrays have a 16-byte stride, so this block is 9*16 + 2*256 + 3*16 + 64 +
// 3*64 + 6*16 = 1056 bytes. In the shown stages, opts.x scales every output colour, opts.y picks
// per-pixel light through PER_PIXEL and PER_VERTEX, looks.x > 1.5 sends tex and page to looked(),
// eye is the world-space eye, and viewProjInv takes fogsky's screen points back to world space.
const char* const kFsParamsText = R"GLSL(
layout(std140, row_major) uniform fs_params {
  vec4 ambient;
  vec4 toward;
  vec4 directional;
  vec4 point;
  vec4 pointColor;
  vec4 eye;
  vec4 opts;
  vec4 skyTop;
  vec4 skyBottom;
  vec4 lampAt[16];
  vec4 lampColour[16];
  vec4 counts;
  vec4 fog;
  vec4 fogColour;
  mat4 viewProjInv;
  mat4 shadowViewProj[3];
  vec4 shadow;
  vec4 shadowSplits;
  vec4 shadowBias;
  vec4 shadowNormal;
  vec4 lampShadowOf;
  vec4 looks;
} fp;
)GLSL";

// 64 bytes. In meshtex, has.x, has.y, has.z and has.w switch the colour, normal, rough and glow
// maps on when above 0.5. surfacing.y > 0.5 lays the picture over it. In surf and meshsurf,
// surfacing.x is the tile size (floored at 0.01) and mean divides the picture's colour (floored at
// 0.02).
const char* const kFsMaterialText = R"GLSL(
layout(std140, row_major) uniform fs_material {
  vec4 has;
  vec4 mapColour;
  vec4 mean;
  vec4 surfacing;
} fm;
)GLSL";

const char* const kFsPostText = R"GLSL(
layout(std140, row_major) uniform fs_post {
  vec4 post;
  vec4 stride;
  vec4 veil;
  vec4 finish;
  vec4 wipe;
} pp;
)GLSL";

// 96 bytes, one record per clay box. The clay vertex stage builds each corner from clayLo and
// clayHi. It takes the corner through clayWorld and then vp.viewProj, so this block is used
// together with vs_params.
const char* const kClayBoxText = R"GLSL(
layout(std140, row_major) uniform clay_box {
  mat4 clayWorld;
  vec4 clayLo;
  vec4 clayHi;
} cb;
)GLSL";

// 4*64 + 5*16 = 336 bytes. clayInfo.x is the number of shapes and clayInfo.y is their row in
// clayOps. clayMat.w > 0.5 skips light. clayInverse takes the eye into box space, clayToWorld and
// clayViewProj give the written depth, and clayNormal carries the field gradient out.
const char* const kClayParamsText = R"GLSL(
layout(std140, row_major) uniform clay_params {
  mat4 clayViewProj;
  mat4 clayInverse;
  mat4 clayToWorld;
  mat4 clayNormal;
  vec4 boxLo;
  vec4 boxHi;
  vec4 clayMat;
  vec4 clayEmissive;
  vec4 clayInfo;
} cp;
)GLSL";

// 144 bytes. splatScreen.x and splatScreen.y are the target's pixel size, and a splat with view
// depth at or below splatScreen.z is dropped. splatScreen.w scales every splat's colour. Only the
// splat vertex stage reads this block; its fragment stage needs no uniforms.
const char* const kSplatParamsText = R"GLSL(
layout(std140, row_major) uniform splat_params {
  mat4 splatView;
  mat4 splatProj;
  vec4 splatScreen;
} sp;
)GLSL";

// 64 bytes. inkParams.x is the line width in pixels, inkParams.y > 2.5 selects paper, and
// inkParams.z and inkParams.w are the near and far distances. inkView is the viewport origin and
// size in window pixels. inkColour.w serves both as the crease tolerance scale and as the
// pixel-to-view scale in viewPoint. inkMore.x, inkMore.y and inkMore.z size the paper shadow, tilt
// it, and brighten the rim.
const char* const kFsInkText = R"GLSL(
layout(std140, row_major) uniform fs_ink {
  vec4 inkParams;
  vec4 inkColour;
  vec4 inkView;
  vec4 inkMore;
} ip;
)GLSL";

// ---- Preludes ----

const char* const kLightOn = R"GLSL(
// Per-vertex light: ambient, the sun, and a point light when its radius is positive.
vec3 lightOnWith(vec3 ambient, vec3 toward, vec3 directional, vec4 point, vec3 pointColor,
                 vec3 world, vec3 n) {
  vec3 c = ambient + directional * max(0.0, dot(n, toward));
  if (point.w > 0.0) {
    vec3 to = point.xyz - world;
    float d = max(length(to), 0.001);
    float f = max(0.0, 1.0 - d / point.w);
    c += pointColor * 2.0 * max(0.0, dot(n, to / d)) * f * f;
  }
  return c;
}
)GLSL";

// Every vertex stage ends in clipOut. The clip depth of the projections (-w..w) is what GL
// stores as 0..1 already, so it changes nothing here.
const char* const kVertexPrelude = R"GLSL(
vec4 clipOut(vec4 clip) { return clip; }
)GLSL";

// Calls lightOnWith, so a vertex stage must list kLightOn before this part, as hd, mesh, meshsurf
// and meshtex do.
const char* const kVertexLight = R"GLSL(
vec3 vertexLight(vec3 world, vec3 n) {
  return lightOnWith(vp.ambient.rgb, vp.toward.xyz, vp.directional.rgb, vp.point,
                     vp.pointColor.rgb, world, n);
}
)GLSL";

// LEAN works because join writes #define LEAN right after the version line, before any part. The
// non-lean defines name fp and pp only inside macros, so a program lacking those blocks still
// compiles as long as it never uses a macro: copy has neither block, and show has only fs_post and
// uses only WIPES. Example: targetAt(t, vec2(0.25, 0.1)) samples (0.25, 0.9).
const char* const kFragmentPrelude = R"GLSL(
// A rendered target keeps its top row last on GL: these read it at a top-down (u, v).
vec4 targetAt(sampler2D t, vec2 uv) { return texture(t, vec2(uv.x, 1.0 - uv.y)); }
float targetCompare(sampler2DShadow t, vec2 uv, float depth) {
  return texture(t, vec3(uv.x, 1.0 - uv.y, depth));
}
// Screen-space derivatives with y growing downwards, as the shading model means them.
#define ddx(v) dFdx(v)
#define ddy(v) (-dFdy(v))
// Switches a frame may hold off: per-pixel light (off in the per-vertex mode) and the show
// program's wipes (off unless one runs). A lean build turns them into constants, so that a
// rasteriser in software, which runs both sides of a branch, leaves the unused side out.
#ifdef LEAN
#define PER_PIXEL false
#define PER_VERTEX true
#define WIPES false
#else
#define PER_PIXEL (fp.opts.y > 0.5)
#define PER_VERTEX (fp.opts.y < 0.5)
#define WIPES (pp.wipe.x > 0.5)
#endif
)GLSL";

// Depth-compare samplers for every program that pulls in kShadingGlsl. Each is bound through the
// texture slot names programShader passes on.
const char* const kLitSamplers = R"GLSL(
uniform sampler2DShadow shadowMap;
uniform sampler2DShadow lampMap;
)GLSL";

// Shared by surf, tex, page, meshsurf and meshtex. Surf and meshsurf tile it over the surface, tex
// shades it, page takes it premultiplied, and meshtex lays it over the colour map.
const char* const kPictureSampler = "uniform sampler2D picture;\n";
// The fragment stage of shadow, surfshadow and meshshadow. It writes no colour, so those passes
// produce depth alone.
const char* const kEmptyMain = "void main() {}\n";

// ---- prim, dither, fogsky ----

const char* const kPrimVertex = R"GLSL(
layout(location = 0) in vec2 pos;
layout(location = 1) in vec3 color;
out vec3 vColor;
out vec2 vPix;
out vec2 vNdc;
void main() {
  vec2 ndc = vec2(pos.x / vp.vopts.y * 2.0 - 1.0, 1.0 - pos.y / vp.vopts.z * 2.0);
  vColor = color;
  vPix = pos;
  vNdc = ndc;
  gl_Position = clipOut(vec4(ndc, 0.0, 1.0));
}
)GLSL";

// Vertex colour with alpha 1. Dither and fogsky share prim's vertex stage and differ only here.
const char* const kPrimFragment = R"GLSL(
in vec3 vColor;
out vec4 colour;
void main() { colour = vec4(vColor, 1.0); }
)GLSL";

// Ordered dither to 5 bits a channel; the pixel position counts from the top left.
const char* const kDitherFragment = R"GLSL(
in vec3 vColor;
in vec2 vPix;
out vec4 colour;
const float kDither[16] = float[16](-4.0, 0.0, -3.0, 1.0, 2.0, -2.0, 3.0, -1.0,
                                    -3.0, 1.0, -4.0, 0.0, 3.0, -1.0, 2.0, -2.0);
void main() {
  ivec2 p = ivec2(floor(vPix));
  float e = kDither[(p.y & 3) * 4 + (p.x & 3)];
  colour = vec4(floor(clamp(vColor * 255.0 + e, 0.0, 255.0) / 8.0) * 8.0 / 255.0, 1.0);
}
)GLSL";

// Turns the fragment's NDC point on the far plane (z = 1) back into world space through
// fp.viewProjInv, divides by w, and aims dir from the eye through it. fogLight, physicalOut and
// overflow come from kShadingGlsl in this program's parts. Alpha is 1 + overflow(L), and bright
// treats alpha above 1 as light that blooms.
const char* const kFogskyFragment = R"GLSL(
in vec3 vColor;
in vec2 vNdc;
out vec4 colour;
void main() {
  vec4 p = vec4(vNdc, 1.0, 1.0) * fp.viewProjInv;
  vec3 dir = normalize(p.xyz / p.w - fp.eye.xyz);
  vec4 fl = fogLight(fp.eye.xyz, dir, 400.0, gl_FragCoord.xy);
  vec3 L = fl.rgb * fp.opts.x;
  colour = vec4(vColor * fl.a + physicalOut(L), 1.0 + overflow(L));
}
)GLSL";

// ---- hd and the lit fragment inputs ----

const char* const kHdVertex = R"GLSL(
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 color;
layout(location = 3) in float unlit;
layout(location = 4) in vec4 mat;
layout(location = 5) in vec3 emissive;
out vec3 vWorld;
out vec3 vNormal;
out vec3 vColour;
out float vUnlit;
out vec4 vMat;
out vec3 vEmissive;
out vec3 vObj;
void main() {
  vec3 c = color;
  if (unlit < 0.5 && vp.vopts.x < 0.5) c = min(c * vertexLight(pos, normalize(normal)), vec3(1.0));
  vWorld = pos;
  vNormal = normal;
  vColour = c;
  vUnlit = unlit;
  vMat = mat;
  vEmissive = emissive;
  vObj = pos;
  gl_Position = clipOut(vec4(pos, 1.0) * vp.viewProj);
}
)GLSL";

// The names must match the outs of the hd and meshOut vertex stages. vObjNormal and vUv are
// declared only by the fragment parts that read them, so an unread vertex output is harmless.
const char* const kLitInputs = R"GLSL(
in vec3 vWorld;
in vec3 vNormal;
in vec3 vColour;
in float vUnlit;
in vec4 vMat;
in vec3 vEmissive;
in vec3 vObj;
out vec4 colour;
)GLSL";

// hd and mesh: lit per pixel in the modern mode, else the vertex colour; then see-through.
const char* const kHdFragment = R"GLSL(
void main() {
  vec3 n = normalize(vNormal);
  vec4 o = vUnlit < 0.5 && PER_PIXEL
               ? lit(vColour, vMat, vEmissive, vWorld, n, gl_FragCoord.xy, vObj)
               : vec4(vColour * fp.opts.x, 1.0);
  if (vMat.w > 0.0) {
    vec3 v = normalize(fp.eye.xyz - vWorld);
    float f = vMat.w + (1.0 - vMat.w) * pow(1.0 - abs(dot(n, v)), 5.0);
    o = vec4(o.rgb * f, f);
  }
  colour = o;
}
)GLSL";

// ---- surf, meshsurf, meshtex ----

const char* const kSurfVertex = R"GLSL(
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 color;
layout(location = 3) in float unlit;
layout(location = 4) in vec3 obj;
layout(location = 5) in vec3 objNormal;
layout(location = 6) in vec4 mat;
layout(location = 7) in vec3 emissive;
out vec3 vWorld;
out vec3 vNormal;
out vec3 vColour;
out float vUnlit;
out vec4 vMat;
out vec3 vEmissive;
out vec3 vObj;
out vec3 vObjNormal;
void main() {
  vWorld = pos;
  vNormal = normal;
  vColour = color;
  vUnlit = unlit;
  vMat = mat;
  vEmissive = emissive;
  vObj = obj;
  vObjNormal = objNormal;
  gl_Position = clipOut(vec4(pos, 1.0) * vp.viewProj);
}
)GLSL";

// Must come after kLitInputs, since it reads vUnlit, vWorld and vObj. Unlit colour is only scaled
// by fp.opts.x. The per-vertex mode still lights here, once per fragment, through lightOn clamped
// to 1, because the surf vertex stage does not light. Otherwise lit() takes the material and
// emissive.
const char* const kSurfaceFinish = R"GLSL(
vec4 surfaceFinish(vec3 c, vec4 mat, vec3 emissive, vec3 n) {
  if (vUnlit > 0.5) return vec4(c * fp.opts.x, 1.0);
  if (PER_VERTEX) return vec4(min(c * lightOn(vWorld, n), vec3(1.0)) * fp.opts.x, 1.0);
  return lit(c, mat, emissive, vWorld, n, gl_FragCoord.xy, vObj);
}
)GLSL";

// The tiled surface picture, projected on three planes in object space and divided by its
// mean so that it varies the vertex colour around 1.
const char* const kSurfaceFragment = R"GLSL(
in vec3 vObjNormal;
vec3 surfaceOf(vec3 obj, vec3 objNormal) {
  vec3 w = pow(abs(normalize(objNormal)), vec3(4.0));
  w /= max(w.x + w.y + w.z, 1e-4);
  vec3 q = obj / max(fm.surfacing.x, 0.01);
  vec3 s = texture(picture, vec2(q.z, -q.y)).rgb * w.x + texture(picture, q.xz).rgb * w.y +
           texture(picture, vec2(q.x, -q.y)).rgb * w.z;
  return s / max(fm.mean.rgb, vec3(0.02));
}
void main() {
  vec3 c = vColour * cartoonDetail(surfaceOf(vObj, vObjNormal), fp.looks);
  colour = surfaceFinish(c, vMat, vEmissive, normalize(vNormal));
}
)GLSL";

// Without the colour map it keeps vColour. The overlay is a premultiplied "over": a page texel of
// alpha 0.25 keeps 75% of c. There is no tangent attribute, so the tangent frame comes from screen
// derivatives of vWorld and vUv, with the map's green flipped and both axes scaled by the longer
// one. Roughness blue and green scale mat.x and mat.y. vMat.w is always 0 here, because meshOut is
// given 0.
const char* const kMeshtexFragment = R"GLSL(
in vec2 vUv;
uniform sampler2D colourMap;
uniform sampler2D normalMap;
uniform sampler2D roughMap;
uniform sampler2D glowMap;
void main() {
  vec3 c = fm.has.x > 0.5 ? texture(colourMap, vUv).rgb * fm.mapColour.rgb : vColour;
  if (fm.surfacing.y > 0.5) {
    vec4 page = texture(picture, vUv);
    c = page.rgb + c * (1.0 - page.a);
  }
  vec3 n = normalize(vNormal);
  if (fm.has.y > 0.5) {
    vec3 m = texture(normalMap, vUv).rgb * 2.0 - 1.0;
    m.y = -m.y;
    vec3 t = cross(ddy(vWorld), n) * ddx(vUv).x + cross(n, ddx(vWorld)) * ddy(vUv).x;
    vec3 b = cross(ddy(vWorld), n) * ddx(vUv).y + cross(n, ddx(vWorld)) * ddy(vUv).y;
    float s = inversesqrt(max(max(dot(t, t), dot(b, b)), 1e-20));
    n = normalize(m.x * t * s + m.y * b * s + m.z * n);
  }
  vec4 mat = vMat;
  if (fm.has.z > 0.5) {
    vec4 r = texture(roughMap, vUv);
    mat.x *= r.b;
    mat.y *= r.g;
  }
  vec3 glow = fm.has.w > 0.5 ? texture(glowMap, vUv).rgb * vEmissive : vEmissive;
  colour = surfaceFinish(c, mat, glow, n);
}
)GLSL";

// ---- Kept meshes: vk::Vertex read four ways, instance rows, skinning ----

// vk::Vertex arrives as integers and is converted by Direct3D's rule for normalised values,
// so 0 reads 0 and the bone bytes stay whole. Positions are c / 32767 * 31.9990234375 and
// texture coordinates c / 32767 * 7.999755859375, computed as c / 1024 and c / 4096.
const char* const kMeshPlace = R"GLSL(
layout(location = 0) in ivec4 posIn;
layout(location = 1) in ivec4 normalIn;
layout(location = 2) in uvec4 colourIn;
layout(location = 3) in uvec4 boneIn;
layout(location = 4) in uvec4 weightIn;
layout(location = 5) in vec4 world0;
layout(location = 6) in vec4 world1;
layout(location = 7) in vec4 world2;
layout(location = 8) in vec4 materialIn;
layout(location = 9) in vec4 emissiveOf;
uniform sampler2D bones;

// p times bone matrix i: four RGBA32F texels a matrix (its rows), 256 matrices a row.
vec4 byBone(int i, vec4 p) {
  ivec2 at = ivec2((i % 256) * 4, i / 256);
  return p.x * texelFetch(bones, at, 0) + p.y * texelFetch(bones, at + ivec2(1, 0), 0) +
         p.z * texelFetch(bones, at + ivec2(2, 0), 0) + p.w * texelFetch(bones, at + ivec2(3, 0), 0);
}

vec3 meshObject() { return max(vec3(posIn.xyz), vec3(-32767.0)) / 1024.0; }
vec3 meshNormal() { return max(vec3(normalIn.xyz) / 127.0, vec3(-1.0)); }

void placeMesh(out vec3 world, out vec3 normal) {
  vec3 p = meshObject();
  vec3 n = meshNormal();
  int count = int(vp.skin.x);
  int first = int(vp.skin.z);
  int j = int(boneIn.z);
  int k = int(boneIn.w);
  float w = float(weightIn.w) / 255.0;
  if (j < count) {
    // The bone's matrix already holds the instance's placement.
    world = byBone(first + j, vec4(p, 1.0)).xyz;
    normal = byBone(first + j, vec4(n, 0.0)).xyz;
    if (vp.skin.y > 0.5 && w > 0.0 && k < count) {
      vec3 bp = byBone(first + count + k, byBone(first + 2 * count + j, vec4(p, 1.0))).xyz;
      vec3 bn = byBone(first + count + k, byBone(first + 2 * count + j, vec4(n, 0.0))).xyz;
      world = mix(world, bp, w);
      normal = mix(normal, bn, w);
    }
  } else {
    vec4 p1 = vec4(p, 1.0);
    world = vec3(dot(world0, p1), dot(world1, p1), dot(world2, p1));
    normal = vec3(dot(world0.xyz, n), dot(world1.xyz, n), dot(world2.xyz, n));
  }
}
)GLSL";

// seeThrough multiplies emissiveOf.w into vMat.w. Mesh passes 1, so hd's see-through branch can
// run, while meshsurf and meshtex pass 0. Only lightVertices lights the colour at the vertex, and
// only when the vertex is not unlit and vp.vopts.x < 0.5. vObj and vObjNormal are the unplaced
// object position and normal, so a surface picture stays fixed on a moving mesh.
const char* const kMeshOut = R"GLSL(
out vec3 vWorld;
out vec3 vNormal;
out vec3 vColour;
out float vUnlit;
out vec4 vMat;
out vec3 vEmissive;
out vec3 vObj;
out vec3 vObjNormal;
void meshOut(float seeThrough, bool lightVertices) {
  vec3 world;
  vec3 normal;
  placeMesh(world, normal);
  vec3 c = vec3(colourIn.rgb) / 255.0;
  float unlit = materialIn.w;
  if (lightVertices && unlit < 0.5 && vp.vopts.x < 0.5) {
    c = min(c * vertexLight(world, normalize(normal)), vec3(1.0));
  }
  vWorld = world;
  vNormal = normal;
  vColour = c;
  vUnlit = unlit;
  vMat = vec4(materialIn.xyz, seeThrough * emissiveOf.w);
  vEmissive = emissiveOf.xyz;
  vObj = meshObject();
  vObjNormal = meshNormal();
  gl_Position = clipOut(vec4(world, 1.0) * vp.viewProj);
}
)GLSL";

// Mesh: the instance's see-through amount is kept, and vertex colours are lit here for the
// per-vertex mode.
const char* const kMeshMain = "void main() { meshOut(1.0, true); }\n";
// Meshsurf: no see-through and no vertex lighting, since surfaceFinish lights per fragment.
const char* const kMeshsurfMain = "void main() { meshOut(0.0, false); }\n";
// The texture coordinate is a short2 at location 10, read from buffer 1 in programLayout. It gets
// the same -32767 floor as positions and is divided by 4096, so uvIn 2048 gives 0.5.
const char* const kMeshtexMain = R"GLSL(
layout(location = 10) in ivec2 uvIn;
out vec2 vUv;
void main() {
  meshOut(0.0, false);
  vUv = max(vec2(uvIn), vec2(-32767.0)) / 4096.0;
}
)GLSL";

// Uses placeMesh exactly as the drawn mesh does, so shadows follow bones and instance rows.
// placeMesh uses bone j when j < skin.x, and byBone finds matrix i at texel ((i % 256) * 4, i /
// 256): matrix 300 starts at (176, 1). With count 10, first 0, j 3 and k 5, the blend applies
// matrix 23 and then matrix 15. Vertices whose j is not below count use the instance rows
// world0..world2 instead.
const char* const kMeshshadowMain = R"GLSL(
void main() {
  vec3 world;
  vec3 normal;
  placeMesh(world, normal);
  gl_Position = clipOut(vec4(world, 1.0) * vp.viewProj);
}
)GLSL";

// Position only. It serves shadow and surfshadow, since both layouts put a float3 position at
// offset 0 of their own vertex.
const char* const kShadowVertex = R"GLSL(
layout(location = 0) in vec3 pos;
void main() { gl_Position = clipOut(vec4(pos, 1.0) * vp.viewProj); }
)GLSL";

// ---- tex and page ----

const char* const kTexVertex = R"GLSL(
layout(location = 0) in vec3 pos;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in float unlit;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out float vUnlit;
void main() {
  vWorld = pos;
  vNormal = normal;
  vUv = uv;
  vUnlit = unlit;
  gl_Position = clipOut(vec4(pos, 1.0) * vp.viewProj);
}
)GLSL";

// Pictures never take the physical model.
const char* const kTexShade = R"GLSL(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in float vUnlit;
out vec4 colour;
vec3 texShade(vec3 c) {
  vec3 n = normalize(vNormal);
  if (vUnlit < 0.5 && PER_PIXEL && fp.looks.x > 1.5) return looked(c, vWorld, n, vWorld);
  if (vUnlit < 0.5 && PER_PIXEL) return shoulder(shade(c, vWorld, n));
  if (vUnlit < 0.5) return min(c * lightOn(vWorld, n), vec3(1.0));
  return c;
}
)GLSL";

// Shades the picture's colour and scales it by fp.opts.x. Alpha is always 1, so the texture's
// alpha has no effect here.
const char* const kTexMain = R"GLSL(
void main() { colour = vec4(texShade(texture(picture, vUv).rgb) * fp.opts.x, 1.0); }
)GLSL";

// A page's picture is premultiplied: shaded as it was before, then multiplied again.
const char* const kPageMain = R"GLSL(
void main() {
  vec4 t = texture(picture, vUv);
  if (t.a <= 0.002) discard;
  colour = vec4(texShade(t.rgb / t.a) * fp.opts.x * t.a, t.a);
}
)GLSL";

// ---- Fullscreen programs ----

// One triangle over the whole target, with a top-down texture coordinate.
const char* const kFullscreenVertex = R"GLSL(
out vec2 uv;
void main() {
  float x = float((gl_VertexID << 1) & 2);
  float y = float(gl_VertexID & 2);
  uv = vec2(x, 1.0 - y);
  gl_Position = clipOut(vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0));
}
)GLSL";

// A plain copy of a rendered target onto the fullscreen triangle. targetAt's flip matches the
// top-down uv of kFullscreenVertex, so the picture keeps its orientation.
const char* const kCopyFragment = R"GLSL(
in vec2 uv;
uniform sampler2D shown;
out vec4 colour;
void main() { colour = targetAt(shown, uv); }
)GLSL";

// keptTex is the held older picture that the wipes and the finish.z crossfade draw from. glowTex
// is added at strength post.w.
const char* const kShowDeclared = R"GLSL(
in vec2 uv;
uniform sampler2D shown;
uniform sampler2D glowTex;
uniform sampler2D keptTex;
out vec4 colour;
)GLSL";

// Bright and blur sample only the one target they are filtering.
const char* const kShownDeclared = R"GLSL(
in vec2 uv;
uniform sampler2D shown;
out vec4 colour;
)GLSL";

// Show: letterbox, the wipes (tear, slide, whip), crossfade, glow, vignette and grain, veil.
const char* const kShowFragment = R"GLSL(
const vec3 kPaper = vec3(0.97, 0.95, 0.90);
float hash1(float v) { return fract(sin(v * 12.9898) * 43758.546875); }
float noise1(float x) {
  float f = fract(x);
  float s = f * f * (3.0 - 2.0 * f);
  return mix(hash1(floor(x)), hash1(floor(x) + 1.0), s);
}
float tornEdge(float y, float s) {
  return 0.5 + (noise1(3.0 * y + 17.0 * s) - 0.5) * 0.16 + (noise1(15.0 * y + 5.0 * s) - 0.5) * 0.05
       + (noise1(95.0 * y + 3.0 * s) - 0.5) * 0.016;
}
// The old picture at p, fading to torn paper at the card's edge.
vec3 card(vec2 p, float inside, float s, float aspect) {
  float e = (0.003 + 0.009 * noise1(41.0 * p.y + 7.0 * s)) / aspect;
  vec3 torn = kPaper * (0.9 + 0.1 * noise1(310.0 * p.y + s));
  return mix(torn, targetAt(keptTex, p).rgb, smoothstep(0.6 * e, e, inside));
}
vec3 tear(float t, float seed, float aspect) {
  float o = t * t * 0.66;
  vec2 a = uv + vec2(o, 0.0);
  vec2 b = uv - vec2(o, 0.0);
  float ea = tornEdge(a.y, seed);
  float eb = tornEdge(b.y, seed);
  float shade = min(exp(-max(a.x - ea, 0.0) * aspect * 28.0) + exp(-max(eb - b.x, 0.0) * aspect * 28.0),
                    1.0);
  vec3 c = targetAt(shown, uv).rgb * (1.0 - 0.4 * shade * smoothstep(0.0, 0.15, t));
  float m = 0.0011 / aspect;
  if (a.x >= 0.0) {
    float inside = ea - a.x;
    c = mix(c, card(a, inside, seed, aspect), smoothstep(-m, m, inside));
  }
  if (b.x <= 1.0) {
    float inside = b.x - eb;
    c = mix(c, card(b, inside, seed + 0.5, aspect), smoothstep(-m, m, inside));
  }
  return c;
}
vec3 slide(float t, float seed, float aspect) {
  float g = seed < 0.5 ? -1.0 : 1.0;
  vec2 p = uv - vec2(smoothstep(0.0, 1.0, t) * 1.06 * g, 0.0);
  float e = g < 0.0 ? 1.0 - p.x : p.x;
  float f = g < 0.0 ? p.x : 1.0 - p.x;
  vec3 fresh = targetAt(shown, uv).rgb *
               (1.0 - 0.45 * exp(-max(-e, 0.0) * aspect * 22.0) * smoothstep(0.0, 0.08, t));
  vec3 old = mix(kPaper, targetAt(keptTex, clamp(p, 0.0, 1.0)).rgb,
                 smoothstep(0.00165 / aspect, 0.00385 / aspect, e));
  return mix(fresh, old, smoothstep(-0.0011 / aspect, 0.0011 / aspect, e) * step(0.0, f));
}
vec3 whip(float t) {
  float a = clamp(2.0 * t, 0.0, 1.0);
  float b = 1.0 - clamp(2.0 * t - 1.0, 0.0, 1.0);
  float k = smoothstep(0.42, 0.58, t);
  float h = hash1(uv.x * 913.7 + uv.y * 1771.3);
  vec3 old = vec3(0.0);
  vec3 fresh = vec3(0.0);
  for (int i = 0; i < 16; i++) {
    float o = (float(i) + h) * 0.0625 - 0.5;
    if (k < 0.999) old += targetAt(keptTex, vec2(fract(uv.x + 0.7 * a * a + o * (0.02 + 0.3 * a)), uv.y)).rgb;
    if (k > 0.001) fresh += targetAt(shown, vec2(fract(uv.x - 0.7 * b * b + o * (0.02 + 0.3 * b)), uv.y)).rgb;
  }
  return mix(old, fresh, k) / 16.0;
}
void main() {
  if (pp.finish.x > 0.0) {
    float A = pp.finish.x;
    float B = pp.finish.y;
    vec2 border = B < A ? vec2(0.0, 0.5 - 0.5 * B / A) : vec2(0.5 - 0.5 * A / B, 0.0);
    if (any(lessThan(uv, border)) || any(greaterThan(uv, 1.0 - border))) {
      colour = vec4(0.0, 0.0, 0.0, 1.0);
      return;
    }
  }
  vec4 s = targetAt(shown, uv);
  vec3 c = s.rgb;
  if (WIPES) {
    if (pp.wipe.x < 1.5) c = tear(pp.wipe.y, pp.wipe.z, pp.wipe.w);
    else if (pp.wipe.x < 2.5) c = slide(pp.wipe.y, pp.wipe.z, pp.wipe.w);
    else c = whip(pp.wipe.y);
  }
  if (pp.finish.z > 0.0) c = mix(c, targetAt(keptTex, uv).rgb, pp.finish.z);
  if (pp.post.w > 0.0) c += targetAt(glowTex, uv).rgb * pp.post.w;
  vec2 d = uv - 0.5;
  float grain = fract(sin(dot(gl_FragCoord.xy + pp.post.z * 61.0, vec2(12.9898, 78.233))) *
                      43758.546875) - 0.5;
  c = c * (1.0 - pp.post.x * dot(d, d) * 0.3) + grain * pp.post.y;
  float alpha = pp.finish.w > 0.0 ? clamp(s.a, 0.0, 1.0) : 1.0;
  colour = vec4(c + pp.veil.rgb * pp.veil.a, alpha);
}
)GLSL";

// Bright: only the light a lit program stored above 1 (in alpha) blooms.
const char* const kBrightFragment = R"GLSL(
void main() {
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 4; i++) {
    vec2 o = vec2((i & 1) == 0 ? -1.0 : 1.0, (i & 2) == 0 ? -1.0 : 1.0);
    vec4 t = targetAt(shown, uv + pp.stride.zw * o);
    sum += t.rgb * clamp(t.a - 1.0, 0.0, 8.0);
  }
  colour = vec4(sum * 0.25, 1.0);
}
)GLSL";

// Blur: a seven-tap Gaussian along stride.xy, taps placed between texels for linear reads.
const char* const kBlurFragment = R"GLSL(
void main() {
  const float kWeights[3] = float[3](0.29690697789192200, 0.09447039663791656, 0.01038136240094900);
  vec3 c = targetAt(shown, uv).rgb * 0.19648255407810211;
  for (int i = 1; i <= 3; i++) {
    vec2 o = (2.0 * float(i) - 0.5) * pp.stride.xy;
    c += (targetAt(shown, uv + o).rgb + targetAt(shown, uv - o).rgb) * kWeights[i - 1];
  }
  colour = vec4(c, 1.0);
}
)GLSL";

// ---- clay: a box drawn for each clay, its far faces marching the shapes' distance field ----

const char* const kClayVertex = R"GLSL(
const int kCorners[36] = int[36](0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5);
out vec3 vBoxPoint;
void main() {
  int i = kCorners[gl_VertexID];
  vec3 p = vec3((i & 1) != 0 ? cb.clayHi.x : cb.clayLo.x, (i & 2) != 0 ? cb.clayHi.y : cb.clayLo.y,
                (i & 4) != 0 ? cb.clayHi.z : cb.clayLo.z);
  vBoxPoint = p;
  gl_Position = clipOut(vec4(p, 1.0) * cb.clayWorld * vp.viewProj);
}
)GLSL";

// Works in box space: the eye comes in through clayInverse, slabs clip the ray to boxLo..boxHi,
// and near-face fragments are discarded. It steps by field distance, at least 0.0002 per step, for
// up to 128 steps, with a hit below 0.0004*max(t,1). Failing that it accepts the closest approach
// within 0.0025*max(bestT,1). Shapes take four texels each from row clayInfo.y. A smooth join with
// d=1, s=0.5, k=1 gives w=0.75 and d=0.625-0.1875=0.4375. The normal costs six more field calls,
// and depth maps clayViewProj's -1..1 onto 0..1.
const char* const kClayFragment = R"GLSL(
uniform sampler2D clayOps;
in vec3 vBoxPoint;
out vec4 colour;

vec4 shapeTexel(int i, int k) { return texelFetch(clayOps, ivec2(4 * i + k, int(cp.clayInfo.y)), 0); }

// The exact distance to a cone of base radius r and apex h above its base, from its middle.
float coneDistance(vec3 q, float r, float h) {
  float hh = 0.5 * h;
  vec2 p = vec2(length(q.xz), q.y - hh);
  vec2 k1 = vec2(0.0, hh);
  vec2 k2 = vec2(-r, 2.0 * hh);
  vec2 ca = vec2(p.x - min(p.x, p.y < 0.0 ? r : 0.0), abs(p.y) - hh);
  vec2 cb = p - k1 + k2 * clamp(dot(k1 - p, k2) / max(dot(k2, k2), 1e-12), 0.0, 1.0);
  float s = cb.x < 0.0 && ca.y < 0.0 ? -1.0 : 1.0;
  return s * sqrt(min(dot(ca, ca), dot(cb, cb)));
}

float shapeDistance(vec4 t0, vec4 t1, vec4 t2, vec3 p) {
  vec3 q = p - t0.xyz;
  int type = int(t0.w + 0.5);
  int axis = int(t1.w + 0.5);
  // The axis picks the coordinate that plays y for cylinders and rings.
  vec3 qa = axis == 0 ? q.yxz : axis == 2 ? q.xzy : q;
  float r = t2.x;
  float h = t2.y;
  if (type == 0) return length(q) - r;
  if (type == 1) {
    vec3 u = abs(q) - t1.xyz + r;
    return length(max(u, 0.0)) + min(max(u.x, max(u.y, u.z)), 0.0) - r;
  }
  if (type == 2) {
    vec3 ba = t1.xyz - t0.xyz;
    float len2 = dot(ba, ba);
    float s = len2 > 0.0 ? clamp(dot(q, ba) / len2, 0.0, 1.0) : 0.0;
    return length(q - ba * s) - r;
  }
  if (type == 3) {
    float a = length(qa.xz) - r;
    float b = abs(qa.y) - h * 0.5;
    return min(max(a, b), 0.0) + length(max(vec2(a, b), 0.0));
  }
  if (type == 4) return coneDistance(q, r, h);
  return length(vec2(length(qa.xz) - r, qa.y)) - h;
}

// Colour and signed distance of the shapes joined and cut in order.
vec4 field(vec3 p) {
  float d = 10000.0;
  vec3 c = vec3(0.0);
  bool seen = false;
  int count = int(cp.clayInfo.x + 0.5);
  for (int i = 0; i < count; i++) {
    vec4 t0 = shapeTexel(i, 0);
    vec4 t1 = shapeTexel(i, 1);
    vec4 t2 = shapeTexel(i, 2);
    float s = shapeDistance(t0, t1, t2, p);
    float k = t2.z;
    if (t2.w > 0.5) {
      if (!seen) continue;
      if (k <= 0.0) {
        d = max(d, -s);
      } else {
        float w = clamp(0.5 - (s + d) / (2.0 * k), 0.0, 1.0);
        d = mix(d, -s, w) + k * w * (1.0 - w);
      }
      continue;
    }
    vec3 own = shapeTexel(i, 3).rgb;
    if (!seen || k <= 0.0) {
      if (!seen || s < d) {
        d = s;
        c = own;
      }
    } else {
      float w = clamp(0.5 + (d - s) / (2.0 * k), 0.0, 1.0);
      d = mix(d, s, w) - k * w * (1.0 - w);
      c = mix(c, own, w);
    }
    seen = true;
  }
  return vec4(c, d);
}

void main() {
  vec3 e = (vec4(fp.eye.xyz, 1.0) * cp.clayInverse).xyz;
  vec3 p = vBoxPoint;
  vec3 dir = normalize(p - e);
  vec3 safe = vec3(abs(dir.x) < 1e-8 ? 1e-8 : dir.x, abs(dir.y) < 1e-8 ? 1e-8 : dir.y,
                   abs(dir.z) < 1e-8 ? 1e-8 : dir.z);
  vec3 ta = (cp.boxLo.xyz - e) / safe;
  vec3 tb = (cp.boxHi.xyz - e) / safe;
  vec3 lo = min(ta, tb);
  vec3 hi = max(ta, tb);
  float tNear = max(0.0, max(lo.x, max(lo.y, lo.z)));
  float tFar = min(hi.x, min(hi.y, hi.z));
  // Only the far faces march, so that an eye inside the box still sees the clay.
  if (length(p - e) < tFar - 0.002 * max(1.0, tFar)) discard;

  float t = tNear;
  bool hit = false;
  float bestS = 1e30;
  float bestT = tNear;
  for (int i = 0; i < 128 && t <= tFar; i++) {
    float s = field(e + dir * t).w;
    if (s < 0.0004 * max(t, 1.0)) {
      hit = true;
      break;
    }
    if (s < bestS) {
      bestS = s;
      bestT = t;
    }
    t += max(s, 0.0002);
  }
  if (!hit) {
    if (bestS < 0.0025 * max(bestT, 1.0)) t = bestT;
    else discard;
  }

  vec3 at = e + dir * t;
  vec3 c = field(at).rgb;
  const vec2 o = vec2(0.0015, 0.0);
  vec3 g = vec3(field(at + o.xyy).w - field(at - o.xyy).w, field(at + o.yxy).w - field(at - o.yxy).w,
                field(at + o.yyx).w - field(at - o.yyx).w);
  vec3 n = normalize((vec4(normalize(g), 0.0) * cp.clayNormal).xyz);
  vec4 world = vec4(at, 1.0) * cp.clayToWorld;
  vec4 clip = world * cp.clayViewProj;
  gl_FragDepth = clip.z / clip.w * 0.5 + 0.5;
  if (cp.clayMat.w > 0.5) {
    colour = vec4(c * fp.opts.x, 1.0);
  } else {
    colour = lit(c, vec4(cp.clayMat.xyz, 0.0), cp.clayEmissive.xyz, world.xyz, n, gl_FragCoord.xy,
                 at);
  }
}
)GLSL";

// ---- splat: one screen-facing quad a splat, sized by its projected covariance ----

const char* const kSplatVertex = R"GLSL(
layout(location = 0) in float splatIndex;
uniform sampler2D splatData;
out vec4 vColour;
out vec2 vOffset;
const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));
void main() {
  int i = int(splatIndex + 0.5);
  ivec2 at = ivec2((i % 512) * 4, i / 512);
  vec4 t0 = texelFetch(splatData, at, 0);
  vec4 t1 = texelFetch(splatData, at + ivec2(1, 0), 0);
  vec4 t2 = texelFetch(splatData, at + ivec2(2, 0), 0);
  vec4 t3 = texelFetch(splatData, at + ivec2(3, 0), 0);
  vec4 c = vec4(t0.xyz, 1.0) * sp.splatView;
  float z = -c.z;
  vColour = vec4(0.0);
  vOffset = vec2(0.0);
  if (z <= sp.splatScreen.z || t0.w < 1.0 / 255.0) {
    gl_Position = vec4(0.0, 0.0, 2.0, 1.0);  // outside the clip volume: no fragment
    return;
  }
  mat3 sigma = mat3(t2.x, t2.y, t2.z, t2.y, t2.w, t3.x, t2.z, t3.x, t3.y);
  mat3 w = mat3(sp.splatView);
  mat3 view = transpose(w) * sigma * w;
  float fx = sp.splatProj[0][0] * sp.splatScreen.x * 0.5;
  float fy = sp.splatProj[1][1] * sp.splatScreen.y * 0.5;
  float lx = 1.3 / sp.splatProj[0][0];
  float ly = 1.3 / sp.splatProj[1][1];
  float x = z * clamp(c.x / z, -lx, lx);
  float y = z * clamp(c.y / z, -ly, ly);
  // Depth grows along -z here, so the depth column changes sign.
  mat3 j = mat3(fx / z, 0.0, 0.0, 0.0, fy / z, 0.0, fx * x / (z * z), fy * y / (z * z), 0.0);
  mat3 s2 = j * view * transpose(j);
  float a = s2[0][0] + 0.3;
  float b = s2[0][1];
  float d = s2[1][1] + 0.3;
  float mid = 0.5 * (a + d);
  float rad = sqrt(max(mid * mid - (a * d - b * b), 0.0));
  float l1 = mid + rad;
  float l2 = max(mid - rad, 0.01);
  vec2 v1 = abs(b) > 1e-9 ? normalize(vec2(b, l1 - a)) : (a >= d ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
  vec2 v2 = vec2(-v1.y, v1.x);
  vec2 corner = kCorners[gl_VertexID];
  float r1 = min(3.0 * sqrt(l1), 1024.0);
  float r2 = min(3.0 * sqrt(l2), 1024.0);
  vec2 pixels = corner.x * r1 * v1 + corner.y * r2 * v2;
  vec4 clip = c * sp.splatProj;
  clip.xy += pixels / (0.5 * sp.splatScreen.xy) * clip.w;
  vOffset = vec2(corner.x * r1 / sqrt(l1), corner.y * r2 / sqrt(l2));
  vColour = vec4(t1.rgb * sp.splatScreen.w, t0.w);
  gl_Position = clipOut(clip);
}
)GLSL";

// vOffset is measured in standard deviations along the ellipse axes. At an edge midpoint r1 =
// 3*sqrt(l1), so the Gaussian there is exp(-4.5), about 0.011 of the splat's opacity. When the
// 1024-pixel cap shrinks r1, vOffset shrinks too and the cut edge stays brighter. Alpha is held at
// 0.99, fragments under 1/255 are dropped, and colour is written premultiplied.
const char* const kSplatFragment = R"GLSL(
in vec4 vColour;
in vec2 vOffset;
out vec4 colour;
void main() {
  float a = min(vColour.a * exp(-0.5 * dot(vOffset, vOffset)), 0.99);
  if (a < 1.0 / 255.0) discard;
  colour = vec4(vColour.rgb * a, a);
}
)GLSL";

// ---- ink: outlines, creases and rims found in the view's depth ----

const char* const kInkFragment = R"GLSL(
uniform sampler2D inkDepth;
out vec4 colour;

// The reciprocal view distance at pixel q (window pixels from the bottom left), q held inside
// the view.
float invAt(vec2 q) {
  vec2 lo = ip.inkView.xy;
  vec2 hi = ip.inkView.xy + ip.inkView.zw - 1.0;
  float depth = texelFetch(inkDepth, ivec2(clamp(q, lo, hi)), 0).r;
  float near = ip.inkParams.z;
  float far = ip.inkParams.w;
  return (far - depth * (far - near)) / (near * far);
}

vec3 viewPoint(vec2 q) {
  vec2 centre = ip.inkView.xy + 0.5 * ip.inkView.zw;
  return vec3((q + 0.5 - centre) * ip.inkColour.w, 1.0) / max(invAt(q), 1e-7);
}

// Two straight runs of surface that meet at an angle without a step in depth.
float straightSides(vec2 p, vec2 o) {
  vec3 P[6];
  P[0] = viewPoint(p - 2.0 * o);
  P[1] = viewPoint(p - o);
  P[2] = viewPoint(p);
  P[3] = viewPoint(p + o);
  P[4] = viewPoint(p + 2.0 * o);
  P[5] = viewPoint(p + 3.0 * o);
  float left = smoothstep(0.9, 0.97, dot(normalize(P[1] - P[0]), normalize(P[2] - P[1])));
  float right = smoothstep(0.9, 0.97, dot(normalize(P[4] - P[3]), normalize(P[5] - P[4])));
  float lo = P[0].z;
  float hi = P[0].z;
  for (int i = 1; i < 6; i++) {
    lo = min(lo, P[i].z);
    hi = max(hi, P[i].z);
  }
  float level = 1.0 - smoothstep(0.06, 0.12, hi / max(lo, 1e-6) - 1.0);
  float bent = 1.0 - smoothstep(0.58, 0.7, dot(normalize(P[2] - P[0]), normalize(P[5] - P[3])));
  return left * right * level * bent;
}

void main() {
  vec2 p = floor(gl_FragCoord.xy);
  float width = ip.inkParams.x;
  float strength = ip.inkColour.w;
  bool paper = ip.inkParams.y > 2.5;
  float c0 = invAt(p);
  int K = int(ceil(width));
  int outer = K + (paper ? max(1, int(floor(1.5 * ip.inkMore.x + 0.5))) : 0);
  const vec2 kDirections[4] = vec2[4](vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(1.0, 1.0), vec2(1.0, -1.0));
  float edge = 0.0;
  float rim = 0.0;
  for (int k = 1; k <= 6; k++) {
    if (k > outer) break;
    float fk = float(k);
    float fade = clamp(width - fk + 1.0, 0.0, 1.0);
    float tol = 0.6 * fk * strength * c0;
    for (int i = 0; i < 4; i++) {
      vec2 o = kDirections[i];
      float a = invAt(p + fk * o);
      float b = invAt(p - fk * o);
      float bend = abs((a - c0) - (c0 - b)) / (abs(c0 - b) + abs(a - c0) + tol);
      float jump = c0 / max(min(a, b), 1e-7) - 1.0;
      vec2 q = a < b ? fk * o : -fk * o;
      float further = c0 / max(invAt(p + q * (fk + 1.0) / fk), 1e-7) - 1.0;
      float outline = smoothstep(0.008, 0.025, jump) * smoothstep(0.55, 0.8, bend) *
                      smoothstep(0.008, 0.025, further);
      float crease = 0.85 * (1.0 - smoothstep(0.008, 0.025, max(max(a, b) / c0 - 1.0, jump)));
      if (paper) crease *= smoothstep(0.5, 0.8, bend);
      else crease *= k <= K ? straightSides(p, o) : 0.0;
      if (k <= K) edge = max(edge, max(outline, crease) * fade);
      else rim = max(rim, outline);
    }
  }
  float shade = 0.0;
  if (paper) {
    // A lighter rim inside the cut edge and a soft shadow dropped down and to one side.
    edge *= 0.75;
    rim *= 0.35 * (1.0 - edge);
    vec2 g = vec2(invAt(p + vec2(1.0, 0.0)) - invAt(p - vec2(1.0, 0.0)),
                  invAt(p + vec2(0.0, 1.0)) - invAt(p - vec2(0.0, 1.0))) * 0.5;
    float R = 7.0 * ip.inkMore.x;
    for (int i = 0; i < 8; i++) {
      float fi = float(i);
      vec2 o = floor(vec2(-1.0, ip.inkMore.y) * R * (0.3 + 0.1 * fi) +
                     vec2(cos(2.4 * fi), sin(2.4 * fi)) * R * 0.3 + 0.5);
      float s = invAt(p + o);
      float plane = max(c0 + dot(g, o), 1e-7);
      shade += smoothstep(0.01, 0.03, s / plane - 1.0) *
               (1.0 - smoothstep(3.0, 10.0, 1.0 / plane - 1.0 / max(s, 1e-7)));
    }
    shade *= 0.09375 * (1.0 - edge) * (1.0 - rim);
  } else {
    rim = 0.0;
  }
  vec3 c = ip.inkColour.rgb * edge + vec3(1.0, 0.98, 0.93) * ip.inkMore.z * rim;
  colour = vec4(c, 1.0 - (1.0 - edge) * (1.0 - rim) * (1.0 - shade));
}
)GLSL";

// One program's source recipe. Each stage is a list of the string constants above, concatenated in
// order by join after the version line.
struct ProgramText {
  // Used in programName and as the stem of the shader label.
  const char* name;
  std::initializer_list<const char*> vertex;
  std::initializer_list<const char*> fragment;
};

// Each program's stages as parts in order; the version line comes first in each.
const ProgramText& programText(int program) {
  // Looked up as kTexts[program], so each entry's position must match its Renderer program number.
  // Within a stage, a part must follow the parts it uses: kLightOn before kVertexLight, and
  // kLitInputs before kSurfaceFinish. Dither and fogsky reuse prim's vertex parts. The fullscreen
  // programs take no vs_params, and splat has only its own block.
  static const ProgramText kTexts[Renderer::kPrograms] = {
      {"prim", {kVsParamsText, kVertexPrelude, kPrimVertex}, {kPrimFragment}},
      {"dither", {kVsParamsText, kVertexPrelude, kPrimVertex}, {kDitherFragment}},
      {"fogsky",
       {kVsParamsText, kVertexPrelude, kPrimVertex},
       {kFsParamsText, kFragmentPrelude, kLightOn, kLitSamplers, kShadingGlsl, kFogskyFragment}},
      {"hd",
       {kVsParamsText, kVertexPrelude, kLightOn, kVertexLight, kHdVertex},
       {kFsParamsText, kFragmentPrelude, kLightOn, kLitSamplers, kShadingGlsl, kLitInputs,
        kHdFragment}},
      {"surf",
       {kVsParamsText, kVertexPrelude, kSurfVertex},
       {kFsParamsText, kFsMaterialText, kFragmentPrelude, kLightOn, kLitSamplers, kPictureSampler,
        kShadingGlsl, kLitInputs, kSurfaceFinish, kSurfaceFragment}},
      {"tex",
       {kVsParamsText, kVertexPrelude, kTexVertex},
       {kFsParamsText, kFragmentPrelude, kLightOn, kLitSamplers, kPictureSampler, kShadingGlsl,
        kTexShade, kTexMain}},
      {"mesh",
       {kVsParamsText, kVertexPrelude, kLightOn, kVertexLight, kMeshPlace, kMeshOut, kMeshMain},
       {kFsParamsText, kFragmentPrelude, kLightOn, kLitSamplers, kShadingGlsl, kLitInputs,
        kHdFragment}},
      {"meshsurf",
       {kVsParamsText, kVertexPrelude, kLightOn, kVertexLight, kMeshPlace, kMeshOut, kMeshsurfMain},
       {kFsParamsText, kFsMaterialText, kFragmentPrelude, kLightOn, kLitSamplers, kPictureSampler,
        kShadingGlsl, kLitInputs, kSurfaceFinish, kSurfaceFragment}},
      {"meshtex",
       {kVsParamsText, kVertexPrelude, kLightOn, kVertexLight, kMeshPlace, kMeshOut, kMeshtexMain},
       {kFsParamsText, kFsMaterialText, kFragmentPrelude, kLightOn, kLitSamplers, kPictureSampler,
        kShadingGlsl, kLitInputs, kSurfaceFinish, kMeshtexFragment}},
      {"shadow", {kVsParamsText, kVertexPrelude, kShadowVertex}, {kEmptyMain}},
      {"surfshadow", {kVsParamsText, kVertexPrelude, kShadowVertex}, {kEmptyMain}},
      {"meshshadow", {kVsParamsText, kVertexPrelude, kMeshPlace, kMeshshadowMain}, {kEmptyMain}},
      {"show",
       {kVertexPrelude, kFullscreenVertex},
       {kFsPostText, kFragmentPrelude, kShowDeclared, kShowFragment}},
      {"bright",
       {kVertexPrelude, kFullscreenVertex},
       {kFsPostText, kFragmentPrelude, kShownDeclared, kBrightFragment}},
      {"blur",
       {kVertexPrelude, kFullscreenVertex},
       {kFsPostText, kFragmentPrelude, kShownDeclared, kBlurFragment}},
      {"copy", {kVertexPrelude, kFullscreenVertex}, {kFragmentPrelude, kCopyFragment}},
      {"clay",
       {kVsParamsText, kClayBoxText, kVertexPrelude, kClayVertex},
       {kFsParamsText, kClayParamsText, kFragmentPrelude, kLightOn, kLitSamplers, kShadingGlsl,
        kClayFragment}},
      {"splat", {kSplatParamsText, kVertexPrelude, kSplatVertex}, {kSplatFragment}},
      {"ink", {kVertexPrelude, kFullscreenVertex}, {kFsInkText, kInkFragment}},
      {"page",
       {kVsParamsText, kVertexPrelude, kTexVertex},
       {kFsParamsText, kFragmentPrelude, kLightOn, kLitSamplers, kPictureSampler, kShadingGlsl,
        kTexShade, kPageMain}},
  };
  // There is no range check here. programName and programShader check the range before reaching
  // it.
  return kTexts[program];
}

// The version line must open every GLSL source, so it is written first. LEAN goes directly after
// it so that kFragmentPrelude's #ifdef sees it; vertex sources get it too, and no vertex part
// shown tests it. For example, join({kPrimFragment}) is "#version 330 core\n" followed by that
// text.
std::string join(std::initializer_list<const char*> parts, bool lean = false) {
  std::string text = kVersion;
  if (lean) text += "#define LEAN\n";
  for (const char* part : parts) text += part;
  return text;
}

// The assembled sources of one program in one variant, kept so their c_str pointers can be handed
// out.
struct Built {
  std::string vertex, fragment, label;
};

// Builds each program's text on first request and caches it in static storage. One cache row holds
// plain variants and the other lean ones. The strings are never written again once filled, so
// pointers taken from them stay valid for the rest of the run.
const Built& built(int program, bool lean = false) {
  static Built sources[2][Renderer::kPrograms];
  Built& b = sources[lean ? 1 : 0][program];
  // An empty vertex string means the entry has not been built yet. A built one always holds at
  // least the version line.
  if (b.vertex.empty()) {
    const ProgramText& text = programText(program);
    b.vertex = join(text.vertex, lean);
    b.fragment = join(text.fragment, lean);
    // For example, hd in the lean variant is labelled "hd_lean_shader".
    b.label = std::string(text.name) + (lean ? "_lean_shader" : "_shader");
  }
  return b;
}

// ---- Vertex layouts ----

using gfx::VertexFormat;

// Buffer 0 advances once per vertex with the given stride.
void perVertex(gfx::PipelineDesc& d, int stride) {
  d.buffers[0] = {stride, false};
}

// The shader location indexes d.attributes directly. The buffer defaults to 0, the per-vertex
// buffer.
void attribute(gfx::PipelineDesc& d, int location, VertexFormat format, int offset,
               int buffer = 0) {
  d.attributes[location] = {format, buffer, offset};
}

// vk::Vertex in buffer 0, read four ways at overlapping offsets, and InstanceData in buffer 2.
void meshLayout(gfx::PipelineDesc& d) {
  // vk::Vertex is 16 bytes, and five attributes read overlapping bytes of it. Each GLSL input uses
  // only some lanes of its attribute.
  perVertex(d, 16);
  // Bytes 0..7. Only xyz (bytes 0..5) are used, as signed shorts floored at -32767 and divided by
  // 1024.
  attribute(d, 0, VertexFormat::kShort4, 0);   // posIn
  // Bytes 8..11, signed. Only xyz are used, since the fourth byte is the weight.
  attribute(d, 1, VertexFormat::kByte4, 8);    // normalIn
  attribute(d, 2, VertexFormat::kUbyte4, 12);  // colourIn
  // Bytes 4..7. placeMesh reads only .z and .w, bytes 6 and 7, as the two bone indices.
  attribute(d, 3, VertexFormat::kUbyte4, 4);   // boneIn: bytes 6 and 7 are the bones
  // The same bytes as the normal, read unsigned. Only .w, byte 11, is used, as a weight over 255.
  attribute(d, 4, VertexFormat::kUbyte4, 8);   // weightIn: byte 11 is the weight
  // Buffer 2 advances once per instance. Its 80 bytes are five float4 rows: world0..world2, the
  // material and the emissive.
  d.buffers[2] = {80, true};
  attribute(d, 5, VertexFormat::kFloat4, 0, 2);
  attribute(d, 6, VertexFormat::kFloat4, 16, 2);
  attribute(d, 7, VertexFormat::kFloat4, 32, 2);
  attribute(d, 8, VertexFormat::kFloat4, 48, 2);
  attribute(d, 9, VertexFormat::kFloat4, 64, 2);
  // vk meshes are indexed with 16-bit indices.
  d.index = gfx::IndexType::kUint16;
}

}  // namespace

// Returns "" for an index outside 0..kPrograms-1 instead of indexing past kTexts.
const char* programName(int program) {
  if (program < 0 || program >= Renderer::kPrograms) return "";
  return programText(program).name;
}

// Each program listed here has fragment parts here that test PER_PIXEL, PER_VERTEX or WIPES, the
// switches LEAN turns into constants. A lean request for any other program is refused by
// programShader.
bool programHasLean(int program) {
  switch (program) {
    case Renderer::kHd:
    case Renderer::kSurf:
    case Renderer::kTex:
    case Renderer::kMesh:
    case Renderer::kMeshsurf:
    case Renderer::kMeshtex:
    case Renderer::kPage:
    case Renderer::kShow:
      return true;
    default:
      return false;
  }
}

// Fills out only for OpenGL, an index in range, and a lean request that programHasLean allows. In
// every other case it returns false and leaves out untouched.
bool programShader(int backend, int program, gfx::ShaderDesc& out, bool lean) {
  if (backend != gfx::kBackendOpenGL || program < 0 || program >= Renderer::kPrograms ||
      (lean && !programHasLean(program))) {
    return false;
  }
  // surfshadow is shadow's GL program; only its pipelines' layout differs.
  const Built& b = built(program == Renderer::kSurfshadow ? Renderer::kShadow : program, lean);
  // Clears every field so that anything not set below stays zero or null.
  out = {};
  // Points into built's static strings, so the desc can outlive this call.
  out.vertex = b.vertex.c_str();
  out.fragment = b.fragment.c_str();
  out.label = b.label.c_str();
  // Every uniform slot is given its block name, whether or not the program declares that block.
  for (int i = 0; i < gfx::kMaxUniformBlocks; i++) out.blocks[i] = kBlockNames[i];
  for (int i = 0; i < kTextureSlots; i++) out.textures[i] = kTextureNames[i];
  return true;
}

// Fills the vertex buffers, attributes and index type that a pipeline for this program needs.
// Offsets are bytes into the renderer's vertex records and must match the locations used in the
// GLSL.
void programLayout(int program, gfx::PipelineDesc& d) {
  switch (program) {
    case Renderer::kPrim:
    case Renderer::kDither:
    case Renderer::kFogsky:
      // PrimVertex: a float2 pixel position at 0 and a float3 colour at 8.
      perVertex(d, sizeof(PrimVertex));
      attribute(d, 0, VertexFormat::kFloat2, 0);
      attribute(d, 1, VertexFormat::kFloat3, 8);
      break;
    case Renderer::kHd:
      // HdVertex: position, normal and colour as float3 at 0, 12 and 24, unlit at 36, the float4
      // material at 40, and the float3 emissive at 56.
      perVertex(d, sizeof(HdVertex));
      attribute(d, 0, VertexFormat::kFloat3, 0);
      attribute(d, 1, VertexFormat::kFloat3, 12);
      attribute(d, 2, VertexFormat::kFloat3, 24);
      attribute(d, 3, VertexFormat::kFloat1, 36);
      attribute(d, 4, VertexFormat::kFloat4, 40);
      attribute(d, 5, VertexFormat::kFloat3, 56);
      break;
    case Renderer::kSurf:
      // SurfVertex adds the object position and normal at 40 and 52, which moves the material to
      // 64 and the emissive to 80.
      perVertex(d, sizeof(SurfVertex));
      attribute(d, 0, VertexFormat::kFloat3, 0);
      attribute(d, 1, VertexFormat::kFloat3, 12);
      attribute(d, 2, VertexFormat::kFloat3, 24);
      attribute(d, 3, VertexFormat::kFloat1, 36);
      attribute(d, 4, VertexFormat::kFloat3, 40);
      attribute(d, 5, VertexFormat::kFloat3, 52);
      attribute(d, 6, VertexFormat::kFloat4, 64);
      attribute(d, 7, VertexFormat::kFloat3, 80);
      break;
    case Renderer::kTex:
    case Renderer::kPage:
      // Tex and page share one record: position, normal, a float2 uv at 24 and unlit at 32.
      perVertex(d, sizeof(TexVertex));
      attribute(d, 0, VertexFormat::kFloat3, 0);
      attribute(d, 1, VertexFormat::kFloat3, 12);
      attribute(d, 2, VertexFormat::kFloat2, 24);
      attribute(d, 3, VertexFormat::kFloat1, 32);
      break;
    case Renderer::kMesh:
    case Renderer::kMeshsurf:
    case Renderer::kMeshshadow:
      meshLayout(d);
      break;
    case Renderer::kMeshtex:
      meshLayout(d);
      // Buffer 1 is per vertex, with 4 bytes per vertex: one short2 coordinate.
      d.buffers[1] = {4, false};
      attribute(d, 10, VertexFormat::kShort2, 0, 1);  // uvIn
      break;
    case Renderer::kShadow:
      // Reuses HdVertex's stride but reads only the position, so hd's vertex buffers can be drawn
      // into shadow maps unchanged.
      perVertex(d, sizeof(HdVertex));
      attribute(d, 0, VertexFormat::kFloat3, 0);
      break;
    case Renderer::kSurfshadow:
      perVertex(d, sizeof(SurfVertex));
      attribute(d, 0, VertexFormat::kFloat3, 0);
      break;
    case Renderer::kSplat:
      // Buffer 0 is per instance with a single float index, so each splat is one instance. Its six
      // quad corners come from gl_VertexID.
      d.buffers[0] = {4, true};
      attribute(d, 0, VertexFormat::kFloat1, 0);
      break;
    // These programs build positions from gl_VertexID: the fullscreen triangle, or clay's 36 box
    // corners from kCorners.
    default:  // show, bright, blur, copy, clay, ink: vertices from the vertex index
      break;
  }
}

}  // namespace zoket
