// Animation machines for tests: a host of three parts ("arm", "leg", "face", whose "angle" and
// "x" are numbers and "picture" a name), and a check of the rules every reading must leave a
// machine in. The reader's tests and its fuzz target share them.
#pragma once

#include <random>
#include <string>

#include "engine/art/anim.h"

namespace fixtures {

// The three-part host; its `own` answers the names every kind has and "size".
const vk::anim::Target& threeParts();

// A number word: small, a fraction, a half below zero, a large whole, up to 40 digits, or a
// whole part past the largest number with a fraction.
std::string randomNumber(std::mt19937& random);
// Up to 29 lines of 1 to `mostWords` words, each one of `words`, a number or now and then a
// random byte, ended by a blank (with `commas`, now and then a comma).
std::string randomWordLines(std::mt19937& random, const char* const* words, size_t count,
                            int mostWords, bool commas);

// An animations text and a machine text of random lines made from the languages' words,
// names of the three-part host, numbers (some huge) and now and then a random byte.
std::pair<std::string, std::string> randomAnimTexts(std::mt19937& random);
// A good pair of texts changed a few times: bytes inserted, removed or repeated, keywords
// dropped in, thousands of keys, states, layers or listeners, huge numbers, and expressions
// of 240 and 241 characters.
std::pair<std::string, std::string> mutatedAnimTexts(std::mt19937& random);

// Empty when the machine keeps every rule a reading must leave (counts within their caps,
// every index inside its array, a track's keys and a layer's states and transitions inside
// their arrays, times going up), else the first rule broken. After a failed read (`problem`
// not null) only the counts are checked.
std::string machineRulesBroken(const vk::anim::Machine& m, const char* problem);

}  // namespace fixtures
