// The elements of a page: a tree of tagged elements with attributes, classes and inline style,
// text nodes, and the document (the page's body) at its top. Each keeps its computed style, its
// laid-out box and the geometry it was last drawn with, and marks what a change makes stale, so
// an update lays out and a render compiles only what changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shells/desktop/pages/rml/font_effect.h"
#include "shells/desktop/pages/rml/font_engine_interface.h"
#include "shells/desktop/pages/rml/motion.h"
#include "shells/desktop/pages/rml/style.h"
#include "shells/desktop/pages/rml/types.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml {

class Context;
class ElementDocument;

enum class ModalFlag : std::uint8_t { None, Modal, Keep };
enum class FocusFlag : std::uint8_t { None, Document, Keep, Auto };

// A box as laid out: the border box's top left from its parent's, its size, and its edges.
struct LayoutBox {
  Vector2f offset;
  Vector2f size;  // the border box
  float margin[4] = {0, 0, 0, 0};
  float border[4] = {0, 0, 0, 0};
  float padding[4] = {0, 0, 0, 0};
  float baseline = 0;  // of its first line, from the border box's top; 0 without lines
  bool has_baseline = false;
  friend bool operator==(const LayoutBox&, const LayoutBox&) = default;
};

// What a box is laid out in: the width it may take and the containing block's height (below 0
// when it is not known), and, when set (not below 0), the border-box size it is given.
struct LayoutInput {
  float available = 0;
  float containing_height = -1;
  float forced_width = -1;
  float forced_height = -1;
  bool shrink = false;  // an auto width fits the content (inline-block, absolute, flex items)
  friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
};

// A piece of text on one line: the pen's start on the baseline, from the text's block.
struct TextFragment {
  String text;
  Vector2f position;
  float width = 0;
  friend bool operator==(const TextFragment&, const TextFragment&) = default;
};

// A compiled geometry and what it was made from.
struct KeptGeometry {
  CompiledGeometryHandle handle = 0;
  TextureHandle texture = 0;
};

// The engine's own record of an element; kept public for the engine's parts, not for pages.
struct ElementState {
  Style::ComputedValues computed;
  Vector<Declaration> inline_style;
  bool restyle = true;       // the computed values must be made again
  bool layout_dirty = true;  // the box must be laid out again
  bool laid_out = false;
  LayoutInput last_input;
  // Sizes this box was measured at before, while nothing in it changed.
  struct Measured {
    LayoutInput input;
    LayoutBox box;
  };
  std::vector<Measured> measured;
  bool complete = false;  // the subtree holds the layout of `last_input` (not a measurement)
  LayoutBox box;
  // Inline formatting: this element's pieces of text (a text node) or, for an inline
  // element, the rectangles of its fragments on each line, both from the element's origin.
  Vector<TextFragment> fragments;
  Vector<std::pair<Vector2f, Vector2f>> inline_rectangles;
  std::set<String> pseudo_classes;
  // Paint: the geometry of the box and of the text, with the key they were made from.
  String box_key, text_key, clip_key;
  Vector<KeptGeometry> box_geometry, text_geometry;
  KeptGeometry clip_geometry;
  // The background gradient: its shader and the geometry it colours, and what they came from.
  String gradient_key;
  CompiledShaderHandle gradient_shader = 0;
  CompiledGeometryHandle gradient_geometry = 0;
  // Opacity and filter (composited with the element's layer) and backdrop filters, with what
  // they came from; the shape a backdrop is clipped to when it is not an upright rectangle.
  String filter_key, backdrop_key;
  Vector<CompiledFilterHandle> filters, backdrop_filters;
  KeptGeometry backdrop_geometry;
  // The box shadows, outer ones [0] and inset ones [1]: each shadow's shape and blur, the shape
  // they may not cover (the border box) or may not leave (the padding box), and, once drawn,
  // the texture they were saved as with the quad that shows it (none when they are drawn in
  // place every frame, as when they would not fit on the page).
  struct ShadowSet {
    Vector<CompiledGeometryHandle> shapes;
    Vector<CompiledFilterHandle> blurs;
    CompiledGeometryHandle cut = 0;
    Vector2f origin;     // the top left of what they cover, from the border box's top left
    Vector2i size;       // and its size in whole pixels
    float margin = 0;    // inset ones: how far past the padding box their shapes reach
    KeptGeometry quad;   // the quad and the saved texture
    bool tried = false;  // whether saving them was tried since they were made
  };
  String shadow_key;
  ShadowSet shadows[2];
  // The mask image: its gradient drawn over the border box and saved as a mask, with where
  // and from what it was drawn.
  String mask_key;
  CompiledFilterHandle mask_filter = 0;
  bool layer_warned = false;
  FontEffectList font_effects;  // the text's, while its geometry lasts
  Motion::State motion;
  FontFaceHandle font = 0;
  int font_version = -1;
};

class Element {
 public:
  explicit Element(String tag);
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  virtual ~Element();

  const String& GetTagName() const { return tag_; }
  const String& GetId() const { return id_; }
  Element* GetParentNode() const { return parent_; }
  int GetNumChildren() const { return static_cast<int>(children_.size()); }
  Element* GetChild(int index) const;
  Element* AppendChild(std::unique_ptr<Element> child);
  Element* GetElementById(const String& id);
  bool IsText() const { return text_; }
  Context* GetContext() const;
  ElementDocument* GetOwnerDocument() const;

  // Attributes, by lower-cased name.
  const String* FindAttribute(const String& name) const;
  bool HasAttribute(const String& name) const { return FindAttribute(name) != nullptr; }
  template <typename T>
  T GetAttribute(const String& name, T fallback) const {
    const String* value = FindAttribute(name);
    return value == nullptr ? fallback : Variant(*value).Get<T>(fallback);
  }
  const std::vector<std::pair<String, String>>& GetAttributes() const { return attributes_; }
  // Sets an attribute; "class", "id" and "style" change the classes, id and inline style.
  void SetAttribute(const String& name, const String& value);
  void RemoveAttribute(const String& name);

  void SetClass(const String& name, bool set);
  bool IsClassSet(const String& name) const;
  void SetPseudoClass(const String& name, bool set);
  bool IsPseudoClassSet(const String& name) const;

  // A declaration of the inline style; false when the name or value is not understood.
  bool SetProperty(const String& name, const String& value);
  void RemoveProperty(const String& name);

  const Style::ComputedValues& GetComputedValues() const { return state.computed; }
  const LayoutBox& GetBox() const { return state.box; }
  // The border box's top left on the page.
  Vector2f GetAbsoluteOffset() const;

  // Marks the box for layout again, and its ancestors as far as the first whose size cannot
  // change with it.
  void DirtyLayout();
  // Marks the computed values of this element and everything under it for computing again.
  void DirtyStyle();

  ElementState state;
  // Where the element began in the page text, for messages.
  TextPosition position;

 protected:
  void setText(bool text) { text_ = text; }

 private:
  void classesFromAttribute();
  void styleFromAttribute();

  String tag_;
  String id_;
  Element* parent_ = nullptr;
  bool text_ = false;
  std::vector<std::unique_ptr<Element>> children_;
  std::vector<std::pair<String, String>> attributes_;
  std::vector<String> classes_;
};

class ElementText final : public Element {
 public:
  ElementText();
  const String& GetText() const { return text_; }
  void SetText(const String& text);

 private:
  String text_;
};

class ElementDocument final : public Element {
 public:
  explicit ElementDocument(Context* context);
  ~ElementDocument() override;
  void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
  void Hide();
  bool IsVisible() const { return visible_; }
  Context* GetDocumentContext() const { return context_; }

  // The document's sheets, in order; inline styles are read at their elements.
  StyleSheet& Sheet() { return sheet_; }
  const StyleSheet& Sheet() const { return sheet_; }
  // Elements whose layout must run again (as far as a change reaches).
  std::set<Element*>& RelayoutRoots() { return relayout_; }
  // Elements with a motion running: styled again at every update.
  std::set<Element*>& Animating() { return animating_; }
  bool AnyRestyle() const { return any_restyle_; }
  void SetAnyRestyle(bool any) { any_restyle_ = any; }
  bool LayoutShortfallTold() const { return shortfall_told_; }
  void SetLayoutShortfallTold() { shortfall_told_ = true; }
  const String& SourceUrl() const { return url_; }
  void SetSourceUrl(const String& url) { url_ = url; }

 private:
  Context* context_;
  StyleSheet sheet_;
  std::set<Element*> relayout_;
  std::set<Element*> animating_;
  bool any_restyle_ = true;
  bool visible_ = false;
  bool shortfall_told_ = false;
  String url_;
};

}  // namespace Rml
