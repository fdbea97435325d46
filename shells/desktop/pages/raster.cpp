// The page raster's recording side: the objects it hands the engine, the command list, the
// frame hash that decides whether anything is drawn at all, the replay loop and the dirty
// rectangle. Triangles are in raster_draw.cpp, layers, filters and shaders in
// raster_effects.cpp.
#include "shells/desktop/pages/raster.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace zoket::pages {

static_assert(std::endian::native == std::endian::little,
              "the frame hash reads numbers as little-endian bytes");

namespace {

// Every object any raster makes takes the next serial, so the frame hash tells a new object
// from a freed one at the same address.
std::uint64_t serials = 0;

// One list shared by every raster, indexed by atlas number. `dropAtlas` nulls entries instead of
// removing them, so later indices stay valid.
std::vector<const Texture*>& atlases() {
  static std::vector<const Texture*> list;
  return list;
}

// 64-bit FNV-1a over the bytes of each value, in order.
struct Fnv {
  std::uint64_t h = 0x14650fb0739d0383ull;
  template <typename T>
  void put(const T& value) {
    // Copying through `memcpy` hashes any trivially copyable value by its bytes. Floats are hashed
    // by bit pattern, so 0.0f and -0.0f differ.
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  }
};

std::int32_t layerIndex(Rml::LayerHandle handle) {
  // A handle above the int32 range becomes -1, which `replay` rejects as a layer index and so
  // skips the composite.
  return handle > 0x7fffffffu ? -1 : static_cast<std::int32_t>(handle);
}

}  // namespace

// ---- Boxes -----------------------------------------------------------------------------

Box unite(Box a, Box b) {
  // An empty box adds nothing to the union.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

Box intersect(Box a, Box b) {
  const Box both{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                 std::min(a.y1, b.y1)};
  return both.empty() ? Box{} : both;
}

// Boxes are half-open: rows y0 up to but not including y1, columns x0 up to x1. `channels` bytes
// per pixel and `width` pixels per row; the caller keeps the box inside the buffer.
void clearBox(std::uint8_t* bytes, std::int32_t width, Box box, std::int32_t channels) {
  if (box.empty()) return;
  const auto across = static_cast<std::size_t>(box.x1 - box.x0) * channels;
  for (std::int32_t y = box.y0; y < box.y1; ++y) {
    const std::size_t row =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + box.x0) * channels;
    std::fill_n(bytes + row, across, 0);
  }
}

// Grows `ink` to cover `box`, zeroing only the strips that are new, so scratch that is zero
// outside its ink stays that way. With ink {10,10,20,20} and box {5,15,25,30}, the result is
// {5,10,25,30}: rows 20 to 30 are cleared, plus columns 5 to 10 and 20 to 25 on rows 10 to 20.
void Raster::widen(Scratch& bytes, Box& ink, Box box) const {
  const Box wider = unite(ink, box);
  if (wider == ink) return;
  if (ink.empty()) {
    clearBox(bytes.data(), width_, wider, 4);
  } else {
    // Above and below the old ink, then beside it.
    clearBox(bytes.data(), width_, {wider.x0, wider.y0, wider.x1, ink.y0}, 4);
    clearBox(bytes.data(), width_, {wider.x0, ink.y1, wider.x1, wider.y1}, 4);
    clearBox(bytes.data(), width_, {wider.x0, ink.y0, ink.x0, ink.y1}, 4);
    clearBox(bytes.data(), width_, {ink.x1, ink.y0, wider.x1, ink.y1}, 4);
  }
  ink = wider;
}

void Raster::copyOut(std::int32_t layer, Box box, std::vector<std::uint8_t>& to) const {
  // Made row by row at the end of the bytes, so no byte is written twice.
  to.clear();
  to.reserve(static_cast<std::size_t>(box.x1 - box.x0) * static_cast<std::size_t>(box.y1 - box.y0) *
             4);
  const std::uint8_t* from = layers_[layer].data();
  // Bytes outside the layer's ink are known to be zero, so they are written as zeros instead of
  // read.
  const Box ink = intersect(inks_[layer], box);
  const auto across = static_cast<std::size_t>(box.x1 - box.x0) * 4;
  for (std::int32_t y = box.y0; y < box.y1; ++y) {
    if (y < ink.y0 || y >= ink.y1) {
      to.insert(to.end(), across, 0);
      continue;
    }
    const std::uint8_t* row = from + static_cast<std::size_t>(y) * width_ * 4;
    // Each row is made of zeros left of the ink, the ink bytes copied from the layer, then zeros
    // to the right.
    to.insert(to.end(), static_cast<std::size_t>(ink.x0 - box.x0) * 4, 0);
    to.insert(to.end(), row + static_cast<std::size_t>(ink.x0) * 4,
              row + static_cast<std::size_t>(ink.x1) * 4);
    to.insert(to.end(), static_cast<std::size_t>(box.x1 - ink.x1) * 4, 0);
  }
}

// ---- Fresh memory ----------------------------------------------------------------------

namespace {

// From here up, buffers are mapped whole: a page's layers are megabytes.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

}  // namespace

// Always hands back zeroed memory: `calloc` below 1 MiB, anonymous `mmap` above, whose pages come
// zero-filled. A zero-byte request takes one byte. Failure throws `std::bad_alloc`.
void* takeFresh(std::size_t bytes) {
  if (bytes < kMappedFrom) {
    void* at = std::calloc(bytes != 0 ? bytes : 1, 1);
    if (at == nullptr) throw std::bad_alloc();
    return at;
  }
  void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Large pages: a layer written whole takes a handful of faults instead of thousands. Only a
  // hint; where the kernel declines, small pages serve.
  madvise(at, bytes, MADV_HUGEPAGE);
#endif
  return at;
}

// Needs the same byte count given to `takeFresh`, because the count alone chooses between `free`
// and `munmap`.
void releaseFresh(void* at, std::size_t bytes) noexcept {
  if (at == nullptr) return;
  if (bytes < kMappedFrom) {
    std::free(at);
  } else {
    munmap(at, bytes);
  }
}

// ---- Objects ---------------------------------------------------------------------------

template <typename T>
T* Raster::find(std::uintptr_t handle, Kind kind) const {
  // A handle is valid only while it is in `objects_` under the same kind. A released handle, an
  // unknown one or one of another kind gives null.
  const auto at = objects_.find(handle);
  if (at == objects_.end() || at->second != kind) return nullptr;
  return reinterpret_cast<T*>(handle);
}

template <typename T>
std::uintptr_t Raster::keep(T* object, Kind kind) {
  // `serials` is shared by every raster, so two objects never carry the same serial.
  object->serial = ++serials;
  const auto handle = reinterpret_cast<std::uintptr_t>(object);
  // The object's address is its handle. If an address comes back after a delete, the new serial
  // changes the frame hash anyway.
  objects_[handle] = kind;
  return handle;
}
// Filters and shaders are compiled beside the compositing that uses them.
template std::uintptr_t Raster::keep(Filter*, Kind);
template std::uintptr_t Raster::keep(Shader*, Kind);

template <typename T>
void Raster::release(std::uintptr_t handle, Kind kind, std::vector<T*>& released) {
  T* object = find<T>(handle, kind);
  if (object == nullptr) return;
  objects_.erase(handle);
  released.push_back(object);
}

void Raster::freeReleased() {
  for (Geometry* p : releasedGeometries_) delete p;
  for (OwnedTexture* p : releasedTextures_) delete p;
  for (Filter* p : releasedFilters_) delete p;
  for (Shader* p : releasedShaders_) delete p;
  releasedGeometries_.clear();
  releasedTextures_.clear();
  releasedFilters_.clear();
  releasedShaders_.clear();
}

// No object is deleted twice: a released object has already left `objects_`, so it is freed only
// through the released lists.
Raster::~Raster() {
  freeReleased();
  // What the engine never released goes with the raster: nothing else can draw with it.
  for (const auto& [handle, kind] : objects_) {
    switch (kind) {
      case Kind::kGeometry:
        delete reinterpret_cast<Geometry*>(handle);
        break;
      case Kind::kTexture:
        delete reinterpret_cast<OwnedTexture*>(handle);
        break;
      case Kind::kFilter:
        delete reinterpret_cast<Filter*>(handle);
        break;
      case Kind::kShader:
        delete reinterpret_cast<Shader*>(handle);
        break;
    }
  }
}

Rml::CompiledGeometryHandle Raster::CompileGeometry(Rml::Span<const Rml::Vertex> vertices,
                                                    Rml::Span<const int> indices) {
  auto* geometry = new Geometry;
  // Copies the vertices and indices, so the engine's spans need not outlive the call.
  geometry->vertices.assign(vertices.begin(), vertices.end());
  geometry->indices.assign(indices.begin(), indices.end());
  return keep(geometry, Kind::kGeometry);
}

void Raster::ReleaseGeometry(Rml::CompiledGeometryHandle geometry) {
  release(geometry, Kind::kGeometry, releasedGeometries_);
}

Rml::TextureHandle Raster::LoadTexture(Rml::Vector2i& dimensions, const Rml::String& source) {
  // The prefix, then at most nine decimal digits and nothing else; none at all is atlas 0.
  constexpr std::string_view prefix = kAtlasPrefix;
  // Any other source gives handle 0. The nine-digit limit keeps the index at most 999,999,999,
  // inside the int32 it is stored as.
  if (!std::string_view(source).starts_with(prefix)) return 0;
  const std::string_view digits = std::string_view(source).substr(prefix.size());
  if (digits.size() > 9) return 0;
  std::int64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    index = index * 10 + (c - '0');
  }
  const std::vector<const Texture*>& list = atlases();
  // An index past the list, or an atlas already dropped, gives no texture.
  if (index >= static_cast<std::int64_t>(list.size()) || list[index] == nullptr) return 0;
  // The texture records only its atlas number and reports that atlas's size. The pixels stay in
  // the shared atlas.
  auto* texture = new OwnedTexture;
  texture->atlas = static_cast<std::int32_t>(index);
  dimensions = {list[index]->width, list[index]->height};
  return keep(texture, Kind::kTexture);
}

Rml::TextureHandle Raster::GenerateTexture(Rml::Span<const Rml::byte> source,
                                           Rml::Vector2i dimensions) {
  // Empty or oversized textures are refused before the 64-bit byte count is taken.
  if (dimensions.x <= 0 || dimensions.y <= 0 || dimensions.x > kMaxSide ||
      dimensions.y > kMaxSide) {
    return 0;
  }
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(dimensions.x) * static_cast<std::uint64_t>(dimensions.y) * 4;
  // A short source is refused. Extra bytes are ignored: a 2x3 texture copies exactly 24 bytes.
  if (source.size() < bytes) return 0;
  auto* texture = new OwnedTexture;
  texture->texture.width = dimensions.x;
  texture->texture.height = dimensions.y;
  texture->texture.pixels.assign(source.begin(),
                                 source.begin() + static_cast<std::ptrdiff_t>(bytes));
  return keep(texture, Kind::kTexture);
}

void Raster::ReleaseTexture(Rml::TextureHandle texture) {
  release(texture, Kind::kTexture, releasedTextures_);
}

void Raster::ReleaseFilter(Rml::CompiledFilterHandle filter) {
  release(filter, Kind::kFilter, releasedFilters_);
}

void Raster::ReleaseShader(Rml::CompiledShaderHandle shader) {
  release(shader, Kind::kShader, releasedShaders_);
}

std::int32_t Raster::addAtlas(const Texture* atlas) {
  atlases().push_back(atlas);
  // Indices are never reused, because a dropped atlas leaves a null entry behind.
  return static_cast<std::int32_t>(atlases().size() - 1);
}

void Raster::dropAtlas(std::int32_t index) {
  if (index >= 0 && index < static_cast<std::int32_t>(atlases().size())) {
    // Textures already loaded from this atlas keep the index, and `replay` draws nothing with
    // them.
    atlases()[index] = nullptr;
  }
}

// ---- Recording -------------------------------------------------------------------------

void Raster::record(const Command& command) {
  commands_.push_back(command);
}

Raster::Command Raster::drawing(Type type, Rml::CompiledGeometryHandle geometry,
                                Rml::Vector2f translation) const {
  Command c;
  c.type = type;
  // A released or unknown geometry handle becomes null, and `replay` skips that draw.
  c.geometry = find<Geometry>(geometry, Kind::kGeometry);
  c.tx = translation.x;
  c.ty = translation.y;
  return c;
}

void Raster::RenderGeometry(Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation,
                            Rml::TextureHandle texture) {
  Command c = drawing(Type::kDraw, geometry, translation);
  // Handle 0 or an unknown texture becomes null, and the geometry draws untextured.
  c.texture = find<OwnedTexture>(texture, Kind::kTexture);
  record(c);
}

void Raster::RenderShader(Rml::CompiledShaderHandle shader, Rml::CompiledGeometryHandle geometry,
                          Rml::Vector2f translation, Rml::TextureHandle texture) {
  Command c = drawing(Type::kDraw, geometry, translation);
  c.texture = find<OwnedTexture>(texture, Kind::kTexture);
  c.shader = find<Shader>(shader, Kind::kShader);
  record(c);
}

void Raster::EnableScissorRegion(bool enable) {
  Command c;
  c.type = Type::kScissorOn;
  c.flag = enable ? 1 : 0;
  record(c);
}

void Raster::SetScissorRegion(Rml::Rectanglei region) {
  Command c;
  c.type = Type::kScissorRectangle;
  c.box = {region.p0.x, region.p0.y, region.p1.x, region.p1.y};
  record(c);
}

void Raster::EnableClipMask(bool enable) {
  Command c;
  c.type = Type::kClipTestOn;
  c.flag = enable ? 1 : 0;
  record(c);
}

void Raster::RenderToClipMask(Rml::ClipMaskOperation operation,
                              Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation) {
  Command c = drawing(Type::kDrawToClipMask, geometry, translation);
  c.operation = static_cast<std::uint8_t>(operation);
  record(c);
}

void Raster::SetTransform(const Rml::Matrix4f* transform) {
  Command c;
  c.type = Type::kTransform;
  // A null transform records flag 0, meaning none. Otherwise the matrix is copied into
  // `matrices_`, so the command holds its own values until replay.
  if (transform != nullptr) {
    c.flag = 1;
    c.first = static_cast<std::uint32_t>(matrices_.size());
    matrices_.push_back(*transform);
  }
  record(c);
}

Rml::LayerHandle Raster::PushLayer() {
  Command c;
  c.type = Type::kPushLayer;
  record(c);
  // The handle is the depth after the push: the first push gives 1, and 0 is the base layer.
  return static_cast<Rml::LayerHandle>(++layerDepth_);
}

void Raster::CompositeLayers(Rml::LayerHandle source, Rml::LayerHandle destination,
                             Rml::BlendMode blend_mode,
                             Rml::Span<const Rml::CompiledFilterHandle> filters) {
  Command c;
  c.type = Type::kComposite;
  c.source = layerIndex(source);
  c.destination = layerIndex(destination);
  // Only Replace is stored as 1. Every other mode replays as Blend.
  c.blend = blend_mode == Rml::BlendMode::Replace ? 1 : 0;
  c.first = static_cast<std::uint32_t>(filterLists_.size());
  // The filters are stored as a run in `filterLists_` starting at `first`. An unknown handle is
  // stored as null.
  c.count = static_cast<std::uint32_t>(filters.size());
  for (Rml::CompiledFilterHandle f : filters)
    filterLists_.push_back(find<Filter>(f, Kind::kFilter));
  record(c);
}

void Raster::PopLayer() {
  Command c;
  c.type = Type::kPopLayer;
  record(c);
  if (layerDepth_ > 0) --layerDepth_;
}

Box Raster::scissorFor(Box rectangle, bool on) const {
  // With the scissor on, the rectangle is clamped to the page, and x1 and y1 never drop below x0
  // and y0. On a 100x200 page, {-10,5,50,300} becomes {0,5,50,200}, and a rectangle wholly off the
  // page becomes empty.
  if (!on) return {0, 0, width_, height_};
  Box out;
  out.x0 = std::max(rectangle.x0, 0);
  out.y0 = std::max(rectangle.y0, 0);
  out.x1 = std::max(out.x0, std::min(rectangle.x1, width_));
  out.y1 = std::max(out.y0, std::min(rectangle.y1, height_));
  return out;
}

Rml::TextureHandle Raster::SaveLayerAsTexture() {
  // The scissor that will be in force when the replay reaches this command.
  bool on = false, onFound = false, rectangleFound = false;
  Box rectangle{0, 0, width_, height_};
  // Walks back from the latest command and takes the newest of each kind. With neither recorded,
  // the scissor is off and the whole page counts.
  for (auto c = commands_.rbegin(); c != commands_.rend() && !(onFound && rectangleFound); ++c) {
    if (c->type == Type::kScissorOn && !onFound) {
      on = c->flag != 0;
      onFound = true;
    } else if (c->type == Type::kScissorRectangle && !rectangleFound) {
      rectangle = c->box;
      rectangleFound = true;
    }
  }
  const Box area = scissorFor(rectangle, on);
  // An empty area records nothing and gives handle 0.
  if (area.empty()) return 0;
  // Its pixels are the replay's to write: a new texture changes the frame's hash, so the frame
  // replays (or, should the hash meet the last one by chance, `end` makes them zero).
  auto* texture = new OwnedTexture;
  texture->texture.width = area.x1 - area.x0;
  texture->texture.height = area.y1 - area.y0;
  const Rml::TextureHandle handle = keep(texture, Kind::kTexture);
  Command c;
  c.type = Type::kSaveLayerAsTexture;
  c.box = area;
  c.texture = texture;
  record(c);
  return handle;
}

Rml::CompiledFilterHandle Raster::SaveLayerAsMaskImage() {
  // The mask's bytes are filled at replay with a copy of the whole page from the current layer.
  auto* filter = new Filter;
  filter->kind = FilterKind::kMaskImage;
  const Rml::CompiledFilterHandle handle = keep(filter, Kind::kFilter);
  Command c;
  c.type = Type::kSaveLayerAsMask;
  c.filter = filter;
  record(c);
  return handle;
}

// ---- Frames ----------------------------------------------------------------------------

void Raster::begin(std::int32_t width, std::int32_t height) {
  // Any negative side, or one past `kMaxSide`, makes the page 0x0.
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) width = height = 0;
  // The buffers are rebuilt only on a size change, or when there are none yet.
  if (width != width_ || height != height_ || layers_.empty()) {
    width_ = width;
    height_ = height;
    // Made clear: the last hash of 1 makes this frame replay, and the whole page counts as
    // drawn before, so all of it is sent as changed.
    layers_.clear();
    layers_.emplace_back(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    baseClear_ = true;
    lastHash_ = 1;
    previousTouched_ = {0, 0, width, height};
    dropScratch();
  }
  // Each frame records from empty: commands, matrices, filter runs and layer depth.
  commands_.clear();
  matrices_.clear();
  filterLists_.clear();
  layerDepth_ = 0;
}

// Covers the page size and, for each command, the fields that decide its pixels, with objects by
// serial. An identical frame gives the same hash, so `end` can keep the last picture.
std::uint64_t Raster::hash() const {
  Fnv f;
  f.put(width_);
  f.put(height_);
  const auto serialOf = [](const auto* object) -> std::uint64_t {
    return object != nullptr ? object->serial : 0;
  };
  for (const Command& c : commands_) {
    f.put(static_cast<std::uint32_t>(c.type));
    switch (c.type) {
      case Type::kDraw:
      case Type::kDrawToClipMask:
        f.put(serialOf(c.geometry));
        f.put(c.tx);
        f.put(c.ty);
        f.put(serialOf(c.texture));
        f.put(serialOf(c.shader));
        // The clip operation counts only for clip-mask draws.
        f.put(static_cast<std::uint32_t>(c.type == Type::kDraw ? 0 : c.operation));
        break;
      case Type::kScissorRectangle:
        f.put(c.box.x0);
        f.put(c.box.y0);
        f.put(c.box.x1);
        f.put(c.box.y1);
        break;
      case Type::kScissorOn:
      case Type::kClipTestOn:
        f.put(c.flag);
        break;
      case Type::kTransform:
        f.put(c.flag);
        if (c.flag != 0) {
          for (float v : matrices_[c.first].values) f.put(v);
        }
        break;
      case Type::kPushLayer:
      case Type::kPopLayer:
        break;
      case Type::kComposite:
        f.put(c.source);
        f.put(c.destination);
        f.put(static_cast<std::uint32_t>(c.blend));
        for (std::uint32_t i = 0; i < c.count; ++i) f.put(serialOf(filterLists_[c.first + i]));
        break;
      case Type::kSaveLayerAsTexture:
        f.put(serialOf(c.texture));
        break;
      case Type::kSaveLayerAsMask:
        f.put(serialOf(c.filter));
        break;
    }
  }
  return f.h;
}

// Replays only when the hash changed. Otherwise the last picture stands and the scratch is freed.
// Returns whether the picture changed.
bool Raster::end() {
  const std::uint64_t h = hash();
  const bool changed = h != lastHash_;
  if (changed) {
    lastHash_ = h;
    replay();
  } else {
    dropScratch();
    for (const Command& c : commands_) {
      // A texture saved this frame was never filled by a replay, so it gets zero pixels of its
      // area's size.
      if (c.type == Type::kSaveLayerAsTexture && c.texture->texture.pixels.empty()) {
        c.texture->texture.pixels.assign(static_cast<std::size_t>(c.box.x1 - c.box.x0) *
                                             static_cast<std::size_t>(c.box.y1 - c.box.y0) * 4,
                                         0);
      }
    }
  }
  commands_.clear();
  matrices_.clear();
  filterLists_.clear();
  // Released objects lived through the replay, which may have drawn with them.
  freeReleased();
  return changed;
}

// Grows `touched_` in place to the union of every box drawn this replay. An empty box leaves it as
// it was.
void Raster::touched(Box box) {
  if (box.empty()) return;
  if (touched_.empty()) {
    touched_ = box;
    return;
  }
  touched_.x0 = std::min(touched_.x0, box.x0);
  touched_.y0 = std::min(touched_.y0, box.y0);
  touched_.x1 = std::max(touched_.x1, box.x1);
  touched_.y1 = std::max(touched_.y1, box.y1);
}

void Raster::dropScratch() {
  // Keeps only the base layer, with its pixels, and frees every other layer and scratch buffer.
  layers_.resize(std::min<std::size_t>(layers_.size(), 1));
  layers_.shrink_to_fit();
  inks_.assign(layers_.size(), Box{});
  clipMask_ = {};
  clipInk_ = {};
  coverage_ = {};
  colour_ = {};
  copy_ = {};
  shadow_ = {};
  copyInk_ = shadowInk_ = {};
}

void Raster::replay() {
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  if (layers_.empty()) {
    layers_.emplace_back(pixels * 4);
    baseClear_ = true;
  }
  while (layers_.size() < 2) layers_.emplace_back(pixels * 4);
  inks_.resize(layers_.size());
  // A replay starts with the base and one empty layer; layers kept from an earlier replay come
  // back into use as they are pushed, emptied.
  layerCount_ = 2;
  inks_[1] = {};
  // Scratch kept from the last replay is zero outside its ink; made afresh it is all zero.
  if (clipMask_.size() != pixels) {
    clipMask_ = Scratch(pixels);
  } else {
    clearBox(clipMask_.data(), width_, clipInk_, 1);
  }
  clipInk_ = {};
  if (coverage_.size() != pixels) coverage_ = Scratch(pixels);
  colour_.resize(pixels);

  // Only what the last replay drew is cleared; the rest of layer 0 is still transparent. A base
  // just made is clear throughout.
  if (!baseClear_) clearBox(layers_[0].data(), width_, previousTouched_, 4);
  baseClear_ = false;
  inks_[0] = {};
  touched_ = {};
  currentLayer_ = 0;
  clipReference_ = 0;
  transform_ = nullptr;
  clipTest_ = 0;
  bool scissorOn = false;
  Box rectangle{0, 0, width_, height_};
  // Pushes past the last layer draw on in the top layer; their pops are matched first.
  std::int32_t pushesBeyond = 0;

  const std::vector<const Texture*>& atlasList = atlases();
  for (const Command& c : commands_) {
    switch (c.type) {
      case Type::kScissorRectangle:
        rectangle = c.box;
        break;
      case Type::kScissorOn:
        scissorOn = c.flag != 0;
        break;
      case Type::kClipTestOn:
        clipTest_ = c.flag;
        break;
      case Type::kTransform:
        transform_ = c.flag != 0 ? &matrices_[c.first] : nullptr;
        break;
      case Type::kPushLayer:
        // At the layer limit, no layer is taken. The push is only counted, so that its pop does
        // not lower a real layer.
        if (currentLayer_ + 1 >= kMaxLayers) {
          ++pushesBeyond;
          break;
        }
        ++currentLayer_;
        layerCount_ = std::max(layerCount_, currentLayer_ + 1);
        // A layer deeper than any earlier replay reached is allocated here. Shallower ones are
        // reused and emptied by resetting their ink.
        if (currentLayer_ == static_cast<std::int32_t>(layers_.size())) {
          layers_.emplace_back(pixels * 4);
          inks_.emplace_back();
        }
        inks_[currentLayer_] = {};
        break;
      case Type::kPopLayer:
        if (pushesBeyond > 0) {
          --pushesBeyond;
        } else if (currentLayer_ > 0) {
          --currentLayer_;
        }
        break;
      default:
        break;
    }
    // Recomputed after every command, so a scissor change takes effect from the next draw on.
    scissor_ = scissorFor(rectangle, scissorOn);

    switch (c.type) {
      case Type::kDraw: {
        if (c.geometry == nullptr) break;
        const Texture* texture = nullptr;
        if (c.texture != nullptr) {
          // A non-negative atlas number draws from the shared atlas list. Otherwise the texture's
          // own pixels are used.
          if (c.texture->atlas >= 0) {
            // A freed atlas draws nothing at all.
            texture = atlasList[c.texture->atlas];
            if (texture == nullptr) break;
          } else {
            texture = &c.texture->texture;
          }
        }
        draw(*c.geometry, c.tx, c.ty, texture, c.shader, currentLayer_);
        break;
      }
      case Type::kDrawToClipMask:
        if (c.geometry != nullptr) {
          mask(static_cast<Rml::ClipMaskOperation>(c.operation), *c.geometry, c.tx, c.ty);
        }
        break;
      case Type::kComposite: {
        // Both layers must be ones used in this replay. A -1 from `layerIndex` fails here.
        if (c.source >= 0 && c.source < layerCount_ && c.destination >= 0 &&
            c.destination < layerCount_) {
          composite(c.source, c.destination,
                    c.blend != 0 ? Rml::BlendMode::Replace : Rml::BlendMode::Blend,
                    filterLists_.data() + c.first, c.count);
        }
        break;
      }
      case Type::kSaveLayerAsTexture:
        // Copies from whichever layer is current when the replay reaches the command.
        copyOut(currentLayer_, c.box, c.texture->texture.pixels);
        break;
      case Type::kSaveLayerAsMask:
        copyOut(currentLayer_, {0, 0, width_, height_}, c.filter->mask);
        break;
      default:
        break;
    }
  }

  // The dirty area covers this replay's drawing and the last one's, because the last one's pixels
  // were cleared. Drawing {40,40,80,80} after {0,0,50,50} gives {0,0,80,80}, and drawing nothing
  // reports the old area alone.
  if (touched_.empty()) {
    dirty_ = previousTouched_;
  } else if (previousTouched_.empty()) {
    dirty_ = touched_;
  } else {
    dirty_ = {
        std::min(touched_.x0, previousTouched_.x0), std::min(touched_.y0, previousTouched_.y0),
        std::max(touched_.x1, previousTouched_.x1), std::max(touched_.y1, previousTouched_.y1)};
  }
  // Kept so the next replay knows which part of layer 0 to clear.
  previousTouched_ = touched_;
  transform_ = nullptr;
}

}  // namespace zoket::pages
