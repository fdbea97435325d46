// Drawing a caption: on a plane just in front of the scene's camera, so it keeps its place and
// size on the screen whatever the camera does; its words centred in lines at its edge, shrunk to
// fit, cut with an ellipsis or showing the current page, over a box, a paper card with a shadow
// or a cartoon bubble with an ink line. Everything it needs comes from the frame's arena.
#include <cstring>
#include <new>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"
#include "engine/words/caption.h"
#include "engine/words/font.h"
#include "engine/words/text.h"

namespace vk {

using namespace literals;

namespace {

constexpr u32 kEllipsis = 0x2026;
constexpr Num kScales[] = {4096, 3686, 3277, 2867, 2458};
constexpr Num kModeZeroScale = 2765;  // 1.35 in 2048ths
constexpr Num kLeastDepth = 1311;     // 0.32 m
constexpr Num kLeastLook = 41;
constexpr Num kBaseline = 3195;  // 0.78 of a line
constexpr Num kSlant = 819;      // the sound's glyphs lean 0.2 across for 1 up
constexpr i16 kWordsBias = -6;
constexpr i16 kBackBias = 6;
constexpr i16 kUnderBias = 7;
constexpr Num kBackDepth = 20;   // behind the words, 1/4096 units
constexpr Num kUnderDepth = 33;  // the card's shadow and the bubble's ink line
constexpr Num kShadowShift = 53;
constexpr Num kJitter = 369;  // 0.09 of a line
constexpr u32 kPointStep = 1013904226u;
constexpr u32 kSecondMix = 0x9E3779B1u;

struct StyleColours {
  u8 words[3];
  u8 who[3];
  u8 sound[3];
  u8 back[3];
  Num opacity;
};

constexpr StyleColours kStyleColours[3] = {
    {{255, 255, 255}, {255, 220, 140}, {170, 205, 255}, {0, 0, 0}, 2458},
    {{34, 28, 26}, {150, 52, 52}, {40, 60, 140}, {236, 226, 200}, 4096},
    {{34, 28, 26}, {190, 36, 52}, {40, 60, 140}, {255, 255, 255}, 4096},
};

bool captionDrawBlankText(const char* t) {
  if (t == nullptr) return true;
  for (; *t != 0; ++t) {
    if (*t != ' ' && *t != '\n') return false;
  }
  return true;
}

// A copy of bytes from..to-1 of `text` in the arena, ended by a zero; null when it has no room.
const char* copyOf(Arena& arena, const char* text, std::size_t from, std::size_t to) {
  auto* out = static_cast<char*>(arena.take(to - from + 1, 1));
  if (out == nullptr) return nullptr;
  std::memcpy(out, text + from, to - from);
  out[to - from] = 0;
  return out;
}

CaptionWords* wordsIn(Arena& arena) {
  void* block = arena.take(sizeof(CaptionWords), 8);
  return block != nullptr ? ::new (block) CaptionWords() : nullptr;
}

// The 32-bit finaliser the card's jitter hashes through.
u32 mixBits(u32 x) {
  x *= 0x85EBCA77u;
  x ^= x >> 15;
  x *= 0xC2B2AE3Du;
  x ^= x >> 13;
  return x;
}

Num jitter(u32 x) {
  return static_cast<Num>((mixBits(x) & 1023) * 8) - 4096;
}

// A point of the plane `depth` behind the words, seen from the eye where (x, y) would be.
Vec3 behind(Num x, Num y, Num depth, Num grow) {
  return {mulNum(x, grow), mulNum(y, grow), -depth};
}

// How much a shape `depth` behind the words grows to line up with them from the eye.
Num growthAt(Num depth, Num planeScale, Num planeDepth) {
  if (planeDepth <= 0) return kOne;
  return static_cast<Num>(kOne + i64{depth} * planeScale / planeDepth);
}

void addFan(Frame& frame, Arena& arena, const Vec3* rim, int count, Vec3 centre, const u8* rgb,
            i16 bias, u8 opacity, const Mat34& placement) {
  Dyn dyn;
  if (!parts::fan(dyn, arena, rim, count, centre, rgb)) return;
  Instance* in = parts::addDyn(frame, dyn, kUnlit, bias);
  if (in == nullptr) return;
  in->opacity = opacity;
  in->placement = placement;
}

}  // namespace

CaptionStyle captionStyle(const Space& space, const Entity& e) {
  CaptionStyle out;
  const u32 style = e.props.name("style"_h, "auto"_h);
  if (style == "card"_h) {
    out.style = 1;
  } else if (style == "bubble"_h) {
    out.style = 2;
  } else if (style == "auto"_h) {
    out.style = space.lightStyle == "cartoon"_h ? 2 : space.lightStyle == "paper"_h ? 1 : 0;
  }
  if (out.style == 2) {
    for (int i = 0; i < space.count; ++i) {
      const Entity& light = space.slots[i];
      if (light.live == 0 || light.kind != "light"_h) continue;
      light.props.rgb("inkColour"_h, out.ink);
    }
  }
  return out;
}

void captionBack(Frame& frame, Arena& arena, const Mat34& placement, const CaptionStyle& style,
                 u32 id, Num w, Num c, Num d, Num h, Num planeScale, Num planeDepth, const u8* back,
                 u8 opacity) {
  const Num u = static_cast<Num>((i64{c} + d) / 2);
  const Num near = growthAt(kBackDepth, planeScale, planeDepth);
  const Num far = growthAt(kUnderDepth, planeScale, planeDepth);
  if (style.style == 1) {
    // Ten points round the card, each nudged its own way by the entity's id.
    const Num across[10] = {-kOne, -1352, 1393, kOne, kOne, kOne, 1270, -1475, -kOne, -kOne};
    const int rows[10] = {0, 0, 0, 0, 1, 2, 2, 2, 2, 1};  // top, middle, bottom
    const i64 reach = i64{kJitter} * h / 4096;
    Vec3 card[10], shadow[10];
    for (int i = 0; i < 10; ++i) {
      const u32 j = static_cast<u32>(i) * kPointStep;
      const Num x = static_cast<Num>((i64{across[i]} * w >> 12) + (reach * jitter(id ^ j) >> 12));
      const Num y0 = rows[i] == 0 ? c : rows[i] == 1 ? u : d;
      const Num y = static_cast<Num>(y0 + (reach * jitter(id ^ (j + kSecondMix)) >> 12));
      card[i] = behind(x, y, kBackDepth, near);
      shadow[i] = behind(x + kShadowShift, y - kShadowShift, kUnderDepth, far);
    }
    const u8 black[3] = {0, 0, 0};
    addFan(frame, arena, shadow, 10, behind(kShadowShift, u - kShadowShift, kUnderDepth, far),
           black, kUnderBias, static_cast<u8>((opacity * 19662) >> 16), placement);
    addFan(frame, arena, card, 10, behind(0, u, kBackDepth, near), back, kBackBias, opacity,
           placement);
    return;
  }
  if (style.style != 2) return;
  // A rounded box: a quarter circle of five points at each corner.
  constexpr Num kCos[5] = {4096, 3784, 2896, 1568, 0};
  const Num half = static_cast<Num>((i64{c} - d) / 2);
  const Num roundest = static_cast<Num>(i64{h} * 2458 >> 12);
  const Num r = roundest < half ? roundest : half;
  const Num cx[4] = {w - r, -w + r, -w + r, w - r};
  const Num cy[4] = {c - r, c - r, d + r, d + r};
  const int sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
  Vec3 bubble[20], ink[20];
  for (int corner = 0; corner < 4; ++corner) {
    for (int k = 0; k < 5; ++k) {
      // Round each corner in turn, anticlockwise: the cosine and sine swap on odd corners.
      const Num a = corner % 2 == 0 ? kCos[k] : kCos[4 - k];
      const Num b = corner % 2 == 0 ? kCos[4 - k] : kCos[k];
      const Num dx = static_cast<Num>(sx[corner] * a), dy = static_cast<Num>(sy[corner] * b);
      const Num x = static_cast<Num>(cx[corner] + (i64{dx} * r >> 12));
      const Num y = static_cast<Num>(cy[corner] + (i64{dy} * r >> 12));
      bubble[corner * 5 + k] = behind(x, y, kBackDepth, near);
      ink[corner * 5 + k] =
          behind(static_cast<Num>(x + (i64{dx} * kUnderDepth >> 12)),
                 static_cast<Num>(y + (i64{dy} * kUnderDepth >> 12)), kUnderDepth, far);
    }
  }
  addFan(frame, arena, ink, 20, behind(0, u, kUnderDepth, far), style.ink, kUnderBias, opacity,
         placement);
  addFan(frame, arena, bubble, 20, behind(0, u, kBackDepth, near), back, kBackBias, opacity,
         placement);
}

void captionDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode) {
  const auto* st = static_cast<const CaptionState*>(e.state);
  if (st == nullptr) return;

  // 1. What is said, and the text its lines are laid out by.
  const char* text = e.props.text("text"_h);
  const bool sound = st->soundShows != 0;
  if (captionDrawBlankText(text) && !sound) return;
  if (text == nullptr) text = "";
  const std::size_t whole = std::strlen(text);
  const char* line = e.props.text("line"_h);
  const char* paged = line != nullptr && std::strncmp(line, text, whole) == 0 ? line : text;
  const char* shown = text;
  const char* layout = paged;
  const bool paging = e.props.name("overflow"_h, 0) == "page"_h && st->pageCount > 0;
  if (paging) {
    const std::size_t length = std::strlen(paged);
    std::size_t from = st->pageStarts[st->page], to = st->pageStarts[st->page + 1];
    if (to > length) to = length;
    if (from > to) from = to;
    layout = copyOf(arena, paged, from, to);
    shown = copyOf(arena, text, from < whole ? from : whole, to < whole ? to : whole);
    if (layout == nullptr || shown == nullptr) return;
  }

  // 2. The font and a camera that looks somewhere.
  Font font;
  if (!parts::openFont(space, "font"_h, false, font)) return;
  const Space::Eye& eye = space.eye;
  const Vec3 look = wrapSub(eye.target, eye.point);
  const Num distance = length(look);
  if (distance <= kLeastLook || eye.halfHeight < 0) return;

  // 3. Sizes.
  caption::Sizes sizes = caption::sizesOf(e, space.aspect);
  Num s = sizes.size;
  if (mode == 0) s = static_cast<Num>((i64{s} * kModeZeroScale) >> 11);
  const int n = sizes.lines;

  // 4. Words.
  const char* soundText = sound ? e.props.text("soundCaption"_h) : nullptr;
  const char* who = e.props.text("who"_h);
  CaptionWords* words = wordsIn(arena);
  if (words == nullptr) return;
  words->read(font, who, shown, soundText, n > 1);
  if (words->wordCount == 0) return;
  CaptionWords* laid = words;
  if (std::strcmp(layout, shown) != 0) {
    CaptionWords* other = wordsIn(arena);
    if (other == nullptr) return;
    other->read(font, who, layout, soundText, n > 1);
    if (other->wordCount >= words->wordCount) laid = other;
  }

  // 5. The largest scale whose lines fit.
  const int gap = caption::spaceWidth(font);
  Num h = 0;
  int limit = 0;
  for (const Num k : kScales) {
    h = static_cast<Num>((i64{k} * 2 * s) >> 12);
    limit = caption::limitFor(font, sizes.room, h);
    laid->breakAt(limit, gap, n);
    if (laid->lineCount <= n) break;
  }
  const int most = paging ? kMaxCaptionLines : n;
  if (laid != words || most != n) words->breakAt(limit, gap, most);

  // 6. Too many lines: the last keeps what fits beside an ellipsis.
  const bool cut = words->lineCount > most;
  const int lines = cut ? most : words->lineCount;
  const char* ellipsis = font.glyph(kEllipsis) != nullptr ? "\xE2\x80\xA6" : "...";
  const i32 ellipsisWidth = static_cast<i32>(font.width(ellipsis));
  int ends[kCaptionLineRecords] = {};
  i64 widths[kCaptionLineRecords] = {};
  for (int i = 0; i < lines; ++i) {
    ends[i] = words->lineEnd(i);
    widths[i] = words->lineWidth[i];
  }
  if (cut) {
    const int i = lines - 1;
    auto widthOf = [&](int end) {
      i64 sum = 0;
      for (int k = words->lineFirst[i]; k != end; k = words->nextWord(k))
        sum += (k == words->lineFirst[i] ? 0 : gap) + words->width[k];
      return sum;
    };
    // Drop words from the end, keeping one, while the ellipsis does not fit.
    int count = 0;
    for (int k = words->lineFirst[i]; k != ends[i]; k = words->nextWord(k)) ++count;
    while (count > 1 && widthOf(ends[i]) + ellipsisWidth > limit) {
      int last = words->lineFirst[i];
      for (int k = words->lineFirst[i], seen = 1; seen < count; k = words->nextWord(k), ++seen)
        last = words->nextWord(k);
      ends[i] = last;
      --count;
    }
    widths[i] = widthOf(ends[i]) + ellipsisWidth;
  }

  // 7. Place the lines.
  const i64 units = font.units();
  const Num em = static_cast<Num>(i64{h} * 4 / 5);
  const Num total = static_cast<Num>(i64{lines} * h + h / 2);
  const bool atTop = e.props.name("edge"_h, 0) == "top"_h;
  const Num top = static_cast<Num>(atTop ? kOne - 2 * i64{sizes.margin}
                                         : -kOne + 2 * i64{sizes.margin} + total);
  const CaptionStyle style = captionStyle(space, e);
  const StyleColours& defaults = kStyleColours[style.style];
  u8 wordsColour[3], whoColour[3], soundColour[3], backColour[3];
  std::memcpy(wordsColour, defaults.words, 3);
  std::memcpy(whoColour, defaults.who, 3);
  std::memcpy(soundColour, defaults.sound, 3);
  std::memcpy(backColour, defaults.back, 3);
  e.props.rgb("colour"_h, wordsColour);
  e.props.rgb("whoColour"_h, whoColour);
  e.props.rgb("soundColour"_h, soundColour);
  e.props.rgb("back"_h, backColour);

  i32 points = 0, triangles = 0, morePoints = 0, moreTriangles = 0;
  font.cost(words->buffer, points, triangles);
  if (cut) font.cost(ellipsis, morePoints, moreTriangles);
  Dyn dyn;
  const bool drawWords =
      dyn.begin(arena, static_cast<int>(clamp64(i64{points} + morePoints, 0, 0xFFFF)),
                static_cast<int>(clamp64(i64{triangles} + moreTriangles, 0, 0xFFFF)));
  i64 widest = 0;
  auto toScreen = [&](i64 fontUnits) { return units > 0 ? fontUnits * em / units : 0; };
  for (int i = 0; i < lines && drawWords; ++i) {
    const i64 lineWidth = toScreen(widths[i]);
    if (lineWidth > widest) widest = lineWidth;
    const Num baseline = static_cast<Num>(top - h / 4 - i64{i} * h - (i64{h} * kBaseline >> 12));
    i64 pen = 0;  // font units from the line's start
    for (int k = words->lineFirst[i]; k != ends[i]; k = words->nextWord(k)) {
      if (k != words->lineFirst[i]) pen += gap;
      const bool soundWord = k < words->soundWords;
      const u8* rgb = soundWord ? soundColour : k < words->lead ? whoColour : wordsColour;
      const Vec3 up = {soundWord ? kSlant : 0, kOne, 0};
      const Num x = static_cast<Num>(-lineWidth / 2 + toScreen(pen));
      char* word = words->buffer + words->start[k];
      const int n2 = words->length[k];
      const char kept = word[n2];
      word[n2] = 0;
      font.draw(dyn, word, {x, baseline, 0}, {kOne, 0, 0}, up, em, rgb);
      word[n2] = kept;
      pen += words->width[k];
    }
    if (cut && i == lines - 1) {
      const Num x = static_cast<Num>(-lineWidth / 2 + toScreen(pen));
      font.draw(dyn, ellipsis, {x, baseline, 0}, {kOne, 0, 0}, {0, kOne, 0}, em, wordsColour);
    }
  }

  // 8. The plane just in front of the camera, one unit half the screen's height.
  const Num nearer = static_cast<Num>(clamp64(i64{eye.nearDistance} * 5 / 4, 0, kNumMax));
  const Num depth = nearer > kLeastDepth ? nearer : kLeastDepth;
  // Rounded to the nearest, not cut: the plane's scale holds only some nine bits, and a cut
  // would move the words on the screen as the camera turned.
  auto share = [&](i64 v) {
    const i64 q = (v * depth + (v < 0 ? -distance / 2 : distance / 2)) / distance;
    return static_cast<Num>(clamp64(q, -kNumMax, kNumMax));
  };
  const Num planeScale = share(eye.halfHeight) > 0 ? share(eye.halfHeight) : 0;
  const Vec3 ahead = {share(look.x), share(look.y), share(look.z)};
  auto scaledBy = [&](Num a) { return static_cast<Num>((i64{a} * planeScale + 2048) >> 12); };
  Mat34 plane;
  const Vec3 axes[3] = {eye.right, eye.up, eye.back};
  for (int c = 0; c < 3; ++c) {
    plane.m[c] = scaledBy(axes[c].x);
    plane.m[3 + c] = scaledBy(axes[c].y);
    plane.m[6 + c] = scaledBy(axes[c].z);
  }
  plane.t = wrapAdd(eye.point, ahead);
  const Mat34 placement = inverse(space.drawPlacement) * plane;

  // 9. The back.
  const Num opacity =
      static_cast<Num>(clamp64(e.props.num("opacity"_h, defaults.opacity), 0, kOne));
  if (opacity > 0 && drawWords) {
    const u8 alpha = static_cast<u8>((opacity * 255) >> 12);
    const Num w = static_cast<Num>(widest / 2 + h / 2);
    const Num bottom = top - total;
    if (style.style == 0) {
      Dyn box;
      if (box.begin(arena, 4, 2)) {
        const Num grow = growthAt(kBackDepth, planeScale, depth);
        box.quad(behind(-w, bottom, kBackDepth, grow), behind(w, bottom, kBackDepth, grow),
                 behind(w, top, kBackDepth, grow), behind(-w, top, kBackDepth, grow), backColour,
                 backColour);
        if (Instance* in = parts::addDyn(frame, box, kUnlit, kBackBias)) {
          in->opacity = alpha;
          in->placement = placement;
        }
      }
    } else {
      captionBack(frame, arena, placement, style, e.id, w, top, bottom, h, planeScale, depth,
                  backColour, alpha);
    }
  }

  // 10. The words.
  if (!drawWords || dyn.faceCount == 0) return;
  if (Instance* in = parts::addDyn(frame, dyn, kUnlit, kWordsBias)) in->placement = placement;
}

}  // namespace vk
