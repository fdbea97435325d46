// The panel kind's hooks: the state a top panel keeps, the step that finds its buttons and the
// draw that records every element's box and draws the tree, depth by depth: focus ring and
// boxes, then words, carets and pictures over them.
#include "engine/words/ui_panel.h"

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/core/surfaces.h"
#include "engine/look/helpers.h"
#include "engine/look/pictures.h"
#include "engine/words/ui_fills.h"
#include "engine/words/ui_layout.h"
#include "engine/words/ui_paths.h"

namespace vk {

using namespace literals;

// Written by the draw in place of a panel's own state whenever the panel has none kept, so
// recording boxes always has a target; what lands here is overwritten on the next such draw.
PanelState unkept;

namespace {

// Parent links followed when asking whether a button lies under a panel.
constexpr int kMaxButtonAncestors = 64;
// The focus ring reaches 6 panel units past the panel's box on every side, and its corner radius
// grows by the same amount.
constexpr Num kRingMargin = 6 * kOne;
// Used when the focused panel's "ring" colour is not set.
constexpr u8 kDefaultRing[3] = {255, 244, 225};
constexpr u8 kPlainPicture[3] = {16, 16, 24};
// After a press, the focused panel's fill glows for this many ticks.
constexpr u32 kPressGlowTicks = 12;
// The caret shows while tick / 30 is even: 30 ticks on, then 30 off.
constexpr u32 kUiPanelBlinkTicks = 30;
constexpr Num kCaretGap = 164;        // 0.04 of the size
constexpr Num kCaretWidth = 287;      // 0.07 of the size
constexpr Num kCaretLeast = 6144;     // 1.5 units
constexpr Num kCaretDrop = 492;       // 0.12 of a line
constexpr Num kCaretHeight = 3277;    // 0.8 of a line
// Crop edges this far from a picture's centre leave it uncropped.
constexpr Num kNoCrop = 1000 * kOne;  // metres
constexpr u16 kPictureDefaultPixels = 1024;
constexpr u16 kUiPanelPageAcross = 1000;

// Clamps a 64-bit result into the Num range instead of letting the cast wrap.
Num sat(i64 v) {
  return static_cast<Num>(v < -kNumMax ? -kNumMax : v > kNumMax ? kNumMax : v);
}

// A room asked of a mesh; past what a mesh can hold it is refused and counted like any other.
int room(i64 wanted) {
  // Capping at one past the limit keeps a huge count from wrapping to a small or negative int in
  // the cast.
  return static_cast<int>(wanted > kMaxDynRoom ? kMaxDynRoom + 1 : wanted);
}

// A panel with a non-zero "action" or "link" name counts as a button.
bool isButton(const Entity& e) {
  return e.props.name("action"_h, 0) != 0 || e.props.name("link"_h, 0) != 0;
}

using ui::Metres;

// Unclipped nodes meet everything. Otherwise this is an inclusive overlap test against the clip
// rectangle in panel units, so a rectangle touching its edge still counts.
bool meets(const ui::Node& n, i64 x0, i64 y0, i64 x1, i64 y1) {
  if (n.clipped == 0) return true;
  return n.clipRect[0] <= x1 && x0 <= n.clipRect[2] && n.clipRect[1] <= y1 && y0 <= n.clipRect[3];
}

bool boxMeets(const ui::Node& n) {
  // Widened to 64 bits so x + width cannot overflow.
  return meets(n, n.x, n.y, static_cast<i64>(n.x) + n.width, static_cast<i64>(n.y) + n.height);
}

void cut(Dyn& dyn, u16 first, const ui::Node& n, const Metres& m) {
  if (n.clipped == 0) return;
  // The mesh clip takes left, bottom, right, top in metres, so the panel-unit bottom (clipRect[3])
  // goes second. Only faces from `first` on are clipped.
  dyn.clip(first, m.x(n.clipRect[0]), m.y(n.clipRect[3]), m.x(n.clipRect[2]), m.y(n.clipRect[1]));
}

void addMesh(Frame& frame, const Dyn& dyn, i64 bias) {
  // Empty meshes are dropped. The bias is clamped to the i16 range the frame takes.
  if (dyn.faceCount == 0) return;
  const i64 b = bias < -32768 ? -32768 : bias > 32767 ? 32767 : bias;
  parts::addDyn(frame, dyn, kUnlit, static_cast<i16>(b));
}

void roundedBox(Dyn& dyn, const Metres& m, i64 left, i64 top, i64 right, i64 bottom, Num z,
                i64 radius, int segments, const u8* rgb) {
  ui::rounded(dyn, m.x(left), m.y(top), m.x(right), m.y(bottom), z, m.scale(radius), segments, rgb);
}

// Stores each node's id and panel-unit box, plus its centre and half extents in metres. The tree
// must have laid out with every node's entity set.
void record(PanelState& s, const ui::Tree& tree, const Metres& m) {
  s.count = tree.count;
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    s.ids[i] = n.entity->id;
    s.boxes[i] = {n.x, n.y, n.width, n.height};
    s.centreX[i] = m.x(static_cast<i64>(n.x) + n.width / 2);
    s.centreY[i] = m.y(static_cast<i64>(n.y) + n.height / 2);
    s.halfWidth[i] = sat(((static_cast<i64>(n.width) * m.unit) >> 12) / 2);
    s.halfHeight[i] = sat(((static_cast<i64>(n.height) * m.unit) >> 12) / 2);
  }
}

// The ring round the focused panel and the boxes of one depth; false when the boxes' mesh
// found no room, which ends the draw.
bool drawDepth(Space& space, const ui::Tree& tree, int d, const Metres& m, Frame& frame,
               Arena& arena, Num shown, i64 bias, int segments, bool clipping) {
  // Boxes of depth d share this z; the ring sits a quarter unit behind it.
  const Num z = m.depthZ(d);
  // Only the first panel at this depth matching the focused id gets a ring. If its mesh finds no
  // room, only the ring is skipped.
  for (int i = 0; i < tree.count && space.focusedPanel != 0; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (n.depth != d || n.kind != "panel"_h || n.entity->id != space.focusedPanel) continue;
    Dyn dyn;
    // Clipping can split faces, so the budget is doubled with slack.
    const int vertices = clipping ? 8 * segments + 42 : 4 * segments + 5;
    const int faces = clipping ? 8 * segments + 40 : 4 * segments + 4;
    if (!dyn.begin(arena, vertices, faces)) break;
    u8 ring[3] = {kDefaultRing[0], kDefaultRing[1], kDefaultRing[2]};
    {
      // Keeps a trace of the panel kind while its "ring" prop is read.
      TraceKind trace("panel"_h);
      n.entity->props.rgb("ring"_h, ring);
    }
    // The ring colour is scaled by how much of the panel is shown.
    parts::scaled(ring, shown, ring);
    roundedBox(dyn, m, static_cast<i64>(n.x) - kRingMargin, static_cast<i64>(n.y) - kRingMargin,
               static_cast<i64>(n.x) + n.width + kRingMargin,
               static_cast<i64>(n.y) + n.height + kRingMargin,
               sat(static_cast<i64>(z) - m.unit / 4), static_cast<i64>(n.radius) + kRingMargin,
               segments, ring);
    cut(dyn, 0, n, m);
    // The ring's bias is one above its depth's boxes. Each depth is two below the one before, so
    // depth 0 uses bias and bias + 1, and depth 1 uses bias - 2 and bias - 1.
    addMesh(frame, dyn, bias - 2 * d + 1);
    break;
  }

  int k = 0;
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    // Counts boxes without checking the clip, so the room asked is an upper bound. With 8
    // segments, three boxes ask 111 vertices and 108 faces, or 254 and 248 when clipping.
    k += n.depth == d && n.kind == "panel"_h && n.hasLook != 0 ? 1 : 0;
  }
  if (k == 0) return true;
  i64 vertices = static_cast<i64>(k) * (4 * segments + 5);
  i64 faces = static_cast<i64>(k) * 4 * (segments + 1);
  if (clipping) vertices = 2 * vertices + 32, faces = 2 * faces + 32;
  Dyn dyn;
  if (!dyn.begin(arena, room(vertices), room(faces))) return false;
  // The glow lasts from the press tick for 12 ticks and needs a recorded press.
  const bool glowing = space.pressed.tick != 0 && space.tick - space.pressed.tick < kPressGlowTicks;
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (n.depth != d || n.kind != "panel"_h || n.hasLook == 0 || !boxMeets(n)) continue;
    u8 fill[3];
    parts::scaled(n.fill, shown, fill);
    if (glowing && n.entity->id == space.focusedPanel && space.focusedPanel != 0) {
      // Moves each channel halfway to white: 40 becomes 40 + 215 / 2 = 147.
      for (u8& c : fill) c = static_cast<u8>(c + (255 - c) / 2);
    }
    // Marks this box's first face so the cut applies to its faces alone.
    const u16 first = dyn.faceCount;
    roundedBox(dyn, m, n.x, n.y, static_cast<i64>(n.x) + n.width, static_cast<i64>(n.y) + n.height,
               z, n.radius, segments, fill);
    cut(dyn, first, n, m);
  }
  addMesh(frame, dyn, bias - 2 * d);
  return true;
}

bool lineShows(const ui::Node& n, int line) {
  const i64 top = static_cast<i64>(n.y) + static_cast<i64>(line) * n.lineHeight;
  return meets(n, n.x, top, static_cast<i64>(n.x) + n.width, top + n.lineHeight);
}

bool words(const ui::Node& n) {
  return n.kind == "label"_h || n.kind == "field"_h;
}

// The line's left edge by the node's align, in units.
i64 lineLeft(const ui::Node& n, i64 w) {
  if (n.align == "right"_h) return static_cast<i64>(n.x) + n.width - w;
  // Centring takes half the spare width; when the line is wider than the node, the shift rounds
  // toward the left.
  if (n.align == "centre"_h) return static_cast<i64>(n.x) + ((n.width - w) >> 1);
  return n.x;
}

void drawWords(ui::Tree& tree, const Metres& m, Frame& frame, Arena& arena, Num shown, i64 bias,
               bool clipping) {
  // Holds one line as lineText writes it, capped at 159 bytes, the same bytes measure counts.
  char line[ui::kMeasureBytes + 1];
  i64 points = 0, triangles = 0;
  // The first pass sums the font's cost over every shown line so that all words fit one mesh. The
  // second pass below must skip exactly the same nodes and lines.
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (!words(n)) continue;
    const Font* font = ui::fontFor(tree, n.font);
    if (font == nullptr) continue;
    for (int l = 0; l < n.lineCount; ++l) {
      if (!lineShows(n, l)) continue;
      ui::lineText(n, l, line);
      i32 p = 0, t = 0;
      font->cost(line, p, t);
      points += p, triangles += t;
    }
  }
  if (triangles <= 0) return;
  if (clipping) points = 2 * points + 32, triangles = 2 * triangles + 32;
  Dyn dyn;
  // When there is no room, words are left out but the draw goes on to carets, pictures and shapes.
  if (!dyn.begin(arena, room(points), room(triangles))) return;
  const Vec3 right = {kOne, 0, 0}, up = {0, kOne, 0};
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (!words(n)) continue;
    const Font* font = ui::fontFor(tree, n.font);
    if (font == nullptr) continue;
    u8 colour[3];
    parts::scaled(n.colour, shown, colour);
    const u16 first = dyn.faceCount;
    // Words sit at the z of the next depth, in front of their own node's box.
    const Num z = m.depthZ(static_cast<i64>(n.depth) + 1);
    const Num em = m.scale(n.size);
    for (int l = 0; l < n.lineCount; ++l) {
      if (!lineShows(n, l)) continue;
      const i64 w = ui::measure(n, *font, n.lineStarts[l], n.lineEnds[l]);
      ui::lineText(n, l, line);
      // Each line's baseline is its top plus the node's ascent.
      const i64 baseline = static_cast<i64>(n.y) + static_cast<i64>(l) * n.lineHeight + n.ascent;
      font->draw(dyn, line, {m.x(lineLeft(n, w)), m.y(baseline), z}, right, up, em, colour);
    }
    // Clips only this node's lines, by this node's own clip rectangle.
    cut(dyn, first, n, m);
  }
  addMesh(frame, dyn, bias);
}

void drawCarets(const Space& space, ui::Tree& tree, const Metres& m, Frame& frame, Arena& arena,
                Num shown, i64 bias, bool clipping) {
  // In off phases of the blink no caret is drawn at all.
  if ((space.tick / kUiPanelBlinkTicks) % 2 != 0) return;
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (n.kind != "field"_h || n.active == 0) continue;
    const Font* font = ui::fontFor(tree, n.font);
    if (font == nullptr) continue;
    // The caret follows the end of the last line, at the node's left when there are no lines.
    const int l = n.lineCount > 0 ? n.lineCount - 1 : 0;
    const i64 w = n.lineCount > 0 ? ui::measure(n, *font, n.lineStarts[l], n.lineEnds[l]) : 0;
    const i64 size = n.size, lh = n.lineHeight;
    // Fractions of the size are applied as (fraction × size) >> 12. At size 16 units (65536), the
    // gap is 2624 and the width 4592. That is less than 6144, so the caret is 1.5 units wide.
    const i64 left = static_cast<i64>(n.x) + ((kCaretGap * size) >> 12) + w;
    const i64 wide = (kCaretWidth * size) >> 12;
    const i64 right = left + (wide > kCaretLeast ? wide : kCaretLeast);
    const i64 top = static_cast<i64>(n.y) + l * lh + ((kCaretDrop * lh) >> 12);
    const i64 bottom = top + ((kCaretHeight * lh) >> 12);
    Dyn dyn;
    // Each caret is its own quad mesh; a refusal stops the remaining carets.
    if (!dyn.begin(arena, clipping ? 40 : 4, clipping ? 36 : 2)) return;
    u8 c[3];
    parts::scaled(n.colour, shown, c);
    const Num z = m.depthZ(static_cast<i64>(n.depth) + 1);
    const Vec3 facing = {0, 0, kOne};
    // Corners go bottom-left, bottom-right, top-right, top-left, and the two faces split the quad
    // along its bottom-left to top-right diagonal.
    const u16 bl = dyn.point({m.x(left), m.y(bottom), z}, facing, c[0], c[1], c[2]);
    dyn.point({m.x(right), m.y(bottom), z}, facing, c[0], c[1], c[2]);
    dyn.point({m.x(right), m.y(top), z}, facing, c[0], c[1], c[2]);
    dyn.point({m.x(left), m.y(top), z}, facing, c[0], c[1], c[2]);
    dyn.face(bl, static_cast<u16>(bl + 1), static_cast<u16>(bl + 2));
    dyn.face(bl, static_cast<u16>(bl + 2), static_cast<u16>(bl + 3));
    cut(dyn, 0, n, m);
    addMesh(frame, dyn, bias);
  }
}

// Binds a live surface over a picture's instance: a video, else a shader, else a page.
void bindSurface(const Space& space, const Entity& e, Num w, Num h, Instance& in, Frame& frame) {
  if (parts::video(space, e, w, h, in, frame)) return;
  if (parts::shader(space, e, w, h, in, frame)) return;
  parts::page(space, e, w, h, in, frame, true, kPictureDefaultPixels, kUiPanelPageAcross);
}

void drawPictures(const Space& space, const ui::Tree& tree, const Metres& m, Frame& frame,
                  Arena& arena, i64 bias, int viewMode) {
  // Clamped once, since every picture shares the bias.
  const i16 b = static_cast<i16>(bias < -32768 ? -32768 : bias > 32767 ? 32767 : bias);
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (n.kind != "picture"_h || !boxMeets(n)) continue;
    const Entity& e = *n.entity;
    TraceKind trace("picture"_h);
    const Num w = m.scale(n.width), h = m.scale(n.height);
    const Vec3 centre = {m.x(static_cast<i64>(n.x) + n.width / 2),
                         m.y(static_cast<i64>(n.y) + n.height / 2),
                         m.depthZ(static_cast<i64>(n.depth) + 1)};
    Instance made;
    Num aspect = 0;
    if (parts::pictureShape(space, n.pictureName, aspect)) {
      Num dw = 0, dh = 0;
      bool cropped = false;
      // Gives the drawn size for the node's fit and whether it overflows the box.
      parts::fitted(n.fit, aspect, w, h, dw, dh, cropped);
      Num crop[4] = {-kNoCrop, -kNoCrop, kNoCrop, kNoCrop};  // left, bottom, right, top
      // A cropped picture is held to its box's halves, in metres about its centre.
      if (cropped) crop[0] = -(w / 2), crop[1] = -(h / 2), crop[2] = w / 2, crop[3] = h / 2;
      if (n.clipped != 0) {
        // The clip rectangle relative to the centre, in the same left, bottom, right, top order.
        const Num edges[4] = {sat(static_cast<i64>(m.x(n.clipRect[0])) - centre.x),
                              sat(static_cast<i64>(m.y(n.clipRect[3])) - centre.y),
                              sat(static_cast<i64>(m.x(n.clipRect[2])) - centre.x),
                              sat(static_cast<i64>(m.y(n.clipRect[1])) - centre.y)};
        // Left and bottom take the larger value and right and top the smaller, which keeps the
        // intersection of the box crop and the clip.
        for (int k = 0; k < 2; ++k) crop[k] = edges[k] > crop[k] ? edges[k] : crop[k];
        for (int k = 2; k < 4; ++k) crop[k] = edges[k] < crop[k] ? edges[k] : crop[k];
      }
      if (!parts::picture(space, n.pictureName, dw, dh, viewMode, arena, made,
                          n.clipped != 0 || cropped ? crop : nullptr)) {
        continue;
      }
    } else if (e.props.name("shader"_h, 0) != 0 || e.props.name("page"_h, 0) != 0) {
      if (!parts::plain(w, h, kPlainPicture, arena, made)) continue;
    } else {
      continue;
    }
    Instance* in = addInstance(frame);
    // With no instance left in the frame, no later picture can be placed either.
    if (in == nullptr) return;
    *in = made;
    in->flags = static_cast<u8>(in->flags | kUnlit);
    in->bias = b;
    // The placement has no rotation: only a translation to the box centre.
    in->placement = Mat34{};
    in->placement.t = centre;
    bindSurface(space, e, w, h, *in, frame);
  }
}

// Every path and chart not clipped away, each as a mesh and an instance of its own. False
// when a mesh found no room, which ends the draw.
bool drawShapes(ui::Tree& tree, const Metres& m, Frame& frame, Arena& arena, Num shown, i64 bias,
                bool clipping) {
  // Every shape mesh asks the same fixed room, larger when anything clips.
  const int room = clipping ? ui::kClippedShapeRoom : ui::kShapeRoom;
  for (int i = 0; i < tree.count; ++i) {
    const ui::Node& n = tree.nodes[i];
    const bool path = n.kind == "path"_h;
    if ((!path && n.kind != "chart"_h) || !boxMeets(n)) continue;
    Dyn dyn;
    if (!dyn.begin(arena, room, room)) return false;
    {
      TraceKind trace(n.kind);
      if (path) {
        ui::drawPath(*n.entity, n, dyn, m, shown);
      } else {
        // Charts are given the whole tree as well as their node.
        ui::drawChart(tree, n, dyn, m, shown);
      }
    }
    cut(dyn, 0, n, m);
    addMesh(frame, dyn, bias);
  }
  return true;
}

}  // namespace

bool nestedPanel(const Space& space, const Entity& e) {
  // Walks up through at most 8 groups. The result is true only if the first non-group ancestor is
  // a panel, and false at the root, at any other kind, or past the group limit.
  const Entity* p = e.parent != 0 ? space.find(e.parent) : nullptr;
  for (int groups = 0; p != nullptr;) {
    if (p->kind == "panel"_h) return true;
    if (p->kind != "group"_h || groups >= ui::kMaxGroupDepth) return false;
    groups += 1;
    p = p->parent != 0 ? space.find(p->parent) : nullptr;
  }
  return false;
}

PanelState* keep(Space& space, Entity& e) {
  // The entity's state points at a slot holding the panel's state pointer; a null slot means no
  // state can be kept.
  auto** slot = static_cast<PanelState**>(e.state);
  if (slot == nullptr) return nullptr;
  if (*slot != nullptr) return *slot;
  // Nested panels never get state; they are laid out inside their top panel.
  if (space.arena == nullptr || nestedPanel(space, e)) return nullptr;
  // Taken from the space's arena, 8-aligned. Only the two counts are set, and they bound what is
  // read from the arrays.
  void* room = space.arena->take(sizeof(PanelState), 8);
  if (room == nullptr) return nullptr;
  auto* s = static_cast<PanelState*>(room);
  s->count = 0;
  s->buttons = 0;
  *slot = s;
  return s;
}

void panelMake(Space& space, Entity& e) {
  // Clears the slot first so that keep allocates anew rather than returning whatever pointer the
  // slot held.
  if (auto** slot = static_cast<PanelState**>(e.state)) *slot = nullptr;
  keep(space, e);
}

void panelStep(Space& space, Entity& e, u16) {
  PanelState* s = keep(space, e);
  if (s == nullptr) return;
  // Cleared every step, so buttons vanish once the check below fails.
  s->buttons = 0;
  if (nestedPanel(space, e)) return;

  // Lay out only when some button lies in the tree.
  bool buttons = isButton(e);
  // Looks for any live button panel whose parent chain, within 64 links, reaches this panel.
  for (i32 i = 0; i < space.count && !buttons; ++i) {
    const Entity& other = space.slots[i];
    if (other.live == 0 || other.kind != "panel"_h || &other == &e || !isButton(other)) continue;
    const Entity* p = other.parent != 0 ? space.find(other.parent) : nullptr;
    for (int k = 0; k < kMaxButtonAncestors && p != nullptr && !buttons; ++k) {
      buttons = p == &e;
      p = p->parent != 0 ? space.find(p->parent) : nullptr;
    }
  }
  if (!buttons) return;

  ui::Tree& tree = ui::stepTree();
  // The step always lays out in view mode 2, whatever mode the draw uses.
  ui::layout(space, e, tree, 2);
  const Metres m(e, tree.nodes[0]);
  // Buttons are kept in tree order up to kMaxButtons, each at its box centre in metres.
  for (int i = 0; i < tree.count && s->buttons < PanelState::kMaxButtons; ++i) {
    const ui::Node& n = tree.nodes[i];
    if (n.kind != "panel"_h || !isButton(*n.entity)) continue;
    s->buttonIds[s->buttons] = n.entity->id;
    s->buttonX[s->buttons] = m.x(static_cast<i64>(n.x) + n.width / 2);
    s->buttonY[s->buttons] = m.y(static_cast<i64>(n.y) + n.height / 2);
    s->buttons += 1;
  }
}

void panelDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int viewMode) {
  if (nestedPanel(space, e)) return;
  ui::Tree& tree = ui::drawTree();
  ui::layout(space, e, tree, viewMode);
  const Metres m(e, tree.nodes[0]);

  // Every element's box, even when nothing is shown.
  auto** slot = static_cast<PanelState**>(e.state);
  // Recorded before the shown check so that boxes exist even when the panel is hidden.
  record(slot != nullptr && *slot != nullptr ? **slot : unkept, tree, m);

  const Num shown = parts::shown(space, e);
  if (shown <= 0) return;
  const i64 bias = e.props.integer("bias"_h, 0);
  // View modes 0 and 1 give 2 and 4 segments; any other mode gives 8.
  const int segments = viewMode == 0 ? 2 : viewMode == 1 ? 4 : 8;
  int deepest = 0;
  bool clipping = false;
  for (int i = 0; i < tree.count; ++i) {
    deepest = tree.nodes[i].depth > deepest ? tree.nodes[i].depth : deepest;
    // A single clipped node doubles the room asked by every mesh in this draw.
    clipping = clipping || tree.nodes[i].clipped != 0;
  }

  for (int d = 0; d <= deepest; ++d) {
    // A box mesh that finds no room ends the whole draw, words and all.
    if (!drawDepth(space, tree, d, m, frame, arena, shown, bias, segments, clipping)) return;
  }
  // Words and carets use a bias two below the deepest boxes' range, and pictures and shapes the
  // value between them.
  drawWords(tree, m, frame, arena, shown, bias - 2 * deepest - 4, clipping);
  drawCarets(space, tree, m, frame, arena, shown, bias - 2 * deepest - 4, clipping);
  drawPictures(space, tree, m, frame, arena, bias - 2 * deepest - 2, viewMode);
  drawShapes(tree, m, frame, arena, shown, bias - 2 * deepest - 2, clipping);
}

}  // namespace vk
