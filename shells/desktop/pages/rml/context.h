// A context: the surface pages are laid out on, of a size in pixels and a density-independent
// ratio, holding the documents loaded into it. Update styles and lays out what changed; Render
// draws every shown document through the context's render interface.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "shells/desktop/pages/rml/data_model.h"
#include "shells/desktop/pages/rml/element.h"
#include "shells/desktop/pages/rml/render_interface.h"
#include "shells/desktop/pages/rml/render_manager.h"

namespace Rml {

// Work done since the context was made, for checking that only what changed is done again.
struct ContextWork {
  std::int64_t boxes_laid_out = 0;
  std::int64_t geometries_compiled = 0;
  std::int64_t layout_shortfalls = 0;  // updates that ran out of layout budget
};

class Context {
 public:
  Context(const String& name, Vector2i dimensions, RenderInterface* render_interface);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  const String& GetName() const { return name_; }
  void SetDimensions(Vector2i dimensions);
  Vector2i GetDimensions() const { return dimensions_; }
  void SetDensityIndependentPixelRatio(float ratio);
  float GetDensityIndependentPixelRatio() const { return ratio_; }

  // Styles and lays out what changed since the last update.
  bool Update();
  // Draws every shown document.
  bool Render();

  // A document made of `text`, or null when the text has no body; faults in the text are
  // logged and passed over.
  ElementDocument* LoadDocumentFromMemory(const String& text,
                                          const String& source_url = "[from memory]");
  // A new data model for documents loaded after it to bind with data-model; an empty
  // constructor when the name is taken or empty.
  DataModelConstructor CreateDataModel(const String& name);
  DataModelConstructor GetDataModel(const String& name);

  int GetNumDocuments() const { return static_cast<int>(documents_.size()); }
  ElementDocument* GetDocument(int index) const;

  // The element drawn last under `point` (page pixels): a text's element, the document where
  // no other element is, or null outside every document.
  Element* GetElementAtPoint(Vector2f point) const;
  // The pointer moved to (x, y): the element under it and its ancestors take :hover. Each
  // call gives true when the pointer is over no element but the document.
  bool ProcessMouseMove(int x, int y, int key_modifier_state);
  // Button 0 gives the hovered element and its ancestors :active until it is released.
  bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
  bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
  // The pointer left the context: nothing is hovered.
  void ProcessMouseLeave();

  RenderInterface& GetRenderInterface() { return *render_interface_; }
  RenderManager& GetRenderManager() { return render_manager_; }
  const ContextWork& Work() const { return work_; }
  ContextWork& MutableWork() { return work_; }

 private:
  void releaseGeometry(Element& element);
  void dirtyAll();
  void bindData(ElementDocument& document);

  String name_;
  Vector2i dimensions_;
  float ratio_ = 1;
  RenderInterface* render_interface_;
  RenderManager render_manager_;
  std::map<String, std::unique_ptr<DataModel>> models_;
  std::vector<std::unique_ptr<ElementDocument>> documents_;
  ContextWork work_;
  Vector2f mouse_;
  // The hovered and the active element, each followed by its ancestors.
  std::vector<Element*> hover_, active_;
};

}  // namespace Rml
