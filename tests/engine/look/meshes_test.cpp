// The mesh kind: which animation plays and when it restarts, the flags it takes, the parts and
// materials it draws into a nearly full frame, joints' bones, and its model found again when
// the asset pool changes under it.
#include "engine/look/meshes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/schema.h"
#include "engine/core/stats.h"
#include "engine/physics/joints.h"
#include "tests/support/cards.h"
#include "tests/support/scenes.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/model_writer.h"

namespace vk {
namespace {

using namespace literals;
using writers::Bytes;
using writers::names;
using writers::nums;
using writers::operator+;

// Exactly 16 characters, which fills the name field, so clipX reads it with strnlen capped at 16.
constexpr char kLongName[] = "abcdefghijklmnop";  // 16 bytes, stored without a NUL

// Only the x translation is set; every other field keeps its default.
writers::ModelKey keyAt(vk::i16 x) {
  writers::ModelKey k;
  k.translation[0] = x;
  return k;
}

// One bone; `parts` parts of one triangle each, their own material (metallic 200, roughness
// 30); animations whose frames move the bone along x.
Bytes model(int parts, int version = 3) {
  writers::ModelSpec spec;
  spec.version = version;
  for (int p = 0; p < parts; ++p) {
    for (int i = 0; i < 3; ++i) {
      Vertex v;
      // Part p's vertices sit at y = 1024 x p, so an instance's first vertex y shows which part it
      // came from.
      v.x = static_cast<i16>(1024 * i);
      v.y = static_cast<i16>(1024 * p);
      spec.vertices.push_back(v);
    }
    // Every triangle uses indices 0 to 2; the part record for p points it at its own three
    // vertices.
    spec.triangles.push_back({0, 1, 2, 0});
    if (version == 3) {
      spec.parts.push_back(
          {static_cast<std::uint32_t>(3 * p), static_cast<std::uint32_t>(p), 3, 1, 0});
    }
  }
  if (version == 3) {
    writers::ModelMaterial m;
    m.metallic = 200;
    m.roughness = 30;
    spec.materials = {m};
  }
  // A single root bone with no parent and rotation w = 4096, so the clips only ever move its
  // translation.
  spec.bones = {{-1, {0, 0, 0, 4096}, {0, 0, 0}, "root"}};
  // walk and run move in opposite directions, and the long-named clip holds x at 3072, so a pose
  // taken from it cannot be mistaken for rest.
  spec.anims = {{"walk", 30, -1, {keyAt(512), keyAt(1024), keyAt(2048)}},
                {"run", 30, -1, {keyAt(-1024), keyAt(-2048), keyAt(-3072)}},
                {kLongName, 30, -1, {keyAt(3072), keyAt(3072), keyAt(3072)}}};
  return writers::writeModel(spec);
}

// A scene of one mesh whose model "m" is in the library.
struct MeshScene {
  fixtures::Scene scene;
  fixtures::FrameFixture f;
  Bytes bytes;

  // The model is put in the pool under "m" before the scene loads, so the mesh resolves it at
  // load. The bytes stay in a member for the scene's life.
  explicit MeshScene(Bytes props, Bytes modelBytes = model(3),
                     std::vector<writers::EntityRow> more = {})
      : bytes(std::move(modelBytes)) {
    EXPECT_TRUE(scene.pool.put("m"_h, bytes.data(), bytes.size()));
    // The mesh row comes first, and any extra rows follow it.
    std::vector<writers::EntityRow> rows = {{"thing", "mesh", "", names("model", {"m"}) + props}};
    rows.insert(rows.end(), more.begin(), more.end());
    EXPECT_TRUE(scene.load(rows));
  }
  Entity& mesh() { return *scene.find("thing"); }
  // This relies on a mesh entity's state being a MeshState.
  MeshState& state() { return *static_cast<MeshState*>(mesh().state); }
  void anim(const char* name) {
    // This sets the name property directly on the space, standing in for a later change to the
    // mesh's "anim".
    ASSERT_TRUE(scene.space->setName(mesh().id, "anim"_h, fnv1a(name)));
  }
  // Draws the mesh alone; the instances it added.
  int draw(int mode = 2) {
    f.clear();
    meshDraw(*scene.space, mesh(), *f.frame, f.arena, mode);
    return f.frame->instanceCount;
  }
  // The bone's x as the clip `name` gives it after `ticks`.
  Num clipX(const char* name, u32 ticks) {
    const Model& m = state().model;
    for (int i = 0; i < m.animCount(); ++i) {
      if (std::string(m.anim(i).name, strnlen(m.anim(i).name, 16)) == name) {
        Pose p;
        // Samples clip i at the given ticks with a rate of 60, which is the reference the state's
        // pose is checked against.
        animateAt(m, i, ticks, 60, p);
        return p.bones[0].t.x;
      }
    }
    ADD_FAILURE() << name;
    return 0;
  }
};

TEST(MeshKind, an_animation_restarts_only_when_its_name_changes) {
  MeshScene s(names("anim", {"walk"}));
  // The first step starts the clip, and began records its start tick.
  s.scene.step();
  const u32 began = s.state().started;
  for (int i = 0; i < 5; ++i) s.scene.step();
  // Setting the same name after five steps must not reset started, so the pose is the clip at the
  // ticks elapsed since began.
  s.anim("walk");
  s.scene.step();
  EXPECT_EQ(s.state().started, began) << "the same name again goes on";
  EXPECT_EQ(s.state().pose.bones[0].t.x, s.clipX("walk", s.scene.space->tick - began));

  s.anim("run");
  s.scene.step();
  EXPECT_EQ(s.state().started, s.scene.space->tick);
  EXPECT_EQ(s.state().pose.bones[0].t.x, s.clipX("run", 0)) << "another name starts at its tick 0";
  // Without this the run-at-0 check could pass with any tick, since the pose must differ between
  // ticks 0 and 3.
  EXPECT_NE(s.clipX("run", 0), s.clipX("run", 3));
}

TEST(MeshKind, animation_names_are_matched_on_up_to_sixteen_bytes) {
  MeshScene s(names("anim", {kLongName}));
  s.scene.step();
  EXPECT_EQ(s.state().pose.bones[0].t.x, s.clipX(kLongName, 0));
  // A nonzero x shows the long-named clip was applied, not left at rest.
  EXPECT_NE(s.state().pose.bones[0].t.x, 0);

  // Fifteen of the bytes name no animation: the pose is left as it was.
  const Num before = s.state().pose.bones[0].t.x;
  s.anim("abcdefghijklmno");
  s.scene.step();
  EXPECT_EQ(s.state().pose.bones[0].t.x, before);
}

TEST(MeshKind, flags_come_only_from_names) {
  struct Case {
    const char* name;
    Bytes props;
    u8 flags;
  };
  // Numeric flag values are ignored: only names set kUnlit and kAdditive.
  const Case cases[] = {
      {"none", {}, 0},
      {"names", names("flags", {"unlit", "additive"}), kUnlit | kAdditive},
      {"unlit alone", names("flags", {"unlit"}), kUnlit},
      {"numbers", nums("flags", {1, 2}), 0},
  };
  for (const Case& c : cases) {
    // A bias of 5 x kOne is expected on the instance as the whole number 5, and model(3) always
    // draws three instances.
    MeshScene s(c.props + nums("bias", {5 * kOne}));
    ASSERT_EQ(s.draw(), 3) << c.name;
    EXPECT_EQ(s.f.frame->instances[0].flags, c.flags) << c.name;
    EXPECT_EQ(s.f.frame->instances[0].bias, 5) << c.name;
  }
}

TEST(MeshKind, parts_into_a_nearly_full_frame_and_their_materials) {
  struct Case {
    const char* name;
    Bytes props;
    u8 metallic, roughness;
  };
  const Case cases[] = {
      {"its own materials", {}, 200, 30},
      {"a texture alone keeps them", names("texture", {"none"}), 200, 30},
      {"metallic asks for the look", nums("metallic", {kOne}), 255, 140},
      {"emission asks for the look", nums("emission", {kOne}), 0, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshScene s(c.props);
    s.f.clear();
    // Only two slots are left, so the third part does not fit; the frame fills up, and the
    // shortfall counter rises by exactly one.
    s.f.frame->instanceCount = kMaxInstances - 2;
    const u32 before = stats.instancesShort;
    meshDraw(*s.scene.space, s.mesh(), *s.f.frame, s.f.arena, 2);
    EXPECT_EQ(s.f.frame->instanceCount, kMaxInstances);
    EXPECT_EQ(stats.instancesShort, before + 1) << "the third part is counted";
    const Instance& first = s.f.frame->instances[kMaxInstances - 2];
    const Instance& second = s.f.frame->instances[kMaxInstances - 1];
    EXPECT_EQ(first.vertices[0].y, 0);
    EXPECT_EQ(second.vertices[0].y, 1024) << "the second part";
    // The model's own material gives 200 and 30. A "metallic" or "emission" property switches to
    // values of its own, where roughness is 140 in both cases.
    EXPECT_EQ(first.metallic, c.metallic);
    EXPECT_EQ(first.roughness, c.roughness);
    EXPECT_EQ(first.boneCount, 1);
    EXPECT_NE(first.bones, nullptr);
  }
  // A model of version 2 is one part, and takes the look.
  MeshScene two({}, model(1, 2));
  ASSERT_EQ(two.draw(), 1);
  // A version 2 model carries no material, so its roughness is 140, as in the property-driven
  // cases.
  EXPECT_EQ(two.f.frame->instances[0].roughness, 140);
}

TEST(MeshKind, a_missing_model_draws_nothing_and_has_no_bounds) {
  MeshScene s({});
  // Reloading the same scene swaps the mesh for one whose model is not in the pool.
  ASSERT_TRUE(s.scene.load({{"thing", "mesh", "", names("model", {"nosuch"})}}));
  s.scene.step();
  EXPECT_EQ(s.draw(), 0);
  Vec3 lo, hi;
  EXPECT_FALSE(meshBounds(*s.scene.space, s.mesh(), lo, hi));

  MeshScene good({});
  // A mesh whose model is present reports bounds; the expected extent is checked on x and y only.
  ASSERT_TRUE(meshBounds(*good.scene.space, good.mesh(), lo, hi));
  EXPECT_EQ(hi.x - lo.x, 2 * 4 * 1024);
  EXPECT_EQ(hi.y - lo.y, 2 * 4 * 1024);
}

TEST(MeshKind, bones_below_it_rig_it_and_it_poses_at_rest) {
  // "arm" is parented to the mesh and "other" to a name with no entity; only the first is expected
  // to make the mesh count as rigged.
  MeshScene s(names("anim", {"nosuch"}), model(1),
              {{"arm", "bone", "thing"}, {"other", "bone", "elsewhere"}});
  EXPECT_TRUE(joints::rigged(*s.scene.space, s.mesh().id));
  EXPECT_FALSE(joints::rigged(*s.scene.space, writers::id("arm")));
  EXPECT_FALSE(joints::rigged(*s.scene.space, 0));
  // Moves the pose off rest so that a reset shows up.
  s.state().pose.bones[0].t.x = 12345;  // anything but rest
  s.scene.step();
  EXPECT_EQ(s.state().pose.bones[0].t.x, 0) << "a rigged mesh with no clip goes to rest";
  ASSERT_EQ(s.draw(), 1);
  EXPECT_EQ(s.f.frame->instances[0].bones[0].t.x, 0);

  MeshScene loose(names("anim", {"nosuch"}), model(1));
  loose.state().pose.bones[0].t.x = 12345;
  loose.scene.step();
  // An unrigged mesh with an unknown clip keeps whatever pose it has.
  EXPECT_EQ(loose.state().pose.bones[0].t.x, 12345) << "without bones the pose is left";
}

TEST(MeshKind, the_model_is_found_again_when_the_pool_changes) {
  MeshScene s({}, model(3));
  ASSERT_EQ(s.draw(), 3);

  const Bytes bundle = writers::writeBundle({{"m", model(1)}});
  // The bundle replaces "m" with a one-part model, and the next step finds the new one.
  ASSERT_EQ(s.scene.pool.take(bundle.data(), bundle.size()), 0);
  s.scene.step();
  EXPECT_EQ(s.state().held.step, -1);
  EXPECT_EQ(s.draw(), 1) << "the new model shows";

  // Dropped: a pool that keeps nothing makes room for a large asset over the model's bytes.
  s.scene.pool.keep = [](void*, u32) { return false; };
  const Bytes large(s.scene.pool.capacity - 64, 0xEE);
  ASSERT_TRUE(s.scene.pool.put("large"_h, large.data(), large.size()));
  Vec3 lo, hi;
  // Bounds already fail before any step, and drawing fails after one.
  EXPECT_FALSE(meshBounds(*s.scene.space, s.mesh(), lo, hi)) << "before the mesh notices";
  s.scene.step();
  EXPECT_EQ(s.draw(), 0);
  EXPECT_FALSE(meshBounds(*s.scene.space, s.mesh(), lo, hi));
}

// The rows the schema points at: every property the mesh, a material and an image read, and
// which of them scripts store as names.
TEST(LookSchema, the_mesh_material_and_image_rows) {
  struct Case {
    const char* kind;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"mesh", {"model",      "anim",     "flags",    "bias",    "material",  "page",   "pageWrap",
                "pageAspect", "across",   "pixels",   "texture", "tiling",    "bump",   "metallic",
                "roughness",  "emissive", "emission", "opacity", "scanlines", "flicker"}},
      {"material",
       {"texture", "tiling", "bump", "metallic", "roughness", "emissive", "emission", "opacity",
        "scanlines", "flicker", "colour", "unlit", "additive"}},
      {"image", {"image",     "size",    "fit",    "colour",  "view",     "video",  "src",
                 "camera",    "shader",  "page",   "unlit",   "additive", "bias",   "glow",
                 "scanlines", "flicker", "srcWeb", "playing", "loop",     "volume", "startedAt",
                 "inputs",    "pixels",  "across", "pressed"}},
  };
  for (const Case& c : cases) {
    const schema::KindRow* row = schema::find(c.kind);
    ASSERT_NE(row, nullptr) << c.kind;
    // The order matters as well as the count: rows are compared position by position.
    ASSERT_EQ(row->count, static_cast<int>(c.rows.size())) << c.kind;
    for (int i = 0; i < row->count; ++i) EXPECT_EQ(row->rows[i].name, c.rows[i]) << c.kind;
  }
  // True means scripts store the property as a name. The false cases show that "size" and "tiling"
  // are stored otherwise.
  EXPECT_TRUE(schema::names("mesh"_h, "anim"_h));
  EXPECT_TRUE(schema::names("mesh"_h, "flags"_h));
  EXPECT_TRUE(schema::names("material"_h, "texture"_h));
  EXPECT_TRUE(schema::names("image"_h, "fit"_h));
  EXPECT_TRUE(schema::names("image"_h, "view"_h));
  EXPECT_FALSE(schema::names("image"_h, "size"_h));
  EXPECT_FALSE(schema::names("mesh"_h, "tiling"_h));
}

}  // namespace
}  // namespace vk
