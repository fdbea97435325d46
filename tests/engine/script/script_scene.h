// A scene holding one script entity "s" with the given code, stepped as the suite steps it.
// The script kind's tests and those of what scripts tell share it.
#pragma once

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/script/script.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::script::testing {

struct ScriptScene {
  fixtures::Scene scene;
  explicit ScriptScene(const char* code, u64 arenaBytes = 1 << 20) : scene(arenaBytes) {
    writers::Bytes props;
    if (code != nullptr) writers::putTexts(props, "code", {code});
    loaded = scene.load({{"s", "script", "", props}});
  }
  Entity& script() { return *scene.find("s"); }
  void setCode(const char* code) { scene.space->setText(script().id, fnv1a("code"), code); }
  void stepTo(u32 tick, Pad pad = {}) {
    while (scene.space->tick < tick) scene.space->step(pad, 0, scene.space->moment);
  }
  ScriptState& state() { return *static_cast<ScriptState*>(script().state); }
  bool loaded = false;
};

}  // namespace vk::script::testing
