// The panel layout, in its order: gather the tree breadth first, read each element, fit and
// grow the widths, break the words into lines, fit and grow the heights, place, then clip.
// Sums of sizes run in 64 bits and are stored saturated: scene sizes may be anything.
#include "engine/words/ui_layout.h"

#include <cstring>

#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/pictures.h"

namespace vk::ui {

using namespace literals;

namespace {

constexpr Num kUnit = kOne;
constexpr Num kDefaultElementWidth = 200 * kUnit;
constexpr Num kDefaultShapeHeight = 120 * kUnit;
constexpr Num kDefaultTextSize = 24 * kUnit;
// This is the height over width used when a picture's shape cannot be read. It is multiplied by
// the width in `naturalSize`.
constexpr Num kMissingPictureAspect = 3072;  // 0.75
constexpr i32 kMaxColumns = 64;
// This is the open clip rectangle a child starts from. Each clipping ancestor narrows it.
constexpr i64 kUnbounded = 100000 * static_cast<i64>(kUnit);
// Ticks wrap at this before they become seconds, so a crawl restarts every turn and its offset
// stays bounded.
constexpr u32 kCrawlTurn = 216000;  // an hour of ticks

// Every stored size or position passes through this, so a 64-bit sum past kNumMax is held at
// ±kNumMax instead of wrapping.
Num uiLayoutSat(i64 v) {
  return static_cast<Num>(v < -kNumMax ? -kNumMax : v > kNumMax ? kNumMax : v);
}

// These are the kinds that become nodes. "group" is handled apart in `gatherInto`.
bool isElement(u32 kind) {
  return kind == "panel"_h || kind == "label"_h || kind == "field"_h || kind == "picture"_h ||
         kind == "path"_h || kind == "chart"_h;
}

bool isWords(u32 kind) {
  return kind == "label"_h || kind == "field"_h;
}

bool isShape(u32 kind) {
  return kind == "picture"_h || kind == "path"_h || kind == "chart"_h;
}

Num sizeOn(const Node& n, int axis) {
  return axis == 0 ? n.width : n.height;
}

void setSize(Node& n, int axis, i64 v) {
  (axis == 0 ? n.width : n.height) = uiLayoutSat(v);
}

u8 modeOn(const Node& n, int axis) {
  return axis == 0 ? n.widthMode : n.heightMode;
}

// padding holds the y start at [0], the x end at [1], the y end at [2] and the x start at [3], as
// `placeLine` and `clipAll` read them.
i64 paddingOn(const Node& n, int axis) {
  return axis == 0 ? static_cast<i64>(n.padding[3]) + n.padding[1]
                   : static_cast<i64>(n.padding[0]) + n.padding[2];
}

// Children of a node, through its first child and the next siblings.
template <typename F>
void eachChild(Tree& tree, const Node& n, F&& f) {
  // A child index with the kNone bit set ends the chain.
  for (u16 c = n.firstChild; (c & kNone) == 0; c = tree.nodes[c].nextSibling) f(tree.nodes[c]);
}

int childCount(Tree& tree, const Node& n) {
  int k = 0;
  eachChild(tree, n, [&](Node&) { ++k; });
  return k;
}

// The field is copied out with memcpy, so the offset need not be aligned.
i16 fontField(const Font& font, int at) {
  i16 v;
  std::memcpy(&v, font.bytes + at, sizeof v);
  return v;
}

// A size read from "width" or "height": a number fixes it, a name fits or grows it.
void readSize(const Props& p, u32 key, u8& mode, Num& wanted, bool fixedByDefault, Num otherwise) {
  // A missing key fixes shapes at `otherwise` and fits the rest to their content. A names value
  // grows only when its first name is "grow". A number fixes the size, with negatives held at 0.
  // Any other type fits.
  const Prop* r = p.find(key);
  if (r == nullptr) {
    mode = fixedByDefault ? kFixed : kFit;
    wanted = fixedByDefault ? otherwise : 0;
  } else if (r->type == kPropNames) {
    mode = r->count > 0 && r->names()[0] == "grow"_h ? kGrow : kFit;
    wanted = 0;
  } else if (r->type == kPropNumbers) {
    const Num v = r->count > 0 ? r->nums()[0] : 0;
    mode = kFixed;
    wanted = v < 0 ? 0 : v;
  } else {
    mode = kFit;
    wanted = 0;
  }
}

// Only shapes default to a fixed width, and only path and chart default to a fixed height, so a
// picture's height follows its aspect unless given.
void readNode(Tree& tree, Node& n) {
  const Space& space = *tree.space;
  const Entity& e = *n.entity;
  const Props& p = e.props;
  TraceKind trace(n.kind);

  const bool shape = isShape(n.kind);
  readSize(p, "width"_h, n.widthMode, n.wantedWidth, shape, kDefaultElementWidth);
  readSize(p, "height"_h, n.heightMode, n.wantedHeight, n.kind == "path"_h || n.kind == "chart"_h,
           kDefaultShapeHeight);
  // Words align "left" by default and panels "start".
  if (!shape) n.align = p.name("align"_h, isWords(n.kind) ? "left"_h : "start"_h);

  if (n.kind == "panel"_h) {
    n.justify = p.name("justify"_h, "start"_h);
    n.hasLook = p.find("fill"_h) != nullptr || p.find("material"_h) != nullptr ? 1 : 0;
    parts::Look look;
    // This is the fill used when the panel names none.
    look.colour[0] = 40, look.colour[1] = 44, look.colour[2] = 56;
    parts::look(space, e, "fill"_h, 0, look);
    std::memcpy(n.fill, look.colour, 3);
    n.radius = p.num("radius"_h, 0);
    n.row = p.name("direction"_h, "column"_h) == "row"_h ? 1 : 0;
    // "columns" is a Num rounded to the nearest whole. 2.5 (10240) plus 2048 is 12288, which
    // shifts to 3. The result is then held to 0..64.
    const i64 columns = (static_cast<i64>(p.num("columns"_h, 0)) + 2048) >> 12;
    n.columns = static_cast<i32>(columns < 0 ? 0 : columns > kMaxColumns ? kMaxColumns : columns);
    const Num cell = p.num("cell"_h, 0);
    n.cell = cell < 0 ? 0 : cell;
    n.gap = p.num("gap"_h, 0);
    n.scroll = p.num("scroll"_h, 0);
    n.crawl = p.num("crawl"_h, 0);
    n.fromEnd = p.name("scrollFrom"_h, "start"_h) == "end"_h ? 1 : 0;
    // Clipping is on when "clip" is set or "scroll" or "crawl" is present. Otherwise it follows
    // "scrollFrom" being "end".
    n.clip =
        p.num("clip"_h, 0) != 0 || p.find("scroll"_h) != nullptr || p.find("crawl"_h) != nullptr
            ? 1
            : n.fromEnd;
    // Four numbers are taken as given. Otherwise the first pads the top and bottom and the second,
    // defaulting to the first, pads the sides, so one number pads all four.
    if (p.count("padding"_h) >= 4) {
      for (int i = 0; i < 4; ++i) n.padding[i] = p.at("padding"_h, i, 0);
    } else {
      const Num vertical = p.at("padding"_h, 0, 0);
      const Num sides = p.at("padding"_h, 1, vertical);
      n.padding[0] = n.padding[2] = vertical;
      n.padding[1] = n.padding[3] = sides;
    }
  } else if (isWords(n.kind)) {
    const char* text = p.text("text"_h);
    n.text = text != nullptr ? text : "";
    const u32 clock = n.kind == "label"_h ? p.name("clock"_h, 0) : 0;
    if (clock != 0) {
      // The clock's words go into the node's own buffer, and the node then points at them.
      parts::clockText(space.moment, clock, n.clockWords, kClockRoom);
      n.text = n.clockWords;
    }
    n.size = p.num("size"_h, kDefaultTextSize);
    n.wrap = n.kind == "field"_h || p.num("wrap"_h, 0) != 0 ? 1 : 0;
    n.font = p.name("font"_h, "font"_h);
    parts::Look look;
    look.colour[0] = 235, look.colour[1] = 235, look.colour[2] = 240;
    parts::look(space, e, "colour"_h, 0, look);
    std::memcpy(n.colour, look.colour, 3);
    if (n.kind == "field"_h) {
      n.active = p.num("active"_h, 0) != 0 ? 1 : 0;
      if (*n.text == 0) {
        // An empty field says its placeholder softly, and nothing while it is typed into.
        n.placeholder = 1;
        // The colour is halved per channel, so a white field shows its placeholder at half
        // brightness.
        for (u8& c : n.colour) c = static_cast<u8>(c / 2);
        const char* placeholder = p.text("placeholder"_h);
        n.text = n.active == 0 && placeholder != nullptr ? placeholder : "";
      }
    }
    // The length stops at kMaxTextBytes even if the text runs longer.
    n.textBytes = static_cast<u16>(strnlen(n.text, kMaxTextBytes));
    if (const Font* font = fontFor(tree, n.font)) {
      const i64 units = font->units();
      const i64 ascent = fontField(*font, 14), descent = fontField(*font, 16);
      const i64 lineGap = fontField(*font, 18);
      // Font units become a 12-bit fraction of the em, then scale by size. A font with ascent 800,
      // descent -200, no gap and 1000 units gives 4096, so the line height equals the size.
      n.lineHeight = uiLayoutSat((ascent - descent + lineGap) * 4096 / units * n.size / 4096);
      n.ascent = uiLayoutSat(ascent * 4096 / units * n.size / 4096);
    }
  } else if (n.kind == "picture"_h) {
    // "image" wins; "video" is read only when "image" names nothing.
    n.pictureName = p.name("image"_h, 0);
    if (n.pictureName == 0) n.pictureName = p.name("video"_h, 0);
    n.fit = p.name("fit"_h, "fill"_h);
  } else if (n.kind == "chart"_h) {
    n.font = p.name("font"_h, "font"_h);
  }
}

bool isBreak(char c) {
  return c == ' ' || c == '\n';
}

// `at = end + 1` skips one break character. The empty words that runs of breaks leave are not
// measured.
i64 widestWord(const Node& n, const Font& font) {
  i64 widest = 0;
  for (int at = 0; at < n.textBytes;) {
    int end = at;
    while (end < n.textBytes && !isBreak(n.text[end])) ++end;
    if (end > at) {
      const i64 w = measure(n, font, at, end);
      if (w > widest) widest = w;
    }
    at = end + 1;
  }
  return widest;
}

i64 widestLine(const Node& n, const Font& font) {
  i64 widest = 0;
  for (int i = 0; i < n.lineCount; ++i) {
    const i64 w = measure(n, font, n.lineStarts[i], n.lineEnds[i]);
    if (w > widest) widest = w;
  }
  return widest;
}

// This is the content size on one axis before growing. Fixed nodes still pass through it in `fit`.
i64 naturalSize(Tree& tree, Node& n, int axis) {
  if (n.kind == "picture"_h) {
    if (axis == 0) return n.wantedWidth;
    if (n.heightMode == kFixed) return n.wantedHeight;
    Num aspect = kMissingPictureAspect;
    if (!parts::pictureShape(*tree.space, n.pictureName, aspect)) aspect = kMissingPictureAspect;
    // This uses the width already set, so the width pass must come first. A 200-unit-wide picture
    // of unknown shape is 150 units tall.
    return (static_cast<i64>(aspect) * n.width) >> 12;
  }
  if (n.kind == "path"_h || n.kind == "chart"_h) return axis == 0 ? n.wantedWidth : n.wantedHeight;
  if (isWords(n.kind)) {
    // The line count is the one `layout` set by breaking at the final width.
    if (axis == 1) return static_cast<i64>(n.lineCount > 0 ? n.lineCount : 1) * n.lineHeight;
    const Font* font = fontFor(tree, n.font);
    if (font == nullptr) return 0;
    // The text is broken at line feeds only. A wrapping text that grows reports just its widest
    // word, so it can shrink to that.
    breakLines(n, *font, 0);
    return n.wrap != 0 && n.widthMode == kGrow ? widestWord(n, *font) : widestLine(n, *font);
  }
  if (n.kind != "panel"_h) return 0;

  const int k = childCount(tree, n);
  i64 content = 0;
  if (n.columns == 0) {
    const int along = n.row != 0 ? 0 : 1;
    if (axis == along) {
      // A clipping panel's content takes no room along its axis, so it fits only its padding
      // there. Children may then overflow and be scrolled.
      if (n.clip == 0 && k > 0) {
        content = static_cast<i64>(n.gap) * (k - 1);
        eachChild(tree, n, [&](Node& c) { content += sizeOn(c, axis); });
      }
    } else {
      eachChild(tree, n,
                [&](Node& c) { content = sizeOn(c, axis) > content ? sizeOn(c, axis) : content; });
    }
  } else if (axis == 0) {
    i64 widest = 0;
    eachChild(tree, n, [&](Node& c) { widest = c.width > widest ? c.width : widest; });
    // Three columns with a widest child of 50 and a gap of 10 give 170.
    content = widest * n.columns + static_cast<i64>(n.gap) * (n.columns - 1);
  } else {
    // This sums the tallest child of each run of `columns` children. The last run may be short.
    int column = 0, rows = 0;
    i64 tallest = 0;
    eachChild(tree, n, [&](Node& c) {
      if (c.height > tallest) tallest = c.height;
      if (++column == n.columns) {
        content += tallest, rows += 1, column = 0, tallest = 0;
      }
    });
    if (column > 0) content += tallest, rows += 1;
    if (rows >= 2) content += static_cast<i64>(n.gap) * (rows - 1);
  }
  return content + paddingOn(n, axis);
}

// The tallest child of each run of `columns` children, handed to `row` with the run's first
// child and its count.
template <typename F>
int eachGridRow(Tree& tree, const Node& n, F&& row) {
  // This returns the number of runs. Each run ends after `columns` children or at the chain's end.
  int rows = 0;
  u16 c = n.firstChild;
  while ((c & kNone) == 0) {
    const u16 first = c;
    i64 tallest = 0;
    int in = 0;
    for (; in < n.columns && (c & kNone) == 0; ++in, c = tree.nodes[c].nextSibling) {
      if (tree.nodes[c].height > tallest) tallest = tree.nodes[c].height;
    }
    row(first, in, tallest);
    rows += 1;
  }
  return rows;
}

// For the width, a positive "cell" first limits the columns to what fits, then evens the rows.
// With inner 500, cell 100 and gap 20, fits is (500 + 20) / 120 = 4. Five children then make 2
// rows of 3 columns.
void growGrid(Tree& tree, Node& n, int axis, i64 inner) {
  const int k = childCount(tree, n);
  if (axis == 0) {
    if (n.cell > 0 && k > 0) {
      const i64 across = static_cast<i64>(n.cell) + n.gap;
      // A zero step would divide by zero, so it counts as room for any number of columns.
      const i64 fits = across == 0 ? (i64{1} << 40) : (inner + n.gap) / across;
      i64 columns = n.columns < fits ? n.columns : fits;
      if (fits < 1) columns = 1;
      const i64 rows = (k + columns - 1) / columns;
      n.columns = static_cast<i32>((k + rows - 1) / rows);
    }
    // The inner width less the gaps is split evenly. Fixed-width children keep their own width.
    i64 cell = (inner - static_cast<i64>(n.gap) * (n.columns - 1)) / n.columns;
    if (cell < 0) cell = 0;
    eachChild(tree, n, [&](Node& c) {
      if (c.widthMode != kFixed) c.width = uiLayoutSat(cell);
    });
    return;
  }
  i64 total = 0;
  const int rows = eachGridRow(tree, n, [&](u16, int, i64 tallest) { total += tallest; });
  if (rows == 0) return;
  total += static_cast<i64>(n.gap) * (rows - 1);
  // Spare height is spread equally over the rows. With inner 300 and rows of 80 and 100 with a gap
  // of 20, the total is 200, so each row gets 50 more, making 130 and 150.
  const i64 extra = inner > total ? (inner - total) / rows : 0;
  eachGridRow(tree, n, [&](u16 first, int in, i64 tallest) {
    u16 c = first;
    for (int i = 0; i < in; ++i, c = tree.nodes[c].nextSibling) {
      Node& child = tree.nodes[c];
      // `placeGrid` steps rows by rowHeight, so it is set even on fixed-height children.
      child.rowHeight = uiLayoutSat(tallest + extra);
      if (child.heightMode != kFixed) child.height = child.rowHeight;
    }
  });
}

void placeLine(Tree& tree, Node& n) {
  const bool row = n.row != 0;
  const i64 startPad = row ? n.padding[3] : n.padding[0];
  const i64 crossStartPad = row ? n.padding[0] : n.padding[3];
  const i64 mainSize = row ? n.width : n.height;
  const i64 crossSize = row ? n.height : n.width;
  const i64 crossPad = row ? paddingOn(n, 1) : paddingOn(n, 0);
  const i64 mainPos = row ? n.x : n.y, crossPos = row ? n.y : n.x;

  // How much is laid along, and the room for it.
  const int count = childCount(tree, n);
  const i64 k = count - 1;
  i64 total = static_cast<i64>(n.gap) * k;
  eachChild(tree, n, [&](Node& c) { total += row ? c.width : c.height; });
  // room is the panel's size along its axis less its padding there.
  const i64 room = mainSize - (row ? paddingOn(n, 0) : paddingOn(n, 1));
  const i64 spare = room - total > 0 ? room - total : 0;

  // Where the first child starts, and the step between children.
  const bool shortAtEnd = n.fromEnd != 0 && room > total;
  i64 offset = startPad;
  if (n.justify == "end"_h) {
    offset += spare;
  } else if (n.justify == "centre"_h) {
    offset += spare / 2;
  } else if (shortAtEnd) {
    offset += spare;
  }
  i64 step = n.gap;
  if (n.justify == "between"_h && !shortAtEnd && k > 0) {
    // The spare is shared among the k gaps. With 90 spare and 3 children, each step gains 45.
    step += static_cast<i64>(static_cast<u64>(spare) / static_cast<u64>(k));
  }

  // A crawl comes in from the far edge at its speed; else the scroll, held to the content.
  if (n.crawl != 0) {
    // Seconds are kept with 12 fraction bits at 60 ticks a second, so tick 90 gives 6144, or 1.5
    // s. The distance then wraps into [0, length) by floor modulo. The content starts at the far
    // edge (room) and moves toward the start whatever the crawl's sign.
    const i64 seconds = static_cast<i64>(tree.space->tick % kCrawlTurn) * 4096 / 60;
    const i64 speed = n.crawl < 0 ? -static_cast<i64>(n.crawl) : n.crawl;
    i64 d = seconds * speed / 4096;
    const i64 length = total + room;
    if (length != 0) {
      i64 q = d / length;
      // C++ division truncates toward zero. This step makes q the floor, so d ends non-negative
      // for a positive length.
      if ((d % length != 0) && ((d < 0) != (length < 0))) q -= 1;
      d -= length * q;
    }
    offset += room - d;
  } else if (n.clip != 0 && total > room) {
    const i64 over = total - room;
    // The scroll is held to [0, over]. Counted from the end, over 100 and scroll 30 move the
    // content back 70, not 30.
    const i64 s = n.scroll < 0 ? 0 : n.scroll > over ? over : n.scroll;
    offset -= n.fromEnd != 0 ? over - s : s;
  }

  eachChild(tree, n, [&](Node& c) {
    const i64 childCross = row ? c.height : c.width;
    // free is the cross room left after the child and the padding. "end" takes all of it and
    // "centre" half.
    const i64 free = crossSize - (childCross + crossPad);
    i64 cross = crossPos + crossStartPad;
    if (n.align == "end"_h) {
      cross += free;
    } else if (n.align == "centre"_h) {
      cross += free >> 1;
    }
    (row ? c.x : c.y) = uiLayoutSat(mainPos + offset);
    (row ? c.y : c.x) = uiLayoutSat(cross);
    // The advance is the child's size plus the step, which is the gap plus any "between" share.
    offset += step + (row ? c.width : c.height);
  });
}

void placeGrid(Tree& tree, Node& n) {
  const i64 columns = n.columns;
  // The cell width is recomputed from the final width, as `growGrid` did.
  i64 cell = (static_cast<i64>(n.width) - (static_cast<i64>(n.padding[1]) + n.padding[3] +
                                           static_cast<i64>(n.gap) * (columns - 1))) /
             columns;
  if (cell < 0) cell = 0;
  // f counts halves of the slack: 0 for start, 1 for centre and 2 for end.
  const int f = n.align == "end"_h ? 2 : n.align == "centre"_h ? 1 : 0;  // in halves
  i64 r = static_cast<i64>(n.y) + n.padding[0];
  int c = 0;
  eachChild(tree, n, [&](Node& child) {
    const i64 slackX = cell - child.width > 0 ? cell - child.width : 0;
    const i64 slackY = static_cast<i64>(child.rowHeight) - child.height > 0
                           ? static_cast<i64>(child.rowHeight) - child.height
                           : 0;
    child.x = uiLayoutSat(static_cast<i64>(n.x) + n.padding[3] + c * (cell + n.gap) +
                          ((slackX * f) >> 1));
    child.y = uiLayoutSat(r + ((slackY * f) >> 1));
    // After each `columns` children the row moves down by the gap and the rowHeight `growGrid`
    // stored.
    if (++c == columns) {
      c = 0;
      r += static_cast<i64>(n.gap) + child.rowHeight;
    }
  });
}

// Breadth order sets each parent's clip before its children read it. The root is never clipped.
void clipAll(Tree& tree) {
  tree.nodes[0].clipped = 0;
  for (int i = 0; i < tree.count; ++i) {
    Node& n = tree.nodes[i];
    // A child inherits its parent's rectangle when the parent is clipped. It narrows that to the
    // parent's inner box when the parent itself clips.
    eachChild(tree, n, [&](Node& c) {
      i64 rect[4] = {-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};
      if (n.clipped != 0) {
        c.clipped = 1;
        for (int k = 0; k < 4; ++k) rect[k] = n.clipRect[k];
      } else {
        // An unclipped parent passes on only its own clip flag.
        c.clipped = n.clip;
      }
      if (n.clip != 0) {
        const i64 inner[4] = {static_cast<i64>(n.x) + n.padding[3],
                              static_cast<i64>(n.y) + n.padding[0],
                              static_cast<i64>(n.x) + n.width - n.padding[1],
                              static_cast<i64>(n.y) + n.height - n.padding[2]};
        if (inner[0] > rect[0]) rect[0] = inner[0];
        if (inner[1] > rect[1]) rect[1] = inner[1];
        if (inner[2] < rect[2]) rect[2] = inner[2];
        if (inner[3] < rect[3]) rect[3] = inner[3];
      }
      for (int k = 0; k < 4; ++k) c.clipRect[k] = uiLayoutSat(rect[k]);
    });
  }
}

}  // namespace

// The step and draw layouts each keep their own static tree, so one cannot overwrite the other.
Tree& stepTree() {
  static Tree tree;
  return tree;
}

Tree& drawTree() {
  static Tree tree;
  return tree;
}

// A cached name returns its font, or slot 0's font when it failed to open, so a failed open is not
// retried. A new name takes the next slot. A full cache or a tree without a space returns the
// fallback. Null means not even slot 0 opened.
const Font* fontFor(Tree& tree, u32 name) {
  const Font* fallback =
      tree.fontCount > 0 && tree.fonts[0].opened != 0 ? &tree.fonts[0].font : nullptr;
  for (int i = 0; i < tree.fontCount; ++i) {
    if (tree.fonts[i].name != name) continue;
    return tree.fonts[i].opened != 0 ? &tree.fonts[i].font : fallback;
  }
  if (tree.fontCount >= kFontCache || tree.space == nullptr) return fallback;
  FontEntry& entry = tree.fonts[tree.fontCount++];
  entry.name = name;
  entry.opened = parts::openFont(*tree.space, name, tree.viewMode != 0, entry.font) ? 1 : 0;
  return entry.opened != 0 ? &entry.font : fallback;
}

// The span is measured by at most kMeasureBytes bytes. A width of 500 in a 1000-unit font is 2048,
// half an em, which at size 24 gives 12.
i64 measure(const Node& node, const Font& font, int start, int end) {
  char buffer[kMeasureBytes + 1];
  int n = end - start;
  if (n > kMeasureBytes) n = kMeasureBytes;
  if (n < 0) n = 0;
  std::memcpy(buffer, node.text + start, static_cast<std::size_t>(n));
  buffer[n] = 0;
  const i64 units = font.units();
  if (units <= 0) return 0;
  // Held to 2^31 before the size multiplies it, so that a font of tiny units cannot overflow.
  i64 em = static_cast<i64>(font.width(buffer)) * 4096 / units;
  if (em > kNumMax) em = kNumMax;
  return em * node.size / 4096;
}

// out must hold kMeasureBytes + 1 bytes. Longer lines are cut.
void lineText(const Node& node, int line, char* out) {
  int n = node.lineEnds[line] - node.lineStarts[line];
  if (n > kMeasureBytes) n = kMeasureBytes;
  if (n < 0) n = 0;
  std::memcpy(out, node.text + node.lineStarts[line], static_cast<std::size_t>(n));
  out[n] = 0;
}

// A width of zero or less breaks only at line feeds, and a final line feed starts no empty line.
// Both modes stop at kMaxLines.
void breakLines(Node& node, const Font& font, Num width) {
  node.lineCount = 0;
  const int length = node.textBytes;
  const char* t = node.text;
  auto add = [&](int start, int end) {
    node.lineStarts[node.lineCount] = static_cast<u16>(start);
    node.lineEnds[node.lineCount] = static_cast<u16>(end);
    node.lineCount += 1;
  };

  if (width <= 0) {
    for (int at = 0; at < length && node.lineCount < kMaxLines;) {
      int end = at;
      while (end < length && t[end] != '\n') ++end;
      add(at, end);
      at = end + 1;
    }
    return;
  }

  // Greedy by words: the first word of a line always stays, however wide.
  for (int at = 0; at < length && node.lineCount < kMaxLines;) {
    int end = at;
    while (end < length && !isBreak(t[end])) ++end;
    int lineEnd = end;
    // A line not ended earlier runs to the text's end.
    int next = length;
    while (true) {
      if (end >= length) break;
      if (t[end] == '\n') {
        next = end + 1;
        break;
      }
      // Spaces between words stay inside a kept line. Spaces before a break are left out of
      // lineEnd, and spaces before a line feed end the line there.
      int word = end;
      while (word < length && t[word] == ' ') ++word;
      if (word >= length) break;
      if (t[word] == '\n') {
        next = word + 1;
        break;
      }
      int wordEnd = word;
      while (wordEnd < length && !isBreak(t[wordEnd])) ++wordEnd;
      // The measure runs from the line's start to this word's end. If it is too wide, the next
      // line begins at the word, after the spaces already skipped.
      if (measure(node, font, at, wordEnd) > width) {
        next = word;
        break;
      }
      lineEnd = end = wordEnd;
    }
    add(at, lineEnd);
    at = next;
  }
}

// Every slot is scanned for live children of `id`. Hidden ones are skipped, as are pictures with
// no image, video or shader. `last` is passed by reference, so children gathered through a group
// continue the same sibling chain.
void gatherInto(const Space& space, Tree& tree, int parent, u32 id, i16& last, int groupDepth) {
  for (i32 i = 0; i < space.count && tree.count < kMaxNodes; ++i) {
    Entity& e = space.slots[i];
    if (e.live == 0 || e.parent != id || (!isElement(e.kind) && e.kind != "group"_h)) continue;
    TraceKind trace(e.kind);
    if (e.props.num("hidden"_h, 0) != 0) continue;
    if (e.kind == "picture"_h && e.props.find("image"_h) == nullptr &&
        e.props.find("video"_h) == nullptr && e.props.find("shader"_h) == nullptr) {
      continue;
    }
    if (e.kind == "group"_h) {
      // What is in a group joins the same parent in the group's place.
      if (groupDepth < kMaxGroupDepth) gatherInto(space, tree, parent, e.id, last, groupDepth + 1);
      continue;
    }
    const int at = tree.count++;
    Node& n = tree.nodes[at];
    // The slot is reset because the static tree keeps old nodes.
    n = Node{};
    n.entity = &e;
    n.kind = e.kind;
    n.parent = static_cast<u16>(parent);
    n.depth = static_cast<u8>(tree.nodes[parent].depth + 1);
    if (last < 0) {
      tree.nodes[parent].firstChild = static_cast<u16>(at);
    } else {
      tree.nodes[last].nextSibling = static_cast<u16>(at);
    }
    last = static_cast<i16>(at);
  }
}

// Last to first in breadth order sizes children before the parents that sum them.
void fit(Tree& tree, int axis) {
  for (int i = tree.count - 1; i >= 0; --i) {
    Node& n = tree.nodes[i];
    const i64 natural = naturalSize(tree, n, axis);
    if (modeOn(n, axis) == kFixed) {
      setSize(n, axis, axis == 0 ? n.wantedWidth : n.wantedHeight);
    } else {
      setSize(n, axis, natural);
    }
  }
}

// First to last hands each grown parent's inner size down to its children.
void grow(Tree& tree, int axis) {
  for (int i = 0; i < tree.count; ++i) {
    Node& n = tree.nodes[i];
    if (n.kind != "panel"_h) continue;
    const i64 inner = sizeOn(n, axis) - paddingOn(n, axis);
    if (n.columns > 0) {
      growGrid(tree, n, axis, inner);
      continue;
    }
    const int along = n.row != 0 ? 0 : 1;
    if (axis != along) {
      eachChild(tree, n, [&](Node& c) {
        const u8 mode = modeOn(c, axis);
        // Across the panel's axis, growing children and stretched non-fixed children take the full
        // inner size.
        if (mode == kGrow || (n.align == "stretch"_h && mode != kFixed)) setSize(c, axis, inner);
      });
      continue;
    }
    const int k = childCount(tree, n);
    if (k == 0) continue;
    i64 used = static_cast<i64>(n.gap) * (k - 1);
    u64 growing = 0;
    eachChild(tree, n, [&](Node& c) {
      used += sizeOn(c, axis);
      growing += modeOn(c, axis) == kGrow ? 1 : 0;
    });
    if (growing == 0 || inner - used <= 0) continue;
    // Along the axis, the spare is split evenly among growing children and the remainder is
    // dropped. With inner 300, 200 used and two growers, each gains 50.
    const i64 share = static_cast<i64>(static_cast<u64>(inner - used) / growing);
    eachChild(tree, n, [&](Node& c) {
      if (modeOn(c, axis) == kGrow) setSize(c, axis, sizeOn(c, axis) + share);
    });
  }
}

void layout(const Space& space, Entity& top, Tree& tree, int viewMode) {
  // Reset, with the font named "font" always first in the cache.
  tree.space = &space;
  tree.viewMode = viewMode;
  // Setting the count to 1 forgets every cached font but the default, which is reopened here each
  // layout.
  tree.fontCount = 1;
  tree.fonts[0].name = "font"_h;
  tree.fonts[0].opened =
      parts::openFont(space, "font"_h, viewMode != 0, tree.fonts[0].font) ? 1 : 0;
  tree.count = 1;
  tree.nodes[0] = Node{};
  tree.nodes[0].entity = &top;
  tree.nodes[0].kind = top.kind;

  // Gather breadth first, so parents come before their children.
  for (int i = 0; i < tree.count; ++i) {
    // Nodes appended in this loop are visited later, which gives breadth-first order. Each parent
    // starts its own child chain.
    i16 last = -1;
    gatherInto(space, tree, i, tree.nodes[i].entity->id, last, 0);
  }

  for (int i = 0; i < tree.count; ++i) readNode(tree, tree.nodes[i]);

  // Widths, then the lines they allow, then heights.
  fit(tree, 0);
  grow(tree, 0);
  // Wrapping words break at their final width and others at line feeds, before the height pass
  // reads the line counts.
  for (int i = 0; i < tree.count; ++i) {
    Node& n = tree.nodes[i];
    if (!isWords(n.kind)) continue;
    if (const Font* font = fontFor(tree, n.font)) breakLines(n, *font, n.wrap != 0 ? n.width : 0);
  }
  fit(tree, 1);
  grow(tree, 1);

  // Place, parents before children.
  tree.nodes[0].x = tree.nodes[0].y = 0;
  // A parent is placed before its children, so their positions start from its settled x and y.
  for (int i = 0; i < tree.count; ++i) {
    Node& n = tree.nodes[i];
    if (n.kind != "panel"_h || (n.firstChild & kNone) != 0) continue;
    if (n.columns > 0) {
      placeGrid(tree, n);
    } else {
      placeLine(tree, n);
    }
  }

  // Clipping needs final positions, so it runs last.
  clipAll(tree);
}

}  // namespace vk::ui
