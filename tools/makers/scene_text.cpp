// Scene texts into compiled scenes: entities by name, properties with their types written out,
// every record checked as strictly as a screen checks a scene it is sent.
#include "tools/makers/scene_text.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/core/hash.h"
#include "tools/writers/scene_writer.h"

namespace makers {
namespace {

// The largest count a number or name record may carry: the readers see only the low byte.
constexpr std::size_t kMaxValues = 255;
// An entity's property buffer holds its records, the room it asks for ("room", at most 8192
// bytes) and 96 more, within 16 bits.
constexpr std::size_t kMaxBuffer = 65535;
constexpr std::size_t kExtraBytes = 96;
constexpr std::int32_t kMaxRoom = 8192;

// Holds one entity while the text is still being read. Parent names can only be checked once every
// entity is known, and line keeps the position for errors reported after reading.
struct Pending {
  std::string name;
  int line = 0;
  writers::EntityRow row;
  std::string kind, parent;
  // Property keys already used by this entity, for rejecting duplicates.
  std::set<std::uint32_t> keys;
  // The room asked for by a num "room" property, in bytes, counted against the 16-bit buffer
  // limit.
  std::size_t room = 0;
};

// Each quoted word becomes one zero-terminated string, and the payload is padded to whole 4-byte
// units. For example, "hi" "a" gives 5 bytes, padded to 8.
std::vector<std::uint8_t> textPayload(const Text& text, const Line& line) {
  std::vector<std::uint8_t> payload;
  if (line.words.size() < 3) text.fail(line, "text needs a property name and a string");
  for (std::size_t i = 2; i < line.words.size(); ++i) {
    const Word& w = line.words[i];
    if (!w.quoted) text.fail(line, "text values are quoted strings: " + w.text);
    for (char c : w.text) {
      if (c == '\0') text.fail(line, "a string may not hold a zero byte");
      payload.push_back(static_cast<std::uint8_t>(c));
    }
    payload.push_back(0);
  }
  while (payload.size() % 4 != 0) payload.push_back(0);
  return payload;
}

void addProperty(const Text& text, const Line& line, Pending& entity) {
  const std::string& type = line.words[0].text;
  if (line.words.size() < 2 || line.words[1].quoted)
    text.fail(line, type + " needs a property name");
  const std::string& name = line.words[1].text;
  const std::uint32_t key = toHash(text, line, name);
  if (!entity.keys.insert(key).second) text.fail(line, "property " + name + " is given twice");
  writers::Bytes& out = entity.row.props;
  if (type == "text") {
    const std::vector<std::uint8_t> payload = textPayload(text, line);
    writers::putRecord(out, key, vk::kPropText, payload.data(),
                       static_cast<std::uint32_t>(payload.size() / 4));
    return;
  }
  std::vector<std::uint32_t> values;
  for (std::size_t i = 2; i < line.words.size(); ++i) {
    const Word& w = line.words[i];
    if (w.quoted) text.fail(line, type + " values are not quoted");
    // num values are stored as toNum's fixed-point result, reinterpreted as unsigned; name values
    // are hashes.
    if (type == "num")
      values.push_back(static_cast<std::uint32_t>(toNum(text, line, w.text)));
    else
      values.push_back(toHash(text, line, w.text));
  }
  if (values.empty()) text.fail(line, type + " " + name + " has no values");
  if (values.size() > kMaxValues) text.fail(line, "more than 255 values");
  if (type == "num" && key == vk::fnv1a("room")) {
    // Only the first value counts. The shift drops the 12 fraction bits, and the whole part is
    // clamped to 0..8192, so a negative room counts as 0.
    const std::int32_t whole = static_cast<std::int32_t>(values[0]) >> 12;
    entity.room = static_cast<std::size_t>(std::clamp(whole, 0, kMaxRoom));
  }
  writers::putRecord(out, key, type == "num" ? vk::kPropNumbers : vk::kPropNames, values.data(),
                     static_cast<std::uint32_t>(values.size()));
}

}  // namespace

CompiledScene compileScene(std::string_view file, std::string_view contents) {
  const Text text = splitText(file, contents);
  CompiledScene scene;
  std::vector<Pending> entities;
  std::map<std::uint32_t, std::string> ids;  // hash to name, for collisions
  for (const Line& line : text.lines) {
    const std::string& head = line.words[0].text;
    if (line.words[0].quoted) text.fail(line, "a line starts with a word");
    // Until a scene name is set, the only line accepted is "scene <name>".
    if (scene.name.empty()) {
      if (head != "scene" || line.words.size() != 2 || line.words[1].quoted) {
        text.fail(line, "the text starts with: scene <name>");
      }
      scene.name = line.words[1].text;
      continue;
    }
    if (head == "scene") text.fail(line, "one scene a text");
    if (head == "entity") {
      if (line.indent != 0) text.fail(line, "an entity line is not indented");
      const std::size_t n = line.words.size();
      if ((n != 3 && n != 5) || (n == 5 && line.words[3].text != "in")) {
        text.fail(line, "entity <name> <kind> [in <parent>]");
      }
      for (const Word& w : line.words) {
        if (w.quoted) text.fail(line, "entity names and kinds are not quoted");
      }
      Pending e;
      e.name = line.words[1].text;
      e.line = line.number;
      e.kind = line.words[2].text;
      if (n == 5) e.parent = line.words[4].text;
      const std::uint32_t id = toHash(text, line, e.name);
      // Hashes map back to the first name that produced them, so the error can tell a repeated
      // name apart from two names that share a hash.
      auto [it, fresh] = ids.emplace(id, e.name);
      if (!fresh) {
        text.fail(line, it->second == e.name
                            ? "entity " + e.name + " is named twice"
                            : "entity " + e.name + " has the hash of " + it->second);
      }
      entities.push_back(std::move(e));
      continue;
    }
    if (head == "num" || head == "name" || head == "text") {
      // Property lines attach to the latest entity, so an entity's properties must follow it.
      if (entities.empty()) text.fail(line, "a property before any entity");
      if (line.indent == 0) text.fail(line, "a property line is indented under its entity");
      addProperty(text, line, entities.back());
      continue;
    }
    text.fail(line, "unknown line: " + head);
  }
  if (scene.name.empty()) text.fail(1, "the text starts with: scene <name>");
  if (entities.size() > 65535) text.fail(1, "more than 65535 entities");

  std::vector<writers::EntityRow> rows;
  for (Pending& e : entities) {
    const Line at{e.line, 0, {}};
    // Parents are checked only after every entity is read, so an entity may name a parent that
    // appears later in the text.
    if (!e.parent.empty()) {
      const std::uint32_t parent = toHash(text, at, e.parent);
      if (ids.find(parent) == ids.end()) text.fail(at, "no entity " + e.parent + " to be in");
      if (parent == toHash(text, at, e.name)) text.fail(at, "an entity is not in itself");
    }
    // The 96 extra bytes are reserved on top of the records and the room, and the total must fit
    // in 16 bits.
    if (e.row.props.size() + e.room + kExtraBytes > kMaxBuffer) {
      text.fail(at, "the entity's properties and room pass 65535 bytes");
    }
    e.row.name = e.name;
    e.row.kind = e.kind;
    e.row.parent = e.parent;
    rows.push_back(e.row);
  }
  // Names written as raw hashes keep their hash; writeScene hashes names, so raw ones are
  // patched in afterwards.
  scene.bytes = writers::writeScene(rows, vk::fnv1a(scene.name));
  // The walk starts past the 20-byte scene head. Each row is then 16 bytes of id, kind and parent
  // (plus 4 more) followed by its property records, so it must match the row sizes used by
  // writeScene.
  std::size_t off = 20;
  for (const Pending& e : entities) {
    const Line at{e.line, 0, {}};
    const std::uint32_t id = toHash(text, at, e.name);
    // An entity with no parent gets 0 in that field.
    const std::uint32_t parent = e.parent.empty() ? 0 : toHash(text, at, e.parent);
    const std::uint32_t kind = toHash(text, at, e.kind);
    for (int i = 0; i < 4; ++i) {
      // Each field is written low byte first.
      scene.bytes[off + i] = static_cast<std::uint8_t>(id >> (8 * i));
      scene.bytes[off + 4 + i] = static_cast<std::uint8_t>(kind >> (8 * i));
      scene.bytes[off + 8 + i] = static_cast<std::uint8_t>(parent >> (8 * i));
    }
    off += 16 + e.row.props.size();
  }
  return scene;
}

SceneList readSceneList(std::string_view file, std::string_view contents) {
  const Text text = splitText(file, contents);
  SceneList list;
  std::set<std::string> known;
  for (const Line& line : text.lines) {
    const std::string& head = line.words[0].text;
    // Every line is exactly a keyword and one unquoted name.
    if (line.words.size() != 2 || line.words[1].quoted) text.fail(line, head + " <name>");
    const std::string& name = line.words[1].text;
    if (head == "scene") {
      if (!known.insert(name).second) text.fail(line, "scene " + name + " is listed twice");
      list.scenes.push_back(name);
    } else if (head == "place" || head == "template") {
      // "-" marks an empty place slot. Any other name must already have been listed as a scene
      // earlier in the text.
      if (name != "-" && known.count(name) == 0)
        text.fail(line, "no scene " + name + " listed before");
      if (head == "template" && name == "-") text.fail(line, "a template names a scene");
      (head == "place" ? list.places : list.templates).push_back(name);
    } else {
      text.fail(line, "unknown line: " + head);
    }
  }
  return list;
}

namespace {

std::string hex32(std::uint32_t v) {
  // Writes all eight digits, high nibble first. For example, 255 becomes "0x000000ffu".
  static const char digits[] = "0123456789abcdef";
  std::string s = "0x";
  for (int i = 28; i >= 0; i -= 4) s.push_back(digits[(v >> i) & 15]);
  return s + "u";
}

}  // namespace

// Emits C++ source. The static_asserts tie each table's length to the engine's count constants, so
// a mismatch stops the build instead of reading past an array.
std::string writeTables(const SceneList& list, const std::vector<CompiledScene>& scenes) {
  std::string out =
      "// The built-in scenes, made by the scene maker from the scene texts; not edited by hand.\n"
      "#include \"engine/suite/built_in.h\"\n\nnamespace vk {\nnamespace {\n\n";
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    out += "// " + scenes[i].name + "\nalignas(8) constexpr unsigned char kScene" +
           std::to_string(i) + "[] = {";
    const std::vector<std::uint8_t>& b = scenes[i].bytes;
    for (std::size_t j = 0; j < b.size(); ++j) {
      // Starts a new output line every 24 bytes.
      out += (j % 24 == 0) ? "\n" : "";
      out += std::to_string(b[j]) + ",";
    }
    out += "\n};\n\n";
  }
  out += "}  // namespace\n\nconst BuiltInScene kBuiltIn[kBuiltInCount] = {\n";
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    out += "    {" + hex32(vk::fnv1a(scenes[i].name)) + ", kScene" + std::to_string(i) + ", " +
           std::to_string(scenes[i].bytes.size()) + "},  // " + scenes[i].name + "\n";
  }
  out += "};\nstatic_assert(" + std::to_string(scenes.size()) + " == kBuiltInCount);\n";
  out += "\nconst u32 kPlaces[kPlaceScenes] = {\n";
  for (const std::string& p : list.places) {
    // An empty place "-" is written as 0, not as a hash.
    out += "    " + (p == "-" ? std::string("0") : hex32(vk::fnv1a(p))) + ",  // " + p + "\n";
  }
  out += "};\nstatic_assert(" + std::to_string(list.places.size()) + " == kPlaceScenes);\n";
  out += "\nconst char* const kTemplates[kTemplateCount] = {\n";
  for (const std::string& t : list.templates) out += "    \"" + t + "\",\n";
  out += "};\nstatic_assert(" + std::to_string(list.templates.size()) + " == kTemplateCount);\n";
  out += "\n}  // namespace vk\n";
  return out;
}

}  // namespace makers
