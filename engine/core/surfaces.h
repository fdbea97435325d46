// Live surfaces: videos and live cameras, library shader pictures and pages, which something
// else paints every frame. A draw hook asks for one here; the frame gets one request per
// surface and the instance is bound to it by the surface's id.
#pragma once

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;
struct Instance;
struct Frame;
struct Arena;

// The pages layer's press hook, set when it first paints: presses the kept page of that id
// at (u, v), fractions of its width and height from its top left (4096 = 1), and copies the
// "press" words found there into text (cut to capacity - 1 bytes, zero-terminated); true when
// there are some. While no function is set, taps press no pages.
struct PagePresses {
  static constexpr int kTextBytes = 64;  // what a tap gives for the pressed words
  void* context = nullptr;
  bool (*press)(void* context, u32 page, Num u, Num v, char* text, int capacity) = nullptr;
};
extern PagePresses pagePresses;

namespace parts {

// The golden-ratio constant of the id index, spreading entity ids over the surface ids.
constexpr u32 kSurfaceSpread = 0x9E3779B1u;

u32 videoId(u32 entity, u32 scene, u32 video);
u32 cameraId(u32 entity, u32 scene, u32 camera);
u32 shaderId(u32 entity, u32 scene, u32 shader);
u32 pageId(u32 entity, u32 scene, u32 page);

// Seconds as a Num from a count of ticks at 60 a second, in unsigned 32-bit arithmetic.
Num surfaceTime(u32 ticks);

// "camera:here" or "camera:phone" for those names' hashes, else null.
const char* liveCamera(u32 name);

// Each binds the instance to a surface of the entity, w by h, requesting it once a frame.
bool video(const Space& space, const Entity& e, Num w, Num h, Instance& instance, Frame& frame);
bool shader(const Space& space, const Entity& e, Num w, Num h, Instance& instance, Frame& frame);
bool page(const Space& space, const Entity& e, Num w, Num h, Instance& instance, Frame& frame,
          bool on, u16 defaultPixels, u16 defaultAcross);
// Lays the entity's page over the mesh already in the instance, making texture coordinates
// by the "pageWrap" choice when the mesh has none.
bool pageOver(const Space& space, const Entity& e, Instance& instance, Frame& frame, Arena& arena,
              bool on, u32 defaultWrap);

}  // namespace parts
}  // namespace vk
