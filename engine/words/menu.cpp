// The menu kind: presses move the choice once the menu is more than half shown; the row and
// the column glide to the choice every tick; one mesh draws the categories and the chosen
// category's items.
#include "engine/words/menu.h"

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/pad.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/words/font.h"

namespace vk {

using namespace literals;

namespace schema {

// Shown as the kind's description; the rows below are name, type, choices, default and help.
constexpr char kMenuHelp[] =
    "A console-style menu: a row of categories and, under the chosen one, a column of its "
    "items, moved with the pad's arrows and chosen with select.";

// The array's length is fixed by kMenuRows, and the items and actions rows line up with kItemsKeys
// and kActionsKeys by category.
constexpr PropRow kMenu[kMenuRows] = {
    {"categories", kTypeTexts, 0, 0, "", "", "The categories, along; at most the first 8 count."},
    {"items0", kTypeTexts, 0, 0, "", "", "The items of category 0, down."},
    {"items1", kTypeTexts, 0, 0, "", "", "The items of category 1, down."},
    {"items2", kTypeTexts, 0, 0, "", "", "The items of category 2, down."},
    {"items3", kTypeTexts, 0, 0, "", "", "The items of category 3, down."},
    {"items4", kTypeTexts, 0, 0, "", "", "The items of category 4, down."},
    {"items5", kTypeTexts, 0, 0, "", "", "The items of category 5, down."},
    {"items6", kTypeTexts, 0, 0, "", "", "The items of category 6, down."},
    {"items7", kTypeTexts, 0, 0, "", "", "The items of category 7, down."},
    {"actions0", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 0 hands on, by position."},
    {"actions1", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 1 hands on, by position."},
    {"actions2", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 2 hands on, by position."},
    {"actions3", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 3 hands on, by position."},
    {"actions4", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 4 hands on, by position."},
    {"actions5", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 5 hands on, by position."},
    {"actions6", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 6 hands on, by position."},
    {"actions7", kTypeNames, 0, 0, "", "",
     "What choosing each item of category 7 hands on, by position."},
    {"gap", kTypeNumber, 0, 0, "", "0.62", "Metres between categories."},
    {"size", kTypeNumber, 0, 0, "", "0.11", "The categories' size (metres to an em)."},
    {"itemSize", kTypeNumber, 0, 0, "", "0.085", "The items' size (metres to an em)."},
    {"itemGap", kTypeNumber, 0, 0, "", "0.17", "Metres between items."},
    {"colour", kTypeColour, 0, 0, "", "[235, 235, 240]", "The words' colour."},
    {"font", kTypeChoice, 0, 0, "", "font", "The font asset."},
    {"appear", kTypeNumber, 0, 0, "", "0", "When it comes, in scene seconds."},
    {"fadeIn", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to come."},
    {"until", kTypeNumber, 0, 0, "", "", "When it goes, in scene seconds; none: it stays."},
    {"fadeOut", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to go."},
    {"bias", kTypeWhole, 0, 0, "", "-8", "Drawing-order nudge on screens without a depth buffer."},
};

}  // namespace schema

namespace {

// Indexed by category, so category c reads its items from "items<c>".
constexpr u32 kItemsKeys[kMenuCategories] = {"items0"_h, "items1"_h, "items2"_h, "items3"_h,
                                             "items4"_h, "items5"_h, "items6"_h, "items7"_h};
constexpr u32 kActionsKeys[kMenuCategories] = {"actions0"_h, "actions1"_h, "actions2"_h,
                                               "actions3"_h, "actions4"_h, "actions5"_h,
                                               "actions6"_h, "actions7"_h};

constexpr u16 kSelect = kPadA;
constexpr Num kGap = 2540;       // 0.62 m
constexpr Num kSize = 451;       // 0.11 m
constexpr Num kItemSize = 348;   // 0.085 m
constexpr Num kItemGap = 696;    // 0.17 m
// In mode 0 every size and gap is multiplied by 5530/4096.
constexpr i64 kModeZero = 5530;  // about 1.35
constexpr int kMenuDefaultBias = -8;

i64 magnitude(i64 v) {
  return v < 0 ? -v : v;
}

// Categories past kMenuCategories are ignored, so every category index stays inside the key tables
// and the state's arrays.
int categories(const Entity& e) {
  const int n = e.props.texts("categories"_h);
  return n < kMenuCategories ? n : kMenuCategories;
}

// Clamps instead of wrapping when a product leaves the range of Num.
Num toNum(i64 v) {
  return static_cast<Num>(clamp64(v, -kNumMax, kNumMax));
}

}  // namespace

// Resets the state to MenuState's own defaults each time it is made.
void menuMake(Space&, Entity& e) {
  if (e.state != nullptr) *static_cast<MenuState*>(e.state) = MenuState{};
}

void menuStep(Space& space, Entity& e, u16 pressed) {
  auto* s = static_cast<MenuState*>(e.state);
  if (s == nullptr) return;
  const int n = categories(e);
  // With no categories there is no input and no scrolling at all.
  if (n == 0) return;
  // Presses count only once the menu is more than half shown, so a menu that is fading in or out
  // ignores them.
  if (parts::shown(space, e) > kOne / 2) {
    if ((pressed & kPadRight) != 0) s->category = s->category + 1 < n - 1 ? s->category + 1 : n - 1;
    if ((pressed & kPadLeft) != 0) s->category = s->category - 1 > 0 ? s->category - 1 : 0;
    // The clamp also catches a stored category that lies beyond a category list that has since
    // been shortened.
    s->category = static_cast<i32>(clamp64(s->category, 0, n - 1));
    const int c = s->category;
    const int m = e.props.texts(kItemsKeys[c]);
    // An empty category keeps item 0, so the item index is never negative.
    const int last = m - 1 > 0 ? m - 1 : 0;
    if ((pressed & kPadDown) != 0) s->item[c] = s->item[c] + 1 < last ? s->item[c] + 1 : last;
    if ((pressed & kPadUp) != 0) s->item[c] = s->item[c] - 1 > 0 ? s->item[c] - 1 : 0;
    s->item[c] = static_cast<i32>(clamp64(s->item[c], 0, last));
    // Select does nothing when the chosen category has no items.
    if ((pressed & kSelect) != 0 && m > 0) {
      // An item without an action hands on nothing, so another's request stands.
      const u32 action = e.props.nameAt(kActionsKeys[c], s->item[c], 0);
      if (action != 0) space.goRequest = action;
    }
  }
  // Moves 737/4096, about 18%, of the remaining distance each tick: heading from 0 toward category
  // 1 (4096), the first tick gives 737.
  s->categoryScroll = toNum(
      s->categoryScroll + (static_cast<i64>(s->category) * kOne - s->categoryScroll) * 737 / 4096);
  // Keeps 80% of the old scroll and adds 20% of item * 4096, which settles exactly on item * 4096.
  // Every category's column keeps easing, not only the chosen one.
  for (int i = 0; i < n; ++i)
    s->itemScroll[i] = toNum(static_cast<i64>(s->itemScroll[i]) * 3277 / 4096 +
                             static_cast<i64>(s->item[i]) * 819);
}

void menuDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  const auto* s = static_cast<const MenuState*>(e.state);
  const int n = categories(e);
  const Num shown = parts::shown(space, e);
  if (s == nullptr || n == 0 || shown <= 0) return;
  Font font;
  if (!parts::openFont(space, e.props.name("font"_h, "font"_h), mode != 0, font)) return;
  const int c = static_cast<int>(clamp64(s->category, 0, n - 1));
  const u32 itemsKey = kItemsKeys[c];
  const int m = e.props.texts(itemsKey);

  // The costs are summed in 64 bits and checked against kMaxDynRoom before being narrowed to int.
  i64 points = 0, triangles = 0;
  auto add = [&](const char* words) {
    i32 p = 0, t = 0;
    font.cost(words, p, t);
    points += p;
    triangles += t;
  };
  for (int i = 0; i < n; ++i) add(e.props.text("categories"_h, i));
  for (int i = 0; i < m; ++i) add(e.props.text(itemsKey, i));
  // Nothing is drawn when the text costs nothing or needs more room than a Dyn allows.
  if (triangles == 0 || points > kMaxDynRoom || triangles > kMaxDynRoom) return;
  Dyn dyn;
  if (!dyn.begin(arena, static_cast<int>(points), static_cast<int>(triangles))) return;

  const i64 k = mode != 0 ? kOne : kModeZero;
  const i64 gap = (e.props.num("gap"_h, kGap) * k) >> 12;
  const i64 size = (e.props.num("size"_h, kSize) * k) >> 12;
  const i64 itemSize = (e.props.num("itemSize"_h, kItemSize) * k) >> 12;
  const i64 itemGap = (e.props.num("itemGap"_h, kItemGap) * k) >> 12;
  // This colour stays when "colour" is not set.
  u8 colour[3] = {235, 235, 240};
  e.props.rgb("colour"_h, colour);
  const Vec3 right = {kOne, 0, 0}, up = {0, kOne, 0};

  for (int i = 0; i < n; ++i) {
    // d is this category's distance from the scroll, in categories; t is 1 at the focus and 0 at
    // one category or more away.
    const i64 d = static_cast<i64>(i) * kOne - s->categoryScroll;
    const i64 t = clamp64(kOne - magnitude(d), 0, kOne);
    u8 lit[3];
    // Brightness is shown * (0.58t + 0.42): full at the focus and 42% elsewhere.
    parts::scaled(colour, toNum((shown * (((t * 2376) >> 12) + 1720)) >> 12), lit);
    // The row slides so that the scroll position sits on the origin.
    const Num at = toNum((d * gap) >> 12);
    // The focused category is drawn at full size and the others at 0.8 of it.
    const Num em = toNum((size * (((t * 819) >> 12) + 3277)) >> 12);
    // A failed draw abandons the whole mesh, including categories already written.
    if (!font.draw(dyn, e.props.text("categories"_h, i), {at, 0, 0}, right, up, em, lit)) return;
  }
  for (int i = 0; i < m; ++i) {
    const i64 d = static_cast<i64>(i) * kOne - s->itemScroll[c];
    const i64 w = clamp64(kOne - magnitude(d), 0, kOne);
    // Items dim by 0.18 for each item of distance and disappear at about 5.6 items away.
    const i64 fade = clamp64(kOne - ((magnitude(d) * 737) >> 12), 0, kOne);
    u8 lit[3];
    parts::scaled(colour, toNum((shown * (((w * 2540) >> 12) + 1556) * fade) >> 24), lit);
    // Items before the chosen one go above the row at (0.75 - d) gaps; the chosen one and those
    // after it go below at (d + 1.3) gaps. For example, d = 0 is 1.3 gaps down and d = -1 is 1.75
    // gaps up.
    const i64 y = d < 0 ? ((3072 - d) * itemGap) >> 12 : -(((d + 5325) * itemGap) >> 12);
    // The chosen item is drawn 1.15 times its size.
    const Num em = toNum((itemSize * (((w * 614) >> 12) + 4096)) >> 12);
    // The column starts a little right of the origin, 82 in Num units.
    if (!font.draw(dyn, e.props.text(itemsKey, i), {82, toNum(y), 0}, right, up, em, lit)) return;
  }
  const i16 bias =
      static_cast<i16>(clamp64(e.props.integer("bias"_h, kMenuDefaultBias), -32768, 32767));
  parts::addDyn(frame, dyn, kUnlit | kAdditive, bias);
}

}  // namespace vk
