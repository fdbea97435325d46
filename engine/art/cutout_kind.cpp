// The "cutout" kind's schema rows and hooks: the step that reads its texts when they change,
// keeps track of its pose and clip, steps its animation machine and works out its face at the
// pose rate; its bounds; and the callbacks through which its machine finds its parts.
#include "engine/art/cutout_kind.h"

#include <cstring>

#include "engine/art/cutout_pose.h"
#include "engine/art/drawing_kind.h"
#include "engine/art/machines.h"
#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/words/head.h"

namespace vk::schema {

// Help text for the kind, kept beside its property rows in the schema namespace.
const char kCutoutHelp[] =
    "A paper puppet: flat cards cut from pictures by their own outlines, hung on pivots in a "
    "hierarchy of parts, seen from the front, three-quarter, side or back by the angle to the "
    "eye, posed by named poses, clips, a model's clips or a state machine, with a face's mouth "
    "and eyes. Draws only, and holds entities at its parts' tips. Its origin is the figure's "
    "middle.";

// The kind's property rows; the array is sized by kCutoutRows, which must match the 25 rows
// listed. drivenOwn hashes each row's name, so every property here counts as the cut-out's own for
// its machine.
const PropRow kCutoutProps[kCutoutRows] = {
    {"rig", kTypeText, 0, 0, "", "",
     "Parts, drawings and where they lie in each view, a line each."},
    {"poses", kTypeText, 0, 0, "", "", "Named poses and clips of them, a line each."},
    {"pose", kTypeChoice, 0, 0, "", "", "The pose it is in; a change blends to it."},
    {"poseBlend", kTypeNumber, 0, 0, "", "0.25", "Seconds a change of pose takes."},
    {"clip", kTypeChoice, 0, 0, "", "",
     "A clip it plays from when it is set: of its poses, of its machine's animations, or of its "
     "model."},
    {"clipSpeed", kTypeNumber, 0, 0, "", "1", "How fast its clip plays."},
    {"model", kTypeChoice, 0, 0, "", "",
     "A skinned model whose clips it can play: a part with a bone follows that bone."},
    {"face", kTypeEntity, 0, 0, "head", "", "A head whose face it wears: mouth, blink and mood."},
    {"view", kTypeChoice, 0, 0, "auto|front|three-quarter|side|back", "auto",
     "Which of its views it is seen in: by the angle to the eye, or one always."},
    {"flip", kTypeFlag, 0, 0, "", "0", "1: turned over, left for right."},
    {"billboard", kTypeFlag, 0, 0, "", "1",
     "0: its cards stay in its own plane instead of turning about up to face the eye."},
    {"layer", kTypeNumber, 0, 0, "", "0.02", "Metres between one depth and the next."},
    {"drawings", kTypeTexts, 0, 0, "", "",
     "Drawings said outright, \"PART DRAWING\" each, over its face and poses."},
    {"outfit", kTypeChoice, 0, 0, "", "",
     "The outfit it wears: parts show that outfit's drawings where they have them."},
    {"holds", kTypeTexts, 0, 0, "", "",
     "What it holds, \"PART ENTITY [depth D]\" each, drawn at that part's tip."},
    {"blinks", kTypeFlag, 0, 0, "", "1", "0: with no face, its eyes do not blink by themselves."},
    {"unlit", kTypeFlag, 0, 0, "", "0", "1: drawn in its pictures' own colours, not lit."},
    {"image", kTypeChoice, 0, 0, "", "",
     "A flat picture of all of it for screens that cannot draw cut-outs."},
    {"size", kTypeNumbers, 2, 0, "", "", "With image: its width and height in metres."},
    {"animations", kTypeText, 0, 0, "", "", "Keyframed animations of its parts' values."},
    {"machine", kTypeText, 0, 0, "", "", "A state machine that plays its animations."},
    {"state", kTypeText, 0, 0, "", "", "The first layer's state, written by the screen."},
    {"states", kTypeText, 0, 0, "", "", "Every layer's state, written by the screen."},
    {"problem", kTypeText, 0, 0, "", "",
     "The first error found in the rig, poses, animations or machine, written by the screen."},
    {"bias", kTypeWhole, 0, 0, "", "0",
     "A nudge to drawing order on screens without a depth buffer."},
};

}  // namespace vk::schema

namespace vk {

using namespace literals;

namespace {

// Compared with an entity's kind in parts::machineNames before its state block is read as a
// CutoutState.
constexpr u32 kCutoutKind = "cutout"_h;

// The entity's state block is sized by the kind table's stateBytes, sizeof(CutoutState), so the
// cast relies on the entity being a cut-out.
CutoutState& stateOf(Entity& e) {
  return *static_cast<CutoutState*>(e.state);
}

// ---- The machine's view of the parts --------------------------------------------------------

int drivenParts(void* context) {
  // The machine sees as many parts as the last rig read gave, 0 before a successful read.
  return static_cast<CutoutDriven*>(context)->state->rig.partCount;
}

u32 drivenPartName(void* context, int i) {
  const CutoutRig& rig = static_cast<CutoutDriven*>(context)->state->rig;
  // Out-of-range indices give 0, the same as a part without a name.
  return i >= 0 && i < rig.partCount ? rig.parts[i].name : 0;
}

int drivenPart(void* context, u32 name) {
  const CutoutRig& rig = static_cast<CutoutDriven*>(context)->state->rig;
  // A linear scan, so with duplicate names the lowest index wins.
  for (int i = 0; i < rig.partCount; ++i)
    if (rig.parts[i].name == name) return i;
  return -1;
}

u8 drivenValue(void*, u32 name) {
  // 1 for the numeric values that drivenGet and drivenSet handle, 2 for "drawing", which travels
  // as a name hash in nameValue, and 0 for names that are not part values.
  switch (name) {
    case "angle"_h:
    case "rotation"_h:
    case "bend"_h:
    case "x"_h:
    case "y"_h:
    case "scale"_h:
    case "opacity"_h:
      return 1;
    case "drawing"_h:
      return 2;
    default:
      return 0;
  }
}

bool drivenOwn(void*, u32 name) {
  // Any schema row's name is the kind's own; otherwise the animation module decides whether every
  // kind has it.
  for (const schema::PropRow& row : schema::kCutoutProps)
    if (fnv1a(row.name) == name) return true;
  return anim::everyKind(name);
}

// The posed part the machine reads or writes; null without a `Posed` or outside the parts.
PosedPart* drivenOf(void* context, int part) {
  const CutoutDriven& d = *static_cast<CutoutDriven*>(context);
  // cutoutStep and readAll pass no Posed, so reads fail and writes are dropped while the machine
  // steps or is read; only poseNow's call reaches the parts.
  if (!d.posed || part < 0 || part >= d.state->rig.partCount) return nullptr;
  return &d.posed->parts[part];
}

// "angle" and "rotation" are one value; "drawing" reads the pose's drawing, not any override the
// machine set.
bool drivenGet(void* context, int part, u32, u32 name, Num& value, u32& nameValue) {
  const PosedPart* p = drivenOf(context, part);
  if (!p) return false;
  switch (name) {
    case "angle"_h:
    case "rotation"_h:
      value = p->angle;
      return true;
    case "bend"_h:
      value = p->bend;
      return true;
    case "x"_h:
      value = p->moveX;
      return true;
    case "y"_h:
      value = p->moveY;
      return true;
    case "scale"_h:
      value = p->scale;
      return true;
    case "opacity"_h:
      value = p->opacity;
      return true;
    case "drawing"_h:
      nameValue = p->poseDrawing;
      return true;
    default:
      return false;
  }
}

void drivenSet(void* context, int part, u32, u32 name, Num value, u32 nameValue) {
  PosedPart* p = drivenOf(context, part);
  if (!p) return;
  switch (name) {
    case "angle"_h:
    case "rotation"_h:
      p->angle = value;
      break;
    case "bend"_h:
      p->bend = value;
      break;
    case "x"_h:
      p->moveX = value;
      break;
    case "y"_h:
      p->moveY = value;
      break;
    case "scale"_h:
      // Scale is floored at 0 and opacity kept within 0..kOne: for example, -kOne gives 0 and
      // 2*kOne gives kOne.
      p->scale = value < 0 ? 0 : value;
      break;
    case "opacity"_h:
      p->opacity = value < 0 ? 0 : value > kOne ? kOne : value;
      break;
    case "drawing"_h:
      // Writing back the drawing the pose already gives records no override.
      if (nameValue != p->poseDrawing) p->drawingOverride = nameValue;
      break;
    default:
      break;
  }
}

}  // namespace

// The returned table points at `driven`, which must outlive every use of it; each caller here
// builds it on its own stack and uses it at once.
anim::Target drivenTarget(CutoutDriven& driven) {
  anim::Target t;
  t.context = &driven;
  t.parts = drivenParts;
  t.partName = drivenPartName;
  t.part = drivenPart;
  t.value = drivenValue;
  t.own = drivenOwn;
  t.get = drivenGet;
  t.set = drivenSet;
  return t;
}

namespace {

// ---- Reading --------------------------------------------------------------------------------

const char* firstText(const Entity& e, u32 key) {
  const TraceKind trace(0);
  return e.props.text(key);
}

// A null or empty text counts as absent.
bool hasText(const char* text) {
  return text != nullptr && text[0] != 0;
}

// Reads the rig, the poses and the machine again; the first problem goes to "problem".
void readAll(Space& space, Entity& e, CutoutState& s, const char* animations, const char* machine) {
  // Both ready flags drop first, so any early return leaves the machine unstepped and, after a rig
  // problem, the bounds unreported.
  s.machineReady = 0;
  s.rigReady = 0;
  int line = 0;
  if (const char* problem = readRig(s.rig, s.rigText, line)) {
    putProblem(space, e, "rig", problem, line);
    return;
  }
  // A rig that reads cleanly but has no parts is not ready.
  s.rigReady = s.rig.partCount > 0;
  if (const char* problem = readPoses(s.rig, s.posesText, line)) {
    putProblem(space, e, "poses", problem, line);
    return;
  }
  // With neither animations nor a machine, the problem is cleared and machineReady stays 0.
  if (!hasText(animations) && !hasText(machine)) {
    putProblem(space, e, "", nullptr, 0);
    return;
  }
  // The machine is taken from the arena once, zeroed, and reused by every later read for the
  // entity's life.
  if (!s.machine && space.arena) {
    if (void* room = space.arena->take(sizeof(anim::Machine), 8)) {
      std::memset(room, 0, sizeof(anim::Machine));
      s.machine = static_cast<anim::Machine*>(room);
    }
  }
  if (!s.machine) {
    putProblem(space, e, "machine", "no room for it in this scene", 0);
    return;
  }
  // No Posed here, so reading resolves names without touching any part's values.
  CutoutDriven driven{&space, &e, &s, nullptr};
  int which = 0;
  if (const char* problem =
          anim::read(*s.machine, animations, machine, drivenTarget(driven), which, line)) {
    // A nonzero `which` blames the machine text; 0 blames the animations.
    putProblem(space, e, which ? "machine" : "animations", problem, line);
    return;
  }
  s.machineReady = 1;
  putProblem(space, e, "", nullptr, 0);
}

// ---- The face -------------------------------------------------------------------------------

u8 mouthOf(const i16 v[face::kValueCount]) {
  // The tests run in order and the first match wins. For example, jaw 1600 with nothing else gives
  // aa, jaw 600 gives ee, and tongue 900 with jaw 800 gives ll.
  const int tongue = v[face::kTongueOut], jaw = v[face::kJawOpen];
  const int stretch = v[face::kMouthStretchLeft] + v[face::kMouthStretchRight];
  if (v[face::kMouthClose] > 2400) return face::shape::mm;
  if (v[face::kMouthRollLower] > 2400) return face::shape::ff;
  if (tongue > 1800) return face::shape::th;
  if (tongue >= 801 && jaw >= 701) return face::shape::ll;
  if (v[face::kMouthPucker] > 2600) return face::shape::oo;
  if (v[face::kMouthFunnel] > 1800) return face::shape::oh;
  if (stretch > 4001) return face::shape::ee;
  if (stretch > 2201) return face::shape::ss;
  if (jaw > 1500) return face::shape::aa;
  if (jaw >= 501) return face::shape::ee;
  return face::shape::rest;
}

void workOutFace(const Space& space, const Entity& e, CutoutState& s) {
  i16 values[face::kValueCount] = {};
  u32 head = 0;
  {
    const TraceKind trace(0);
    head = e.props.name("face"_h, 0);
  }
  // The head's face is used only when "face" names one and its values can be read; otherwise the
  // fallback below runs.
  if (head != 0 && face::valuesOf(space, head, values)) {
    s.mouth = mouthOf(values);
    // Eyes count as shut when the two blink values sum to at least 4602.
    s.eyesShut = values[face::kEyeBlinkLeft] + values[face::kEyeBlinkRight] >= 4602;
    i16 weights[face::kExpressionCount] = {};
    face::readExpressions(values, weights);
    // The expression must beat 1400 to be chosen, index 0 is never scored, and ties keep the
    // earlier index.
    int best = 1400;
    s.expression = 0;
    for (int i = 1; i < face::kExpressionCount; ++i) {
      if (weights[i] > best) {
        best = weights[i];
        s.expression = static_cast<u8>(i);
      }
    }
    return;
  }
  s.mouth = face::shape::rest;
  s.expression = 0;
  bool blinks = true;
  {
    const TraceKind trace(0);
    blinks = e.props.num("blinks"_h, kOne) != 0;
  }
  if (!blinks) {
    s.eyesShut = 0;
    return;
  }
  // Without a face, each entity blinks for 6 ticks in every period of 180..299 ticks, offset by 7
  // ticks per id. For id 1: h>>25 is 79, so the period is 259 and the eyes shut on ticks 252..257
  // of each cycle.
  const u32 h = e.id * 2654435761u;
  const u64 period = 180 + (h >> 25) % 120;
  s.eyesShut = (static_cast<u64>(space.tick) + 7 * static_cast<u64>(e.id)) % period < 6;
}

}  // namespace

void cutoutMake(Space&, Entity& e) {
  CutoutState& s = stateOf(e);
  // Zeroing leaves rigReady, read and tracking at 0, so the first step reads the texts and adopts
  // the pose.
  std::memset(&s, 0, sizeof s);
  // Every slot, not just the parts read, starts with no parent.
  for (CutoutPart& p : s.rig.parts) p.parent = kNoParentPart;
  // -1 differs from any held tick the first step sees, so the face is worked out at once.
  s.faceTick = -1;
}

void cutoutStep(Space& space, Entity& e, u16) {
  CutoutState& s = stateOf(e);
  // 1-5. The texts, read again when any of them changed.
  const char* rig = firstText(e, "rig"_h);
  const char* poses = firstText(e, "poses"_h);
  const char* animations = firstText(e, "animations"_h);
  const char* machine = firstText(e, "machine"_h);
  // Null texts hash like empty ones. The rig and poses are compared by address as well as by hash;
  // the animations and machine are compared by hash only.
  const u32 hashes[4] = {fnv1a(rig ? rig : ""), fnv1a(poses ? poses : ""),
                         fnv1a(animations ? animations : ""), fnv1a(machine ? machine : "")};
  if (!s.read || rig != s.rigText || poses != s.posesText || hashes[0] != s.rigHash ||
      hashes[1] != s.posesHash || hashes[2] != s.animationsHash || hashes[3] != s.machineHash) {
    s.rigText = rig;
    s.posesText = poses;
    s.rigHash = hashes[0];
    s.posesHash = hashes[1];
    s.animationsHash = hashes[2];
    s.machineHash = hashes[3];
    s.read = 1;
    readAll(space, e, s, animations, machine);
  }
  // 6. The pose and the clip, by the scene's own tick.
  u32 pose = 0, clip = 0;
  Num clipSpeed = kOne;
  {
    const TraceKind trace(0);
    pose = e.props.name("pose"_h, 0);
    clip = e.props.name("clip"_h, 0);
    clipSpeed = e.props.num("clipSpeed"_h, kOne);
  }
  // The first step adopts the pose with no blend (previous equals current), and its clip starts at
  // the current tick.
  if (!s.tracking) {
    s.tracking = 1;
    s.pose = s.previousPose = pose;
    s.poseTick = 0;
    s.clip = clip;
    s.clipTick = space.tick;
  } else {
    // A change of pose blends from the old pose, starting at this tick; a change of clip restarts
    // it.
    if (pose != s.pose) {
      s.previousPose = s.pose;
      s.pose = pose;
      s.poseTick = space.tick;
    }
    if (clip != s.clip) {
      s.clip = clip;
      s.clipTick = space.tick;
    }
  }
  // 7. The machine, with the clip playing directly when it is one of its animations.
  const u32 held = anim::heldTick(space);
  if (s.machineReady && s.machine) {
    int animation = -1;
    bool posesClip = false;
    // A clip named by one of the rig's pose clips is not handed to the machine, since poseNow
    // plays it; clip 0 leaves the animation at -1.
    for (int i = 0; i < s.rig.clipCount && !posesClip; ++i) posesClip = s.rig.clips[i].name == clip;
    if (clip != 0 && !posesClip) animation = anim::animationNamed(*s.machine, clip);
    CutoutDriven driven{&space, &e, &s, nullptr};
    anim::Target target = drivenTarget(driven);
    anim::step(*s.machine, space, e, target, animation, s.clipTick, clipSpeed, held);
  }
  // 8. The face, once a held tick.
  if (static_cast<i32>(held) == s.faceTick) return;
  s.faceTick = static_cast<i32>(held);
  workOutFace(space, e, s);
}

bool cutoutBounds(const Space&, const Entity& e, Vec3& low, Vec3& high) {
  const CutoutState& s = *static_cast<const CutoutState*>(e.state);
  // Bounds exist only for a ready rig with parts.
  if (!s.rigReady || s.rig.partCount == 0) return false;
  // The union of every part's front-view box, read as raw Num values.
  i32 x0 = s.rig.parts[0].views[kFront].x0, x1 = s.rig.parts[0].views[kFront].x1;
  i32 y0 = s.rig.parts[0].views[kFront].y0, y1 = s.rig.parts[0].views[kFront].y1;
  for (int i = 1; i < s.rig.partCount; ++i) {
    const PartView& v = s.rig.parts[i].views[kFront];
    x0 = v.x0 < x0 ? v.x0 : x0;
    y0 = v.y0 < y0 ? v.y0 : y0;
    x1 = v.x1 > x1 ? v.x1 : x1;
    y1 = v.y1 > y1 ? v.y1 : y1;
  }
  // The larger absolute x is taken through i64, so the negation cannot overflow. For x0 = -3 and
  // x1 = 5, w is 5, and the box spans -5..5 on both x and z, covering the figure's turn about up.
  const i64 left = x0 < 0 ? -static_cast<i64>(x0) : x0, right = x1 < 0 ? -static_cast<i64>(x1) : x1;
  const i64 w64 = left > right ? left : right;
  const Num w = static_cast<Num>(w64 > kNumMax ? kNumMax : w64);
  low = {-w, y0, -w};
  high = {w, y1, w};
  return true;
}

namespace parts {

bool machineNames(const Entity& e, u32 name) {
  // False for other kinds, a missing state, or a machine that is not ready.
  if (e.kind != kCutoutKind || e.state == nullptr) return false;
  const CutoutState& s = *static_cast<const CutoutState*>(e.state);
  return s.machineReady && s.machine && anim::names(*s.machine, name);
}

}  // namespace parts
}  // namespace vk
