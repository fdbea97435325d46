// Basic's 128 General MIDI programs as synthesised patches: one row a family of eight
// programs, then the few programs that differ from their family.
#include "engine/sound/patches.h"

namespace vk::sound {
namespace {

using voice::Patch;
using voice::Wave;

// clang-format off
constexpr Patch kFamilies[16] = {
    /* 1-8 pianos */ {.wave = Wave::saw, .waveB = Wave::triangle, .levelB = 0.8f, .attack = 0.003f, .decay = 1.6f, .sustain = 0, .release = 0.3f, .cutoff = 1800, .envAmount = 2, .envDecay = 0.6f, .keyTrack = 0.8f, .volume = 0.32f},
    /* 9-16 chromatic percussion */ {.wave = Wave::sine, .waveB = Wave::sine, .interval = 27.86f, .levelB = 0.35f, .attack = 0.001f, .decay = 1.0f, .sustain = 0, .release = 0.4f, .volume = 0.4f},
    /* 17-24 organs */ {.wave = Wave::pulse, .waveB = Wave::pulse, .duty = 0.5f, .interval = 12.02f, .levelB = 0.5f, .attack = 0.01f, .decay = 0.1f, .sustain = 0.9f, .release = 0.08f, .cutoff = 3500, .volume = 0.18f},
    /* 25-32 guitars */ {.wave = Wave::pluck, .waveB = Wave::none, .attack = 0.001f, .decay = 2.5f, .sustain = 0, .release = 0.15f, .volume = 0.7f, .damping = 0.3f},
    /* 33-40 basses */ {.wave = Wave::triangle, .waveB = Wave::pulse, .duty = 0.3f, .levelB = 0.35f, .attack = 0.003f, .decay = 0.5f, .sustain = 0.45f, .release = 0.08f, .cutoff = 900, .envAmount = 1.5f, .envDecay = 0.15f, .volume = 0.55f},
    /* 41-48 strings */ {.wave = Wave::saw, .waveB = Wave::saw, .interval = 0.12f, .levelB = 0.9f, .attack = 0.18f, .decay = 0.5f, .sustain = 0.85f, .release = 0.5f, .cutoff = 2200, .vibrato = 0.08f, .vibratoRate = 5, .vibratoDelay = 0.3f, .volume = 0.16f},
    /* 49-56 ensembles */ {.wave = Wave::saw, .waveB = Wave::saw, .interval = 0.12f, .levelB = 0.9f, .attack = 0.18f, .decay = 0.5f, .sustain = 0.85f, .release = 0.5f, .cutoff = 2200, .vibrato = 0.08f, .vibratoRate = 5, .vibratoDelay = 0.3f, .volume = 0.16f},
    /* 57-64 brass */ {.wave = Wave::saw, .waveB = Wave::saw, .interval = 0.08f, .levelB = 0.6f, .attack = 0.03f, .decay = 0.3f, .sustain = 0.8f, .release = 0.12f, .cutoff = 700, .envAmount = 2.5f, .envAttack = 0.05f, .envSustain = 0.5f, .volume = 0.2f},
    /* 65-72 reeds */ {.wave = Wave::pulse, .waveB = Wave::none, .duty = 0.35f, .attack = 0.03f, .decay = 0.2f, .sustain = 0.85f, .release = 0.1f, .cutoff = 2000, .vibrato = 0.1f, .vibratoDelay = 0.25f, .volume = 0.2f},
    /* 73-80 pipes */ {.wave = Wave::triangle, .waveB = Wave::noise, .levelB = 0.08f, .attack = 0.04f, .decay = 0.2f, .sustain = 0.9f, .release = 0.12f, .cutoff = 3000, .vibrato = 0.12f, .vibratoDelay = 0.3f, .volume = 0.35f, .noiseRate = 0},
    /* 81-88 synth leads */ {.wave = Wave::pulse, .waveB = Wave::none, .duty = 0.25f, .interval = 7, .attack = 0.005f, .decay = 0.2f, .sustain = 0.8f, .release = 0.1f, .vibrato = 0.15f, .volume = 0.18f},
    /* 89-96 synth pads */ {.wave = Wave::saw, .waveB = Wave::pulse, .interval = 0.15f, .levelB = 0.7f, .attack = 0.6f, .decay = 1.0f, .sustain = 0.8f, .release = 1.2f, .cutoff = 1400, .envAmount = 0.8f, .envAttack = 1.0f, .envSustain = 0.6f, .volume = 0.14f},
    /* 97-104 synth effects */ {.wave = Wave::sine, .waveB = Wave::triangle, .interval = 19, .levelB = 0.5f, .attack = 0.2f, .decay = 1.5f, .sustain = 0.5f, .release = 1.0f, .vibrato = 0.2f, .volume = 0.25f},
    /* 105-112 ethnic */ {.wave = Wave::pluck, .waveB = Wave::none, .attack = 0.001f, .decay = 2.0f, .sustain = 0, .release = 0.2f, .volume = 0.7f, .damping = 0.6f},
    /* 113-120 percussive */ {.wave = Wave::triangle, .waveB = Wave::sine, .interval = 12, .attack = 0.001f, .decay = 0.4f, .sustain = 0, .release = 0.1f, .volume = 0.5f},
    /* 121-128 sound effects */ {.wave = Wave::noise, .waveB = Wave::none, .attack = 0.05f, .decay = 0.8f, .sustain = 0.4f, .release = 0.6f, .cutoff = 2500, .volume = 0.15f},
};
// clang-format on

// The programs that differ from their family, by General MIDI number.
void adjust(int number, Patch& p) {
  // `number` is the 1-based General MIDI number the case labels use. `p` already holds its
  // family's row, so each case changes only the fields it lists and every other field stays as the
  // family set it.
  switch (number) {
    case 13:  // marimba
    case 14:  // xylophone
      // Both programs reach this line through the shared case. The chromatic-percussion row's 1.0
      // s decay becomes 0.35 s, and with sustain 0 the note dies that much sooner.
      p.decay = 0.35f;
      break;
    case 29:  // muted guitar
      p.damping = 1.0f;
      break;
    case 30:  // overdriven guitar
    case 31:  // distortion guitar
      // The guitar row's plucked voice with no second wave becomes a saw plus a pulse at interval
      // 12. Sustain 0.5 replaces the row's 0, so the note holds while the key is down.
      p.wave = Wave::saw;
      p.waveB = Wave::pulse;
      p.interval = 12;
      p.cutoff = 2400;
      p.decay = 1.2f;
      p.sustain = 0.5f;
      p.volume = 0.22f;
      break;
    case 37:  // slap basses
    case 38:
      p.cutoff = 2500;
      break;
    case 39:  // synth basses
    case 40:
      // Only the first wave changes; the bass row's pulse second wave stays. The row's 900 cutoff
      // drops to 600, and resonance is added with a larger envelope amount of 3.
      p.wave = Wave::saw;
      p.cutoff = 600;
      p.resonance = 2.5f;
      p.envAmount = 3;
      break;
    case 46:  // pizzicato
      // Pizzicato is in the strings row (41-48), whose attack is 0.18 s and sustain 0.85. These
      // three settings turn it into a short struck note.
      p.attack = 0.002f;
      p.decay = 0.25f;
      p.sustain = 0;
      break;
    case 48:  // timpani
      // Timpani is also in the strings row. It gets a single sine with the second wave off, and a
      // downward sweep of -8 over 0.1 s.
      p.wave = Wave::sine;
      p.waveB = Wave::none;
      p.attack = 0.002f;
      p.decay = 0.6f;
      p.sustain = 0;
      p.sweep = -8;
      p.sweepTime = 0.1f;
      p.volume = 0.7f;
      break;
    case 53:  // choirs and voices
    case 54:
    case 55:
      // Programs 53-55 are in the ensembles row. They keep its envelope and vibrato but swap the
      // two saws for triangle and sine, under a lower 1500 cutoff.
      p.wave = Wave::triangle;
      p.waveB = Wave::sine;
      p.cutoff = 1500;
      break;
    case 82:  // sawtooth lead
      p.wave = Wave::saw;
      break;
    case 88:  // bass and lead: a fifth up at half level
      // The synth-lead row has interval 7 but its second wave is none. Naming a wave here is what
      // makes that second voice sound.
      p.waveB = Wave::pulse;
      break;
    case 110:  // bagpipe
    case 112:  // shanai
      // Bagpipe and shanai are in the ethnic row, which is a plucked voice with sustain 0. A
      // narrow pulse with sustain 0.8 makes them held reeds instead.
      p.wave = Wave::pulse;
      p.duty = 0.2f;
      p.sustain = 0.8f;
      p.volume = 0.18f;
      break;
    case 118:  // melodic tom
    case 119:  // synth drum
      // Melodic tom and synth drum keep the percussive row's waves and add a downward sweep of -24
      // over 0.15 s.
      p.sweep = -24;
      p.sweepTime = 0.15f;
      break;
    default:
      // Every program without a case plays its family row unchanged.
      break;
  }
}

}  // namespace

void programPatch(int program, Patch& patch) {
  // `& 127` maps any int, negative ones too, into 0..127. For example, 128 gives 0 and -1 gives
  // 127.
  const int index = program & 127;
  // Eight programs share a row. Index 40 (General MIDI 41) gives row 5, the strings.
  patch = kFamilies[index / 8];
  // No row and no case sets this field. It is cleared on every call after the copy, and `adjust`
  // never changes it back.
  patch.steppedTriangle = 0;
  // `adjust` takes the 1-based number, so index 12 reaches case 13 (marimba).
  adjust(index + 1, patch);
}

}  // namespace vk::sound
