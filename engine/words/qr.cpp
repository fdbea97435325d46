// The QR kind. qrcodegen's C library encodes into the entity's state with a scratch buffer on
// the stack (no heap, no exceptions); runs of dark modules in a row share one quad.
#include "engine/words/qr.h"

#include <qrcodegen/qrcodegen.h>

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/hash.h"
#include "engine/core/mesh_builder.h"
#include "engine/core/parts.h"
#include "engine/core/space.h"
#include "engine/look/helpers.h"

namespace vk {

using namespace literals;

// QrState's code buffer and the scratch buffer in qrDraw are sized for version 10, the highest
// version qrDraw asks the encoder for. The assert keeps kQrCodeBytes equal to the library's own
// buffer length for that version.
static_assert(kQrCodeBytes == qrcodegen_BUFFER_LEN_FOR_VERSION(10));

u32 qrEncodings = 0;

namespace schema {

constexpr char kQrHelp[] =
    "A QR code of a text, usually a sign-in link: a square of paper with its dark modules on "
    "it, facing +z.";

constexpr PropRow kQr[kQrRows] = {
    {"text", kTypeText, 0, 0, "", "", "What it encodes."},
    {"size", kTypeNumber, 0, 0, "", "0.8", "Metres across, its quiet margin included."},
    {"colour", kTypeColour, 0, 0, "", "[14, 11, 9]", "The dark modules."},
    {"paper", kTypeColour, 0, 0, "", "[240, 236, 230]", "The light."},
    {"appear", kTypeNumber, 0, 0, "", "0", "When it comes, in scene seconds."},
    {"fadeIn", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to come."},
    {"until", kTypeNumber, 0, 0, "", "", "When it goes, in scene seconds; none: it stays."},
    {"fadeOut", kTypeNumber, 0, 0, "", "0.5", "Seconds it takes to go."},
};

}  // namespace schema

namespace {

constexpr Num kQrDefaultSize = 3277;  // 0.8 m
constexpr Num kModulesForward = 12;   // 3 mm in front of the paper
constexpr i16 kPaperBias = 6;
constexpr i16 kModulesBias = -6;

// A missing text and an empty text both come back as null. qrDraw and qrBounds therefore treat an
// entity with no words as having nothing to show.
const char* textOf(const Entity& e) {
  const char* text = e.props.text("text"_h);
  return text == nullptr || text[0] == 0 ? nullptr : text;
}

}  // namespace

// Zeroing leaves hash 0 and encoded 0, so nothing is drawn until a draw has encoded the text.
void qrMake(Space&, Entity& e) {
  if (e.state != nullptr) std::memset(e.state, 0, sizeof(QrState));
}

void qrDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int) {
  auto* state = static_cast<QrState*>(e.state);
  const char* text = textOf(e);
  if (state == nullptr || text == nullptr) return;
  const Num shown = parts::shown(space, e);
  if (shown <= 0) return;

  const u32 hash = fnv1a(text);
  // The text is re-encoded only when its FNV-1a hash differs from the kept one, so a steady text
  // costs a single encoding. A failed encoding is kept as well and is not retried until the text
  // changes.
  if (hash != state->hash) {
    u8 scratch[kQrCodeBytes];
    // The call asks for medium error correction, versions 1 to 10 and an automatic mask, with
    // boostEcl true so the correction level rises when the text still fits in the same version. A
    // text too long for version 10 leaves encoded at 0.
    state->encoded = qrcodegen_encodeText(text, scratch, state->code, qrcodegen_Ecc_MEDIUM, 1, 10,
                                          qrcodegen_Mask_AUTO, true)
                         ? 1
                         : 0;
    state->hash = hash;
    ++qrEncodings;
  }
  if (state->encoded == 0) return;

  // This first pass counts the runs so the modules buffer can be sized exactly. A run starts at
  // each dark module whose left neighbour is light or missing, so a row reading dark, dark, light,
  // dark holds 2 runs and needs 2 quads.
  const int n = qrcodegen_getSize(state->code);
  int runs = 0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (qrcodegen_getModule(state->code, j, i) &&
          (j == 0 || !qrcodegen_getModule(state->code, j - 1, i)))
        ++runs;

  Dyn paper, modules;
  // Each quad takes 4 points and 2 triangles. If either buffer cannot be reserved in the arena,
  // nothing is drawn.
  if (!paper.begin(arena, 4, 2) || !modules.begin(arena, 4 * runs, 2 * runs)) return;

  const Num s = e.props.num("size"_h, kQrDefaultSize);
  // The size spans the n modules plus a 2-module quiet margin on each side. With the default 3277
  // and a 25-module code, module = 3277 / 29 = 113.
  const Num module = s / (n + 4);
  const Num half = s / 2;
  u8 dark[3] = {14, 11, 9};
  e.props.rgb("colour"_h, dark);
  u8 light[3] = {240, 236, 230};
  e.props.rgb("paper"_h, light);
  u8 faded[3];
  // Only the paper fades with shown; the dark modules keep their full colour.
  parts::scaled(light, shown, faded);

  paper.quad({wrapNeg(half), half, 0}, {half, half, 0}, {half, wrapNeg(half), 0},
             {wrapNeg(half), wrapNeg(half), 0}, faded, faded);
  for (int i = 0; i < n; ++i) {
    // Row i starts two modules, the margin, below the paper's top edge, so y runs downward from
    // half while x runs rightward from -half.
    const Num top = wrapSub(half, wrapMul(module, i + 2));
    const Num bottom = wrapSub(half, wrapMul(module, i + 3));
    for (int j = 0; j < n;) {
      if (!qrcodegen_getModule(state->code, j, i)) {
        ++j;
        continue;
      }
      // k stops just past the run's last dark module. The quad spans columns j to k, and the scan
      // resumes at k.
      int k = j;
      while (k < n && qrcodegen_getModule(state->code, k, i)) ++k;
      const Num left = wrapSub(wrapMul(module, j + 2), half);
      const Num right = wrapSub(wrapMul(module, k + 2), half);
      modules.quad({left, top, kModulesForward}, {right, top, kModulesForward},
                   {right, bottom, kModulesForward}, {left, bottom, kModulesForward}, dark, dark);
      j = k;
    }
  }
  // The modules are added only if the paper was added. The two opposite biases keep the two
  // layers' drawing order apart on screens without a depth buffer.
  if (parts::addDyn(frame, paper, kUnlit, kPaperBias) == nullptr) return;
  parts::addDyn(frame, modules, kUnlit, kModulesBias);
}

bool qrBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high) {
  if (textOf(e) == nullptr || parts::shown(space, e) <= 0) return false;
  // The bounds are a flat square of the given size centred on the origin at z 0. With no text, or
  // while fully faded, there are no bounds.
  const Num half = e.props.num("size"_h, kQrDefaultSize) >> 1;
  low = {wrapNeg(half), wrapNeg(half), 0};
  high = {half, half, 0};
  return true;
}

}  // namespace vk
