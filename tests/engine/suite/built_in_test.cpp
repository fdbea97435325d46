// The built-in scene tables: every scene passes the strict scene check and loads, in the
// memory the suite gives it, with every entity the suite, the wall and pairing address by name.
#include "engine/suite/built_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/arena.h"
#include "engine/core/hash.h"
#include "engine/core/library.h"
#include "engine/core/schema.h"
#include "engine/core/space.h"
#include "engine/suite/wall.h"

namespace {

using vk::fnv1a;

// Finds a row by the hash of its name; nullptr when no row matches.
const vk::BuiltInScene* builtIn(std::string_view name) {
  for (const vk::BuiltInScene& row : vk::kBuiltIn) {
    if (row.name == fnv1a(name)) return &row;
  }
  return nullptr;
}

// Copies the bytes out rather than casting the pointer, since scene fields are not always aligned
// for a direct read; byte order is the host's.
vk::u32 u32At(const unsigned char* p) {
  vk::u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

vk::u16 u16At(const unsigned char* p) {
  vk::u16 v;
  std::memcpy(&v, p, 2);
  return v;
}

// The check a screen makes of a scene it is sent to show beside the open one: everything
// well-formed and the records filling their entities, and the entities the scene, exactly.
std::string strictProblem(const unsigned char* p, vk::u64 size) {
  // Header: "VKS1" at 0, version 1 at 4, the entity count at 6, the total size at 8, the scene id
  // at 12 and the offset of the first entity at 16, which is why 20 bytes is the least a scene can
  // be.
  if (size < 20 || std::memcmp(p, "VKS1", 4) != 0 || u16At(p + 4) != 1) return "header";
  const vk::u32 total = u32At(p + 8), start = u32At(p + 16);
  // The entities must start on a 4-byte boundary after the header and no later than the end of the
  // scene.
  if (total < 20 || total > size || start % 4 != 0 || start < 20 || start > total) return "sizes";
  vk::u32 at = start;
  // Each entity has a 16-byte header: kind at 4, record count at 12 and its own length in bytes at
  // 14.
  for (int e = 0; e < u16At(p + 6); ++e) {
    // `at` never passes `total`, because each entity's length is checked against what is left, so
    // this unsigned subtraction cannot wrap.
    if (total - at < 16) return "entity " + std::to_string(e) + " header";
    const vk::u32 bytes = u16At(p + at + 14);
    if (bytes < 16 || bytes % 4 != 0 || bytes > total - at) return "entity length";
    vk::u32 off = at + 16;
    for (int r = 0; r < u16At(p + at + 12); ++r) {
      // `off` stays within the entity, as each record's length is checked against the bytes left
      // before it is added, so `at + bytes - off` is the room left.
      if (at + bytes - off < 8) return "record header";
      const vk::u8 count = p[off + 4], type = p[off + 5];
      const vk::u16 high = u16At(p + off + 6);
      if (type > 2 || (high != 0 && type != 2)) return "record type";
      // Count and type at 4 and 5, and `high` at 6 adding 1,024 bytes per unit; for example count
      // 3 and high 1 give 8 + 12 + 1,024 = 1,044 bytes. Only type 2, text, may use `high`.
      const vk::u32 length = 8 + 4u * count + 1024u * high;
      if (length > at + bytes - off) return "record length";
      // Text must end in a zero byte inside its own length, so reading it as a C string stops
      // within the record.
      if (type == 2 && length > 8 && p[off + length - 1] != 0) return "text without its zero";
      off += length;
    }
    // Records must fill the entity exactly; a gap or leftover bytes after the last record count as
    // a problem.
    if (off != at + bytes) return "records do not fill entity " + std::to_string(e);
    at += bytes;
  }
  // An empty string means the scene passed; any other result names the first problem found.
  return at == total ? "" : "entities do not fill the scene";
}

// A scene loaded into an arena of its own, as the suite gives one.
struct Loaded {
  // Declared before `arena` so the buffer already exists when the arena is built over it; swapping
  // these members would hand the arena memory that is not yet allocated.
  std::vector<vk::u8> memory;
  vk::Arena arena;
  vk::Library library;
  std::unique_ptr<vk::Space> space = std::make_unique<vk::Space>();
  bool ok = false;

  Loaded(const vk::BuiltInScene* row, vk::u64 bytes, int extra)
      : memory(bytes), arena(memory.data(), bytes) {
    // `ok` stays false for an unknown name (a null row) as well as for a load that fails, so tests
    // need check only this one flag.
    ok =
        row != nullptr && space->load(arena, row->data, row->size, library, vk::Moment{}, 1, extra);
  }
  // `extra` is passed straight to the load; the scene-list case calls it room for that many more.
  Loaded(std::string_view name, vk::u64 bytes, int extra) : Loaded(builtIn(name), bytes, extra) {}

  const vk::Entity* find(std::string_view name) const { return space->find(fnv1a(name)); }
};

TEST(BuiltIn, lists_each_scene_once_aligned_and_named_by_its_hash) {
  std::set<vk::u32> names;
  for (const vk::BuiltInScene& row : vk::kBuiltIn) {
    EXPECT_TRUE(names.insert(row.name).second) << std::hex << row.name;
    ASSERT_NE(row.data, nullptr);
    // Scene data must sit on an 8-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(row.data) % 8, 0u) << std::hex << row.name;
    ASSERT_GE(row.size, 20u);
    // The header's id at byte 12 and size at byte 8 must agree with the row.
    EXPECT_EQ(u32At(row.data + 12), row.name) << "the scene id is the name's hash";
    EXPECT_EQ(u32At(row.data + 8), row.size);
  }
  const char* order[] = {"pair",
                         "ident",
                         "opening",
                         "world-loading",
                         "chat",
                         "menu",
                         "brackenhall-home",
                         "brackenhall-kitchen",
                         "brackenhall-fireside",
                         "brackenhall-gym",
                         "brackenhall-chat",
                         "holodeck",
                         "empty",
                         "basic-3d",
                         "canvas-2d",
                         "dashboard",
                         "studio",
                         "arcade-2d",
                         "walkabout",
                         "third-person",
                         "corridor",
                         "maintenance",
                         "first-person",
                         "controller-twin-stick",
                         "controller-stick",
                         "controller-buttons",
                         "controller-remote"};
  // kBuiltIn must list the scenes in exactly this order, one entry per index up to kBuiltInCount.
  for (int i = 0; i < vk::kBuiltInCount; ++i)
    EXPECT_EQ(vk::kBuiltIn[i].name, fnv1a(order[i])) << order[i];
}

TEST(BuiltIn, places_show_empty_pair_and_none) {
  // A 0 entry means the place shows no scene.
  const vk::u32 expected[vk::kPlaceScenes] = {fnv1a("empty"), fnv1a("empty"), fnv1a("empty"),
                                              fnv1a("empty"), fnv1a("pair"),  0};
  for (int i = 0; i < vk::kPlaceScenes; ++i)
    EXPECT_EQ(vk::kPlaces[i], expected[i]) << "place " << i;
}

TEST(BuiltIn, templates_are_built_in_scenes_in_menu_order) {
  const char* expected[] = {"holodeck",     "empty",    "basic-3d",    "canvas-2d",
                            "dashboard",    "studio",   "arcade-2d",   "walkabout",
                            "third-person", "corridor", "maintenance", "first-person"};
  for (int i = 0; i < vk::kTemplateCount; ++i) {
    EXPECT_STREQ(vk::kTemplates[i], expected[i]);
    // Each template name must also resolve to a built-in row, so picking one never loads nothing.
    EXPECT_NE(builtIn(vk::kTemplates[i]), nullptr) << expected[i];
  }
}

TEST(BuiltIn, every_scene_passes_the_strict_check) {
  for (const vk::BuiltInScene& row : vk::kBuiltIn) {
    EXPECT_EQ(strictProblem(row.data, row.size), "") << std::hex << row.name;
  }
}

// Where the schema gives a property's type, the scene stores it as that type.
TEST(BuiltIn, property_types_agree_with_the_schema) {
  int kindCount = 0, commonCount = 0;
  const vk::schema::KindRow* kinds = vk::schema::kinds(kindCount);
  const vk::schema::PropRow* common = vk::schema::common(commonCount);
  // Choices and names are stored as names, texts as text, the rest as numbers; a size or a
  // point may instead be one of its row's words, and an entity is named by its name's hash.
  auto fits = [](const vk::schema::PropRow& row, vk::u8 stored) {
    switch (row.type) {
      case vk::schema::kTypeChoice:
      case vk::schema::kTypeNames:
        return stored == 1;
      case vk::schema::kTypeText:
      case vk::schema::kTypeTexts:
        return stored == 2;
      case vk::schema::kTypeSize:
      case vk::schema::kTypePoint:
        // A size or point may be stored as a name only when its schema row has choices, which a
        // nonzero first choice shows.
        return stored == 0 || (stored == 1 && row.choices[0] != 0);
      case vk::schema::kTypeEntity:
        return stored == 1;
      default:
        return stored == 0;
    }
  };
  for (const vk::BuiltInScene& row : vk::kBuiltIn) {
    // Walks the same layout as strictProblem but without its bounds checks, relying on every scene
    // passing that check.
    vk::u32 at = u32At(row.data + 16);
    for (int e = 0; e < u16At(row.data + 6); ++e) {
      const vk::u32 kind = u32At(row.data + at + 4);
      const vk::schema::KindRow* kindRow = nullptr;
      for (int k = 0; k < kindCount; ++k) {
        // A kind the schema does not list fails the test; properties are then looked up first in
        // the kind's own rows, then in the common rows.
        if (fnv1a(kinds[k].name) == kind) kindRow = &kinds[k];
      }
      ASSERT_NE(kindRow, nullptr) << "entity " << e << " of scene " << std::hex << row.name;
      vk::u32 off = at + 16;
      for (int r = 0; r < u16At(row.data + at + 12); ++r) {
        const vk::u32 key = u32At(row.data + off);
        const vk::u8 type = row.data[off + 5];
        const vk::schema::PropRow* prop = nullptr;
        // A kind may have no rows of its own; its properties are then found only among the common
        // ones.
        for (int i = 0; kindRow->rows && i < kindRow->count; ++i) {
          if (fnv1a(kindRow->rows[i].name) == key) prop = &kindRow->rows[i];
        }
        for (int i = 0; prop == nullptr && i < commonCount; ++i) {
          if (fnv1a(common[i].name) == key) prop = &common[i];
        }
        // Properties the schema does not list are left unchecked here.
        if (prop != nullptr) {
          EXPECT_TRUE(fits(*prop, type))
              << kindRow->name << "." << prop->name << " in scene " << std::hex << row.name;
        }
        // 4 × (count + 256 × high) equals 4 × count + 1,024 × high, the same record length
        // strictProblem uses.
        off += 8 + 4u * (row.data[off + 4] + 256u * u16At(row.data + off + 6));
      }
      at += u16At(row.data + at + 14);
    }
  }
}

TEST(BuiltIn, every_scene_loads_with_every_kind_known) {
  struct Case {
    const char* name;
    vk::u64 arena;
    int extra;
  };
  std::vector<Case> cases;
  // These four get their own arena size and room for more; every other scene gets 2 MiB with room
  // for 512.
  const Case sized[] = {
      {"ident", 65536, 512},
      {"menu", 262144, 8},
      {"chat", 1 << 20, 160},
      {"brackenhall-chat", 1 << 20, 160},
  };
  for (const Case& c : sized) cases.push_back(c);
  // The rest as the open scene takes them, with room for 512 more.
  const char* others[] = {"pair",
                          "opening",
                          "world-loading",
                          "brackenhall-home",
                          "brackenhall-kitchen",
                          "brackenhall-fireside",
                          "brackenhall-gym",
                          "holodeck",
                          "empty",
                          "basic-3d",
                          "canvas-2d",
                          "dashboard",
                          "studio",
                          "arcade-2d",
                          "walkabout",
                          "third-person",
                          "corridor",
                          "maintenance",
                          "first-person",
                          "controller-twin-stick",
                          "controller-stick",
                          "controller-buttons",
                          "controller-remote"};
  for (const char* name : others) cases.push_back({name, 2 << 20, 512});
  // Together with the name checks below, this makes every built-in scene loaded exactly once.
  ASSERT_EQ(cases.size(), static_cast<std::size_t>(vk::kBuiltInCount));
  for (const Case& c : cases) {
    Loaded scene(c.name, c.arena, c.extra);
    ASSERT_TRUE(scene.ok) << c.name;
    EXPECT_EQ(scene.space->problems, 0u) << c.name << ": a kind the registry does not know";
    EXPECT_EQ(scene.space->sceneId, fnv1a(c.name));
    // The loaded entity count must equal the count in the scene header at byte 6, so no entity is
    // dropped.
    EXPECT_EQ(scene.space->entities(), u16At(builtIn(c.name)->data + 6)) << c.name;
  }
}

TEST(BuiltIn, holds_every_entity_addressed_by_name) {
  struct Case {
    const char* scene;
    const char* entity;
    const char* kind;
  };
  std::vector<Case> cases = {
      {"pair", "title", "text"},
      {"pair", "how", "text"},
      {"pair", "link", "text"},
      {"pair", "enter", "text"},
      {"pair", "code", "text"},
      {"pair", "status", "text"},
      {"pair", "qr", "qr"},
      {"ident", "number", "label"},
      {"ident", "name", "label"},
      {"world-loading", "words", "text"},
      {"menu", "now", "label"},
      {"menu", "detail", "label"},
      {"menu", "note", "label"},
      {"menu", "account-label", "label"},
      {"menu", "previous", "panel"},
      {"menu", "next", "panel"},
      {"menu", "home", "panel"},
      {"menu", "talk", "panel"},
      {"menu", "dev", "panel"},
      {"menu", "camera", "camera"},
      {"brackenhall-home", "front-desk", "group"},
      {"brackenhall-home", "desk-face", "group"},
      {"brackenhall-home", "title", "text"},
      {"brackenhall-home", "how", "text"},
      {"brackenhall-home", "link", "text"},
      {"brackenhall-home", "enter", "text"},
      {"brackenhall-home", "code", "text"},
      {"brackenhall-home", "status", "text"},
      {"brackenhall-home", "qr", "qr"},
      {"empty", "camera", "camera"},
  };
  // Both chat scenes must have the same named entities, since one code path addresses either.
  for (const char* chat : {"chat", "brackenhall-chat"}) {
    for (const char* name : {"status", "hint"}) cases.push_back({chat, name, "label"});
    cases.push_back({chat, "transcript", "panel"});
    cases.push_back({chat, "working", "panel"});
    cases.push_back({chat, "camera", "camera"});
  }
  // Each of the four controller layouts carries the controls entity and four buttons, each with
  // its label.
  for (const char* layout :
       {"controller-remote", "controller-stick", "controller-twin-stick", "controller-buttons"}) {
    cases.push_back({layout, "controls", "controls"});
    for (const char* button : {"button-1", "button-2", "button-3", "button-4"}) {
      cases.push_back({layout, button, "panel"});
    }
    for (const char* label :
         {"button-1-label", "button-2-label", "button-3-label", "button-4-label"}) {
      cases.push_back({layout, label, "label"});
    }
  }
  for (const Case& c : cases) {
    // Loaded with 1 MiB and no extra room, enough for every scene in these cases.
    Loaded scene(c.scene, 1 << 20, 0);
    ASSERT_TRUE(scene.ok) << c.scene;
    const vk::Entity* e = scene.find(c.entity);
    ASSERT_NE(e, nullptr) << c.scene << ": " << c.entity;
    EXPECT_EQ(e->kind, fnv1a(c.kind)) << c.scene << ": " << c.entity;
  }
}

// A plane lies in its x-y plane facing +z, and `turn` is yaw, pitch and roll: a floor laid
// with the yaw of -90 that its pitch needs stands up as a wall through the scene instead.
TEST(BuiltIn, every_ground_plane_lies_flat_facing_up) {
  int planes = 0;
  for (const vk::BuiltInScene& row : vk::kBuiltIn) {
    Loaded scene(&row, 2 << 20, 0);
    ASSERT_TRUE(scene.ok) << std::hex << row.name;
    for (int i = 0; i < scene.space->count; ++i) {
      const vk::Entity& e = scene.space->slots[i];
      const vk::Prop* ground = e.props.find(fnv1a("ground"));
      // Only live shapes whose `shape` name is plane (box when unset) and whose `ground` flag is
      // 4096 or more count as ground planes.
      if (e.live == 0 || e.kind != fnv1a("shape") ||
          e.props.name(fnv1a("shape"), fnv1a("box")) != fnv1a("plane") || ground == nullptr ||
          ground->count < 1 || static_cast<vk::u32>(ground->nums()[0]) < 4096u) {
        continue;
      }
      ++planes;
      vk::Mat34 m;
      // Entities placed by their parents' steps, as the scene would lay them out.
      ASSERT_TRUE(scene.space->placedAsStepped(e, m)) << std::hex << row.name << " " << e.id;
      // The plane's +z in the world: the third column of its rotation.
      const double x = m.m[2], y = m.m[5], z = m.m[8];
      // The angle between the plane's facing axis and world +y: for an axis of (0, 1, 0) the
      // cosine is 1 and the angle 0 degrees.
      const double degrees = std::acos(y / std::sqrt(x * x + y * y + z * z)) * 180 / 3.14159265358979;
      EXPECT_LE(degrees, 1.0) << "scene " << std::hex << row.name << ", entity " << e.id
                              << ": its face is " << std::dec << degrees << " degrees from up";
    }
  }
  // At least 8 planes must match, so the test cannot pass by finding none.
  EXPECT_GE(planes, 8);
}

// The menu's buttons: a label under each, saying what the press does.
TEST(BuiltIn, menu_buttons_carry_their_labels_and_actions) {
  struct Case {
    const char* button;
    const char* label;
    const char* action;
    bool hidden;
  };
  const Case cases[] = {
      {"previous", "Previous", "menu-previous", true},
      {"next", "Next Zoket", "menu-next", true},
      {"home", "Home", "menu-home", true},
      {"talk", "Talk to Zoket", "menu-talk", false},
      {"account", "Sign In", "menu-account", false},
      {"fullscreen", "Full Screen", "menu-fullscreen", false},
      {"look", "Change the Look", "menu-look", false},
      {"template", "Next Template", "menu-template", false},
      {"demos", "Demos", "menu-demos", false},
      {"web", "Open the Web Page", "menu-web", false},
  };
  Loaded menu("menu", 262144, 8);
  ASSERT_TRUE(menu.ok);
  int focused = 0;
  for (const Case& c : cases) {
    const vk::Entity* button = menu.find(c.button);
    ASSERT_NE(button, nullptr) << c.button;
    EXPECT_EQ(button->props.name(fnv1a("action"), 0), fnv1a(c.action)) << c.button;
    // A flag counts as set when its number is 4096 or more.
    EXPECT_EQ(button->props.num(fnv1a("hidden"), 0) >= 4096, c.hidden) << c.button;
    // Each button's label is the entity named after it with "-label" added, and must be its child.
    const vk::Entity* label = menu.find(std::string(c.button) + "-label");
    ASSERT_NE(label, nullptr) << c.button;
    EXPECT_EQ(label->parent, button->id);
    EXPECT_STREQ(label->props.text(fnv1a("text")), c.label) << c.button;
    // Exactly one button starts focused, and it must be the account button.
    if (button->props.num(fnv1a("focus"), 0) >= 4096) {
      focused += 1;
      EXPECT_STREQ(c.button, "account");
    }
  }
  EXPECT_EQ(focused, 1);
  EXPECT_GE(menu.find("dev")->props.num(fnv1a("hidden"), 0), 4096);
  EXPECT_STREQ(menu.find("now")->props.text(fnv1a("text")), "Zoket");
}

TEST(BuiltIn, texts_say_what_the_screen_says) {
  struct Case {
    const char* scene;
    const char* entity;
    const char* property;
    const char* text;
  };
  // Strings are compared byte for byte, including the multibyte dot and ellipsis in the literals.
  std::vector<Case> cases = {
      {"pair", "title", "text", "Add this screen"},
      {"menu", "hint", "text", "Click, or arrows and Return · Esc puts this away"},
      {"menu", "dev-title", "text", "Develop"},
  };
  for (const char* chat : {"chat", "brackenhall-chat"}) {
    cases.push_back({chat, "hint", "text", "Return to send · Esc to close"});
    cases.push_back({chat, "greeting", "text",
                     "Ask for anything on your screens: a Zoket, a change, a picture, the radio."});
    cases.push_back({chat, "field", "placeholder", "Ask Zoket…"});
    cases.push_back({chat, "working-title", "text", "Zoket is on it…"});
  }
  for (const Case& c : cases) {
    Loaded scene(c.scene, 1 << 20, 0);
    ASSERT_TRUE(scene.ok) << c.scene;
    const vk::Entity* e = scene.find(c.entity);
    ASSERT_NE(e, nullptr) << c.scene << ": " << c.entity;
    const char* text = e->props.text(fnv1a(c.property));
    ASSERT_NE(text, nullptr) << c.scene << ": " << c.entity;
    EXPECT_STREQ(text, c.text) << c.scene << ": " << c.entity;
  }
}

TEST(BuiltIn, chat_scenes_put_the_field_first_and_the_camera_where_the_slide_expects) {
  for (const char* name : {"chat", "brackenhall-chat"}) {
    Loaded chat(name, 1 << 20, 160);
    ASSERT_TRUE(chat.ok) << name;
    // The first entity of kind field must be the one named "field", so the field the suite types
    // into is this one.
    const vk::Entity* field = chat.space->firstOf(fnv1a("field"));
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->id, fnv1a("field"));
    const vk::Entity* camera = chat.find("camera");
    ASSERT_NE(camera, nullptr);
    const vk::Vec3 eye = camera->props.vec3(fnv1a("eye"), {});
    // The target's default is nonzero, so reading all zeros proves the scene stores a zero target
    // rather than leaving it out.
    const vk::Vec3 target = camera->props.vec3(fnv1a("target"), {1, 1, 1});
    EXPECT_EQ(eye.x, 0);
    EXPECT_EQ(eye.y, 0);
    EXPECT_EQ(eye.z, 3 * 4096);
    EXPECT_EQ(target.x | target.y | target.z, 0);
    // These values match what the chat slide test gives chatBox as its resting camera.
    EXPECT_EQ(camera->props.num(fnv1a("focal"), 0), 7094);
    EXPECT_GE(chat.find("working")->props.num(fnv1a("hidden"), 0), 4096);
  }
}

TEST(BuiltIn, the_pairing_desk_has_its_press_and_the_wall_its_channels) {
  Loaded pair("pair", 1 << 20, 0);
  ASSERT_TRUE(pair.ok);
  const vk::Entity* desk = pair.space->firstOf(fnv1a("menu"));
  ASSERT_NE(desk, nullptr);
  // The desk's first action must name this fixed hash, which the pairing press looks for.
  EXPECT_EQ(desk->props.nameAt(fnv1a("actions0"), 0, 0), 0x588FEE06u);

  Loaded wall("brackenhall-home", 1 << 20, 0);
  ASSERT_TRUE(wall.ok);
  std::set<vk::u32> shown;
  for (int i = 0; i < wall.space->count; ++i) {
    const vk::Entity& e = wall.space->slots[i];
    if (e.kind != fnv1a("tile")) continue;
    shown.insert(e.props.name(fnv1a("scene"), 0));
    // Each tile must carry a four-number rect, a title, and a slot from 1 to 16.
    EXPECT_EQ(e.props.count(fnv1a("rect")), 4);
    EXPECT_NE(e.props.text(fnv1a("title")), nullptr);
    const int slot = e.props.integer(fnv1a("slot"), 0);
    EXPECT_TRUE(slot >= 1 && slot <= 16) << slot;
  }
  // The wall must show exactly the three rooms, no more and no fewer.
  EXPECT_EQ(shown, (std::set<vk::u32>{fnv1a("brackenhall-kitchen"), fnv1a("brackenhall-fireside"),
                                      fnv1a("brackenhall-gym")}));
  EXPECT_GE(wall.find("front-desk")->props.num(fnv1a("hidden"), 0), 4096);
  for (const char* text : {"title", "how", "link", "enter", "code", "status", "qr"}) {
    // The pairing texts live under the hidden front desk, so they show only when it does.
    EXPECT_EQ(wall.find(text)->parent, fnv1a("front-desk")) << text;
  }
}

// Shown alone, nothing places the wall's tiles; the scene gives them the places the wall
// gives them on a 16:9 screen, so that its tiles show there too.
TEST(BuiltIn, the_wall_tiles_stand_where_the_wall_places_them) {
  Loaded alone("brackenhall-home", 1 << 20, 0);
  Loaded placed("brackenhall-home", 1 << 20, 0);
  ASSERT_TRUE(alone.ok && placed.ok);
  // 7,282 is the aspect the chat test marks as 16:9.
  vk::Wall::place(*placed.space, 7282);
  int tiles = 0;
  for (int i = 0; i < alone.space->count; ++i) {
    const vk::Entity& e = alone.space->slots[i];
    if (e.kind != fnv1a("tile")) continue;
    ++tiles;
    const vk::Entity* p = placed.space->find(e.id);
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 3; ++k) {
      // The two defaults differ (-99 and 99), so a property missing on either side fails rather
      // than matching by default; two units of difference are allowed.
      EXPECT_NEAR(e.props.at(fnv1a("at"), k, -99), p->props.at(fnv1a("at"), k, 99), 2) << k;
    }
    for (const char* name : {"scale", "tall"}) {
      EXPECT_NEAR(e.props.num(fnv1a(name), -99), p->props.num(fnv1a(name), 99), 2) << name;
    }
  }
  // Exactly three tiles, one per room the wall shows.
  EXPECT_EQ(tiles, 3);
}

}  // namespace
