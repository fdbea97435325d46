// The pages' font engine: faces, sizes, glyphs on first use, the shelf packer, measuring and
// text meshes with their effects.
#include "shells/desktop/pages/fonts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "shells/desktop/pages/rml/math.h"
#include "shells/desktop/pages/rml/mesh_utilities.h"

namespace zoket::pages {

namespace {

// The packer leaves a pixel of space round every glyph, so bilinear sampling never takes in a
// neighbour: the last usable column and row of an atlas are before this.
constexpr int kPackLimit = Fonts::kAtlasSide - 2;

// Places a width x height box on the last atlas's shelves, or at the top left of a new one;
// false when it can fit on none.
bool place(std::vector<std::unique_ptr<Fonts::Atlas>>& atlases, bool alphaOnly, std::int32_t width,
           std::int32_t height, std::int32_t& which, std::int32_t& x, std::int32_t& y) {
  if (width <= 0 || height <= 0 || width >= Fonts::kNeverFits || height >= Fonts::kNeverFits) {
    return false;
  }
  // Only the newest atlas is tried, so space left on earlier ones is never reused. Its x and y are
  // the pen on the current shelf, and row is that shelf's height with padding included.
  if (!atlases.empty()) {
    Fonts::Atlas& atlas = *atlases.back();
    std::int32_t penX = atlas.x, penY = atlas.y, row = atlas.row;
    // The box stays on this shelf if it fits across. Otherwise a new shelf starts below the
    // tallest box so far. The +1 keeps a blank column to its left.
    if (penX + width <= kPackLimit) {
      x = penX + 1;
    } else {
      penY += row;
      penX = 0;
      row = 0;
      x = 1;
    }
    // For example, after a 10x12 box at (1,1) the pen is at x 12 on a 14-pixel shelf. An 8x20 box
    // then goes at (13,1), which moves the pen to 22 and grows the shelf to 22.
    if (penY + height <= kPackLimit) {
      y = penY + 1;
      atlas.y = penY;
      atlas.x = x + width + 1;
      atlas.row = std::max(row, height + 2);
      which = static_cast<std::int32_t>(atlases.size()) - 1;
      return true;
    }
  }
  atlases.push_back(std::make_unique<Fonts::Atlas>(alphaOnly));
  Fonts::Atlas& atlas = *atlases.back();
  x = 1;
  y = 1;
  atlas.x = x + width + 1;
  atlas.row = height + 2;
  which = static_cast<std::int32_t>(atlases.size()) - 1;
  return true;
}

std::int32_t clampToInt(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// A text's code points with their glyphs and the pen x each is drawn at.
struct Placed {
  Rml::Character character;
  const Fonts::Glyph* glyph;
  float pen;
};

}  // namespace

// Pixels start zeroed, with one byte each for alpha-only atlases and four for colour ones. A
// failed allocation throws, so no atlas exists without pixels. The texture is complete before
// Raster::addAtlas sees it, and the source's name is built from the index it returns.
Fonts::Atlas::Atlas(bool alphaOnly) {
  texture.width = kAtlasSide;
  texture.height = kAtlasSide;
  texture.alphaOnly = alphaOnly ? 1 : 0;
  pixels.reset(static_cast<std::uint8_t*>(
      std::calloc(static_cast<std::size_t>(kAtlasSide) * kAtlasSide * (alphaOnly ? 1 : 4), 1)));
  if (!pixels) throw std::bad_alloc();
  texture.data = pixels.get();
  index = Raster::addAtlas(&texture);
  source = std::make_unique<Rml::TextureSource>(kAtlasPrefix + std::to_string(index), "");
}

Fonts::Atlas::~Atlas() {
  // Pages may still hold textures that name it: from now on they draw nothing.
  Raster::dropAtlas(index);
}

// Sizes hold their atlases and name faces by index, so they are freed before the faces. Popping
// from the back destroys each list newest first.
Fonts::~Fonts() {
  freeSizes();
  while (!faces_.empty()) faces_.pop_back();
}

void Fonts::freeSizes() {
  while (!sizes_.empty()) sizes_.pop_back();
}

// Rml's own loading calls always refuse; faces come only through add.
bool Fonts::LoadFontFace(const Rml::String&, int, bool, Rml::Style::FontWeight) {
  return false;
}

bool Fonts::LoadFontFace(Rml::Span<const Rml::byte>, int, const Rml::String&, Rml::Style::FontStyle,
                         Rml::Style::FontWeight, bool) {
  return false;
}

// The family is lowercased in ASCII, as GetFontFaceHandle lowercases the requested name, so
// lookups ignore case. The bytes are moved into the face before it is opened, and a face whose
// bytes fail to open is not kept.
bool Fonts::add(const std::string& family, std::vector<std::uint8_t> bytes, bool bold,
                bool italic) {
  auto face = std::make_unique<Face>();
  face->family = family;
  for (char& c : face->family) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  face->bold = bold;
  face->italic = italic;
  face->bytes = std::move(bytes);
  if (!face->info.open(face->bytes)) return false;
  faces_.push_back(std::move(face));
  return true;
}

// A handle is the address of a cached Sized, one per face and size, so asking again returns the
// same handle. An unknown family falls back to the first face's family. A size below 1, or an
// empty face list, gives 0.
Rml::FontFaceHandle Fonts::GetFontFaceHandle(const Rml::String& family, Rml::Style::FontStyle style,
                                             Rml::Style::FontWeight weight, int size) {
  if (size < 1 || faces_.empty()) return 0;
  size = std::min(size, kMaxSize);
  std::string wanted = family;
  for (char& c : wanted) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const bool known = std::any_of(faces_.begin(), faces_.end(),
                                 [&](const auto& face) { return face->family == wanted; });
  if (!known) wanted = faces_[0]->family;
  const bool italic = style == Rml::Style::FontStyle::Italic;
  const bool bold = static_cast<int>(weight) > 599;
  std::int32_t chosen = -1;
  int best = -1;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const Face& face = *faces_[i];
    if (face.family != wanted) continue;
    // A matching weight counts 2 and a matching style counts 1, and ties keep the earlier face.
    // For example, asking for bold italic among regular, italic and bold faces scores them 0, 1
    // and 2, and picks bold.
    const int score = (face.italic == italic ? 1 : 0) + 2 * (face.bold == bold ? 1 : 0);
    if (score > best) {
      best = score;
      chosen = static_cast<std::int32_t>(i);
    }
  }
  for (const auto& sized : sizes_) {
    if (sized->face == chosen && sized->size == size) {
      return reinterpret_cast<Rml::FontFaceHandle>(sized.get());
    }
  }
  auto sized = std::make_unique<Sized>();
  sized->face = chosen;
  sized->size = size;
  const TrueType& info = faces_[static_cast<std::size_t>(chosen)]->info;
  // Scale is pixels per font unit. Below, the descender is negated, so a descender under the
  // baseline gives a positive descent.
  const float scale = static_cast<float>(size) / static_cast<float>(info.unitsPerEm());
  Rml::FontMetrics& m = sized->metrics;
  m.size = size;
  m.ascent = static_cast<float>(info.ascender()) * scale;
  m.descent = -static_cast<float>(info.descender()) * scale;
  m.line_spacing = static_cast<float>(info.ascender() - info.descender() + info.lineGap()) * scale;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The x-height is the top of the 'x' glyph's box, or half the size when there is no box. The
  // underline is never under 1 pixel: at size 20 it sits 2 pixels down and is 1.25 thick.
  m.x_height = info.box(info.glyph('x'), x0, y0, x1, y1) ? static_cast<float>(y1) * scale
                                                         : static_cast<float>(size) / 2;
  m.underline_position = std::max(0.1f * static_cast<float>(size), 1.0f);
  m.underline_thickness = std::max(0.0625f * static_cast<float>(size), 1.0f);
  sizes_.push_back(std::move(sized));
  return reinterpret_cast<Rml::FontFaceHandle>(sizes_.back().get());
}

// Each glyph is made once per size, on first use. ready is set before any early return, so a glyph
// that fails is not tried again and keeps at least its advance.
const Fonts::Glyph& Fonts::glyphOf(Sized& size, Rml::Character character) {
  Glyph& glyph = size.glyphs[character];
  if (glyph.ready != 0) return glyph;
  glyph.ready = 1;
  const auto code = static_cast<std::uint32_t>(character);
  // The size's own face, else the first face that has the character, else the size's missing
  // glyph.
  std::int32_t faceIndex = size.face;
  // The fallback loop also tries the size's own face again. When no face has the character, index
  // 0 of the size's own face is used.
  int index = faces_[static_cast<std::size_t>(size.face)]->info.glyph(code);
  for (std::size_t i = 0; index == 0 && i < faces_.size(); ++i) {
    index = faces_[i]->info.glyph(code);
    if (index != 0) faceIndex = static_cast<std::int32_t>(i);
  }
  const TrueType& info = faces_[static_cast<std::size_t>(faceIndex)]->info;
  // The scale comes from the face the glyph was found in, whose units per em may differ from the
  // size's own face.
  const float scale = static_cast<float>(size.size) / static_cast<float>(info.unitsPerEm());
  glyph.face = faceIndex;
  glyph.advance = static_cast<float>(info.advance(index)) * scale;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // A glyph with no box, such as a blank, keeps only its advance and gets no place in an atlas.
  if (!info.box(index, x0, y0, x1, y1)) return glyph;
  // The box as the rasteriser will take it, in 64 bits, checked before any pixel is made.
  const float left = std::floor(static_cast<float>(x0) * scale);
  const float top = std::floor(-static_cast<float>(y1) * scale);
  const float right = std::ceil(static_cast<float>(x1) * scale);
  const float bottom = std::ceil(-static_cast<float>(y0) * scale);
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) ||
      !std::isfinite(bottom)) {
    return glyph;
  }
  const auto l = static_cast<std::int64_t>(left), t = static_cast<std::int64_t>(top);
  const std::int64_t width = static_cast<std::int64_t>(right) - l;
  const std::int64_t height = static_cast<std::int64_t>(bottom) - t;
  if (width <= 0 || height <= 0) return glyph;
  glyph.left = clampToInt(l);
  glyph.top = clampToInt(t);
  glyph.width = clampToInt(width);
  glyph.height = clampToInt(height);
  // A box too large for any atlas keeps its size but gets no bitmap.
  if (width >= kNeverFits || height >= kNeverFits) return glyph;
  // The bitmap is kept on the glyph as well, so effects can draw from it later.
  glyph.bitmap.assign(static_cast<std::size_t>(width * height), 0);
  info.rasterise(index, scale, glyph.bitmap.data(), glyph.width, glyph.height);
  std::int32_t which = -1, x = 0, y = 0;
  if (!place(size.alphaAtlases, true, glyph.width, glyph.height, which, x, y)) return glyph;
  glyph.atlas = which;
  glyph.x = x;
  glyph.y = y;
  std::uint8_t* pixels = size.alphaAtlases[static_cast<std::size_t>(which)]->pixels.get();
  // Rows are copied one at a time because the atlas's rows are kAtlasSide bytes apart.
  for (std::int32_t row = 0; row < glyph.height; ++row) {
    std::copy_n(glyph.bitmap.data() + static_cast<std::size_t>(row) * glyph.width, glyph.width,
                pixels + static_cast<std::size_t>(y + row) * kAtlasSide + x);
  }
  return glyph;
}

// Both code points are looked up in the face of the current glyph. Null as the previous code
// point, at the start of a string, gives no kerning.
float Fonts::kern(std::int32_t face, std::int32_t size, Rml::Character previous,
                  Rml::Character character) const {
  if (previous == Rml::Character::Null) return 0;
  const TrueType& info = faces_[static_cast<std::size_t>(face)]->info;
  const int amount = info.kern(info.glyph(static_cast<std::uint32_t>(previous)),
                               info.glyph(static_cast<std::uint32_t>(character)));
  return static_cast<float>(amount) * static_cast<float>(size) /
         static_cast<float>(info.unitsPerEm());
}

Rml::FontEffectsHandle Fonts::PrepareFontEffects(Rml::FontFaceHandle handle,
                                                 const Rml::FontEffectList& font_effects) {
  if (handle == 0 || font_effects.empty()) return 0;
  // Each effect's fingerprint is mixed in by xor and then multiply, so the same effects in another
  // order give another key. A null effect adds 0. Lists with equal keys share the first list's
  // cached entry.
  std::uint64_t fingerprint = 0x14650fb0739d0383ull;
  for (const auto& effect : font_effects) {
    fingerprint = (fingerprint ^ (effect ? effect->GetFingerprint() : 0)) * 0x100000001b3ull;
  }
  std::unique_ptr<Effects>& effects = sizedOf(handle)->effects[fingerprint];
  if (!effects) {
    effects = std::make_unique<Effects>();
    effects->list = font_effects;
    effects->glyphs.resize(font_effects.size());
  }
  return reinterpret_cast<Rml::FontEffectsHandle>(effects.get());
}

const Rml::FontMetrics& Fonts::GetFontMetrics(Rml::FontFaceHandle handle) {
  static const Rml::FontMetrics none;
  return handle == 0 ? none : sizedOf(handle)->metrics;
}

// Measuring makes and packs any glyph not yet seen, just as drawing does. Letter spacing is added
// after every character, the last one included. prior_character lets the first character kern
// against the text before it.
int Fonts::GetStringWidth(Rml::FontFaceHandle handle, Rml::StringView string,
                          const Rml::TextShapingContext& text_shaping_context,
                          Rml::Character prior_character) {
  if (handle == 0) return 0;
  Sized& size = *sizedOf(handle);
  float width = 0;
  Rml::Character previous = prior_character;
  for (Rml::StringIteratorU8 it(string); it; ++it) {
    const Rml::Character character = *it;
    const Glyph& glyph = glyphOf(size, character);
    width += kern(glyph.face, size.size, previous, character) + glyph.advance +
             text_shaping_context.letter_spacing;
    previous = character;
  }
  return Rml::Math::RoundToInteger(width);
}

// Glyphs are placed once, then drawn in three passes: back effects, the plain glyphs, then front
// effects. Quads go into one mesh per effect and atlas. The width returned is counted as
// GetStringWidth counts it, but with no prior character.
int Fonts::GenerateString(Rml::RenderManager& render_manager, Rml::FontFaceHandle face_handle,
                          Rml::FontEffectsHandle font_effects_handle, Rml::StringView string,
                          Rml::Vector2f position, Rml::ColourbPremultiplied colour, float opacity,
                          const Rml::TextShapingContext& text_shaping_context,
                          Rml::TexturedMeshList& mesh_list) {
  if (face_handle == 0) return 0;
  Sized& size = *sizedOf(face_handle);
  std::vector<Placed> placed;
  float width = 0;
  Rml::Character previous = Rml::Character::Null;
  for (Rml::StringIteratorU8 it(string); it; ++it) {
    const Rml::Character character = *it;
    const Glyph& glyph = glyphOf(size, character);
    const float kerning = kern(glyph.face, size.size, previous, character);
    placed.push_back({character, &glyph, width + kerning});
    width += kerning + glyph.advance + text_shaping_context.letter_spacing;
    previous = character;
  }
  // The origin and each pen x are rounded, so glyph pixels fall on whole screen pixels.
  position = {Rml::Math::Round(position.x), Rml::Math::Round(position.y)};

  // One mesh per effect (or none, -1) and atlas, in the order of first use.
  std::map<std::pair<std::int32_t, std::int32_t>, std::size_t> meshes;
  auto meshFor = [&](std::int32_t effect, std::int32_t which, const Atlas& atlas) -> Rml::Mesh& {
    // A new pair's mesh index is the list's size at that moment, because mesh_list may already
    // hold meshes from earlier.
    const auto [at, fresh] = meshes.try_emplace({effect, which}, mesh_list.size());
    if (fresh) mesh_list.push_back({Rml::Mesh(), atlas.source->GetTexture(render_manager)});
    return mesh_list[at->second].mesh;
  };
  auto quad = [](Rml::Mesh& mesh, float x, float y, std::int32_t x0, std::int32_t y0,
                 std::int32_t w, std::int32_t h, Rml::ColourbPremultiplied c) {
    const float side = kAtlasSide;
    Rml::MeshUtilities::GenerateQuad(
        mesh, {x, y}, {static_cast<float>(w), static_cast<float>(h)}, c,
        {static_cast<float>(x0) / side, static_cast<float>(y0) / side},
        {static_cast<float>(x0 + w) / side, static_cast<float>(y0 + h) / side});
  };

  Effects* effects = reinterpret_cast<Effects*>(font_effects_handle);
  auto drawEffects = [&](Rml::FontEffect::Layer layer) {
    if (effects == nullptr) return;
    for (std::size_t e = 0; e < effects->list.size(); ++e) {
      const Rml::FontEffect* effect = effects->list[e].get();
      if (effect == nullptr || effect->GetLayer() != layer) continue;
      const Rml::Colourb wanted = effect->GetColour();
      const float alpha = static_cast<float>(wanted.alpha) * opacity;
      auto scaled = [&](float value) {
        return static_cast<Rml::byte>(Rml::Math::ToInteger(value, 0, 255));
      };
      // The tint is premultiplied: red 255 at alpha 128 with opacity 0.5 gives alpha 64 and red
      // 64.
      const Rml::ColourbPremultiplied tint = {
          scaled(static_cast<float>(wanted.red) * alpha / 255),
          scaled(static_cast<float>(wanted.green) * alpha / 255),
          scaled(static_cast<float>(wanted.blue) * alpha / 255), scaled(alpha)};
      for (const Placed& p : placed) {
        // Effect glyphs are cached per effect position and character. Like plain glyphs, each is
        // marked ready before any attempt, so one that fails is not retried.
        EffectGlyph& drawn = effects->glyphs[e][p.character];
        const Glyph& glyph = *p.glyph;
        if (drawn.ready == 0) {
          drawn.ready = 1;
          Rml::FontGlyph seen;
          // The effect is shown the plain glyph as an 8-bit alpha bitmap, with the top negated to
          // give its bearing.
          seen.dimensions = {glyph.width, glyph.height};
          seen.bearing = {glyph.left, -glyph.top};
          seen.advance = Rml::Math::RoundToInteger(glyph.advance);
          seen.bitmap_data = glyph.bitmap.empty() ? nullptr : glyph.bitmap.data();
          seen.bitmap_dimensions = {glyph.width, glyph.height};
          seen.color_format = Rml::ColorFormat::A8;
          Rml::Vector2i origin, dimensions;
          std::int32_t which = -1, x = 0, y = 0;
          // Only an effect glyph with a non-empty box that fits in a colour atlas gets drawn.
          if (effect->GetGlyphMetrics(origin, dimensions, seen) && dimensions.x > 0 &&
              dimensions.y > 0 &&
              place(size.colourAtlases, false, dimensions.x, dimensions.y, which, x, y)) {
            Atlas& atlas = *size.colourAtlases[static_cast<std::size_t>(which)];
            // The effect writes four bytes per pixel from the placed corner, with rows kAtlasSide
            // * 4 bytes apart.
            effect->GenerateGlyphTexture(
                atlas.pixels.get() + (static_cast<std::size_t>(y) * kAtlasSide + x) * 4, dimensions,
                kAtlasSide * 4, seen);
            drawn.atlas = which;
            drawn.x = x;
            drawn.y = y;
            drawn.width = dimensions.x;
            drawn.height = dimensions.y;
            drawn.offsetX = clampToInt(static_cast<std::int64_t>(origin.x) + glyph.left);
            drawn.offsetY = clampToInt(static_cast<std::int64_t>(origin.y) + glyph.top);
          }
        }
        if (drawn.atlas < 0) continue;
        const Atlas& atlas = *size.colourAtlases[static_cast<std::size_t>(drawn.atlas)];
        quad(meshFor(static_cast<std::int32_t>(e), drawn.atlas, atlas),
             static_cast<float>(drawn.offsetX) + Rml::Math::Round(p.pen) + position.x,
             static_cast<float>(drawn.offsetY) + position.y, drawn.x, drawn.y, drawn.width,
             drawn.height, tint);
      }
    }
  };

  drawEffects(Rml::FontEffect::Layer::Back);
  for (const Placed& p : placed) {
    const Glyph& glyph = *p.glyph;
    if (glyph.atlas < 0) continue;
    const Atlas& atlas = *size.alphaAtlases[static_cast<std::size_t>(glyph.atlas)];
    quad(meshFor(-1, glyph.atlas, atlas),
         static_cast<float>(glyph.left) + Rml::Math::Round(p.pen) + position.x,
         static_cast<float>(glyph.top) + position.y, glyph.x, glyph.y, glyph.width, glyph.height,
         colour);
  }
  drawEffects(Rml::FontEffect::Layer::Front);
  return Rml::Math::RoundToInteger(width);
}

// The version is always 0, so it never signals a change.
int Fonts::GetVersion(Rml::FontFaceHandle) {
  return 0;
}

// This drops every size along with its atlases, metrics and effect caches. The faces stay, so the
// next GetFontFaceHandle builds sizes anew.
void Fonts::ReleaseFontResources() {
  freeSizes();
}

}  // namespace zoket::pages
