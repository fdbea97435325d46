// A screen's suite as the desktop shell sets it up: built-in models, fonts and a texture
// bundle written here, an open-scene arena, an asset pool, chat and menu memory, and a clock.
// The suite's tests build on it.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/suite/suite.h"
#include "tests/support/block.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/scene_writer.h"

namespace fixtures {

using writers::Bytes;

// A model with one bone and two triangles, which opens.
inline Bytes smallModel() {
  writers::ModelSpec s;
  s.bones = {{.name = "root"}};
  for (int i = 0; i < 4; ++i) {
    vk::Vertex v{};
    v.x = static_cast<vk::i16>(i * 100);
    v.r = v.g = v.b = v.a = 255;
    s.vertices.push_back(v);
  }
  s.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  return writers::writeModel(s);
}

struct Screen {
  Bytes model = smallModel();
  Bytes font = {'V', 'K', 'F', '1', 0, 0, 0, 0};
  Bytes light = {'V', 'K', 'F', '1', 1, 0, 0, 0};
  Bytes textures;
  fixtures::Block openMemory{16 << 20};
  fixtures::Block poolMemory{1 << 20};
  fixtures::Block chatMemory{1 << 20};
  fixtures::Block menuMemory{256 << 10};
  vk::Arena open;
  vk::AssetPool pool;
  vk::Assets assets;
  vk::Moment moment;
  std::unique_ptr<vk::Suite> suite = std::make_unique<vk::Suite>();

  // The shell's memory sizes: chat 1 MiB, menu 256 KiB, no brand, opening flag 1.
  explicit Screen(int textureCount = 3) {
    std::vector<std::string> names;
    for (int i = 0; i < textureCount; ++i) names.push_back("texture-" + std::to_string(i));
    std::vector<writers::AssetRow> rows;
    for (const std::string& n : names) rows.push_back({n, Bytes(16, 7)});
    textures = writers::writeBundle(rows);
    open = vk::Arena(openMemory.data(), openMemory.size());
    pool = vk::AssetPool(poolMemory.data(), poolMemory.size());
    assets.pool = &pool;
    assets.cat = assets.hearth = assets.nook = assets.field = model.data();
    assets.catSize = assets.hearthSize = assets.nookSize = assets.fieldSize = model.size();
    assets.font = font.data();
    assets.fontSize = font.size();
    assets.light = light.data();
    assets.lightSize = light.size();
    assets.textures = textures.data();
    assets.texturesSize = textures.size();
    assets.opening = 1;
    assets.chat = chatMemory.data();
    assets.chatSize = chatMemory.size();
    assets.menu = menuMemory.data();
    assets.menuSize = menuMemory.size();
    vk::resolve(moment);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  bool start() { return suite->init(open, assets, moment); }

  vk::Received receive(const Bytes& record) { return suite->receive(record.data(), record.size()); }

  // Steps the suite n times with a pad of these held buttons.
  void step(int n = 1, vk::u16 held = 0) {
    vk::Pad pad;
    pad.buttons = held;
    for (int i = 0; i < n; ++i) suite->step(pad, moment);
  }

  // The entity of that name in a scene, or null.
  static const vk::Entity* find(const vk::Space& scene, const char* name) {
    return scene.find(vk::fnv1a(name));
  }
};

// A built-in scene's bytes, copied so tests may change them.
inline Bytes builtInScene(const char* name) {
  vk::u64 size = 0;
  const void* data = vk::Suite::builtIn(vk::fnv1a(name), size);
  if (data == nullptr) return {};
  const auto* p = static_cast<const vk::u8*>(data);
  return Bytes(p, p + size);
}

// An envelope around an inner record.
inline Bytes envelope(vk::u16 slot, vk::u16 flags, vk::u32 sequence, const Bytes& inner,
                      vk::u32 length = 0xFFFFFFFFu) {
  Bytes out = {'V', 'K', 'W', '1'};
  writers::putU16(out, slot);
  writers::putU16(out, flags);
  writers::putU32(out, sequence);
  writers::putU32(out, length == 0xFFFFFFFFu ? static_cast<vk::u32>(inner.size()) : length);
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

// An 8-byte control record: magic, a u16 (or two bytes) and u16 flags.
inline Bytes control(const char* magic, vk::u16 value, vk::u16 flags) {
  Bytes out(magic, magic + 4);
  writers::putU16(out, value);
  writers::putU16(out, flags);
  return out;
}

}  // namespace fixtures
