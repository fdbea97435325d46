// What the pages layer gives each page's engine: the system interface that keeps the engine's
// complaints about a page with that page, the data model "zoket" through which the entity's
// values reach the page, and the "press" words of the element under a point. Used only under
// the pages' lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "shells/desktop/pages/rml/context.h"
#include "shells/desktop/pages/rml/system_interface.h"

namespace zoket::pages {

// The model every page binds to: its body carries data-model="zoket".
inline constexpr const char* kModelName = "zoket";
// A page keeps at most this many complaints, the newest.
inline constexpr std::size_t kMaxProblems = 20;

// Hands the engine the page clock and, while a page is painted, takes its complaints.
class System final : public Rml::SystemInterface {
 public:
  double GetElapsedTime() override { return time; }
  // Faults and warnings go to `problems` when it is set; information and outside a paint,
  // nothing is kept. The engine always goes on.
  bool LogMessage(Rml::Log::Type type, const Rml::String& message) override;

  double time = 0;  // seconds
  std::vector<std::string>* problems = nullptr;
};

// "truthy": false for no value, the texts "", "0" and "false", and any number 0; true for
// everything else. It makes a bare property name a condition that reads as a page author means.
Rml::Variant truthy(const Rml::VariantList& arguments);

// Makes the model "zoket" on `context`: each name a read-only variable reading the value of the
// same index in `values` at the moment it is read, and the "truthy" transform. An empty handle
// when the context has a model of that name already. `values` must outlive the context.
Rml::DataModelHandle makeModel(Rml::Context& context, const std::vector<std::string>& names,
                               const std::vector<Rml::Variant>& values);

// Stores `value` as variable `index` when it differs from the kept one, and marks the variable
// dirty so the next update evaluates again the views that read it; whether it changed.
bool keepValue(Rml::DataModelHandle& model, const std::vector<std::string>& names,
               std::vector<Rml::Variant>& values, std::size_t index, Rml::Variant value);

// The "press" words of the element under `point` (page pixels) or, when it has none, of its
// nearest ancestor that has them; empty when no element is there or none on the way up has
// words. Only looks: pressing is the caller's.
std::string pressWords(const Rml::Context& context, Rml::Vector2f point);

}  // namespace zoket::pages
