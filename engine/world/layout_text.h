// The three text languages of a level: the "legend" of what map characters mean, the "map"
// drawn in characters, and the "rooms" list joined in order; the records they fill and the
// problem text a build leaves behind. The level builder reads them at every build.
//
// Readers never stop a build: what is wrong is skipped or clamped and the first mistake is kept
// as the level's problem. Every reader reads its text only up to its first zero byte.
#pragma once

#include <string_view>

#include "engine/core/fixed.h"

namespace vk {

struct Space;
struct Entity;

namespace layout {

struct LayoutState;

// The legend table: the built-in entries, then the legend's own characters.
constexpr int kLegendSize = 49;
constexpr int kBuiltInEntries = 17;
constexpr int kKeyWordBytes = 12;  // 11 bytes and the zero
constexpr int kMostSteps = 64;

enum What : u8 {
  kNothing = 0,
  kFloor = 1,
  kWall = 2,
  kDoor = 3,  // an open doorway when its key is 0
  kKey = 4,
  kStart = 5,
  kExit = 6,
  kThingFloor = 7,
  kRaised = 8
};

struct LegendEntry {
  u8 character = 0;  // 0 for entries a room list adds
  u8 what = kNothing;
  u8 steps = 0;
  u32 key = 0;
  u32 thing = 0;
  char keyWord[kKeyWordBytes] = {};
};

struct Legend {
  LegendEntry entries[kLegendSize] = {};
  i32 count = 0;
};

// The hash of the built-in key's word "key".
constexpr u32 kKeyHash = 0x6815c86c;

// A map's measure; a map is at most 128 cells a side and four storeys.
constexpr int kMapSide = 128;
constexpr int kMostStoreys = 4;

struct MapSize {
  i32 width = 0, depth = 0, storeys = 0;
};

// The plan of a room list, which the room-list layout then places.
constexpr int kPlanRooms = 48;
constexpr int kRoomItems = 8;
constexpr int kMostJoinings = 96;
constexpr int kMostCorridors = 96;
constexpr int kMostCount = 32;  // of one thing in a room
constexpr int kRoomSideMin = 2;
constexpr int kRoomSideMax = 40;

enum SizeClass : u8 { kNormal = 0, kSmall = 1, kBig = 2 };

struct PlanItem {
  u8 isKey = 0;
  u8 count = 0;  // 1 to 32; keys 1
  u32 hash = 0;  // a key's word, a thing's name, or a one-character thing's byte
  char keyWord[kKeyWordBytes] = {};
  u8 oneCharacter = 0;
};

struct PlanRoom {
  u32 name = 0;
  i16 width = 0, depth = 0;  // cells; 0 when not said
  i16 x = 0, z = 0;          // placed low corner
  u8 sizeClass = kNormal;
  u8 itemCount = 0;
  u8 placed = 0;
  u8 start = 0;
  u8 exit = 0;
  i16 parent = -1;
  PlanItem items[kRoomItems] = {};
};

struct Joining {
  u8 a = 0, b = 0;  // plan room indices, a written before b
  u32 key = 0;
  char keyWord[kKeyWordBytes] = {};
  u8 tree = 0;
};

struct Corridor {
  i16 x0 = 0, z0 = 0, x1 = 0, z1 = 0;  // its floor, inclusive
  u8 parentRoom = 0;
  u8 childRoom = 0;
  i16 childDoorX = 0, childDoorZ = 0;
  i16 parentDoorX = 0, parentDoorZ = 0;
  u32 key = 0;
  char keyWord[kKeyWordBytes] = {};
};

struct Plan {
  PlanRoom rooms[kPlanRooms] = {};
  i32 roomCount = 0;
  Joining joinings[kMostJoinings] = {};
  i32 joiningCount = 0;
  Corridor corridors[kMostCorridors] = {};
  i32 corridorCount = 0;
};

// Every message a build can leave as its problem, written once.
enum class Say : u8 {
  kEntryOneCharacter,
  kUpSteps,
  kTooManyWords,
  kDashOrTab,
  kLegendFull,
  kThingsPlaced,
  kMapEmpty,
  kMapSide,
  kMapStoreys,
  kMapNoRoom,
  kMapTab,
  kMapNotInLegend,
  kMapAcross,
  kMapParts,
  kMapRooms,
  kMapStarts,
  kMapKeys,
  kMapDoors,
  kNothingBetween,
  kUnclosedBracket,
  kRoomNameOneWord,
  kPlanRoomsFull,
  kRoomSize,
  kRoomItemsFull,
  kHowMany,
  kJoiningsFull,
  kDoorBetween,
  kNoRooms,
  kNoWorkArea,
  kNoPlaceForRoom,
  kPlanTooWide,
  kPlanNoGrid,
  kNoLoopPath,
  kOneCharacterThing,
  kRoomTooFull,
  kLayoutNoRoom,
  kNothingToMake,
  kMapAndRooms,
  kKeyBehindDoor,
  kDoorWithoutKey,
  kExitUnreachable,
};

struct Message {
  Say say;
  const char* prefix;  // a property's name, or "layout" or "level"
  bool line;           // followed by " line " and its number
  const char* text;
};

inline constexpr Message kMessages[] = {
    {Say::kEntryOneCharacter, "legend", false, "each entry is one character, then what it is:"},
    {Say::kUpSteps, "legend", false, "up takes how many steps, 1 to 64:"},
    {Say::kTooManyWords, "legend", false, "too many words in"},
    {Say::kDashOrTab, "legend", false, "- and tabs can't be in the legend"},
    {Say::kLegendFull, "legend", false, "too many characters in the legend (32 at most)"},
    {Say::kThingsPlaced, "legend", false, "128 things placed at most"},
    {Say::kMapEmpty, "map", false, "it's empty: rows of characters, # walls, . floors"},
    {Say::kMapSide, "map", false, "a map is at most 128 cells a side"},
    {Say::kMapStoreys, "map", false, "four storeys at most"},
    {Say::kMapNoRoom, "map", false, "no room for it on this screen"},
    {Say::kMapTab, "map", true, "a tab: use spaces"},
    {Say::kMapNotInLegend, "map", true, "isn't in the legend:"},
    {Say::kMapAcross, "map", false, "more than 250 m across: smaller cells, or a smaller map"},
    {Say::kMapParts, "map", false, "too many parts for one layout: bigger cells, or more layouts"},
    {Say::kMapRooms, "map", false, "96 rooms at most"},
    {Say::kMapStarts, "map", false, "more than one start (S)"},
    {Say::kMapKeys, "map", false, "too many keys"},
    {Say::kMapDoors, "map", false, "too many doors"},
    {Say::kNothingBetween, "rooms", true, "nothing between two >"},
    {Say::kUnclosedBracket, "rooms", true, "a ( with no )"},
    {Say::kRoomNameOneWord, "rooms", true, "a room's name is one word:"},
    {Say::kPlanRoomsFull, "rooms", true, "48 rooms at most"},
    {Say::kRoomSize, "rooms", true, "a room's size is 2x2 to 40x40"},
    {Say::kRoomItemsFull, "rooms", true, "8 kinds of thing in a room at most"},
    {Say::kHowMany, "rooms", true, "after a thing, how many:"},
    {Say::kJoiningsFull, "rooms", true, "too many joinings"},
    {Say::kDoorBetween, "rooms", true, "a door must be between two rooms"},
    {Say::kNoRooms, "rooms", false, "no rooms: start > hall > exit"},
    {Say::kNoWorkArea, "rooms", false, "no room to lay it out on this screen"},
    {Say::kNoPlaceForRoom, "rooms", false, "no room to lay out a room: try fewer, or smaller"},
    {Say::kPlanTooWide, "rooms", false,
     "laid out, it's more than 128 cells across: fewer rooms, or smaller"},
    {Say::kPlanNoGrid, "rooms", false, "no room for it on this screen"},
    {Say::kNoLoopPath, "rooms", false,
     "couldn't find a way to join two rooms that loop back: they're joined as they were reached"},
    {Say::kOneCharacterThing, "rooms", false, "a thing of one character must be in the legend:"},
    {Say::kRoomTooFull, "rooms", false,
     "too much in a room to fit: make it big, or say its size (8x6)"},
    {Say::kLayoutNoRoom, "layout", false, "no room for it on this screen"},
    {Say::kNothingToMake, "layout", false, "nothing to make: a map, or rooms"},
    {Say::kMapAndRooms, "layout", false, "a map or rooms, not both: the map's used"},
    {Say::kKeyBehindDoor, "level", false, "its key is behind its own door:"},
    {Say::kDoorWithoutKey, "level", false, "a locked door has no key:"},
    {Say::kExitUnreachable, "level", false, "the exit can't be reached from the start"},
};
constexpr int kMessageCount = sizeof(kMessages) / sizeof(kMessages[0]);

// The table is looked up by its enum: each row sits at its own index.
constexpr bool messagesInOrder() {
  for (int i = 0; i < kMessageCount; ++i) {
    if (static_cast<int>(kMessages[i].say) != i) return false;
  }
  return kMessageCount == static_cast<int>(Say::kExitUnreachable) + 1;
}
static_assert(messagesInOrder());

constexpr int kProblemBytes = 94;

// One build's context: what it builds, and the first mistake it met.
struct Making {
  Space* space = nullptr;
  Entity* entity = nullptr;
  LayoutState* state = nullptr;
  char problem[kProblemBytes] = {};
  i32 length = 0;
  u8 said = 0;
  u32 random = 0;

  // Keeps the first mistake of a build as "property[ line N]: message[ text]", cut at 94 bytes.
  // A negative text length takes the text up to its zero byte.
  void mistake(const char* property, i32 line, const char* message, const char* text = nullptr,
               i32 textLength = -1);
  // The same for a message of the table; its line number is dropped when it takes none.
  void say(Say what, i32 line = 0, const char* text = nullptr, i32 textLength = -1);
  std::string_view problemText() const { return {problem, static_cast<size_t>(length)}; }
};

// Ends a build: writes its mistake into "problem" when that differs, or, without one, clears a
// problem left by an earlier build to a single space.
void writeProblem(Space& space, Entity& entity, const Making& making);

// Fills the table with the 17 built-in entries.
void startLegend(Legend& legend);
// Reads a legend over the table as it stands (normally the built-in entries).
void readLegend(Making& making, Legend& legend, std::string_view text);
// The index of the first entry for a character, or -1.
int legendIndex(const Legend& legend, u8 character);

// Measures a map; false, with its mistake said, when no level can be made from it.
bool measureMap(Making& making, std::string_view text, MapSize& size);
// Fills a grid of width x depth x storeys legend indices (storey by storey, row by row) from a
// measured map. Cells no row reaches hold the "nothing" entry.
void fillMap(Making& making, const Legend& legend, std::string_view text, const MapSize& size,
             u8* grid);

// Reads a room list into a zeroed plan; false when it names no room.
bool readRooms(Making& making, Plan& plan, std::string_view text);

}  // namespace layout
}  // namespace vk
