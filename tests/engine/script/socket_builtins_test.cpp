// The scripts' socket built-ins over a real hard-surface shape: how many sockets a thing has,
// and one by its name, a copy's numbered one among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/run.h"
#include "tests/engine/script/run_fixture.h"
#include "tools/writers/props_writer.h"

namespace vk::script::socket_builtins_tests {
namespace {

using writers::num;

TEST(SocketBuiltins, read_a_shapes_sockets_by_count_and_name) {
  const std::vector<writers::EntityRow> rows = {
      {"ship",
       "hard-surface",
       {},
       writers::text("plan",
                     "box 0 0 0 1 1 1\nrep 2 1 0 0\nsocket gun 0.5 0.25 0 for weapon\nend")}};
  struct Case {
    const char* expression;
    Num expected;
  };
  const Case cases[] = {
      {"sockets(ship)", 2 * kOne},
      {"sockets(ship, \"weapon\")", 2 * kOne},
      {"sockets(ship, \"seat\")", 0},
      {"socketX(ship, \"gun.2\")", num(1.5)},
      {"socketY(ship, \"gun\")", num(0.25)},
      {"socketX(ship, \"gun.3\")", 0},
      {"socketAt(ship, \"weapon\", 1, 0)", num(1.5)},
  };
  for (const Case& c : cases) {
    testing::Running r(rows, std::string("let r = ") + c.expression);
    r.run.run(r.machine.program.topStart, 0, nullptr);
    EXPECT_STREQ(r.problem, "") << c.expression;
    EXPECT_EQ(r.machine.globals[0].payload, c.expected) << c.expression;
  }
}

}  // namespace
}  // namespace vk::script::socket_builtins_tests
