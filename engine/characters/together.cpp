// The "together" kind's schema rows. The kind steps and draws nothing: the screen suite's
// shared presence reads these properties of a scene's first together entity.
#include "engine/characters/together.h"

namespace vk::schema {

constexpr char kTogetherHelp[] =
    "Being in a world with other people (MULTIPLAYER.md): the screen joins the world, says "
    "where its steered character is, and everyone else in it walks here as a character (the "
    "avatar), where they are. Draws nothing.";

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kTogether[kTogetherRows] = {
    {"world", kTypeText, 0, 0, "", "",
     "The world's id (the backend's: it sets it as it shows a world). A screen showing this is "
     "in it: everyone else in it is here too, and sees it."},
    {"avatar", kTypeChoice, 0, 0, "", "pip",
     "Who everyone else is here: a model with a skeleton and legs (built in, or one of your "
     "library's)."},
};

}  // namespace vk::schema
