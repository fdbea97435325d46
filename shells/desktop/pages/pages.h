// The pages layer: HTML and CSS pages that scenes request as surfaces, laid out by the page
// engine, drawn in software into RGBA pixels for the renderer, filled from the requesting
// entity's properties, and pressed by taps. The shell adds the typefaces at start-up; the
// renderer paints each frame's requests and then sweeps; the suite's taps reach `pressAt`
// through `vk::pagePresses`. One recursive lock guards the whole layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/frame.h"

namespace zoket::pages {

// A page's picture as the renderer reads it.
struct Painted {
  // width x height premultiplied RGBA rows from the top, no padding; valid until the next call
  // into the pages layer.
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Changed pictures this document has produced: 0 for a new document, then +1 each.
  std::int32_t serial = 0;
  // The rectangle the last changed picture may have changed.
  std::int32_t dirtyX = 0, dirtyY = 0, dirtyWidth = 0, dirtyHeight = 0;
  // The number of the document it shows, unique in the process: a new document's first
  // picture has serial 1 like the last one's, and this tells them apart.
  std::int32_t document = 0;
};

struct Usage {
  std::int32_t pages = 0;          // kept
  std::int64_t pixels = 0;         // width x height summed over the kept pages
  std::int64_t framesPainted = 0;  // paints whose picture changed
};

// A TrueType face for pages, under `family`; bytes that are not a face it can read are dropped.
void addFont(const std::string& family, std::vector<std::uint8_t> bytes, bool bold, bool italic);
// Whether any face was added: no page is painted before.
bool hasFonts();
// The page's picture, or null when there is nothing to show: no text, no fonts, a text that is
// not a page, or a page that has drawn nothing yet.
const Painted* paint(const vk::Page& page);
// Ages every kept page by one sweep; a page not painted for 91 sweeps in a row is dropped.
void sweep();
// The "press" words of the element under (x, y), fractions of the page's width and height
// from its top left, or of the nearest element above it that has some; the page then sees
// that element pressed for 0.15 s of its time. Empty, and nothing pressed, when none.
std::string pressAt(std::uint32_t page, float x, float y);
// What the page engine complained of while making or painting the page, at most 20, oldest
// first; also why a text could not be made into a page.
std::vector<std::string> problems(std::uint32_t page);
// The names a page text fills from its entity's properties. Takes no lock and keeps nothing.
std::vector<std::string> fields(const char* text, std::uint32_t length);
Usage usage();
// Drops every kept page and zeroes the frames painted.
void reset();

// The suite's hook into the pages: presses the page at (x, y) (4096 the whole width or
// height) and copies at most capacity - 1 bytes of its words and a zero; false when nothing
// was pressed.
bool pressedHere(void* context, std::uint32_t page, vk::Num x, vk::Num y, char* out, int capacity);

}  // namespace zoket::pages
