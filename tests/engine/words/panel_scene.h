// A scene of panels for the panel tests: a small font in its library, a frame and a draw arena
// of its own, and a tree to lay out into.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/ui_layout.h"
#include "engine/words/ui_panel.h"
#include "tests/engine/words/small_font.h"
#include "tests/support/scenes.h"

namespace panel_scene {

using vk::Num;

// Whole panel units as a Num.
constexpr Num units(double v) {
  return static_cast<Num>(v * 4096.0 + (v < 0 ? -0.5 : 0.5));
}

// A fixed width and height in whole units.
inline writers::Bytes size(double w, double h) {
  using writers::operator+;
  return writers::nums("width", {units(w)}) + writers::nums("height", {units(h)});
}

// Letters 500 font units wide, a space 250, in a font of 1000 units to the em: at the default
// size of 24 units a letter is 12 units wide, a space 6 and a line 24 high.
inline smallfont::Built letters() {
  std::vector<smallfont::GlyphSpec> glyphs;
  for (char c = 'a'; c <= 'z'; ++c) glyphs.push_back({static_cast<vk::u32>(c), 500});
  glyphs.push_back({' ', 250});
  return smallfont::build(glyphs);
}

struct PanelScene {
  smallfont::Built font = letters();
  fixtures::Scene scene{8 << 20};
  std::unique_ptr<vk::Frame> frame = std::make_unique<vk::Frame>();
  std::vector<vk::u8> drawMemory = std::vector<vk::u8>(16 << 20);
  vk::Arena drawArena{drawMemory.data(), drawMemory.size()};
  std::unique_ptr<vk::ui::Tree> tree = std::make_unique<vk::ui::Tree>();

  explicit PanelScene(const std::vector<writers::EntityRow>& rows, bool withFont = true) {
    if (withFont) scene.library.add(vk::fnv1a("font"), font.data(), font.bytes);
    loaded = scene.load(rows);
  }
  bool loaded = false;
  vk::Space& space() { return *scene.space; }
  vk::Entity& entity(std::string_view name) { return *scene.find(name); }
  // Lays the top panel's tree out into this scene's own tree.
  vk::ui::Tree& layout(std::string_view top, int mode = 2) {
    vk::ui::layout(space(), entity(top), *tree, mode);
    return *tree;
  }
  // The node of an entity in the last layout, or null.
  const vk::ui::Node* node(std::string_view name) const {
    const vk::u32 id = writers::id(name);
    for (int i = 0; i < tree->count; ++i) {
      if (tree->nodes[i].entity->id == id) return &tree->nodes[i];
    }
    return nullptr;
  }
  // A fresh frame drawn by the scene in a view mode.
  vk::Frame& draw(int mode = 2) {
    vk::clearFrame(*frame);
    drawArena.reset(0);
    space().draw(*frame, drawArena, mode);
    return *frame;
  }
  vk::PanelState* state(std::string_view name) {
    vk::Entity& e = entity(name);
    return e.state != nullptr ? *static_cast<vk::PanelState**>(e.state) : nullptr;
  }
};

}  // namespace panel_scene
