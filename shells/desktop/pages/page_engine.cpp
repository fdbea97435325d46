// The pages layer's side of each page's engine: its messages, its data model and its presses.
#include "shells/desktop/pages/page_engine.h"

#include <utility>

#include "shells/desktop/pages/rml/element.h"

namespace zoket::pages {

// Information and anything the enum orders after it are dropped, and so is every message while no
// paint has pointed `problems` at a list; returning true lets the engine go on either way.
bool System::LogMessage(Rml::Log::Type type, const Rml::String& message) {
  if (problems == nullptr || type >= Rml::Log::LT_INFO) return true;
  problems->push_back(message);
  // Once the list holds kMaxProblems, each new message pushes the oldest out, so the list never
  // grows past 20.
  if (problems->size() > kMaxProblems) problems->erase(problems->begin());
  return true;
}

Rml::Variant truthy(const Rml::VariantList& arguments) {
  if (arguments.empty()) return Rml::Variant(false);
  const Rml::Variant& value = arguments[0];
  if (value.GetType() == Rml::Variant::STRING) {
    const Rml::String text = value.Get<Rml::String>();
    return Rml::Variant(!(text.empty() || text == "0" || text == "false"));
  }
  // A non-text value is read as a number, with 0 when it can't be: a bool true reads 1 and gives
  // true. Among texts only the exact "0" and "false" are false, so "0.0" is true.
  return Rml::Variant(value.Get<double>(0) != 0);
}

Rml::DataModelHandle makeModel(Rml::Context& context, const std::vector<std::string>& names,
                               const std::vector<Rml::Variant>& values) {
  Rml::DataModelConstructor model = context.CreateDataModel(kModelName);
  if (!model) return {};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // `values` is captured by reference and `i` by value, so each read sees the current value; an
    // index past the end reads an empty text.
    model.BindFunc(names[i], [&values, i](Rml::Variant& out) {
      out = i < values.size() ? values[i] : Rml::Variant(Rml::String());
    });
  }
  model.RegisterTransformFunc("truthy", truthy);
  return model.GetModelHandle();
}

bool keepValue(Rml::DataModelHandle& model, const std::vector<std::string>& names,
               std::vector<Rml::Variant>& values, std::size_t index, Rml::Variant value) {
  // An equal value, or an index outside either list, changes nothing and marks nothing dirty, so
  // the views reading it are not evaluated again.
  if (index >= values.size() || index >= names.size() || values[index] == value) return false;
  values[index] = std::move(value);
  model.DirtyVariable(names[index]);
  return true;
}

std::string pressWords(const Rml::Context& context, Rml::Vector2f point) {
  // The walk starts at the element under the point and climbs parent by parent until one has
  // non-empty words.
  for (const Rml::Element* e = context.GetElementAtPoint(point); e != nullptr;
       e = e->GetParentNode()) {
    const Rml::String* words = e->FindAttribute("press");
    if (words != nullptr && !words->empty()) return *words;
  }
  return {};
}

}  // namespace zoket::pages
