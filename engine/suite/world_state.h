// What a scene sees of its world (slot words, place, world and saved values). The suite
// owns it and points its scenes at it; only the pointer exists until the world is built.
#pragma once

namespace vk {

struct WorldState;

}  // namespace vk
