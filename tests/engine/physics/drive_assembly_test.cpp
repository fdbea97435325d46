// Vehicles made by an assembly: the parts it hangs on wheel sockets are the vehicle's wheels,
// and a part found both under the vehicle and among the assembly's parts is listed once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "engine/core/space.h"
#include "engine/physics/drive.h"
#include "tests/support/scenes.h"
#include "tools/writers/props_writer.h"

namespace vk::drive_assembly_tests {
namespace {

using namespace literals;
using writers::names;
using writers::operator+;
using writers::text;

constexpr char kCar[] =
    "hard-surface body\nbox 0 0 0 2 0.5 4\nsocket fl 1 0 -1.5 right for wheel\n"
    "socket fr -1 0 -1.5 left for wheel\nend\n"
    "body hard-surface:body\n";

// The roles of the vehicle's parts, in listing order.
std::vector<int> roles(fixtures::Scene& scene, const char* vehicle) {
  drive::Part parts[drive::kMaxParts];
  const int n = drive::driveParts(*scene.space, *scene.find(vehicle), parts, drive::kMaxParts);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(parts[i].role);
  return out;
}

TEST(DriveAssembly, an_assembly_part_also_under_the_vehicle_is_listed_once) {
  struct Case {
    const char* wheel;  // what the wheel line makes
    std::vector<int> roles;
  };
  const Case cases[] = {
      // A copy of a thing that says it is a wheel: found under the car and as a part.
      {"wheel scene:proto at body.wheel x2", {drive::kWheel, drive::kWheel}},
      // A plain shape is a wheel by the socket it hangs on.
      {"wheel hard-surface:body at body.wheel x2", {drive::kWheel, drive::kWheel}},
  };
  for (const Case& c : cases) {
    fixtures::Scene scene(1 << 22);
    ASSERT_TRUE(scene.load(std::vector<writers::EntityRow>{
        {"car",
         "assembly",
         {},
         text("plan", std::string(kCar) + c.wheel) + names("drive", {"wheels"})},
        {"proto", "group", {}, names("role", {"wheel"})}}));
    scene.step();
    EXPECT_EQ(roles(scene, "car"), c.roles) << c.wheel;
  }
}

}  // namespace
}  // namespace vk::drive_assembly_tests
