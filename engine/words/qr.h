// The "qr" kind: a QR code of a text (usually a sign-in link) as a square of paper with its
// dark modules in front, in the entity's x-y plane facing +z. The code is encoded only when
// the text changes; each frame walks the kept module grid.
#pragma once

#include "engine/core/fixed.h"
#include "engine/core/schema.h"

namespace vk {

struct Space;
struct Entity;
struct Frame;
struct Arena;

namespace schema {
constexpr int kQrRows = 8;
extern const char kQrHelp[];
extern const PropRow kQr[kQrRows];
}  // namespace schema

// The bytes the encoder leaves for a code of up to version 10 (57 modules a side).
constexpr int kQrCodeBytes = 408;

struct QrState {
  u8 code[kQrCodeBytes];
  u32 hash;    // FNV-1a of the text last encoded, 0 at first
  u8 encoded;  // 1 when that encoding succeeded
};

// Encodings made since the program started: the encoder runs only when a text changes.
extern u32 qrEncodings;

void qrMake(Space& space, Entity& e);
void qrDraw(Space& space, Entity& e, Frame& frame, Arena& arena, int mode);
bool qrBounds(const Space& space, const Entity& e, Vec3& low, Vec3& high);

}  // namespace vk
