// The graphics layer: buffers, images, views, samplers, shaders, pipelines and passes over
// OpenGL 3.3 core. The renderer calls it; it is the only code that calls GL. A port to
// another graphics API replaces the gfx_*.cpp files behind this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoket::gfx {

// Handles carry a slot and a generation; id 0 is invalid. A full pool or a failed creation
// gives id 0, and a handle whose object was destroyed stops resolving.
struct Buffer {
  std::uint32_t id = 0;
};
struct Image {
  std::uint32_t id = 0;
};
struct View {
  std::uint32_t id = 0;
};
struct Sampler {
  std::uint32_t id = 0;
};
struct Shader {
  std::uint32_t id = 0;
};
struct Pipeline {
  std::uint32_t id = 0;
};

constexpr int kMaxVertexBuffers = 3;
constexpr int kMaxAttributes = 16;
constexpr int kMaxUniformBlocks = 8;
constexpr int kMaxTextures = 16;
constexpr int kMaxMipLevels = 16;

// Backend numbers as the shell names them; only OpenGL exists here.
constexpr int kBackendOpenGL = 0;
constexpr const char* kBackendNames[] = {
    "OpenGL", "OpenGL ES", "Direct3D 11", "Metal", "WebGPU", "Vulkan", "nothing",
};

// ---- Set-up -----------------------------------------------------------------------------

enum class PixelFormat : std::uint8_t {
  kDefault,  // in a pipeline: the swapchain's format
  kNone,
  kRgba8,
  kRgba16f,
  kRgba32f,
  kDepth32f,
  kDepthStencil,  // the usual swapchain depth (24-bit depth, 8-bit stencil)
};

struct Desc {
  int buffers = 128;
  int images = 128;
  int views = 256;
  int samplers = 64;
  int shaders = 64;  // each program twice (a lean build beside the full one), and spare
  int pipelines = 64;
  std::size_t uniformBytes = 4u << 20;  // all uniforms of one frame
  PixelFormat swapchainColour = PixelFormat::kRgba8;
  PixelFormat swapchainDepth = PixelFormat::kDepthStencil;
  int swapchainSamples = 1;
  // Receives every line the layer and the renderer write (without a line end); stderr
  // when null.
  void (*log)(const char* line) = nullptr;
  // Refuse pipelines that do not fit the open pass, with a "renderer: " line.
#ifdef NDEBUG
  bool checks = false;
#else
  bool checks = true;
#endif
};

// Needs a current OpenGL 3.3 core context. False (with a log line) when GL is too old.
bool setup(const Desc& desc);
// Deletes every GL object the layer made; the context may go after it.
void shutdown();
bool isSetUp();
int backend();
// Once a frame, after the last pass: the uniform space starts again at its beginning.
void commit();
// Writes one line through the log function of the set-up.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Buffers ----------------------------------------------------------------------------

enum class BufferType : std::uint8_t { kVertex, kIndex };
enum class Usage : std::uint8_t {
  kImmutable,  // contents given at creation, never changed
  kStream,     // rewritten once a frame
};

struct BufferDesc {
  BufferType type = BufferType::kVertex;
  Usage usage = Usage::kImmutable;
  std::size_t size = 0;
  const void* data = nullptr;  // required for immutable buffers
  const char* label = nullptr;
};

Buffer makeBuffer(const BufferDesc& desc);
// Replaces the first `size` bytes of a stream buffer; false when it does not fit.
bool updateBuffer(Buffer buffer, const void* data, std::size_t size);
void destroyBuffer(Buffer buffer);
bool valid(Buffer buffer);

// ---- Images and views -------------------------------------------------------------------

struct ImageDesc {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::kRgba8;
  int levels = 1;
  int samples = 1;
  bool renderTarget = false;  // drawn into; its rows come out top-down in readback
  Usage usage = Usage::kImmutable;
  // Level by level, rows from the top for pictures. RGBA8 takes 4 bytes a texel, RGBA16F
  // and RGBA32F take 4 floats (the driver converts to half floats), depth takes 1 float.
  const void* data[kMaxMipLevels] = {};
  const char* label = nullptr;
};

Image makeImage(const ImageDesc& desc);
// Replaces level 0 of a stream image with a whole picture in the image's data format.
bool updateImage(Image image, const void* data);
void destroyImage(Image image);
bool valid(Image image);
// The description the image was made with (data pointers cleared); zero when invalid.
ImageDesc imageDesc(Image image);

enum class ViewType : std::uint8_t {
  kTexture,  // sampled by shaders
  kColour,   // a colour attachment
  kResolve,  // the single-sample target a multisampled colour attachment resolves into
  kDepth,    // a depth attachment
};

struct ViewDesc {
  ViewType type = ViewType::kTexture;
  Image image;
};

View makeView(const ViewDesc& desc);
void destroyView(View view);
bool valid(View view);

// ---- Samplers ---------------------------------------------------------------------------

enum class Filter : std::uint8_t { kNearest, kLinear };
enum class Wrap : std::uint8_t { kClampToEdge, kRepeat, kMirroredRepeat };
enum class Compare : std::uint8_t {
  kNever,  // in a sampler: no comparison
  kLess,
  kLessEqual,
  kEqual,
  kGreaterEqual,
  kGreater,
  kNotEqual,
  kAlways,
};

struct SamplerDesc {
  Filter minFilter = Filter::kNearest;
  Filter magFilter = Filter::kNearest;
  Filter mipFilter = Filter::kNearest;
  Wrap wrapU = Wrap::kClampToEdge;
  Wrap wrapV = Wrap::kClampToEdge;
  Compare compare = Compare::kNever;
  const char* label = nullptr;
};

Sampler makeSampler(const SamplerDesc& desc);
void destroySampler(Sampler sampler);
bool valid(Sampler sampler);

// ---- Shaders ----------------------------------------------------------------------------

// GLSL 330 sources. Vertex inputs take their locations from the source. GLSL 330 has no
// binding qualifiers, so after linking the layer binds each named uniform block to its slot
// and each named texture to the unit of its slot; names the program does not use are fine.
struct ShaderDesc {
  const char* vertex = nullptr;
  const char* fragment = nullptr;
  const char* blocks[kMaxUniformBlocks] = {};
  const char* textures[kMaxTextures] = {};
  const char* label = nullptr;
};

Shader makeShader(const ShaderDesc& desc);
void destroyShader(Shader shader);
bool valid(Shader shader);
// The driver's log of the last shader that failed to build, empty when none has.
const std::string& lastShaderLog();
// Bytes the linked program needs in a block slot; 0 when the slot is unused.
int uniformBlockSize(Shader shader, int slot);

// ---- Pipelines --------------------------------------------------------------------------

enum class VertexFormat : std::uint8_t {
  kNone,
  kFloat1,
  kFloat2,
  kFloat3,
  kFloat4,
  kShort2n,
  kShort4n,
  kByte4n,
  kUbyte4n,
  // Integers as they are (ivec/uvec in the shader), for inputs that must be converted by a
  // rule of the shader's own.
  kShort2,
  kShort4,
  kByte4,
  kUbyte4,
};

enum class IndexType : std::uint8_t { kNone, kUint16 };
enum class BlendFactor : std::uint8_t { kZero, kOne, kSrcAlpha, kOneMinusSrcAlpha };

struct BufferLayout {
  int stride = 0;
  bool perInstance = false;
};

// Attribute i feeds vertex input location i. Attributes may overlap in a buffer.
struct Attribute {
  VertexFormat format = VertexFormat::kNone;
  int buffer = 0;
  int offset = 0;
};

struct DepthState {
  PixelFormat format = PixelFormat::kDefault;
  Compare compare = Compare::kAlways;
  bool write = false;
  float bias = 0;       // constant units
  float slopeBias = 0;  // times the slope
};

struct BlendState {
  bool on = false;
  BlendFactor srcRgb = BlendFactor::kOne;
  BlendFactor dstRgb = BlendFactor::kZero;
  BlendFactor srcAlpha = BlendFactor::kOne;
  BlendFactor dstAlpha = BlendFactor::kZero;
};

struct PipelineDesc {
  Shader shader;
  BufferLayout buffers[kMaxVertexBuffers];
  Attribute attributes[kMaxAttributes];
  IndexType index = IndexType::kNone;
  DepthState depth;
  int colours = 1;  // 0 for depth-only targets
  PixelFormat colourFormat = PixelFormat::kDefault;
  BlendState blend;
  int samples = 1;
  const char* label = nullptr;
};

Pipeline makePipeline(const PipelineDesc& desc);
void destroyPipeline(Pipeline pipeline);
bool valid(Pipeline pipeline);
// The description as made, with the default formats replaced by the swapchain's.
PipelineDesc pipelineDesc(Pipeline pipeline);

// ---- Passes and drawing -----------------------------------------------------------------

enum class Load : std::uint8_t { kClear, kLoad, kDontCare };
enum class Store : std::uint8_t { kStore, kDontStore };

struct PassAction {
  Load colourLoad = Load::kClear;
  float clearColour[4] = {0, 0, 0, 1};
  Store colourStore = Store::kStore;
  Load depthLoad = Load::kClear;
  float clearDepth = 1;
  Store depthStore = Store::kDontStore;
};

// A colour view (or none, for depth-only passes), its resolve view when it is multisampled,
// and a depth view (or none).
struct Attachments {
  View colour;
  View resolve;
  View depth;
};

bool beginPass(const PassAction& action, const Attachments& attachments);
// The context's default framebuffer, `width` x `height` pixels.
void beginSwapchainPass(const PassAction& action, int width, int height);
void endPass();
// True when a framebuffer of these attachments is complete on this driver.
bool attachmentsComplete(const Attachments& attachments);
int maxSamples();
// The largest width or height of an image on this driver.
int maxImageSize();

// Rectangles from the top left of the pass, as the renderer gives them.
void applyViewport(int x, int y, int width, int height);
void applyScissor(int x, int y, int width, int height);
void applyPipeline(Pipeline pipeline);

struct Bindings {
  Buffer vertexBuffers[kMaxVertexBuffers];
  int vertexOffsets[kMaxVertexBuffers] = {};
  Buffer indexBuffer;
  int indexOffset = 0;
  View textures[kMaxTextures];
  Sampler samplers[kMaxTextures];
};

void applyBindings(const Bindings& bindings);
// Copies a block into this frame's uniform space and binds it to `slot`.
void applyUniforms(int slot, const void* data, std::size_t size);
// Draws `count` vertices (or indices) from `first`, `instances` times. Draws nothing when
// anything it needs is missing or invalid.
void draw(int first, int count, int instances = 1);

// ---- Pass clock, for benchmarks ---------------------------------------------------------

// One pass's cost: what it drew into (the colour image's label, or the depth image's for a
// depth-only pass, with its size, its samples when above 1 and the image it resolves into;
// "window" for the swapchain), and the CPU seconds of every thread of the process and the
// wall seconds from its beginning to its end, the driver's work included.
struct PassTime {
  std::string target;
  double cpu = 0;
  double wall = 0;
};

// Off unless a benchmark turns it on: when on, each pass waits at its beginning and its end
// for the driver to finish all work given so far, which slows every frame.
void clockPasses(bool on);
// The passes timed since the last call, in the order they ran.
std::vector<PassTime> takePassTimes();
// The pass clock's CPU reading: seconds of every thread of the process so far (the driver
// draws on several).
double cpuSeconds();

// ---- Readback ---------------------------------------------------------------------------

// Level `level` of a single-sample image, rows top-down (for render targets as drawn, for
// pictures as given). RGBA8 gives 4 bytes a texel.
bool readPixels(Image image, std::vector<std::uint8_t>& out, int level = 0);
// Float images give 4 floats a texel, depth images 1 float a texel.
bool readFloats(Image image, std::vector<float>& out, int level = 0);
// The default framebuffer, `channels` 3 (RGB) or 4 (RGBA) bytes a pixel, rows top-down.
bool readSwapchain(int width, int height, int channels, std::vector<std::uint8_t>& out);

// ---- GL names, for code that must ask the driver itself (tests, the shell) --------------

unsigned glName(Buffer buffer);
unsigned glName(Image image);
unsigned glName(Sampler sampler);
unsigned glName(Shader shader);

}  // namespace zoket::gfx
