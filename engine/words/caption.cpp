// The caption kind's rows, its words, its pages and the queries other kinds make of it: whether
// a caption still pages, which page it shows, and the bands captions take at the screen's edges.
// Pages are worked out only when the paged text, the shown sound or the screen's shape changes;
// the words for that are read on the stack, so a long conversation takes nothing from the arena.
#include "engine/words/caption.h"

#include <cstring>
#include <new>

#include "engine/core/hash.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/words/coverage.h"
#include "engine/words/font.h"

namespace vk {

using namespace literals;

namespace schema {

// This help text describes the caption kind; the rows below give each property's default and
// range.
constexpr char kCaptionHelp[] =
    "Subtitles: what is said and who says it at the bottom or top of the screen, the same share "
    "of its height on every screen, shrunk to fit their lines and cut or paged when still too "
    "long, with a sound's caption on a line of its own.";

// Number defaults and ranges here match the clamps below in fixed point with 4096 as one. For
// example, 0.05 is 205, 0.86 is 3523 and 0.3 is 1229.
constexpr PropRow kCaptionProps[kCaptionRows] = {
    {"text", kTypeText, 0, 0, "", "", "What is said; none, or only blanks: hidden."},
    {"who", kTypeText, 0, 0, "", "", "Who is saying it, shown before the line."},
    {"edge", kTypeChoice, 0, 0, "bottom|top", "bottom", "Which edge of the screen it keeps to."},
    {"size", kTypeNumber, 0, 0, "", "0.05",
     "A line's height as a share of the screen's height, 0.02 to 0.3."},
    {"lines", kTypeWhole, 0, 0, "", "2", "At most this many lines, 1 to 6."},
    {"line", kTypeText, 0, 0, "", "",
     "The whole line being said (written by a conversation), so its pages stay put as the words "
     "come."},
    {"overflow", kTypeChoice, 0, 0, "cut|page", "cut",
     "What is too long for its lines at 0.6 of its size: cut with an ellipsis, or shown a page "
     "at a time."},
    {"width", kTypeNumber, 0, 0, "", "0.86", "At most this share of the screen's width, 0.2 to 1."},
    {"margin", kTypeNumber, 0, 0, "", "0.05",
     "Kept clear of the screen's edges, as a share of its height, 0 to 0.3."},
    {"colour", kTypeColour, 0, 0, "", "[255, 255, 255]", "The line's colour."},
    {"whoColour", kTypeColour, 0, 0, "", "[255, 220, 140]", "Who's colour."},
    {"back", kTypeColour, 0, 0, "", "[0, 0, 0]", "The box behind the words."},
    {"opacity", kTypeNumber, 0, 0, "", "0.6", "How much the box hides, 0 to 1 (0: no box)."},
    {"style", kTypeChoice, 0, 0, "auto|plain|card|bubble", "auto",
     "How it is drawn: a box, a paper card or a cartoon bubble; auto follows the scene's light."},
    {"soundCaption", kTypeText, 0, 0, "", "",
     "A sound's caption, apart from what is said: door slams shows as [door slams]."},
    {"soundColour", kTypeColour, 0, 0, "", "[170, 205, 255]", "The sound caption's colour."},
    {"soundSeconds", kTypeNumber, 0, 0, "", "0",
     "Seconds a sound caption shows once set; 0: until it changes or goes."},
    {"timed", kTypeFlag, 0, 0, "", "0",
     "1 while the line's words come on the voice's times (written by a conversation)."},
};

}  // namespace schema

namespace {

// Hashes of property names, compared with what the props lookups return.
constexpr u32 kText = "text"_h;
constexpr u32 kWho = "who"_h;
constexpr u32 kLine = "line"_h;
constexpr u32 kOverflow = "overflow"_h;
constexpr u32 kPage = "page"_h;
constexpr u32 kSoundCaption = "soundCaption"_h;
constexpr u32 kSoundSeconds = "soundSeconds"_h;
constexpr u32 kTimed = "timed"_h;
constexpr u32 kNoteOne = 0x266A;
constexpr u32 kNoteTwo = 0x266B;
// Mixing the shown sound's hash into the layout key makes a change of sound lay the pages out
// again.
constexpr u32 kLayoutMix = 0x9E3779B1u;
// A page shows for at least 60 ticks, or 18 ticks a word when that is longer. Two words give 60;
// five give 90.
constexpr int kLeastPageTicks = 60;
constexpr int kTicksAWord = 18;

bool blank(char c) {
  // Only spaces and newlines are blanks; a tab counts as part of a word.
  return c == ' ' || c == '\n';
}

bool blankText(const char* t) {
  if (t == nullptr) return true;
  for (; *t != 0; ++t) {
    if (!blank(*t)) return false;
  }
  return true;
}

bool isNote(u32 code) {
  return code == kNoteOne || code == kNoteTwo;
}

// The font width of `n` bytes, at most 2^31 - 1.
i32 widthOf(const Font& font, const char* p, int n) {
  // This adds the advances of decoded characters and stops at a zero code. Characters without a
  // glyph add nothing.
  const char* end = p + n;
  i64 sum = 0;
  while (p < end) {
    const u32 code = nextCode(p);
    if (code == 0) break;
    const Glyph* g = font.glyph(code);
    if (g != nullptr) sum += g->advance;
  }
  return static_cast<i32>(clamp64(sum, -0x7FFFFFFF, 0x7FFFFFFF));
}

bool endsWithAny(const CaptionWords& w, int k, const char* marks) {
  if (w.length[k] == 0) return false;
  // This looks only at the word's last byte. An empty word never matches.
  return std::strchr(marks, w.buffer[w.start[k] + w.length[k] - 1]) != nullptr;
}

const CaptionState* captionOf(const Space& space, u32 id) {
  const Entity* e = space.find(id);
  // Anything other than a live caption with state gives null.
  if (e == nullptr || e->live == 0 || e->kind != kCaptionKind || e->state == nullptr)
    return nullptr;
  return static_cast<const CaptionState*>(e->state);
}

// The ticks a page is shown at least before the next may follow.
i32 pageTicks(int words) {
  const i32 t = kTicksAWord * words;
  return t > kLeastPageTicks ? t : kLeastPageTicks;
}

}  // namespace

namespace caption {

Sizes sizesOf(const Entity& e, Num aspect) {
  Sizes s;
  // A missing or too-small aspect is replaced by the wide aspect.
  s.aspect = aspect <= kLeastCaptionAspect ? kWideAspect : aspect;
  s.size = static_cast<Num>(clamp64(e.props.num("size"_h, kDefaultCaptionSize), 82, 1229));
  const i64 width = clamp64(e.props.num("width"_h, 3523), 819, kOne);
  s.margin = static_cast<Num>(clamp64(e.props.num("margin"_h, 205), 0, 1229));
  s.lines = static_cast<int>(clamp64(e.props.integer("lines"_h, 2), 1, kMaxCaptionLines));
  const i64 across = 2 * i64{s.aspect};
  const i64 free = across - 4 * i64{s.margin};
  // Room is the smaller of the width share and the space within four margins, and never below 0.2.
  // At aspect 7282 with the defaults, the share is 3523 × 14564 >> 12 = 12526, and the free space
  // is 13744, so room is 12526.
  const i64 share = (width * across) >> 12;
  const i64 room = free < share ? free : share;
  s.room = static_cast<Num>(room > 819 ? room : 819);
  return s;
}

int limitFor(const Font& font, Num room, Num h) {
  // Font units are rounded down to a multiple of 16, and the em is taken as 0.8 of the line's
  // height.
  const i64 units = font.units() & ~15;
  const i64 em = i64{h} * 4 / 5;
  if (em <= 0) return 0;
  // This gives the line width in font units after one line height is kept back. With room 12526, h
  // 205 and 1024 units, it is 12321 × 1024 / 164 = 76931, rounded down to 76928.
  i64 limit = (i64{room} - h) * units / em;
  if (limit > 400 * units) limit = 400 * units;
  if (limit < 0) return 0;
  return static_cast<int>(limit & ~i64{15});
}

int spaceWidth(const Font& font) {
  const Glyph* g = font.glyph(' ');
  return g != nullptr ? g->advance : 0;
}

}  // namespace caption

void CaptionWords::read(const Font& font, const char* who, const char* text, const char* sound,
                        bool ownLine) {
  // Everything is reset before the buffer is refilled. put() drops bytes past kMaxCaptionBytes
  // rather than failing.
  wordCount = lead = textAt = whoAt = soundWords = 0;
  soundOwnLine = 0;
  lineCount = 0;
  int n = 0;
  auto put = [&](char c) {
    if (n < kMaxCaptionBytes) buffer[n++] = c;
  };

  // 1. The sound part.
  if (!blankText(sound)) {
    // Note characters are kept only when the font has both of them.
    const bool notes = font.glyph(kNoteOne) != nullptr && font.glyph(kNoteTwo) != nullptr;
    // Where the notes are left out, the rest is trimmed as if they had never been there.
    const char* from = sound;
    const char* to = sound + std::strlen(sound);
    // This skips blanks and, when notes are dropped, any leading note characters, so trimming
    // works as if they had never been there.
    auto skipNotes = [&](const char* p) {
      while (true) {
        while (p < to && blank(*p)) ++p;
        if (notes || p >= to) return p;
        const char* q = p;
        if (!isNote(nextCode(q))) return p;
        p = q;
      }
    };
    from = skipNotes(from);
    while (to > from && blank(to[-1])) --to;
    if (from < to) {
      const char* q = from;
      const u32 first = nextCode(q);
      // A sound already in brackets or parentheses, or starting with a kept note, is not wrapped.
      // "door slams" becomes "[door slams] ".
      const bool kept = *from == '[' || *from == '(' || (notes && isNote(first));
      if (!kept) put('[');
      // Copy whole characters, leaving out notes the font lacks and trimming what they leave.
      int end = n;
      for (const char* p = from; p < to;) {
        const char* at = p;
        const u32 code = nextCode(p);
        if (code == 0) break;
        if (!notes && isNote(code)) continue;
        while (at < p) put(*at++);
        // end follows the last non-blank byte copied, so blanks left behind by dropped notes at
        // the end are trimmed.
        if (!blank(n > 0 ? buffer[n - 1] : ' ')) end = n;
      }
      n = end;
      if (!kept) put(']');
      put(' ');
    }
  }
  // whoAt marks where the sound part ends and the speaker's name begins.
  whoAt = n;

  // 2. Who, when there is something said.
  if (who != nullptr && who[0] != 0 && !blankText(text)) {
    for (const char* p = who; *p != 0; ++p) put(*p);
    put(':');
    put(' ');
  }
  textAt = n;

  // 3. The text.
  if (text != nullptr) {
    for (const char* p = text; *p != 0 && n < kMaxCaptionBytes; ++p) put(*p);
  }
  buffer[n] = 0;

  // 5. The words.
  soundOwnLine = ownLine && whoAt > 0 ? 1 : 0;
  bool lineFeed = false;
  bool afterSound = false;
  for (int i = 0; i < n;) {
    if (blank(buffer[i])) {
      if (buffer[i] == '\n') lineFeed = true;
      ++i;
      continue;
    }
    const int s = i;
    while (i < n && !blank(buffer[i])) ++i;
    // Words past kMaxCaptionWords are dropped.
    if (wordCount >= kMaxCaptionWords) break;
    const int k = wordCount++;
    start[k] = static_cast<u16>(s);
    length[k] = static_cast<u16>(i - s);
    width[k] = widthOf(font, buffer + s, i - s);
    // A newline forces the next word onto a fresh line. So does the first word after the sound
    // part, when it has its own line.
    const bool firstAfterSound = soundOwnLine != 0 && s >= whoAt && !afterSound;
    if (s >= whoAt) afterSound = true;
    startsLine[k] = (lineFeed && k > 0) || (firstAfterSound && k > 0) ? 1 : 0;
    lineFeed = false;
    // lead counts the sound and speaker words that every page repeats before its text.
    if (s < whoAt) ++soundWords;
    if (s < textAt) ++lead;
  }
}

void CaptionWords::breakRange(int from, int to, int limit, int spaceWidth, int maxLines) {
  // The lines allowed are clamped to between 1 and kMaxCaptionLines.
  if (maxLines > kMaxCaptionLines) maxLines = kMaxCaptionLines;
  if (maxLines < 1) maxLines = 1;
  if (from < lead) from = lead;
  if (to > wordCount) to = wordCount;
  if (to < from) to = from;
  rangeFrom = from;
  rangeTo = to;
  lineCount = 0;
  // The lead words are laid out first, then the walk jumps to `from`, skipping the words between.
  for (int k = lead > 0 ? 0 : from; k < to; k = k + 1 == lead ? from : k + 1) {
    if (k >= lead && k < from) break;  // nothing before the range but the lead
    const bool fresh = lineCount == 0 || startsLine[k] != 0 ||
                       i64{lineWidth[lineCount - 1]} + spaceWidth + width[k] > limit;
    if (!fresh) {
      lineWidth[lineCount - 1] = static_cast<i32>(
          clamp64(i64{lineWidth[lineCount - 1]} + spaceWidth + width[k], 0, 0x7FFFFFFF));
      continue;
    }
    lineFirst[lineCount] = static_cast<u16>(k);
    // A line past the limit is recorded in lineFirst, and lineCount becomes maxLines + 1, which
    // tells callers the range does not fit.
    if (lineCount == maxLines) {
      lineCount = maxLines + 1;
      return;
    }
    lineWidth[lineCount] = width[k];
    ++lineCount;
  }
}

void CaptionWords::breakAt(int limit, int spaceWidth, int maxLines) {
  breakRange(lead, wordCount, limit, spaceWidth, maxLines);
}

int CaptionWords::lineEnd(int i) const {
  // The end is the first word of the next line, or the range's end for the last line.
  return i + 1 < lineCount ? lineFirst[i + 1] : rangeTo;
}

int CaptionWords::nextWord(int k) const {
  // Stepping from the last lead word jumps to the range's first word.
  return k + 1 == lead && rangeFrom > lead ? rangeFrom : k + 1;
}

namespace {

// Splits the paged text into pages of at most "lines" lines at the smallest scale.
void workOutPages(const Space& space, const Entity& e, CaptionState& st, const char* paged,
                  const char* sound) {
  st.pageCount = 0;
  Font font;
  // Without a font there are no pages.
  if (!parts::openFont(space, "font"_h, false, font)) return;
  const caption::Sizes s = caption::sizesOf(e, space.aspect);
  // Pages are measured at the smallest scale, so they hold even when the caption is shrunk as far
  // as it goes.
  const Num h = static_cast<Num>((i64{s.size} * 2 * caption::kSmallestScale) >> 12);
  const int limit = caption::limitFor(font, s.room, h);
  const int gap = caption::spaceWidth(font);
  const int n = s.lines;

  CaptionWords w;
  w.read(font, e.props.text(kWho), paged, sound, n > 1);
  const int count = w.wordCount;
  auto fits = [&](int from, int to) {
    w.breakRange(from, to, limit, gap, n);
    return w.lineCount <= n;
  };

  // Pages start after the lead, which breakRange repeats on each page.
  int first = w.lead;
  int pages = 0;
  while (first < count && pages < kMaxCaptionPages) {
    int end = count;
    // The last allowed page takes all the remaining words. Otherwise k grows to the furthest end
    // that still fits.
    if (pages < kMaxCaptionPages - 1 && !fits(first, count)) {
      int k = first;
      while (k < count && fits(first, k + 1)) ++k;
      if (k == first) {
        end = first + 1;  // a page shows one word at least
      } else {
        const int middle = first + (k - first) / 2;
        end = -1;
        // The break goes after a sentence's end, or failing that a clause mark, in the later half
        // of what fits. With 10 words fitting from word 0, it looks from word 9 down to word 5.
        for (const char* marks : {".!?", ",;:"}) {
          for (int j = k - 1; j >= middle && end < 0; --j) {
            if (endsWithAny(w, j, marks)) end = j + 1;
          }
          if (end >= 0) break;
        }
        if (end < 0) {
          // No punctuation: when the rest would fit on one page, the two share the words.
          end = k;
          if (fits(k, count)) {
            // Words move back to the next page while the first is at least 2 longer. With 10 words
            // and 8 fitting, end goes 8, 7, 6, 5, giving 5 and 5.
            while (end - 1 > first && (end - first) >= (count - end) + 2 && fits(end - 1, count))
              --end;
          }
        }
      }
    }
    // Page starts are byte offsets into the paged text, which is why textAt is subtracted.
    st.pageStarts[pages] = static_cast<u16>(w.start[first] - w.textAt);
    st.pageWords[pages] = static_cast<u16>(end - first);
    ++pages;
    first = end;
  }
  const std::size_t length = std::strlen(paged);
  // A final start past the last page holds the text's length, capped at 65535, so each page's end
  // is the next start.
  st.pageStarts[pages] = static_cast<u16>(length < 65535 ? length : 65535);
  st.pageCount = static_cast<u8>(pages);
  if (pages > 0 && st.page >= pages) st.page = static_cast<u8>(pages - 1);
}

}  // namespace

void captionMake(Space& space, Entity& e) {
  if (e.state == nullptr) return;
  // The state is constructed in the entity's own storage, and the page timer starts at this tick.
  CaptionState& st = *::new (e.state) CaptionState();
  st.pageTick = static_cast<i32>(space.tick);
}

void captionStep(Space& space, Entity& e, u16) {
  if (e.state == nullptr) return;
  CaptionState& st = *static_cast<CaptionState*>(e.state);
  const i32 now = static_cast<i32>(space.tick);

  // 1. The sound.
  const char* sound = e.props.text(kSoundCaption);
  // A blank sound hashes to 0, meaning no sound. Any change of sound restarts its timer.
  const u32 soundHash = blankText(sound) ? 0 : fnv1a(sound, std::strlen(sound));
  if (soundHash != st.soundHash) {
    st.soundHash = soundHash;
    st.soundTick = now;
  }
  // 64 bits: the seconds are any number.
  const i64 soundTicks = i64{e.props.num(kSoundSeconds, 0)} * 60 / 4096;
  // Zero or fewer seconds show the sound for as long as it is set.
  st.soundShows =
      soundHash != 0 && (soundTicks <= 0 || i64{now} - i64{st.soundTick} < soundTicks) ? 1 : 0;

  // 2. Pages only where asked and only for words.
  const char* text = e.props.text(kText);
  // Without paging or words, all paging state is reset, so a later paged text starts fresh.
  if (e.props.name(kOverflow, 0) != kPage || blankText(text)) {
    st.pageCount = 0;
    st.page = 0;
    st.textLength = 0;
    st.textHash = 0;
    st.layoutKey = 0;
    return;
  }

  // 3. A text that only grows keeps its page.
  const std::size_t whole = std::strlen(text);
  const u16 length = static_cast<u16>(whole < 65535 ? whole : 65535);
  u32 hash = 0;
  // A shorter text starts over from the first page.
  if (length < st.textLength) {
    hash = fnv1a(text, length);
    st.page = 0;
    st.pageTick = now;
  } else {
    // The hash of the old length checks whether the old text is still the start. The new bytes
    // then extend that hash, so a growing text keeps its page.
    const u32 kept = fnv1a(text, st.textLength);
    if (kept != st.textHash) {
      st.page = 0;
      st.pageTick = now;
    }
    hash = fnv1a(text + st.textLength, length - st.textLength, kept);
  }
  st.textLength = length;
  st.textHash = hash;

  // 4. The paged text, and its pages when it or the screen changed.
  const char* line = e.props.text(kLine);
  // A line that starts with the text is paged whole, so pages stay put as its words arrive.
  const bool prefix = line != nullptr && std::strncmp(line, text, whole) == 0;
  const char* paged = prefix ? line : text;
  // When the whole text fits the 16-bit length, the hash just taken is reused.
  u32 key = prefix ? fnv1a(line, std::strlen(line)) : length == whole ? hash : fnv1a(text, whole);
  if (st.soundShows != 0) key ^= st.soundHash * kLayoutMix;
  if (key != st.layoutKey || space.aspect != st.layoutAspect) {
    st.layoutKey = key;
    st.layoutAspect = space.aspect;
    workOutPages(space, e, st, paged, st.soundShows != 0 ? sound : nullptr);
  }

  // 5. Turning pages as the words reach them.
  if (st.pageCount == 0) return;
  auto nextReached = [&] {
    // The next page is reached once the text shown runs past its start.
    return st.page + 1 < st.pageCount && whole > st.pageStarts[st.page + 1];
  };
  // With timed words, pages follow the words at once. Otherwise there is at most one step a tick,
  // and only after the page's least time.
  if (e.props.integer(kTimed, 0) != 0) {
    while (nextReached()) {
      ++st.page;
      st.pageTick = now;
    }
  } else if (nextReached() && i64{now} - st.pageTick >= pageTicks(st.pageWords[st.page])) {
    ++st.page;
    st.pageTick = now;
  }
}

namespace parts {

bool captionPaging(const Space& space, u32 id) {
  const CaptionState* st = captionOf(space, id);
  if (st == nullptr || st->pageCount == 0) return false;
  // Paging goes on while pages remain, or while an untimed last page is still within its least
  // time.
  if (st->page + 1 < st->pageCount) return true;
  const Entity* e = space.find(id);
  if (e->props.integer(kTimed, 0) != 0) return false;
  return i64{space.tick} - st->pageTick < pageTicks(st->pageWords[st->page]);
}

bool captionPage(const Space& space, u32 id, int& from, int& to) {
  const CaptionState* st = captionOf(space, id);
  if (st == nullptr || st->pageCount == 0) return false;
  from = st->pageStarts[st->page];
  // The end is the next page's start, or the text's length for the last page.
  to = st->pageStarts[st->page + 1];
  return true;
}

void captionBands(const Space& space, Num& bottom, Num& top) {
  bottom = 0;
  top = 0;
  for (int i = 0; i < space.count; ++i) {
    const Entity& e = space.slots[i];
    if (e.live == 0 || e.kind != kCaptionKind) continue;
    Mat34 placed;
    if (!space.placed(e, placed)) continue;
    const TraceKind trace(kCaptionKind);
    const i64 margin = clamp64(e.props.num("margin"_h, 205), 0, 1229);
    const i64 lines = clamp64(e.props.integer("lines"_h, 2), 1, kMaxCaptionLines);
    const i64 size = clamp64(e.props.num("size"_h, caption::kDefaultCaptionSize), 82, 1229);
    // The band is the margin plus lines and a half at the line size. With defaults of 2 lines,
    // size 205 and margin 205, it is 512 + 205 = 717.
    const Num band = static_cast<Num>(margin + (((lines * 4096 + 2048) * size) >> 12));
    // Anything but "top" keeps to the bottom. Each edge takes the largest band of any caption
    // placed there.
    Num& edge = e.props.name("edge"_h, 0) == "top"_h ? top : bottom;
    if (band > edge) edge = band;
  }
}

}  // namespace parts
}  // namespace vk
