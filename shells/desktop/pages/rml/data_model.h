// Data models: named sets of read-only variables, each read through a getter, that a page's
// elements bind to with `{{ }}` in text and with data attributes (data-if, data-visible,
// data-class-*, data-style-*, data-attr-*, data-value, data-checked). A model is made on a
// context before a document naming it with data-model is loaded; the document's views are
// bound as it loads. Marking a variable dirty makes the next update evaluate again only the
// views that read it, and a view whose result did not change leaves the document alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "shells/desktop/pages/rml/data_expression.h"
#include "shells/desktop/pages/rml/types.h"
#include "shells/desktop/pages/rml/variant.h"

namespace Rml {

class Element;
class ElementDocument;

using DataGetFunc = std::function<void(Variant&)>;
using DataSetFunc = std::function<void(const Variant&)>;
// Given the value first and then the transform's own arguments.
using DataTransformFunc = std::function<Variant(const VariantList&)>;

// One binding of an element to an expression.
struct DataView {
  enum class Kind : std::uint8_t { Text, If, Visible, Class, Style, Attribute, Value, Checked };
  Kind kind = Kind::Text;
  Element* element = nullptr;
  String name;  // the class, property or attribute it sets
  // Text: the literal pieces and, between them, the expressions; pieces[i] comes before
  // expressions[i], and one more piece ends it.
  std::vector<String> pieces;
  std::vector<DataExpression> expressions;
  std::vector<bool> readable;  // per expression: read without fault
  std::vector<String> variables;
  bool evaluated = false;
  bool warned = false;
  bool queued = false;
  Variant last;
};

class DataModel : public DataScope {
 public:
  explicit DataModel(String name);

  const String& Name() const { return name_; }
  bool Bind(const String& name, DataGetFunc getter);
  bool RegisterTransform(const String& name, DataTransformFunc transform);
  void DirtyVariable(const String& name);
  void DirtyAllVariables() { all_dirty_ = true; }
  bool IsVariableDirty(const String& name) const;

  // Binds the data attributes of an element, or the `{{ }}` of a text.
  void BindElement(Element& element);
  // Evaluates the views that read a dirty variable (all of them the first time).
  void Update();

  bool Variable(const String& name, Variant& out) override;
  bool Transform(const String& name, const VariantList& arguments, Variant& out) override;

 private:
  void addView(std::unique_ptr<DataView> view);
  void evaluate(DataView& view);
  void warn(DataView& view, const String& message);

  String name_;
  std::map<String, DataGetFunc> variables_;
  std::map<String, DataTransformFunc> transforms_;
  std::vector<std::unique_ptr<DataView>> views_;
  std::unordered_map<String, std::vector<DataView*>> readers_;
  std::set<String> dirty_;
  bool all_dirty_ = true;
  std::vector<DataView*> fresh_;  // bound since the last update
};

// What a page's program holds of a model to mark its variables dirty.
class DataModelHandle {
 public:
  DataModelHandle() = default;
  explicit DataModelHandle(DataModel* model) : model_(model) {}
  bool IsVariableDirty(const String& name) const {
    return model_ != nullptr && model_->IsVariableDirty(name);
  }
  void DirtyVariable(const String& name) {
    if (model_ != nullptr) model_->DirtyVariable(name);
  }
  void DirtyAllVariables() {
    if (model_ != nullptr) model_->DirtyAllVariables();
  }
  explicit operator bool() const { return model_ != nullptr; }

 private:
  DataModel* model_ = nullptr;
};

// Fills a new model with its variables and transforms.
class DataModelConstructor {
 public:
  DataModelConstructor() = default;
  explicit DataModelConstructor(DataModel* model) : model_(model) {}
  // A read-only variable: the setter is not used, as values only flow into the page.
  bool BindFunc(const String& name, DataGetFunc getter, DataSetFunc setter = {});
  bool RegisterTransformFunc(const String& name, DataTransformFunc transform);
  DataModelHandle GetModelHandle() const { return DataModelHandle(model_); }
  explicit operator bool() const { return model_ != nullptr; }

 private:
  DataModel* model_ = nullptr;
};

}  // namespace Rml
