// The kind table of the interface module: the panel and the kinds only a panel reads.
// It ends with a row of id 0; only the panel has hooks, and it draws the others.
#include "engine/words/kinds.h"

#include "engine/core/hash.h"
#include "engine/words/ui_panel.h"

namespace vk {

using namespace literals;

constexpr Kind kUiKinds[] = {
    {.id = "panel"_h,
     .stateBytes = sizeof(PanelState*),
     .make = panelMake,
     .step = panelStep,
     .draw = panelDraw},
    {.id = "label"_h},
    {.id = "field"_h},
    {.id = "picture"_h},
    {.id = "path"_h},
    {.id = "chart"_h},
    {},
};

}  // namespace vk
