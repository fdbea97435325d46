// Numbers by name: TARGET.PROPERTY[component] read from an entity or from the scene's input
// and players ("pad", "screen", "touch", "players", "player1".."player16", "here"), numbers
// written into one component of a property, and the scene's time in seconds. Scripts, the
// one-line expressions of the drive and when kinds, music and game pieces call these.
#pragma once

#include "engine/core/fixed.h"
#include "engine/script/expr.h"

namespace vk {

struct Space;
struct Entity;
struct Pad;
struct PropHint;

namespace parts {

// What `exprRead` is given with each reference: the scene, the entity that reads, and
// whether the reading code is this screen's own (only then do "here" and "local" answer).
struct ReadContext {
  const Space* space = nullptr;
  const Entity* reader = nullptr;
  bool local = false;
};

// The number a name gives, 0 when it resolves to nothing. A target equal to the reader's
// own id is the reader. With property 0: the entity's own number (a drive's result).
Num readNumber(const Space& space, const Entity& reader, u32 target, u32 property, u8 component,
               bool local);

// The reader that expressions call for every name; the context is a ReadContext.
Num exprRead(const void* context, const expr::Ref& ref);

// One pad value by name: a button (4096 held), a stick axis (-4096..4096) or a trigger.
Num padOf(const Pad& pad, u32 name);

// Sets component `component` of the entity's property to the value, keeping its other
// numbers and lengthening it with zeros; names or text there become numbers. The property
// `text` takes the number as words. False, changing nothing, past 16 numbers or without room.
bool setNumber(Entity& entity, u32 property, u8 component, Num value);
// As setNumber, finding the property through a hint that it refreshes.
bool setNumber(Entity& entity, u32 property, u8 component, Num value, PropHint& hint);
// As setNumber, for callers that do not ask whether it was written.
void writeNumber(Entity& entity, u32 property, u8 component, Num value);

// The scene's time in seconds, wrapping to 0 every 345600 seconds so it stays positive.
Num secondsIn(const Space& space);

}  // namespace parts
}  // namespace vk
