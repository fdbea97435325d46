// Clearing a frame and appending to its lists. A frame is a few megabytes and reused every
// picture, so it is reset where it lies rather than through a temporary.
#include "engine/core/frame.h"

#include <new>

#include "engine/core/stats.h"

namespace vk {

KeptMeshes keptMeshes;

void clearFrame(Frame& frame) {
  // Frame is trivially destructible: constructing over it runs every default again.
  ::new (static_cast<void*>(&frame)) Frame;
}

namespace {

// The slot at `count`, reset to its defaults, with the count raised; null when full.
template <typename T, int N>
T* append(i32& count, T (&slots)[N]) {
  if (count < 0 || count >= N) return nullptr;
  T* slot = &slots[count];
  *slot = T{};
  ++count;
  return slot;
}

}  // namespace

Instance* addInstance(Frame& frame) {
  Instance* slot = append(frame.instanceCount, frame.instances);
  if (slot == nullptr) ++stats.instancesShort;
  return slot;
}

Lamp* addLamp(Frame& frame) {
  return append(frame.lampCount, frame.lamps);
}

VideoRequest* addVideo(Frame& frame) {
  return append(frame.videoCount, frame.videos);
}

ShaderRequest* addShader(Frame& frame) {
  return append(frame.shaderCount, frame.shaders);
}

Page* addPage(Frame& frame) {
  return append(frame.pageCount, frame.pages);
}

LiveView* addLiveView(Frame& frame) {
  return append(frame.liveViewCount, frame.liveViews);
}

Cable* addCable(Frame& frame) {
  return append(frame.cableCount, frame.cables);
}

}  // namespace vk
