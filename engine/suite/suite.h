// The engine object of one screen: its open scene, chat and menu overlays, built-in scenes and
// places, the records it receives and the tick that leaves presses, sounds and views for the
// shell. The desktop shell builds one in place, calls `init` once and then drives it each frame.
#pragma once

#include "engine/core/arena.h"
#include "engine/core/bytes.h"
#include "engine/core/calendar.h"
#include "engine/core/fixed.h"
#include "engine/core/frame.h"
#include "engine/core/library.h"
#include "engine/core/space.h"
#include "engine/games/match.h"
#include "engine/games/replay.h"
#include "engine/suite/gestures.h"
#include "engine/suite/keys.h"
#include "engine/suite/music.h"
#include "engine/suite/world_state.h"

namespace vk {

struct Wall;
struct Pick;
struct NotesPart;
struct NoteShown;
namespace sound {
struct Setup;
}

// What the shell hands to `init`. Every pointer may be null; sizes are in bytes.
struct Assets {
  AssetPool* pool = nullptr;
  // The four built-in model files.
  const void* cat = nullptr;
  u64 catSize = 0;
  const void* hearth = nullptr;
  u64 hearthSize = 0;
  const void* nook = nullptr;
  u64 nookSize = 0;
  const void* field = nullptr;
  u64 fieldSize = 0;
  // The regular and the light font files.
  const void* font = nullptr;
  u64 fontSize = 0;
  const void* light = nullptr;
  u64 lightSize = 0;
  // The texture library, a "VKL1" bundle.
  const void* textures = nullptr;
  u64 texturesSize = 0;
  void* wall = nullptr;
  u64 wallSize = 0;
  const char* brand = nullptr;  // zero-terminated
  u8 opening = 0;
  void* chat = nullptr;
  u64 chatSize = 0;
  void* menu = nullptr;
  u64 menuSize = 0;
  u8 remote = 0;  // the screen is steered by a remote, not a keyboard
  void* packs = nullptr;
  u64 packsSize = 0;
};

// What `Suite::receive` reports for one record; the shell acknowledges it with the result and
// stores the record in the slot's file when `keep` is set.
struct Received {
  i32 result = -1;  // -1 refused
  u8 keep = 0;
  u16 slot = 0;      // 0 to 16, 100 for the chat, 0 for bare records
  u32 inner = 0;     // the enveloped record's magic ("VKG1" for a bare world message)
  u32 sequence = 0;  // the envelope's
};

// Where an asset that scenes name can be fetched, as an asset-reference message told it.
struct AssetRef {
  static constexpr int kNameBytes = 64;
  static constexpr int kTextBytes = 256;
  u32 asset = 0;   // name hash
  u32 second = 0;  // carried unchanged
  char name[kNameBytes] = {};
  char text[kTextBytes] = {};  // the place to fetch it from
};

// The 28-byte "VKE1" press record the gateway link sends upstream unchanged.
struct PressMessage {
  char magic[4] = {'V', 'K', 'E', '1'};
  u32 entity = 0;
  u32 action = 0;
  u32 tile = 0;  // 1 to 16 from a wall tile's scene, else 0
  u32 count = 0;
  i32 values[2] = {};
};
static_assert(sizeof(PressMessage) == 28);

// Something the engine asks the shell to do: view mode, clock, full screen, paste, menu item.
struct Command {
  u8 kind = 0;
  i32 value = 0;
};

// The unease of a disturbance with `ticksLeft` ticks to run: it rises over the first 300
// ticks, holds, and falls over the last 360.
Num uneaseLevel(int ticksLeft);

// One clip of the open scene's film, as a tool that edits or scrubs it sees it.
struct Clip {
  u32 id = 0;                            // the shot entity's
  i32 start = 0;                         // the film tick it begins at
  i32 ticks = 0;                         // its length
  u32 by = 0;                            // how the camera moves into it ("cut" by default)
  u16 dip = 0, flash = 0, dissolve = 0;  // ticks
  const char* label = nullptr;           // in the scene's properties, valid until they change
};

// The film of a scene, read afresh from its entities whenever it is needed: the last camera
// with "shot" children that can be placed and begins within the hour, and its shots in slot
// order, each as long as its "seconds".
struct Film {
  static constexpr int kMaxClips = 64;
  static constexpr i32 kLatestBegin = 3600 * kOne;  // seconds, as a Num

  const Entity* camera = nullptr;
  const Entity* shots[kMaxClips] = {};
  u32 lengths[kMaxClips] = {};
  u32 starts[kMaxClips] = {};
  i32 count = 0;
  i32 begin = 0;  // ticks before the first clip
  i32 total = 0;  // ticks of all clips
  u8 loops = 0;

  explicit Film(const Space& scene);
  Clip clip(int index) const;
  // Begin plus total with a camera and clips of some length; 0 otherwise.
  u32 length() const;
  // The clip at a film tick, -1 for none; `wrapped` tells whether a looping film came round.
  int current(i64 tick, bool* wrapped = nullptr) const;
};

// The seed of one scene load: a screen's or a wall's seed mixed with the load's addend.
u32 loadSeed(u32 seed, u32 addend);

// A control's new values for the service: "VKN1", entity, wall slot, count, two values.
struct ControlMessage {
  u8 bytes[24] = {};
};

struct Suite {
  static constexpr int kPlaceCount = 7;
  static constexpr int kHistory = 8;
  static constexpr int kMaxRefs = 64;
  static constexpr int kMaxPresses = 16;
  static constexpr int kMaxCommands = 16;
  static constexpr int kBlendRecords = 2048;
  static constexpr int kLayoutBytes = 512;
  static constexpr int kLineBytes = 1024;
  static constexpr int kSignedInBytes = 64;
  static constexpr int kSharedBytes = 40;
  static constexpr int kLevels = 5;
  static constexpr int kDisturbance = 1320;  // ticks
  static constexpr int kSlideTicks = 24;
  static constexpr int kHideTicks = 180;

  enum Place : u8 {
    kHearth = 0,
    kTuxedo = 1,
    kNight = 2,
    kHome = 3,
    kPair = 4,
    kWall = 5,
    kElsewhere = 6,
  };

  // A live view: a scene that runs beside the open scene and is drawn into a frame of its own
  // whenever an instance of the open scene shows it.
  struct ViewSlot {
    u32 id = 0;  // 0 when free
    u32 stamp = 0;
    i32 aspect = 7282;
    Arena sceneArena;
    Arena drawArena;
    Space scene;
    Frame frame;
  };
  static constexpr int kViewSlots = 2;
  // Memory a live-views block leaves for its scenes and draws, at the least.
  static constexpr u64 kViewRoom = 262144;

  // What plays as radio for the heard scene.
  struct Listening {
    const char* station = nullptr;
    const char* source = nullptr;
    u8 loop = 0;
    i32 volume = 0;
    u8 radio = 0;
    const char* began = nullptr;
    u8 paused = 0;
    const char* title = nullptr;
  };

  struct Chat {
    u8 loaded = 0;
    u8 shown = 0;
    char line[kLineBytes] = {};  // the sent line, waiting for the shell
    i32 length = 0;
    u8 remote = 0;
    u8 aside = 0;   // slide aside while a scene arrives
    i32 slide = 0;  // 0..24 ticks
    Vec3 eye = {0, 0, 3 * kOne};
    Vec3 target;
    Num focal = 7094;
  };

  struct Menu {
    u8 loaded = 0;
    u8 shown = 0;
    u8 signedIn = 0;
    u8 developerRow = 0;
    i32 hideTimer = 0;  // ticks the band stays drawn
    i32 idle = 0;
    i32 noteTimer = 0;
    i32 confirmTimer = 0;
    i32 templateIndex = 0;
    u16 gathered = 0;
    char name[kSignedInBytes] = {};
  };

  // ---- 1. Screen settings ----------------------------------------------------------------
  i32 aspect = 7282;  // width over height; the shell writes it before every step
  i32 volume = kOne;
  u8 muted = 0;
  u8 recordMode = 0;  // 0..2
  u32 firstCount = 0;
  u32 secondCount = 0;
  u8 desktop = 0;
  u8 developer = 0;

  // ---- 2. Shared tick inputs -------------------------------------------------------------
  u8 shared[kSharedBytes] = {};
  PlayerSlot players[Space::kMaxPlayers];
  u16 localPlayer = 0;

  // ---- 3. World link ------------------------------------------------------------------------
  static constexpr int kIdentityBytes = 36;
  static constexpr int kWorldNameBytes = 32;
  static constexpr int kKeyBytes = 72;           // a qualified name and its terminating zero
  static constexpr int kPackHead = 16;           // a pack record's head before the scene
  static constexpr int kKeptHead = 96;           // the kept world record before its items
  static constexpr u32 kSaveBackoff = 300;       // ticks
  static constexpr u32 kMaxSaveBackoff = 3600;   // ticks
  static constexpr u32 kFetchBackoff = 120;      // ticks
  static constexpr u32 kMaxFetchBackoff = 1800;  // ticks
  static constexpr u32 kMoveEvery = 60;          // ticks between moves into the saves waiting
  static constexpr u32 kKeptEvery = 60;          // ticks between kept world records
  static constexpr u32 kStillLoading = 600;      // ticks before the loading scene asks why

  WorldState world;           // what the open scene's scripts see of the world
  Values<64, 12288> waiting;  // saves not yet acknowledged, named "world:name"
  char worldId[kIdentityBytes + 1] = {};
  char worldName[kWorldNameBytes + 1] = {};
  WorldEntry entries[WorldState::kMaxScenes];
  u8* packs = nullptr;  // cached compiled scenes, oldest first
  u64 packsSize = 0;
  u64 packUsed = 0;
  u32 currentScene = 0;  // the world scene that is open, 0 for none
  u32 loadingScene = 0;  // the world scene waited for, 0 for none
  u32 sceneChanged = 0;  // the tick the loading scene appeared or a world scene was entered
  u32 tagCounter = 0;
  u32 nextSaveTick = 0;
  u32 saveBackoff = kSaveBackoff;
  u32 nextFetchTick = 0;
  u32 fetchBackoff = kFetchBackoff;
  u32 announce = 0;  // the world scene to announce as entered, 0 for none
  u32 nextKeptTick = 0;
  u32 lostCount = 0;
  u32 nextMoveTick = 0;
  char lostName[kWorldNameBytes + 1] = {};
  u8 savePass = 0;     // 1 to 255 once a pass has run
  i32 passState = -1;  // -1 between passes, 0 during one
  u8 keptDue = 0;
  u8 entering = 0;  // the visit itself is putting a scene up
  u8 recordingGoesOn = 0;

  // ---- 5. Timeline ----------------------------------------------------------------------------
  // The rate, the seek count and the inexact flag are the music's `playbackRate`, `seekCount`
  // and `liveChanged` below, which the MIDI side reads.
  static constexpr int kMaxSlots = 256;
  static constexpr u32 kFirstInterval = 120;   // ticks between kept snapshots at first
  static constexpr u32 kLongestSeek = 216000;  // an hour of ticks
  u8* timelineMemory = nullptr;
  u64 timelineSize = 0;
  u8 timelineWanted = 0;
  u8 timelineOn = 0;
  u8 timelinePlaying = 1;
  u8 justSeeked = 0;     // the next timed step is skipped
  i32 rateFraction = 0;  // 0..4095
  u32 loopStart = 0;
  u32 loopEnd = 0;        // a loop is set when end > start
  Moment timelineMoment;  // of tick 0
  u32 keptSeed = 0;
  u32 keptHash = 0;
  u64 slotSize = 0;
  i32 slotCount = 0;
  u32 keepInterval = kFirstInterval;
  u8 kept[kMaxSlots] = {};  // kept[i]: slot i + 1 holds a snapshot

  // ---- 6. Match, recording and watching ---------------------------------------------------------
  static constexpr int kWatchedPresses = 64;
  static constexpr u32 kMatchWaitMost = 300;  // frames a due game waits before it is skipped
  static constexpr int kMostCatchUp = 8;      // ticks a live replay is played on by in one step
  match::Session* session = nullptr;
  u8* matchMemory = nullptr;
  u64 matchSize = 0;
  u64 matchCopy = 0;      // the sent scene copied at the memory's start, 0 none
  u8 matchPlaying = 0;    // the session steps the open scene
  u32 matchWaited = 0;    // frames a due game has not started
  match::Here matchHere;  // the session's here, taken each frame
  replay::Recorder recorder;
  u8* recordMemory = nullptr;
  u64 recordSize = 0;
  u64 recordUsed = 0;
  u8 recordRequested = 0;
  u8* mirrorMemory = nullptr;
  u64 mirrorSize = 0;  // a multiple of 4
  u64 mirrorScene = 0;
  u64 mirrorOffset = 0;
  u32 mirrorCount = 0;
  u8 mirroring = 0;
  replay::Player replayPlayer;
  u8 watching = 0;
  u8 watchingLive = 0;
  u8 finished = 0;
  u8 finishResult = 0;
  i32 ticksPerStep = 1;
  PressMessage watchedPresses[kWatchedPresses];
  u32 watchedTicks[kWatchedPresses] = {};
  i32 watchedHead = 0;
  i32 watchedCount = 0;

  // ---- 7. Shared presence ---------------------------------------------------------------------
  // Everyone else in the world of the presence scene's together entity, each walked in as a
  // character, and what the screen last said of its own played character.
  static constexpr u32 kPresenceWelcome = magicOf("VRW1");
  static constexpr u32 kPresenceJoin = magicOf("VRJ1");
  static constexpr u32 kPresenceLeave = magicOf("VRL1");
  static constexpr u32 kPresencePositions = magicOf("VRP1");
  static constexpr int kMaxAvatars = 64;
  static constexpr int kAvatarNameBytes = 64;
  struct Avatar {
    u32 presence = 0;
    u32 entity = 0;  // the character this entry made; 0 until its make succeeded
    char name[kAvatarNameBytes + 1] = {};
    i32 x = 0, y = 0, z = 0;  // the last received position, in the record's units
    u32 changed = 0;          // the scene tick when it last changed
    u8 moved = 0;             // a change has been recorded
    Num speed = 0;            // smoothed, metres a second
  };
  // The own presence record last sent, and the take-offs counted for the next.
  struct OwnPresence {
    i32 x = 0, y = 0, z = 0;
    u16 heading = 0;
    u8 motion = 0;
    u8 jumps = 0;
    u32 tick = 0;
    u8 sent = 0;
    u8 airborne = 0;  // in the air when last looked at
    u8 jumpCount = 0;
  };
  struct Presence {
    Avatar avatars[kMaxAvatars];
    i32 count = 0;
    u32 own = 0;    // this screen's presence id
    u32 world = 0;  // FNV-1a of the world's id the table belongs to
    // The scene the kept characters were made in: another scene's entities of those names are
    // its own.
    const Space* scene = nullptr;
    u32 sceneId = 0;
    OwnPresence sent;
  };
  Presence presence;

  // ---- 8. Assets -------------------------------------------------------------------------
  Library library;
  AssetRef refList[kMaxRefs];  // oldest first
  i32 refCount = 0;
  AssetPool* pool = nullptr;

  // ---- 9. Open scene ------------------------------------------------------------------------
  Arena* openArena = nullptr;
  u64 openStart = 0;  // the arena position the open scene starts from
  u32 shortCounted = 0;
  u64 bytesCounted = 0;
  Space openScene;
  Space::Blend blend;
  Space::KeptPlace blendRecords[kBlendRecords];

  // ---- 10. Views ------------------------------------------------------------------------------
  Num blendAmount = kOne;  // the shell writes it before each draw
  ViewSlot* liveViews = nullptr;
  u32 viewStamp = 0;

  // ---- 11. Clock and place ---------------------------------------------------------------------
  u32 seed = 1;
  u32 seedCounter = 0;
  Moment clock;
  u32 ticks = 0;
  u8 place = kHome;
  u8 nextPlace = kHome;
  u8 sent = 0;
  u32 openName = 0;
  u32 namedScene = 0;
  u32 homeScene = 0;
  u32 history[kHistory] = {};
  i32 historyCount = 0;
  u32 goTarget = 0;  // a scene name the open scene asked for that matched no place

  // ---- 12. Outgoing presses, oldest first, each with its tick ---------------------------------
  PressMessage presses[kMaxPresses];
  u32 pressTicks[kMaxPresses] = {};
  i32 pressCount = 0;

  // ---- 13. Controls
  // -------------------------------------------------------------------------------
  static constexpr int kControlSlots = 16;
  // Steps a slot already sent waits before it is sent again: ten a second at most.
  static constexpr u32 kControlGap = 6;
  // A moved control or followed tempo waiting to go upstream, bound to its control until a
  // change of another control takes it over.
  struct ControlSlot {
    u32 entity = 0;
    u32 slot = 0;
    u32 lastSent = 0;
    u8 count = 0;
    Num value1 = 0;
    Num value2 = 0;
    u8 waiting = 0;
    u8 sentBefore = 0;
  };
  ControlSlot controlSlots[kControlSlots];
  u8 controllerMode = 0;  // the screen is a controller: the finger pad stays out of the pad
  char remoteLayout[kLayoutBytes] = "{\"layout\":\"remote\",\"hold\":0,\"buttons\":[]}";
  u32 layoutHash = 0;

  // ---- 14. Place fade and held buttons ---------------------------------------------------------
  i16 fade = 0;  // 0..255
  u16 heldBefore = 0;
  i32 startHeld = 0;
  u8 holds = 0;

  // ---- 15. Fingers ------------------------------------------------------------------------------
  static constexpr int kFingers = 10;
  // A finger on the screen and the panel item it holds (0 for none).
  struct Finger {
    u32 id = 0;
    u32 held = 0;
    i32 startX = 0, startY = 0;
    i32 x = 0, y = 0;
    u8 down = 0;
  };
  Finger fingers[kFingers];
  i32 touchAspect = 7282;
  Pad fingerPad;
  Gestures gestures;

  // ---- 16. Disturbance ------------------------------------------------------------------------
  i32 unease = 0;           // 0..4096
  i32 disturbance = 0;      // ticks left
  u8 levels[kLevels] = {};  // fire, wind, crickets, purr, unease

  // ---- 17. Wall -------------------------------------------------------------------------------
  Arena wallArena;
  Wall* wall = nullptr;

  // ---- 18. Chat ---------------------------------------------------------------------------------
  Arena chatArena;
  Space chatScene;
  Frame overlay;
  Chat chatBox;

  // ---- 19. Menu ---------------------------------------------------------------------------------
  Arena menuArena;
  Space menuScene;
  Menu menuBand;

  // The held keys, one bit a usage, and the buttons of key presses since the last tick.
  u32 heldKeys[8] = {};
  u16 pressedKeys = 0;
  // The command ring.
  Command commands[kMaxCommands];
  u8 commandHead = 0;
  u8 commandCount = 0;

  // ---- 20. Music of the heard scene, for the desktop synth and the MIDI ports ---------------
  static constexpr int kSynthQueue = 2048;
  static constexpr int kSynthNoteOns = 1536;  // note-ons leave the rest to note-offs
  static constexpr int kMidiOutQueue = 1024;
  static constexpr Num kMinRate = 1024;
  static constexpr Num kMaxRate = 8192;
  sound::MidiEvent synthQueue[kSynthQueue];
  i32 synthHead = 0;
  i32 synthCount = 0;
  sound::MidiEvent midiOutQueue[kMidiOutQueue];  // full: the oldest is dropped
  i32 midiOutHead = 0;
  i32 midiOutCount = 0;
  const Space* lastHeard = nullptr;
  u32 lastHeardTick = 0;
  u8 midiClock = 0;  // 0 none, 1 the screen leads MIDI clock, 2 it obeys MIDI transport
  u8 clockRunning = 0;
  u32 lastClock = 0;        // 24ths of a quarter note
  Num playbackRate = kOne;  // the timeline's and the music's rate, Q12
  i32 seekCount = 0;        // the timeline's seeks
  u8 lastSeenPlaying = 1;
  i32 lastSeenSeeks = 0;
  u8 musicReset = 0;
  u8 liveChanged = 0;  // live input changed the open scene under the timeline

  // ---- Set-up, built-in scenes and places ------------------------------------------------------

  bool init(Arena& open, const Assets& assets, const Moment& moment);
  static const void* builtIn(u32 name, u64& size);
  static const void* scene(int place, u64& size);
  static int templates();
  static const char* templateName(int i);
  static const char* name(int place);
  int placeOf(u32 name) const;

  void enter(int place, const Moment& moment);
  bool go(u32 name);
  void jump(int place);
  void back();
  void home();
  int backTo();
  void leaving();
  void countShort();
  bool atTop() const;
  bool openingPlays() const;
  void disturb();

  // The seed of a scene load: the suite seed mixed with the load's addend.
  u32 sceneSeed(u32 addend) const;
  // The next open-scene seed; the counter goes up.
  u32 openSeed();
  // Whether the place is settled: nothing to fade over to.
  bool settled() const;
  // The wall on its place with no sent scene over it.
  bool wallMode() const;

  // ---- World state, packs and visits --------------------------------------------------------

  const WorldEntry* entryOf(u32 id) const;
  const u8* packFind(u32 id, u32& size) const;
  bool packPut(u32 id, const void* bytes, u64 size);
  int worldFetched() const;
  void leaveWorld();
  bool worldEnter(u32 id, const void* scene, u64 size);
  void worldLoading(u32 id);
  void worldMove(u32 id);
  void worldStep();

  // ---- World calls, messages and the kept world ------------------------------------------------

  int worldCall(u8* buffer, int room);
  int worldKept(u8* buffer, int room);
  bool worldMessage(const void* message, u64 length);

  // ---- Receiving records ------------------------------------------------------------------------

  Received receive(const void* data, u64 size);
  // The start-up replay of the kept files: the same dispatch, in which alone a kept world
  // record may reach the world.
  Received receiveKept(const void* data, u64 size);
  bool show(const void* scene, u64 size);
  int addBuiltIn(const void* bundle, u64 size);
  int refsMessage(const void* data, u64 size);
  int refs(AssetRef* out, int max);
  bool usesAsset(u32 name) const;
  int said(char* out, int capacity);

  // ---- The tick and its outputs -----------------------------------------------------------------

  void step(const Pad& pad, const Moment& now);
  bool note(Note& out);
  bool saying(Saying& out);
  bool cue(Cue& out);
  void louder(int thousandths);
  bool listening(Listening& out);
  const char* station(Num& volume);
  void describePlaying();
  void keepForBlend();
  // Appends a press for the shell; with 16 waiting the newest waiting one is replaced.
  void queuePress(const PressMessage& press, u32 tick);
  // The oldest waiting press; false when none waits.
  bool takePress(PressMessage& out);
  bool takePress(PressMessage& out, u32& tick);
  // The scene the pad, sounds and controls go to; null when none.
  Space* heard();

  // ---- Views and drawing ------------------------------------------------------------------------

  void draw(Frame& frame, Arena& arena, int mode);
  int views(Frame& frame, View* out, int capacity);
  bool initViews(Arena& arena);
  bool showView(u32 id, const void* scene, u64 size, Num aspect);
  void dropView(u32 id);
  void clearViews();
  void stepViews(const Moment& now);
  void drawViews(Frame& frame, int mode);

  // ---- Chat and menu ----------------------------------------------------------------------------

  void chatLoaded();
  Entity* chatField();
  void chatActive();
  void chat(bool show);
  Num chatShown() const;
  // How far the chat has slid aside: 0 fully in, 2294 aside.
  Num chatSlide() const;
  void chatStep(const Moment& now);
  void menu(bool show);
  Num menuHeight() const;
  void menuFit();
  bool menuKeys(u16 pressed);
  void menuStep(const Moment& now);
  void menuHide(u32 entity, bool hidden);
  void menuDo(u32 action);
  // A screen point (-4096..4096 from the middle, y up) in the band's own units; false above it.
  bool menuAt(Num x, Num y, Num& mx, Num& my) const;
  // Who is signed in; empty or null for nobody.
  void menuSignedIn(const char* name);
  void menuNow(const char* title, const char* detail);
  void menuNote(const char* text);
  // Whether back would leave the screen's top.
  bool leaves();
  // Keys of the open chat line.
  enum ChatKey : u8 {
    kChatBackspace = 1,
    kChatReturn = 2,
    kChatEscape = 3,
    kChatUp = 4,
    kChatDown = 5,
  };
  void type(const char* utf8);
  void typeKey(ChatKey key);
  // The chat's status line; empty for null.
  void chatNote(const char* text);
  // A pointer move over the picture.
  void pointer(Num x, Num y, Num aspect);
  // The menu takes the screen: shown, or still drawn while its hide timer runs.
  bool menuWanted() const;

  // ---- Music ------------------------------------------------------------------------------

  // The scene whose music is heard, or null.
  Space* musicSpace();
  // Moves the scene's queued MIDI to the synth and MIDI-out queues after its tick.
  void collectMusic(Space& space);
  // The synth takes up to `capacity` queued events, oldest first; gives how many.
  int music(sound::MidiEvent* events, int capacity);
  // Fills the setup when the heard scene's mixer serial differs from `serial`.
  bool soundSetup(sound::Setup& setup, u32 serial);
  u32 musicTick();
  Num musicRate() const;
  Num musicVolume() const;
  void musicOut(const sound::MidiEvent& event);
  int midiOut(sound::MidiEvent* events, int capacity);
  void midiIn(const sound::MidiEvent& event);
  Transport transport();
  int notesParts(NotesPart* parts, int capacity);
  int fileNotes(const NotesPart& part, NoteShown* shown, int capacity);
  bool setNotes(u32 id, const char* text, void* buffer, u64 capacity);
  // The heard scene's controls moved from outside, and their changes going upstream.
  void midi(u8 status, u8 data1, u8 data2);
  void osc(const char* address, const Num* values, int count);
  void tempo(u8 source, Num bpm, u32 seconds, u32 milliseconds);
  void moved(Space& scene, Entity& control, u32 slot, const Num* values, int count);
  bool controlled(ControlMessage& out);
  // Bit 0 a control listens to MIDI, 1 to OSC, 2 a tempo follows MIDI, 3 a link.
  u32 controllers() const;
  Space* controlling(u32& slot);
  bool listening() const;
  bool controller(const char* layout, int count, const char* const* pads,
                  const char* const* labels);
  // ---- The timeline ------------------------------------------------------------------------

  // Gives the memory for snapshots; true when there is any. The desktop gives none.
  bool timeline(void* memory, u64 size);
  bool timedBegin();
  int snapshotsKept() const;
  void timedKeep();
  void stepOnce(const Pad& pad, u16 pressed);
  void hushed();
  bool timedStep(const Pad& pad, u16 pressed);
  bool takesPad() const;
  u32 filmLength(bool* loops) const;
  bool seek(u32 tick);
  void play(bool playing);
  void rate(Num rate);
  void loop(u32 start, u32 end);
  bool timedOps(const void* operations, u64 size, int& refused);
  int shots(Clip* out, int max) const;
  i64 keptFor(u32 tick) const;
  u64 timelineJson(char* out, u64 capacity) const;
  bool timeMessage(const void* message, u64 size);

  // ---- Match, recording and watching ----------------------------------------------------------

  void matchWith(match::Session* session, void* memory, u64 size);
  // A frame of a bound session's match: the ticks its step played, 0 while the suite's tick
  // steps it in place of the open scene.
  u32 matchStep();
  bool matchStart(u32 sceneValue);
  void record(void* memory, u64 size);
  u64 recorded();
  void mirrorInto(void* memory, u64 size);
  const void* mirrored(u64& sceneLength, u64& replayOffset, u64& replayLength, u32& count) const;
  bool watch(const void* scene, u64 sceneSize, const void* replay, u64 replaySize, u8 flags,
             u32 seed);
  bool watchLive(const void* scene, u64 sceneSize, const void* replay, u64 replaySize);
  void watchGrown(u64 replaySize);
  void unwatch();
  bool watched(PressMessage& out, u32* tick);
  void stepWatching(const Pad& pad, const Moment& now);
  // How many replay ticks the next watching step plays.
  int watchTicks() const;
  // Adds a watched press to the ring; a full ring drops its oldest.
  void keepWatched(const PressMessage& press, u32 tick);
  // Scales the first four level bytes by the place fade.
  void fadeLevels();
  // Ends a recording of the open scene with these flags and detaches it.
  void endRecording(u16 flags);

  // ---- Shared presence ---------------------------------------------------------------------

  // One received "VRW1", "VRJ1", "VRL1" or "VRP1" record for the presence scene.
  void together(u32 magic, const u8* bytes, u64 length);
  // The 20-byte "VRS1" record of the screen's own played character when one is due.
  bool player(u8 out[20]);
  // The world's id of the presence scene's together entity; null when none or empty.
  const char* presenceWorld();
  // The scene presence belongs to, the heard one: the wall's open tile on the wall, else the
  // open scene; none while a replay is watched.
  Space* presenceScene();

  // ---- Keys and the command ring ----------------------------------------------------------------

  // One key event; true when the engine took it, after which the shell obeys the commands.
  bool keyboard(const KeyEvent& event);
  // Forgets every held key and the key buttons: the window lost the keyboard.
  void keysLost();
  // Once a tick: the pad buttons the keys make; clears the key buttons.
  u16 keyButtons();
  // Once a tick, before `keyButtons`: W, A, S, D as the left stick of a twin-stick scene.
  void keyStick(Pad& pad) const;
  // Whether W, A, S, D drive the left stick.
  bool keysAreStick() const;
  bool keyHeld(u8 usage) const;
  // Whether the keys walk the played thing, and whether it plays tactically.
  bool keysWalk() const;
  bool keysTactical() const;
  void queue(const Command& command);
  bool command(Command& out);

  // ---- Taps, fingers and gestures
  // -----------------------------------------------------------------

  // One tap at a point of the picture; true when something took it.
  bool tap(Num x, Num y, Num aspect);
  // The scene point under a point of the picture in whatever the screen shows.
  bool pick(Num x, Num y, Num aspect, Pick& out);
  // A finger event for holding panel items; a finger that holds nothing taps.
  void touch(u32 finger, Num x, Num y, u8 phase, Num aspect);
  // A finger event for the gestures of a sent scene.
  void gesture(u32 finger, Num x, Num y, u8 phase, Num aspect);
  bool takesFingers() const;
  bool holdsAt(Num x, Num y, Num aspect) const;
  // Once a tick, before the tick's pad: the held panel items and the finger pad.
  void holdFingers();

 private:
  Received dispatch(const void* data, u64 size, bool kept);
  Received dispatchBare(u32 magic, const u8* p, u64 size, Received r, bool kept);
  // An asset bundle or asset references, bare or for a slot: the pool or the list takes them,
  // and a recording of the open scene notes that assets arrived. The record's result.
  i32 takeAssets(u32 magic, const u8* p, u64 size);
  // The presence scene and its together entity while it is in a world, the table emptied
  // when the world is another; null when it takes no part.
  Entity* inWorld(Space*& scene);
  // Removes the pack record at byte offset `at`; later records move down.
  void packDrop(u64 at);
  // Whether the tick has reached `at`, across the wrap of the tick count.
  bool reached(u32 at) const { return static_cast<i32>(ticks - at) >= 0; }
  // Loads a named built-in scene as the open scene; false when it is none or fails.
  bool loadNamed(u32 name, const Moment& moment);
  void emptyOpen();
  void intoScene(Space& scene) const;
  // A sent or watched scene covers the place it came to, shown at once with the world.
  void coverPlace();
  int homeTarget();
  // Divides the timeline memory into slots for the open scene and keeps tick 0.
  bool timedSlots();
  // One re-stepped tick of the open scene at the timeline's clock, then kept when due.
  void restep(const Pad& pad, u16 pressed, bool keep);
  u8* slot(int index) const { return timelineMemory + slotSize * static_cast<u64>(index); }
};

}  // namespace vk
