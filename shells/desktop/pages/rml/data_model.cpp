// A model's variables, transforms and views. Views change the document only through the
// element's own setters, and only when their result changed, so the marks those setters leave
// make the next update lay out just what a new value touched.
#include "shells/desktop/pages/rml/data_model.h"

#include <algorithm>

#include "shells/desktop/pages/rml/document_reader.h"
#include "shells/desktop/pages/rml/element.h"
#include "shells/desktop/pages/rml/system_interface.h"

namespace Rml {

namespace {

// rfind from position 0 can only match at the start.
bool startsWith(const String& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

}  // namespace

DataModel::DataModel(String name) : name_(std::move(name)) {}

// Empty names, null getters and names already bound are refused, so the first binding of a name
// wins.
bool DataModel::Bind(const String& name, DataGetFunc getter) {
  if (name.empty() || !getter || variables_.count(name) > 0) return false;
  variables_.emplace(name, std::move(getter));
  return true;
}

// Registering again replaces the earlier transform. A model transform named like a built-in one
// hides it, because Transform looks in transforms_ first.
bool DataModel::RegisterTransform(const String& name, DataTransformFunc transform) {
  if (name.empty() || !transform) return false;
  transforms_[name] = std::move(transform);
  return true;
}

// Unknown names are ignored, so dirty_ only ever holds bound variables.
void DataModel::DirtyVariable(const String& name) {
  if (variables_.count(name) > 0) dirty_.insert(name);
}

// all_dirty_ starts true, so every name reads as dirty until the first Update.
bool DataModel::IsVariableDirty(const String& name) const {
  return all_dirty_ || dirty_.count(name) > 0;
}

// out is reset before the getter runs, so a getter that writes nothing yields an empty value.
bool DataModel::Variable(const String& name, Variant& out) {
  const auto found = variables_.find(name);
  if (found == variables_.end()) return false;
  out = Variant();
  found->second(out);
  return true;
}

bool DataModel::Transform(const String& name, const VariantList& arguments, Variant& out) {
  const auto found = transforms_.find(name);
  if (found != transforms_.end()) {
    out = found->second(arguments);
    return true;
  }
  return BuiltInTransform(name, arguments, out);
}

// Each view warns at most once, so a binding that fails on every update logs only one message.
void DataModel::warn(DataView& view, const String& message) {
  if (view.warned) return;
  view.warned = true;
  Log::Message(Log::LT_WARNING, PositionPrefix(view.element->position) + message);
}

// The view reads the union of its expressions' names, each once. readers_ maps each name to the
// views that read it. fresh_ makes the next Update evaluate the view even if no variable is dirty.
// views_ owns the view, and the other lists hold raw pointers to it.
void DataModel::addView(std::unique_ptr<DataView> view) {
  for (const DataExpression& e : view->expressions) {
    for (const String& name : e.Names()) {
      if (std::find(view->variables.begin(), view->variables.end(), name) == view->variables.end())
        view->variables.push_back(name);
    }
  }
  for (const String& name : view->variables) readers_[name].push_back(view.get());
  fresh_.push_back(view.get());
  views_.push_back(std::move(view));
}

// For example, "Hi {{name}}!" gives pieces ["Hi ", "!"] and expressions [name]. An expression that
// cannot be read is still stored, so pieces and expressions stay aligned.
void DataModel::BindElement(Element& element) {
  if (element.IsText()) {
    const String text = static_cast<ElementText&>(element).GetText();
    if (text.find("{{") == String::npos) return;
    auto view = std::make_unique<DataView>();
    view->kind = DataView::Kind::Text;
    view->element = &element;
    std::size_t at = 0;
    String literal;
    for (;;) {
      const std::size_t open = text.find("{{", at);
      const std::size_t close = open == String::npos ? open : text.find("}}", open + 2);
      // An unmatched "{{" and everything after it stay as literal text.
      if (close == String::npos) {
        literal += text.substr(at);
        break;
      }
      view->pieces.push_back(literal + text.substr(at, open - at));
      literal.clear();
      DataExpression e;
      String error;
      view->readable.push_back(e.Parse(text.substr(open + 2, close - open - 2), error));
      if (!view->readable.back()) warn(*view, "{{ }} cannot be read: " + error);
      view->expressions.push_back(std::move(e));
      at = close + 2;
    }
    view->pieces.push_back(literal);
    // Text with "{{" but no closing "}}" gets no view.
    if (!view->expressions.empty()) addView(std::move(view));
    return;
  }
  // The attributes as they were read; views only set attributes of other names.
  const std::vector<std::pair<String, String>> attributes = element.GetAttributes();
  for (const auto& [name, value] : attributes) {
    // data-model names the model; it is not a binding.
    if (!startsWith(name, "data-") || name == "data-model") continue;
    auto view = std::make_unique<DataView>();
    view->element = &element;
    if (name == "data-if") {
      view->kind = DataView::Kind::If;
    } else if (name == "data-visible") {
      view->kind = DataView::Kind::Visible;
    } else if (name == "data-value") {
      view->kind = DataView::Kind::Value;
    } else if (name == "data-checked") {
      view->kind = DataView::Kind::Checked;
    } else if (startsWith(name, "data-class-") && name.size() > 11) {
      view->kind = DataView::Kind::Class;
      view->name = name.substr(11);
    } else if (startsWith(name, "data-style-") && name.size() > 11) {
      view->kind = DataView::Kind::Style;
      view->name = name.substr(11);
    } else if (startsWith(name, "data-attr-") && name.size() > 10) {
      view->kind = DataView::Kind::Attribute;
      view->name = name.substr(10);
    } else if (name == "data-rml") {
      // Values are never read as markup: a value could otherwise add presses to the page.
      Log::Message(Log::LT_WARNING,
                   PositionPrefix(element.position) + "data-rml is not supported here: use {{ }}");
      continue;
    } else if (name == "data-for" || name == "data-alias" || startsWith(name, "data-event-")) {
      Log::Message(Log::LT_WARNING,
                   PositionPrefix(element.position) + name + " is not supported here");
      continue;
    } else {
      continue;  // an attribute of the page's own
    }
    // Each attribute view holds exactly one expression, which evaluate reads as expressions[0].
    DataExpression e;
    String error;
    view->readable.push_back(e.Parse(value, error));
    if (!view->readable.back()) warn(*view, name + " cannot be read: " + error);
    view->expressions.push_back(std::move(e));
    addView(std::move(view));
  }
}

// The queued flag keeps a view that reads several dirty names from running twice. The sets are
// cleared before any view is evaluated, so anything marked dirty during the evaluations waits for
// the next Update.
void DataModel::Update() {
  std::vector<DataView*> todo;
  const auto queue = [&](DataView* view) {
    if (view->queued) return;
    view->queued = true;
    todo.push_back(view);
  };
  if (all_dirty_) {
    for (auto& view : views_) queue(view.get());
  } else {
    for (DataView* view : fresh_) queue(view);
    for (const String& name : dirty_) {
      const auto found = readers_.find(name);
      if (found == readers_.end()) continue;
      for (DataView* view : found->second) queue(view);
    }
  }
  all_dirty_ = false;
  dirty_.clear();
  fresh_.clear();
  for (DataView* view : todo) {
    view->queued = false;
    evaluate(*view);
  }
}

// If any expression could not be read, the view fails with "unreadable". That failure logs no
// second warning, because Parse already warned.
void DataModel::evaluate(DataView& view) {
  String error;
  Variant result;
  for (bool ok : view.readable) {
    if (!ok) error = "unreadable";
  }
  if (error.empty() && view.kind == DataView::Kind::Text) {
    String text = view.pieces[0];
    for (std::size_t i = 0; i < view.expressions.size() && error.empty(); ++i) {
      text += DataText(view.expressions[i].Evaluate(*this, error));
      text += view.pieces[i + 1];
      // The limit is checked after each expression and piece is added, so building stops at the
      // first one that pushes the text past 64 KiB.
      if (text.size() > kMaxExpressionString)
        error = "a text longer than " + std::to_string(kMaxExpressionString) + " bytes";
    }
    result = Variant(error.empty() ? text : String());
  } else if (error.empty()) {
    result = view.expressions[0].Evaluate(*this, error);
  }
  // On failure, text views show an empty string. The other views get an empty value, which
  // DataTruth makes false: the element is hidden, the class is removed and the box is unchecked.
  if (!error.empty()) {
    if (error != "unreadable") warn(view, "a binding shows nothing: " + error);
    result = view.kind == DataView::Kind::Text ? Variant(String()) : Variant();
  }
  // Kept as what reaches the page (a NaN never equals itself, but its text does).
  switch (view.kind) {
    case DataView::Kind::If:
    case DataView::Kind::Visible:
    case DataView::Kind::Class:
    case DataView::Kind::Checked:
      result = Variant(DataTruth(result));
      break;
    default:
      result = Variant(DataText(result));
      break;
  }
  // The first evaluation always reaches the element. After that, results are compared in their
  // page form, so 1 and true are the same result for data-if.
  if (view.evaluated && result == view.last) return;
  view.evaluated = true;
  view.last = result;
  Element& e = *view.element;
  switch (view.kind) {
    case DataView::Kind::Text:
      static_cast<ElementText&>(e).SetText(DataText(result));
      break;
    case DataView::Kind::If:
    case DataView::Kind::Visible: {
      // While false, the property hides the element; while true, the page's own style holds.
      const bool ifView = view.kind == DataView::Kind::If;
      const char* property = ifView ? "display" : "visibility";
      if (DataTruth(result)) {
        e.RemoveProperty(property);
      } else {
        e.SetProperty(property, ifView ? "none" : "hidden");
      }
      break;
    }
    case DataView::Kind::Class:
      e.SetClass(view.name, DataTruth(result));
      break;
    case DataView::Kind::Style:
      // If the element does not accept the value, including an empty one, the property is removed
      // so the old value does not linger.
      if (!e.SetProperty(view.name, DataText(result))) e.RemoveProperty(view.name);
      break;
    case DataView::Kind::Attribute:
      e.SetAttribute(view.name, DataText(result));
      break;
    case DataView::Kind::Value:
      e.SetAttribute("value", DataText(result));
      break;
    case DataView::Kind::Checked:
      // checked is set by presence, with an empty value; false removes it.
      if (DataTruth(result)) {
        e.SetAttribute("checked", "");
      } else {
        e.RemoveAttribute("checked");
      }
      break;
  }
}

// The setter is dropped. Without a model, binding gives false.
bool DataModelConstructor::BindFunc(const String& name, DataGetFunc getter, DataSetFunc) {
  return model_ != nullptr && model_->Bind(name, std::move(getter));
}

bool DataModelConstructor::RegisterTransformFunc(const String& name, DataTransformFunc transform) {
  return model_ != nullptr && model_->RegisterTransform(name, std::move(transform));
}

}  // namespace Rml
