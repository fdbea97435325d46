// The page raster: the render interface a page's engine draws through, in software. It
// records a frame's drawing calls, hashes them when the frame ends, and only when the hash
// changed replays them into premultiplied RGBA pixels: 4-sample triangles with textures and
// gradients, transforms, scissor and an 8-bit clip mask, a stack of layers composited through
// filters. The font engine's atlases are textures it samples by name.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shells/desktop/pages/rml/render_interface.h"

namespace zoket::pages {

// No side of a page or texture is larger: nothing a page draws asks for more.
constexpr std::int32_t kMaxSide = 2048;
// Layers at once, the base layer included; a push past them draws on in the top layer.
constexpr std::int32_t kMaxLayers = 32;
// Texture names of the font engine's atlases: this prefix, then the atlas's index.
constexpr char kAtlasPrefix[] = "zoket-font:";

// Pixels a triangle can sample: RGBA premultiplied, or one coverage byte a pixel read as
// premultiplied white.
struct Texture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint8_t alphaOnly = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* data = nullptr;  // when set, read in place of `pixels`

  const std::uint8_t* bytes() const { return data != nullptr ? data : pixels.data(); }
};

// A colour as fractions 0..1 of premultiplied bytes.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// A pixel rectangle, x0..x1 - 1 by y0..y1 - 1; empty when either side is not positive.
struct Box {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  friend bool operator==(const Box&, const Box&) = default;
};

// The smallest box holding both (either may be empty).
Box unite(Box a, Box b);
// What two boxes share; empty when nothing.
Box intersect(Box a, Box b);
// Sets the bytes of `box` (within the image) to zero, `channels` bytes a pixel, row by row.
void clearBox(std::uint8_t* bytes, std::int32_t width, Box box, std::int32_t channels);

// Every byte as a fraction b / 255, the very float the division gives.
inline constexpr std::array<float, 256> kFractions = [] {
  std::array<float, 256> of{};
  for (int b = 0; b < 256; ++b) of[static_cast<std::size_t>(b)] = static_cast<float>(b) / 255.0f;
  return of;
}();

// A float as a whole number 0 .. 255: rounded half away from zero and clamped, as
// Rml::Math::RoundToInteger does through a double. Past the clamp a float's whole part and the
// rest after it are exact, so the rest compares with one half as it does in double.
[[gnu::always_inline]] inline std::uint32_t roundByte(float v) {
  v = v > 0.0f ? v : 0.0f;  // NaN too
  v = v < 255.0f ? v : 255.0f;
  const auto whole = static_cast<std::uint32_t>(v);
  return whole + (v - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

// A fraction 0 .. 1 as a byte.
[[gnu::always_inline]] inline std::uint32_t byteOf(float fraction) {
  return roundByte(fraction * 255.0f);
}

// Four floats or four 32-bit whole numbers side by side, as a vector register holds them.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

// A whole premultiplied pixel word s (red in the low byte) over d, `under` being 255 less s's
// alpha: each channel byteOf(s / 255 + d / 255 * (1 - a / 255)), as the float blend gives it,
// in whole numbers. That is the byte nearest s + d * under / 255, held to 255: the exact sum is
// a whole number of 255ths, never a half, so it lies at least 1/510 from where rounding turns,
// and the floats stray from it by under a ten-thousandth. A channel a 16-bit lane, where
// d * under (at most 65025) and every step after it stay within the lane; v / 255 rounded is
// (v + 128 + ((v + 128) >> 8)) >> 8 for every v up to 65025.
inline std::uint32_t blendWord(std::uint32_t s, std::uint32_t d, std::uint32_t under) {
  using Bytes = std::uint8_t __attribute__((vector_size(4)));
  using Lanes = std::uint16_t __attribute__((vector_size(8)));
  Bytes sb, db;
  std::memcpy(&sb, &s, 4);
  std::memcpy(&db, &d, 4);
  const Lanes t = __builtin_convertvector(db, Lanes) * static_cast<std::uint16_t>(under) + 128;
  const Lanes sum = __builtin_convertvector(sb, Lanes) + ((t + (t >> 8)) >> 8);
  const Lanes over = sum > 255;  // all ones where the sum passed 255
  const Bytes out = __builtin_convertvector((sum & ~over) | (over & 255), Bytes);
  std::uint32_t word;
  std::memcpy(&word, &out, 4);
  return word;
}

// Four pixels side by side, as words and as pairs of channels (for a processor that keeps a
// word's low byte first, as every one the screen is built for does).
using PixelWords = std::uint32_t __attribute__((vector_size(16)));
using PixelPairs = std::uint16_t __attribute__((vector_size(16)));

// Four pixels of `top` over four of `under`, each as blendWord blends one: the same sums in
// 16-bit lanes, red and blue in one vector, green and alpha in another, so that no lane needs
// widening or narrowing. A sum is at most 510, so past 255 it has bit 8 and no higher.
inline PixelWords blendPixels(PixelWords top, PixelWords under) {
  PixelWords alpha = top >> 24;
  alpha |= alpha << 16;
  const PixelPairs left = 255 - std::bit_cast<PixelPairs>(alpha);
  const auto half = [left](PixelPairs t, PixelPairs u) {
    const PixelPairs v = u * left + 128;
    const PixelPairs sum = t + ((v + (v >> 8)) >> 8);
    return static_cast<PixelPairs>((sum | (0 - (sum >> 8))) & 255);
  };
  const PixelPairs t = std::bit_cast<PixelPairs>(top), u = std::bit_cast<PixelPairs>(under);
  const PixelPairs low = half(t & 255, u & 255), high = half(t >> 8, u >> 8);
  return std::bit_cast<PixelWords>(static_cast<PixelPairs>(low | (high << 8)));
}

// `top` over `under` into `out`, for the `count` pixels whose clip mask byte at `mask` is
// `reference` (all of them when `mask` is null); `out` may be either of them.
inline void blendSpan(std::uint8_t* out, const std::uint8_t* top, const std::uint8_t* under,
                      const std::uint8_t* mask, std::uint8_t reference, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    PixelWords t, u, o;
    std::memcpy(&t, top + 4 * i, 16);
    std::memcpy(&u, under + 4 * i, 16);
    PixelWords blended = blendPixels(t, u);
    if (mask != nullptr) {
      std::memcpy(&o, out + 4 * i, 16);
      const PixelWords pass = PixelWords{mask[i], mask[i + 1], mask[i + 2], mask[i + 3]} ==
                              static_cast<std::uint32_t>(reference);
      blended = (blended & pass) | (o & ~pass);
    }
    std::memcpy(out + 4 * i, &blended, 16);
  }
  for (; i < count; ++i) {
    if (mask != nullptr && mask[i] != reference) continue;
    std::uint32_t t, u;
    std::memcpy(&t, top + 4 * i, 4);
    std::memcpy(&u, under + 4 * i, 4);
    const std::uint32_t blended = blendWord(t, u, 255u - top[4 * i + 3]);
    std::memcpy(out + 4 * i, &blended, 4);
  }
}

// Zeroed memory of `bytes` bytes that costs nothing until written: a page-sized buffer comes
// straight from the kernel, in large pages where it allows, so a first paint neither clears
// nor faults in what it never touches. Given back by `releaseFresh` with the same size.
void* takeFresh(std::size_t bytes);
void releaseFresh(void* at, std::size_t bytes) noexcept;

// An allocator whose memory is zero when made and which leaves elements made without a value
// as they are: a page's scratch buffer is then all zero without a write, and is only ever read
// where it is zero or was written.
template <typename T>
struct Fresh : std::allocator<T> {
  Fresh() = default;
  template <typename U>
  Fresh(const Fresh<U>&) noexcept {}
  template <typename U>
  struct rebind {
    using other = Fresh<U>;
  };
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(takeFresh(n * sizeof(T)));
  }
  void deallocate(T* at, std::size_t n) noexcept { releaseFresh(at, n * sizeof(T)); }
  template <typename U, typename... Arguments>
  void construct(U* at, Arguments&&... arguments) {
    if constexpr (sizeof...(Arguments) == 0) {
      ::new (static_cast<void*>(at)) U;
    } else {
      ::new (static_cast<void*>(at)) U(std::forward<Arguments>(arguments)...);
    }
  }
};
using Scratch = std::vector<std::uint8_t, Fresh<std::uint8_t>>;

struct Geometry {
  std::vector<Rml::Vertex> vertices;
  std::vector<int> indices;  // three a triangle
  std::uint64_t serial = 0;
};

struct OwnedTexture {
  Texture texture;
  // The atlas it names, or -1 for its own pixels. An index and not a pointer: a freed atlas's
  // entry is emptied, and a texture made from it then draws nothing.
  std::int32_t atlas = -1;
  std::uint64_t serial = 0;
};

enum class FilterKind : std::int32_t { kOpacity, kBlur, kDropShadow, kColourMatrix, kMaskImage };

struct Filter {
  FilterKind kind = FilterKind::kOpacity;
  float value = 1;
  float sigma = 0;
  Rgba colour;
  float offset[2] = {0, 0};
  // matrix[k][c]: the weight of input k (r, g, b, then the offset row) in output c (r, g, b, a).
  float matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  std::vector<std::uint8_t> mask;
  std::uint64_t serial = 0;
};

enum class ShaderKind : std::int32_t {
  kLinear,
  kRadial,
  kConic,
  kRepeatingLinear,
  kRepeatingRadial,
  kRepeatingConic,
};

struct Shader {
  ShaderKind kind = ShaderKind::kLinear;
  float point[2] = {0, 0};  // linear: p0; radial and conic: the centre
  float a = 0, b = 0;       // linear: p1 - p0; radial: reciprocal radii; conic: cos, sin
  std::vector<float> stopPositions;
  std::vector<Rgba> stopColours;
  std::uint64_t serial = 0;
};

// The gradient's colour at (u, v).
Rgba gradientColour(const Shader& shader, float u, float v);
// Blurs `box` of an RGBA image in place with three box passes each way, whose width follows
// from `sigma`; nothing for a sigma below 0.25.
void blur(std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height, Box box,
          float sigma);
// The width of each of the blur's box passes for `sigma` (odd, at least 3), before it is
// limited to the blurred area.
std::int32_t blurBoxWidth(float sigma);

class Raster final : public Rml::RenderInterface {
 public:
  enum class Type : std::uint8_t {
    kDraw,
    kScissorRectangle,
    kScissorOn,
    kClipTestOn,
    kDrawToClipMask,
    kTransform,
    kPushLayer,
    kComposite,
    kPopLayer,
    kSaveLayerAsTexture,
    kSaveLayerAsMask,
  };

  // One recorded call. Matrices and filter lists live beside the command list, by index.
  struct Command {
    Type type = Type::kDraw;
    std::uint8_t flag = 0;       // scissor on, clip test on, transform has a matrix
    std::uint8_t operation = 0;  // clip mask operation
    std::uint8_t blend = 0;      // composite blend mode
    Geometry* geometry = nullptr;
    float tx = 0, ty = 0;
    OwnedTexture* texture = nullptr;
    Shader* shader = nullptr;
    Filter* filter = nullptr;
    Box box;  // scissor rectangle, saved area
    std::int32_t source = 0, destination = 0;
    std::uint32_t first = 0, count = 0;  // the matrix, or the composite's filters
  };

  Raster() = default;
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster() override;

  Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                              Rml::Span<const int> indices) override;
  void RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                      Rml::TextureHandle texture) override;
  void ReleaseGeometry(Rml::CompiledGeometryHandle geometry) override;
  Rml::TextureHandle LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) override;
  Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source,
                                     Rml::Vector2i dimensions) override;
  void ReleaseTexture(Rml::TextureHandle texture) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(Rml::Rectanglei region) override;
  void EnableClipMask(bool enable) override;
  void RenderToClipMask(Rml::ClipMaskOperation operation, Rml::CompiledGeometryHandle geometry,
                        Rml::Vector2f translation) override;
  void SetTransform(const Rml::Matrix4f* transform) override;
  Rml::LayerHandle PushLayer() override;
  void CompositeLayers(Rml::LayerHandle source, Rml::LayerHandle destination,
                       Rml::BlendMode blend_mode,
                       Rml::Span<const Rml::CompiledFilterHandle> filters) override;
  void PopLayer() override;
  Rml::TextureHandle SaveLayerAsTexture() override;
  Rml::CompiledFilterHandle SaveLayerAsMaskImage() override;
  Rml::CompiledFilterHandle CompileFilter(const Rml::String& name,
                                          const Rml::Dictionary& parameters) override;
  void ReleaseFilter(Rml::CompiledFilterHandle filter) override;
  Rml::CompiledShaderHandle CompileShader(const Rml::String& name,
                                          const Rml::Dictionary& parameters) override;
  void RenderShader(Rml::CompiledShaderHandle shader, Rml::CompiledGeometryHandle geometry,
                    Rml::Vector2f translation, Rml::TextureHandle texture) override;
  void ReleaseShader(Rml::CompiledShaderHandle shader) override;

  // A frame: begin at the page's size, the engine's calls, end. True when redrawn. A size
  // outside 0..kMaxSide on either side is taken as 0 x 0.
  void begin(std::int32_t width, std::int32_t height);
  bool end();
  // Redraws every layer from the command list; `end` runs it when the hash changed.
  void replay();
  void record(const Command& command);
  // Widens the area of layer 0 drawn by the replay under way.
  void touched(Box box);

  // The font engine's atlases, for every raster of the process. The list only grows; a freed
  // atlas's entry is emptied first, and names nothing afterwards.
  static std::int32_t addAtlas(const Texture* atlas);
  static void dropAtlas(std::int32_t index);

  // The result: layer 0's premultiplied RGBA rows, its size, and the area the last replay may
  // have changed.
  const std::uint8_t* pixels() const { return layers_.empty() ? nullptr : layers_[0].data(); }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  Box dirty() const { return dirty_; }
  // The hash of the commands recorded so far this frame.
  std::uint64_t hash() const;

 private:
  enum class Kind : std::uint8_t { kGeometry, kTexture, kFilter, kShader };

  template <typename T>
  T* find(std::uintptr_t handle, Kind kind) const;
  template <typename T>
  std::uintptr_t keep(T* object, Kind kind);
  template <typename T>
  void release(std::uintptr_t handle, Kind kind, std::vector<T*>& released);
  void freeReleased();
  Command drawing(Type type, Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation) const;
  Box scissorFor(Box rectangle, bool on) const;

  // Triangles and clip masks.
  void draw(const Geometry& geometry, float tx, float ty, const Texture* texture,
            const Shader* shader, std::int32_t layer);
  void mask(Rml::ClipMaskOperation operation, const Geometry& geometry, float tx, float ty);
  // Widens what the replay drew into the layer (its ink, or for layer 0 the area it touched).
  void drawnInto(std::int32_t layer, Box box);
  // The `area` of a texture drawn texel for pixel at `quad`, laid into the layer.
  void blitTexels(Box quad, Box area, const Texture& texture, std::int32_t layer);
  // Into the coverage and colour buffers; with `into` a layer, a triangle's wholly covered
  // pixels go straight to it (for a geometry all of one opaque colour).
  Box cover(const Geometry& geometry, float tx, float ty, const Texture* texture,
            const Shader* shader, bool white, std::int32_t into = -1);
  // Layers and filters.
  void composite(std::int32_t source, std::int32_t destination, Rml::BlendMode mode,
                 const Filter* const* filters, std::uint32_t count);
  void dropShadow(const Filter& filter);
  // The blur of the whole page on scratch holding something only in `ink`; gives the new ink.
  Box blurInk(Scratch& bytes, Box ink, float sigma) const;
  // Makes `ink` take in `box`, writing zeros where the scratch `bytes` gain meaning.
  void widen(Scratch& bytes, Box& ink, Box box) const;
  // Makes `to` the layer's rows of `box`, `box` wide and with zero bytes outside its ink.
  void copyOut(std::int32_t layer, Box box, std::vector<std::uint8_t>& to) const;
  // The replay's scratch: the layers above the base, the clip mask and the buffers; dropped
  // after a frame that did not replay, so a page at rest holds only its picture.
  void dropScratch();

  // The state of the replay under way.
  Box scissor_;
  std::uint8_t clipTest_ = 0;
  const Rml::Matrix4f* transform_ = nullptr;
  std::int32_t width_ = 0, height_ = 0;
  Box touched_, previousTouched_, dirty_;
  bool baseClear_ = false;  // layer 0 was made since the last replay, so is all zero
  // Layer 0 is the picture, every byte of it meant. The layers above it, the composite's copy
  // and the drop shadow's layer are scratch whose bytes mean something only inside their ink;
  // outside it they are zero, and are written as zeros before anything reads them. So a push
  // empties a layer by forgetting its ink, and clearing, copying, filtering and compositing
  // visit only the inks. The clip mask keeps an ink too, every byte of it meant.
  std::vector<Scratch> layers_;
  std::vector<Box> inks_;
  std::int32_t layerCount_ = 0;  // the layers the replay under way has made or pushed
  std::int32_t currentLayer_ = 0;
  Scratch clipMask_;
  Box clipInk_;
  std::int32_t clipReference_ = 0;
  // Scratch of the replays: kept while the page replays frame after frame (an animation),
  // dropped by the first frame that does not.
  Scratch coverage_;                                         // all zero between draws
  std::vector<std::uint32_t, Fresh<std::uint32_t>> colour_;  // read only where covered
  Scratch copy_, shadow_;
  Box copyInk_, shadowInk_;

  // The frame's recording.
  std::vector<Command> commands_;
  std::vector<Rml::Matrix4f> matrices_;
  std::vector<Filter*> filterLists_;
  std::uint64_t lastHash_ = 1;
  std::int32_t layerDepth_ = 0;

  // Every object this raster made and RmlUi has not released, by handle: a handle that is not
  // here (never made, made elsewhere, or released) draws as none.
  std::unordered_map<std::uintptr_t, Kind> objects_;
  std::vector<Geometry*> releasedGeometries_;
  std::vector<OwnedTexture*> releasedTextures_;
  std::vector<Filter*> releasedFilters_;
  std::vector<Shader*> releasedShaders_;
};

}  // namespace zoket::pages
