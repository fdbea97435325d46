// One picture's draw list: the camera, light and picture settings, lamps, draw instances and
// the surfaces something else must paint. A scene's draw and the kinds' draw hooks fill it;
// the renderer reads it and never writes it. Cleared with `clearFrame` before every fill.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/mesh.h"

namespace vk {

struct Props;
struct Frame;
// Records of other subsystems that an instance carries for the renderer alone.
struct ClayView;
struct Splats;
struct VolumePart;
struct TerrainSurface;
struct Sea;

// One map of a texture record: RGBA texels, rows one after another.
struct TextureMap {
  const u8* texels = nullptr;
  u16 width = 0;
  u16 height = 0;
};

enum TextureSlot : int { kColourMap = 0, kNormalMap = 1, kRoughnessMap = 2, kGlowMap = 3 };
constexpr int kTextureSlots = 4;

// The maps of a model part, a page or a card: colour, normal, roughness and glow.
struct TextureSet {
  TextureMap slots[kTextureSlots];
  u8 mapColour[4] = {255, 255, 255, 255};  // tints the colour map; all 255 is white
  u8 clamp = 0;  // 1 when the maps are sampled clamped to their edges, not repeated
};

// Instance flag bits.
constexpr u8 kUnlit = 1;
constexpr u8 kAdditive = 2;
constexpr u8 kLit = 4;  // the emitter's; this renderer does not read it
// The most bones an instance is skinned by: a drawing skins by all of its nodes.
constexpr int kMaxInstanceBones = 64;
constexpr u8 kKeyedMesh = 8;  // the renderer keeps no source address for the mesh
constexpr u8 kWake = 16;      // the ride's wake; its meaning is the renderer's

// One draw record. It is wide so that one record carries any drawing path; members a path
// does not need stay at their defaults.
struct Instance {
  const Vertex* vertices = nullptr;
  const Tri* triangles = nullptr;
  u16 vertexCount = 0;
  u16 triangleCount = 0;
  u16 drawCount = 0;  // draws the first drawCount triangles; 0 draws them all

  const u16* uv = nullptr;  // two per vertex, 4096 = 1.0, read as signed
  const TextureSet* textures = nullptr;

  const Mat34* bones = nullptr;  // posed bone transforms
  const Mat34* bind = nullptr;   // bind transforms
  u8 boneCount = 0;              // the renderer uses at most kMaxInstanceBones

  u8 flags = 0;
  Mat34 placement;  // the scene's draw multiplies in the entity's placement after the hook
  i16 bias = 0;     // added to every triangle's depth on the low-resolution path

  // A library picture shown flat; half sizes of the rectangle a picture, video, shader or
  // page fills (texture coordinates run from -half to +half).
  const u8* picture = nullptr;
  u16 pictureWidth = 0;
  u16 pictureHeight = 0;
  Num halfWidth = 0;
  Num halfHeight = 0;

  // The look's texture, repeating every `tiling` metres.
  const u8* surface = nullptr;
  u16 surfaceWidth = 0;
  u16 surfaceHeight = 0;
  Num tiling = 0;

  u32 video = 0;  // surface ids of the frame's requests, 0 none
  u32 shader = 0;
  u32 page = 0;
  u32 view = 0;  // the live view shown here: the FNV-1a hash of the view's name

  u8 metallic = 0;
  u8 roughness = 140;
  u8 emissive[3] = {0, 0, 0};
  u8 emission = 0;  // the renderer uses it / 16
  u8 opacity = 255;
  u16 scanlines = 0;  // lines a metre up the surface
  u8 flicker = 0;
  u8 bump = 0;  // 64 per 1.0

  u32 key = 0;  // not 0: the renderer may keep the mesh between frames under this key

  const ClayView* clay = nullptr;
  const Splats* splats = nullptr;
  const VolumePart* volume = nullptr;
  const TerrainSurface* terrain = nullptr;
  const Sea* sea = nullptr;
  u8 waterOpacity = 0;  // 0 = not water
};

constexpr int kMaxLamps = 16;

struct Lamp {
  Vec3 position;  // world
  u8 colour[3] = {255, 255, 255};
  Num intensity = 4096;
  Num radius = 16384;
  u8 shadows = 0;
  u8 spot = 0;
  Vec3 spotDirection = {0, -4096, 0};
  Num inner = 4096;  // cone cosines
  Num outer = 4096;
  Num haze = 4096;
  Num softness = 4096;
  const u8* pattern = nullptr;  // texels of a picture the lamp projects
  u16 patternWidth = 0;
  u16 patternHeight = 0;
};

constexpr int kMaxRequests = 16;  // of each kind: videos, shaders, pages

struct VideoRequest {
  u32 surface = 0;
  const char* source = nullptr;
  const char* webSource = nullptr;
  Num seconds = 0;  // elapsed
  u8 playing = 0;
  u8 loop = 0;
  Num volume = 0;
};

constexpr int kShaderInputs = 8;

struct ShaderRequest {
  u32 surface = 0;
  u32 zero = 0;
  const char* text = nullptr;
  u32 length = 0;
  Num inputs[kShaderInputs] = {};
  Num time = 0;   // scene time
  Num clock = 0;  // clock time
  Num width = 0;
  Num height = 0;
  u16 pixels = 0;
};

// A page surface the pages layer paints.
struct Page {
  u32 id = 0;  // the same for one surface from frame to frame
  const char* text = nullptr;
  u32 length = 0;
  const Props* props = nullptr;  // the owning entity's, its data values
  Num time = 0;
  Num clock = 0;
  Num width = 0;  // only their ratio counts
  Num height = 0;
  u16 pixels = 0;  // along the longer side
  u16 units = 0;   // design width in CSS pixels
  u8 on = 0;
};

constexpr int kMaxLiveViews = 2;

struct LiveView {
  u32 id = 0;
  u32 stamp = 0;
  u32 tick = 0;  // the view scene's
  const Frame* frame = nullptr;
  i32 aspect = 7282;
};

constexpr int kMaxCables = 8;
constexpr int kCablePoints = 16;

// A line along a ride's cable, in world terms; also the ride's wake on the water.
struct Cable {
  u32 points = kCablePoints;
  Num x[kCablePoints] = {};
  Num z[kCablePoints] = {};
  Num halfWidth[kCablePoints] = {};
  Num length = 0;
  Num width = 0;
  Num foam = 4096;
};

constexpr int kMaxInstances = 16384;

// Everything of a frame before its lists: the camera, the light and the picture.
struct FrameHead {
  // Camera.
  Mat34 view;        // world to camera: rows right, up, back; the camera looks down its -z
  Num focal = 7094;  // cotangent of half the horizontal field of a 4:3 picture
  Num near = 1024;
  Num far = 262144;

  // Light.
  u8 ambient[3] = {110, 110, 110};
  Vec3 sun = {1638, 3277, 1843};  // unit, toward the sun or moon
  u8 sunColour[3] = {160, 160, 160};
  Vec3 pointPosition;  // the light kind's own lamp or fire
  u8 pointColour[3] = {0, 0, 0};
  Num pointRadius = 0;  // 0: no point light
  u8 skyTop[3] = {40, 60, 90};
  u8 skyBottom[3] = {40, 60, 90};
  u8 fade = 255;  // brightness of the whole picture
  u8 backdrop = 1;
  u8 physical = 0;
  Num exposure = 4096;
  u8 look = 0;  // 0 painted, 1 physical, 2 cartoon, 3 paper
  Num ink = 0;  // outline width
  u8 inkColour[3] = {24, 18, 28};
  Num detail = 0;
  Num fog = 0;
  Num fogHeight = 0;
  Num fogGlow = 4096;
  Num reflectRoom = 0;
  u8 beams = 1;
  Num occlusion = 0;
  Num occlusionRadius = 2048;

  // Picture, the camera kind's settings.
  Num grain = 0;
  Num aberration = 0;
  Num vignette = 0;
  Num streaks = 0;
  Num flares = 0;
  u8 streakColour[3] = {150, 180, 255};
  Num lift[3] = {0, 0, 0};
  Num gamma[3] = {4096, 4096, 4096};
  Num gain[3] = {4096, 4096, 4096};
  Num saturation = 4096;
  Num contrast = 4096;
  Num focusDistance = 4096;
  Num aperture = 0;
  Num bars = 0;  // letterbox aspect, 0 none
  // Shot transitions; applied only when the frame is the only view.
  u8 veil[4] = {0, 0, 0, 0};  // r, g, b and strength laid over the picture
  u8 crossfade = 0;           // how much of the kept picture still shows (255 all)
  u8 keep = 0;                // non-zero keeps this picture for a later crossfade or wipe
  u8 wipe = 0;                // 0 none, 1 tear, 2 slide, 3 whip
  u8 wipeProgress = 0;
  u8 seed = 0;

  // Light again.
  u8 shadows = 1;
  Num softness = 4096;
  u8 traced = 1;
  u8 bounce = 1;
  u8 fogColour[3] = {120, 126, 140};
};

struct Frame : FrameHead {
  // Lists, each filled from index 0 up to its count.
  i32 lampCount = 0;
  Lamp lamps[kMaxLamps];
  i32 instanceCount = 0;
  // How many instance slots were handed out since the last clear: every slot from here on
  // is still at its defaults, so a clear resets only the slots below it.
  i32 instancesTouched = 0;
  Instance instances[kMaxInstances];
  i32 videoCount = 0;
  VideoRequest videos[kMaxRequests];
  i32 shaderCount = 0;
  ShaderRequest shaders[kMaxRequests];
  i32 pageCount = 0;
  Page pages[kMaxRequests];
  i32 liveViewCount = 0;
  LiveView liveViews[kMaxLiveViews];
  i32 cableCount = 0;
  Cable cables[kMaxCables];
};

// Resets the frame in place to the state a new one has: every count 0, every field and
// every list slot at its default.
void clearFrame(Frame& frame);

// Appending: the next record, at its defaults, with the count raised; null when the list is
// full. A refused instance is counted in `vk::stats`.
Instance* addInstance(Frame& frame);
Lamp* addLamp(Frame& frame);
VideoRequest* addVideo(Frame& frame);
ShaderRequest* addShader(Frame& frame);
Page* addPage(Frame& frame);
LiveView* addLiveView(Frame& frame);
Cable* addCable(Frame& frame);

// A frame and the part of the screen it fills, as fractions of the screen (4096 the whole
// width or height; x and y from the left and top).
struct View {
  const Frame* frame = nullptr;
  i32 x = 0;
  i32 y = 0;
  i32 width = 4096;
  i32 height = 4096;
  u32 stamp = 0;
};

// Set by the shell while the renderer can keep meshes: a draw hook whose mesh the renderer
// already holds under its key sets only the key and counts, and builds nothing.
struct KeptMeshes {
  void* context = nullptr;
  bool (*has)(void* context, u32 key, u16& vertexCount, u16& triangleCount) = nullptr;
};
extern KeptMeshes keptMeshes;

}  // namespace vk
