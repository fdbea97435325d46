// The pointer: which element is under a point, in the order the page is drawn, and the
// :hover and :active states that moving and pressing give the element and its ancestors.
#include <algorithm>

#include "shells/desktop/pages/rml/context.h"
#include "shells/desktop/pages/rml/effects.h"
#include "shells/desktop/pages/rml/engine.h"

namespace Rml {

namespace Engine {

namespace {

bool within(Vector2f p, float x, float y, float w, float h) {
  return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h;
}

Element* hit(Element& e, Vector2f parentAt, Vector2f p, int depth) {
  if (e.IsText()) return nullptr;  // a text is hit as the element holding it
  const auto& c = e.state.computed;
  if (c.display == Style::Display::None || !e.state.laid_out || depth > 300) return nullptr;
  const Vector2f at = {parentAt.x + e.state.box.offset.x, parentAt.y + e.state.box.offset.y};
  // Under a transform, the point is taken back to where the page laid the element out.
  Matrix4f m;
  if (LocalTransform(e, at, m) && !Effects::Unproject(m, p, p)) return nullptr;
  const LayoutBox& b = e.state.box;
  bool inside = false;
  if (c.display == Style::Display::Inline && !e.state.inline_rectangles.empty()) {
    for (const auto& [o, s] : e.state.inline_rectangles)
      inside = inside || within(p, at.x + o.x, at.y + o.y, s.x, s.y);
  } else {
    inside = within(p, at.x, at.y, b.size.x, b.size.y);
  }
  const bool clip =
      c.display != Style::Display::Inline &&
      (c.overflow_x != Style::Overflow::Visible || c.overflow_y != Style::Overflow::Visible);
  if (!clip || inside) {
    std::vector<Element*> order;
    PaintOrder(e, order);
    for (auto child = order.rbegin(); child != order.rend(); ++child) {
      if (Element* found = hit(**child, at, p, depth + 1)) return found;
    }
  }
  return inside && c.visible ? &e : nullptr;
}

}  // namespace

Element* HitTest(Element& root, Vector2f point) {
  return hit(root, {0, 0}, point, 0);
}

}  // namespace Engine

Element* Context::GetElementAtPoint(Vector2f point) const {
  for (auto document = documents_.rbegin(); document != documents_.rend(); ++document) {
    if (!(*document)->IsVisible()) continue;
    if (Element* found = Engine::HitTest(**document, point)) return found;
  }
  return nullptr;
}

namespace {

// Gives the state to `element` and its ancestors, and takes it from the rest of `chain`.
void setChain(std::vector<Element*>& chain, Element* element, const char* state) {
  std::vector<Element*> next;
  for (Element* e = element; e != nullptr; e = e->GetParentNode()) next.push_back(e);
  for (Element* e : chain) {
    if (std::find(next.begin(), next.end(), e) == next.end()) e->SetPseudoClass(state, false);
  }
  for (Element* e : next) e->SetPseudoClass(state, true);
  chain = std::move(next);
}

}  // namespace

bool Context::ProcessMouseMove(int x, int y, int) {
  mouse_ = {static_cast<float>(x), static_cast<float>(y)};
  Element* over = GetElementAtPoint(mouse_);
  setChain(hover_, over, "hover");
  return over == nullptr || over->GetParentNode() == nullptr;
}

bool Context::ProcessMouseButtonDown(int button, int) {
  Element* over = hover_.empty() ? nullptr : hover_.front();
  if (button == 0) setChain(active_, over, "active");
  return over == nullptr || over->GetParentNode() == nullptr;
}

bool Context::ProcessMouseButtonUp(int button, int) {
  Element* over = hover_.empty() ? nullptr : hover_.front();
  if (button == 0) setChain(active_, nullptr, "active");
  return over == nullptr || over->GetParentNode() == nullptr;
}

void Context::ProcessMouseLeave() {
  setChain(hover_, nullptr, "hover");
}

}  // namespace Rml
