// Posing an animation machine from its snapshot: each animation samples its keys through
// their curves, blend states mix their entries, layers crossfade by smoothstep and mix into
// or add onto the host's own values. Every product is an engine product formed in 64 bits.
#include "engine/art/anim_run.h"

namespace vk::anim {
namespace {

// Product of two values with 12 fraction bits: the full product is formed in 64 bits and the shift
// drops the extra 12, so times(2048, 2048) gives 1024, a half squared.
i64 times(i64 a, i64 b) {
  return (a * b) >> 12;
}

// u²(12u − 7u² − 4) in fixed point: 0 at u = 0 and kOne at u = kOne, but below 0 while 12u − 4 is
// negative; at u = kOne/4 it gives about −0.09 of kOne, a dip backward before the move.
i64 anticipate(i64 u) {
  return times(times(u, u), 12 * u - 7 * times(u, u) - 4 * kOne);
}

// One axis of a cubic Bezier from 0 to kOne: 3(1−s)²s·p1 + 3(1−s)s²·p2 + s³.
i64 bezierAxis(i64 s, i64 p1, i64 p2) {
  const i64 r = kOne - s;
  return times(times(3 * times(r, r), s), p1) + times(times(3 * times(r, s), s), p2) +
         times(times(s, s), s);
}

}  // namespace

// Eases u, the share of the way from a key to the next, into the share of the value change to
// apply. Linear passes u through unclamped. Hold gives 0, so the key's own value stays until the
// next key. The other curves clamp u into [0, kOne] first.
i64 shape(const Machine& m, const Key& key, i64 u) {
  if (key.curve == kLinear) return u;
  if (key.curve == kHold) return 0;
  if (u <= 0) return 0;
  if (u >= kOne) return kOne;
  switch (key.curve) {
    case kIn:
      return times(u, u);
    case kOut:
      return times(u, 2 * kOne - u);
    case kInOut:
      // Smoothstep 3u² − 2u³: flat at both ends, exactly half at u = kOne/2.
      return times(times(u, u), 3 * kOne - 2 * u);
    case kAnticipate:
      return anticipate(u);
    case kOvershoot:
      // Anticipate mirrored in time and value, so the curve rises past kOne near the end before
      // settling.
      return kOne - anticipate(kOne - u);
    case kSpring: {
      const Angle angle = static_cast<Angle>(40 * u);
      // Envelope (1 − 6u/16) raised to the 16th power by the four squarings below; at u = kOne the
      // base is 10/16 and the power about 0.0005, so the swing has all but died by the end.
      i64 decay = kOne - 6 * u / 16;
      for (int i = 0; i < 4; ++i) decay = times(decay, decay);
      return kOne - times(sin(angle + 16384) + times(1565, sin(angle)), decay);
    }
    case kBezier: {
      // A bezier index past the table falls back to linear.
      if (key.bezier >= m.bezierCount) return u;
      const Bezier& b = m.beziers[key.bezier];
      i64 low = 0, high = kOne;
      // Binary search for the s whose x is u. x(s) never falls because reading clamps x1 and x2
      // into [0, kOne]. Fourteen halvings shrink the bracket by 16384.
      for (int i = 0; i < 14; ++i) {
        const i64 middle = (low + high) / 2;
        if (bezierAxis(middle, b.x1, b.x2) >= u)
          high = middle;
        else
          low = middle;
      }
      // y is taken at the bracket's midpoint; y1 and y2 are unclamped, so overshooting curves may
      // leave [0, kOne].
      return bezierAxis((low + high) / 2, b.y1, b.y2);
    }
    default:
      return u;
  }
}

// Adds one animation at position into gives, scaled by weight. The high 32 bits of position count
// whole passes and the low 32 bits are the fraction of the current pass. Numeric values gather a
// weighted sum and a total weight; named values gather a vote for the heaviest.
void sample(const Machine& m, const Animation& a, u64 position, Num weight, Gives& gives) {
  if (weight <= 0) return;
  const u64 pass = position >> 32;
  u64 fraction = position & 0xFFFFFFFFu;
  i64 t = 0;
  if (a.mode == kOnce && pass >= 1) {
    t = a.length;
  } else {
    // Odd pingpong passes run backward: a fraction of 0x40000000 becomes 0xC0000000, and a
    // fraction of 0 becomes 2^32, so t reaches the full length.
    if (a.mode == kPingpong && (pass & 1)) fraction = (u64{1} << 32) - fraction;
    // Animations of different lengths sampled at one position each sit at the same share of their
    // own length.
    t = static_cast<i64>((fraction * static_cast<u64>(a.length)) >> 32);
  }
  for (int i = 0; i < a.trackCount; ++i) {
    const Track& track = m.tracks[a.firstTrack + i];
    if (track.keyCount < 1 || track.partValue < 0 || track.partValue >= m.partValueCount) continue;
    const Key* keys = m.keys + track.firstKey;
    // j ends at the last key whose time is at most t, or at 0 before every key; this needs the
    // rising key times reading enforces.
    int j = 0;
    while (j + 1 < track.keyCount && keys[j + 1].time <= t) ++j;
    Gives::One& one = gives.of[track.partValue];
    // Named values are not interpolated: each animation votes its weight for its key's name. The
    // strict test keeps the first of equal votes. Total still grows, so fold can require half
    // weight.
    if (m.partValues[track.partValue].named) {
      one.total = wrapAdd(one.total, weight);
      if (weight > one.heaviest) {
        one.heaviest = weight;
        one.name = static_cast<u32>(keys[j].value);
      }
      continue;
    }
    i64 value = keys[j].value;
    if (j + 1 < track.keyCount && t > keys[j].time) {
      const i64 span = static_cast<i64>(keys[j + 1].time) - keys[j].time;
      // Equal key times give u = kOne. Keys at 100 and 300 with t = 150 give u = kOne/4.
      i64 u = span > 0 ? (t - keys[j].time) * kOne / span : kOne;
      u = u < 0 ? 0 : u > kOne ? kOne : u;
      value += times(shape(m, keys[j], u), static_cast<i64>(keys[j + 1].value) - keys[j].value);
    }
    // sum holds weight-scaled values and total the weight given; fold mixes by what total leaves
    // rather than dividing.
    one.sum = wrapAdd(one.sum, static_cast<i32>(times(value, weight)));
    one.total = wrapAdd(one.total, weight);
  }
}

namespace {

// Where a blend value falls among a blend state's entries: the lower entry and the share of
// the way to the next (0 when it plays alone).
struct Between {
  int entry;
  Num share;
};

// Locates blend among entries whose at values reading keeps strictly rising. Outside their range,
// the end entry plays alone. Inside, the scan stops at the pair around blend, never past the
// next-to-last entry.
Between between(const Machine& m, const State& s, Num blend) {
  const BlendEntry* e = m.entries + s.firstEntry;
  if (s.entryCount < 1) return {-1, 0};
  if (blend <= e[0].at) return {0, 0};
  if (blend >= e[s.entryCount - 1].at) return {s.entryCount - 1, 0};
  int j = 0;
  while (j + 2 < s.entryCount && e[j + 1].at <= blend) ++j;
  const i64 gap = static_cast<i64>(e[j + 1].at) - e[j].at;
  // The gap is floored at 4 to bound the division; entries at 0 and 2048 with blend 512 give share
  // kOne/4.
  const i64 share = (static_cast<i64>(blend) - e[j].at) * kOne / (gap > 4 ? gap : 4);
  return {j, static_cast<Num>(share < 0 ? 0 : share > kOne ? kOne : share)};
}

// Checks the index against both the state's count and the machine's tables.
bool entryUsable(const Machine& m, const State& s, int j) {
  return j >= 0 && j < s.entryCount && s.firstEntry + j < m.entryCount &&
         m.entries[s.firstEntry + j].animation < static_cast<u32>(m.animationCount);
}

const Animation& entryAnimation(const Machine& m, const State& s, int j) {
  return m.animations[m.entries[s.firstEntry + j].animation];
}

}  // namespace

// Length of what a state plays: one animation's own length, or kOne for other non-blends. For a
// blend, the two entries' lengths are interpolated by share, so lengths L and 2L at share kOne/4
// give 1.25L.
Num lengthOf(const Machine& m, const State& s, Num blend) {
  if (s.type == kPlays && s.animation < m.animationCount) return m.animations[s.animation].length;
  if (s.type != kBlends) return kOne;
  const Between b = between(m, s, blend);
  if (!entryUsable(m, s, b.entry)) return kOne;
  const i64 low = entryAnimation(m, s, b.entry).length;
  if (b.share == 0 || !entryUsable(m, s, b.entry + 1)) return static_cast<Num>(low);
  const i64 high = entryAnimation(m, s, b.entry + 1).length;
  return static_cast<Num>(low + times(high - low, b.share));
}

// Picks one entry of a blend: the upper once share reaches half, else the lower, or -1 when
// neither is usable.
int eventEntry(const Machine& m, const State& s, Num blend) {
  const Between b = between(m, s, blend);
  if (b.share >= kOne / 2 && entryUsable(m, s, b.entry + 1)) return b.entry + 1;
  return entryUsable(m, s, b.entry) ? b.entry : -1;
}

// Samples one state of a layer into gives; zero weight, as a finished crossfade leaves the old
// state, or a bad state index gives nothing.
void give(const Machine& m, const Layer& layer, u8 state, u64 position, Num blend, Num weight,
          Gives& gives) {
  if (weight <= 0 || state >= layer.stateCount) return;
  if (layer.firstState + state >= m.stateCount) return;
  const State& s = m.states[layer.firstState + state];
  if (s.type == kPlays && s.animation < m.animationCount) {
    sample(m, m.animations[s.animation], position, weight, gives);
  } else if (s.type == kBlends) {
    const Between b = between(m, s, blend);
    if (!entryUsable(m, s, b.entry)) return;
    // The lower entry gets weight·(1 − share) and the upper weight·share, both at one position.
    sample(m, entryAnimation(m, s, b.entry), position,
           static_cast<Num>(times(weight, kOne - b.share)), gives);
    if (b.share > 0 && entryUsable(m, s, b.entry + 1))
      sample(m, entryAnimation(m, s, b.entry + 1), position,
             static_cast<Num>(times(weight, b.share)), gives);
  }
}

namespace {

// One pass's gives folded into the running values: additive layers add, mixing layers mix
// with what stood before by the weight they left.
void fold(const Machine& m, const Gives& gives, bool additive, Num* values, u32* names,
          bool* touched) {
  // Only values some pass weighted are changed, and touched marks them for writing back.
  for (int i = 0; i < m.partValueCount; ++i) {
    const Gives::One& one = gives.of[i];
    if (one.total <= 0) continue;
    touched[i] = true;
    if (m.partValues[i].named) {
      // A name changes only when the pass voted at least half weight in total.
      if (one.total >= kOne / 2) names[i] = one.name;
    } else if (additive) {
      values[i] = wrapAdd(values[i], one.sum);
    } else {
      // Mixing keeps the earlier value by the weight the pass left: a total of kOne/4 keeps three
      // quarters of it; kOne or more replaces it.
      const i64 left = kOne - one.total;
      values[i] = wrapAdd(one.sum, static_cast<i32>(times(values[i], left > 0 ? left : 0)));
    }
  }
}

// Eases a crossfade share with 3e² − 2e³; kOne − 1 and up give exactly kOne.
Num smoothstep(i64 e) {
  if (e <= 0) return 0;
  if (e > kOne - 1) return kOne;
  return static_cast<Num>(times(times(e, e), 3 * kOne - 2 * e));
}

}  // namespace

// Seeds each keyed value with the host's current value. Then it runs the direct animation and each
// layer in order, each folding over the earlier ones. Finally it writes back only values the host
// allowed and some pass touched.
void pose(const Machine& m, Target& target) {
  if (!m.posed || m.partValueCount == 0 || !target.get || !target.set) return;
  Num values[kMaxPartValues];
  u32 names[kMaxPartValues];
  bool allowed[kMaxPartValues];
  bool touched[kMaxPartValues] = {};
  for (int i = 0; i < m.partValueCount; ++i) {
    const PartValue& pv = m.partValues[i];
    values[i] = 0;
    names[i] = 0;
    // get's result decides whether the value may later be written.
    allowed[i] =
        target.get(target.context, pv.part, pv.partName, pv.valueName, values[i], names[i]);
  }
  Gives gives;
  const Snapshot& snap = m.snapshot;
  // The direct animation is folded first, as a mixing pass at full weight, under every layer.
  if (snap.direct < m.animationCount) {
    gives = Gives{};
    sample(m, m.animations[snap.direct], snap.directPosition, kOne, gives);
    fold(m, gives, false, values, names, touched);
  }
  for (int l = 0; l < m.layerCount; ++l) {
    const Layer& layer = m.layers[l];
    const LayerNow& now = snap.layers[l];
    // Cleared per pass so each fold sees only that pass's gives.
    gives = Gives{};
    Num w = kOne;
    // 15 of 30 ticks gives w = kOne/2; the previous state gets kOne − w.
    if (now.previous != kNoState && now.crossfadeTicks > 0)
      w = smoothstep(static_cast<i64>(now.ticks) * kOne / now.crossfadeTicks);
    give(m, layer, now.current, now.position, now.blend, w, gives);
    // Once the fade ends, kOne − w is 0 and give returns at once.
    if (now.previous < layer.stateCount)
      give(m, layer, now.previous, now.previousPosition, now.previousBlend, kOne - w, gives);
    fold(m, gives, layer.additive != 0, values, names, touched);
  }
  for (int i = 0; i < m.partValueCount; ++i) {
    if (!allowed[i] || !touched[i]) continue;
    const PartValue& pv = m.partValues[i];
    target.set(target.context, pv.part, pv.partName, pv.valueName, values[i], names[i]);
  }
}

}  // namespace vk::anim
