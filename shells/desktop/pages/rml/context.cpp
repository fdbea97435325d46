// A context's documents: loaded from text, styled by the cascade, laid out and painted, each
// step done again only for what changed.
#include "shells/desktop/pages/rml/context.h"

#include <algorithm>

#include "shells/desktop/pages/rml/core.h"
#include "shells/desktop/pages/rml/document_reader.h"
#include "shells/desktop/pages/rml/engine.h"
#include "shells/desktop/pages/rml/motion.h"

namespace Rml {

// render_manager_ is built from *render_interface, so the pointer must not be null; CreateContext
// refuses a null one before it constructs a context.
Context::Context(const String& name, Vector2i dimensions, RenderInterface* render_interface)
    : name_(name),
      dimensions_(dimensions),
      render_interface_(render_interface),
      render_manager_(*render_interface) {}

// Each document's geometry is released through the engine while render_manager_ and the render
// interface still exist; the documents themselves are destroyed afterwards with documents_.
Context::~Context() {
  for (auto& document : documents_) Engine::ReleaseGeometry(*this, *document);
}

// Called when the size or the dp ratio changes. Every element of every document is marked, so the
// next Update recomputes all styles and lays each document out from its root.
void Context::dirtyAll() {
  for (auto& document : documents_) {
    document->DirtyStyle();
    // Every box: lengths in dp, vw and vh may all have changed.
    std::vector<Element*> stack{document.get()};
    while (!stack.empty()) {
      Element* e = stack.back();
      stack.pop_back();
      e->state.restyle = true;
      e->state.layout_dirty = true;
      // state.measured is emptied so that no measurement taken under the old size or ratio is used
      // again.
      e->state.measured.clear();
      // The push order does not matter here, since every element gets the same marks.
      for (int i = 0; i < e->GetNumChildren(); ++i) stack.push_back(e->GetChild(i));
    }
    // The document becomes a relayout root, so layout starts from the top and not from some inner
    // box.
    document->RelayoutRoots().insert(document.get());
  }
}

void Context::SetDimensions(Vector2i dimensions) {
  // An unchanged size dirties nothing, so repeated calls with the same dimensions cost nothing.
  if (dimensions == dimensions_) return;
  dimensions_ = dimensions;
  dirtyAll();
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
  // The negated comparison refuses zero, negatives and NaN, because every comparison with NaN is
  // false; 0, -1 and NaN leave the ratio as it was. An unchanged ratio also skips the full
  // restyle.
  if (!(ratio > 0) || ratio == ratio_) return;
  ratio_ = ratio;
  dirtyAll();
}

ElementDocument* Context::GetDocument(int index) const {
  // Any out-of-range index, negatives included, gives null and never touches the vector.
  if (index < 0 || index >= GetNumDocuments()) return nullptr;
  return documents_[static_cast<std::size_t>(index)].get();
}

DataModelConstructor Context::CreateDataModel(const String& name) {
  // An empty or already-used name gives a constructor around null, so an existing model is never
  // replaced. The map owns the model; the constructor holds only a pointer to it.
  if (name.empty() || models_.count(name) > 0) return DataModelConstructor();
  auto& model = models_[name];
  model = std::make_unique<DataModel>(name);
  return DataModelConstructor(model.get());
}

DataModelConstructor Context::GetDataModel(const String& name) {
  const auto found = models_.find(name);
  // An unknown name gives a constructor around null, the same as a refused CreateDataModel.
  return DataModelConstructor(found == models_.end() ? nullptr : found->second.get());
}

void Context::bindData(ElementDocument& document) {
  // Each element binds to the model its nearest data-model names.
  std::vector<std::pair<Element*, DataModel*>> stack{{&document, nullptr}};
  while (!stack.empty()) {
    auto [e, model] = stack.back();
    stack.pop_back();
    if (const String* name = e->FindAttribute("data-model")) {
      const auto found = models_.find(*name);
      // A name that matches no model sets model to null. This element and its descendants then
      // stay unbound, unless one of them names a model that exists.
      model = found == models_.end() ? nullptr : found->second.get();
      if (model == nullptr)
        Log::Message(Log::LT_WARNING,
                     PositionPrefix(e->position) + "there is no data model '" + *name + "'");
    }
    if (model != nullptr) model->BindElement(*e);
    // Children are pushed last-first so that they pop in document order. Each one carries the
    // model in force at its parent, so an element without data-model uses its nearest ancestor's.
    for (int i = e->GetNumChildren() - 1; i >= 0; --i) stack.push_back({e->GetChild(i), model});
  }
}

ElementDocument* Context::LoadDocumentFromMemory(const String& text, const String& source_url) {
  // ReadDocument gives null when the text has no body; nothing is then added to the context.
  std::unique_ptr<ElementDocument> document = ReadDocument(text, source_url, this);
  if (document == nullptr) return nullptr;
  documents_.push_back(std::move(document));
  // The returned pointer stays valid after later loads, because the vector holds unique_ptrs and
  // growth moves the pointers, not the documents.
  ElementDocument* loaded = documents_.back().get();
  // Binding is done once, at load time, so only models created before this call are found.
  bindData(*loaded);
  // A new document is marked for both restyle and layout, so the next Update computes all of it.
  loaded->DirtyStyle();
  loaded->RelayoutRoots().insert(loaded);
  return loaded;
}

namespace Engine {

void Restyle(Context& context, ElementDocument& document) {
  // A document with nothing marked is skipped entirely; Update sets this flag for documents that
  // have animating elements.
  if (!document.AnyRestyle()) return;
  // The flag is cleared first; from here on, the per-element restyle marks and the force flags
  // decide what is recomputed.
  document.SetAnyRestyle(false);
  const StyleSheet& sheet = document.Sheet();
  Style::ComputeContext compute;
  compute.dp_ratio = context.GetDensityIndependentPixelRatio();
  const Vector2i d = context.GetDimensions();
  compute.viewport = {static_cast<float>(d.x), static_cast<float>(d.y)};
  // 16 is used only for the document element itself. Every other element gets the document's
  // computed font size, set further down.
  compute.root_font_size = 16;
  const bool siblings = sheet.HasSiblingSelectors();
  // force is true when an ancestor changed or was marked, and it makes the element recompute even
  // when its own mark is clear.
  struct Step {
    Element* e;
    bool force;
  };
  std::vector<Step> stack{{&document, false}};
  Vector<const Declaration*> declarations;
  // Motion reads the page clock; how many more motions the document may run.
  SystemInterface* system = GetSystemInterface();
  const double now = system != nullptr ? system->GetElapsedTime() : 0;
  // This is the motion budget left for this pass: kMaxRunning less the transitions and animations
  // already held by animating elements. For example, three elements running two motions each leave
  // kMaxRunning minus six.
  int allowed = Motion::kMaxRunning;
  for (Element* e : document.Animating()) {
    allowed -=
        static_cast<int>(e->state.motion.transitions.size() + e->state.motion.animations.size());
  }
  std::vector<std::pair<std::uint64_t, const Declaration*>> ranked;
  while (!stack.empty()) {
    const Step s = stack.back();
    stack.pop_back();
    Element& e = *s.e;
    bool changed = false;
    // A change of the element's own (a class, an attribute, its style) can change what the
    // selectors of those under it match, whatever it did to its own values.
    const bool marked = e.state.restyle;
    if (s.force || e.state.restyle) {
      e.state.restyle = false;
      // The old values are kept to tell whether anything changed, and whether the change affects
      // layout.
      const Style::ComputedValues old = e.state.computed;
      const Element* parent = e.GetParentNode();
      const Style::ComputedValues* inherited =
          parent != nullptr ? &parent->state.computed : nullptr;
      // The document is popped first, so when a descendant is reached, the document's font size is
      // the one computed in this pass or in an earlier one.
      if (parent != nullptr) compute.root_font_size = document.state.computed.font_size;
      declarations.clear();
      // A text element gets no declarations, so Style::Compute gives it only what it inherits.
      if (!e.IsText()) {
        // Cascade order: normal declarations by specificity and order, the inline style's
        // after them, then the important ones the same way.
        ranked.clear();
        for (const StyleRule& rule : sheet.Rules()) {
          if (!Matches(rule.selector, e)) continue;
          for (const Declaration& dec : rule.declarations) {
            // In the rank, bit 62 marks an important declaration, the selector's specificity sits
            // from bit 32 up, and the rule's source order fills the low 32 bits. The stable
            // ascending sort puts higher ranks later in the list. For example, div.a#b
            // (specificity 0x010101) at order 7 gives 0x010101 << 32 | 7.
            const std::uint64_t rank = (dec.important ? 1ull << 62 : 0) |
                                       static_cast<std::uint64_t>(rule.selector.specificity) << 32 |
                                       rule.order;
            ranked.push_back({rank, &dec});
          }
        }
        for (const Declaration& dec : e.state.inline_style) {
          ranked.push_back({(dec.important ? 1ull << 62 : 0) | 0xffffffffull << 32, &dec});
        }
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [rank, dec] : ranked) declarations.push_back(dec);
        Motion::State& motion = e.state.motion;
        // A motion step is needed when the element already runs or declares motion, or when its
        // new declarations hold any id from TransitionProperty through AnimationPlayState. This
        // range test depends on those ids being contiguous.
        bool moves = motion.running || !motion.declared.empty() || !motion.animations.empty();
        for (const Declaration* d : declarations) {
          moves = moves || (d->id >= PropertyId::TransitionProperty &&
                            d->id <= PropertyId::AnimationPlayState);
        }
        if (moves) {
          Motion::Step(e, declarations, now, allowed);
          if (motion.running) {
            // A running element stays in Animating, so each Update marks it for restyle again; an
            // element that has stopped leaves the set.
            document.Animating().insert(&e);
          } else {
            document.Animating().erase(&e);
          }
        }
      }
      Style::Compute(e.state.computed, inherited, declarations, compute);
      // Text is always inline, whatever display it inherited.
      if (e.IsText()) e.state.computed.display = Style::Display::Inline;
      if (e.GetParentNode() == nullptr && e.state.computed.display == Style::Display::Inline) {
        e.state.computed.display = Style::Display::Block;  // the document is a block
      }
      changed = !(old == e.state.computed);
      // Layout is dirtied only by a change that affects layout, or for an element that has never
      // been laid out. The parent is dirtied too, because a child's box can change how the parent
      // lays out.
      if (!Style::SameLayout(old, e.state.computed) || !e.state.laid_out) {
        e.DirtyLayout();
        if (e.GetParentNode() != nullptr) e.GetParentNode()->DirtyLayout();
      }
    }
    // Children follow a change of their parent (inherited values, descendant selectors); with
    // sibling selectors in the sheet, a marked child's brothers are computed again too.
    bool childForce = s.force || changed || marked;
    // When the sheet has sibling-dependent selectors and any child is marked, every child is
    // forced. A sibling whose :first-child, :nth-child() or + match depends on the marked child is
    // then recomputed too.
    if (siblings && !childForce) {
      for (int i = 0; i < e.GetNumChildren(); ++i)
        childForce = childForce || e.GetChild(i)->state.restyle;
    }
    // Children are pushed last-first, so they are computed in document order, each one after its
    // parent.
    for (int i = e.GetNumChildren() - 1; i >= 0; --i) stack.push_back({e.GetChild(i), childForce});
  }
}

}  // namespace Engine

bool Context::Update() {
  // Models update first, so values they push into bound elements are styled and laid out in this
  // same update.
  for (auto& [name, model] : models_) model->Update();
  for (auto& document : documents_) {
    // A hidden document is neither restyled nor laid out; its marks wait until it is shown.
    if (!document->IsVisible()) continue;
    // Animating elements are marked on every update, so their motion advances even when nothing
    // else changed.
    for (Element* e : document->Animating()) e->state.restyle = true;
    if (!document->Animating().empty()) document->SetAnyRestyle(true);
    Engine::Restyle(*this, *document);
    Engine::Layout(*this, *document);
  }
  // The result is always true.
  return true;
}

bool Context::Render() {
  for (auto& document : documents_) {
    // Hidden documents are skipped; the result is always true.
    if (document->IsVisible()) Engine::Paint(*this, *document);
  }
  return true;
}

}  // namespace Rml
