// Smashing and sockets of made shapes. Builds and clays keep no smash list and shapes no
// sockets yet, and no assembly is made: nothing is smashed and no socket or part is found.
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

int assemblyParts(const Space&, u32) {
  return -1;
}

bool assemblyPart(const Space&, u32, int, u32&, const char*&, int&) {
  return false;
}

u32 assemblyPartRole(const Space&, u32, int) {
  return 0;
}

}  // namespace vk
