// The SoundFont 2 writer behind the sampler's tests and benchmarks: the info list, the sample
// data and the nine "pdta" tables, each ending in the terminal record the format asks for.
#include "tools/writers/sf2_writer.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace vk::writers {
namespace {

// Generator numbers of the SoundFont 2 format.
constexpr std::uint16_t kGenInstrument = 41;
constexpr std::uint16_t kGenKeyRange = 43;
constexpr std::uint16_t kGenSampleId = 53;
constexpr std::uint16_t kGenSampleModes = 54;
constexpr std::uint16_t kGenRootKey = 58;
constexpr int kSamplePad = 46;  // zero points the format wants after every sample
constexpr std::uint16_t kMonoSample = 1;

// Little-endian, as RIFF wants; only the low 16 bits of `v` are kept.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Name fields are 20 bytes; at most 19 characters are copied, so the last byte is always zero and
// longer names are cut.
void putName(Bytes& out, const std::string& name) {
  char field[20] = {};
  std::memcpy(field, name.data(), name.size() < 19 ? name.size() : 19);
  out.insert(out.end(), field, field + 20);
}

void putGen(Bytes& out, std::uint16_t oper, std::uint16_t amount) {
  put16(out, oper);
  put16(out, amount);
}

// A LIST chunk whose body begins with its four-character list type.
Bytes list(std::string_view type, const std::vector<Bytes>& chunks) {
  Bytes body(type.begin(), type.end());
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return riffChunk("LIST", body);
}

// Whole cycles that fit the sample, at least one. With 445 Hz, 4410 frames and 44100 Hz this gives
// 44.5, which `lround` rounds to 45.
int cyclesOf(const Sf2Preset& p) {
  const long cycles = std::lround(p.hz * p.frames / p.rate);
  return cycles < 1 ? 1 : static_cast<int>(cycles);
}

}  // namespace

// 45 cycles × 44100 / 4410 gives 450 Hz for the 445 Hz example; the 440 Hz default gives exactly
// 44 cycles and so stays at 440.
double sf2Pitch(const Sf2Preset& preset) {
  return static_cast<double>(cyclesOf(preset)) * preset.rate / preset.frames;
}

Bytes sf2File(const std::vector<Sf2Preset>& presets) {
  Bytes ifil, isng, inam;
  // Version 2.1. The engine and title strings are zero-padded to even lengths, each keeping a
  // terminating zero.
  put16(ifil, 2);
  put16(ifil, 1);
  const std::string engine = "EMU8000";
  isng.assign(engine.begin(), engine.end());
  isng.resize(8, 0);
  const std::string title = "tiny";
  inam.assign(title.begin(), title.end());
  inam.resize(6, 0);
  const Bytes info =
      list("INFO", {riffChunk("ifil", ifil), riffChunk("isng", isng), riffChunk("INAM", inam)});

  Bytes smpl, phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
  // The offset, in sample points, of the next sample within `smpl`.
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const Sf2Preset& p = presets[i];
    const auto n = static_cast<std::uint16_t>(i);
    const int cycles = cyclesOf(p);
    for (int f = 0; f < p.frames; ++f) {
      // Because the phase covers whole cycles, the last point leads back into the first and the
      // loop has no jump.
      const double phase = 2 * std::numbers::pi * cycles * f / p.frames;
      put16(smpl, static_cast<std::uint16_t>(std::lround(p.peak * std::sin(phase))));
    }
    for (int f = 0; f < kSamplePad; ++f) put16(smpl, 0);

    putName(phdr, p.name);
    put16(phdr, p.preset);
    put16(phdr, p.bank);
    put16(phdr, n);  // one zone a preset
    put32(phdr, 0);
    put32(phdr, 0);
    put32(phdr, 0);
    // Each preset writes two generators, so its bag points at generator n·2; instruments write
    // four, hence n·4 in `ibag`. Neither uses modulators, so every modulator index is 0.
    put16(pbag, static_cast<std::uint32_t>(n) * 2);
    put16(pbag, 0);
    // The key range 0..127 (low byte 0, high byte 127) comes first and the instrument last, in the
    // order the format requires within a zone.
    putGen(pgen, kGenKeyRange, 127 << 8);
    putGen(pgen, kGenInstrument, n);

    putName(inst, p.name);
    put16(inst, n);
    put16(ibag, static_cast<std::uint32_t>(n) * 4);
    put16(ibag, 0);
    putGen(igen, kGenKeyRange, 127 << 8);
    putGen(igen, kGenSampleModes, 1);  // loop while held
    putGen(igen, kGenRootKey, p.rootKey);
    putGen(igen, kGenSampleId, n);

    putName(shdr, p.name);
    // Start, end, loop start and loop end: the loop spans the whole sample.
    put32(shdr, at);
    put32(shdr, at + static_cast<std::uint32_t>(p.frames));
    put32(shdr, at);
    put32(shdr, at + static_cast<std::uint32_t>(p.frames));
    put32(shdr, static_cast<std::uint32_t>(p.rate));
    shdr.push_back(p.rootKey);
    shdr.push_back(0);
    put16(shdr, 0);
    put16(shdr, kMonoSample);
    // The next sample starts after the 46 zero points of padding.
    at += static_cast<std::uint32_t>(p.frames + kSamplePad);
  }
  // Terminal records: EOP and EOI take bag indices equal to the count, which closes the last real
  // bag range; the terminal bags point past every generator. The modulator tables hold only a
  // 10-byte zero terminal record.
  const auto count = static_cast<std::uint16_t>(presets.size());
  putName(phdr, "EOP");
  put16(phdr, 0);
  put16(phdr, 0);
  put16(phdr, count);
  put32(phdr, 0);
  put32(phdr, 0);
  put32(phdr, 0);
  put16(pbag, static_cast<std::uint32_t>(count) * 2);
  put16(pbag, 0);
  pmod.resize(10, 0);
  putGen(pgen, 0, 0);
  putName(inst, "EOI");
  put16(inst, count);
  put16(ibag, static_cast<std::uint32_t>(count) * 4);
  put16(ibag, 0);
  imod.resize(10, 0);
  putGen(igen, 0, 0);
  putName(shdr, "EOS");
  // 26 zero bytes after the 20-byte name fill out the 46-byte terminal sample header.
  shdr.resize(shdr.size() + 26, 0);

  const Bytes sdta = list("sdta", {riffChunk("smpl", smpl)});
  const Bytes pdta =
      list("pdta", {riffChunk("phdr", phdr), riffChunk("pbag", pbag), riffChunk("pmod", pmod),
                    riffChunk("pgen", pgen), riffChunk("inst", inst), riffChunk("ibag", ibag),
                    riffChunk("imod", imod), riffChunk("igen", igen), riffChunk("shdr", shdr)});
  Bytes body = {'s', 'f', 'b', 'k'};
  for (const Bytes* part : {&info, &sdta, &pdta})
    body.insert(body.end(), part->begin(), part->end());
  Bytes file = {'R', 'I', 'F', 'F'};
  put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

}  // namespace vk::writers
