// Clearing a frame and appending to its lists. A frame is a few megabytes and reused every
// picture, so it is reset where it lies rather than through a temporary.
#include "engine/core/frame.h"

#include "engine/core/stats.h"

namespace vk {

KeptMeshes keptMeshes;

void clearFrame(Frame& frame) {
  // The instance list is almost all of the frame: only the slots handed out since the last
  // clear can differ from their defaults. A mark outside the list's range (memory that was
  // never a cleared frame) resets every slot.
  i32 touched = frame.instancesTouched;
  if (touched < 0 || touched > kMaxInstances) touched = kMaxInstances;
  const Instance fresh;
  for (i32 i = 0; i < touched; ++i) frame.instances[i] = fresh;

  // The fields before the lists, then every smaller list whole.
  static_cast<FrameHead&>(frame) = FrameHead{};
  frame.lampCount = 0;
  for (Lamp& lamp : frame.lamps) lamp = Lamp{};
  frame.instanceCount = 0;
  frame.instancesTouched = 0;
  frame.videoCount = 0;
  for (VideoRequest& video : frame.videos) video = VideoRequest{};
  frame.shaderCount = 0;
  for (ShaderRequest& shader : frame.shaders) shader = ShaderRequest{};
  frame.pageCount = 0;
  for (Page& page : frame.pages) page = Page{};
  frame.liveViewCount = 0;
  for (LiveView& view : frame.liveViews) view = LiveView{};
  frame.cableCount = 0;
  for (Cable& cable : frame.cables) cable = Cable{};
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
  const i32 at = frame.instanceCount;
  if (at < 0 || at >= kMaxInstances) {
    ++stats.instancesShort;
    return nullptr;
  }
  // A slot at or past the mark is still at its defaults from the clear.
  Instance* slot = &frame.instances[at];
  if (at < frame.instancesTouched || frame.instancesTouched < 0) *slot = Instance{};
  frame.instanceCount = at + 1;
  if (frame.instancesTouched < at + 1) frame.instancesTouched = at + 1;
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
