// The engine's passes over a document, run by its context: style, layout and paint.
#pragma once

#include <vector>

#include "shells/desktop/pages/rml/context.h"
#include "shells/desktop/pages/rml/element.h"

namespace Rml::Engine {

// Computes the values of every element marked for it, and of whatever they reach.
void Restyle(Context& context, ElementDocument& document);
// Lays out the boxes marked since the last layout (the whole document the first time).
void Layout(Context& context, ElementDocument& document);
// Records the document's drawing through the context's render interface.
void Paint(Context& context, ElementDocument& document);
// The element's children in the order they are drawn (and, backwards, hit by the pointer).
void PaintOrder(Element& element, std::vector<Element*>& out);
// The element under `point` (page pixels) drawn last, or null; text is hit as its parent.
Element* HitTest(Element& root, Vector2f point);
// The matrix an element's transform, and its parent's perspective, apply to it and what it
// holds, in page pixels, for the element laid out at `at`; false when neither applies.
bool LocalTransform(const Element& element, Vector2f at, Matrix4f& out);
// Releases every geometry the element and those under it hold.
void ReleaseGeometry(Context& context, Element& element);

// Layers (opacity, filters, backdrops, blurred shadows) nest at most this deep; deeper content
// draws without its effect.
constexpr int kMaxLayerDepth = 16;

// A length in pixels as a whole number no page value can push past 2^24 either way.
float Clamped(float value);

}  // namespace Rml::Engine
