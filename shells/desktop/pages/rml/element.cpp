// Elements, text and the document: attributes, classes and inline style, and the marks a
// change leaves for the next update.
#include "shells/desktop/pages/rml/element.h"
#include "shells/desktop/pages/rml/string_utilities.h"

#include <algorithm>

#include "shells/desktop/pages/rml/context.h"

namespace Rml {

namespace {

// A box given a fixed width and height in pixels: what happens inside it cannot move anything
// outside it.
bool fixedSize(const Element& e) {
  // DirtyLayout stops climbing at a box for which this is true. Inline, none and table row or
  // row-group boxes never stop the climb, and neither does a box whose width or height is anything
  // other than a plain length.
  const Style::ComputedValues& c = e.state.computed;
  return !e.IsText() && c.display != Style::Display::Inline && c.display != Style::Display::None &&
         c.display != Style::Display::TableRow && c.display != Style::Display::TableRowGroup &&
         c.width.type == Style::Length::Type::Length &&
         c.height.type == Style::Length::Type::Length;
}

}  // namespace

// The tag is lowercased here, so later comparisons of tags see lowercase names.
Element::Element(String tag) : tag_(StringUtilities::ToLower(std::move(tag))) {}

Element::~Element() = default;

Element* Element::GetChild(int index) const {
  // Any index outside the list, negative ones included, gives null instead of failing.
  if (index < 0 || index >= GetNumChildren()) return nullptr;
  return children_[static_cast<std::size_t>(index)].get();
}

Element* Element::AppendChild(std::unique_ptr<Element> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  // Layout is dirtied from the parent, so the parent and its ancestors up to the first fixed-size
  // box are marked.
  DirtyLayout();
  return children_.back().get();
}

Element* Element::GetElementById(const String& id) {
  // Breadth first with a list, so a deep tree costs no stack.
  std::vector<Element*> queue{this};
  for (std::size_t i = 0; i < queue.size(); ++i) {
    // The search looks at this element first, so it can return itself. Text nodes are skipped even
    // when their id matches.
    if (queue[i]->id_ == id && !queue[i]->text_) return queue[i];
    for (auto& child : queue[i]->children_) queue.push_back(child.get());
  }
  return nullptr;
}

ElementDocument* Element::GetOwnerDocument() const {
  const Element* e = this;
  while (e->parent_ != nullptr) e = e->parent_;
  // The cast fails and gives null when the topmost ancestor is not a document, as for a subtree
  // not yet attached.
  return dynamic_cast<ElementDocument*>(const_cast<Element*>(e));
}

Context* Element::GetContext() const {
  ElementDocument* document = GetOwnerDocument();
  return document != nullptr ? document->GetDocumentContext() : nullptr;
}

const String* Element::FindAttribute(const String& name) const {
  for (const auto& [key, value] : attributes_) {
    // The name is not lowercased here, though SetAttribute and RemoveAttribute store and remove
    // lowercase names, so callers must pass a lowercase one.
    if (key == name) return &value;
  }
  return nullptr;
}

void Element::SetAttribute(const String& raw_name, const String& value) {
  const String name = StringUtilities::ToLower(raw_name);
  bool found = false;
  for (auto& [key, kept] : attributes_) {
    if (key == name) {
      // Setting the same value returns before the derived state is refreshed and before any
      // restyle mark.
      if (kept == value) return;
      kept = value;
      found = true;
    }
  }
  if (!found) attributes_.emplace_back(name, value);
  // The attribute list is updated first because classesFromAttribute and styleFromAttribute read
  // the value back through FindAttribute.
  if (name == "class") classesFromAttribute();
  if (name == "id") id_ = value;
  if (name == "style") styleFromAttribute();
  DirtyStyle();
}

void Element::RemoveAttribute(const String& raw_name) {
  const String name = StringUtilities::ToLower(raw_name);
  const auto before = attributes_.size();
  std::erase_if(attributes_, [&](const auto& a) { return a.first == name; });
  // Nothing was removed, so derived state stays and no restyle is marked.
  if (attributes_.size() == before) return;
  if (name == "class") classes_.clear();
  if (name == "id") id_.clear();
  if (name == "style") state.inline_style.clear();
  DirtyStyle();
}

void Element::classesFromAttribute() {
  classes_.clear();
  const String* value = FindAttribute("class");
  if (value == nullptr) return;
  std::size_t i = 0;
  while (i < value->size()) {
    while (i < value->size() && std::isspace(static_cast<unsigned char>((*value)[i]))) ++i;
    std::size_t j = i;
    while (j < value->size() && !std::isspace(static_cast<unsigned char>((*value)[j]))) ++j;
    if (j > i) classes_.push_back(value->substr(i, j - i));
    i = j;
  }
}

void Element::styleFromAttribute() {
  const String* value = FindAttribute("style");
  state.inline_style.clear();
  if (value == nullptr) return;
  // Set by code, not read from the page: faults are not reported here.
  state.inline_style = ParseInlineStyle(*value, position, [](TextPosition, const String&) {});
}

void Element::SetClass(const String& name, bool set) {
  const bool has = IsClassSet(name);
  // No change is needed, so nothing is rewritten and no restyle is marked.
  if (has == set) return;
  if (set) {
    classes_.push_back(name);
  } else {
    // Every copy of the name is removed, not only the first.
    std::erase(classes_, name);
  }
  String joined;
  // The attribute is rebuilt from the list with single spaces, so {"a", "b"} gives "a b". It is
  // written directly, not through SetAttribute, so the class list is not parsed again.
  for (const String& c : classes_) joined += (joined.empty() ? "" : " ") + c;
  bool found = false;
  for (auto& [key, kept] : attributes_) {
    if (key == "class") {
      kept = joined;
      found = true;
    }
  }
  if (!found) attributes_.emplace_back("class", joined);
  DirtyStyle();
}

bool Element::IsClassSet(const String& name) const {
  return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

void Element::SetPseudoClass(const String& name, bool set) {
  const bool changed =
      set ? state.pseudo_classes.insert(name).second : state.pseudo_classes.erase(name) > 0;
  if (changed) DirtyStyle();
}

bool Element::IsPseudoClassSet(const String& name) const {
  return state.pseudo_classes.count(name) > 0;
}

bool Element::SetProperty(const String& name, const String& value) {
  Vector<Declaration> parsed;
  // When parsing fails, the inline style is left as it was and no restyle is marked.
  if (!ParseProperty(name, value, parsed)) return false;
  for (const Declaration& d : parsed) {
    // Each parsed longhand replaces any earlier declaration with the same id and moves to the end,
    // so the last value set wins.
    std::erase_if(state.inline_style, [&](const Declaration& old) { return old.id == d.id; });
    state.inline_style.push_back(d);
  }
  DirtyStyle();
  return true;
}

void Element::RemoveProperty(const String& name) {
  for (PropertyId id : LonghandsOf(name)) {
    std::erase_if(state.inline_style, [&](const Declaration& old) { return old.id == id; });
  }
  // A restyle is marked even when no declaration was removed.
  DirtyStyle();
}

Vector2f Element::GetAbsoluteOffset() const {
  Vector2f at;
  for (const Element* e = this; e != nullptr; e = e->parent_) {
    // Each box offset is taken as relative to its parent, so summing over the element and every
    // ancestor, the root included, gives the position in the document.
    at.x += e->state.box.offset.x;
    at.y += e->state.box.offset.y;
  }
  return at;
}

void Element::DirtyLayout() {
  Element* e = this;
  e->state.layout_dirty = true;
  e->state.measured.clear();
  // Example: for text inside a fixed-size div inside the document, the text and the div are marked
  // and the div is queued; the document is left untouched.
  while (!fixedSize(*e) && e->parent_ != nullptr) {
    e = e->parent_;
    e->state.layout_dirty = true;
    e->state.measured.clear();
  }
  if (ElementDocument* document = e->GetOwnerDocument()) document->RelayoutRoots().insert(e);
}

void Element::DirtyStyle() {
  // This only marks the element and the document; styles are resolved at the next update.
  state.restyle = true;
  if (ElementDocument* document = GetOwnerDocument()) document->SetAnyRestyle(true);
}

ElementText::ElementText() : Element("#text") {
  setText(true);
}

void ElementText::SetText(const String& text) {
  if (text == text_) return;
  text_ = text;
  DirtyLayout();
}

ElementDocument::ElementDocument(Context* context) : Element("body"), context_(context) {}

ElementDocument::~ElementDocument() = default;

void ElementDocument::Show(ModalFlag, FocusFlag) {
  visible_ = true;
  // The modal and focus flags are ignored. Showing marks layout, while Hide marks nothing.
  DirtyLayout();
}

void ElementDocument::Hide() {
  visible_ = false;
}

}  // namespace Rml
