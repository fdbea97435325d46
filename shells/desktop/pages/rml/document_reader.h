// Reading a page's text into a document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "shells/desktop/pages/rml/element.h"

namespace Rml {

// Limits, so no document can exhaust the process.
constexpr std::size_t kMaxDocumentBytes = 2 << 20;
constexpr std::int32_t kMaxElements = 20000;
constexpr std::int32_t kMaxNesting = 256;
constexpr std::size_t kMaxTextRun = 64 << 10;

// "line L, column C: ", the start of every message about a place in a page's text.
String PositionPrefix(TextPosition at);

// The document of `text` (its first body), or null when it has none. Faults are logged as
// warnings starting "line L, column C: " and passed over.
std::unique_ptr<ElementDocument> ReadDocument(const String& text, const String& url,
                                              Context* context);

}  // namespace Rml
