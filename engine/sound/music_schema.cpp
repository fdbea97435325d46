// The music kinds' properties as scene authors see them: the sequence, its tracks, mappings
// and buses, and the effects on any of them.
#include "engine/sound/music_schema.h"

namespace vk::schema {

// Holds the help text and property rows the schema lists for the sequence, track, mapping, effect
// and bus kinds. Each table's length is fixed by its count in music_schema.h: more rows than that
// won't compile, and fewer leave empty rows. Apart from program, every sequence, track, effect and
// bus name here is in the mixer description's kNotParams, so none reaches an instrument or effect
// as a parameter. The sequence's instrument and bank defaults match the mixer's own fallbacks. Its
// notes and the five rows it writes itself are in kNotSerial, so they never change the mixer
// serial.
const char kSequenceHelp[] =
    "Music in the scene: a Standard MIDI File from the library and notes written in its compact "
    "text, played in scene time through the mixer its tracks, buses and effects describe.";
// A track's settings are read by the mixer description to make its strip, and its notes are shown
// as a part of its sequence.
const char kTrackHelp[] =
    "A part of its sequence with its own instrument, channel, notes and mix settings.";
// The mapping kind has no state or hooks in the kind table, and the mixer description never reads
// it.
const char kMappingHelp[] =
    "A rule of its sequence: the notes and controllers it hears move other things' properties, "
    "play short sounds and raise cues.";
// effects() collects effect children for any owner id; the mixer asks for them on groups, buses
// and tracks.
const char kEffectHelp[] = "An effect on its parent: a track, a bus, a sequence or a score.";
// Buses are found only as children of a sequence; a track reaches one through its bus row.
const char kBusHelp[] = "A shared effect chain of its sequence, which its tracks send to.";

// Each row: name, type, fixed count, group size, choices, default, help.
// clang-format off
const PropRow kSequence[kSequenceRows] = {
    {"midi", kTypeChoice, 0, 0, "", "", "A Standard MIDI File from your library or the public library, by name (zoket midi import adds one): its tracks, tempo map and markers (as cues). Sent with the scene, as pictures are; until it's here, it waits."},
    {"notes", kTypeText, 0, 0, "", "", "Notes written here, in the sequence's compact text (REFERENCE.md, Notes): \"tempo=120 o=4 C D E:2 | (kick:1/2 hat)x4 cue=chorus\". Its own (on channel); each track can have its own too. Up to 60 KB."},
    {"tempo", kTypeNumbers, 0, 0, "", "120", "Beats a minute for notes written here: one number, or changes [beat, bpm, beat, bpm, ...] (beats counted from 0). A MIDI file's own tempo map wins."},
    {"meter", kTypeNumbers, 2, 0, "", "[4, 4]", "The time signature for notes written here, [beats, value] ([3, 4]: a waltz). A file's own wins."},
    {"begin", kTypeNumber, 0, 0, "", "0", "Seconds after the scene begins that it starts."},
    {"loop", kTypeFlag, 0, 0, "", "0", "1: round again at its end (notes written here: from a whole bar), for as long as the scene lasts."},
    {"live", kTypeFlag, 0, 0, "", "0", "1: live MIDI in (a keyboard on the screen's MIDI) is played through it, its channels to its tracks as its own are, and its mappings react to it."},
    {"channel", kTypeWhole, 0, 0, "", "1", "The MIDI channel its own notes are on (1 to 16; 10: General MIDI's drums)."},
    {"transpose", kTypeWhole, 0, 0, "", "0", "Semitones up or down, all of it (not the drums)."},
    {"instrument", kTypeChoice, 0, 0, "sampler|fm|chip|basic", "sampler", "What plays what none of its tracks takes (a whole MIDI file, with no tracks): sampler (General MIDI from a SoundFont: the 90s sound), fm (Yamaha FM: OPL3, OPN2), chip (NES, Game Boy, C64-ish channels) or basic (General MIDI, synthesised, built in). With any of the instrument's parameters beside it."},
    {"patch", kTypeChoice, 0, 0, "", "", "A patch from the library for that instrument (fm-brass, chip-lead...): its parameters put in as the scene's baked; what's said here wins."},
    {"bank", kTypeText, 0, 0, "", "generaluser-gs", "The SoundFont its sampler plays: the library's General MIDI and GS bank unless named here. The screen fetches it when it's needed; the built-in basic sounds play until it's there."},
    {"program", kTypeSize, 0, 0, "", "1", "The General MIDI program its channels start on (1 to 128, or its name: acoustic-grand-piano, finger-bass, string-ensemble-1); a file's program changes win."},
    {"volume", kTypeNumber, 0, 0, "", "1", "How loud all of it is (0 to 2)."},
    {"problem", kTypeText, 0, 0, "", "", "(Written by the screen: what's wrong with its notes or its file, if anything.)"},
    {"beats", kTypeNumber, 0, 0, "", "", "(Written by it every tick: beats played, from its start, round again as it loops.)"},
    {"bar", kTypeNumber, 0, 0, "", "", "(Written by it: bars played, from 0.)"},
    {"barPhase", kTypeNumber, 0, 0, "", "", "(Written by it: 0 to 1 through the bar.)"},
    {"playing", kTypeFlag, 0, 0, "", "", "(Written by it: 1 while it's playing: begun, and not yet ended.)"},
};

// Track rows: a track with no instrument or bank of its own takes its sequence's in the mixer
// description, which is what the "(its sequence's)" defaults describe; patch has no such fallback.
// volume, pan and send are clamped to 0..2, -1..1 and 0..1, and an absent send routes the track
// wholly through its bus. The bus id is matched only among its own sequence's buses.
const PropRow kTrack[kTrackRows] = {
    {"notes", kTypeText, 0, 0, "", "", "Its own notes, in the compact text (REFERENCE.md, Notes), on its channel."},
    {"channel", kTypeWhole, 0, 0, "", "", "Its MIDI channel (1 to 16; 10, the drums): its notes', or which of a file's channels it takes (none: any)."},
    {"track", kTypeWhole, 0, 0, "", "", "Which of the sequence's MIDI file's tracks it takes (1, its first; with channel, that channel of it). A file's events no track takes play on the sequence's own instrument."},
    {"instrument", kTypeChoice, 0, 0, "sampler|fm|chip|basic", "(its sequence's)", "What plays it: sampler, fm, chip or basic (as the sequence's), with any of that instrument's parameters beside it (zoket's instruments list: chip's wave, duty, arp; fm's chip, alg, op1...; sampler's program)."},
    {"patch", kTypeChoice, 0, 0, "", "", "A patch from the library for its instrument (fm-bass, fm-brass, fm-bell, fm-lead, fm-organ, fm-drums, chip-lead, chip-bass, chip-arp, chip-drums...): its parameters put in as the scene's baked; what's said here wins."},
    {"program", kTypeSize, 0, 0, "", "(its sequence's)", "A sampler's or basic's General MIDI program (1 to 128, or its name)."},
    {"bank", kTypeText, 0, 0, "", "(its sequence's)", "A sampler's SoundFont, from the library."},
    {"volume", kTypeNumber, 0, 0, "", "1", "How loud (0 to 2)."},
    {"pan", kTypeNumber, 0, 0, "", "0", "Where it's heard, -1 left to 1 right."},
    {"mute", kTypeFlag, 0, 0, "", "0", "1: not heard (its mappings still react)."},
    {"transpose", kTypeWhole, 0, 0, "", "0", "Semitones up or down (with its sequence's)."},
    {"bus", kTypeEntity, 0, 0, "bus", "", "A bus of its sequence's to send it to (its effects shared: a reverb for several)."},
    {"send", kTypeNumber, 0, 0, "", "", "How much goes to the bus, 0 to 1, as well as being heard as it is; none: all of it goes there (through the bus alone)."},
};

// Mapping rows: note takes numbers or a name, and low and high take one number or several, written
// at 0 and at 127. None of these names is in kNotParams, since mappings never become strips.
const PropRow kMapping[kMappingRows] = {
    {"note", kTypeNumbers, 0, 0, "", "", "Which notes it hears: a key (36), [low, high], or a name (kick, snare, C4, F#3)."},
    {"cc", kTypeWhole, 0, 0, "", "", "A controller instead (0 to 119: 1 the mod wheel, 7 volume, 74 brightness): it follows its value."},
    {"channel", kTypeWhole, 0, 0, "", "", "Only this channel's (1 to 16; none: any)."},
    {"track", kTypeWhole, 0, 0, "", "", "Only this track's of the sequence's MIDI file (1, its first; none: any)."},
    {"sound", kTypeChoice, 0, 0, "", "", "A short sound to play as the note's struck (the base library's or yours, as a script's sound() plays), as loud as it's struck times volume."},
    {"volume", kTypeNumber, 0, 0, "", "1", "The short sound's loudness (0 to 1)."},
    {"cue", kTypeChoice, 0, 0, "", "", "A cue, as the note's struck: scripts hear it (on cue \"kick\") and whens do (cue), the tick after."},
    {"of", kTypeEntity, 0, 0, "", "", "An entity whose property it sets: from low (a note's velocity, or the controller, at 0) to high (at 127)."},
    {"prop", kTypeChoice, 0, 0, "", "", "Which property (numbers): aperture, level, colour, at..."},
    {"index", kTypeWhole, 0, 0, "", "0", "Which of its numbers first (a colour's green: 1)."},
    {"low", kTypeNumbers, 0, 0, "", "[0]", "What it writes at 0 (one number, or several: a colour)."},
    {"high", kTypeNumbers, 0, 0, "", "[1]", "What it writes at 127."},
    {"hold", kTypeFlag, 0, 0, "", "0", "1: a note's property goes back to low as it ends (a light while it's held)."},
    {"silent", kTypeFlag, 0, 0, "", "0", "1: the notes it hears aren't heard (a track of cues: only the scene reacts)."},
};

// The mixer stores the hash of the chosen effect's name and sets bypass from any nonzero flag. It
// passes every other property of the effect entity as a parameter, taking at most kMaxEffects per
// owner in slot order.
const PropRow kEffect[kEffectRows] = {
    {"effect", kTypeChoice, 0, 0, "reverb|snes|lofi|delay|filter|chorus|compressor|limiter", "", "Which (with any of its parameters beside it: reverb's preset, mix, size; delay's time and feedback; filter's type, cutoff, resonance...). On a track, a bus, a sequence (all of it) or a score: its parent's. Up to four on each, in the scene's order."},
    {"bypass", kTypeFlag, 0, 0, "", "0", "1: there, but not heard (a switch to compare)."},
};

// A bus has only its volume, which the mixer clamps to 0..2; its effects come from its effect
// children.
const PropRow kBus[kBusRows] = {
    {"volume", kTypeNumber, 0, 0, "", "1", "How loud what comes out of it is (0 to 2). Its effects are its children."},
};
// clang-format on

}  // namespace vk::schema
