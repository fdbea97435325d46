// Drawing a cut-out's parts as picture cards, the choice of what each part shows, and which
// part lies under a screen point.
#pragma once

#include "engine/art/cutout.h"
#include "engine/art/cutout_card.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct CutoutState;

// The kind's draw hook: one instance per part seen. The detail level chooses the outline's
// lattice (12, 24 or 64 across) and, above 0, attaches the picture's texture.
void cutoutDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int detail);

// The drawing of `part` for `view`, falling back to nearer views and then the front, with the
// worn outfit's drawings before those for every outfit: the first with that name (0 for one
// without a name), or with any name when `any`. -1 for none.
int chosenDrawing(u32 outfit, const CutoutState& s, int part, int view, u32 name, bool any);

// The card of a picture of `aspect` (height over width) centred in the view's box, relative to
// the part's pivot, flat.
Card cardFor(const PartView& v, Num aspect);
// Bends the card along the part's limb when the part bends by half a degree or more and its
// limb is long enough.
void bendCard(const CutoutPart& part, const PartView& v, Num bend, Card& card);

// The index of the part under a screen point, -1 for none; the context is a `CutoutDriven`.
int drivenUnder(void* context, Num x, Num y);

}  // namespace vk
