// The panel layout: a top panel's tree of panels, labels, fields, pictures, paths and charts,
// gathered from the scene's parent links and laid out like a box model in panel units (4096
// a unit, x right and y down from the top panel's top-left corner). Everything is worked out
// afresh on every call; the panel kind lays out once a tick to find its buttons and once a
// frame to draw, each in a static tree of its own.
#pragma once

#include "engine/core/fixed.h"
#include "engine/words/font.h"
#include "engine/words/text.h"

namespace vk {

struct Space;
struct Entity;

namespace ui {

constexpr int kMaxNodes = 1024;
constexpr int kMaxLines = 250;
constexpr int kFontCache = 4;
// Groups looked through between a panel and what is in it.
constexpr int kMaxGroupDepth = 8;
// Bytes of a word or a line measured at once.
constexpr int kMeasureBytes = 159;
// The most bytes of a text laid out: line offsets are 16 bits.
constexpr int kMaxTextBytes = 65535;
// Index links with the top bit set mean none.
constexpr u16 kNone = 0x8000;

enum SizeMode : u8 { kFixed = 0, kFit = 1, kGrow = 2 };

struct Node {
  Entity* entity = nullptr;
  u32 kind = 0;
  u16 parent = kNone;
  u16 firstChild = kNone;
  u16 nextSibling = kNone;
  u8 depth = 0;
  u8 widthMode = kFit;
  u8 heightMode = kFit;
  Num wantedWidth = 0;
  Num wantedHeight = 0;
  Num width = 0;
  Num height = 0;
  Num x = 0;
  Num y = 0;
  u32 align = 0;
  u32 justify = 0;
  u32 pictureName = 0;
  u32 font = 0;
  u32 fit = 0;
  u8 row = 0;
  u8 wrap = 0;
  u8 hasLook = 0;
  u8 active = 0;
  u8 clip = 0;
  u8 clipped = 0;
  u8 fromEnd = 0;
  u8 placeholder = 0;  // a field showing its placeholder, in the softer colour
  Num scroll = 0;
  Num crawl = 0;
  Num clipRect[4] = {};  // left, top, right, bottom
  Num gap = 0;
  Num padding[4] = {};  // top, right, bottom, left
  Num radius = 0;
  i32 columns = 0;
  Num cell = 0;
  Num rowHeight = 0;
  u8 fill[3] = {40, 44, 56};
  u8 colour[3] = {235, 235, 240};
  const char* text = nullptr;
  u16 textBytes = 0;  // the bytes of text laid out, at most 65535
  char clockWords[kClockRoom] = {};
  Num size = 0;
  Num lineHeight = 0;
  Num ascent = 0;
  u8 lineCount = 0;
  u16 lineStarts[kMaxLines] = {};
  u16 lineEnds[kMaxLines] = {};
};

struct FontEntry {
  Font font;
  u32 name = 0;
  u8 opened = 0;
};

struct Tree {
  Node nodes[kMaxNodes];
  i32 count = 0;
  FontEntry fonts[kFontCache];
  i32 fontCount = 0;
  i32 viewMode = 2;
  const Space* space = nullptr;
};

// The two trees of the program, made on first use: the step's and the draw's, so that one
// never lays out over the other. Main thread only.
Tree& stepTree();
Tree& drawTree();

// Lays out the tree of the top panel; it cannot fail.
void layout(const Space& space, Entity& top, Tree& tree, int viewMode);
// Appends as children of node `parent` the elements whose parent entity is `id`, looking
// through groups; `last` is the last child appended so far (negative: none) and is updated.
void gatherInto(const Space& space, Tree& tree, int parent, u32 id, i16& last, int groupDepth);
// Natural sizes bottom-up along an axis (0 across, 1 down).
void fit(Tree& tree, int axis);
// Shares room top-down along an axis.
void grow(Tree& tree, int axis);
// Fills the node's lines: at newlines only for a width of 0 or less, else also between words.
void breakLines(Node& node, const Font& font, Num width);
// The font of a name through the tree's cache, or null.
const Font* fontFor(Tree& tree, u32 name);
// Units along the words of a line of the node's text (at most its first 159 bytes), in 64 bits.
i64 measure(const Node& node, const Font& font, int start, int end);
// The node's line i as a terminated text of at most 159 bytes.
void lineText(const Node& node, int line, char* out);

}  // namespace ui
}  // namespace vk
