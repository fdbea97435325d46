/*
 * Builds pairs of rig and poses texts for parser tests, and checks what a reading of them left
 * behind. randomRigTexts makes both texts from the shared word table through randomWordLines.
 * mutatedRigTexts starts from the well-formed pair kGoodRig and kGoodPoses and changes it once or
 * twice. rigRulesBroken looks at a vk::CutoutRig after reading and names the first rule it finds
 * broken.
 */
#include "tests/support/rig_texts.h"

#include <iterator>

#include "tests/support/anim_texts.h"

namespace fixtures {
namespace {

// Keywords, view names, separators, a newline and a few part and pose names, shared by both texts;
// mutation case 3 also draws single words from it.
const char* const kRigWords[] = {
    "part",  "parent",        "depth",   "role",   "bone", "bend",
    "mouth", "eyes",          "brows",   "draw",   "as",   "in",
    "for",   "box",           "pivot",   "tip",    "hide", "front",
    "side",  "three-quarter", "quarter", "threeq", "back", "pose",
    "clip",  "loop",          ":",       ",",      ";",    "#",
    "\n",    "body",          "armR",    "head",   "a",    "b",
    "smile", "open",
};

// Covers root and child parts, a role, a bend bone, per-view boxes, pivot and tip, a per-view
// depth, hide, and the as, in and for forms of draw.
constexpr const char* kGoodRig =
    "part body depth 1\nbox -0.3 0 0.3 1.8\nbox side -0.1 0 0.1 1.8\ndraw torso\n"
    "draw torso_side in side\npart head parent body role eyes\nbox -0.2 1.8 0.2 2.2\n"
    "draw face as open; draw face_shut as shut\npart armR parent body bend bone arm\n"
    "box 0.25 1 0.35 1.7\npivot 0.3 1.7\ntip 0.3 1\ndepth back -2\nhide side\n"
    "draw hand for winter\n";
constexpr const char* kGoodPoses =
    "pose rest:\npose wave: armR 120 bend 30 open, head 10\npose down: armR -20 shut\n"
    "clip hello loop: rest 0, wave 0.5, down 1\nclip nod: rest 0 down 0.25\n";

}  // namespace

// The two texts come from the same table and are made independently, so rig words can land in the
// poses text and the other way round.
std::pair<std::string, std::string> randomRigTexts(std::mt19937& random) {
  return {randomWordLines(random, kRigWords, std::size(kRigWords), 20, true),
          randomWordLines(random, kRigWords, std::size(kRigWords), 20, true)};
}

std::pair<std::string, std::string> mutatedRigTexts(std::mt19937& random) {
  std::string texts[2] = {kGoodRig, kGoodPoses};
  // One change in three calls of four, two changes when random() % 4 is 0.
  const int changes = random() % 4 == 0 ? 2 : 1;
  for (int c = 0; c < changes; ++c) {
    // Each change picks its text anew, so both changes may hit the same text.
    std::string& t = texts[random() % 2];
    // The empty check keeps the modulo away from a zero size.
    const size_t at = t.empty() ? 0 : random() % t.size();
    std::string many;
    switch (random() % 8) {
      case 0:
        t.insert(at, 1, static_cast<char>(random() % 256));
        break;
      case 1:
        // erase stops at the end of the string: with at = size - 3 and a count of 8, only 3 bytes
        // go.
        if (!t.empty()) t.erase(at, 1 + random() % 8);
        break;
      case 2:
        // substr also stops at the end, so near the end fewer than the asked count (at most 63)
        // are repeated.
        t.insert(at, t.substr(at, random() % 64));
        break;
      case 3:
        // Spaces on both sides keep the word a token of its own instead of joining its neighbours.
        t.insert(at, std::string(" ") + kRigWords[random() % std::size(kRigWords)] + " ");
        break;
      case 4:
        t.insert(at, " " + randomNumber(random) + " ");
        break;
      case 5:
        // Up to 59 parts, each with four drawings, appended to the rig to push the part and
        // drawing counts toward their caps; `many` is fresh for each change.
        for (int i = 0, n = static_cast<int>(random() % 60); i < n; ++i)
          many += "part p" + std::to_string(i) + " parent body\nbox 0 0 1 1\ndraw x" +
                  std::to_string(i) + "\ndraw y in back\ndraw z in side\ndraw w\n";
        // Appended at the end, so the well-formed text before it stays whole.
        texts[0] += many;
        break;
      case 6:
        for (int i = 0, n = static_cast<int>(random() % 60); i < n; ++i)
          many += "pose q" + std::to_string(i) + ": armR " + std::to_string(i) +
                  ", head 1, body 2 bend 3 smile\n";
        texts[1] += many;
        break;
      default:
        // Clips of five entries with rising times, pushing the clip and clip entry counts.
        for (int i = 0, n = static_cast<int>(random() % 30); i < n; ++i)
          many += "clip c" + std::to_string(i) + ": rest 0 wave 1 down 2 rest 3 wave 4\n";
        texts[1] += many;
        break;
    }
  }
  return {texts[0], texts[1]};
}

// Later loops index tables by the counts, so the caps are checked first and the other checks run
// only on counts within them.
std::string rigRulesBroken(const vk::CutoutRig& r) {
  using namespace vk;
  if (r.partCount > kMaxCutoutParts || r.drawingCount > kMaxCutoutDrawings ||
      r.poseCount > kMaxNamedPoses || r.entryCount > vk::kMaxPoseEntries ||
      r.clipCount > kMaxCutoutClips || r.clipEntryCount > kMaxClipEntries)
    return "a count past its cap";
  for (int i = 0; i < r.partCount; ++i) {
    const CutoutPart& p = r.parts[i];
    // A parent must come before its child in the table. For example, part 2 with parent 1 passes,
    // while parent 2 or 3 fails.
    if (p.parent != kNoParentPart && p.parent >= i) return "a parent after its child";
    for (const PartView& v : p.views) {
      if (v.x0 > v.x1 || v.y0 > v.y1) return "a box out of order";
      if (v.depth < -kDeepest || v.depth > kDeepest) return "a depth out of range";
      // Every view must have had its box set, not only the views a drawing uses.
      if (!(v.flags & kBoxSet)) return "a view without a box";
    }
  }
  for (int i = 0; i < r.drawingCount; ++i)
    if (r.drawings[i].part >= r.partCount || r.drawings[i].view >= kCutoutViews)
      return "a drawing outside the parts or views";
  // A pose's span must end within the entries: firstEntry 3 with entryCount 2 needs r.entryCount
  // of at least 5.
  for (int i = 0; i < r.poseCount; ++i)
    if (r.poses[i].firstEntry + r.poses[i].entryCount > r.entryCount)
      return "a pose past its entries";
  for (int i = 0; i < r.entryCount; ++i)
    if (r.entries[i].part >= r.partCount) return "a pose entry outside the parts";
  for (int i = 0; i < r.clipCount; ++i) {
    const CutoutClip& c = r.clips[i];
    if (c.firstEntry + c.entryCount > r.clipEntryCount) return "a clip past its entries";
    // Equal neighbouring times pass; only a fall fails.
    for (int k = 1; k < c.entryCount; ++k)
      if (r.clipEntries[c.firstEntry + k].time < r.clipEntries[c.firstEntry + k - 1].time)
        return "a clip's times going down";
  }
  for (int i = 0; i < r.clipEntryCount; ++i)
    if (r.clipEntries[i].pose >= r.poseCount) return "a clip entry outside the poses";
  // Empty means every check passed.
  return "";
}

}  // namespace fixtures
