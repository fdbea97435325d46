// The OPL3 behind the fm chip interface: Nuked OPL3 as Debian's AdPlug ships it, at the
// chip's own 49,716 Hz, its second register bank reached with bit 8 of the register.
#include <new>

#include "engine/sound/fm_chip.h"

extern "C" {
#include <adplug/nukedopl.h>
}

namespace vk::sound {
namespace {

constexpr unsigned kOpl3Rate = 49716;

class Opl3 final : public FmChip {
 public:
  Opl3() { reset(); }
  void reset() override { OPL3_Reset(&chip_, kOpl3Rate); }
  void write(int bank, int reg, u8 value) override {
    OPL3_WriteReg(&chip_, static_cast<Bit16u>((reg & 0xFF) | (bank ? 0x100 : 0)), value);
  }
  void generate(int out[2]) override {
    Bit16s samples[4] = {};
    OPL3_Generate(&chip_, samples);
    out[0] = samples[0];
    out[1] = samples[1];
  }

 private:
  opl3_chip chip_{};
};

}  // namespace

std::unique_ptr<FmChip> makeOpl3Chip() {
  return std::make_unique<Opl3>();
}

}  // namespace vk::sound
