// A scene with a played thing for the player tests: ground boxes and walls written as
// shapes, a pad held tick by tick, and the played thing's position read back.
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "tests/support/scenes.h"
#include "tools/writers/scene_writer.h"

namespace play_fixture {

using writers::Bytes;
using writers::names;
using writers::num;
using writers::nums;
using writers::operator+;

// A solid box shape of size (x, y, z) metres whose centre is at (cx, cy, cz).
inline writers::EntityRow box(std::string_view name, double cx, double cy, double cz, double x,
                              double y, double z, Bytes more = {}) {
  return {name,
          "shape",
          {},
          names("shape", {"box"}) + nums("size", {num(x), num(y), num(z)}) +
              nums("at", {num(cx), num(cy), num(cz)}) + nums("ground", {vk::kOne}) + more};
}

// A thing played with `preset` standing at (x, y, z), with more properties.
inline writers::EntityRow thing(std::string_view preset, double x, double y, double z,
                                Bytes more = {}, std::string_view kind = "group") {
  return {
      "hero", kind, {}, names("player", {preset}) + nums("at", {num(x), num(y), num(z)}) + more};
}

struct Played {
  fixtures::Scene scene{1 << 21};
  vk::Space& s = *scene.space;
  vk::Pad pad;

  explicit Played(const std::vector<writers::EntityRow>& rows) { ok = scene.load(rows); }
  bool ok = false;

  // One tick with the pad as it is and these buttons newly pressed (added to those held).
  void tick(vk::u16 pressed = 0) {
    vk::Pad p = pad;
    p.buttons = static_cast<vk::u16>(p.buttons | pressed);
    s.step(p, pressed, s.moment);
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) tick();
  }
  vk::Entity& hero() const { return *scene.find("hero"); }
  vk::Vec3 at(std::string_view name = "hero") const {
    return scene.find(name)->props.vec3(vk::fnv1a("at"), {});
  }
  vk::Num turn() const { return hero().props.num(vk::fnv1a("turn"), -1); }
  // The level speed of the mover, m/s.
  vk::Num speed() const { return vk::length({s.velocity.x, 0, s.velocity.z}); }
  void setAt(double x, double y, double z) {
    const vk::Num v[3] = {num(x), num(y), num(z)};
    s.set(hero().id, vk::fnv1a("at"), v, 3);
  }
};

}  // namespace play_fixture
