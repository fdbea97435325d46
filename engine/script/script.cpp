// No script is compiled until the language is built, so none names an asset.
#include "engine/script/script.h"

namespace vk::script {

bool says(const Entity&, u32) {
  return false;
}

}  // namespace vk::script
