// The property schema: a static description of every kind and of the properties it takes,
// read by tools, by the script runtime (to tell names from numbers) and by the sound module.
// It lists the same kinds as the registry, in its own order, and is separate from it.
#pragma once

#include "engine/core/fixed.h"

namespace vk::schema {

// What a property holds.
enum Type : u8 {
  kTypeNumber = 0,   // one Num
  kTypeWhole = 1,    // a whole number
  kTypeFlag = 2,     // 0 or 1
  kTypeVector = 3,   // [x, y, z]
  kTypePoint = 4,    // a point, an entity id, or one of the words in choices
  kTypeSize = 5,     // a number, or one of the words in choices
  kTypeColour = 6,   // [r, g, b], 0..255 each
  kTypeNumbers = 7,  // a list of numbers, shaped by fixed count and group size
  kTypeChoice = 8,   // one of the words in choices
  kTypeNames = 9,    // a list of names or entity ids
  kTypeText = 10,    // a text
  kTypeTexts = 11,   // several texts
  kTypeEntity = 12,  // an entity id; choices, when set, names the kind it must be
};

struct PropRow {
  const char* name = "";
  u8 type = kTypeNumber;
  u8 fixed = 0;                  // exact count of values; 0: any
  u8 group = 0;                  // values come in groups of this many; 0: none
  const char* choices = "";      // "a|b|c"
  const char* defaultText = "";  // as a person writes it; may name what it depends on
  const char* help = "";
};

struct KindRow {
  const char* name = "";
  const char* category = "";
  const char* help = "";
  const PropRow* rows = nullptr;  // the kind's own properties, besides the common ones
  i32 count = 0;
};

// Names the version of this schema for the hello; it stays while kind rows are added.
constexpr char kIdentifier[] = "6db3f8ca8f41fda1";

constexpr int kKindCount = 71;
constexpr int kCommonCount = 97;

extern const KindRow kKinds[kKindCount];
extern const PropRow kCommon[kCommonCount];

const KindRow* kinds(int& count);
const PropRow* common(int& count);
// The kind row of exactly that name, or null.
const KindRow* find(const char* name);
// True when the kind's own row of that property holds a choice or names, so that its
// values are stored as name hashes; common rows are not consulted.
bool names(u32 kind, u32 property);

}  // namespace vk::schema
