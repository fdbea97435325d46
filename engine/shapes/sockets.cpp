// Smashing and sockets of made shapes. Builds and clays keep no smash list and shapes no
// sockets yet: nothing is smashed and no socket is found.
#include "engine/shapes/sockets.h"

namespace vk {

bool smashBuilt(Space&, u32, Vec3, Num) {
  return false;
}

int socketsOf(const Space&, u32, u32, SocketAt*, int) {
  return 0;
}

bool socketNamed(const Space&, u32, const char*, int, SocketAt&) {
  return false;
}

}  // namespace vk
