// What posing and stepping an animation machine share: the curves, sampling an animation into
// one pass's accumulator, a state's length and what a state gives to a pass.
#pragma once

#include "engine/art/anim.h"

namespace vk::anim {

// One pose pass's accumulator, one entry for each part value.
struct Gives {
  struct One {
    i32 sum = 0;       // weighted values
    i32 total = 0;     // weights
    i32 heaviest = 0;  // the heaviest single weight
    u32 name = 0;      // and the name it gave
  };
  One of[kMaxPartValues];
};

// A key's curve at u (0..4096) of the way to the next key.
i64 shape(const Machine& m, const Key& key, i64 u);
// Adds an animation at a play position (32 fraction bits of passes) with a weight.
void sample(const Machine& m, const Animation& a, u64 position, Num weight, Gives& gives);
// A state's length in seconds: its animation's, 1 s for a state with nothing, and between
// two blend entries' lengths by the blend value.
Num lengthOf(const Machine& m, const State& s, Num blend);
// The blend entry whose events a blend state raises: the one nearest the blend value, the
// upper one exactly halfway; -1 when none.
int eventEntry(const Machine& m, const State& s, Num blend);
// What a layer's state gives a pose pass at its position and blend value with a weight.
void give(const Machine& m, const Layer& layer, u8 state, u64 position, Num blend, Num weight,
          Gives& gives);

}  // namespace vk::anim
