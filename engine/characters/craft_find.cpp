// Finding the acting's body on a model: which bones are the head, neck, chest, spine, arms and
// eyes, and which hang loose. Bone names are held as FNV-1a hashes, so every name tried is
// hashed piece by piece, continuing the hash over each piece, and never assembled as text.
#include <algorithm>

#include "engine/characters/character.h"
#include "engine/characters/craft.h"
#include "engine/core/hash.h"
#include "engine/core/props.h"

namespace vk::craft {

using namespace literals;

namespace {

constexpr u8 kNoSort = 0xFF;

// The bones' name hashes sorted, so each of the many names tried is looked up rather than
// compared with every bone; every bone of a matching hash is found.
struct Names {
  struct Entry {
    u32 hash;
    u8 bone;
  };
  Entry entries[kMaxBones];
  int count = 0;
  u8* sorts = nullptr;
  // One bit for each hash's low 12 bits: most names tried belong to no bone, and go no further.
  u64 seen[64] = {};

  void add(u32 hash, u8 bone) {
    entries[count++] = {hash, bone};
    seen[(hash >> 6) & 63] |= u64{1} << (hash & 63);
  }
  void offer(u32 hash, u8 sort) {
    if ((seen[(hash >> 6) & 63] >> (hash & 63) & 1) == 0) return;
    const Entry* end = entries + count;
    const Entry* at = std::lower_bound(static_cast<const Entry*>(entries), end, hash,
                                       [](const Entry& e, u32 h) { return e.hash < h; });
    for (; at != end && at->hash == hash; ++at) sorts[at->bone] = std::min(sorts[at->bone], sort);
  }
};

// Every name a word forms, with the word's first piece already hashed.
void offerForms(Names& names, u32 word, u8 sort) {
  for (std::string_view number : kNumbers) names.offer(fnv1a(number, word), sort);
  for (std::size_t s = 1; s < std::size(kSides); ++s) {
    const u32 sided = fnv1a(kSides[s], word);
    for (std::string_view number : kNumbers) names.offer(fnv1a(number, sided), sort);
  }
  for (std::size_t n = 1; n < std::size(kNumbers); ++n) {
    const u32 numbered = fnv1a(kNumbers[n], word);
    for (std::size_t s = 1; s < std::size(kSides); ++s)
      names.offer(fnv1a(kSides[s], numbered), sort);
  }
}

// The word as written, then with its first letter upper-cased, each alone and after every
// prefix.
void offerWord(Names& names, const Word& w) {
  const std::string_view rest = w.word.substr(1);
  const char first = w.word[0];
  const bool lower = first >= 'a' && first <= 'z';
  for (int form = 0; form < (lower ? 2 : 1); ++form) {
    const char c = form == 0 ? first : static_cast<char>(first - 'a' + 'A');
    const u32 word = fnv1a(rest, fnv1a(std::string_view(&c, 1)));
    offerForms(names, word, w.sort);
    for (std::string_view before : kBefore) {
      const u32 prefixed = fnv1a(rest, fnv1a(std::string_view(&c, 1), fnv1a(before)));
      for (std::string_view number : kNumbers) names.offer(fnv1a(number, prefixed), w.sort);
    }
  }
}

template <std::size_t N>
i8 firstOf(const Model& model, const std::string_view (&list)[N]) {
  for (std::string_view name : list) {
    const int b = model.findBone(fnv1a(name));
    if (b >= 0) return static_cast<i8>(b);
  }
  return -1;
}

bool hasChild(const Model& model, int bone) {
  for (int b = bone + 1; b < model.boneCount(); ++b)
    if (model.bone(b).parent == bone) return true;
  return false;
}

// Where a loose part points in the rest pose: to its first child, else on along the way its
// parent reaches it, else straight down.
Vec3 restTip(const Model& model, const Pose& rest, int bone) {
  const int bones = model.boneCount();
  for (int c = bone + 1; c < bones; ++c) {
    if (model.bone(c).parent != bone) continue;
    const Vec3 v = wrapSub(rest.bones[c].t, rest.bones[bone].t);
    if (length(v) > 15) return v;
    break;
  }
  const int parent = model.bone(bone).parent;
  if (parent >= 0) {
    const Vec3 v = wrapSub(rest.bones[bone].t, rest.bones[parent].t);
    if (length(v) >= 17) return {mulNum(v.x, 2458), mulNum(v.y, 2458), mulNum(v.z, 2458)};
  }
  return {0, -205, 0};
}

void findSprings(const Model& model, const Pose& rest, const Props& props, State& state) {
  const int bones = std::min(model.boneCount(), kMaxBones);
  u8 sorts[kMaxBones];
  Names names;
  names.sorts = sorts;
  for (int b = 0; b < bones; ++b) {
    sorts[b] = kNoSort;
    names.add(model.bone(b).name, static_cast<u8>(b));
  }
  std::stable_sort(names.entries, names.entries + names.count,
                   [](const Names::Entry& a, const Names::Entry& b) { return a.hash < b.hash; });
  for (const Word& w : kWords) offerWord(names, w);

  // Named loose, and everything below what is named.
  bool loose[kMaxBones] = {};
  const Prop* listed = props.find("springBones"_h);
  const int named = listed != nullptr && listed->type == kPropNames ? listed->count : 0;
  for (int b = 0; b < bones; ++b) {
    bool given = false;
    for (int i = 0; i < named && !given; ++i) given = listed->names()[i] == model.bone(b).name;
    const int parent = model.bone(b).parent;
    if (given || (parent >= 0 && loose[parent])) {
      loose[b] = true;
      if (sorts[b] == kNoSort) sorts[b] = kHairLike;
    }
  }
  for (int b = 0; b < bones; ++b) loose[b] = loose[b] || sorts[b] != kNoSort;

  // Nothing structural may hang below a loose part.
  bool blocked[kMaxBones] = {};
  for (int b = bones - 1; b >= 0; --b) {
    if (!loose[b] && hasChild(model, b)) blocked[b] = true;
    const int parent = model.bone(b).parent;
    if (blocked[b] && parent >= 0) blocked[parent] = true;
  }

  for (int b = 0; b < bones && state.springCount < kMostSprings; ++b) {
    if (!loose[b] || blocked[b]) continue;
    Spring& s = state.springs[state.springCount++];
    s.bone = static_cast<u8>(b);
    s.sort = sorts[b];
    const Vec3 tip = restTip(model, rest, b);
    s.restLength = length(tip);
    s.restTip = rotate(inverse(rest.bones[b]), tip);  // into the bone's own terms
  }
}

}  // namespace

u32 springSignature(const Props& props) {
  const Prop* listed = props.find("springBones"_h);
  if (listed == nullptr || listed->type != kPropNames) return 0;
  u32 fold = 0;
  for (int i = 0; i < listed->count; ++i) fold = (fold ^ listed->names()[i]) * kFnv32Prime;
  return fold;
}

bool stale(const State& state, const Props& props) {
  return state.found != 1 || state.springSignature != springSignature(props);
}

void find(const Model& model, const Pose& rest, const Props& props, State& state) {
  state.springCount = 0;
  state.springSignature = springSignature(props);
  findSprings(model, rest, props, state);

  const int look = model.findBone(props.name("lookBone"_h, 0));
  state.head = look >= 0 ? static_cast<i8>(look) : firstOf(model, kHeads);
  state.neck = firstOf(model, kNecks);
  state.chest = firstOf(model, kChests);
  state.spine = firstOf(model, kSpines);
  for (int side = 0; side < 2; ++side) {
    state.upperArms[side] = firstOf(model, kUppers[side]);
    const i8 fore = firstOf(model, kFores[side]);
    state.forearms[side] = fore >= 0 && hasChild(model, fore) ? fore : -1;
    state.eyes[side] = firstOf(model, kEyes[side]);
  }

  state.blinkClip = -1;
  for (int a = 0; a < model.animCount(); ++a)
    if (clipHash(model.anim(a)) == "blink"_h) state.blinkClip = a;

  state.found = 1;
  state.restingHandLift[0] = state.restingHandLift[1] = -kOne;
}

}  // namespace vk::craft
