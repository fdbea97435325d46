// Writes the fuzz targets' seed corpora with the project's writers: a few small valid inputs
// of each reader, from which the fuzzer mutates. Run by hand when a reader's format changes:
//   fuzz_seeds tests/fuzz/corpus [READER]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/games/match_records.h"
#include "engine/sculpt/volume_file.h"
#include "engine/suite/built_in.h"
#include "engine/suite/suite.h"
#include "engine/suite/world_state.h"
#include "tests/engine/games/replay_fixture.h"
#include "tests/engine/script/fuzz/corpus.h"
#include "tests/engine/suite/suite_fixture.h"
#include "tests/engine/words/small_font.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/character_models.h"
#include "tools/writers/hearing_writer.h"
#include "tools/writers/heightmap_writer.h"
#include "tools/writers/line_writer.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/operations_writer.h"
#include "tools/writers/picture_writer.h"
#include "tools/writers/scene_writer.h"
#include "tools/writers/sf2_writer.h"
#include "tools/writers/smf_writer.h"
#include "tools/writers/splat_writer.h"
#include "tools/writers/truetype_writer.h"
#include "tools/writers/volume_writer.h"

namespace {

using writers::Bytes;

// Holds the corpus folder, an optional single reader to write (`only`), the reader whose seeds are
// being written now, and a count of files written. `start` must come before the `put`s of a
// reader, since `put` writes into `folder / reader`.
struct Seeds {
  std::filesystem::path folder;
  std::string only;
  std::string reader;
  int written = 0;

  // An empty `only` selects every reader. Otherwise only a name equal to it does: with `fuzz_seeds
  // corpus model`, only `corpus/model` is written, and every other reader's `start` and `put` do
  // nothing.
  bool wanted() const { return only.empty() || only == reader; }
  void start(const std::string& name) {
    reader = name;
    if (!wanted()) return;
    // The reader's folder is emptied before it is made again, so seeds from an older format never
    // stay beside new ones. An unwanted reader returns first, so its folder is left as it is. Two
    // `start` calls with the same name would erase the first one's seeds, so each reader name is
    // used once.
    std::filesystem::remove_all(folder / reader);
    std::filesystem::create_directories(folder / reader);
  }
  void put(const std::string& name, const Bytes& bytes) {
    if (!wanted()) return;
    // Each seed is one file named after `name` inside the reader's folder. A second `put` with the
    // same name in one reader replaces the first.
    std::ofstream out(folder / reader / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Counts only the seeds of wanted readers, for the total printed at the end of `main`.
    ++written;
  }
  void put(const std::string& name, const std::string& text) {
    // The text's characters are copied as bytes with no terminating zero added, so a text seed is
    // exactly its characters.
    put(name, Bytes(text.begin(), text.end()));
  }
};

Bytes builtIn(int index) {
  // Copies the built-in scene at `index`, which must be below `vk::kBuiltInCount`.
  const vk::BuiltInScene& s = vk::kBuiltIn[index];
  return Bytes(s.data, s.data + s.size);
}

// The smallest built-in scenes, whole scenes of real kinds.
std::vector<int> smallestScenes(int count) {
  // Starts from the indexes 0 to `kBuiltInCount - 1`, sorts them by scene size from smallest up,
  // and keeps the first `count`. `std::sort` is not stable, so scenes of equal size may come in
  // any order. With a `count` above `kBuiltInCount`, `resize` would append index 0 entries.
  std::vector<int> order(vk::kBuiltInCount);
  for (int i = 0; i < vk::kBuiltInCount; ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [](int a, int b) { return vk::kBuiltIn[a].size < vk::kBuiltIn[b].size; });
  order.resize(count);
  return order;
}

Bytes operations() {
  using namespace writers;
  // One operation of each of the five kinds. Their order matters: `crate` is made first, so that
  // the final delete names an entity that exists. `label` is set and then appended to, and `box`
  // tweens over 30 ticks.
  return writeOperations(
      {{.op = kMake,
        .entity = "crate",
        .props = nums("at", {0, 8192, 0}),
        .kind = "shape",
        .parent = "box"},
       {.op = kSet, .entity = "label", .props = text("text", "changed")},
       {.op = kTween, .entity = "box", .props = nums("at", {4096, 0, 0}), .ticks = 30, .ease = 1},
       {.op = kAppend, .entity = "label", .props = text("text", " more")},
       {.op = kDelete, .entity = "crate"}});
}

Bytes model(int version) {
  // Two bones, an arm under the root, and four vertices forming a quad: x is 0, 100, 200, 300, and
  // y alternates 0, 300, 0, 300 through `i & 1`. The two triangles cover that quad.
  writers::ModelSpec s;
  s.version = version;
  s.height = 1800;
  s.bones = {{.name = "root"}, {.parent = 0, .name = "arm"}};
  for (int i = 0; i < 4; ++i) {
    vk::Vertex v{};
    v.x = static_cast<vk::i16>(i * 100);
    v.y = static_cast<vk::i16>(i & 1 ? 300 : 0);
    v.r = v.g = v.b = v.a = 255;
    s.vertices.push_back(v);
  }
  s.triangles = {{0, 1, 2, 0}, {0, 2, 3, 0}};
  s.anims = {{.name = "walk", .fps = 30, .keys = {{}, {}, {}, {}}}};
  // Only version 3 gets UVs, a part, a material, a texture and a socket. The 2 x 2 texture needs
  // 16 texel bytes, four for each texel.
  if (version == 3) {
    s.uv = {0, 0, 4096, 0, 4096, 4096, 0, 4096};
    s.parts = {{.vertexCount = 4, .triangleCount = 2}};
    s.materials = {{.textures = {0, -1, -1, -1}}};
    s.textures = {{.width = 2, .height = 2, .texels = Bytes(16, 200)}};
    s.sockets = {{.name = "hand", .role = "grip", .position = {10, 20, 30}}};
  }
  return writers::writeModel(s);
}

// A picture: magic, grid width and height, texel width and height, a grid of RGB cells
// (rounded to 4 bytes) and RGBA texels.
Bytes picture(vk::u16 gridW, vk::u16 gridH, vk::u16 w, vk::u16 h) {
  // For example, `picture(3, 2, 4, 3)` gives 4 magic bytes, 8 bytes of sizes, a grid of 3 * 2 * 3
  // = 18 bytes rounded up to 20 with `& ~3`, and 4 * 4 * 3 = 48 texel bytes: 80 bytes in all. Grid
  // bytes are filled with 90 and texel bytes with 180.
  Bytes out = {'V', 'K', 'I', '1'};
  for (vk::u16 v : {gridW, gridH, w, h}) writers::putU16(out, v);
  out.resize(out.size() + ((gridW * gridH * 3 + 3) & ~3), 90);
  out.resize(out.size() + std::size_t{4} * w * h, 180);
  return out;
}

Bytes midiFile(int format) {
  // The conductor track carries tempo, meter and two markers. The note track carries a name, a
  // program, a single note and a two-note chord, channel messages with status 0xB0 and 0xE0, and a
  // sysex.
  vk::writers::SmfTrackWriter conductor;
  conductor.tempo(0, 500000).meter(0, 3, 2).marker(0, "verse").marker(960, "chorus").end(0);
  vk::writers::SmfTrackWriter notes;
  notes.name(0, "lead").program(0, 0, 24).noteOn(0, 0, 60).noteOff(480, 0, 60);
  notes.noteOn(0, 0, 64, 90).noteOn(0, 0, 67, 90).noteOff(480, 0, 64).noteOff(0, 0, 67);
  notes.channel(0, 0xB0, 7, 100).channel(10, 0xE0, 0, 64).sysex(0, {0x7E, 0x7F, 0x09, 0x01, 0xF7});
  notes.end(0);
  // A format 0 file has a single track, so it gets only the note track. Format 1 puts the
  // conductor track first, then the notes.
  if (format == 0) {
    vk::writers::SmfTrackWriter one = notes;
    return vk::writers::smfFile(0, 480, {one});
  }
  return vk::writers::smfFile(1, 480, {conductor, notes});
}

// Generators of every pattern on a terrain: a city of rooms with kerbs and windows, a wood
// kept clear of it, and lamps along its blocks.
writers::Bytes generators() {
  using writers::names;
  using writers::nums;
  using writers::operator+;
  // The other generators refer to `city` by name through `after` and `of`, and `city` sits `on`
  // the `ground` terrain. Renaming any of these entities means changing those names too.
  return writers::writeScene(
      {{"ground", "terrain", {}, nums("size", {64 * 4096}) + nums("water", {4096})},
       {"city",
        "generate",
        {},
        names("fill", {"rooms"}) + nums("kerb", {1024}) + nums("windows", {3 * 4096, 2048}) +
            names("on", {"ground"})},
       {"wood",
        "generate",
        {},
        names("pattern", {"scatter"}) + names("shape", {"tiers"}) + names("after", {"city"}) +
            nums("hotspots", {0, 0, 8 * 4096, -4096}) + nums("noise", {6 * 4096}) +
            nums("turns", {4096})},
       {"lamps",
        "generate",
        {},
        names("pattern", {"along"}) + names("of", {"city"}) + nums("alternate", {3 * 4096}) +
            names("other", {"none"})}});
}

}  // namespace

// A TrueType face of a few boxes, kerned or not.
Bytes boxFace(bool kerned) {
  // Four glyphs: 'A', 'B', a space with an empty box, and U+E000, a private-use code point with a
  // box that reaches below the baseline. The kerned face adds one pair in each order, one negative
  // and one positive.
  vk::writers::TrueTypeSpec spec;
  spec.glyphs = {{'A', 600, 50, 0, 550, 700},
                 {'B', 500, 50, 0, 450, 700},
                 {' ', 250, 0, 0, 0, 0},
                 {0xe000, 1300, 0, -200, 1200, 1000}};
  if (kerned) spec.kerning = {{'A', 'B', -100}, {'B', 'A', 40}};
  return vk::writers::trueTypeFile(spec);
}

// The face as the only font of a collection: its tables move 16 bytes on.
Bytes collection(Bytes face) {
  // Reads the table count big-endian from bytes 4 and 5. Table records start at byte 12 and are 16
  // bytes each, with a record's offset 8 bytes in. Every offset gets 16 added because the
  // collection header prepends 16 bytes. For example, record 0's offset sits at bytes 20 to 23,
  // and an offset of 0x100 becomes 0x110.
  const int tables = face[4] << 8 | face[5];
  for (int i = 0; i < tables; ++i) {
    const std::size_t at = 12 + 16 * static_cast<std::size_t>(i) + 8;
    std::uint32_t offset = static_cast<std::uint32_t>(face[at] << 24 | face[at + 1] << 16 |
                                                      face[at + 2] << 8 | face[at + 3]) +
                           16;
    // Writes the moved offset back big-endian: the lowest byte goes to `at + 3`, and each step
    // shifts the value right by 8 for the next byte up.
    for (int k = 3; k >= 0; --k, offset >>= 8) face[at + k] = static_cast<std::uint8_t>(offset);
  }
  // The collection header: the tag `ttcf`, version 1.0, one font, and that font's offset of 16,
  // right after this header.
  Bytes out = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
  out.insert(out.end(), face.begin(), face.end());
  return out;
}

// A recording of the replay fuzz target's scene: the pad, touch, a player with a long name,
// the screen fields, operations, a press, a calm and a world entered.
Bytes replayOf(vk::u32 ticks) {
  replay_fixture::Recorded r;
  vk::Space& s = r.space();
  vk::WorldState world;
  // `world` lives on this stack frame. It serves as the space's world state until `r.end()`, and
  // the world-entered record at tick 5 writes it into the recording.
  world.slotCount = 1;
  world.slots[0] = 7;
  world.world.set(1, "coins", 5, 3, nullptr, 0, 0);
  s.worldState = &world;
  r.begin(1 << 16);
  for (vk::u32 t = 0; t < ticks; ++t) {
    vk::Pad pad;
    // Button 0x0010 is held in ticks 10 to 19, 30 to 39 and so on, since `(t / 10) % 2` is 1
    // there. The stick's x value runs from 0 to 49 and starts again.
    pad.buttons = static_cast<vk::u16>((t / 10) % 2 != 0 ? 0x0010 : 0);
    pad.leftX = static_cast<vk::i8>(t % 50);
    // One finger touches in the first five ticks of every 40, and a gesture with value 16 shows
    // only on the last of those five, at tick 4 of each 40.
    s.touch.fingers = t % 40 < 5 ? 1 : 0;
    s.touch.gestures = t % 40 == 4 ? 16 : 0;
    // At tick 30 the unease counter is set to 400. On each later tick it goes down by one until it
    // reaches zero, and the level is taken from it afresh every tick.
    s.uneaseTicks = t == 30 ? 400 : s.uneaseTicks > 0 ? s.uneaseTicks - 1 : 0;
    s.unease = vk::uneaseLevel(s.uneaseTicks);
    if (t == 3) {
      s.players[0].in = 1;
      // The name is filled to all `kNameBytes` with 'p' and gets no terminating zero, which makes
      // it the long name of the recording.
      std::memset(s.players[0].name, 'p', vk::PlayerSlot::kNameBytes);
    }
    if (t == 5) r.recorder.world(s, vk::replay::kWorldEntered, world);
    if (t % 60 == 7) {
      const Bytes ops =
          writers::writeOperations({{.entity = "box", .props = writers::nums("at", {1, 2, 3})}});
      s.apply(ops.data(), ops.size());
    }
    if (t == 50) s.pressFrom(writers::id("box"));
    if (t == 90) s.calm();
    // The second argument passes only the buttons that went down this tick: held buttons minus
    // those held on the recorder's previous tick.
    r.step(pad, static_cast<vk::u16>(pad.buttons & ~r.recorder.previousButtons));
  }
  // Only the bytes up to the length returned by `end` are copied out. With `ticks == 0` this
  // yields the header-only seed.
  const vk::u64 length = r.end();
  return Bytes(r.buffer.data(), r.buffer.data() + length);
}

// A match record as its writer writes it.
template <typename R>
Bytes matchRecord(const R& record) {
  // The record is written into a 4096-byte buffer, which is then cut down to the byte count
  // `write` returns. A return of 0 would leave an empty seed.
  Bytes out(4096);
  out.resize(vk::match::write(out.data(), out.size(), record));
  return out;
}

void matchRecords(Seeds& seeds) {
  // Writes one seed for each match record kind, each filled with small values that differ from one
  // another.
  seeds.start("match_records");
  vk::match::Welcome welcome;
  welcome.screen = 1;
  welcome.startTick = 100;
  welcome.tickNow = 90;
  welcome.startTime = 1765000000000;
  welcome.inputDelay = 2;
  welcome.memberCount = 2;
  welcome.members[0] = {.slot = 1, .screen = 1, .team = 0, .name = "first"};
  welcome.members[1] = {.slot = 2, .screen = 2, .team = 1, .name = "second"};
  seeds.put("welcome", matchRecord(welcome));
  vk::match::Inputs inputs;
  inputs.firstTick = 8;
  inputs.ticks = 3;
  inputs.entries = 2;
  // Fills six pads, three ticks of two entries each. Slots alternate 1, 2, 1, 2, each pad presses
  // a single different button bit, `1 << i`, and the stick x goes 0, -20, down to -100.
  for (int i = 0; i < 6; ++i) {
    inputs.pads[i].slot = static_cast<vk::u8>(i % 2 + 1);
    inputs.pads[i].pad.buttons = static_cast<vk::u16>(1 << i);
    inputs.pads[i].pad.leftX = static_cast<vk::i8>(-20 * i);
  }
  seeds.put("inputs", matchRecord(inputs));
  vk::match::Order order;
  order.tick = 8;
  order.count = 2;
  // The order reuses the first two pads of `inputs`, one for slot 1 and one for slot 2.
  order.pads[0] = inputs.pads[0];
  order.pads[1] = inputs.pads[1];
  seeds.put("order", matchRecord(order));
  vk::match::Join join;
  join.tick = 120;
  join.member = {.slot = 3, .screen = 2, .team = 1, .name = "third"};
  seeds.put("join", matchRecord(join));
  vk::match::Desync desync;
  desync.tick = 240;
  desync.count = 2;
  desync.hashes[0] = {.slot = 1, .hash = 0x0123456789ABCDEFu};
  desync.hashes[1] = {.slot = 2, .hash = 0xFEDCBA9876543210u};
  seeds.put("desync", matchRecord(desync));
  vk::match::Game game{.startTick = 300, .number = 2, .seed = 77, .name = "arena"};
  seeds.put("game", matchRecord(game));
}

// Presence records framed as the together target reads them: a byte choosing the magic
// ("VRW1", "VRJ1", "VRL1", "VRP1"), a u16 length and the bytes after the magic.
void togetherRecords(Seeds& seeds) {
  seeds.start("together");
  // Frames one record: the magic choice byte, the body's length as a u16, then the body. A body of
  // more than 65535 bytes would have its length cut by the cast.
  auto record = [](Bytes& out, vk::u8 which, const Bytes& body) {
    out.push_back(which);
    writers::putU16(out, static_cast<vk::u16>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  };
  auto id = [](vk::u32 v) {
    Bytes b;
    writers::putU32(b, v);
    return b;
  };
  // Positions of people 1.. n, each a metre further along x.
  auto positions = [](int n, vk::u8 jumps) {
    // The body starts with the person count as a u16 and a zero u16. Each person then takes 20
    // bytes: a u32 id, x at `i * 1024`, 0 and 2048, a u16 of `i * 4096`, a byte of `i & 1`, and
    // the `jumps` byte. `positions(3, 0)` is therefore 4 + 60 = 64 bytes.
    Bytes b;
    writers::putU16(b, static_cast<vk::u16>(n));
    writers::putU16(b, 0);
    for (int i = 1; i <= n; ++i) {
      writers::putU32(b, static_cast<vk::u32>(i));
      writers::putU32(b, static_cast<vk::u32>(i * 1024));
      writers::putU32(b, 0);
      writers::putU32(b, 2048);
      writers::putU16(b, static_cast<vk::u16>(i * 4096));
      b.push_back(static_cast<vk::u8>(i & 1));
      b.push_back(jumps);
    }
    return b;
  };
  // The visit runs through all four magic choices: choice 0 for person 1, choice 1 naming person
  // 2, two positions records that differ only in `jumps`, and choice 2 for person 2.
  Bytes visit;
  record(visit, 0, id(1));
  Bytes name = id(2);
  // A name body: person id 2, a length byte of 3, then the three letters.
  name.push_back(3);
  name.insert(name.end(), {'a', 'n', 'n'});
  record(visit, 1, name);
  record(visit, 3, positions(3, 0));
  record(visit, 3, positions(3, 1));
  record(visit, 2, id(2));
  seeds.put("visit", visit);
  Bytes crowd;
  // The crowd carries 64 people and then 65, so the reader's person count is seeded at two
  // neighbouring sizes.
  record(crowd, 3, positions(64, 0));
  record(crowd, 3, positions(65, 2));
  seeds.put("crowd", crowd);
  Bytes door;
  record(door, 3, positions(4, 0));
  record(door, 2, id(3));
  seeds.put("own-entity", door);
}

int main(int argc, char** argv) {
  // Exits with status 2 when no corpus folder is given. An optional second argument limits the
  // writing to that reader.
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS-FOLDER [READER]\n");
    return 2;
  }
  Seeds seeds;
  seeds.folder = argv[1];
  if (argc > 2) seeds.only = argv[2];

  seeds.start("scene");
  // Names each built-in seed by its index in `vk::kBuiltIn`, so the file names say which built-in
  // scenes were the smallest.
  for (int i : smallestScenes(4)) seeds.put("built-in-" + std::to_string(i), builtIn(i));
  seeds.put("written",
            writers::writeScene({{"camera", "camera"},
                                 {"box", "shape", {}, writers::nums("at", {0, 4096, 0})},
                                 {"label", "text", "box", writers::text("text", "hi")}}));
  using writers::operator+;
  // Three rigid bodies: a fixed floor, a sphere, and a capsule hinged to the ball, with limits of
  // plus and minus 45 * 4096 and a motor.
  seeds.put("rigid",
            writers::writeScene(
                {{"floor",
                  "rigid",
                  {},
                  writers::nums("fixed", {4096}) + writers::nums("size", {16384, 4096, 16384})},
                 {"ball",
                  "rigid",
                  {},
                  writers::names("shape", {"sphere"}) + writers::nums("at", {0, 8192, 0})},
                 {"arm",
                  "rigid",
                  {},
                  writers::names("shape", {"capsule"}) + writers::nums("at", {4096, 8192, 0}) +
                      writers::names("joint", {"hinge"}) + writers::names("to", {"ball"}) +
                      writers::nums("limits", {-184320, 184320}) +
                      writers::nums("motor", {40960, 8192})}}));
  seeds.put("generators", generators());

  seeds.start("replay");
  // A recording with no ticks gives the header-only seed. 240 ticks cover every event in
  // `replayOf`, the last of which comes at tick 90.
  seeds.put("header-only", replayOf(0));
  seeds.put("240-ticks", replayOf(240));

  seeds.start("operations");
  seeds.put("every-operation", operations());
  seeds.put("set",
            writers::writeOperations({{.entity = "box", .props = writers::nums("at", {1, 2, 3})}}));

  seeds.start("receive");
  // The smallest built-in scene is used, so the enveloped seeds stay small.
  const int small = smallestScenes(1)[0];
  seeds.put("scene-in-envelope", fixtures::envelope(0, 0, 1, builtIn(small)));
  seeds.put("kept-scene-in-slot", fixtures::envelope(3, 1, 2, builtIn(small)));
  seeds.put("operations-in-envelope", fixtures::envelope(0, 0, 3, operations()));
  seeds.put("bundle", writers::writeBundle({{"texture-0", Bytes(64, 1)}, {"song", midiFile(0)}}));
  seeds.put("volume", fixtures::control("VKV1", 2048, 0));

  // The same records reach a branded screen's wall, and a slot can be opened.
  seeds.start("wall_receive");
  seeds.put("scene-in-envelope", fixtures::envelope(0, 0, 1, builtIn(small)));
  seeds.put("kept-scene-in-slot", fixtures::envelope(3, 1, 2, builtIn(small)));
  seeds.put("operations-in-envelope", fixtures::envelope(0, 0, 3, operations()));
  seeds.put("bundle", writers::writeBundle({{"texture-0", Bytes(64, 1)}, {"song", midiFile(0)}}));
  seeds.put("volume", fixtures::control("VKV1", 2048, 0));
  seeds.put("open-slot", fixtures::control("VKN1", 3, 0));

  seeds.start("time_message");
  auto time = [](vk::u8 kind, vk::i32 value, vk::i32 second) {
    // Each record is 16 bytes: the `VKT1` magic, the kind byte, three zero bytes, and two u32
    // values. Negative values keep their two's complement bits, so -10 is written as 0xFFFFFFF6.
    Bytes out = {'V', 'K', 'T', '1', kind, 0, 0, 0};
    writers::putU32(out, static_cast<vk::u32>(value));
    writers::putU32(out, static_cast<vk::u32>(second));
    return out;
  };
  seeds.put("seek", time(3, 40, 0));
  seeds.put("rate", time(4, 1500, 0));
  seeds.put("loop", time(5, 20, 80));
  seeds.put("clip", time(6, 1, 0));
  seeds.put("step-back", time(7, -10, 0));
  seeds.put("operations",
            writers::writeOperations({{.entity = "b", .props = writers::nums("seconds", {2048})}}));

  seeds.start("port");
  // Puts each record's byte count as a u32 before its bytes.
  auto framed = [](std::initializer_list<Bytes> records) {
    Bytes out;
    for (const Bytes& r : records) {
      writers::putU32(out, static_cast<vk::u32>(r.size()));
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  };
  seeds.put("scene-then-operations", framed({fixtures::envelope(0, 0, 1, builtIn(small)),
                                             fixtures::envelope(0, 0, 2, operations())}));
  // The two empty records give frames of length zero, at the start and at the end of the stream.
  seeds.put("small-records",
            framed({{}, fixtures::control("VKV1", 100, 0), {'V', 'K', 'C', '1'}, {}}));

  seeds.start("bundle");
  // The name `a` appears twice, so a bundle reader meets a duplicate name.
  seeds.put("three",
            writers::writeBundle({{"a", Bytes(16, 1)}, {"b", Bytes(40, 2)}, {"a", Bytes(8, 3)}}));
  seeds.put("model-and-picture",
            writers::writeBundle({{"m", model(3)}, {"p", picture(1, 1, 2, 2)}}));

  seeds.start("model");
  seeds.put("version-2", model(2));
  seeds.put("version-3", model(3));
  seeds.put("small", fixtures::smallModel());

  seeds.start("character_model");
  seeds.put("crew", writers::writeModel(writers::crewSpec()));
  seeds.put("mop", writers::writeModel(writers::mopSpec()));
  seeds.put("stub", writers::writeModel(writers::stubSpec()));

  seeds.start("splat");
  // Fourteen property names and 28 floats make two vertices.
  seeds.put("ply",
            writers::writePly({"x", "y", "z", "scale_0", "scale_1", "scale_2", "rot_0", "rot_1",
                               "rot_2", "rot_3", "opacity", "f_dc_0", "f_dc_1", "f_dc_2"},
                              std::vector<float>(28, 0.5f)));
  // The 26 body bytes match the header: one vertex of 8 + 1 + 2 + 2 + 4 + 4 = 21 bytes, then one
  // face whose uchar count byte is 1, followed by one int index, 5 bytes more.
  seeds.put(
      "ply-faces",
      writers::plyFile({"ply", "format binary_little_endian 1.0", "element vertex 1",
                        "property double x", "property uchar y", "property short z",
                        "property ushort red", "property int green", "property uint blue",
                        "element face 1", "property list uchar int vertex_indices", "end_header"},
                       Bytes(26, 1)));
  seeds.put("records", writers::writeSplats({vk::Splat{.x = 1, .scale = {0.1f, 0.1f, 0.1f}},
                                             vk::Splat{.z = -2, .rgba = {255, 0, 0, 255}}}));

  seeds.start("volume");
  for (const bool packed : {false, true}) {
    writers::SphereGrid sphere;
    writers::sphereGrid(sphere, 2, 1024);
    const vk::u64 raw = vk::volume::rawBytes(sphere.grid);
    // The file buffer is sized generously, then cut to the byte count `write` returns. The scratch
    // buffer holds the raw grid plus `kTableBytes`.
    Bytes file(48 + raw + raw / 8 + 64), scratch(raw + vk::volume::kTableBytes);
    file.resize(vk::volume::write(sphere.grid, packed, file.data(), file.size(), scratch.data(),
                                  scratch.size()));
    seeds.put(packed ? "sphere-packed" : "sphere", file);
  }
  {
    writers::VolumeHeader h;
    h.bricks[0] = 2;
    seeds.put("full-and-stored",
              writers::writeVolume(h, {1, 2}, {writers::solidBrick(-20, 0x1234)}));
  }

  seeds.start("line");
  seeds.put("short",
            writers::writeLine(8000, 60, {0, 128, 255, 64}, {0, 1000, -1000, 32767, -32768}));
  // A line with no values at all, so the reader meets empty arrays.
  seeds.put("empty", writers::writeLine(16000, 30, {}, {}));

  seeds.start("heightmap");
  seeds.put("two-by-two", writers::writeHeightmap(2, 2, {0, 64, 128, 192}));
  // `tall` includes 65535, the u16 maximum. `short` has 3 heights for 4 x 4 = 16 cells, fewer than
  // the size calls for.
  seeds.put("tall", writers::writeHeightmap(3, 2, {16384, 65535, 0, 1, 20000, 640}));
  seeds.put("short", writers::writeHeightmap(4, 4, {1, 2, 3}));

  seeds.start("hearing_asset");
  writers::HearingSpec song;
  song.frames = 70;
  song.fill = 200;
  // The beats include frame 0 and frame 69, the first and last of the 70 frames.
  song.beats = {0, 31, 32, 69};
  seeds.put("song", writers::writeHearing(song));
  writers::HearingSpec wide;
  wide.fps = 2;
  wide.bytesPerFrame = 7;
  wide.frames = 5;
  wide.bands = {{255, 0, 128, 1}, {1, 2, 3, 4}};
  wide.beats = {3};
  const Bytes wideBytes = writers::writeHearing(wide);
  seeds.put("wide", wideBytes);
  // The same bytes as `wide` without the last one, so the file ends partway through.
  seeds.put("cut", Bytes(wideBytes.begin(), wideBytes.end() - 1));
  Bytes wrapping = writers::hearingHeader(60, 4, 0x40000001u);
  // The header's third value is given as 0x40000001, and everything after the header, up to 40
  // bytes, is 0xFF.
  wrapping.resize(40, 0xFF);
  seeds.put("wrapping", wrapping);

  seeds.start("drape");
  // A 2 x 2 grid takes 12 RGB bytes, and a 2 x 2 texture takes 16 RGBA bytes.
  seeds.put("two-by-two", writers::writePicture(2, 2, {250, 0, 0, 0, 250, 0, 0, 0, 250, 9, 9, 9}));
  seeds.put("textured", writers::writePicture(2, 2, Bytes(12, 100), 2, 2, Bytes(16, 200)));
  Bytes cut = writers::writePicture(2, 2, Bytes(12, 40), 2, 2, Bytes(16, 90));
  // Dropping the last 3 bytes cuts into the texture's final texel.
  cut.resize(cut.size() - 3);
  seeds.put("cut", cut);

  seeds.start("font");
  // A hand-written header padded with zeros to 32 bytes, next to three fonts produced by the
  // small-font builder.
  Bytes font = {'V', 'K', 'F', '1', 1, 0, 0, 0, 32, 0, 0, 0, 0, 4};
  font.resize(32, 0);
  seeds.put("header", font);
  const auto smallFont = [](const smallfont::Built& f) {
    // Copies exactly `f.bytes` bytes from the built font.
    return Bytes(f.data(), f.data() + f.bytes);
  };
  seeds.put("empty.vkf", smallFont(smallfont::build({})));
  seeds.put("two_glyphs.vkf", smallFont(smallfont::build({{'a', 500}, {'b', 600}})));
  seeds.put("notes.vkf",
            smallFont(smallfont::build(
                {{' ', 250}, {0x2026, 900}, {0x266a, 600}, {0x266b, 700}, {0xfffd, 800}}, 2048)));

  seeds.start("page_font");
  seeds.put("boxes.ttf", boxFace(false));
  seeds.put("kerned-boxes.ttf", boxFace(true));
  // The collection wraps the kerned face, so the seed covers both the collection header and the
  // kerning pairs.
  seeds.put("collection.ttc", collection(boxFace(true)));

  seeds.start("picture");
  // 4 + 8 + 4 + 16 = 32 bytes: a 1 x 1 grid rounded up to 4 bytes and four texels of 4 bytes.
  seeds.put("two-by-two", picture(1, 1, 2, 2));
  seeds.put("grid", picture(3, 2, 4, 3));

  seeds.start("card_picture");
  {
    writers::Picture ring = writers::plainPicture(3, 2, 200, 100, 50, false);
    ring.alphaWidth = ring.alphaHeight = 6;
    // 36 alpha values for the 6 x 6 alpha plane, mixing 0, 255 and values in between.
    ring.alpha = {0,  0,   140, 139, 0,   0,   0,   255, 255, 255, 255, 0,
                  40, 255, 0,   0,   255, 240, 240, 255, 0,   0,   255, 40,
                  0,  255, 255, 255, 255, 0,   0,   0,   139, 140, 0,   0};
    seeds.put("alpha-ring", writers::writePicture(ring));
    writers::Picture cut = writers::plainPicture(4, 4, 10, 200, 10, true);
    // Clears the alpha byte of texels 0, 3, 6, 9, 12 and 15, six of the 16 texels in the 4 x 4
    // texture.
    for (int i = 0; i < 16; i += 3) cut.texture[4 * i + 3] = 0;
    seeds.put("see-through-texture", writers::writePicture(cut));
    seeds.put("opaque", writers::writePicture(writers::plainPicture(2, 3, 1, 2, 3, true)));
  }

  seeds.start("json");
  seeds.put("object",
            std::string(R"({"a": 1, "b": [true, false, null], "c": {"d": "e\u00e9\n"}})"));
  // Covers an exponent, an integer too large for 32 bits, 1e308 near the top of the double range,
  // and negative zero.
  seeds.put("numbers", std::string("[0, -1.5e3, 123456789012, 1e308, -0.0, 3.25]"));
  seeds.put("token", std::string(R"({"access_token":"x","expires_in":3600,"interval":5})"));

  seeds.start("midi_text");
  seeds.put("cc-channel", std::string("cc 7 ch 2"));
  seeds.put("note-next", std::string("note,40,next"));
  // The text includes a bare `x` where a number could stand and a channel number too large for 32
  // bits.
  seeds.put("mixed", std::string("toggle note 36 cc x ch 99999999999"));

  seeds.start("script");
  int n = 0;
  // Each script corpus text is written as `corpus-N`, with N counting from 0.
  for (const char* code : vk::script::fuzzing::kCorpus)
    seeds.put("corpus-" + std::to_string(n++), std::string(code));

  seeds.start("expression");
  seeds.put("arithmetic", std::string("1 + 2 * (3 - x) / 4 % 5"));
  seeds.put("functions", std::string("min(sin(time * 90), clamp(y, 0, 1)) + abs(-clock)"));
  seeds.put("compare", std::string("x > 2 && y <= 3 || !z ? 1 : -1"));

  seeds.start("when_rules");
  seeds.put(
      "swap",
      std::string("pad.left\na.x = b.x\nb.x = a.x\n[a].x.2 = time\nself.n = 1\n--\na.x\nclock"));
  seeds.put("words",
            std::string("1\nb.text = a.x * 2\na.x = a.x == 1\na <= b\na.b.16 = 1\n--\n1 +\n3"));
  // Unfinished and malformed rules, so the seeds include failing input as well as valid input.
  seeds.put("broken", std::string("x >\n[unclosed.x = 1\n= 1\na.x ==== 2"));

  seeds.start("midi_file");
  seeds.put("format-0", midiFile(0));
  seeds.put("format-1", midiFile(1));
  // The RMID seed wraps the format 0 file in a RIFF `data` chunk.
  seeds.put("rmid", vk::writers::rmidFile({vk::writers::riffChunk("data", midiFile(0))}));

  seeds.start("notes");
  seeds.put("melody", std::string("tempo=120 o=4 C D E:2 | F G A B"));
  seeds.put("drums", std::string("(kick:1/2 hat)x4 snare r"));
  seeds.put("cue", std::string("cue=a C D E F"));
  seeds.put("chords", std::string("meter=3/4 [C E G]:3 [D F A] o=5 c# d- e"));

  seeds.start("soundfont");
  seeds.put("sine", vk::writers::sf2File({{}}));
  // One preset with every field left at its default, and two named presets, one of them with bank
  // 128.
  seeds.put("two-presets", vk::writers::sf2File({{.name = "a", .frames = 64},
                                                 {.name = "kit", .bank = 128, .frames = 32}}));

  // The match and presence records come last, each starting its own reader folder.
  matchRecords(seeds);
  togetherRecords(seeds);

  // Prints the number of seeds written, counting only the readers that were wanted.
  std::printf("wrote %d seeds\n", seeds.written);
  return 0;
}
