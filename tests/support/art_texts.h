// Drawing art for tests: a drawing's state on the heap with its last reading, examples of art
// that use the whole language, random and mutated art texts from a caller's seeded generator,
// and a check of the rules every reading must leave the state in. The reader's tests, its
// fuzz target and the drawing's later tests share them.
#pragma once

#include <memory>
#include <random>
#include <string>

#include "engine/art/art_read.h"

namespace fixtures {

// A drawing state, too large for a stack, and the problem of its last reading.
struct Art {
  std::unique_ptr<vk::DrawingState> state = std::make_unique<vk::DrawingState>();
  vk::drawing::Problem problem;

  // Reads the text and keeps its problem.
  const vk::drawing::Problem& read(const char* text);
  // The problem's message, "" for none.
  std::string message() const;
  vk::DrawingState& operator*() const { return *state; }
  vk::DrawingState* operator->() const { return state.get(); }
};

// Art texts that read without a problem and between them use every line, shape, style word
// and paint of the language.
extern const char* const kArtExamples[];
extern const int kArtExampleCount;

// A text of random lines made from the language's words, numbers and path data, with now and
// then a random byte.
std::string randomArt(std::mt19937& random);
// One of the examples, changed a few times: bytes inserted, removed or repeated, numbers made
// huge or malformed, path data, deep part chains, gradients without an end or with thousands
// of stops.
std::string mutatedArt(std::mt19937& random);

// Empty when the state keeps every rule a reading must leave (counts within their capacities,
// a problem that empties the art, every index of a node, shape, segment, point, arc and stop
// inside its array, a segment run that starts with a move), else the first rule broken.
std::string artRulesBroken(const vk::DrawingState& state, const vk::drawing::Problem& problem);

}  // namespace fixtures
