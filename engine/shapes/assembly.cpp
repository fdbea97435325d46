// The assembly kind's make and step: it remakes when what it is made from changes (its plan,
// its kit's, its seed and variant), drawing its choices from a generator of its own so that
// every screen makes the same machine, makes or updates each part through one make operation
// at a time, places the parts for three ticks, and hides the parts that left the plan.
#include "engine/shapes/assembly.h"

#include <cstring>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/hash.h"
#include "engine/core/kinds.h"
#include "engine/core/props.h"
#include "engine/core/space.h"
#include "engine/shapes/sockets.h"

namespace vk {

using namespace literals;
using assembly::Line;
using assembly::mix;

namespace {

constexpr char kNoKit[] =
    "no such kit here (the scene's baked with the library's kits: tools/kits)";
constexpr char kNoCopy[] = "no thing of the scene's with that id to copy (scene:ID)";
constexpr char kNoBuild[] =
    "no build of that name (build NAME ... end in the text, or a build of the scene's)";
constexpr char kNoHull[] =
    "no hard-surface of that name (hard-surface NAME ... end in the text, or a hard-surface of "
    "the scene's)";
constexpr char kNoSockets[] =
    "its parent part has no sockets to say (a hull, a build or a model has)";
constexpr char kNoSocket[] = "its parent part has no socket of that name, nor one for that";
constexpr char kFewSockets[] = "its parent part hasn't that many sockets for it";
constexpr char kTooManyParts[] = "too many parts for one assembly (64 at most)";
constexpr char kNoRoom[] = "no room for this part on this screen";
constexpr char kNoBy[] = "the part has no socket of that name, nor one for that (by)";

constexpr int kListed = 32;         // sockets of one entity that are looked at
constexpr int kMaxCandidates = 16;  // sockets of one parent part that take a line's parts
constexpr int kNumberedBelow = 20;  // names this long or longer get no copy number
constexpr u32 kPropArea = 49120;    // property bytes of one make record
constexpr u32 kOpsHead = 32;
constexpr int kProblemCut = 110;  // a problem that names no line

// One make record at a time, shared by every assembly: steps run one at a time.
struct Ops {
  alignas(4) u8 bytes[kOpsHead + kPropArea];
  u32 used = kOpsHead;  // header included
  u16 count = 0;
  bool over = false;  // a property did not fit: the part fails
};
Ops gOps;

// The line table of every remake.
Line lines[assembly::kMaxLines];

u32 textHash(const char* text, u32 h) {
  return text != nullptr ? fnv1a(std::string_view(text), h) : h;
}

const char* textOr(const Entity& e, u32 key) {
  return e.props.text(key, 0);
}

// The kit entity the text names: live, not the assembly itself; null when there is none.
const Entity* kitOf(const Space& scene, const Entity& e, const char* kit) {
  const u32 id = fnv1a(std::string_view(kit), fnv1a("kit."));
  const Entity* k = scene.find(id);
  if (k == nullptr || k->live != 1 || k == &e) return nullptr;
  return k;
}

// Adds one property record to the make record; `payload` holds `words` 4-byte words, or
// `bytes` bytes of text padded with zeros (at least one) when `text` is set.
void addRecord(u32 key, u8 type, const void* payload, u32 words) {
  const u32 size = 8 + 4 * words;
  if (gOps.over || gOps.used - kOpsHead + size > kPropArea) {
    gOps.over = true;
    return;
  }
  Prop head;
  head.key = key;
  head.type = type;
  head.count = static_cast<u8>(words & 255);
  head.countHigh = static_cast<u16>(words >> 8);
  std::memcpy(gOps.bytes + gOps.used, &head, 8);
  if (words > 0) std::memcpy(gOps.bytes + gOps.used + 8, payload, 4 * words);
  gOps.used += size;
  gOps.count += 1;
}

void addNums(u32 key, const Num* values, u32 n) {
  addRecord(key, kPropNumbers, values, n);
}

void addName(u32 key, u32 name) {
  addRecord(key, kPropNames, &name, 1);
}

// A plan text: the bytes given (a mirrored hard-surface's inside a "flip x" block), then
// zeros to a whole word, at least one.
void addPlan(const char* text, u32 length, bool flip) {
  static constexpr char kFlip[] = "flip x\n";
  static constexpr char kEnd[] = "end\n";
  const bool feed = flip && (length == 0 || text[length - 1] != '\n');
  const u32 bytes = length + (flip ? 7 + 4 + (feed ? 1 : 0) : 0);
  const u32 words = bytes / 4 + 1;
  const u32 size = 8 + 4 * words;
  if (gOps.over || gOps.used - kOpsHead + size > kPropArea) {
    gOps.over = true;
    return;
  }
  Prop head;
  head.key = "plan"_h;
  head.type = kPropText;
  head.count = static_cast<u8>(words & 255);
  head.countHigh = static_cast<u16>(words >> 8);
  u8* at = gOps.bytes + gOps.used;
  std::memcpy(at, &head, 8);
  u8* p = at + 8;
  if (flip) p = static_cast<u8*>(std::memcpy(p, kFlip, 7)) + 7;
  if (length > 0) p = static_cast<u8*>(std::memcpy(p, text, length)) + length;
  if (feed) *p++ = '\n';
  if (flip) p = static_cast<u8*>(std::memcpy(p, kEnd, 4)) + 4;
  std::memset(p, 0, static_cast<std::size_t>(at + size - p));
  gOps.used += size;
  gOps.count += 1;
}

// Copies a whole record of another entity.
void addCopy(const Prop& record) {
  addRecord(record.key, record.type, record.payload(), record.words());
}

constexpr u32 kHandedOn[] = {"material"_h, "metallic"_h, "roughness"_h,
                             "solid"_h,    "fine"_h,     "bias"_h};

// Properties of a copied scene entity that the part never takes from it.
constexpr u32 kNeverCopied[] = {"at"_h,     "turn"_h, "rotation"_h, "scale"_h,   "hidden"_h,
                                "facing"_h, "tilt"_h, "problem"_h,  "jointAt"_h, "jointSpeed"_h};

template <std::size_t N>
bool among(const u32 (&keys)[N], u32 key) {
  for (u32 k : keys) {
    if (k == key) return true;
  }
  return false;
}

// Whether the entity holds the record exactly: same key, type, count and words.
bool holds(const Entity& e, const Prop& record) {
  const Prop* old = e.props.find(record.key);
  return old != nullptr && old->type == record.type && old->count == record.count &&
         old->countHigh == record.countHigh &&
         std::memcmp(old->payload(), record.payload(), 4 * std::size_t{record.words()}) == 0;
}

// Sets a record, asking the scene for more room once.
bool setRecord(Space& scene, Entity& e, const Prop& record) {
  if (e.props.set(record)) return true;
  return scene.moreRoom(e, record) && e.props.set(record);
}

// What one part is made of, once its choice is found.
struct What {
  u32 kind = 0;
  const char* plan = nullptr;  // not terminated
  u32 planLength = 0;
  bool hasPlan = false;
  u32 model = 0;
  const Entity* source = nullptr;  // a copied scene entity
};

// The generator of an assembly's choices: xorshift, each draw the new state shifted by 8.
struct Draws {
  u32 x;
  u32 next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x >> 8;
  }
};

// The work of one remake.
struct Remake {
  Space& scene;
  Entity& self;
  AssemblyState& s;
  assembly::Reader reader{lines};
  const char* ownText = nullptr;
  const char* kitText = nullptr;
  char problem[assembly::kProblemBytes] = {};  // the remake's first message
  // Per line: the drawn choice, scale and count, whether it is kept, parts made so far.
  int choice[assembly::kMaxLines] = {};
  Num scale[assembly::kMaxLines] = {};
  int count[assembly::kMaxLines] = {};
  bool kept[assembly::kMaxLines] = {};
  int made[assembly::kMaxLines] = {};

  void say(int line, const char* message) {
    if (problem[0] != '\0') return;
    const Line& l = lines[line];
    assembly::lineSaid(problem, l.lineStart, l.textStart, l.kit, self, message);
  }

  void draw();
  bool whatOf(int line, What& what);
  void makeLine(int line);
  void makePart(int line, const What& what, int parent, int socket, const parts::LocalSocket* at,
                int copy);
  bool writeRecord(const Line& l, const What& what, const AssemblyPart& p);
  bool update(Entity& e, const AssemblyPart& p);
  void tell();
};

void Remake::draw() {
  const u32 seed = static_cast<u32>(self.props.integer("seed"_h, 0));
  const u32 variant = static_cast<u32>(self.props.integer("variant"_h, 0));
  Draws d{mix(seed ^ 0x6b697473u, mix(variant, 0x61737379u))};
  if (d.x == 0) d.x = 0x9e3779b9u;
  for (int i = 0; i < reader.count; ++i) {
    const Line& l = lines[i];
    choice[i] = static_cast<int>(d.next() % (l.choiceCount > 0 ? l.choiceCount : 1u));
    const u32 thousandths = d.next() % static_cast<u32>(l.scaleMost - l.scaleLeast + 1) +
                            static_cast<u32>(l.scaleLeast);
    scale[i] = static_cast<Num>(static_cast<i64>(thousandths) * 4096 / 1000);
    count[i] = static_cast<int>(d.next() % static_cast<u32>(l.countMost - l.countLeast + 1)) +
               l.countLeast;
    kept[i] =
        static_cast<i32>(d.next() % 1000u) < l.chance && (l.parentLine < 0 || kept[l.parentLine]);
  }
}

bool Remake::whatOf(int line, What& what) {
  const Line& l = lines[line];
  const assembly::Choice& c = l.choices[choice[line]];
  const std::string_view name(c.name, c.length);
  if (c.kind == assembly::kModelChoice) {
    what.kind = "mesh"_h;
    what.model = fnv1a(name);
    return true;
  }
  if (c.kind == assembly::kSceneChoice) {
    const Entity* source = scene.find(fnv1a(name));
    if (source == nullptr || source->live != 1 || source == &self || source->kind == "assembly"_h) {
      say(line, kNoCopy);
      return false;
    }
    what.kind = source->kind;
    what.source = source;
    if (source->kind == "hard-surface"_h || source->kind == "build"_h) {
      const TraceKind trace(source->kind);
      const char* plan = source->props.text("plan"_h, 0);
      if (plan != nullptr) {
        what.plan = plan;
        what.planLength = static_cast<u32>(std::strlen(plan));
        what.hasPlan = true;
      }
    }
    return true;
  }
  const int build = c.kind == assembly::kBuildChoice ? 1 : 0;
  what.kind = build != 0 ? "build"_h : "hard-surface"_h;
  const char* from = nullptr;
  const char* to = nullptr;
  if (assembly::findInline(ownText, build, c.name, c.length, from, to) ||
      assembly::findInline(kitText, build, c.name, c.length, from, to)) {
    what.plan = from;
    what.planLength = static_cast<u32>(to - from);
    what.hasPlan = true;
    return true;
  }
  const Entity* source = scene.find(fnv1a(name));
  if (source != nullptr && source->live == 1 && source->kind == what.kind) {
    const TraceKind trace(source->kind);
    const char* plan = source->props.text("plan"_h, 0);
    if (plan != nullptr) {
      what.plan = plan;
      what.planLength = static_cast<u32>(std::strlen(plan));
      what.hasPlan = true;
      return true;
    }
  }
  say(line, build != 0 ? kNoBuild : kNoHull);
  return false;
}

void Remake::makeLine(int line) {
  What what;
  if (!whatOf(line, what)) return;
  const Line& l = lines[line];
  if (l.parentLine < 0) {
    makePart(line, what, -1, -1, nullptr, 0);
    return;
  }
  // On every part already made from its parent line, one after another.
  const int before = s.partCount;
  for (int p = 0; p < before; ++p) {
    if (s.parts[p].line != l.parentLine) continue;
    const Entity* parent = scene.find(s.parts[p].id);
    parts::LocalSocket sockets[kListed];
    const int n = parent != nullptr ? parts::localSockets(scene, *parent, sockets, kListed) : -1;
    if (n < 0) {
      say(line, kNoSockets);
      continue;
    }
    int candidates[kMaxCandidates];
    int found = 0;
    for (int i = 0; i < n && i < kListed && found < kMaxCandidates; ++i) {
      if (sockets[i].name == l.atSocket || sockets[i].role == l.atSocket) candidates[found++] = i;
    }
    if (found == 0) {
      if (l.each == 0) say(line, kNoSocket);
      continue;
    }
    int take = found;
    if (l.each == 0) {
      if (found < count[line]) {
        say(line, kFewSockets);
      } else {
        take = count[line];
      }
    }
    for (int k = 0; k < take; ++k) {
      const int socket = candidates[k];
      makePart(line, what, p, socket, &sockets[socket], 0);
      if (l.mirror != 0) makePart(line, what, p, socket, &sockets[socket], 1);
    }
  }
}

bool Remake::writeRecord(const Line& l, const What& what, const AssemblyPart& p) {
  gOps.used = kOpsHead;
  gOps.count = 0;
  gOps.over = false;
  const Num zero[3] = {0, 0, 0};
  const Num identity[4] = {0, 0, 0, kOne};
  addNums("hidden"_h, zero, 1);
  addNums("at"_h, zero, 3);
  addNums("rotation"_h, identity, 4);
  if (p.scale != kOne) addNums("scale"_h, &p.scale, 1);
  if (what.hasPlan)
    addPlan(what.plan, what.planLength, p.mirrored != 0 && p.kind == "hard-surface"_h);
  if (what.kind == "mesh"_h && what.source == nullptr) addName("model"_h, what.model);
  if (l.joint != 0) {
    addName("joint"_h, l.joint);
    if (l.axisCount == 3) {
      const Num axis[3] = {l.axis[0], p.mirrored != 0 ? wrapNeg(l.axis[1]) : l.axis[1],
                           p.mirrored != 0 ? wrapNeg(l.axis[2]) : l.axis[2]};
      addNums("axis"_h, axis, 3);
    }
    if (l.hasLimits != 0) addNums("limits"_h, l.limits, 2);
    if (l.motor != 0) addName("motor"_h, l.motor);
    if (l.goalCount > 0) addNums("goal"_h, l.goal, l.goalCount);
    if (l.hasStrength != 0) addNums("strength"_h, &l.strength, 1);
    if (l.hasMotorSpeed != 0) addNums("motorSpeed"_h, &l.motorSpeed, 1);
    if (l.hasSpring != 0) addNums("spring"_h, &l.spring, 1);
    if (l.hasDamping != 0) addNums("damping"_h, &l.damping, 1);
    addNums("pivot"_h, zero, 3);
  }
  bool own[std::size(kHandedOn)] = {};
  for (std::size_t k = 0; k < std::size(kHandedOn); ++k) {
    const Prop* r = self.props.find(kHandedOn[k]);
    if (r == nullptr) continue;
    own[k] = true;
    addCopy(*r);
  }
  if (what.source != nullptr) {
    const Props& from = what.source->props;
    u32 off = 0;
    while (off + 8u <= from.used) {
      const auto* r = reinterpret_cast<const Prop*>(from.bytes + off);
      if (r->size() > from.used - off) break;
      off += r->size();
      const u32 key = r->key;
      if (key == 0 || among(kNeverCopied, key)) continue;
      if (l.joint != 0 && (key == "joint"_h || key == "pivot"_h)) continue;
      if (what.hasPlan && key == "plan"_h) continue;
      bool handed = false;
      for (std::size_t k = 0; k < std::size(kHandedOn); ++k)
        handed = handed || (own[k] && key == kHandedOn[k]);
      if (handed) continue;
      addCopy(*r);
    }
  }
  return !gOps.over;
}

bool Remake::update(Entity& e, const AssemblyPart& p) {
  bool wrote = false;
  u32 off = kOpsHead;
  for (u16 i = 0; i < gOps.count; ++i) {
    const auto* r = reinterpret_cast<const Prop*>(gOps.bytes + off);
    off += r->size();
    if (r->key == "at"_h || r->key == "rotation"_h || r->key == "pivot"_h) continue;
    if (holds(e, *r)) continue;
    if (!setRecord(scene, e, *r)) return false;
    wrote = true;
  }
  // A changed plan is made again now, so that placement finds the new sockets.
  if (wrote && p.kind == "hard-surface"_h) {
    const Kind* kind = findKind(p.kind);
    if (kind != nullptr && kind->step != nullptr) {
      const TraceKind trace(e.kind);
      kind->step(scene, e, 0);
    }
  }
  return true;
}

void Remake::makePart(int line, const What& what, int parent, int socket,
                      const parts::LocalSocket* at, int copy) {
  const Line& l = lines[line];
  if (s.partCount >= kMaxAssemblyParts) {
    say(line, kTooManyParts);
    return;
  }
  AssemblyPart& p = s.parts[s.partCount];
  p = AssemblyPart{};
  p.kind = what.kind;
  p.parent = static_cast<i16>(parent);
  p.line = static_cast<i16>(line);
  p.parentSocket = static_cast<i16>(socket);
  p.mirrored = static_cast<u8>((parent >= 0 ? s.parts[parent].mirrored : 0) ^ copy);
  p.scale = scale[line];
  p.turn = static_cast<Num>(static_cast<i64>(l.turn) * 4096 / 1000);
  if (at != nullptr) {
    p.parentSocketName = at->name;
    p.parentSocketRole = at->role;
  }

  // Its name, numbered after the line's first part.
  std::memcpy(p.name, l.name, l.nameLength);
  int length = l.nameLength;
  const int c = made[line];
  if (c > 0 && length < kNumberedBelow) {
    char digits[8];
    int n = 0;
    for (int v = c + 1; v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    p.name[length++] = '.';
    while (n > 0) p.name[length++] = digits[--n];
  }
  p.name[length] = '\0';
  p.nameLength = static_cast<u8>(length);

  // The id depends only on the assembly, the name and the kind: a part keeps its entity.
  const u32 id = mix(self.id, mix(fnv1a(std::string_view(p.name, p.nameLength)), p.kind)) | 1u;
  const u32 parentId = parent >= 0 ? s.parts[parent].id : self.id;

  bool ok = writeRecord(l, what, p);
  if (ok) {
    Entity* e = scene.find(id);
    if (e != nullptr) {
      ok = e->kind == p.kind && e->parent == parentId && update(*e, p);
    } else {
      const u32 total = gOps.used;
      std::memcpy(gOps.bytes, "VKO1", 4);
      putU16(gOps.bytes + 4, 1);
      putU16(gOps.bytes + 6, 1);
      putU32(gOps.bytes + 8, total);
      gOps.bytes[12] = kOpMake;
      gOps.bytes[13] = 0;
      putU16(gOps.bytes + 14, static_cast<u16>(total - 12));
      putU32(gOps.bytes + 16, id);
      putU32(gOps.bytes + 20, p.kind);
      putU32(gOps.bytes + 24, parentId);
      putU16(gOps.bytes + 28, 0);
      putU16(gOps.bytes + 30, gOps.count);
      ok = scene.apply(gOps.bytes, total) && scene.find(id) != nullptr;
    }
  }
  if (!ok) {
    say(line, kNoRoom);
    return;
  }
  p.id = id;
  made[line] += 1;

  // The part's own socket that meets its parent's: "by", else its root.
  if (parent >= 0) {
    const Entity* e = scene.find(id);
    parts::LocalSocket own[kListed];
    const int n = e != nullptr ? parts::localSockets(scene, *e, own, kListed) : -1;
    const u32 want = l.bySocket != 0 ? l.bySocket : "root"_h;
    for (int i = 0; i < n && i < kListed; ++i) {
      if (own[i].name == want || own[i].role == want) {
        p.ownSocket = static_cast<i16>(i);
        break;
      }
    }
    if (p.ownSocket < 0 && l.bySocket != 0) say(line, kNoBy);
  }
  s.partCount += 1;
}

void Remake::tell() {
  char text[assembly::kProblemBytes] = {};
  if (reader.message != nullptr && reader.problemLine != nullptr) {
    assembly::lineSaid(text, reader.problemLine, reader.problemText, reader.problemKit, self,
                       reader.message);
  } else if (reader.message != nullptr) {
    std::strncpy(text, reader.message, kProblemCut);
  } else {
    std::memcpy(text, problem, sizeof text);
  }
  if (text[0] == '\0') {
    text[0] = ' ';
    text[1] = '\0';
  }
  const char* now = self.props.text("problem"_h, 0);
  if (now != nullptr) {
    if (std::strcmp(now, text) != 0) scene.setText(self.id, "problem"_h, text);
  } else if (std::strcmp(text, " ") != 0) {
    scene.setText(self.id, "problem"_h, text);
  }
}

void remake(Space& scene, Entity& e, AssemblyState& s, u32 from) {
  s.madeFrom = from;
  s.makes += 1;

  // Remember the parts made so far, to hide the ones that leave.
  for (int i = 0; i < s.partCount; ++i) {
    const u32 id = s.parts[i].id;
    if (id == 0) continue;
    bool known = false;
    for (int k = 0; k < s.everCount && !known; ++k) known = s.ever[k] == id;
    if (!known && s.everCount < kMaxAssemblyParts) s.ever[s.everCount++] = id;
  }
  s.partCount = 0;

  // The texts: the kit's first, into the same table.
  Remake r{scene, e, s};
  r.ownText = e.props.text("plan"_h, 0);
  const char* kit = e.props.text("kit"_h, 0);
  if (kit != nullptr && kit[0] != '\0') {
    const Entity* k = kitOf(scene, e, kit);
    if (k == nullptr || k->kind != "assembly"_h) {
      r.reader.fail(nullptr, nullptr, false, kNoKit);
    } else {
      const TraceKind trace(k->kind);
      r.kitText = k->props.text("plan"_h, 0);
      r.reader.readText(r.kitText, true);
    }
  }
  r.reader.readText(r.ownText, false);

  r.draw();
  for (int i = 0; i < r.reader.count; ++i) {
    if (r.kept[i]) r.makeLine(i);
  }
  place(scene, e);

  // Hide the parts that are gone; they come back with the same entities.
  for (int k = 0; k < s.everCount; ++k) {
    bool current = false;
    for (int i = 0; i < s.partCount && !current; ++i) current = s.parts[i].id == s.ever[k];
    if (current) continue;
    Entity* gone = scene.find(s.ever[k]);
    const Num hidden = kOne;
    if (gone != nullptr) putProp(*gone, scene, "hidden"_h, &hidden, 1);
  }
  s.settle = 0;
  r.tell();
}

}  // namespace

u32 madeFrom(const Space& scene, const Entity& e) {
  const char* plan = textOr(e, "plan"_h);
  const char* kit = textOr(e, "kit"_h);
  u32 h = textHash(plan, kFnv32Basis) ^ 0x6b6974u;
  h = textHash(kit, h);
  h = mix(h, static_cast<u32>(e.props.integer("seed"_h, 0)));
  h = mix(h, static_cast<u32>(e.props.integer("variant"_h, 0)));
  if (kit != nullptr && kit[0] != '\0') {
    // The kit's bytes in use and its plan's own bytes: an edit in place of the same length
    // changes the second, a longer or shorter one the first.
    const Entity* k = kitOf(scene, e, kit);
    if (k != nullptr && k->kind == "assembly"_h) {
      const TraceKind trace(k->kind);
      h = mix(h, static_cast<u32>(k->props.used) * 0x9e3779b1u);
      h = textHash(k->props.text("plan"_h, 0), h);
    }
  }
  return h != 0 ? h : 1;
}

const AssemblyState* madeAssembly(const Entity& e) {
  if (e.live != 1 || e.kind != "assembly"_h || e.state == nullptr) return nullptr;
  const auto* s = static_cast<const AssemblyState*>(e.state);
  return s->makes > 0 ? s : nullptr;
}

void putProp(Entity& e, Space& scene, u32 key, const Num* values, int n) {
  struct {
    Prop head;
    Num values[4];
  } r;
  r.head.key = key;
  r.head.type = kPropNumbers;
  r.head.count = static_cast<u8>(n);
  for (int i = 0; i < n; ++i) r.values[i] = values[i];
  if (holds(e, r.head)) return;
  setRecord(scene, e, r.head);
}

void assemblyMake(Space&, Entity& e) {
  if (e.state != nullptr) *static_cast<AssemblyState*>(e.state) = AssemblyState{};
}

void assemblyStep(Space& scene, Entity& e, u16) {
  if (e.state == nullptr) return;
  const TraceKind trace(e.kind);
  // A hidden assembly (a kit among them) makes nothing.
  Mat34 m;
  if (!scene.placed(e, m)) return;
  auto& s = *static_cast<AssemblyState*>(e.state);
  const u32 from = madeFrom(scene, e);
  if (from == s.madeFrom) {
    if (s.settle > 1) return;
    s.settle += 1;
    place(scene, e);
    return;
  }
  remake(scene, e, s, from);
}

}  // namespace vk
