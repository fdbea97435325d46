// RtMidi on ALSA as the program's MIDI port back-end. JACK is never tried, libasound's own
// error printing is silenced, and RtMidi's errors become `PortError`s while its warnings are
// logged as "MIDI: " lines.
#pragma once

#include <memory>

#include "shells/desktop/midi/ports.h"

namespace zoket::midi {

std::shared_ptr<Ports> alsaPorts();

}  // namespace zoket::midi
