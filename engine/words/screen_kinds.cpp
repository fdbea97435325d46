// The kind table of the screens module: text, the mark, ribbons, menus, QR codes, captions and
// graphics. Its count is kept beside it; rows gain their hooks as each kind is built.
#include "engine/words/kinds.h"

#include "engine/core/hash.h"
#include "engine/words/caption.h"
#include "engine/words/graphic.h"
#include "engine/words/mark.h"
#include "engine/words/menu.h"
#include "engine/words/qr.h"
#include "engine/words/ribbon.h"
#include "engine/words/text.h"

namespace vk {

using namespace literals;

constexpr Kind kScreenKinds[] = {
    {.id = "text"_h, .draw = textDraw, .bounds = textBounds},
    {.id = "mark"_h,
     .stateBytes = sizeof(MarkState),
     .make = markMake,
     .step = markStep,
     .draw = markDraw,
     .bounds = markBounds},
    {.id = "ribbon"_h, .draw = ribbonDraw},
    {.id = "menu"_h,
     .stateBytes = sizeof(MenuState),
     .make = menuMake,
     .step = menuStep,
     .draw = menuDraw},
    {.id = "qr"_h,
     .stateBytes = sizeof(QrState),
     .make = qrMake,
     .draw = qrDraw,
     .bounds = qrBounds},
    {.id = "caption"_h,
     .stateBytes = sizeof(CaptionState),
     .make = captionMake,
     .step = captionStep,
     .draw = captionDraw,
     .spare = 96},
    {.id = "graphic"_h,
     .stateBytes = sizeof(GraphicState),
     .make = graphicMake,
     .step = graphicStep,
     .draw = graphicDraw},
};
constexpr int kScreenKindsCount = sizeof(kScreenKinds) / sizeof(kScreenKinds[0]);

}  // namespace vk
