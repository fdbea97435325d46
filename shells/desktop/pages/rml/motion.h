// Motion: transitions of changed property values and @keyframes animations, both stepped by
// the page clock (the system interface's elapsed time) as a context updates. A running motion
// adds declarations over the cascade's own for the element; once nothing runs, nothing is
// styled again, so a still page records the same drawing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "shells/desktop/pages/rml/style.h"

namespace Rml {

class Element;

namespace Motion {

// Running transitions and animations of one document at once; past them a new one jumps to
// its end value.
constexpr int kMaxRunning = 64;
// A @keyframes rule keeps at most this many frames, the first ones.
constexpr int kMaxKeyframes = 1024;

// A timing function: a cubic Bézier from (0, 0) to (1, 1) through two control points, or
// steps.
struct Timing {
  bool steps = false;
  float x1 = 0.25f, y1 = 0.1f, x2 = 0.25f, y2 = 1;  // ease
  std::int32_t count = 1;
  bool jump_start = false, jump_end = true;
};

// The eased progress of `p` (0..1).
float Ease(const Timing& timing, float p);

// The shorthands written as their longhands' lists: transition's property, duration, timing
// function and delay; animation's name, duration, timing function, delay, iteration count,
// direction, fill mode and play state. False when the text cannot be read.
bool ExpandTransition(const String& text, String (&out)[4]);
bool ExpandAnimation(const String& text, String (&out)[8]);
// Whether `text` reads as a list of the longhand `id`.
bool ReadsAs(PropertyId id, const String& text);

struct Transition {
  PropertyId id = PropertyId::Width;
  Value from, to;
  double start = 0;
  float duration = 0;
  Timing timing;
};

struct Animation {
  String name;
  double start = 0;
  float duration = 0, delay = 0, iterations = 1;  // iterations: infinity for infinite
  Timing timing;
  std::uint8_t direction = 0;  // normal, reverse, alternate, alternate-reverse
  bool fill_backwards = false, fill_forwards = false;
  bool paused = false;
  double paused_at = 0;
};

// An element's motions and what its last styling declared.
struct State {
  std::map<PropertyId, Value> declared;  // the cascade's last values of transitioned properties
  std::vector<Transition> transitions;
  String animation_key;  // the animation longhands they were started from
  std::vector<Animation> animations;
  Vector<Declaration> overlay;  // this styling's values of running motions
  bool running = false;
};

// Adds to `declarations` (the cascade's, in order) the values the element's motions give at
// `now` (seconds), starting transitions for values that changed since its last styling and
// animations whose names changed. `allowed` is how many more may start in the document; it is
// lowered by those started. Sets the state's `running` while any motion is not finished.
void Step(Element& element, Vector<const Declaration*>& declarations, double now, int& allowed);

}  // namespace Motion
}  // namespace Rml
