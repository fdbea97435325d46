// The sequence kind: a scene's music from a MIDI file of its library and notes texts, played
// in scene time through the strips its tracks describe, with mappings that move other
// entities. The kind table calls the hooks; the suite and the mixer description call the
// `vk::music` functions.
#pragma once

#include "engine/core/fixed.h"
#include "engine/sound/seq_data.h"
#include "engine/sound/tempo_map.h"

namespace vk {

struct Space;
struct Entity;

namespace sound {
struct MidiEvent;
}

namespace music {

constexpr int kMaxTracks = 16;    // listed tracks of a sequence
constexpr int kMaxMappings = 16;  // listed mappings of a sequence
constexpr int kMaxHeld = 96;      // sounding notes awaiting their note-off
constexpr int kProblemBytes = 96;
constexpr u32 kMaxEvents = 65536;  // a file's events and the notes together
constexpr u32 kNotesWords = 1000000;
constexpr u32 kSubTick = 256;  // sub-ticks a scene tick

// Track bytes of events that come from no file track.
constexpr u8 kOwnNotes = 0xFF;
constexpr u8 kLiveTrack = 0x7F;
constexpr u8 kTrackNotes = 0x80;  // plus the track's index in the list

struct HeldNote {
  u32 end = 0;  // sub-ticks
  u16 target = 0;
  u8 channel = 0;
  u8 key = 0;
  u8 velocity = 0;
};

struct SequenceState {
  u32 fingerprint = 0;
  u8 built = 0;
  sound::SeqData* current = nullptr;
  sound::SeqData* data = nullptr;
  sound::SeqEvent* events = nullptr;
  sound::SeqTempo* tempos = nullptr;
  sound::SeqMeter* meters = nullptr;
  sound::SeqCue* cues = nullptr;
  u32 eventRoom = 0;
  u32 tempoRoom = 0;
  u32 meterRoom = 0;
  u32 cueRoom = 0;
  u16 baseStrip = 0;
  u8 trackCount = 0;
  u8 mappingCount = 0;
  u32 trackIds[kMaxTracks] = {};
  u8 trackChannel[kMaxTracks] = {};    // 0 any, else 1..16
  u8 trackFileTrack[kMaxTracks] = {};  // 0 any, else 1..127
  u8 trackHasNotes[kMaxTracks] = {};
  i8 trackTranspose[kMaxTracks] = {};
  u32 mappingIds[kMaxMappings] = {};
  HeldNote held[kMaxHeld];
  u8 heldCount = 0;
  u8 playing = 0;
  // A build that gave a problem text is not repeated until the fingerprint changes.
  u8 failed = 0;
  // The MIDI asset's bytes hashed when the pool's generation changed, since freed room is
  // reused and a re-sent file of the same length can land at the same address.
  u32 assetGeneration = 0;
  const void* assetBytes = nullptr;
  u32 assetHash = 0;
};

// The score kind's state, which `layout` writes: its strip, when it plays an instrument.
struct ScoreState {
  i16 strip = 0;
  u8 playsInstrument = 0;
  u8 spare = 0;
};

// Numbers the scores and sequences of the scene for the mixer and lists each sequence's
// tracks and mappings; at most once a tick.
void layout(Space& space);
bool scorePlaysInstrument(const Entity& score);
// The tempo changes of the sequence's "tempo" into the map.
void sequenceTempo(const Entity& sequence, sound::detail::TempoMap& map);
// One build of the sequence's data; true when it succeeded. `problem` gets a text (empty
// when none) of at most capacity - 1 characters.
bool build(Space& space, Entity& sequence, SequenceState& state, char* problem, int capacity);
// The sequence's start in sub-ticks ("begin" to the nearest tick).
i64 startOf(const Entity& sequence);

// Plays one event at the scene time `time` (sub-ticks); true when the event itself queued.
bool play(Space& space, Entity& sequence, SequenceState& state, const sound::SeqEvent& event,
          u32 time, bool live, u8 flags);
// The strip that sounds an event of the sequence (live input by channel alone).
int targetStrip(const SequenceState& state, const sound::SeqEvent& event, bool live);
// Emits the note-off of a held note at `time`.
void release(Space& space, const HeldNote& note, u32 time);
// The key of a drum or note name hash, or -1.
int keyFromName(u32 hash);
// Offers a live MIDI event to the sequence that listens; true when one took it.
bool live(Space& space, const sound::MidiEvent& event);
// Queues the controller state and held notes of every playing sequence again.
void restrike(Space& space);
bool position(Space& space, u32& beat, u32& usPerQuarter, u8& meterBeats, u8& meterValue,
              u32& endTick, bool& loop);
u32 tickAtBeat(Space& space, u32 beat);

}  // namespace music

void sequenceMake(Space& space, Entity& entity);
void sequenceStep(Space& space, Entity& entity, u16 pressed);

}  // namespace vk
