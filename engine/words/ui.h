// What the rest of the engine asks of the panels a scene shows: moving the focus between
// buttons with the pad and pressing the focused one (last in every tick), the button or control
// under a point of the screen, the panel element a ray meets, and an element's box. They read
// only what each top panel keeps (the boxes of its last draw and the buttons of its last
// step) and never lay anything out.
#pragma once

#include "engine/core/fixed.h"
#include "engine/words/ui_panel.h"

namespace vk {

struct Space;

namespace ui {

// The most buttons the pad moves among; the rest cannot be reached.
constexpr int kMaxCandidates = 1024;

// keys: the pad bits pressed this tick; the arrows move, A selects.
void navigate(Space& scene, u16 keys);

// The button (or, with controls, also a panel with "pad" or "stick") under a screen point
// (x, y as `vk::Space::screenRay` takes them, y up; aspect width over height): sets id and
// action, 0 when nothing is hit, and returns whether something was.
bool hit(const Space& scene, Num x, Num y, Num aspect, u32& id, u32& action, bool controls);

// The panel element whose recorded box the ray meets nearer than distance, which is then
// lowered; 0 for none.
u32 pick(const Space& scene, Vec3 origin, Vec3 direction, Num& distance);

// The recorded box, in panel units, of the element with that id; false when none.
bool placed(const Space& scene, u32 id, Box& box);

}  // namespace ui
}  // namespace vk
