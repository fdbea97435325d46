// RtMidi on ALSA where there is no ALSA sequencer (as on CI): one "MIDI: " line, the summary
// line, nothing from ALSA or RtMidi themselves, and the bridge goes on.
#include "shells/desktop/midi/alsa_ports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "shells/desktop/midi/desktop_midi.h"

namespace zoket {
namespace {

TEST(AlsaPorts, without_a_sequencer_midi_reports_none_and_goes_on) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  DesktopMidi midi(
      midi::alsaPorts(), [](const char*) -> const char* { return nullptr; },
      &DesktopMidi::steadySeconds);
  testing::internal::CaptureStderr();
  midi.start();
  const std::string printed = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  std::istringstream in(printed);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u) << printed;
  EXPECT_EQ(lines[0].rfind("MIDI: ", 0), 0u) << printed;
  EXPECT_EQ(lines[1], "Zoket: " + midi.summary());
  EXPECT_EQ(midi.summary().rfind("MIDI: none (", 0), 0u) << midi.summary();
  EXPECT_TRUE(midi.on());
  EXPECT_NE(midi.portsJson().find("\"inputs\": [], \"outputs\": []"), std::string::npos);
  midi.stop();
}

TEST(AlsaPorts, making_a_port_object_fails_as_a_port_error) {
  if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "this machine has an ALSA sequencer";
  const auto ports = midi::alsaPorts();
  EXPECT_THROW(ports->input("Zoket", 100), midi::PortError);
  EXPECT_THROW(ports->output("Zoket"), midi::PortError);
}

}  // namespace
}  // namespace zoket
