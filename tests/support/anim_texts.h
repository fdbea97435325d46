// Animation machines for tests: a host of three parts ("arm", "leg", "face", whose "angle" and
// "x" are numbers and "picture" a name), and a check of the rules every reading must leave a
// machine in. The reader's tests and its fuzz target share them.
#pragma once

#include <string>

#include "engine/art/anim.h"

namespace fixtures {

// The three-part host; its `own` answers the names every kind has and "size".
const vk::anim::Target& threeParts();

// Empty when the machine keeps every rule a reading must leave (counts within their caps,
// every index inside its array, a track's keys and a layer's states and transitions inside
// their arrays, times going up), else the first rule broken. After a failed read (`problem`
// not null) only the counts are checked.
std::string machineRulesBroken(const vk::anim::Machine& m, const char* problem);

}  // namespace fixtures
