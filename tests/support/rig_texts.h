// Cut-out rig and poses texts for tests: random lines made from the languages' words, and a
// good pair changed a few times. The hostile tests and the rig's fuzz seeds share them.
#pragma once

#include <random>
#include <string>

#include "engine/art/cutout.h"

namespace fixtures {

// A rig text and a poses text of random lines: keywords, view names, part names, numbers
// (some huge) and now and then a random byte.
std::pair<std::string, std::string> randomRigTexts(std::mt19937& random);
// A good rig and poses changed a few times: bytes inserted, removed or repeated, keywords
// dropped in, huge numbers, and many parts, drawings, poses or clips.
std::pair<std::string, std::string> mutatedRigTexts(std::mt19937& random);

// Empty when the tables keep every rule a reading must leave (counts within their caps, every
// index inside its table, parents before their children, boxes in order, depths in range),
// else the first rule broken.
std::string rigRulesBroken(const vk::CutoutRig& rig);

}  // namespace fixtures
