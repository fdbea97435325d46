// The fm instrument: its register writes watched through a chip that only records them
// (frequencies, rhythm strikes, slots, built-in operators, loudness, stealing), then its
// sound on the real chips (pitch after resampling, the offset removed, slots freed).
#include "engine/sound/fm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "tests/support/plugin_harness.h"

namespace vk::sound {
namespace {

using testing::controller;
using testing::message;
using testing::noteOff;
using testing::noteOn;
using testing::setParam;

// One register write as the instrument made it, with the value widened to int so tests can compare
// it with plain numbers and with -1.
struct Write {
  int bank;
  int reg;
  int value;
};

// A chip that keeps every write in the order made, counts resets and outputs 0 on both sides, so
// the tests judge the instrument by its write log alone.
class RecordingChip final : public FmChip {
 public:
  std::vector<Write> writes;
  int resets = 0;

  // Counted so the chip-change test can see that the switch reset the OPL3.
  void reset() override { ++resets; }
  void write(int bank, int reg, u8 value) override { writes.push_back({bank, reg, value}); }
  void generate(int out[2]) override { out[0] = out[1] = 0; }

  // The value last written to the register, or -1.
  int last(int reg, int bank = 0) const {
    // Walking back from the newest write finds the latest value, and any earlier write to the same
    // register is ignored.
    for (auto w = writes.rbegin(); w != writes.rend(); ++w) {
      if (w->bank == bank && w->reg == reg) return w->value;
    }
    // -1 can never be a u8 value, so it marks a register that was never written in that bank.
    return -1;
  }
  // Positions of the writes to the register, in order.
  std::vector<int> at(int reg, int bank = 0) const {
    std::vector<int> found;
    // Returns indices into writes rather than values, so a test can check the order of two writes
    // and then read each one.
    for (int i = 0; i < static_cast<int>(writes.size()); ++i) {
      if (writes[i].bank == bank && writes[i].reg == reg) found.push_back(i);
    }
    return found;
  }
};

// The instrument built over two recording chips, with its parameters applied and its setup writes
// cleared, so each test sees only what its own messages cause.
struct FmRig {
  RecordingChip opl3, opn2;
  std::unique_ptr<Instrument> fm;

  explicit FmRig(bool opn = false, Quality quality = 2) {
    Context context;
    context.quality = quality;
    // Both chips are handed over together; the "chip" parameter chooses which one is played.
    fm = makeFm(context, opl3, opn2);
    if (opn) set("chip", {1});
    // 0xF8 carries no note, so it only makes the instrument take in the pending parameters;
    // without it the chip choice would wait for the test's first message.
    fm->midi(message(0xF8, 0));  // applies what was set
    // Clearing the logs after the apply step keeps the start-up writes out of every check.
    opl3.writes.clear();
    opn2.writes.clear();
  }
  void set(const char* name, std::initializer_list<float> values) {
    setParam(*fm, kFmInfo, name, values);
  }
};

// The OPL3 frequency number and block of a pitch, as the chip needs them at 49,715 Hz.
std::pair<int, int> oplFrequency(double note) {
  const double f = 440 * std::exp2((note - 69) / 12);
  // Tries blocks from 0 upward and keeps the first whose rounded number fits in 10 bits. For note
  // 69, 440 Hz gives 9280 at block 0, then 4640, 2320 and 1160, and finally 580 (0x244) at block
  // 4.
  for (int b = 0; b < 8; ++b) {
    const int fnum = static_cast<int>(f * std::exp2(20 - b) / 49715 + 0.5);
    if (fnum < 1024) return {fnum, b};
  }
  // A pitch too high even for block 7 is pinned to the top number and block.
  return {1023, 7};
}

TEST(Fm, a4_writes_the_frequency_each_chip_expects) {
  FmRig opl;
  opl.fm->midi(noteOn(1, 69));
  // The low byte of 580 is 0x44. The 0xB0 byte combines the key-on bit 0x20, block 4 times 4
  // (0x10) and the top bits of 580 (2), giving 0x32.
  EXPECT_EQ(opl.opl3.last(0xA0), 0x44);
  EXPECT_EQ(opl.opl3.last(0xB0), 0x32);
  // With the OPL3 chosen, no write reaches the other chip.
  EXPECT_TRUE(opl.opn2.writes.empty());

  FmRig opn(true);
  opn.fm->midi(noteOn(1, 69));
  const auto& w = opn.opn2.writes;
  ASSERT_GE(w.size(), 3u);
  const size_t n = w.size();
  // The last three OPN2 writes come in a fixed order: 0xA4, then 0xA0, then the key-on on 0x28.
  EXPECT_EQ(w[n - 3].reg, 0xA4);
  EXPECT_EQ(w[n - 3].value, 0x24);
  EXPECT_EQ(w[n - 2].reg, 0xA0);
  EXPECT_EQ(w[n - 2].value, 0x3B);
  EXPECT_EQ(w[n - 1].reg, 0x28);
  EXPECT_EQ(w[n - 1].value, 0xF0);
}

// Each case gives the note, the bit it should set in 0xBD, the OPL3 channel that gets tuned and
// the pitch it is tuned to; MIDI channel 3 is used to show the drum does not depend on the MIDI
// channel.
TEST(Fm, rhythm_section_strikes_the_drum_of_the_note_on_any_channel) {
  struct Case {
    int note;
    int bit;
    int channel;
    int pitch;
  };
  const Case cases[] = {
      {60, 0x08, 8, 50},  // not a drum of the table: the snare at 50 / 57
      {36, 0x10, 6, 33}, {38, 0x08, 8, 60}, {42, 0x01, 7, 60}, {49, 0x02, 7, 60}, {45, 0x04, 8, 39},
  };
  for (const Case& c : cases) {
    FmRig rig;
    rig.set("rhythm", {1});
    // The rhythm setting waits for a message, and the writes that message causes are cleared
    // before the strike.
    rig.fm->midi(message(0xF8, 0));
    rig.opl3.writes.clear();
    rig.fm->midi(noteOn(3, c.note));
    // The expected registers come from the same block search used for melodic notes, on whichever
    // channel the case names.
    const auto [fnum, block] = oplFrequency(c.pitch);
    EXPECT_EQ(rig.opl3.last(0xA0 + c.channel), fnum & 0xFF) << "note " << c.note;
    EXPECT_EQ(rig.opl3.last(0xB0 + c.channel), block * 4 | fnum >> 8) << "note " << c.note;
    const auto bd = rig.opl3.at(0xBD);
    // Each strike writes 0xBD twice: first 0x20 alone, which clears every drum bit, then 0x20 with
    // the drum's bit.
    ASSERT_EQ(bd.size(), 2u) << "note " << c.note;
    EXPECT_EQ(rig.opl3.writes[bd[0]].value, 0x20) << "note " << c.note;
    EXPECT_EQ(rig.opl3.writes[bd[1]].value, 0x20 | c.bit) << "note " << c.note;
    // Drums take no voice slot.
    EXPECT_EQ(rig.fm->voices(), 0) << "note " << c.note;
  }
  // The snare's second channel and the next strike keys the first drum off.
  FmRig rig;
  rig.set("rhythm", {1});
  rig.fm->midi(noteOn(1, 60));
  // Note 60 also tunes channel 7 to pitch 57, the second pitch named in the table's comment.
  const auto [fnum, block] = oplFrequency(57);
  EXPECT_EQ(rig.opl3.last(0xA7), fnum & 0xFF);
  EXPECT_EQ(rig.opl3.last(0xB7), block * 4 | fnum >> 8);
  rig.opl3.writes.clear();
  rig.fm->midi(noteOn(1, 36));
  // The next strike's first 0xBD write carries no drum bit, so the snare is keyed off before the
  // new drum is struck.
  EXPECT_EQ(rig.opl3.writes[rig.opl3.at(0xBD)[0]].value, 0x20);
}

TEST(Fm, voices_are_capped_by_the_chip_and_by_quality) {
  struct Case {
    bool opn;
    int voices;
    Quality quality;
    int used;
  };
  // Twenty notes, more than any cap, fill every slot there is. The OPN2 stops at 6 whatever the
  // setting, or 4 at quality 0; the OPL3 gives 6 at quality 1 and 18 at quality 2; a setting of 3
  // holds below the chip's limit.
  const Case cases[] = {
      {true, 18, 2, 6}, {true, 18, 0, 4}, {false, 18, 1, 6}, {false, 18, 2, 18}, {false, 3, 2, 3}};
  for (const Case& c : cases) {
    FmRig rig(c.opn, c.quality);
    rig.set("voices", {static_cast<float>(c.voices)});
    for (int n = 0; n < 20; ++n) rig.fm->midi(noteOn(1, 40 + n));
    EXPECT_EQ(rig.fm->voices(), c.used)
        << (c.opn ? "opn2 " : "opl3 ") << c.voices << " q" << int(c.quality);
  }
  // The OPN2's six key-on codes skip 3.
  FmRig rig(true);
  rig.set("voices", {18});
  for (int n = 0; n < 6; ++n) rig.fm->midi(noteOn(1, 40 + n));
  std::set<int> codes;
  // Collects the distinct values written to 0x28 across six notes, one per slot.
  for (int i : rig.opn2.at(0x28)) codes.insert(rig.opn2.writes[i].value);
  EXPECT_EQ(codes, (std::set<int>{0xF0, 0xF1, 0xF2, 0xF4, 0xF5, 0xF6}));
}

// A five-number list leaves the checked register at the built-in value (0xF4 on the OPL3, 31 on
// the OPN2). A sixth number makes the given numbers decide it instead (0x32, 20).
TEST(Fm, operators_with_fewer_than_six_numbers_use_the_built_in) {
  struct Case {
    bool opn;
    std::initializer_list<float> op1;
    int reg;
    int value;
  };
  const Case cases[] = {
      {false, {3, 2, 1, 1, 0}, 0x60, 0xF4},  // built-in attack 15, decay 4
      {false, {3, 2, 1, 1, 0, 2}, 0x60, 0x32},
      {true, {20, 5, 1, 1, 0}, 0x50, 31},  // built-in attack 31
      {true, {20, 5, 1, 1, 0, 9}, 0x50, 20},
  };
  for (const Case& c : cases) {
    FmRig rig(c.opn);
    rig.set("op1", c.op1);
    rig.fm->midi(noteOn(1, 60));
    // Each case reads the chip that its rig plays.
    const RecordingChip& chip = c.opn ? rig.opn2 : rig.opl3;
    EXPECT_EQ(chip.last(c.reg), c.value) << c.op1.size() << " numbers";
  }
}

// A bend rewrites the frequency of a released note but must not key it on again.
TEST(Fm, pitch_bend_after_a_note_off_leaves_the_note_released) {
  FmRig opl;
  opl.fm->midi(noteOn(1, 60));
  opl.fm->midi(noteOff(1, 60));
  opl.opl3.writes.clear();
  opl.fm->midi(message(0xE0, 0, 0x50));
  // The bend must write 0xB0 at all, so that the check of bit 0x20 below is about a real write.
  ASSERT_NE(opl.opl3.last(0xB0), -1);
  EXPECT_EQ(opl.opl3.last(0xB0) & 0x20, 0);

  FmRig opn(true);
  opn.fm->midi(noteOn(1, 60));
  opn.fm->midi(noteOff(1, 60));
  opn.opn2.writes.clear();
  opn.fm->midi(message(0xE0, 0, 0x50));
  EXPECT_NE(opn.opn2.last(0xA0), -1);
  // On the OPN2 the frequency is rewritten with no write to 0x28 at all.
  EXPECT_TRUE(opn.opn2.at(0x28).empty());
}

TEST(Fm, volume_zero_silences_the_carriers_and_leaves_the_modulators) {
  FmRig opl;
  opl.fm->midi(noteOn(1, 60));
  opl.fm->midi(controller(1, 7, 0));
  EXPECT_EQ(opl.opl3.last(0x43), 63);       // carrier: 0 + 127, clamped
  EXPECT_EQ(opl.opl3.last(0x40), 64 | 26);  // modulator: ksl 1, level 26 as before

  FmRig opn(true);
  opn.set("alg", {4});  // operators 2 and 4 carry
  opn.fm->midi(noteOn(1, 60));
  opn.fm->midi(controller(1, 7, 0));
  // With alg 4, the levels in 0x48 and 0x4C go to 127, while 0x40 and 0x44 keep 30 and 34.
  EXPECT_EQ(opn.opn2.last(0x48), 127);
  EXPECT_EQ(opn.opn2.last(0x4C), 127);
  EXPECT_EQ(opn.opn2.last(0x40), 30);
  EXPECT_EQ(opn.opn2.last(0x44), 34);
}

// With two slots and both held, the third note takes the slot of note 60, the oldest.
TEST(Fm, a_note_with_every_slot_held_keys_the_oldest_off_first) {
  FmRig opl;
  opl.set("voices", {2});
  opl.fm->midi(noteOn(1, 60));
  opl.fm->midi(noteOn(1, 64));
  opl.opl3.writes.clear();
  opl.fm->midi(noteOn(1, 67));
  const auto b0 = opl.opl3.at(0xB0);
  ASSERT_EQ(b0.size(), 2u);
  // The first 0xB0 write keys the old note off with its block and number left in place; the second
  // keys the new note on in the same channel.
  EXPECT_EQ(opl.opl3.writes[b0[0]].value & 0x20, 0);
  EXPECT_EQ(opl.opl3.writes[b0[0]].value & 0x1F,
            oplFrequency(60).second * 4 | oplFrequency(60).first >> 8);
  EXPECT_EQ(opl.opl3.writes[b0[1]].value & 0x20, 0x20);
  // Channel 1, which holds note 64, is left alone.
  EXPECT_TRUE(opl.opl3.at(0xB1).empty());

  FmRig opn(true);
  opn.set("voices", {2});
  opn.fm->midi(noteOn(1, 60));
  opn.fm->midi(noteOn(1, 64));
  opn.opn2.writes.clear();
  opn.fm->midi(noteOn(1, 67));
  const auto keys = opn.opn2.at(0x28);
  ASSERT_EQ(keys.size(), 2u);
  // 0x00 keys the slot off, then 0xF0 keys it on again with the new note.
  EXPECT_EQ(opn.opn2.writes[keys[0]].value, 0x00);
  EXPECT_EQ(opn.opn2.writes[keys[1]].value, 0xF0);
}

TEST(Fm, parameters_wait_for_the_next_message_and_the_chip_change_resets_both_chips) {
  FmRig rig;
  const int resets = rig.opl3.resets;
  rig.set("chip", {1});
  // Setting a parameter writes nothing until a message arrives.
  EXPECT_TRUE(rig.opl3.writes.empty());
  EXPECT_TRUE(rig.opn2.writes.empty());
  rig.fm->midi(noteOn(1, 69));
  // The note applies the chip change, which resets the OPL3 once and writes 0x2B before keying the
  // note on the OPN2.
  EXPECT_EQ(rig.opl3.resets, resets + 1);
  EXPECT_EQ(rig.opn2.last(0x2B), 0);
  EXPECT_EQ(rig.opn2.last(0x28), 0xF0);
}

// The instrument on the real chips.
std::unique_ptr<Instrument> realFm(bool opn) {
  // Built through the harness rather than over recording chips, so notes sound from real chip
  // output.
  auto fm = testing::make<Instrument>(kFmInfo);
  if (opn) {
    setParam(*fm, kFmInfo, "chip", {1});
    setParam(*fm, kFmInfo, "alg", {7});
    setParam(*fm, kFmInfo, "feedback", {0});
    setParam(*fm, kFmInfo, "op1", {31, 0, 0, 15, 0, 127, 1, 0, 0, 0});
    setParam(*fm, kFmInfo, "op2", {31, 0, 0, 15, 0, 127, 1, 0, 0, 0});
    setParam(*fm, kFmInfo, "op3", {31, 0, 0, 15, 0, 127, 1, 0, 0, 0});
    // The four OPN2 operators differ only in the sixth number: 0 on op4 against 127 on the others.
    setParam(*fm, kFmInfo, "op4", {31, 0, 0, 15, 0, 0, 1, 0, 0, 0});
  } else {
    // Additive, the modulator silent: a pure sine from the carrier.
    setParam(*fm, kFmInfo, "alg", {1});
    setParam(*fm, kFmInfo, "feedback", {0});
    setParam(*fm, kFmInfo, "op1", {15, 0, 0, 15, 63, 1, 0, 0, 0, 0, 1, 0});
    setParam(*fm, kFmInfo, "op2", {15, 0, 0, 15, 0, 1, 0, 0, 0, 0, 1, 0});
  }
  return fm;
}

TEST(Fm, a4_on_the_real_chips_sounds_at_440_hz_with_no_offset) {
  struct Case {
    bool opn;
    float tolerance;
  };
  // The OPN2 gets a wider pitch tolerance, 2.2 Hz against 1.0.
  for (const Case& c : {Case{false, 1.0f}, Case{true, 2.2f}}) {
    auto fm = realFm(c.opn);
    fm->midi(noteOn(1, 69, 127));
    const auto out = testing::render(*fm, 44100);
    // Pitch is measured from frame 4410 on, past the first tenth of a second.
    const float hz = testing::frequencyOf(out.left, 4410, 44100, 44100);
    EXPECT_NEAR(hz, 440.0f, c.tolerance) << (c.opn ? "opn2" : "opl3");
    EXPECT_GT(testing::rms(out.left, 4410, 44100), 0.05f) << (c.opn ? "opn2" : "opl3");
    double mean = 0;
    // Averages the second half second; a mean near 0 shows no constant offset is left in the
    // output.
    for (int i = 22050; i < 44100; ++i) mean += out.left[i];
    mean /= 22050;
    EXPECT_LT(std::fabs(mean), 0.002) << (c.opn ? "opn2" : "opl3");
    EXPECT_TRUE(testing::allFinite(out));
  }
}

// At one second after release the slot is still held; 512 frames past the two-second mark it is
// free.
TEST(Fm, a_released_slot_is_freed_two_seconds_later) {
  auto fm = realFm(false);
  fm->midi(noteOn(1, 60));
  testing::render(*fm, 4410);
  fm->midi(noteOff(1, 60));
  EXPECT_EQ(fm->voices(), 1);
  testing::render(*fm, 44100);
  EXPECT_EQ(fm->voices(), 1);
  testing::render(*fm, 44100 + 512);
  EXPECT_EQ(fm->voices(), 0);
}

}  // namespace

namespace fm_skip_tests {

using testing::noteOff;
using testing::noteOn;
using testing::setParam;

// A real chip that counts the samples it runs, and may be kept from ever skipping.
class WatchedChip final : public FmChip {
 public:
  // Wraps a real chip and counts every generate call. When mayRest is false it never reports
  // silence, so the instrument holding it has to compute every sample.
  WatchedChip(std::unique_ptr<FmChip> chip, bool mayRest)
      : chip_(std::move(chip)), mayRest_(mayRest) {}
  void reset() override { chip_->reset(); }
  void write(int bank, int reg, u8 value) override { chip_->write(bank, reg, value); }
  void generate(int out[2]) override {
    ++generated;
    chip_->generate(out);
  }
  // Reports silence only when resting is allowed and the inner chip reports silence too.
  bool silent() const override { return mayRest_ && chip_->silent(); }
  // Skipped samples are passed on to the inner chip but not counted, so generated counts only
  // computed samples.
  void skip(u64 samples) override { chip_->skip(samples); }
  u64 generated = 0;

 private:
  std::unique_ptr<FmChip> chip_;
  bool mayRest_;
};

enum class Patch { opl3Sine, opl3HalfSine, opn2 };

// One instrument on two watched real chips, patched for one of three sounds.
struct Strip {
  WatchedChip opl3, opn2;
  std::unique_ptr<Instrument> fm;
  bool opn;

  // Patches with tremolo (and vibrato where the chip allows it in silence), so that the
  // chip's own running state shows in the sound after a rest.
  Strip(Patch patch, bool mayRest)
      : opl3(makeOpl3Chip(), mayRest), opn2(makeOpn2Chip(), mayRest), opn(patch == Patch::opn2) {
    fm = makeFm(Context(), opl3, opn2);
    switch (patch) {
      case Patch::opn2:
        setParam(*fm, kFmInfo, "chip", {1});
        setParam(*fm, kFmInfo, "alg", {4});
        setParam(*fm, kFmInfo, "lfo", {6});
        setParam(*fm, kFmInfo, "ams", {3});
        setParam(*fm, kFmInfo, "fms", {5});
        for (const char* op : {"op1", "op2", "op3", "op4"}) {
          setParam(*fm, kFmInfo, op, {31, 4, 2, 15, 3, 10, 1, 0, 0, 1});
        }
        break;
      case Patch::opl3HalfSine:
        setParam(*fm, kFmInfo, "alg", {0});
        setParam(*fm, kFmInfo, "deep", {1});
        setParam(*fm, kFmInfo, "feedback", {5});
        setParam(*fm, kFmInfo, "op1", {15, 3, 4, 12, 20, 1, 1, 0, 1, 0, 0, 0});
        setParam(*fm, kFmInfo, "op2", {15, 3, 4, 12, 0, 2, 1, 0, 1, 0, 0, 0});
        break;
      case Patch::opl3Sine:
        setParam(*fm, kFmInfo, "deep", {1});
        setParam(*fm, kFmInfo, "op1", {15, 3, 4, 12, 20, 1, 0, 0, 1, 1, 0, 0});
        setParam(*fm, kFmInfo, "op2", {15, 3, 4, 12, 0, 2, 0, 0, 1, 1, 0, 0});
        break;
    }
  }
  // Returns the watched chip the patch plays on, whose generated count the test reads.
  WatchedChip& chip() { return opn ? opn2 : opl3; }
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares bit patterns, so the two outputs must match exactly, down to the sign of zero.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(Fm, a_strip_that_falls_silent_and_is_struck_again_sounds_as_one_that_never_skipped) {
  struct Case {
    const char* name;
    Patch patch;
    bool struckFirst;  // a note before the rest, or the rest from the start
    bool skips;        // whether the rest is skipped at all
  };
  const Case cases[] = {
      {"opn2 after a note", Patch::opn2, true, true},
      {"opn2 from the start", Patch::opn2, false, true},
      {"opl3 half sines after a note", Patch::opl3HalfSine, true, true},
      {"opl3 from the start", Patch::opl3Sine, false, true},
      // A released sine still gives its negative half as -1: never silent once it turns.
      {"opl3 sines after a note", Patch::opl3Sine, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same patch twice: one instrument may skip silent stretches, the other never may.
    Strip skipping(c.patch, true), reference(c.patch, false);
    // Each play appends its left block and then its right block, so heard is a run of channel
    // blocks.
    std::vector<float> heard[2];
    u64 during[2] = {};
    int k = 0;
    for (Strip* strip : {&skipping, &reference}) {
      std::vector<float>& out = heard[k];
      auto play = [&](int frames) {
        const auto s = testing::render(*strip->fm, frames);
        out.insert(out.end(), s.left.begin(), s.left.end());
        out.insert(out.end(), s.right.begin(), s.right.end());
      };
      if (c.struckFirst) {
        strip->fm->midi(noteOn(1, 57, 110));
        play(8820);
        strip->fm->midi(noteOff(1, 57));
      }
      // Counting only over the rest shows how many of its samples were computed rather than
      // skipped.
      const u64 before = strip->chip().generated;
      play(44100 * 4 + 77);  // the release, its slot freed, and a long rest
      during[k] = strip->chip().generated - before;
      strip->fm->midi(noteOn(1, 64, 90));
      play(22050);
      strip->fm->midi(noteOff(1, 64));
      play(4410);
      ++k;
    }
    if (c.skips) {
      // The skipping strip computed less than half of what the reference computed during the rest.
      EXPECT_LT(during[0] * 2, during[1]) << "the silent chip was skipped";
    } else {
      // The released sine never falls silent, so both strips compute every sample.
      EXPECT_EQ(during[0], during[1]);
    }
    // Skipping must leave the output bit for bit the same as running through.
    EXPECT_TRUE(sameBits(heard[0], heard[1]));
    // The last 30000 values end with the 8820 from the final play, so the first 20000 of them lie
    // in the right block of the second note's 22050 frames.
    EXPECT_GT(testing::rms(std::vector<float>(heard[0].end() - 30000, heard[0].end()), 0, 20000),
              0.01f)
        << "the second note sounds";
  }
}

}  // namespace fm_skip_tests
}  // namespace vk::sound
