// The easing curves. The tweens call them every tick with the progress of each running
// tween, and the camera with its shot moves.
#include "engine/look/eased.h"

namespace vk {

Num eased(Num t, u8 code) {
  if (t <= 0) return 0;
  if (t >= kOne) return kOne;
  const Num q = mulNum(t, t);
  switch (code) {
    case kEaseIn:
      return q;
    case kEaseOut:
      return mulNum(8192 - t, t);
    case kEaseSmooth:
      return mulNum(12288 - 2 * t, q);
    case kEaseAnticipate:
      return mulNum(q, 12 * t - 7 * q - 16384);
    case kEaseOvershoot: {
      // Anticipation run backwards from the end.
      const Num b = kOne - t;
      const Num bb = mulNum(b, b);
      return kOne - mulNum(bb, 12 * b - 7 * bb - 16384);
    }
    case kEaseSpring: {
      // A decaying swing: r^16 by four squarings, 2.5 turns over the whole progress.
      Num r = kOne - ((6 * t) >> 4);
      for (int i = 0; i < 4; ++i) r = mulNum(r, r);
      const Angle a = 40 * t;
      return kOne - mulNum(r, cos(a) + mulNum(sin(a), 1565));
    }
    default:
      return t;
  }
}

}  // namespace vk
