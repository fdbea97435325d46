#include "tests/support/anim_texts.h"

#include "engine/core/hash.h"

namespace fixtures {

using namespace vk;
using namespace vk::anim;

namespace {

int partOf(void*, u32 name) {
  if (name == fnv1a("arm")) return 0;
  if (name == fnv1a("leg")) return 1;
  if (name == fnv1a("face")) return 2;
  return -1;
}

u8 valueOf(void*, u32 name) {
  if (name == fnv1a("angle") || name == fnv1a("x")) return 1;
  if (name == fnv1a("picture")) return 2;
  return 0;
}

bool ownOf(void*, u32 name) {
  return everyKind(name) || name == fnv1a("size");
}

bool within(int first, int count, int size) {
  return first >= 0 && count >= 0 && first + count <= size;
}

}  // namespace

const Target& threeParts() {
  static const Target target{nullptr, nullptr, nullptr, partOf, valueOf, ownOf};
  return target;
}

std::string machineRulesBroken(const Machine& m, const char* problem) {
  const struct {
    int count, cap;
    const char* what;
  } counts[] = {
      {m.animationCount, kMaxAnimations, "animations"},
      {m.trackCount, kMaxTracks, "tracks"},
      {m.keyCount, kMaxKeys, "keys"},
      {m.bezierCount, kMaxBeziers, "beziers"},
      {m.eventCount, kMaxEvents, "events"},
      {m.partValueCount, kMaxPartValues, "part values"},
      {m.valueCount, kMaxValues, "values"},
      {m.expressionCount, kMaxExpressions, "expressions"},
      {m.layerCount, kMaxLayers, "layers"},
      {m.stateCount, kMaxStates, "states"},
      {m.entryCount, kMaxBlendEntries, "blend entries"},
      {m.transitionCount, kMaxTransitions, "transitions"},
      {m.conditionCount, kMaxConditions, "conditions"},
      {m.listenerCount, kMaxListeners, "listeners"},
      {m.nameCount, kMaxNameChars, "name characters"},
  };
  for (const auto& c : counts)
    if (c.count > c.cap) return std::string("too many ") + c.what;
  if (problem) return "";
  for (int i = 0; i < m.animationCount; ++i) {
    const Animation& a = m.animations[i];
    if (a.length < kShortest || a.length > kLongest) return "an animation's length";
    if (!within(a.firstTrack, a.trackCount, m.trackCount)) return "an animation's tracks";
    if (!within(a.firstEvent, a.eventCount, m.eventCount)) return "an animation's events";
    for (int e = a.firstEvent; e < a.firstEvent + a.eventCount; ++e)
      if (m.events[e].time < 0 || m.events[e].time > a.length + kTimeSlack)
        return "an event's time";
    for (int t = a.firstTrack; t < a.firstTrack + a.trackCount; ++t) {
      const Track& track = m.tracks[t];
      if (track.partValue < 0 || track.partValue >= m.partValueCount) return "a track's part value";
      if (track.keyCount < 1 || !within(track.firstKey, track.keyCount, m.keyCount))
        return "a track's keys";
      for (int k = track.firstKey; k < track.firstKey + track.keyCount; ++k) {
        const Key& key = m.keys[k];
        if (key.time < 0 || key.time > a.length + kTimeSlack) return "a key's time";
        if (k > track.firstKey && key.time < m.keys[k - 1].time) return "a track's times";
        if (key.curve > kBezier) return "a key's curve";
        if (key.curve == kBezier && key.bezier >= m.bezierCount) return "a key's bezier";
      }
    }
  }
  for (int i = 0; i < m.valueCount; ++i)
    if (m.values[i].expression != kNoExpression && m.values[i].expression >= m.expressionCount)
      return "a value's expression";
  for (int i = 0; i < m.layerCount; ++i) {
    const Layer& l = m.layers[i];
    if (l.stateCount < 1 || !within(l.firstState, l.stateCount, m.stateCount))
      return "a layer's states";
    if (!within(l.firstTransition, l.transitionCount, m.transitionCount))
      return "a layer's transitions";
    if (!within(l.nameOffset, l.nameLength, m.nameCount)) return "a layer's name";
    for (int s = l.firstState; s < l.firstState + l.stateCount; ++s) {
      const State& st = m.states[s];
      if (st.speed < 0 || st.speed > 16 * kOne) return "a state's speed";
      if (!within(st.nameOffset, st.nameLength, m.nameCount)) return "a state's name";
      if (st.type == kPlays && st.animation >= m.animationCount) return "a state's animation";
      if (st.type == kBlends) {
        if (st.blendValue >= m.valueCount || m.values[st.blendValue].kind == kTrigger)
          return "a blend's value";
        if (st.entryCount < 1 || !within(st.firstEntry, st.entryCount, m.entryCount))
          return "a blend's entries";
        for (int e = st.firstEntry; e < st.firstEntry + st.entryCount; ++e) {
          if (m.entries[e].animation >= m.animationCount) return "a blend entry's animation";
          if (e > st.firstEntry && m.entries[e].at <= m.entries[e - 1].at) return "a blend's ats";
        }
      }
    }
    for (int t = l.firstTransition; t < l.firstTransition + l.transitionCount; ++t) {
      const Transition& tr = m.transitions[t];
      if (tr.from < kFromEntry || tr.from >= l.stateCount) return "a transition's from";
      if (tr.to != kExit && tr.to >= l.stateCount) return "a transition's to";
      if (!within(tr.firstCondition, tr.conditionCount, m.conditionCount))
        return "a transition's conditions";
      for (int c = tr.firstCondition; c < tr.firstCondition + tr.conditionCount; ++c)
        if (m.conditions[c].value >= m.valueCount || m.conditions[c].test > kNotEqual)
          return "a condition";
    }
  }
  for (int i = 0; i < m.listenerCount; ++i)
    if (m.listeners[i].value >= m.valueCount || m.listeners[i].event > kLeave) return "a listener";
  return "";
}

}  // namespace fixtures
