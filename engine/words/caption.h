// The "caption" kind: subtitles at the bottom or top of the screen, the same share of its height
// on every shape, wrapped to its width and shrunk to fit their lines; what still does not fit is
// cut with an ellipsis or shown a page at a time. A sound's caption can stand on its own line
// above the words. Conversations feed a caption a word at a time and wait for its last page;
// cameras keep clear the bands captions take (`vk::parts::captionBands`, engine/words/coverage.h).
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;
struct Font;
struct Mat34;

namespace schema {
constexpr int kCaptionRows = 18;
extern const char kCaptionHelp[];
extern const PropRow kCaptionProps[kCaptionRows];
}  // namespace schema

// The kind's id: its name hashed.
constexpr u32 kCaptionKind = fnv1a("caption");

constexpr int kMaxCaptionPages = 24;
constexpr int kMaxCaptionWords = 160;
// Bytes of sound, who and text a caption shows, its zero besides.
constexpr int kMaxCaptionBytes = 1021;
// Lines a caption shows at most, and line records its breaking keeps (one past the most, for
// the line that did not fit, and room besides).
constexpr int kMaxCaptionLines = 6;
constexpr int kCaptionLineRecords = 9;

struct CaptionState {
  u16 textLength = 0;  // of "text" when last seen
  u32 textHash = 0;    // FNV-1a of it
  u32 layoutKey = 0;   // of the paged text, mixed with the shown sound
  i32 layoutAspect = 0;
  u8 pageCount = 0;  // 0: no pages
  u8 page = 0;
  i32 pageTick = 0;  // when the current page was shown
  // Each page's first byte in the paged text, then the paged text's length.
  u16 pageStarts[kMaxCaptionPages + 1] = {};
  u16 pageWords[kMaxCaptionPages] = {};
  u32 soundHash = 0;  // of "soundCaption", 0 when none or blank
  i32 soundTick = 0;  // when it was set
  u8 soundShows = 0;
};

// The words of one caption: its sound part, who part and text one after another in one buffer,
// split into words with their widths, and after breaking, its lines.
struct CaptionWords {
  char buffer[kMaxCaptionBytes + 3] = {};
  u16 start[kMaxCaptionWords] = {};
  u16 length[kMaxCaptionWords] = {};
  i32 width[kMaxCaptionWords] = {};  // font units
  u8 startsLine[kMaxCaptionWords] = {};
  i32 wordCount = 0;
  i32 lead = 0;    // words before the text: the sound's and who's
  i32 textAt = 0;  // the text's offset in the buffer
  i32 whoAt = 0;   // the who part's offset, where the sound part ends
  i32 soundWords = 0;
  u8 soundOwnLine = 0;
  // After breaking: each line's first word, then the first word that was not placed.
  u16 lineFirst[kCaptionLineRecords] = {};
  i32 lineWidth[kCaptionLineRecords] = {};
  i32 lineCount = 0;  // one more than allowed when the words did not fit
  i32 rangeFrom = 0;  // the text's words broken: rangeFrom..rangeTo-1
  i32 rangeTo = 0;

  void read(const Font& font, const char* who, const char* text, const char* sound,
            bool soundOwnLine);
  // Breaks every word into lines of at most `limit` font units.
  void breakAt(int limit, int spaceWidth, int maxLines);
  // As breakAt, for the words before the text and the text's words from..to-1 only.
  void breakRange(int from, int to, int limit, int spaceWidth, int maxLines);
  // Line i's words run from lineFirst[i] by nextWord up to lineEnd(i).
  int lineEnd(int i) const;
  int nextWord(int k) const;
};

namespace caption {

constexpr Num kDefaultCaptionSize = 205;  // 0.05 of the screen's height
constexpr Num kSmallestScale = 2458;      // 0.6
constexpr Num kLeastCaptionAspect = 204;  // and below, taken as 16:9
constexpr Num kWideAspect = 7282;

// A caption's sizes in screen units (the screen 2 high and 2a wide; 4096 a unit).
struct Sizes {
  Num aspect = kWideAspect;
  Num size = kDefaultCaptionSize;  // a line's height as a share of the screen's height
  Num margin = 205;
  Num room = 0;  // across
  int lines = 2;
};
Sizes sizesOf(const Entity& e, Num aspect);
// The longest line in font units for lines `h` high: a multiple of 16.
int limitFor(const Font& font, Num room, Num h);
int spaceWidth(const Font& font);

}  // namespace caption

void captionMake(Space& space, Entity& e);
void captionStep(Space& space, Entity& e, u16 pressed);
void captionDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);

// How a caption is drawn: 0 plain, 1 card, 2 bubble, with the ink of a bubble's outline.
struct CaptionStyle {
  int style = 0;
  u8 ink[3] = {24, 18, 28};
};
CaptionStyle captionStyle(const Space& space, const Entity& e);
// A card or bubble back behind the words, in the words' plane.
void captionBack(Frame& frame, Arena& arena, const Mat34& placement, const CaptionStyle& style,
                 u32 id, Num halfWidth, Num top, Num bottom, Num lineHeight, Num planeScale,
                 Num planeDepth, const u8* back, u8 opacity);

namespace parts {

// True while a live caption of that id still has a page to show.
bool captionPaging(const Space& space, u32 id);
// The byte range of a paging caption's current page within its paged text.
bool captionPage(const Space& space, u32 id, int& from, int& to);

}  // namespace parts
}  // namespace vk
