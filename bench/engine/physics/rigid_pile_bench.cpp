// The 200-box pile of the rigid world's tests dropped onto a ground box, stepped for ticks 1
// to 600 in this world and in Bullet, side by side: the same sizes, poses, masses and
// friction, no bounce, gravity -9.8, and four substeps a tick on each side. Set-up is not
// timed. Each side's time per tick is reported, and the pair's ratio (this world over
// Bullet) as the counter "rigid/bullet".
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <memory>
#include <vector>

#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/physics/rigid_world.h"
#include "tools/writers/pile_writer.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk::rigid;
using Clock = std::chrono::steady_clock;

// The number of ticks each world is stepped for every time it is built.
constexpr int kTicks = 600;

// Converts fixed-point values at 4096 to one; for example, 8192 becomes 2.0. The same scale is
// used for positions, sizes, rotation parts, density and friction.
double metres(vk::Num n) {
  return n / 4096.0;
}

// The ground box comes first, then the dropped boxes. Both worlds are built from this one list.
std::vector<BodyDef> pile() {
  std::vector<BodyDef> defs{writers::groundBox()};
  for (const BodyDef& def : writers::droppedBoxes()) defs.push_back(def);
  return defs;
}

struct Ours {
  std::vector<vk::u8> memory = std::vector<vk::u8>(2u << 20);
  vk::Arena arena{memory.data(), memory.size()};
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();

  explicit Ours(const std::vector<BodyDef>& defs) {
    const writers::Bytes scene = writers::writeScene({{"pile", "group"}});
    space->load(arena, scene.data(), scene.size(), library, vk::Moment(), 1, 0);
    for (const BodyDef& def : defs) add(*space, writers::id("pile"), 0, def);
  }
  // Advances the tick before stepping, so each step sees the next tick.
  void tick() {
    ++space->tick;
    step(*space);
  }
};

// The members are declared in the order they depend on each other: configuration, then dispatcher,
// broadphase and solver, then the world. Construction runs in that order, and destruction runs in
// reverse.
struct Bullet {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher{&configuration};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit Bullet(const std::vector<BodyDef>& defs) {
    world.setGravity(btVector3(0, -9.8, 0));
    for (const BodyDef& def : defs) {
      // Bullet takes half extents, so each size is halved; a size of 8192 gives a half extent of 1
      // m.
      const btVector3 half(metres(def.size.x) / 2, metres(def.size.y) / 2, metres(def.size.z) / 2);
      auto shape = std::make_unique<btBoxShape>(half);
      // Fixed bodies get mass 0, which Bullet treats as static. Every other body's mass is its
      // volume times its density.
      const double mass = def.fixed != 0 ? 0
                                         : metres(def.size.x) * metres(def.size.y) *
                                               metres(def.size.z) * metres(def.density);
      btVector3 inertia(0, 0, 0);
      // Inertia is worked out only for moving bodies. Static bodies keep the zero vector.
      if (mass > 0) shape->calculateLocalInertia(mass, inertia);
      const btQuaternion turn(metres(def.rotation.x), metres(def.rotation.y),
                              metres(def.rotation.z), metres(def.rotation.w));
      const btVector3 at(metres(def.position.x), metres(def.position.y), metres(def.position.z));
      auto motion = std::make_unique<btDefaultMotionState>(btTransform(turn, at));
      btRigidBody::btRigidBodyConstructionInfo info(mass, motion.get(), shape.get(), inertia);
      info.m_friction = metres(def.friction);
      info.m_restitution = 0;
      auto body = std::make_unique<btRigidBody>(info);
      world.addRigidBody(body.get());
      // The unique pointers are moved into the vectors. The objects themselves do not move, so the
      // pointers Bullet already holds stay valid.
      shapes.push_back(std::move(shape));
      motions.push_back(std::move(motion));
      bodies.push_back(std::move(body));
    }
  }
  // Removes every body from the world in the destructor body, which runs before any member is
  // destroyed. That way the bodies leave the world while it and they still exist.
  ~Bullet() {
    for (auto& body : bodies) world.removeRigidBody(body.get());
  }
  Bullet(const Bullet&) = delete;
  Bullet& operator=(const Bullet&) = delete;
  // Steps a 1/60 s tick in at most four fixed substeps of 1/240 s, which is exactly four substeps
  // a tick.
  void tick() { world.stepSimulation(1.0 / 60.0, 4, 1.0 / 240.0); }
};

// Building the world happens before the clock starts. The elapsed time is worked out before the
// function returns and destroys the world, so tear-down is not timed either.
template <typename World>
Clock::duration dropped(const std::vector<BodyDef>& defs) {
  auto world = std::make_unique<World>(defs);
  const auto start = Clock::now();
  for (int t = 0; t < kTicks; ++t) world->tick();
  return Clock::now() - start;
}

// Each iteration builds and runs both worlds fresh. The benchmark's own time includes set-up, but
// the counters do not. For example, 1.2 s of our ticks over one iteration gives 1,200,000 / 600 =
// 2000 us per tick.
void BM_RigidPileAgainstBullet(benchmark::State& state) {
  const std::vector<BodyDef> defs = pile();
  Clock::duration ours{}, bullet{};
  for (auto _ : state) {
    ours += dropped<Ours>(defs);
    bullet += dropped<Bullet>(defs);
  }
  const double ticks = static_cast<double>(state.iterations()) * kTicks;
  const double o = std::chrono::duration<double, std::micro>(ours).count() / ticks;
  const double b = std::chrono::duration<double, std::micro>(bullet).count() / ticks;
  state.counters["rigid us/tick"] = o;
  state.counters["bullet us/tick"] = b;
  // The b > 0 test avoids dividing by zero. For example, 2000 us against 500 us gives a ratio of
  // 4.
  state.counters["rigid/bullet"] = b > 0 ? o / b : 0;
}
// Reports in milliseconds, since each iteration runs 1200 ticks across the two worlds.
BENCHMARK(BM_RigidPileAgainstBullet)->Unit(benchmark::kMillisecond);

}  // namespace
