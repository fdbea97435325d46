// A scene's physics world of rigid bodies: boxes, balls and capsules that fall, touch, rest
// and are joined. The world is one fixed block in the scene's arena, so it is snapshotted
// and dropped with the scene; every number in it is 16.16 fixed point (65536 is 1.0), and
// every product is formed in 64 bits and saturated, so that every screen steps the same
// bits.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;

namespace rigid {

// ---- The block and its records -----------------------------------------------------------

// World numbers: lengths, speeds, angles and quaternion parts in 16.16.
struct V {
  i32 x, y, z;
  friend constexpr bool operator==(const V&, const V&) = default;
};
// A 3 x 3 matrix, row by row.
struct M {
  i32 m[9];
};
struct Q {
  i32 x, y, z, w;
  friend constexpr bool operator==(const Q&, const Q&) = default;
};
using R = i32;

constexpr int kMaxBodies = 256;
constexpr int kMaxManifolds = 512;
constexpr int kMaxCache = 512;
constexpr int kCacheSlots = 1024;
constexpr int kMaxJoints = 64;
constexpr u16 kGround = 0xffff;  // body b of a ground manifold, of a joint to the world

enum BodyFlag : u8 { kUsed = 1, kFixed = 2, kAwake = 4, kOutOfPlay = 8, kMaySleep = 16 };
enum Shape : u8 { kBox = 0, kBall = 1, kCapsule = 2 };
enum JointType : u8 { kJointFixed = 1, kHinge = 2, kBallJoint = 3, kSlider = 4 };

struct Body {
  u32 owner;
  u32 ignore;  // what this body's ground probes skip, with everything under it
  u16 part;
  u8 shape;
  u8 flags;
  V pos;
  V vel;
  V spin;  // about the world's axes, radians a second
  V written;
  Q rot;
  M basis;
  M invInertiaWorld;
  i32 half[3];
  i32 inner;
  i32 reach;
  i32 invMass;  // 2^32 / (mass in the 2^20 scale)
  i32 invInertia[3];
  i32 friction;
  i32 bounce;
  i32 rolling;
  i32 drag;
  V gravity;
  i32 still;   // seconds still
  i32 impact;  // fastest approach of a contact this tick
  V boxMin;
  V boxMax;
};

struct Contact {
  V normal;  // from a toward b
  V tangent1, tangent2;
  V rA, rB;
  V localA, localB;
  i32 separation0;
  i32 normalImpulse;
  i32 tangentImpulse1, tangentImpulse2;
  i32 normalMass, tangentMass1, tangentMass2;
  i32 approach;
  i32 maxNormalImpulse;
};

struct Manifold {
  u16 a;
  u16 b;  // kGround for the ground
  u8 count;
  i32 friction;
  i32 bounce;
  i32 rolling;
  V rollImpulse;
  Contact points[4];
};

struct CacheEntry {
  u32 key;  // a << 16 | b
  u8 count;
  V localA[4];
  i32 normalImpulse[4];
  i32 tangentImpulse1[4];
  i32 tangentImpulse2[4];
};

struct J {
  u32 owner;
  u8 type;  // 0 a free slot
  u8 limited;
  u8 motor;
  u16 a;
  u16 b;  // kGround for the world
  V anchorA;
  V anchorB;
  V axisA;
  V axisB;
  Q rest;
  i32 lower;
  i32 upper;
  i32 motorSpeed;
  i32 maxForce;
  i32 biasRate;
  i32 massScale;
  i32 impulseScale;
  V linearImpulse;
  V angularImpulse;
  i32 axialImpulse[4];  // spring, motor, lower limit, upper limit
  i32 value;
};

struct World {
  u32 tick;
  u8 stepped;
  i32 bodyCount;  // highest used slot + 1
  i32 manifoldCount;
  i32 cacheCount;
  i32 jointCount;  // highest used slot + 1
  i32 overflows;
  Body bodies[kMaxBodies];
  u16 order[kMaxBodies];
  i32 orderCount;
  Manifold manifolds[kMaxManifolds];
  CacheEntry cache[kMaxCache];
  u16 cacheIndex[kCacheSlots];  // cache entry + 1, 0 empty
  J joints[kMaxJoints];
};
// Every build asks the arena for the same bytes, so an arena too small fails alike.
static_assert(sizeof(Body) == 244 && sizeof(Manifold) == 512 && sizeof(CacheEntry) == 104 &&
              sizeof(J) == 148);
static_assert(sizeof(World) == 389920);

// ---- What callers exchange with it ---------------------------------------------------------

struct BodyDef {
  u8 shape = kBox;
  Vec3 size;  // a box's full sizes; a ball's diameter in x; a capsule's diameter and height
  Vec3 position;
  Quat rotation;
  Vec3 velocity;
  Vec3 spin;  // radians a second
  Num density = 0;
  Num mass = 0;  // above 0 it wins over density
  Num friction = 0;
  Num bounce = 0;
  Num rolling = 0;
  Num drag = 0;
  Vec3 gravity;
  u8 fixed = 0;
  u8 sleeps = 0;
  u8 asleep = 0;
};

struct BodyNow {
  Vec3 position;
  Vec3 velocity;
  Vec3 spin;
  Quat rotation;
  u8 asleep = 0;
  Num impact = 0;
};

struct Joint {
  u8 type = 0;  // JointType
  Vec3 anchor;  // in a's own axes
  Vec3 axis;    // in a's own axes
  u8 limited = 0;
  Num lower = 0;
  Num upper = 0;
  u8 motor = 0;
  Num motorSpeed = 0;
  Num maxForce = 0;
  Num spring = 0;   // hertz
  Num damping = 0;  // ratio
};

struct Counts {
  i32 bodies = 0;  // used
  i32 moving = 0;
  i32 joints = 0;  // used
  i32 manifolds = 0;
  i32 points = 0;
  i32 overflows = 0;
};

// ---- Operations ------------------------------------------------------------------------------

// The body's index, or -1 without arena room or a free slot.
int add(Space& space, u32 owner, u16 part, const BodyDef& def);
void remove(Space& space, int index);
void removeAll(Space& space, u32 owner);
// Joins body a to body b, or to the world when b is negative.
bool join(Space& space, int a, int b, const Joint& joint, u32 owner);
bool now(const Space& space, int index, BodyNow& out);
void push(Space& space, int index, Vec3 change, const Vec3* at);
Quat turnOfMatrix(const Mat34& m);
void place(Space& space, int index, Vec3 position, Quat rotation);
void setVelocity(Space& space, int index, Vec3 velocity, Vec3 spin);
// Fills at most `most` and gives how many bodies the owner has.
int bodiesOf(const Space& space, u32 owner, BodyNow* out, int most);
Num jointValue(const Space& space, u32 owner);
Counts counts(const Space& space);
// FNV-1a 64 of what the world simulates: every body slot's flags, pose, speeds, still time
// and impact, every manifold's pair and impulses, every joint's value and impulses, each
// number little-endian in field order. Equal on every screen that steps the same scene.
u64 digest(const Space& space);
// One tick of the world; further calls in the same tick do nothing.
void step(Space& space);

// ---- Inside the module -----------------------------------------------------------------------

constexpr i32 kSatMax = 0x7fffffff;
constexpr i32 kUnit = 65536;
constexpr i32 kSubstep = 273;  // 1/240 s
// The contacts' and the joints' position correction: at most 3 m/s out of an overlap or a
// joint's error, and a gap that may close within one substep.
constexpr i32 kPushOut = -196608;
constexpr i32 kSpeculative = 240;

constexpr i32 sat(i64 v) {
  return v > kSatMax ? kSatMax : v < -kSatMax ? -kSatMax : static_cast<i32>(v);
}
// The product of two world numbers, saturated.
constexpr i32 wmul(i32 a, i32 b) {
  return sat((static_cast<i64>(a) * b) >> 16);
}
// A square, saturated.
constexpr i32 wsq(i32 a) {
  const i64 s = (static_cast<i64>(a) * a) >> 16;
  return s > kSatMax ? kSatMax : static_cast<i32>(s);
}
// A magnitude as an unsigned number: the most negative value has one.
constexpr u32 mag(i32 a) {
  return a < 0 ? 0u - static_cast<u32>(a) : static_cast<u32>(a);
}
constexpr i32 clampI(i32 v, i32 lo, i32 hi) {
  return v < lo ? lo : v > hi ? hi : v;
}
// A Num into the world, and a world number back out to the nearest Num.
constexpr i32 toWorld(Num n) {
  return clampI(n, -134213632, 134213632) * 16;
}
constexpr Num toNum(i32 x) {
  return static_cast<Num>((static_cast<i64>(x) + 8) >> 4);
}
constexpr V toWorld(Vec3 v) {
  return {toWorld(v.x), toWorld(v.y), toWorld(v.z)};
}
constexpr Vec3 toNum(V v) {
  return {toNum(v.x), toNum(v.y), toNum(v.z)};
}
// The 16.16 root of a 16.16 number; 0 at or below 0.
i32 root(i32 x);
// 2^32 / x as an unsigned quotient, held at 0x7fffffff.
constexpr i32 inverse32(u64 x) {
  if (x == 0) return kSatMax;
  const u64 q = (u64{1} << 32) / x;
  return q > static_cast<u64>(kSatMax) ? kSatMax : static_cast<i32>(q);
}

constexpr V kAxes[3] = {{kUnit, 0, 0}, {0, kUnit, 0}, {0, 0, kUnit}};

// Component k of a vector: x, y, z for 0, 1, 2.
constexpr i32 componentOf(V v, int k) {
  return k == 0 ? v.x : k == 1 ? v.y : v.z;
}
constexpr void setComponent(V& v, int k, i32 value) {
  (k == 0 ? v.x : k == 1 ? v.y : v.z) = value;
}

constexpr V add(V a, V b) {
  return {wrapAdd(a.x, b.x), wrapAdd(a.y, b.y), wrapAdd(a.z, b.z)};
}
constexpr V sub(V a, V b) {
  return {wrapSub(a.x, b.x), wrapSub(a.y, b.y), wrapSub(a.z, b.z)};
}
constexpr V neg(V a) {
  return {wrapNeg(a.x), wrapNeg(a.y), wrapNeg(a.z)};
}
constexpr V scale(V a, R k) {
  return {wmul(a.x, k), wmul(a.y, k), wmul(a.z, k)};
}
constexpr R dot(V a, V b) {
  return wrapAdd(wrapAdd(wmul(a.x, b.x), wmul(a.y, b.y)), wmul(a.z, b.z));
}
constexpr V cross(V a, V b) {
  return {wrapSub(wmul(a.y, b.z), wmul(a.z, b.y)), wrapSub(wmul(a.z, b.x), wmul(a.x, b.z)),
          wrapSub(wmul(a.x, b.y), wmul(a.y, b.x))};
}
// The sum of the saturated squares.
constexpr R squares(V a) {
  return wrapAdd(wrapAdd(wsq(a.x), wsq(a.y)), wsq(a.z));
}
constexpr u32 largest(V a) {
  const u32 x = mag(a.x), y = mag(a.y), z = mag(a.z);
  const u32 xy = x > y ? x : y;
  return xy > z ? xy : z;
}
// The same, held at 0x7fffffff.
constexpr i32 largestHeld(V a) {
  const u32 most = largest(a);
  return most > static_cast<u32>(kSatMax) ? kSatMax : static_cast<i32>(most);
}
constexpr V column(const M& m, int i) {
  return {m.m[i], m.m[3 + i], m.m[6 + i]};
}
constexpr V mul(const M& m, V v) {
  return {dot({m.m[0], m.m[1], m.m[2]}, v), dot({m.m[3], m.m[4], m.m[5]}, v),
          dot({m.m[6], m.m[7], m.m[8]}, v)};
}
// The transposed matrix times a vector: world axes into the body's own.
constexpr V tmul(const M& m, V v) {
  return {dot(column(m, 0), v), dot(column(m, 1), v), dot(column(m, 2), v)};
}

R len(V v);
// v times 2^32 / length, for a length above 0.
V unitBy(V v, R length);
Q qmul(Q a, Q b);
Q fromQuat(Quat q);
Quat quatOf(const Mat34& m);
void orient(Body& b);
void boundsOf(Body& b);
// Frees a body and its joints and lowers the high-water marks.
void freeBody(World& w, int index);
void wake(Body& b);
constexpr bool moving(const Body& b) {
  return (b.flags & 0xf) == 5;
}
constexpr bool sleeping(const Body& b) {
  return (b.flags & 0xf) == 1;
}

// The candidate contact points of one pair: A's centre at the origin, B's at d.
struct Hit {
  V normal;   // from A toward B
  V point;    // from A's centre
  i32 depth;  // negative when overlapping
};
struct Hits {
  static constexpr int kMost = 8;
  Hit hit[kMost];
  i32 count = 0;
  void put(const Hit& h) {
    if (count < kMost) hit[count++] = h;
  }
};

void spheres(V pa, R ra, V pb, R rb, R margin, Hits& out);
void boxBall(const Body& box, V c, R radius, R margin, Hits& out);
void nearest(V pa, V da, R ha, V pb, V db, R hb, R& s, R& t);
void faceContact(V pa, const V axesA[3], const R halfA[3], int face, V pb, const V axesB[3],
                 const R halfB[3], bool flip, R margin, Hits& out);
void clip(V* polygon, int& count, V n, R offset);
// The pair tests, A of the higher shape rank.
void boxBox(const Body& a, const Body& b, V d, R margin, Hits& out);
void boxCapsule(const Body& a, const Body& b, V d, R margin, Hits& out);
void capsuleCapsule(const Body& a, const Body& b, V d, R margin, Hits& out);
void capsuleBall(const Body& a, const Body& b, V d, R margin, Hits& out);

void findContacts(Space& space, World& world);
void addManifold(World& world, int a, int b, const Hits& hits);
void keepFour(Hits& hits);
void basis(V n, V& t1, V& t2);
void groundBall(Space& space, const Body& body, V centre, R radius, R reach, R margin, Hits& out);
void groundUnder(Space& space, const Body& body, V point, R reach, R margin, Hits& out);

// The solvers' services.
struct Pair {
  Body* a;
  Body* b;  // null for the ground or the world
  bool movingA;
  bool movingB;
};
struct Frame3 {
  Pair pair;
  V rA, rB, d;
  V axisA, axisB;
  Q rotA, rotB;
};
// One constraint direction of a joint: along its unit axis at the anchors, or about it.
struct Row {
  V axis;
  u8 linear;
};
// The inverse of the pair's effective mass along dir at the arms, and about an axis, as
// the factor that turns a relative speed into an impulse; 0 when neither side can move.
R massAlong(const Pair& pair, V rA, V rB, V dir);
R massTurning(const Pair& pair, V axis);
void applyLinear(Pair& pair, V impulse, V rA, V rB);
void applyAngular(Pair& pair, V impulse);
void solveContacts(World& world, bool useBias);
Frame3 frameOf(World& world, const J& joint);
// The rotation b has made since the joint was made, relative to a; w never negative.
Q turnedBy(const Frame3& frame, const J& joint);
// A hinge's angle or a slider's travel, in the solver's sign; 0 for other types.
R valueOf(const Frame3& frame, const J& joint);
R rowSpeed(const Frame3& frame, const Row& row, V armA);
// A two-sided row; gives the impulse it applied.
R equality(Frame3& frame, const Row& row, V armA, R error, R accumulated, bool useBias);
// A one-sided row that only pushes the value back inside.
void limit(Frame3& frame, const Row& row, V armA, R error, R& accumulated, bool useBias);
void solveJoint(World& world, J& joint, bool useBias);

}  // namespace rigid
}  // namespace vk
