// Gestures from up to five fingers. Distances are in screen heights, so a swipe is as long
// across the picture as up it; positions, products and quotients are taken in 64 bits, since
// a touch shell may pass any point and aspect, and an i32 result keeps its low 32 bits.
#include "engine/suite/gestures.h"

namespace vk {

namespace {

constexpr i64 kDegree = kOne;
constexpr i64 kAtanEighth = 45 * kDegree;
constexpr i64 kAtanBend = 64061;  // the arctangent's bend over 0..45 degrees, Q12

i64 magnitude(i64 v) {
  return v < 0 ? -v : v;
}

}  // namespace

void Gestures::reset() {
  *this = Gestures();
}

bool Gestures::twoOn(const One*& first, const One*& second) const {
  first = second = nullptr;
  for (const One& one : ones) {
    if (one.down == 0) continue;
    if (first == nullptr) {
      first = &one;
    } else {
      second = &one;
      return true;
    }
  }
  return false;
}

Num Gestures::distance(const One& p, const One& q) const {
  const i64 dx = ((i64{q.x} - p.x) * aspect) >> 12;
  const i64 dy = i64{q.y} - p.y;
  return length(Vec3{low32(dx), low32(dy), 0});
}

Num Gestures::angle(const One& p, const One& q) const {
  const i64 dx = ((i64{q.x} - p.x) * aspect) >> 12;
  const i64 dy = i64{q.y} - p.y;
  if (dx == 0 && dy == 0) return 0;
  const i64 ax = magnitude(dx), ay = magnitude(dy);
  const i64 r = (ax < ay ? ax : ay) * kOne / (ax < ay ? ay : ax);
  // An arctangent in degrees of the smaller over the larger, good to a fraction of a degree.
  i64 a = ((kAtanEighth + ((kAtanBend * (kOne - r)) >> 12)) * r) >> 12;
  if (ay > ax) a = 90 * kDegree - a;
  if (dx < 0) a = 180 * kDegree - a;
  if (dy < 0) a = -a;
  return low32(a);
}

void Gestures::swipeFrom(const One& one) {
  const i64 dx = ((i64{one.x} - one.startX) * aspect) >> 13;
  const i64 dy = (i64{one.y} - one.startY) >> 1;
  const i64 ax = magnitude(dx), ay = magnitude(dy);
  if (ax > kMoved || ay > kMoved) moved = 1;
  if (swiped != 0 || several != 0 || held != 0 || tickCount - startTick > kSwipeTicks) return;
  if (ax >= kSwipe && ax >= ((ay * kSwipeSlant) >> 12)) {
    record.gestures |= dx > 0 ? kSwipeRight : kSwipeLeft;
    swiped = 1;
  } else if (ay >= kSwipe && ay >= ((ax * kSwipeSlant) >> 12)) {
    record.gestures |= dy > 0 ? kSwipeUp : kSwipeDown;
    swiped = 1;
  }
}

void Gestures::finger(u32 id, Num x, Num y, u8 phase, Num given) {
  // The aspect, and the finger's One: the last one down with its id.
  if (given >= kMinAspect) aspect = given;
  One* one = nullptr;
  for (One& o : ones) {
    if (o.down != 0 && o.id == id) one = &o;
  }

  // A move or a leave of a known finger; a leave may end a tap.
  if (phase != kFingerDown) {
    if (one == nullptr) return;
    one->x = x;
    one->y = y;
    swipeFrom(*one);
    if (phase != kFingerLeaves) return;
    one->down = 0;
    record.x = x;
    record.y = y;
    bool anyDown = false;
    for (const One& o : ones) anyDown = anyDown || o.down != 0;
    if (!anyDown && several == 0 && moved == 0 && held == 0 && tickCount - startTick <= kTapTicks) {
      record.gestures |= kTapped;
      if (tapWaiting != 0 && tickCount - lastTapTick <= kDoubleTapTicks) {
        record.gestures |= kDoubleTapped;
        tapWaiting = 0;
      } else {
        tapWaiting = 1;
      }
      lastTapTick = tickCount;
    }
    return;
  }

  // A finger going down: its own One, else the first free; a sixth finger is ignored.
  if (one == nullptr) {
    for (One& o : ones) {
      if (o.down == 0) {
        one = &o;
        break;
      }
    }
  }
  if (one == nullptr) return;
  bool othersDown = false;
  for (const One& o : ones) othersDown = othersDown || (&o != one && o.down != 0);
  *one = One{.id = id, .down = 1, .x = x, .y = y, .startX = x, .startY = y};
  if (!othersDown) {
    startTick = tickCount;
    moved = swiped = held = several = 0;
    record.pinch = kOne;
    record.twist = 0;
    return;
  }
  several = 1;
  const One *p = nullptr, *q = nullptr;
  if (twoOn(p, q)) {
    startDistance = distance(*p, *q);
    startAngle = angle(*p, *q);
  }
}

Touch Gestures::step() {
  tickCount += 1;

  // How many fingers are down, and where they are on average.
  int n = 0;
  i64 sumX = 0, sumY = 0;
  for (const One& o : ones) {
    if (o.down == 0) continue;
    n += 1;
    sumX += o.x;
    sumY += o.y;
  }
  record.fingers = static_cast<u8>(n);
  if (n > 0) {
    record.x = low32(sumX / n);
    record.y = low32(sumY / n);
  }

  // A single finger kept still long enough holds, once a gesture.
  if (n == 1 && moved == 0 && several == 0 && held == 0 && tickCount - startTick >= kHoldTicks) {
    record.gestures |= kHeld;
    held = 1;
  }

  // Pinch and twist of the first two fingers, the twist the short way round.
  const One *p = nullptr, *q = nullptr;
  if (n >= 2 && twoOn(p, q)) {
    record.pinch = startDistance < kLeastSpread ? kOne : divNum(distance(*p, *q), startDistance);
    i64 twist = i64{angle(*p, *q)} - startAngle;
    if (twist > 180 * kDegree) {
      twist -= 360 * kDegree;
    } else if (twist < -180 * kDegree) {
      twist += 360 * kDegree;
    }
    record.twist = low32(twist);
  } else {
    record.pinch = kOne;
    record.twist = 0;
  }

  const Touch out = record;
  record.gestures = 0;
  return out;
}

}  // namespace vk
