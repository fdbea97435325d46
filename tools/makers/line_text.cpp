// Line texts into "VKP1": samples made piece by piece, then the envelope read from them.
#include "tools/makers/line_text.h"

#include <algorithm>

#include "engine/core/fixed.h"
#include "tools/writers/line_writer.h"

namespace makers {
namespace {

// Compiles a line text into "VKP1" bytes. The first line gives the sample rate and the envelope
// rate, and each later line appends tone, noise or silence samples to one 16-bit buffer. Seconds,
// pitches and amplitudes are Num values where 4096 stands for 1, and every step uses integer
// arithmetic. Once all lines are read, envelopeOf takes per-step peaks of the whole buffer, and
// writers::writeLine packs the rates, envelope and samples.
constexpr int kMaxSeconds = 60;

// A Num of seconds as a count of samples, refusing a line longer than a minute.
std::int64_t sampleCount(const Text& text, const Line& line, std::int32_t seconds, int rate) {
  // seconds is a Num with 4096 per second, so the limit is 60·4096, and 0 is refused.
  if (seconds <= 0 || seconds > kMaxSeconds * 4096)
    text.fail(line, "a piece lasts 0 to 60 seconds");
  // This is seconds·rate/4096 rounded half up: 0.5 s (2048) at 22050 gives (2048·22050 + 2048) >>
  // 12 = 11025.
  return (std::int64_t{seconds} * rate + 2048) >> 12;
}

std::int16_t scaled(std::int64_t unit, std::int32_t amplitude) {
  // unit: -4096..4096; amplitude: Num 0..1. Rounded half away from zero.
  const std::int64_t p = unit * amplitude * 32767;
  // The product carries two 4096 scales, which >> 24 divides out; a unit of 4096 at amplitude 4096
  // gives 32767. Adding 1 << 23 to the magnitude before shifting rounds halves away from zero.
  const std::int64_t s = p >= 0 ? (p + (1 << 23)) >> 24 : -((-p + (1 << 23)) >> 24);
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(s, -32767, 32767));
}

}  // namespace

std::vector<std::uint8_t> envelopeOf(const std::vector<std::int16_t>& samples, int soundRate,
                                     int envelopeRate) {
  const std::size_t n = samples.size();
  // This is ceil(n·envelopeRate/soundRate): 1000 samples at 22050 with 60 values a second give 3
  // values.
  const std::size_t values =
      static_cast<std::size_t>((std::uint64_t{n} * envelopeRate + soundRate - 1) / soundRate);
  std::vector<std::uint8_t> out(values, 0);
  for (std::size_t k = 0; k < values; ++k) {
    // Value k covers samples from k·soundRate/envelopeRate up to the next value's start, cut at n
    // for the last one. At 22050 and 60, values start at samples 0, 367 and 735.
    const std::size_t from = k * soundRate / envelopeRate;
    const std::size_t to = std::min(n, (k + 1) * soundRate / envelopeRate);
    int peak = 0;
    // The magnitude is taken as an int, so −32768 becomes 32768 without wrapping.
    for (std::size_t i = from; i < to; ++i)
      peak = std::max(peak, samples[i] < 0 ? -samples[i] : +samples[i]);
    // The peak is rounded to 0..255: 32767 gives 255, and 32768 from −32768 is capped at 255.
    out[k] = static_cast<std::uint8_t>(std::min(255, (peak * 255 + 16383) / 32767));
  }
  return out;
}

std::vector<std::uint8_t> compileLine(std::string_view file, std::string_view contents) {
  const Text text = splitText(file, contents);
  int rate = 0, envelopeRate = 0;
  std::vector<std::int16_t> samples;
  for (const Line& line : text.lines) {
    const std::string& head = line.words[0].text;
    const std::size_t n = line.words.size();
    auto word = [&](std::size_t i) -> const std::string& { return line.words[i].text; };
    if (rate == 0) {
      // line <name> <samples a second> <envelope values a second>
      if (head != "line" || n != 4)
        text.fail(line, "the text starts with: line <name> <rate> <envelope rate>");
      // The second word, the name, is not used. The rate is 1000..48000 and the envelope 1..1000
      // values a second.
      rate = static_cast<int>(toInt(text, line, word(2), 1000, 48000));
      envelopeRate = static_cast<int>(toInt(text, line, word(3), 1, 1000));
      continue;
    }
    if (head == "tone" && n == 4) {
      // tone <hertz> <seconds> <amplitude 0..1>
      const std::int32_t hertz = toNum(text, line, word(1)), amplitude = toNum(text, line, word(3));
      // hertz is a Num, so half the rate is rate/2·4096.
      if (hertz <= 0 || hertz > rate / 2 * 4096)
        text.fail(line, "a tone's pitch lies between 0 and half the rate");
      if (amplitude < 0 || amplitude > 4096) text.fail(line, "an amplitude lies within 0..1");
      const std::int64_t count = sampleCount(text, line, toNum(text, line, word(2)), rate);
      for (std::int64_t i = 0; i < count; ++i) {
        // The phase in turns of 65536, from the 64-bit product so no sample wraps early.
        const std::int64_t phase = i * hertz * 16 / rate;
        samples.push_back(scaled(vk::sin(static_cast<vk::Angle>(phase & 0xFFFF)), amplitude));
      }
    } else if (head == "noise" && n == 4) {
      // noise <seed> <seconds> <amplitude 0..1>
      std::uint32_t s = static_cast<std::uint32_t>(toInt(text, line, word(1), 1, 0xFFFFFFFFll));
      const std::int32_t amplitude = toNum(text, line, word(3));
      if (amplitude < 0 || amplitude > 4096) text.fail(line, "an amplitude lies within 0..1");
      const std::int64_t count = sampleCount(text, line, toNum(text, line, word(2)), rate);
      for (std::int64_t i = 0; i < count; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // s >> 19 keeps the top 13 bits (0..8191); subtracting 4096 gives −4096..4095, a unit
        // value for scaled.
        samples.push_back(scaled(static_cast<std::int64_t>(s >> 19) - 4096, amplitude));
      }
    } else if (head == "silence" && n == 2) {
      const std::int64_t count = sampleCount(text, line, toNum(text, line, word(1)), rate);
      samples.insert(samples.end(), static_cast<std::size_t>(count), 0);
    } else {
      text.fail(line,
                "a piece is one of: tone <hertz> <seconds> <amplitude>; noise <seed> "
                "<seconds> <amplitude>; silence <seconds>");
    }
  }
  // rate is still 0 only when the text has no lines.
  if (rate == 0) text.fail(1, "the text starts with: line <name> <rate> <envelope rate>");
  // With no samples, the header is the only line, so lines.back() is that header.
  if (samples.empty()) text.fail(text.lines.back(), "a line holds at least one piece");
  // Both rates fit 16 bits because toInt capped them at 48000 and 1000.
  return writers::writeLine(static_cast<std::uint16_t>(rate),
                            static_cast<std::uint16_t>(envelopeRate),
                            envelopeOf(samples, rate, envelopeRate), samples);
}

}  // namespace makers
