// Up to five fingers watched for gestures: swipes, tap and double tap, hold, pinch and twist.
// A shell hands finger events to the suite between ticks; once a tick the suite's step asks
// for the touch record and copies it into the open scene, where scripts read it.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/space.h"

namespace vk {

// Finger phases: a finger goes down, leaves, or anything else moves it.
enum FingerPhase : u8 {
  kFingerDown = 0,
  kFingerLeaves = 2,
};

// The gesture bits of a touch record.
enum GestureBit : u8 {
  kSwipeUp = 0x01,
  kSwipeDown = 0x02,
  kSwipeLeft = 0x04,
  kSwipeRight = 0x08,
  kTapped = 0x10,
  kDoubleTapped = 0x20,
  kHeld = 0x40,
};

struct Gestures {
  static constexpr int kMaxFingers = 5;
  static constexpr i32 kMinAspect = 206;  // smaller aspects keep the last one
  static constexpr i32 kMoved = 82;       // screen heights (Q12) a gesture may wander
  static constexpr i32 kSwipe = 287;      // the least travel of a swipe
  static constexpr i32 kSwipeSlant = 4915;
  static constexpr u32 kSwipeTicks = 20;
  static constexpr u32 kTapTicks = 18;
  static constexpr u32 kDoubleTapTicks = 20;
  static constexpr u32 kHoldTicks = 30;
  static constexpr i32 kLeastSpread = 42;  // two fingers closer than this pinch nothing

  struct One {
    u32 id = 0;
    u8 down = 0;
    i32 x = 0, y = 0;
    i32 startX = 0, startY = 0;
  };

  One ones[kMaxFingers];
  Touch record;
  i32 aspect = kOne;
  u32 tickCount = 0;
  u32 startTick = 0;
  u32 lastTapTick = 0;
  u8 moved = 0;
  u8 swiped = 0;
  u8 held = 0;
  u8 several = 0;
  u8 tapWaiting = 0;
  i32 startDistance = 0;
  i32 startAngle = 0;

  void reset();
  void finger(u32 id, Num x, Num y, u8 phase, Num aspect);
  // Once a tick: the record as it stands, after which its gesture bits are cleared.
  Touch step();
  // The first two fingers down, in slot order; true when there are two.
  bool twoOn(const One*& first, const One*& second) const;
  // Whether a finger's move has moved the gesture, and whether it swipes.
  void swipeFrom(const One& one);

  // The distance and the angle (Q12 degrees, -180..180) from p to q, in vertical screen
  // units, with x scaled by the aspect.
  Num distance(const One& p, const One& q) const;
  Num angle(const One& p, const One& q) const;
};

}  // namespace vk
