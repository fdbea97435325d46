// The interpreter against Lua 5.4 on small programs (loops, calls, lists, words and a thing's
// properties), each an `on tick` handler and a Lua function written statement for statement
// alike. Each side's answer is checked once; the benchmark reports the script's time over
// Lua's as the counter "script/lua", and the operations one tick counts as "steps", which a
// faster interpreter must leave as they are.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "engine/core/arena.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/script/run.h"
#include "tools/writers/scene_writer.h"

namespace {

using namespace vk;
using Clock = std::chrono::steady_clock;

// One program pair, written once for the script and once for Lua.
struct Program {
  const char* name;
  const char* script;  // its first handler is the one timed; its answer is global 0
  const char* lua;     // defines run(), which returns the answer
  const char* answer;  // as words
};

// The expected answers follow from the loops. For "sum", 0 + ... + 999 = 499500. For "branches", k
// = 3i is even for even i, so a = 3 × (0 + 2 + ... + 498) = 186750, and b = -250 from the 250 odd
// i, giving 186500. For "deep", down(15) = 120, and 120 × 80 = 9600. For "list", 0 + ... + 255 =
// 32640, and "index" doubles that to 65280.
constexpr Program kPrograms[] = {
    {"count", "let n = 0\non tick { let i = 0\n while (i < 2000) { i += 1 }\n n = i }",
     "function run() local i = 0 while i < 2000 do i = i + 1 end return i end", "2000"},
    {"sum", "let n = 0\non tick { let i = 0, t = 0\n while (i < 1000) { t += i; i += 1 }\n n = t }",
     "function run() local i, t = 0, 0 while i < 1000 do t = t + i; i = i + 1 end return t end",
     "499500"},
    {"branches",
     "let n = 0\non tick { let a = 0, b = 0\n for (let i = 0; i < 500; i++) { let k = i * 3\n"
     " if (k % 2 == 0) { a += k } else { b -= 1 } }\n n = a + b }",
     "function run() local a, b = 0, 0 for i = 0, 499 do local k = i * 3\n"
     " if k % 2 == 0 then a = a + k else b = b - 1 end end return a + b end",
     "186500"},
    {"fibonacci",
     "let n = 0\nfunction fib(k) { if (k < 2) { return k }\n return fib(k - 1) + fib(k - 2) }\n"
     "on tick { n = fib(13) }",
     "local function fib(k) if k < 2 then return k end return fib(k - 1) + fib(k - 2) end\n"
     "function run() return fib(13) end",
     "233"},
    // Sixteen calls open at the bottom: as deep as the language goes.
    {"deep",
     "let n = 0\nfunction down(k) { if (k < 1) { return 0 }\n return k + down(k - 1) }\n"
     "on tick { let s = 0\n for (let j = 0; j < 80; j++) { s += down(15) }\n n = s }",
     "local function down(k) if k < 1 then return 0 end return k + down(k - 1) end\n"
     "function run() local s = 0 for j = 0, 79 do s = s + down(15) end return s end",
     "9600"},
    {"list",
     "let n = 0\nlet xs = list(256)\non tick { for (let i = 0; i < 256; i++) { xs.push(i) }\n"
     " let s = 0\n for (const x of xs) { s += x }\n n = s }",
     "function run() local xs = {} for i = 0, 255 do xs[#xs + 1] = i end\n"
     " local s = 0 for _, x in ipairs(xs) do s = s + x end return s end",
     "32640"},
    {"index",
     "let n = 0\nlet xs = list(256)\non tick { for (let i = 0; i < 256; i++) { xs[i] = i * 2 }\n"
     " let s = 0\n for (let i = 0; i < 256; i++) { s += xs[i] }\n n = s }",
     "function run() local xs = {} for i = 0, 255 do xs[i + 1] = i * 2 end\n"
     " local s = 0 for i = 0, 255 do s = s + xs[i + 1] end return s end",
     "65280"},
    {"text", "let n = \"\"\non tick { n = \"\"\n for (let i = 0; i < 40; i++) { n = n + i % 10 } }",
     "n = \"\"\nfunction run() n = \"\" for i = 0, 39 do n = n .. (i % 10) end return n end",
     "0123456789012345678901234567890123456789"},
    {"things",
     "let n = 0\non tick { self.step = 2\n self.total = 0\n"
     " for (let i = 0; i < 300; i++) { self.total = self.total + self.step }\n n = self.total }",
     "o = {}\nfunction run() o.step = 2\n o.total = 0\n"
     " for i = 0, 299 do o.total = o.total + o.step end return o.total end",
     "600"},
};

// A script prepared in a loaded scene, ready to run its first handler as a tick would.
struct Script {
  // A 4 MiB buffer backs both the scene and the compiled program.
  std::vector<u8> memory = std::vector<u8>(4 << 20);
  Arena arena{memory.data(), memory.size()};
  Library library;
  std::unique_ptr<Space> space = std::make_unique<Space>();
  script::Machine machine;
  // The run writes any failure message here. A non-zero first byte after a tick marks a failure.
  char problem[script::kProblemBytes] = {};
  std::unique_ptr<script::Run> run = std::make_unique<script::Run>();
  bool ok = false;

  // Loads a scene with one entity "box", then compiles and prepares the code, which must have at
  // least one handler. It wires the run to the machine, space, box and problem buffer, then runs
  // the top-level code once so globals such as `n` and `xs` exist before any tick.
  explicit Script(const char* code) {
    const writers::Bytes scene = writers::writeScene({{"box", "group", "", {}}});
    space->load(arena, scene.data(), scene.size(), library, Moment(), 1, 0);
    script::Program program;
    script::Problem compiled;
    ok = script::compile(code, std::strlen(code), script::Side::screen, arena, program, compiled) &&
         script::prepare(machine, program, arena) && program.handlerCount > 0;
    run->machine = &machine;
    run->space = space.get();
    run->entity = space->find(writers::id("box"));
    run->problem = problem;
    run->problemSize = sizeof problem;
    if (ok) run->run(machine.program.topStart, 0, nullptr);
  }
  // Clears the run's counts, the scratch space, `sharedSteps` and every list's length before
  // running handler 0, so each tick behaves like the first. Without this, "list" would start its
  // second tick with 256 items instead of 0, and `sharedSteps` would count more than one tick.
  void tick() {
    run->count = 0;
    run->failed = 0;
    machine.scratchUsed = 0;
    machine.sharedSteps = 0;
    for (int k = 0; k < machine.program.listCount; ++k) machine.lists[k].length = 0;
    const script::Handler& h = machine.program.handlers[0];
    run->run(h.first, h.locals, nullptr);
  }
  // Turns global 0 into its words. `asWords` sets the length and returns the bytes, which may lie
  // in the local buffer, so they are copied into the returned string before that buffer goes away.
  std::string answer() const {
    char buffer[script::kNumberTextBytes];
    int length = 0;
    const u8* bytes = run->asWords(machine.globals[0], buffer, length);
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
};

// The state is created as a member initializer and closed in the destructor. Copying is deleted so
// the state is closed only once.
struct Lua {
  lua_State* L = luaL_newstate();
  explicit Lua(const char* code) {
    luaL_openlibs(L);
    // Running the code defines `run`, along with any globals it uses such as `n` or `o`. `ok`
    // records whether that worked.
    ok = luaL_dostring(L, code) == LUA_OK;
  }
  ~Lua() { lua_close(L); }
  Lua(const Lua&) = delete;
  Lua& operator=(const Lua&) = delete;
  bool ok = false;
  // Calls run() and leaves its answer on the stack.
  void call() {
    lua_getglobal(L, "run");
    lua_call(L, 0, 1);
  }
  std::string answer() {
    call();
    // `lua_tostring` turns a number result into its words in place, so 2000 is compared as "2000".
    // A result that is neither a number nor a string becomes an empty string.
    std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "";
    // Popping the answer leaves the stack as it was before `call`.
    lua_pop(L, 1);
    return out;
  }
};

// The answers are checked once, untimed: one script tick and one Lua call. Inside the loop, the
// two sides are timed separately from shared clock reads. For example, 3 ms of script time against
// 2 ms of Lua time gives "script/lua" = 1.5.
void ScriptOverLua(benchmark::State& state, const Program& p) {
  Script script(p.script);
  Lua lua(p.lua);
  if (!script.ok || !lua.ok) return state.SkipWithError("a side did not load");
  script.tick();
  if (script.problem[0] != 0 || script.answer() != p.answer || lua.answer() != p.answer) {
    return state.SkipWithError("a side gave the wrong answer");
  }
  // Because `tick` resets `sharedSteps` before running, this counts the steps of exactly one tick,
  // the checking tick.
  state.counters["steps"] = script.machine.sharedSteps;
  Clock::duration scriptTime{}, luaTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    script.tick();
    const auto middle = Clock::now();
    lua.call();
    // Pops the result so the Lua stack does not grow over the iterations.
    lua_pop(lua.L, 1);
    luaTime += Clock::now() - middle;
    scriptTime += middle - start;
  }
  const double l = static_cast<double>(luaTime.count());
  state.counters["script/lua"] = l > 0 ? static_cast<double>(scriptTime.count()) / l : 0;
}

// Runs during static initialisation and registers one benchmark per program, named
// "ScriptOverLua/" followed by the program's name.
const bool registered = [] {
  for (const Program& p : kPrograms) {
    benchmark::RegisterBenchmark((std::string("ScriptOverLua/") + p.name).c_str(), ScriptOverLua,
                                 p);
  }
  return true;
}();

}  // namespace
