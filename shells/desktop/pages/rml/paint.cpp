// Painting: each box's background and borders (rounded by its radii), its text with colour,
// weight, style and decoration, and overflow clipped by scissor or, with rounded corners, by
// the clip mask. Geometry is compiled once and kept with the values it was made from, so a
// frame that changed nothing records the same handles.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "shells/desktop/pages/rml/core.h"
#include "shells/desktop/pages/rml/document_reader.h"
#include "shells/desktop/pages/rml/effects.h"
#include "shells/desktop/pages/rml/engine.h"
#include "shells/desktop/pages/rml/math.h"
#include "shells/desktop/pages/rml/mesh_utilities.h"

namespace Rml::Engine {

namespace {

using Effects::Multiply;

using Style::Display;
using Style::Position;

// The outline of a rounded rectangle from (x, y), `segments` + 1 points a corner, clockwise
// from the top left corner's start.
std::vector<Vector2f> outline(float x, float y, float w, float h, const float (&radii)[4],
                              int segments) {
  // Negative radii count as zero before any fitting, so a negative value can neither shrink nor
  // turn the outline inside out.
  float r[4];
  for (int i = 0; i < 4; ++i) r[i] = std::max(0.0f, radii[i]);
  // Radii that do not fit are scaled down together, as CSS does.
  float f = 1;
  // Keeps in f the smallest ratio of a side to the two radii that meet along it. For example, a
  // width of 100 with top radii 80 and 60 gives f = 100 / 140 ≈ 0.714, so those radii become about
  // 57.1 and 42.9 and exactly span the side. The `a + b > 0` test means the division never happens
  // with a zero sum.
  auto fit = [&](float side, float a, float b) {
    if (a + b > side && a + b > 0) f = std::min(f, side / (a + b));
  };
  // Radii run top left, top right, bottom right, bottom left. Each call checks one side against
  // the two corners at its ends: top, right, bottom, then left.
  fit(w, r[0], r[1]);
  fit(h, r[1], r[2]);
  fit(w, r[2], r[3]);
  fit(h, r[3], r[0]);
  for (float& v : r) v *= f;
  // Each corner's arc centre lies one radius in from both of the sides that meet there. A zero
  // radius puts the centre on the corner itself, so all of that corner's points fall on one spot.
  const float cx[4] = {x + r[0], x + w - r[1], x + w - r[2], x + r[3]};
  const float cy[4] = {y + r[0], y + r[1], y + h - r[2], y + h - r[3]};
  std::vector<Vector2f> points;
  for (int corner = 0; corner < 4; ++corner) {
    // Corner k starts at π + k·π/2 and turns a further quarter. With y growing downward, the top
    // left corner goes from pointing left to pointing up, which makes the whole outline clockwise
    // on screen.
    const float start = std::numbers::pi_v<float> * (1.0f + 0.5f * static_cast<float>(corner));
    // Each corner gives segments + 1 points, so the outline has 4·(segments + 1) points in all.
    // Two outlines built with the same count pair up point for point, which ring depends on.
    for (int s = 0; s <= segments; ++s) {
      const float a = start + std::numbers::pi_v<float> * 0.5f * static_cast<float>(s) /
                                  static_cast<float>(segments);
      points.push_back(
          {cx[corner] + std::cos(a) * r[corner], cy[corner] + std::sin(a) * r[corner]});
    }
  }
  return points;
}

// Triangles fanned from the first point: n points give n − 2 triangles. This is enough for these
// convex outlines. Fewer than three points add their vertices but no triangles.
void fan(Mesh& mesh, const std::vector<Vector2f>& points, ColourbPremultiplied colour) {
  // Indices are offset by the vertices already in the mesh, so one mesh can hold several shapes,
  // such as a background and then its border.
  const int first = static_cast<int>(mesh.vertices.size());
  for (const Vector2f& p : points) mesh.vertices.push_back({p, colour, {0, 0}});
  for (int i = 1; i + 1 < static_cast<int>(points.size()); ++i) {
    mesh.indices.push_back(first);
    mesh.indices.push_back(first + i);
    mesh.indices.push_back(first + i + 1);
  }
}

// The band between two outlines of as many points, each point facing the same one of the
// other: a border, or a shadow round its hole.
void ring(Mesh& mesh, const std::vector<Vector2f>& outer, const std::vector<Vector2f>& inner,
          ColourbPremultiplied colour) {
  const int first = static_cast<int>(mesh.vertices.size());
  // Only as many pairs as the shorter outline has are joined. Callers build both outlines with the
  // same segment count, so in practice the counts match.
  const int n = static_cast<int>(std::min(outer.size(), inner.size()));
  for (int i = 0; i < n; ++i) {
    mesh.vertices.push_back({outer[static_cast<std::size_t>(i)], colour, {0, 0}});
    mesh.vertices.push_back({inner[static_cast<std::size_t>(i)], colour, {0, 0}});
  }
  for (int i = 0; i < n; ++i) {
    // The last pair wraps round to the first, which closes the band. Each step adds two triangles,
    // (o0, o1, i0) and (i0, o1, i1), filling the quad between neighbouring pairs.
    const int j = (i + 1) % n;
    const int o0 = first + 2 * i, i0 = o0 + 1, o1 = first + 2 * j, i1 = o1 + 1;
    for (int k : {o0, o1, i0, i0, o1, i1}) mesh.indices.push_back(k);
  }
}

// The radii of the padding box's corners: the border's, less the borders beside them.
void innerRadii(const Style::ComputedValues& c, const LayoutBox& b, float (&out)[4]) {
  // Each corner loses the wider of its two neighbouring borders. For example, a top left radius of
  // 10 with a top border of 2 and a left border of 4 leaves 10 − 4 = 6; a border wider than the
  // radius leaves 0.
  out[0] = std::max(0.0f, c.border_radius[0] - std::max(b.border[3], b.border[0]));
  out[1] = std::max(0.0f, c.border_radius[1] - std::max(b.border[1], b.border[0]));
  out[2] = std::max(0.0f, c.border_radius[2] - std::max(b.border[1], b.border[2]));
  out[3] = std::max(0.0f, c.border_radius[3] - std::max(b.border[3], b.border[2]));
}

// Arc detail follows the largest radius: half of it, kept within 2..16. A radius of 10 gives 5
// segments and a radius of 50 gives 16. All-square corners use 1, which is all a collapsed corner
// needs.
int segmentsFor(const float (&radii)[4]) {
  const float most = std::max({radii[0], radii[1], radii[2], radii[3]});
  if (most <= 0) return 1;
  return std::clamp(Math::ToInteger(most / 2, 2, 16), 2, 16);
}

// The values a geometry was made from, as bytes: equal keys, equal geometry.
template <typename... Values>
void addKey(String& key, const Values&... values) {
  (key.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
}

// Red goes in the top byte and alpha in the bottom one. This lets a colour enter a key as exactly
// four bytes.
std::uint32_t packed(Colourb c) {
  return static_cast<std::uint32_t>(c.red) << 24 | static_cast<std::uint32_t>(c.green) << 16 |
         static_cast<std::uint32_t>(c.blue) << 8 | c.alpha;
}

// A painter is made for one Paint call. As it walks the tree it keeps a stack of clips, a stack of
// layers and the transform in force, and each step must undo what it pushed before it returns.
class Painter {
 public:
  // The font interface may be null; text() then draws nothing and releases what the element kept.
  explicit Painter(Context& context)
      : context_(context),
        render_(context.GetRenderInterface()),
        fonts_(GetFontEngineInterface()) {}

  void paint(Element& e, Vector2f parentAt, int depth);

 private:
  // Releases every kept handle and empties the list, so the element holds nothing stale.
  void release(Vector<KeptGeometry>& list) {
    for (const KeptGeometry& g : list) render_.ReleaseGeometry(g.handle);
    list.clear();
  }
  // An empty mesh or a failed compile (handle 0) adds nothing. Each success is counted in the
  // context's work tally.
  void compile(Vector<KeptGeometry>& list, const Mesh& mesh, TextureHandle texture) {
    if (!mesh) return;
    const CompiledGeometryHandle handle = render_.CompileGeometry(mesh.vertices, mesh.indices);
    if (handle == 0) return;
    ++context_.MutableWork().geometries_compiled;
    list.push_back({handle, texture});
  }
  void box(Element& e, Vector2f at);
  void gradient(Element& e, Vector2f at);
  void filters(Element& e);
  void backdrop(Element& e, Vector2f at);
  void shadows(Element& e, Vector2f at, bool inset);
  void makeShadows(Element& e);
  void saveShadows(Element& e, ElementState::ShadowSet& set, bool inset);
  void shadowLayer(ElementState::ShadowSet& set, bool inset, Vector2f origin);
  void mask(Element& e, Vector2f at);
  bool room(Element& e, std::size_t layers);
  // Keeps layers_ in step with the render interface's own layer stack. The new handle is both
  // returned and left on top.
  LayerHandle push() {
    layers_.push_back(render_.PushLayer());
    return layers_.back();
  }
  void pop() {
    layers_.pop_back();
    render_.PopLayer();
  }
  bool pushLayer(Element& e);
  void popLayer(Element& e);
  void text(Element& e, Vector2f at);
  void pushClip(Element& e, Vector2f at);
  static Rectanglei pageBox(Vector2f at, float x, float y, float w, float h);
  // Keeps in `kept` the shape of a rounded rectangle, made again when it changes.
  void keepShape(KeptGeometry& kept, String& key, float x, float y, float w, float h,
                 const float (&radii)[4]);
  void popClip();
  void applyClips();

  // A clip: a scissor rectangle on the page, or a shape drawn into the clip mask under the
  // transform in force when it was pushed (so a clip turns with its box).
  struct Clip {
    // True when the clip is drawn into the clip mask. When false, only the scissor rectangle is
    // used.
    bool mask;
    Rectanglei scissor;
    CompiledGeometryHandle geometry;
    Vector2f at;
    // Whether a transform was in force at push time. `transform` is meaningful only when this is
    // true.
    bool transformed;
    Matrix4f transform;
  };
  // The clip of `geometry` drawn at `at`, or of the scissor `area` when that is all it needs:
  // an upright rectangle under no transform.
  Clip clipOf(bool shaped, CompiledGeometryHandle geometry, Vector2f at, Rectanglei area) const {
    Clip clip{};
    // A scissor is an upright rectangle in page pixels and cannot follow a transform, so any clip
    // made under a transform goes through the mask even when its shape is square.
    clip.mask = shaped || transformed_;
    clip.scissor = area;
    clip.geometry = geometry;
    clip.at = at;
    clip.transformed = transformed_;
    clip.transform = transform_;
    return clip;
  }
  // Layer handles below the top are used as composite targets.
  Context& context_;
  RenderInterface& render_;
  FontEngineInterface* fonts_;
  // The innermost clip is last. applyClips combines every entry each time the stack changes.
  std::vector<Clip> clips_;
  // Starts with one entry, 0, which stands for the base layer. The layers pushed so far therefore
  // number size() − 1.
  std::vector<LayerHandle> layers_{0};
  // The product of every ancestor's local transform. It is used only while transformed_ is set.
  Matrix4f transform_;
  bool transformed_ = false;
};

// Clearing the key makes the next filters() call with any effect compile everything again.
void ReleaseFilters(RenderInterface& render, ElementState& s) {
  for (auto* list : {&s.filters, &s.backdrop_filters}) {
    for (CompiledFilterHandle f : *list) render.ReleaseFilter(f);
    list->clear();
  }
  s.filter_key.clear();
}

// A blur handle is 0 when its shadow is sharp or its compile failed, so only nonzero ones are
// released. Resetting the set also clears its tried flag, margin and quad, so saveShadows gets
// another attempt.
void ReleaseShadows(RenderInterface& render, ElementState& s) {
  for (ElementState::ShadowSet& set : s.shadows) {
    for (CompiledGeometryHandle g : set.shapes) render.ReleaseGeometry(g);
    for (CompiledFilterHandle f : set.blurs) {
      if (f != 0) render.ReleaseFilter(f);
    }
    if (set.cut != 0) render.ReleaseGeometry(set.cut);
    if (set.quad.handle != 0) render.ReleaseGeometry(set.quad.handle);
    if (set.quad.texture != 0) render.ReleaseTexture(set.quad.texture);
    set = {};
  }
  s.shadow_key.clear();
}

// An empty key with a zero filter is the "no mask" state that mask() compares against.
void ReleaseMask(RenderInterface& render, ElementState& s) {
  if (s.mask_filter != 0) render.ReleaseFilter(s.mask_filter);
  s.mask_filter = 0;
  s.mask_key.clear();
}

// Compiled filter handles are kept per element and rebuilt only when the opacity or either filter
// text changes. An element with none of them keeps an empty key and holds no filters.
void Painter::filters(Element& e) {
  const auto& c = e.state.computed;
  ElementState& s = e.state;
  String key;
  if (c.opacity < 1 || !c.filter.empty() || !c.backdrop_filter.empty()) {
    addKey(key, c.opacity);
    key += c.filter;
    // The newline between the two lists makes a filter "a" with no backdrop filter key differently
    // from a backdrop filter "a" with no filter.
    key += '\n';
    key += c.backdrop_filter;
  }
  // When nothing has changed, the compiled handles from an earlier frame are reused as they are.
  if (key == s.filter_key) return;
  ReleaseFilters(render_, s);
  s.filter_key = key;
  if (key.empty()) return;
  const auto compileAll = [&](const String& text, Vector<CompiledFilterHandle>& out) {
    std::vector<Effects::FilterCall> calls;
    // An unreadable list compiles nothing. A filter that fails to compile is dropped and the
    // others still apply.
    if (!Effects::Filters(text, calls)) return;
    for (const Effects::FilterCall& call : calls) {
      const CompiledFilterHandle f = render_.CompileFilter(call.name, call.parameters);
      if (f != 0) out.push_back(f);
    }
  };
  // The filter list acts first, then the opacity, as CSS orders them.
  compileAll(c.filter, s.filters);
  // Opacity comes after the filter list, so popLayer composites with it last, before any mask.
  if (c.opacity < 1) {
    Dictionary parameters;
    parameters["value"] = Variant(c.opacity);
    if (const CompiledFilterHandle f = render_.CompileFilter("opacity", parameters))
      s.filters.push_back(f);
  }
  compileAll(c.backdrop_filter, s.backdrop_filters);
}

// layers_ holds the base entry plus those pushed, so the pushed count after this request is size()
// − 1 + layers. For example, the base plus three pushed, asked for 2 more, gives 5 to compare with
// kMaxLayerDepth. The warning is logged once per element through layer_warned.
bool Painter::room(Element& e, std::size_t layers) {
  if (layers_.size() + layers - 1 > static_cast<std::size_t>(kMaxLayerDepth)) {
    if (!e.state.layer_warned) {
      e.state.layer_warned = true;
      Log::Message(Log::LT_WARNING, PositionPrefix(e.position) + "layers nest deeper than " +
                                        std::to_string(kMaxLayerDepth) + ": drawn without effect");
    }
    return false;
  }
  return true;
}

// On false the element is drawn straight into the current layer, without its filters or mask.
bool Painter::pushLayer(Element& e) {
  if (!room(e, 1)) return false;
  push();
  return true;
}

// The top layer is folded into the one below it through the element's filters. A mask filter goes
// last on a copied list, so it cuts what the filters and opacity have already made and the kept
// list is not changed.
void Painter::popLayer(Element& e) {
  const LayerHandle top = layers_.back();
  layers_.pop_back();
  if (e.state.mask_filter == 0) {
    render_.CompositeLayers(top, layers_.back(), BlendMode::Blend, e.state.filters);
  } else {
    Vector<CompiledFilterHandle> list = e.state.filters;
    list.push_back(e.state.mask_filter);
    render_.CompositeLayers(top, layers_.back(), BlendMode::Blend, list);
  }
  render_.PopLayer();
}

// The mask image is a page-sized picture, so the key takes the box's place, the page size and any
// transform. Moving the box makes the mask again, while a still box reuses its saved filter.
void Painter::mask(Element& e, Vector2f at) {
  const auto& c = e.state.computed;
  const LayoutBox& b = e.state.box;
  ElementState& s = e.state;
  String key;
  if (!c.mask_image.empty() && c.display != Display::Inline && b.size.x > 0 && b.size.y > 0) {
    // The mask is a picture of the whole page: where the box lies on it is part of it.
    addKey(key, at.x, at.y, b.size.x, b.size.y, context_.GetDimensions(), transformed_);
    if (transformed_) addKey(key, transform_.values);
    key += c.mask_image;
  }
  if (key == s.mask_key) return;
  ReleaseMask(render_, s);
  s.mask_key = key;
  String name;
  Dictionary parameters;
  // With no image, an inline or empty box, an unreadable gradient, or no room for one layer, the
  // element is left without a mask. Because the key is already stored, there is no new attempt
  // until the key changes.
  if (key.empty() || !Effects::Gradient(c.mask_image, b.size, name, parameters) || !room(e, 1)) {
    return;
  }
  const CompiledShaderHandle shader = render_.CompileShader(name, parameters);
  if (shader == 0) return;
  Mesh mesh;
  const float none[4] = {0, 0, 0, 0};
  // A square border-box rectangle; one segment is enough because all radii are zero.
  fan(mesh, outline(0, 0, b.size.x, b.size.y, none, 1), {255, 255, 255, 255});
  // The shader reads each vertex's texture coordinate as its point in the box, so it is set to the
  // position.
  for (Vertex& v : mesh.vertices) v.tex_coord = v.position;
  const CompiledGeometryHandle geometry = render_.CompileGeometry(mesh.vertices, mesh.indices);
  ++context_.MutableWork().geometries_compiled;
  // Drawn once over the border box, unclipped, and kept; the box's own layer is laid down
  // through it until it moves.
  render_.EnableClipMask(false);
  render_.EnableScissorRegion(false);
  push();
  render_.RenderShader(shader, geometry, at, 0);
  s.mask_filter = render_.SaveLayerAsMaskImage();
  pop();
  applyClips();
  // Released objects live to the end of the frame, which draws them.
  render_.ReleaseShader(shader);
  if (geometry != 0) render_.ReleaseGeometry(geometry);
}

// Backdrop filtering: a new layer receives what lies below through the backdrop filters, and is
// then copied back over the below layer inside the box's clip. The net effect is that the area
// under the box is replaced by its filtered self.
void Painter::backdrop(Element& e, Vector2f at) {
  const LayoutBox& b = e.state.box;
  if (e.state.backdrop_filters.empty() || !pushLayer(e)) return;
  const LayerHandle layer = layers_.back();
  // Safe because pushLayer succeeded, so there is at least the base entry under the new layer.
  const LayerHandle below = layers_[layers_.size() - 2];
  // What lies under the border box (with its rounded corners, and turned with it), filtered,
  // in place of itself.
  const auto& r = e.state.computed.border_radius;
  const bool round = r[0] > 0 || r[1] > 0 || r[2] > 0 || r[3] > 0;
  // A plain square box under no transform needs only the scissor. In that case the kept shape is
  // neither made nor drawn.
  if (round || transformed_) {
    keepShape(e.state.backdrop_geometry, e.state.backdrop_key, 0, 0, b.size.x, b.size.y, r);
  }
  clips_.push_back(
      clipOf(round, e.state.backdrop_geometry.handle, at, pageBox(at, 0, 0, b.size.x, b.size.y)));
  applyClips();
  // Both composites use Replace, so the region becomes exactly the filtered copy rather than that
  // copy blended over the original.
  render_.CompositeLayers(below, layer, BlendMode::Replace, e.state.backdrop_filters);
  render_.CompositeLayers(layer, below, BlendMode::Replace, {});
  clips_.pop_back();
  applyClips();
  // The layer is dropped without compositing, because its content has already been written to the
  // layer below.
  layers_.pop_back();
  render_.PopLayer();
}

// Outer and inset shadow shapes are built once per key: one set each, plus a cut shape that limits
// where they may show. The page size is in the key because saveShadows chooses between a texture
// and direct drawing by comparing against it.
void Painter::makeShadows(Element& e) {
  const auto& c = e.state.computed;
  const LayoutBox& b = e.state.box;
  ElementState& s = e.state;
  String key;
  if (!c.box_shadow.empty() && c.display != Display::Inline) {
    addKey(key, b.size.x, b.size.y, b.border, c.border_radius, context_.GetDimensions());
    key += c.box_shadow;
  }
  if (key == s.shadow_key) return;
  ReleaseShadows(render_, s);
  s.shadow_key = key;
  std::vector<Effects::Shadow> list;
  if (key.empty() || !Effects::Shadows(c.box_shadow, list)) return;
  // The padding box, which inset shadows fall in.
  const float px = b.border[3], py = b.border[0];
  const float pw = std::max(0.0f, b.size.x - b.border[1] - b.border[3]);
  const float ph = std::max(0.0f, b.size.y - b.border[0] - b.border[2]);
  float inner[4];
  innerRadii(c, b, inner);
  // The running bounds of every outer shadow, blur reach included. They give the size of the
  // texture saveShadows draws into.
  Vector2f lo = {1e30f, 1e30f}, hi = {-1e30f, -1e30f};
  // The first shadow lies on top: drawn last.
  for (auto shadow = list.rbegin(); shadow != list.rend(); ++shadow) {
    // Set 0 holds outer shadows and set 1 holds inset ones. Both are filled in one pass, in
    // drawing order.
    ElementState::ShadowSet& set = s.shadows[shadow->inset ? 1 : 0];
    const ColourbPremultiplied colour = shadow->colour.ToPremultiplied();
    const float spread = shadow->spread;
    const Vector2f o = shadow->offset;
    // How far past its shape a blurred shadow still shows.
    const float reach = std::ceil(3 * shadow->sigma) + 2;
    Mesh mesh;
    if (!shadow->inset) {
      float radii[4];
      // Spread grows the box and its radii together; a negative spread shrinks them, with radii
      // stopping at 0. A 100×50 box with radius 8 and spread 4 becomes 108×58 with radius 12,
      // starting 4 up and to the left of the offset.
      for (int i = 0; i < 4; ++i) radii[i] = std::max(0.0f, c.border_radius[i] + spread);
      const float w = b.size.x + 2 * spread, h = b.size.y + 2 * spread;
      // A negative spread of at least half the box's width or height leaves no shape.
      if (w > 0 && h > 0) {
        fan(mesh, outline(o.x - spread, o.y - spread, w, h, radii, segmentsFor(radii)), colour);
        lo = {std::min(lo.x, o.x - spread - reach), std::min(lo.y, o.y - spread - reach)};
        hi = {std::max(hi.x, o.x - spread + w + reach), std::max(hi.y, o.y - spread + h + reach)};
      }
    } else if (pw > 0 && ph > 0) {
      // A band from beyond the padding box in to a hole: the padding box less the spread,
      // moved by the offset. Whatever the offset and blur, the band reaches past the box.
      const float margin =
          Clamped(std::ceil(std::fabs(o.x) + std::fabs(o.y) + std::fabs(spread) + reach));
      // The set keeps the largest margin of its inset shadows. saveShadows pads the texture by
      // that much on each side.
      set.margin = std::max(set.margin, margin);
      float hole[4];
      for (int i = 0; i < 4; ++i) hole[i] = std::max(0.0f, inner[i] - spread);
      const int segments = segmentsFor(hole);
      // The outer edge uses the hole's radii and segment count so that its points pair with the
      // hole's in ring.
      const auto outer =
          outline(px - margin, py - margin, pw + 2 * margin, ph + 2 * margin, hole, segments);
      // A spread of at least half the padding box leaves no hole, so the whole band area is filled
      // and the shadow covers the padding box.
      const float hw = pw - 2 * spread, hh = ph - 2 * spread;
      if (hw > 0 && hh > 0) {
        ring(mesh, outer, outline(px + spread + o.x, py + spread + o.y, hw, hh, hole, segments),
             colour);
      } else {
        fan(mesh, outer, colour);
      }
    }
    // No mesh means an outer shadow whose shape vanished, or an inset shadow in an empty padding
    // box.
    if (!mesh) continue;
    const CompiledGeometryHandle shape = render_.CompileGeometry(mesh.vertices, mesh.indices);
    if (shape == 0) continue;
    ++context_.MutableWork().geometries_compiled;
    // shapes and blurs stay parallel, index for index. A zero blur, whether from sigma 0 or from a
    // failed compile, means shadowLayer draws that shape sharp.
    CompiledFilterHandle blur = 0;
    if (shadow->sigma > 0) {
      Dictionary parameters;
      parameters["sigma"] = Variant(shadow->sigma);
      blur = render_.CompileFilter("blur", parameters);
    }
    set.shapes.push_back(shape);
    set.blurs.push_back(blur);
  }
  // Outer shadows never show under the box; inset ones never outside its padding box.
  for (int k = 0; k < 2; ++k) {
    ElementState::ShadowSet& set = s.shadows[k];
    if (set.shapes.empty()) continue;
    Mesh mesh;
    if (k == 0) {
      // The outer cut is the border box with its own radii. shadowLayer clears the shadow inside
      // it.
      fan(mesh, outline(0, 0, b.size.x, b.size.y, c.border_radius, segmentsFor(c.border_radius)),
          {255, 255, 255, 255});
      // The bounds are rounded outward to whole pixels. For example, lo (−14.5, −3) and hi (120.2,
      // 60) give origin (−15, −3) and size 136×63.
      set.origin = {std::floor(lo.x), std::floor(lo.y)};
      set.size = {Math::ToInteger(std::ceil(hi.x) - set.origin.x, 0, 1 << 24),
                  Math::ToInteger(std::ceil(hi.y) - set.origin.y, 0, 1 << 24)};
    } else {
      // The inset cut is the padding box, and shadowLayer clears everything outside it. The
      // texture covers just that box.
      fan(mesh, outline(px, py, pw, ph, inner, segmentsFor(inner)), {255, 255, 255, 255});
      set.origin = {px, py};
      set.size = {Math::ToInteger(std::ceil(pw), 0, 1 << 24),
                  Math::ToInteger(std::ceil(ph), 0, 1 << 24)};
    }
    // Compiled even when empty of meaning; a zero handle makes shadowLayer skip the clearing step.
    set.cut = render_.CompileGeometry(mesh.vertices, mesh.indices);
    ++context_.MutableWork().geometries_compiled;
  }
}

// Draws a set's shapes into the top layer with `origin` added, then clears the areas where that
// kind of shadow must not show. It needs room for one more layer for blurs, and another for
// clearing.
void Painter::shadowLayer(ElementState::ShadowSet& set, bool inset, Vector2f origin) {
  const LayerHandle layer = layers_.back();
  for (std::size_t i = 0; i < set.shapes.size(); ++i) {
    if (set.blurs[i] == 0) {
      render_.RenderGeometry(set.shapes[i], origin, 0);
      continue;
    }
    // Each blurred one in a layer of its own, blurred as it is laid down.
    const LayerHandle own = push();
    render_.RenderGeometry(set.shapes[i], origin, 0);
    const CompiledFilterHandle blur[1] = {set.blurs[i]};
    render_.CompositeLayers(own, layer, BlendMode::Blend, blur);
    pop();
  }
  if (set.cut == 0) return;
  // Cleared where they may not show: an empty layer put in place through the clip mask.
  render_.RenderToClipMask(inset ? ClipMaskOperation::SetInverse : ClipMaskOperation::Set, set.cut,
                           origin);
  render_.EnableClipMask(true);
  const LayerHandle empty = push();
  // Replace with a fresh, empty layer wipes the marked area of the shadow layer to transparent.
  render_.CompositeLayers(empty, layer, BlendMode::Replace, {});
  pop();
  render_.EnableClipMask(false);
}

// Makes one attempt per key to draw a set once into a texture, so later frames draw a single
// textured quad.
void Painter::saveShadows(Element& e, ElementState::ShadowSet& set, bool inset) {
  const Vector2i page = context_.GetDimensions();
  const int margin = inset ? Math::ToInteger(set.margin, 0, 1 << 24) : 0;
  // Inset sets are drawn with their margin on every side, so the band reaching past the padding
  // box is part of what is drawn.
  const Vector2i drawn = {set.size.x + 2 * margin, set.size.y + 2 * margin};
  // Drawn once at the page's top left, untransformed, and kept as a texture; shadows larger
  // than the page are drawn in place instead.
  if (set.size.x <= 0 || set.size.y <= 0 || drawn.x > page.x || drawn.y > page.y || !room(e, 2)) {
    return;
  }
  // The texture is drawn without the box's transform. The quad that shows it is drawn under that
  // transform later.
  if (transformed_) render_.SetTransform(nullptr);
  render_.EnableClipMask(false);
  render_.SetScissorRegion(Rectanglei::FromCorners({0, 0}, drawn));
  render_.EnableScissorRegion(true);
  push();
  // The offset moves set.origin to (margin, margin). For example, an outer origin of (−15, −3)
  // with margin 0 draws the shapes 15 right and 3 down, so their bounds start at the page's top
  // left.
  shadowLayer(
      set, inset,
      {static_cast<float>(margin) - set.origin.x, static_cast<float>(margin) - set.origin.y});
  // Narrowed to the set's own rectangle, without the margin, before the layer is saved.
  render_.SetScissorRegion(
      Rectanglei::FromCorners({margin, margin}, {margin + set.size.x, margin + set.size.y}));
  const TextureHandle texture = render_.SaveLayerAsTexture();
  pop();
  if (transformed_) render_.SetTransform(&transform_);
  applyClips();
  if (texture == 0) return;
  Mesh mesh;
  // The quad covers set.origin plus the set's size. Drawn at the box's place, it lands where the
  // shapes themselves would.
  MeshUtilities::GenerateQuad(mesh, set.origin,
                              {static_cast<float>(set.size.x), static_cast<float>(set.size.y)},
                              {255, 255, 255, 255});
  const CompiledGeometryHandle quad = render_.CompileGeometry(mesh.vertices, mesh.indices);
  // If the quad fails, the texture is released and the set stays tried, so it is drawn in place
  // every frame.
  if (quad == 0) {
    render_.ReleaseTexture(texture);
    return;
  }
  ++context_.MutableWork().geometries_compiled;
  set.quad = {quad, texture};
}

// The outer call also builds the inset set. paint calls the outer one first, so the inset call
// sees the current shapes.
void Painter::shadows(Element& e, Vector2f at, bool inset) {
  if (!inset) makeShadows(e);
  ElementState::ShadowSet& set = e.state.shadows[inset ? 1 : 0];
  if (set.shapes.empty()) return;
  // Only one attempt at a texture is made per key. ReleaseShadows resets this flag when the
  // shadows change.
  if (!set.tried) {
    set.tried = true;
    saveShadows(e, set, inset);
  }
  if (set.quad.handle != 0) {
    render_.RenderGeometry(set.quad.handle, at, set.quad.texture);
    return;
  }
  // Without a texture, the shapes are drawn in place into a layer of their own, every frame.
  if (!room(e, 2)) return;
  // Clips are off while the layer is filled, because shadowLayer uses the clip mask for its own
  // clearing. They are back in force before the layer is laid onto the page.
  render_.EnableClipMask(false);
  render_.EnableScissorRegion(false);
  push();
  shadowLayer(set, inset, at);
  applyClips();
  // The top entry is dropped first so that back() is the layer beneath, which receives the
  // shadows.
  const LayerHandle top = layers_.back();
  layers_.pop_back();
  render_.CompositeLayers(top, layers_.back(), BlendMode::Blend, {});
  render_.PopLayer();
}

// Background colour and borders as one kept mesh. It is rebuilt only when the colours, border
// widths, radii or size change, and dropped when there is nothing to draw.
void Painter::box(Element& e, Vector2f at) {
  const auto& c = e.state.computed;
  const LayoutBox& b = e.state.box;
  const bool inlineBox = c.display == Display::Inline;
  const bool anyBorder = b.border[0] > 0 || b.border[1] > 0 || b.border[2] > 0 || b.border[3] > 0;
  if (c.background_color.alpha == 0 && !anyBorder) {
    if (!e.state.box_geometry.empty()) release(e.state.box_geometry);
    e.state.box_key.clear();
    return;
  }
  String key;
  // An inline box keys on each of its line rectangles; a block keys on its single size.
  addKey(key, packed(c.background_color), b.border, c.border_radius);
  for (int s = 0; s < 4; ++s) addKey(key, packed(c.border_color[s]));
  if (inlineBox) {
    for (const auto& [p, s] : e.state.inline_rectangles) addKey(key, p.x, p.y, s.x, s.y);
  } else {
    addKey(key, b.size.x, b.size.y);
  }
  if (key != e.state.box_key) {
    release(e.state.box_geometry);
    e.state.box_key = key;
    Mesh mesh;
    // Adds the background and borders of one rectangle with the given radii to the shared mesh.
    // Empty rectangles add nothing.
    auto one = [&](float x, float y, float w, float h, const float(&radii)[4]) {
      if (w <= 0 || h <= 0) return;
      const int segments = segmentsFor(radii);
      if (c.background_color.alpha > 0) {
        fan(mesh, outline(x, y, w, h, radii, segments), c.background_color.ToPremultiplied());
      }
      if (!anyBorder) return;
      const bool sameColour = c.border_color[0] == c.border_color[1] &&
                              c.border_color[0] == c.border_color[2] &&
                              c.border_color[0] == c.border_color[3];
      const bool round = radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0;
      // With rounded corners, or one colour for every side, the border is a single ring in the top
      // side's colour.
      if (round || sameColour) {
        // The same inner radii as innerRadii, computed from the radii passed in, which are zero
        // for inline rectangles.
        const float inner[4] = {std::max(0.0f, radii[0] - std::max(b.border[3], b.border[0])),
                                std::max(0.0f, radii[1] - std::max(b.border[1], b.border[0])),
                                std::max(0.0f, radii[2] - std::max(b.border[1], b.border[2])),
                                std::max(0.0f, radii[3] - std::max(b.border[3], b.border[2]))};
        const auto outer = outline(x, y, w, h, radii, segments);
        const auto in =
            outline(x + b.border[3], y + b.border[0], std::max(0.0f, w - b.border[1] - b.border[3]),
                    std::max(0.0f, h - b.border[0] - b.border[2]), inner, segments);
        ring(mesh, outer, in, c.border_color[0].ToPremultiplied());
        return;
      }
      // Square corners with a colour a side: four trapezoids.
      const Vector2f o[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      const Vector2f i[4] = {{x + b.border[3], y + b.border[0]},
                             {x + w - b.border[1], y + b.border[0]},
                             {x + w - b.border[1], y + h - b.border[2]},
                             {x + b.border[3], y + h - b.border[2]}};
      for (int s = 0; s < 4; ++s) {
        if (b.border[s] <= 0) continue;
        // Side s runs from corner s to corner s + 1: top, right, bottom, then left, matching the
        // border order. Each quad meets its neighbours along the lines from outer to inner
        // corners.
        const int a = s, z = (s + 1) % 4;
        const ColourbPremultiplied colour = c.border_color[s].ToPremultiplied();
        const int first = static_cast<int>(mesh.vertices.size());
        mesh.vertices.push_back({o[a], colour, {0, 0}});
        mesh.vertices.push_back({o[z], colour, {0, 0}});
        mesh.vertices.push_back({i[z], colour, {0, 0}});
        mesh.vertices.push_back({i[a], colour, {0, 0}});
        for (int k : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(first + k);
      }
    };
    if (inlineBox) {
      const float none[4] = {0, 0, 0, 0};
      // Each line rectangle of an inline box is drawn with square corners and all four borders.
      for (const auto& [p, s] : e.state.inline_rectangles) one(p.x, p.y, s.x, s.y, none);
    } else {
      one(0, 0, b.size.x, b.size.y, c.border_radius);
    }
    // Everything goes into one compiled geometry, drawn at the box's place each frame.
    compile(e.state.box_geometry, mesh, 0);
  }
  for (const KeptGeometry& g : e.state.box_geometry)
    render_.RenderGeometry(g.handle, at, g.texture);
}

// A background gradient drawn by a shader over the padding box, clipped to its inner radii. The
// shader and geometry are kept until the size, radii, borders or image text change.
void Painter::gradient(Element& e, Vector2f at) {
  const auto& c = e.state.computed;
  const LayoutBox& b = e.state.box;
  ElementState& s = e.state;
  // Over the padding box, which is also the box the gradient's lengths refer to.
  const float w = std::max(0.0f, b.size.x - b.border[1] - b.border[3]);
  const float h = std::max(0.0f, b.size.y - b.border[0] - b.border[2]);
  String key;
  if (!c.background_image.empty() && c.display != Display::Inline && w > 0 && h > 0) {
    addKey(key, w, h, c.border_radius, b.border);
    key += c.background_image;
  }
  // Both handles are released and cleared before rebuilding, so a failed rebuild leaves nothing
  // drawn.
  if (key != s.gradient_key) {
    if (s.gradient_shader != 0) render_.ReleaseShader(s.gradient_shader);
    if (s.gradient_geometry != 0) render_.ReleaseGeometry(s.gradient_geometry);
    s.gradient_shader = 0;
    s.gradient_geometry = 0;
    s.gradient_key = key;
    String name;
    Dictionary parameters;
    if (!key.empty() && Effects::Gradient(c.background_image, {w, h}, name, parameters)) {
      // A shader that fails to compile stays 0, and the check before drawing skips the gradient.
      s.gradient_shader = render_.CompileShader(name, parameters);
      float inner[4];
      innerRadii(c, b, inner);
      Mesh mesh;
      fan(mesh, outline(0, 0, w, h, inner, segmentsFor(inner)), {255, 255, 255, 255});
      // The shader reads the texture coordinate as the point in the box.
      for (Vertex& v : mesh.vertices) v.tex_coord = v.position;
      s.gradient_geometry = render_.CompileGeometry(mesh.vertices, mesh.indices);
      ++context_.MutableWork().geometries_compiled;
    }
  }
  if (s.gradient_shader != 0 && s.gradient_geometry != 0) {
    // Offset by the left and top borders to the padding box's corner.
    render_.RenderShader(s.gradient_shader, s.gradient_geometry,
                         {at.x + b.border[3], at.y + b.border[0]}, 0);
  }
}

// Glyph meshes and decoration lines for a text node's fragments. They are kept until the font, its
// version, colour, decorations, effects or fragments change.
void Painter::text(Element& e, Vector2f at) {
  const auto& c = e.state.computed;
  // With no fragments, no font interface or no font handle, any kept text geometry is released and
  // the key emptied.
  if (e.state.fragments.empty() || fonts_ == nullptr || e.state.font == 0) {
    if (!e.state.text_geometry.empty()) release(e.state.text_geometry);
    e.state.text_key.clear();
    return;
  }
  // The font's version enters the key, so a change reported by the font engine makes the text
  // again.
  const int version = fonts_->GetVersion(e.state.font);
  String key;
  addKey(key, e.state.font, version, packed(c.color), c.underline, c.overline, c.line_through);
  if (!c.font_effect.empty()) {
    // The pixel ratio shapes the effects, so it is part of the key only when effects are set.
    addKey(key, context_.GetDensityIndependentPixelRatio());
    key += c.font_effect;
  }
  for (const TextFragment& f : e.state.fragments) {
    // Each text's length precedes it, so "ab" + "c" and "a" + "bc" give different keys.
    addKey(key, f.position.x, f.position.y, f.width, f.text.size());
    key += f.text;
  }
  if (key != e.state.text_key) {
    release(e.state.text_geometry);
    e.state.text_key = key;
    TexturedMeshList meshes;
    const ColourbPremultiplied colour = c.color.ToPremultiplied();
    const TextShapingContext shaping;
    e.state.font_effects.clear();
    FontEffectsHandle effects = 0;
    if (!c.font_effect.empty() &&
        Effects::FontEffects(c.font_effect, context_.GetDensityIndependentPixelRatio(), c.font_size,
                             e.state.font_effects)) {
      effects = fonts_->PrepareFontEffects(e.state.font, e.state.font_effects);
    }
    for (const TextFragment& f : e.state.fragments) {
      // Glyph meshes are gathered across all fragments. Each texture's mesh then becomes one kept
      // geometry.
      fonts_->GenerateString(context_.GetRenderManager(), e.state.font, effects, f.text, f.position,
                             colour, 1, shaping, meshes);
    }
    for (const TexturedMesh& m : meshes)
      compile(e.state.text_geometry, m.mesh, m.texture.GetHandle());
    if (c.underline || c.overline || c.line_through) {
      const FontMetrics& m = fonts_->GetFontMetrics(e.state.font);
      const float thickness = std::max(1.0f, m.underline_thickness);
      Mesh lines;
      for (const TextFragment& f : e.state.fragments) {
        // Each fragment's y is used as its baseline. The underline sits at the font's underline
        // position, the overline one ascent above, and the line-through half an x-height above,
        // each one underline-thickness tall and at least 1 pixel.
        const float x = Math::Round(f.position.x), y = Math::Round(f.position.y);
        if (c.underline) {
          MeshUtilities::GenerateQuad(lines, {x, y + m.underline_position}, {f.width, thickness},
                                      colour);
        }
        if (c.overline)
          MeshUtilities::GenerateQuad(lines, {x, y - m.ascent}, {f.width, thickness}, colour);
        if (c.line_through) {
          MeshUtilities::GenerateQuad(lines, {x, y - m.x_height / 2}, {f.width, thickness}, colour);
        }
      }
      compile(e.state.text_geometry, lines, 0);
    }
  }
  // The node's place is rounded to whole pixels before drawing.
  const Vector2f rounded = {Math::Round(at.x), Math::Round(at.y)};
  for (const KeptGeometry& g : e.state.text_geometry)
    render_.RenderGeometry(g.handle, rounded, g.texture);
}

// Puts the clip stack into force. The scissor rectangles are intersected, and the mask clips are
// drawn into the clip mask, the first with Set and the rest with Intersect.
void Painter::applyClips() {
  bool scissor = false, mask = false;
  Rectanglei area;
  for (const Clip& clip : clips_) {
    if (clip.mask) {
      mask = true;
      continue;
    }
    if (!scissor) {
      area = clip.scissor;
      scissor = true;
    } else {
      area.p0 = {std::max(area.p0.x, clip.scissor.p0.x), std::max(area.p0.y, clip.scissor.p0.y)};
      area.p1 = {std::min(area.p1.x, clip.scissor.p1.x), std::min(area.p1.y, clip.scissor.p1.y)};
      // An empty intersection collapses to zero size instead of inverting. For example, x ranges
      // 0..100 and 150..200 give p0 150 and p1 100, which becomes 150.
      area.p1 = {std::max(area.p1.x, area.p0.x), std::max(area.p1.y, area.p0.y)};
    }
  }
  if (scissor) render_.SetScissorRegion(area);
  render_.EnableScissorRegion(scissor);
  render_.EnableClipMask(mask);
  if (!mask) return;
  bool first = true;
  // Each shape under the transform it was pushed with.
  bool transformed = transformed_;
  const Matrix4f* in = &transform_;
  const auto same = [](const Matrix4f& a, const Matrix4f& b) {
    return std::equal(std::begin(a.values), std::end(a.values), std::begin(b.values));
  };
  for (const Clip& clip : clips_) {
    if (!clip.mask) continue;
    if (clip.transformed != transformed || (transformed && !same(clip.transform, *in))) {
      render_.SetTransform(clip.transformed ? &clip.transform : nullptr);
      transformed = clip.transformed;
      in = &clip.transform;
    }
    render_.RenderToClipMask(first ? ClipMaskOperation::Set : ClipMaskOperation::Intersect,
                             clip.geometry, clip.at);
    first = false;
  }
  // Restores the transform in force for painting if a clip changed it.
  if (transformed != transformed_ || (transformed && !same(*in, transform_))) {
    render_.SetTransform(transformed_ ? &transform_ : nullptr);
  }
}

// Clips children to the padding box, with its inner radii when the corners are rounded.
void Painter::pushClip(Element& e, Vector2f at) {
  const auto& c = e.state.computed;
  const LayoutBox& b = e.state.box;
  const float x = b.border[3], y = b.border[0];
  const float w = std::max(0.0f, b.size.x - b.border[1] - b.border[3]);
  const float h = std::max(0.0f, b.size.y - b.border[0] - b.border[2]);
  const bool round = c.border_radius[0] > 0 || c.border_radius[1] > 0 || c.border_radius[2] > 0 ||
                     c.border_radius[3] > 0;
  // The shape is needed only for the mask. A square clip under no transform uses the scissor
  // alone.
  if (round || transformed_) {
    float inner[4];
    innerRadii(c, b, inner);
    keepShape(e.state.clip_geometry, e.state.clip_key, x, y, w, h, inner);
  }
  clips_.push_back(clipOf(round, e.state.clip_geometry.handle, at, pageBox(at, x, y, w, h)));
  applyClips();
}

// Page pixels, with each coordinate rounded and kept within ±16777216.
Rectanglei Painter::pageBox(Vector2f at, float x, float y, float w, float h) {
  return Rectanglei::FromCorners({Math::RoundToInteger(at.x + x, -16777216, 16777216),
                                  Math::RoundToInteger(at.y + y, -16777216, 16777216)},
                                 {Math::RoundToInteger(at.x + x + w, -16777216, 16777216),
                                  Math::RoundToInteger(at.y + y + h, -16777216, 16777216)});
}

// A kept shape is recompiled only when it has no handle or its rectangle or radii differ from the
// key.
void Painter::keepShape(KeptGeometry& kept, String& kept_key, float x, float y, float w, float h,
                        const float (&radii)[4]) {
  String key;
  addKey(key, x, y, w, h, radii);
  if (kept.handle != 0 && kept_key == key) return;
  if (kept.handle != 0) render_.ReleaseGeometry(kept.handle);
  Mesh mesh;
  fan(mesh, outline(x, y, w, h, radii, segmentsFor(radii)), {255, 255, 255, 255});
  kept.handle = render_.CompileGeometry(mesh.vertices, mesh.indices);
  ++context_.MutableWork().geometries_compiled;
  kept_key = key;
}

void Painter::popClip() {
  clips_.pop_back();
  applyClips();
}

// The order here is transform, filters, backdrop, mask, own layer, outer shadows, box, gradient,
// inset shadows, clip, children, then unwinding in reverse. Changing it would change what each
// effect sees beneath it.
void Painter::paint(Element& e, Vector2f parentAt, int depth) {
  // Box offsets are relative to the parent's border box, so places accumulate down the tree.
  const Vector2f at = {parentAt.x + e.state.box.offset.x, parentAt.y + e.state.box.offset.y};
  if (e.IsText()) {
    if (e.state.computed.visible) text(e, at);
    return;
  }
  const auto& c = e.state.computed;
  // Undisplayed or never laid out elements draw nothing, and neither do their children. Nesting
  // deeper than 300 is cut off.
  if (c.display == Display::None || !e.state.laid_out || depth > 300) return;
  Matrix4f local;
  const Matrix4f outer = transform_;
  const bool wasTransformed = transformed_;
  const bool transformed = LocalTransform(e, at, local);
  if (transformed) {
    // A nested transform is the parent's transform times the local one.
    transform_ = transformed_ ? Multiply(transform_, local) : local;
    transformed_ = true;
    render_.SetTransform(&transform_);
  }
  filters(e);
  // The backdrop is taken before the element's own layer exists, so it reads what lies beneath.
  if (c.visible) backdrop(e, at);
  mask(e, at);
  // Without room for a layer, the element draws straight through without its filters or mask.
  const bool layered = (!e.state.filters.empty() || e.state.mask_filter != 0) && pushLayer(e);
  if (c.visible) {
    shadows(e, at, false);
    box(e, at);
    gradient(e, at);
    shadows(e, at, true);
  }
  const bool clip =
      c.overflow_x != Style::Overflow::Visible || c.overflow_y != Style::Overflow::Visible;
  // The clip covers the children only; the element's own box, shadows and gradient are drawn
  // outside it.
  if (clip && c.display != Display::Inline) pushClip(e, at);
  std::vector<Element*> order;
  PaintOrder(e, order);
  for (Element* child : order) paint(*child, at, depth + 1);
  if (clip && c.display != Display::Inline) popClip();
  // Popped after the children, so the filters and mask act on the whole subtree.
  if (layered) popLayer(e);
  if (transformed) {
    transform_ = outer;
    transformed_ = wasTransformed;
    render_.SetTransform(transformed_ ? &transform_ : nullptr);
  }
}

}  // namespace

// The element's transform about its origin, preceded by its parent's perspective. Returns false,
// with the identity in out, when neither applies.
bool LocalTransform(const Element& e, Vector2f at, Matrix4f& out) {
  const auto& c = e.state.computed;
  const Vector2f size = e.state.box.size;
  bool any = false;
  out = Matrix4f::Identity();
  if (!c.transform.empty() && Effects::Transform(c.transform, size, out)) {
    Vector2f origin = {size.x / 2, size.y / 2};
    if (!c.transform_origin.empty()) Effects::Origin(c.transform_origin, size, origin);
    const Vector2f o = {at.x + origin.x, at.y + origin.y};
    // The transform is applied about the origin's point on the page: translate there, transform,
    // then translate back.
    out = Multiply(Multiply(Effects::Translation(o.x, o.y, 0), out),
                   Effects::Translation(-o.x, -o.y, 0));
    any = true;
  }
  // A parent's perspective looks at its children from in front of its centre.
  const Element* parent = e.GetParentNode();
  if (parent != nullptr && parent->state.computed.perspective > 0) {
    // at less this offset is the parent's place, so p is the parent's centre on the page.
    const Vector2f p = {at.x - e.state.box.offset.x + parent->state.box.size.x / 2,
                        at.y - e.state.box.offset.y + parent->state.box.size.y / 2};
    const Matrix4f look =
        Multiply(Multiply(Effects::Translation(p.x, p.y, 0),
                          Effects::Perspective(parent->state.computed.perspective)),
                 Effects::Translation(-p.x, -p.y, 0));
    // The perspective acts after the element's own transform.
    out = Multiply(look, out);
    any = true;
  }
  return any;
}

void PaintOrder(Element& e, std::vector<Element*>& out) {
  // Positioned children with a negative z-index first, then the flow, then the other
  // positioned ones by z-index (document order among equals).
  std::vector<std::pair<int, Element*>> positioned;
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element* child = e.GetChild(i);
    if (!child->IsText() && child->state.computed.position != Position::Static) {
      const auto& cc = child->state.computed;
      // A z-index of auto sorts as 0, among the later positioned children.
      positioned.push_back({cc.z_index_auto ? 0 : cc.z_index, child});
    }
  }
  // stable_sort keeps document order among equal z-indexes. For example, A (z 2), B (static), C (z
  // −1) and D (auto) paint as C, B, D, A.
  std::stable_sort(positioned.begin(), positioned.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [z, child] : positioned) {
    if (z < 0) out.push_back(child);
  }
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element* child = e.GetChild(i);
    if (child->IsText() || child->state.computed.position == Position::Static) out.push_back(child);
  }
  for (auto& [z, child] : positioned) {
    if (z >= 0) out.push_back(child);
  }
}

// Clipping state is switched off after the walk so the interface is left without a scissor or
// mask.
void Paint(Context& context, ElementDocument& document) {
  Painter painter(context);
  painter.paint(document, {0, 0}, 0);
  context.GetRenderInterface().EnableScissorRegion(false);
  context.GetRenderInterface().EnableClipMask(false);
}

// Releases every kept handle in the subtree, walking with an explicit stack rather than recursion,
// and clears each key so the next paint rebuilds from nothing.
void ReleaseGeometry(Context& context, Element& element) {
  RenderInterface& render = context.GetRenderInterface();
  std::vector<Element*> stack{&element};
  while (!stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    for (const KeptGeometry& g : e->state.box_geometry) render.ReleaseGeometry(g.handle);
    for (const KeptGeometry& g : e->state.text_geometry) render.ReleaseGeometry(g.handle);
    if (e->state.clip_geometry.handle != 0) render.ReleaseGeometry(e->state.clip_geometry.handle);
    if (e->state.backdrop_geometry.handle != 0) {
      render.ReleaseGeometry(e->state.backdrop_geometry.handle);
    }
    e->state.backdrop_geometry = {};
    e->state.backdrop_key.clear();
    if (e->state.gradient_shader != 0) render.ReleaseShader(e->state.gradient_shader);
    if (e->state.gradient_geometry != 0) render.ReleaseGeometry(e->state.gradient_geometry);
    e->state.gradient_shader = 0;
    e->state.gradient_geometry = 0;
    e->state.gradient_key.clear();
    ReleaseFilters(render, e->state);
    ReleaseShadows(render, e->state);
    ReleaseMask(render, e->state);
    e->state.box_geometry.clear();
    e->state.text_geometry.clear();
    e->state.clip_geometry = {};
    e->state.box_key.clear();
    e->state.text_key.clear();
    for (int i = 0; i < e->GetNumChildren(); ++i) stack.push_back(e->GetChild(i));
  }
}

}  // namespace Rml::Engine
