// The property schema: the same 71 kinds as the registry in their eight categories, the 97
// common rows in their order with their types, shapes, choices and defaults.
#include "engine/core/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/kinds.h"

namespace vk::schema {
namespace {

using namespace literals;

// kinds() gives the schema table and its count. Each name, hashed with fnv1a, must be known to
// findKind.
TEST(Schema, lists_the_registrys_kinds_in_eight_categories) {
  int count = 0;
  const KindRow* rows = kinds(count);
  ASSERT_EQ(count, 71);

  std::vector<u32> schemaIds, registryIds(71);
  std::map<std::string, int> categories;
  for (int i = 0; i < count; ++i) {
    schemaIds.push_back(fnv1a(rows[i].name));
    ++categories[rows[i].category];
    EXPECT_NE(findKind(fnv1a(rows[i].name)), nullptr) << rows[i].name;
  }
  // kindNames fills 71 registry ids. Sorting both lists compares the two as sets, so their order
  // may differ.
  ASSERT_EQ(kindNames(registryIds.data(), 71), 71);
  std::sort(schemaIds.begin(), schemaIds.end());
  std::sort(registryIds.begin(), registryIds.end());
  EXPECT_EQ(schemaIds, registryIds);

  // The category counts add up to 71, so every kind falls in exactly one of the eight categories.
  const std::map<std::string, int> expected = {
      {"Interface", 6},
      {"Building blocks", 13},
      {"Seeing and lighting", 7},
      {"Words and screens", 7},
      {"Things in the world", 19},
      {"Sound", 12},
      {"Pieces for games", 6},
      {"The wall", 1},
  };
  EXPECT_EQ(categories, expected);
}

// find matches the whole name, case included, so "Camera" and a trailing space fail. Unknown,
// empty and null names all give null.
TEST(Schema, finds_a_kind_by_its_exact_name) {
  const KindRow* camera = find("camera");
  ASSERT_NE(camera, nullptr);
  EXPECT_STREQ(camera->name, "camera");
  EXPECT_STREQ(camera->category, "Seeing and lighting");
  EXPECT_STREQ(find("hard-surface")->category, "Building blocks");
  EXPECT_EQ(find("Camera"), nullptr);
  EXPECT_EQ(find("camera "), nullptr);
  EXPECT_EQ(find("hull"), nullptr);
  EXPECT_EQ(find(""), nullptr);
  EXPECT_EQ(find(nullptr), nullptr);
}

// names() must be false for common rows such as "at" and "player" under every kind. It must also
// be false for an unknown kind and for a zero kind and zero name.
TEST(Schema, common_rows_are_not_a_kinds_names) {
  int count = 0;
  const KindRow* rows = kinds(count);
  for (int i = 0; i < count; ++i) {
    EXPECT_FALSE(names(fnv1a(rows[i].name), "at"_h)) << rows[i].name;
    EXPECT_FALSE(names(fnv1a(rows[i].name), "player"_h)) << rows[i].name;
  }
  EXPECT_FALSE(names("spaceship"_h, "direction"_h));
  EXPECT_FALSE(names(0, 0));
}

// The common rows are checked by position, so inserting or moving a row means updating this list
// in the same order.
TEST(Schema, common_rows_come_in_order_each_with_help) {
  const char* order[] = {
      "at",          "turn",        "rotation",     "scale",      "hidden",     "turnTo",
      "beat",        "facing",      "faceCamera",   "sizeFrom",   "seenWithin", "giveWay",
      "afloat",      "heel",        "pin",          "tilt",       "overlay",    "solid",
      "player",      "moveSpeed",   "jumpHeight",   "airControl", "lookSpeed",  "cameraDistance",
      "eyeHeight",   "sensitivity", "playerCamera", "steepest",   "joint",      "axis",
      "limits",      "motor",       "goal",         "strength",   "motorSpeed", "spring",
      "damping",     "jointAt",     "jointSpeed",   "aim",        "forward",    "pivot",
      "drive",       "mass",        "centreOfMass", "topSpeed",   "power",      "brakes",
      "turnRate",    "grip",        "steering",     "suspension", "footprint",  "takeoffSpeed",
      "stallAngle",  "rates",       "newtonian",    "falls",      "boostBy",    "hoverHeight",
      "stride",      "stepHeight",  "stepTime",     "kneeWay",    "driveView",  "throttle",
      "steer",       "brake",       "handbrake",    "climb",      "strafe",     "roll",
      "ascend",      "boost",       "stage",        "motion",     "angular",    "attitude",
      "going",       "touching",    "stalled",      "weighs",     "driver",     "seated",
      "role",        "wheelRadius", "steers",       "driven",     "seen",       "mount",
      "compression", "home",        "foot",         "stepFrom",   "stepping",   "firing",
      "dropped",
  };
  int count = 0;
  const PropRow* rows = common(count);
  ASSERT_EQ(count, 97);
  ASSERT_EQ(std::size(order), 97u);
  for (int i = 0; i < count; ++i) {
    EXPECT_STREQ(rows[i].name, order[i]) << "row " << i;
    EXPECT_GT(std::string(rows[i].help).size(), 20u) << rows[i].name;
    // kTypeEntity is the highest type a common row may have.
    EXPECT_LE(rows[i].type, kTypeEntity) << rows[i].name;
    // Words to choose from belong to choice rows alone among the common ones.
    EXPECT_EQ(rows[i].type == kTypeChoice, rows[i].choices[0] != '\0') << rows[i].name;
  }
}

// A spot check of chosen rows. fixed holds 4 for rotation and 2 or 3 for pin, limits, grip,
// footprint, suspension and rates; where these have defaults, the default lists that many numbers.
// defaultText is display text and may carry notes per mode, as for moveSpeed and mass.
TEST(Schema, common_rows_have_their_types_shapes_and_defaults) {
  struct Case {
    const char* name;
    u8 type;
    u8 fixed;
    const char* choices;
    const char* defaultText;
  };
  const Case cases[] = {
      {"at", kTypeVector, 0, "", "[0, 0, 0]"},
      {"turn", kTypeNumbers, 0, "", "[0, 0, 0]"},
      {"rotation", kTypeNumbers, 4, "", ""},
      {"scale", kTypeNumbers, 0, "", "1"},
      {"hidden", kTypeFlag, 0, "", "0"},
      {"afloat", kTypeFlag, 0, "", "0"},
      {"overlay", kTypeFlag, 0, "", "0"},
      {"solid", kTypeFlag, 0, "", "1"},
      {"faceCamera", kTypeChoice, 0, "upright|square", ""},
      {"player", kTypeChoice, 0, "first-person|third-person|platformer|top-down|driving|tactical",
       ""},
      {"joint", kTypeChoice, 0, "fixed|hinge|slider|ball|wheel", ""},
      {"motor", kTypeChoice, 0, "speed|angle", ""},
      {"drive", kTypeChoice, 0, "wheels|flight|thrust|hover|tracks|walker", ""},
      {"role", kTypeChoice, 0, "wheel|skid|leg|thruster|seat|stage|torso", ""},
      {"playerCamera", kTypeChoice, 0, "follow|none", "follow"},
      {"driveView", kTypeChoice, 0, "behind|cockpit", "behind"},
      {"pin", kTypeNumbers, 2, "", ""},
      {"limits", kTypeNumbers, 2, "", ""},
      {"grip", kTypeNumbers, 2, "", "[1.2, 1]"},
      {"footprint", kTypeNumbers, 2, "", "[2, 4]"},
      {"suspension", kTypeNumbers, 3, "", "[1.6, 0.5, 0.3]"},
      {"rates", kTypeNumbers, 3, "", "[120, 60, 30]"},
      {"steepest", kTypeNumber, 0, "", "50"},
      {"axis", kTypeVector, 0, "", "[0, 1, 0] (a wheel's: [1, 0, 0])"},
      {"forward", kTypeVector, 0, "", "[0, 0, 1]"},
      {"aim", kTypePoint, 0, "", ""},
      {"touching", kTypeWhole, 0, "", "0"},
      {"driver", kTypeEntity, 0, "", ""},
      {"seated", kTypeEntity, 0, "", ""},
      {"moveSpeed", kTypeNumber, 0, "", "4.5 (driving: 14; tactical: 6.35)"},
      // Typed from the code that reads them: vectors without a default, flags "0".
      {"centreOfMass", kTypeVector, 0, "", ""},
      {"kneeWay", kTypeVector, 0, "", ""},
      {"pivot", kTypeVector, 0, "", ""},
      {"motion", kTypeVector, 0, "", ""},
      {"newtonian", kTypeFlag, 0, "", "0"},
      {"handbrake", kTypeFlag, 0, "", "0"},
      {"boost", kTypeFlag, 0, "", "0"},
      {"driven", kTypeFlag, 0, "", "0"},
      {"mass", kTypeNumber, 0, "",
       "1200 (flight: 1000; thrust: 4000; hover: 1200; tracks: 6000; walker: 8000)"},
      {"giveWay", kTypeNumber, 0, "", ""},
  };
  int count = 0;
  const PropRow* rows = common(count);
  for (const Case& c : cases) {
    // Rows are looked up by name, not by position, so these checks survive reordering. A missing
    // name stops the test at the next line.
    const PropRow* row = std::find_if(
        rows, rows + count, [&](const PropRow& r) { return std::string(r.name) == c.name; });
    ASSERT_NE(row, rows + count) << c.name;
    EXPECT_EQ(row->type, c.type) << c.name;
    EXPECT_EQ(row->fixed, c.fixed) << c.name;
    // Every row checked here must have group 0.
    EXPECT_EQ(row->group, 0) << c.name;
    EXPECT_STREQ(row->choices, c.choices) << c.name;
    EXPECT_STREQ(row->defaultText, c.defaultText) << c.name;
  }
}

}  // namespace
}  // namespace vk::schema
