// A screen in a world: the suite over a pack, a world's scenes written as the service compiles
// them, the world messages that carry them, and the world calls the suite sends, read back
// as "name|argument|argument" lines.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/games/replay.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tools/writers/world_writer.h"

namespace fixtures {

// A scene holding one camera named after the scene, so the open scene tells which it is.
inline Bytes worldSceneBytes(const std::string& name) {
  return writers::writeScene({{.name = name + "-mark", .kind = "camera"}}, vk::fnv1a(name));
}

inline vk::u32 lowHash(const Bytes& scene) {
  return static_cast<vk::u32>(vk::replay::sceneHash(scene.data(), scene.size()));
}

// The calls of one "VKQ1" frame as "name|words|words"; "bad" when the frame does not read.
inline std::string callText(const vk::u8* frame, int length) {
  if (length < 8 || std::memcmp(frame, "VKQ1", 4) != 0) return "bad";
  if ((frame[4] | frame[5] << 8) != length) return "bad";
  std::string out(reinterpret_cast<const char*>(frame) + 8, frame[6]);
  int at = 8 + frame[6];
  for (int i = 0; i < frame[7]; ++i) {
    if (at + 3 > length || frame[at] != 2) return "bad";
    const int n = frame[at + 1] | frame[at + 2] << 8;
    if (at + 3 + n > length) return "bad";
    out += "|" + std::string(reinterpret_cast<const char*>(frame) + at + 3, n);
    at += 3 + n;
  }
  return at == length ? out : "bad";
}

struct WorldScreen : Screen {
  std::vector<vk::u8> packMemory;

  explicit WorldScreen(vk::u64 packBytes = 1 << 20) : packMemory(packBytes) {
    assets.packs = packMemory.data();
    assets.packsSize = packMemory.size();
  }

  // Every call the suite has now, in order.
  std::vector<std::string> calls(int room = 512) {
    std::vector<std::string> out;
    std::vector<vk::u8> frame(static_cast<std::size_t>(room));
    for (int n; (n = suite->worldCall(frame.data(), room)) > 0;) {
      out.push_back(callText(frame.data(), n));
    }
    return out;
  }

  // The text of the open scene's "words" entity, or "" without one.
  std::string words() const {
    const vk::Entity* e = find(suite->openScene, "words");
    const char* t = e != nullptr ? e->props.text(vk::fnv1a("text")) : nullptr;
    return t != nullptr ? t : "";
  }

  // Whether the open scene is the world scene of that name.
  bool showing(const std::string& name) const {
    return find(suite->openScene, (name + "-mark").c_str()) != nullptr;
  }
};

}  // namespace fixtures
