// How numbers become words: hundredths rounded, a point only when they are not whole, a
// second decimal only when it is not 0. Scripts' words and joins, and numbers written into
// a `text` property, all use this one form, so every screen shows a number alike.
#pragma once

#include "engine/core/fixed.h"

namespace vk::script {

// The longest text, "-524287.99", with its zero byte.
constexpr int kNumberTextBytes = 11;

// Writes the number's text and a zero byte into out; returns the text's length.
int numberText(Num v, char (&out)[kNumberTextBytes]);

}  // namespace vk::script
