// The renderer: the shell's one drawing object. It starts once the graphics layer is set up
// (programs, samplers, default pictures), makes pipelines on first use and gathers each
// frame's vertex and instance bytes into one stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/frame.h"
#include "shells/desktop/cpu/lo.h"
#include "shells/desktop/render/blocks.h"
#include "shells/desktop/render/gfx.h"
#include "shells/desktop/render/mat4.h"

namespace zoket {

struct World;

// ---- Vertex records the programs read (little-endian, 32-bit floats) ----

struct PrimVertex {
  float pos[2] = {};  // pixels from the top left of the target
  float color[3] = {};
};
static_assert(sizeof(PrimVertex) == 20);

struct HdVertex {
  float pos[3] = {};  // world metres
  float normal[3] = {};
  float color[3] = {};
  float unlit = 0;  // 1 = unlit
  float mat[4] = {};
  float emissive[3] = {};
};
static_assert(sizeof(HdVertex) == 68);

struct TexVertex {
  float pos[3] = {};
  float normal[3] = {};
  float uv[2] = {};
  float unlit = 0;
};
static_assert(sizeof(TexVertex) == 36);

struct SurfVertex {
  float pos[3] = {};
  float normal[3] = {};
  float color[3] = {};
  float unlit = 0;
  float obj[3] = {};  // object-space position
  float objNormal[3] = {};
  float mat[4] = {};
  float emissive[3] = {};
};
static_assert(sizeof(SurfVertex) == 92);

// One drawn instance of a kept mesh.
struct InstanceData {
  float world[3][4] = {};  // rows of the 3x4 world matrix: rotation entries, then translation
  float material[4] = {};  // metalness, roughness, glow strength, 1 when unlit
  float emissive[4] = {};  // colour, then the see-through value
};
static_assert(sizeof(InstanceData) == 80);

struct Renderer {
  // A picture or target: the layer's image with its sampling view and attachment view.
  struct Image {
    gfx::Image image;
    gfx::View texture;
    gfx::View attachment;
    int width = 0, height = 0;
    // Destroys the views (texture first), then the image, and zeroes the record.
    void release();
  };

  // Records of this frame's stream: byte offset (a multiple of 16) and element count.
  struct Run {
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
  };

  // Everything the passes need to draw one view, prepared once on the CPU. It owns its
  // lists; the pointers inside them point into this frame's `vk::Frame` and the caches.
  struct ViewDraw {
    struct LoRun {
      Run run;
      std::uint8_t additive = 0;
    };
    struct Drawn {  // an instance and the run of its vertices
      const vk::Instance* instance = nullptr;
      Run run;
    };
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<LoRun> loRuns;
    VsParams vsBlock;
    FsParams fsBlock;
    Mat4 viewProj;
    std::uint8_t backdrop = 0;
    std::uint8_t fogSky = 0;
    Run skyRun, hdRun, hdAddRun;
    std::vector<Drawn> surfaces;
    std::vector<Drawn> pictures;
    Mat4 proj;
    float nearPlane = 0;
    std::uint8_t sunShadows = 0;
    Mat4 sunViewProj[kCascades];
    std::int32_t lampShadows = 0;
    std::uint8_t inkOn = 0;
    FsInk inkBlock;

    ViewDraw() = default;
    ViewDraw(ViewDraw&&) = default;
    ViewDraw& operator=(ViewDraw&&) = default;
    ViewDraw(const ViewDraw&) = delete;
    ViewDraw& operator=(const ViewDraw&) = delete;
  };

  // Taken once a frame from the only view's frame; all zero with no view or several.
  struct Finish {
    std::int32_t bars = 0;  // letterbox aspect, Q12 width over height
    std::uint8_t veil[4] = {};
    std::uint8_t crossfade = 0;
    std::uint8_t keep = 0;
    std::uint8_t wipe = 0;
    std::uint8_t wipeProgress = 0;
    std::uint8_t seed = 0;
  };

  enum Program : int {
    kPrim = 0,
    kDither,
    kFogsky,
    kHd,
    kSurf,
    kTex,
    kMesh,
    kMeshsurf,
    kMeshtex,
    kShadow,
    kSurfshadow,
    kMeshshadow,
    kShow,
    kBright,
    kBlur,
    kCopy,
    kClay,
    kSplat,
    kInk,
    kPage,
    kPrograms,
  };

  // Targets: 0 the low-resolution scene, 1 and 2 the scene with depth (2 multisampled), 3
  // the shadow maps, 4 bloom, 5 the swapchain, 6 the kept picture, 7 the ink depth.
  enum Target : int {
    kLowTarget = 0,
    kMidTarget,
    kModernTarget,
    kShadowTarget,
    kBloomTarget,
    kSwapchainTarget,
    kKeptTarget,
    kInkTarget,
    kTargets,
  };
  static constexpr int kVariants = 5;
  static constexpr std::size_t kStreamAlign = 16;

  bool on = false;
  bool overrideCamera = false;
  bool replaceView = false;
  Mat4 viewOverride = kIdentity;
  Mat4 projectionOverride;
  bool transparent = false;
  std::uint32_t outsideTexture = 0;
  std::int32_t outsideWidth = 0, outsideHeight = 0;
  bool outsideCovers = false;
  bool lampLit = false;
  bool halfFloats = false;
  std::uint32_t frameCount = 0;
  gfx::Shader shaders[kPrograms];
  std::unordered_map<std::uint32_t, gfx::Pipeline> pipelines;
  gfx::Sampler linearClamp, nearestClamp, linearRepeat, linearMipClamp, dataNearest, shadowCompare;
  Image white;
  Image scene, midDepth, sceneMsaa, modernDepth, bloomA, bloomB;
  Image keptPicture, outside;
  std::uint32_t outsideSeen = 0;
  std::int32_t outsideWidthSeen = 0, outsideHeightSeen = 0;
  bool keptHolds = false;
  std::int32_t targetMode = -1, targetWidth = 0, targetHeight = 0;
  Image sunShadowMap, lampShadowMap;
  Image inkDepth;
  std::vector<std::uint8_t> stream;
  gfx::Buffer streamBuffer;
  std::size_t streamCapacity = 0;
  std::vector<Mat4> bones;
  std::unordered_map<const void*, std::uint32_t> bonesOf;
  Image bonesImage;
  std::int32_t bonesRows = 0;
  bool raymarchClays = true;
  std::vector<std::uint8_t> clayOps;
  Image clayOpsImage;
  std::int32_t clayOpsRows = 0;
  std::uint32_t splatLimit = 1048576;
  std::unordered_map<const std::uint8_t*, Image> pictureCache, mapCache;

  std::vector<ViewDraw> prepared;
  Finish finish;
  std::unique_ptr<vk::lo::PrimList> loList;  // the low-resolution path's list, reused

  // Draws and presents one frame of the World's views in the view mode (0 to 2) to a window
  // of width x height pixels.
  void frame(World& world, int mode, int swapchain, int width, int height);
  // Fills `prepared`, one record per drawn view.
  void prepare(World& world, int mode);
  void prepareView(const vk::Frame& frame, bool modern, int x, int y, int width, int height,
                   ViewDraw& out);
  // Makes the mode's targets unless they already have this mode and size.
  void targetFor(int mode, int width, int height);
  void releaseTarget();
  void bloom();
  void present(int mode, int swapchain, int width, int height);
  // Where the picture lies in the window: letterboxed in modes 0 and 1, whole in mode 2.
  static void shownRect(int mode, int width, int height, int& x, int& y, int& w, int& h);

  // Builds the programs, probes half floats, makes the samplers, `white` and the shadow
  // maps and reads the switches. False (with a "renderer: " line) when it cannot draw.
  bool start();
  // The pipeline of a program on a target in a variant, made on first use.
  gfx::Pipeline pipe(int program, int target, int variant);
  // Step 6 of `start`: `raymarchClays` and `splatLimit` from the environment switches.
  void readSwitches();
  // Appends bytes to this frame's stream at a 16-byte boundary; returns their offset.
  std::uint32_t put(const void* bytes, std::size_t length);
  template <typename T>
  Run put(const std::vector<T>& records) {
    if (records.empty()) return {};
    return {put(records.data(), records.size() * sizeof(T)),
            static_cast<std::uint32_t>(records.size())};
  }
};

// The colour format and sample count of the modern view mode's targets, set by `start`.
extern gfx::PixelFormat modernFormat;
extern int modernSamples;

// An immutable RGBA8 picture from RGBA rows given from the top, with its texture view and,
// when asked, its mip chain down to the level made from one under 4x4.
Renderer::Image textureOf(const std::uint8_t* pixels, int width, int height, bool mipmaps);

}  // namespace zoket
