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
#include "engine/core/library.h"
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

  struct KeptMesh;
  struct KeptSplats;

  // One instanced draw of a kept mesh: the batch's first visible instance, its mesh, the run
  // of its visible instances' `InstanceData` and the first bone matrix of a skinned one.
  struct KeptDrawing {
    const vk::Instance* instance = nullptr;
    const KeptMesh* mesh = nullptr;
    Run run;
    std::int32_t boneRow = 0;
  };
  static constexpr int kShadowLamps = 2;
  static constexpr int kCubeFaces = 6;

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
    struct KeptOne {
      const vk::Instance* instance = nullptr;
      const KeptMesh* mesh = nullptr;
      float sphere[4] = {};  // world centre and radius
    };
    struct ClayOne {
      const vk::Instance* instance = nullptr;
      std::int32_t row = 0;
    };
    struct SplatOne {
      const KeptSplats* kept = nullptr;
      Mat4 toView;  // the set's own space to view space
      Run run;      // the visible splat indices, back to front, as floats
      float brightness = 0;
      float distance = 0;  // squared, eye to the set's sphere
    };
    std::vector<KeptOne> keptMeshes;
    std::vector<KeptDrawing> keptOpaque, keptAdditive, keptBlended;
    std::vector<KeptDrawing> sunKept[kCascades];
    std::vector<KeptDrawing> lampKept[kShadowLamps][kCubeFaces];
    std::vector<ClayOne> clays;
    std::vector<SplatOne> splats;
    Mat4 proj;
    float nearPlane = 0;
    std::uint8_t sunShadows = 0;
    Mat4 sunViewProj[kCascades];
    std::int32_t lampShadows = 0;
    Mat4 lampViewProj[kShadowLamps][kCubeFaces];
    std::uint8_t inkOn = 0;
    FsInk inkBlock;
    std::vector<KeptDrawing> inkKept;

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
  // the shadow maps, 4 bloom, 5 the swapchain, 6 the kept picture, 7 the ink depth, 8 the
  // modern scene alone (one sample, no depth) for frames that draw only backdrops.
  enum Target : int {
    kLowTarget = 0,
    kMidTarget,
    kModernTarget,
    kShadowTarget,
    kBloomTarget,
    kSwapchainTarget,
    kKeptTarget,
    kInkTarget,
    kBackdropTarget,
    kTargets,
  };
  static constexpr int kVariants = 5;
  static constexpr std::size_t kStreamAlign = 16;

  bool on = false;
  // Set before `start` to build each program when a pipeline first needs it (so the first
  // frame waits only for its own); `buildPrograms` then builds the rest.
  bool programsWhenNeeded = false;
  bool overrideCamera = false;
  bool replaceView = false;
  Mat4 viewOverride = kIdentity;
  Mat4 projectionOverride;
  bool transparent = false;
  std::uint32_t outsideTexture = 0;
  std::int32_t outsideWidth = 0, outsideHeight = 0;
  bool outsideCovers = false;
  bool lampLit = false;
  // Draws a modern frame of backdrops alone through the multisampled targets as any other,
  // not straight into `scene`; only tests set it, to compare the two pictures.
  bool backdropsMultisampled = false;
  bool halfFloats = false;
  std::uint32_t frameCount = 0;
  gfx::Shader shaders[kPrograms];
  // The lean builds of the programs that have one (see `programHasLean`), made on first use.
  gfx::Shader leanShaders[kPrograms];
  std::unordered_map<std::uint32_t, gfx::Pipeline> pipelines;
  gfx::Sampler linearClamp, nearestClamp, linearRepeat, linearMipClamp, dataNearest, shadowCompare;
  Image white;
  Image scene, midDepth, sceneMsaa, modernDepth, bloomA, bloomB;
  // `scene` as the resolve target of `sceneMsaa`, made with it.
  gfx::View sceneResolve;
  Image keptPicture, outside;
  std::uint32_t outsideSeen = 0;
  std::int32_t outsideWidthSeen = 0, outsideHeightSeen = 0;
  bool keptHolds = false;
  std::int32_t targetMode = -1, targetWidth = 0, targetHeight = 0;
  bool targetsMade = false;  // every target of the current mode and size exists
  Image sunShadowMap, lampShadowMap;
  Image inkDepth;
  std::vector<std::uint8_t> stream;
  gfx::Buffer streamBuffer;
  std::size_t streamCapacity = 0;
  std::vector<Mat4> bones;
  std::unordered_map<const void*, std::uint32_t> bonesOf;
  Image bonesImage;
  std::int32_t bonesRows = 0;
  std::int32_t bonesMostRows = 0;  // the driver's largest image height, asked once
  bool raymarchClays = true;
  std::vector<std::uint8_t> clayOps;
  Image clayOpsImage;
  std::int32_t clayOpsRows = 0;
  std::uint32_t splatLimit = 1048576;

  // A splat set kept on the GPU under its key: four RGBA32F texels a splat, 512 a row, and
  // the back-to-front order of its last view.
  struct KeptSplats {
    Image picture;
    const void* source = nullptr;
    std::uint32_t count = 0;
    std::uint32_t lastUsed = 0;
    std::uint32_t drawn = 0;
    bool sorted = false;
    float key[4] = {};
    std::vector<float> order;
  };
  std::unordered_map<std::uint32_t, KeptSplats> splatCache;
  std::vector<std::uint32_t> splatOrder;
  std::vector<std::uint16_t> splatKeys;
  std::vector<std::uint32_t> splatCounters;
  KeptSplats* splatsFor(const vk::Splats& set);

  // A mesh kept on the GPU under its key between frames.
  struct KeptMesh {
    gfx::Buffer vertices, indices, uvs;
    std::uint32_t indexCount = 0;  // three a triangle
    std::uint16_t vertexCount = 0, triangleCount = 0;
    std::uint32_t lastUsed = 0;
    float centre[3] = {};
    float radius = 0;  // about the centre
    float reach = 0;   // from the mesh origin
    const void* source = nullptr;
  };
  // A picture made from pixels in memory: keyed by address and size, remembered for its last
  // use and, outside the asset pool, for a hash of its bytes so a rewrite is seen.
  struct PixelKey {
    const std::uint8_t* pixels = nullptr;
    std::uint16_t width = 0, height = 0;
    friend bool operator==(const PixelKey&, const PixelKey&) = default;
  };
  struct PixelKeyHash {
    std::size_t operator()(const PixelKey& k) const {
      return std::hash<const void*>{}(k.pixels) ^ (std::size_t{k.width} << 16 | k.height);
    }
  };
  struct Texture {
    Image image;
    float mean[3] = {};  // surfaces only
    std::uint32_t lastUsed = 0;
    std::uint64_t hash = 0;  // of the bytes, for pixels outside the pool
    std::uint32_t hashedAt = 0;
    bool pooled = false;
  };
  using TextureCache = std::unordered_map<PixelKey, Texture, PixelKeyHash>;
  struct PagePaint {
    Image image;
    int width = 0, height = 0;
    std::uint32_t lastUsed = 0;
    std::uint32_t version = 0;  // the picture's serial
    std::int32_t document = 0;  // and the document it is of
    bool blank = true;
  };
  static constexpr std::uint32_t kSweepEvery = 300;
  static constexpr std::uint32_t kUnusedFor = 600;
  static constexpr std::uint32_t kPageUnusedFor = 90;

  TextureCache pictureCache, surfaceCache, mapCache;
  std::unordered_map<std::uint32_t, KeptMesh> meshCache;
  std::unordered_map<std::uint32_t, PagePaint> pagePaints;
  const vk::AssetPool* pool = nullptr;  // the pool whose memory `forgetWrittenOver` follows

  const KeptMesh* meshFor(const vk::Instance& instance);
  static bool hasMesh(void* context, std::uint32_t key, std::uint16_t& vertices,
                      std::uint16_t& triangles);
  void sweepMeshes();
  const Image* pictureFor(const vk::Instance& instance);
  const Texture* surfaceFor(const vk::Instance& instance);
  const Image* mapFor(const std::uint8_t* pixels, int width, int height);
  void paintPages(World& world);
  const Image* pageFrame(std::uint32_t page) const;
  bool pagePicture(const vk::Instance& instance) const;
  const Image* shaderFrame(std::uint32_t) const { return nullptr; }  // nothing paints shaders
  // The first row of the instance's bones in the frame's bones picture; kNoBones, counted as
  // an instance short, when they would not fit in the largest picture the driver makes.
  static constexpr std::uint32_t kNoBones = 0xffffffffu;
  static constexpr int kBonesPerRow = 256;  // three matrices a bone
  std::uint32_t bonesFor(const vk::Instance& instance);
  void growShadowMap(Image& image, int width, int height);
  void forgetTextures();
  void forgetWrittenOver(vk::AssetPool& pool);
  // The cache entry of the pixels, made (with mipmaps when asked) or remade when stale.
  const Texture* textureFor(TextureCache& cache, const std::uint8_t* pixels, int width, int height,
                            bool mipmaps, bool mean);

  std::vector<ViewDraw> prepared;
  Finish finish;
  std::unique_ptr<vk::lo::PrimList> loList;  // the low-resolution path's list, reused

  // Draws and presents one frame of the World's views in the view mode (0 to 2) to a window
  // of width x height pixels. A frame nobody sees (`seen` false) prepares and uploads as a
  // drawn one does, so every cache and the frame count stand as they would, but runs no passes
  // unless it keeps its picture for a later frame.
  void frame(World& world, int mode, int swapchain, int width, int height, bool seen = true);
  // False when the last frame's targets could not be made (too large for the device, say),
  // so what it presented is no picture of the scene.
  bool drew() const { return targetsMade; }
  // Fills `prepared`, one record per drawn view.
  void prepare(World& world, int mode);
  void prepareView(const vk::Frame& frame, bool modern, int x, int y, int width, int height,
                   ViewDraw& out);
  // Sorts the frame's instances into the view's draw lists and uploads the inline vertices;
  // splat sets go to `splatSets` for `prepareSplats`.
  void drawLists(const vk::Frame& frame, bool modern, ViewDraw& out,
                 std::vector<const vk::Instance*>& splatSets);
  // The view's sun cascades and lamp cube faces, when it has something to cast shadows.
  void prepareShadows(const vk::Frame& frame, bool modern, const Mat4& view, bool casters,
                      ViewDraw& out);
  // Bone palettes, `InstanceData`, the four batch sets, clays and every pass's kept drawings.
  void prepareKept(bool modern, ViewDraw& out);
  // The visible splat sets, sorted back to front, each with its own splat order.
  void prepareSplats(const Mat4& view, const std::vector<const vk::Instance*>& splatSets,
                     const vk::Frame& frame, ViewDraw& out);
  // Appends one row of the instance's clay shapes to `clayOps`; returns the row.
  int clayRowOf(const vk::Instance& instance);

  // The scene passes of one view (modes 1 and 2), inside the open scene pass on `target`:
  // the middle target, the modern one, or in mode 2 `scene` alone for a view of its backdrop.
  void drawView(const ViewDraw& view, int target);
  // One kept drawing with `program`; returns the instances drawn.
  std::uint32_t drawKept(int program, int target, int variant, const ViewDraw& view,
                         const KeptDrawing& drawing, const Mat4& matrix);
  void drawClays(int target, const ViewDraw& view);
  void drawSplats(int target, const ViewDraw& view);
  // The view's shadow maps, each in its own depth pass, before its scene pass.
  void shadows(const ViewDraw& view);
  // Outlines from depth over the finished scene (mode 2).
  void ink(const ViewDraw& view);
  // Makes the mode's targets unless they already have this mode and size.
  void targetFor(int mode, int width, int height);
  // The modern targets only some frames use (the multisampled scene and the depth that views
  // are drawn into, the bloom targets, the kept picture for crossfades and wipes, the ink's
  // depth), made when a frame first needs them; false when one cannot be made.
  bool drawnTargets();
  bool bloomTargets();
  bool keptTarget();
  bool inkTarget();
  void releaseTarget();
  void bloom();
  void present(int mode, int swapchain, int width, int height);
  // Where the picture lies in the window: letterboxed in modes 0 and 1, whole in mode 2.
  static void shownRect(int mode, int width, int height, int& x, int& y, int& w, int& h);

  // Builds the programs, probes half floats, makes the samplers, `white` and the shadow
  // maps and reads the switches. False (with a "renderer: " line) when it cannot draw.
  bool start();
  // The pipeline of a program on a target in a variant, made on first use. `lean` asks for
  // the program's lean build (per-pixel light and wipes held off) where it has one; only
  // frames that use neither ask.
  gfx::Pipeline pipe(int program, int target, int variant, bool lean = false);
  // Builds the program unless it is built; false (with "renderer: " lines) when it won't
  // compile.
  bool buildProgram(int program);
  // Builds every program not built yet; false when one would not compile.
  bool buildPrograms();
  // The lean build of a program, made on first use; the full build when it will not compile.
  gfx::Shader leanShader(int program);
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
