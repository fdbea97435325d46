// One live scene: a fixed block holding every per-scene list, counter and setting, and the
// entities, their properties and kind states, all taken from one arena given at load. A
// snapshot is the block plus the arena bytes used since loading; a scene is thrown away by
// dropping its arena. The suite loads, steps and drains scenes; kinds act through them.
#pragma once

#include <bit>

#include "engine/core/arena.h"
#include "engine/core/calendar.h"
#include "engine/core/fixed.h"
#include "engine/core/pad.h"
#include "engine/core/props.h"
#include "engine/physics/carriers.h"
#include "engine/sound/midi_event.h"

namespace vk {

struct Library;
struct Frame;
struct Instance;
struct Pick;
struct Nav;         // the walk grid, kept in the scene's arena by the navigation code
struct WorldState;  // what a scene sees of its world
namespace rigid {
struct World;
}
namespace replay {
struct Recorder;
}

// What the fingers did this tick, as the suite copies it into the scene.
struct Touch {
  u8 fingers = 0;   // how many are down
  u8 gestures = 0;  // swipe up 1, down 2, left 4, right 8, tap 16, double tap 32, hold 64
  i32 x = 0, y = 0;
  i32 pinch = kOne;  // ratio, 4096 unchanged
  i32 twist = 0;     // degrees
};

// One player round the screen, as the suite copies it into the scene each tick.
struct PlayerSlot {
  static constexpr int kNameBytes = 64;
  Pad pad;
  u8 in = 0;  // 1 once the player has joined
  u8 screen = 0;
  u8 team = 0;
  char name[kNameBytes] = {};
};

// A score note for the screen's synth.
struct Note {
  u8 pitch = 0;
  u8 velocity = 0;
  u8 voice = 0;  // the timbre
  i8 pan = 0;
  u16 length = 0;  // ticks
};

// Spoken sound to start now; the samples stay in the asset that holds them.
struct Saying {
  const i16* samples = nullptr;
  u32 count = 0;
  u16 rate = 0;  // samples a second
};

// A sound cue, loudness and pan worked out from where it sounds.
struct Cue {
  Saying saying;
  u8 loudness = 0;  // 0..255
  i8 pan = 0;       // -64 left .. 64 right
};

// An entity definition as a compiled scene carries it; its property records follow.
struct EntityDef {
  u32 id = 0;
  u32 kind = 0;
  u32 parent = 0;
  u16 records = 0;
  u16 bytes = 16;  // header included
};
static_assert(sizeof(EntityDef) == 16);

enum SpaceOpCode : u8 { kOpMake = 1, kOpSet = 2, kOpTween = 3, kOpDelete = 4, kOpAppend = 5 };

// One operation of a "VKO1" message; its property records follow.
struct SpaceOp {
  u8 op = 0;
  u8 ease = 0;
  u16 bytes = 20;  // header included
  u32 id = 0;
  u32 kind = 0;    // make
  u32 parent = 0;  // make
  u16 ticks = 0;   // tween; 0 is taken as 1
  u16 records = 0;
};
static_assert(sizeof(SpaceOp) == 20);

// The played preset modes the player code keeps in the scene.
enum PlayMode : u8 {
  kPlayNone = 0,
  kPlayFirstPerson = 1,
  kPlayThirdPerson = 2,
  kPlayPlatformer = 3,
  kPlayTopDown = 4,
  kPlayDriving = 5,
  kPlayTactical = 6,
};

// The seed of an entity: a load seed (or the make operation's tick) mixed with its id.
u32 mixSeed(u32 seed, u32 id);

// True when `count` property records lie whole within `room` bytes and every text record
// with values ends in a zero byte, so that readers following a text stay inside it. Number
// and name records of any length are allowed.
bool recordsFit(const u8* records, u64 room, u32 count);

// Sets the property trace's kind for the length of a kind's hook, and gives back the kind of
// the code that called it, so hooks that make or step others stay traced as themselves.
struct TraceKind {
  u32 saved;
  explicit TraceKind(u32 kind) : saved(propTrace.kind) { propTrace.kind = kind; }
  ~TraceKind() { propTrace.kind = saved; }
  TraceKind(const TraceKind&) = delete;
  TraceKind& operator=(const TraceKind&) = delete;
};

struct Space {
  static constexpr int kMaxNotes = 8;
  static constexpr int kMaxSayings = 8;
  static constexpr int kMaxCues = 8;
  static constexpr int kMaxMidi = 512;
  // Note-ons leave this many places free for note-offs and controls.
  static constexpr int kMaxSounding = 384;
  static constexpr int kMaxNoteOffs = 128;
  static constexpr int kMaxRaised = 8;
  static constexpr int kOutboxBytes = 1024;
  static constexpr int kMaxBodies = 256;
  static constexpr int kMaxTweens = 512;
  // Walks up the parent chain of `within` look at this many ancestors.
  static constexpr int kMaxAncestors = 9;
  static constexpr int kMaxAssemblyExtra = 2048;

  struct NoteOff {
    u32 due = 0;  // tick
    u16 target = 0;
    u8 status = 0x80;  // with the channel
    u8 note = 0;
  };

  // One running tween of an entity's property.
  struct Tween {
    u32 id = 0;
    u32 key = 0;
    u8 count = 0;  // 1..4 values
    u8 ease = 0;
    u16 ticks = 1;
    u32 start = 0;  // the tick it started at
    Num from[4] = {};
    Num to[4] = {};
    PropHint hint;  // where the property was last written
    i32 slot = -1;  // the entity's slot when last written; slots never move
    // ceil(2^44 / ticks), set with `ticks` by `time`: the progress's quotient as a product
    // and a shift, the same as the division for every elapsed count below `ticks`. 0 when
    // unknown, and the progress then divides.
    u64 reciprocal = 0;

    // Sets the ticks (0 taken as 1) and their reciprocal.
    void time(u16 ticks);
    // The eased progress (0..4096) at a scene tick; 4096 once its ticks have passed.
    Num progress(u32 now) const;
  };

  // A round body entered for one tick: an upright cylinder.
  struct Body {
    u32 id = 0;
    Num x = 0, z = 0, radius = 0;
    Num y = 0;  // its base
    Num height = 0;
  };

  // One ground shape, collected once a tick.
  struct GroundPiece {
    Mat34 world;    // the shape's placement when collected; not kept when pinned
    Mat34 inverse;  // `vk::inverse` of world
    Num halfX = 2048, halfY = 2048, halfZ = 2048;
    i32 entity = 0;  // the shape's slot
    u8 box = 1;      // 0 a plane
    u8 pinned = 0;   // placed afresh at each query
  };

  // One kept placement, by entity slot.
  struct KeptPlace {
    u32 id = 0;  // 0 when the slot's entity was dead
    Vec3 at;
    Quat turn;
  };

  // Placements kept for easing a draw after a jump; the suite owns it and its array.
  struct Blend {
    KeptPlace* records = nullptr;
    i32 capacity = 0;
    i32 count = 0;
    u32 tick = 0;  // the tick when kept, plus one
    u32 scene = 0;
    Vec3 eye;
    Vec3 target;
    u32 played = 0;
    u8 placed = 0;
    Num amount = kOne;  // 0 all kept .. 4096 all current
  };

  // The press that reached the scene, kept until the next.
  struct Pressed {
    u32 entity = 0;
    u32 tick = 0;
    u32 action = 0;
  };

  // The press the scene sends this tick.
  struct Outgoing {
    u32 entity = 0;
    u32 action = 0;
    u32 count = 0;  // values, 0..2
    Num values[2] = {};
  };

  // The eye from which the scene is seen and heard this tick; the cameras set it.
  struct Eye {
    Vec3 right = {kOne, 0, 0};
    Vec3 up;
    Vec3 point;  // world
    Vec3 back;   // from the scene toward the eye
    Num nearDistance = 1024;
    Num focal = 7094;
    Vec3 target;
    Num halfWidth = 0, halfHeight = 0;
  };

  // ---- The fixed block, in its order --------------------------------------------------

  replay::Recorder* recorder = nullptr;  // told of outside changes while recording
  WorldState* worldState = nullptr;

  // The tick's outputs for the suite.
  Note notes[kMaxNotes];
  int noteCount = 0;
  Saying sayings[kMaxSayings];
  int sayingCount = 0;
  Cue cues[kMaxCues];
  int cueCount = 0;
  sound::MidiEvent midi[kMaxMidi];
  int midiCount = 0;
  NoteOff noteOffs[kMaxNoteOffs];  // kept across ticks until due
  int noteOffCount = 0;
  u32 raised[kMaxRaised];  // named cues raised this tick
  u32 heard[kMaxRaised];   // and in the previous tick
  u8 raisedCount = 0;
  u8 heardCount = 0;

  // Slots through which kinds talk to the suite and to one another.
  u8 fire = 0, wind = 0, crickets = 0;  // the largest any air entity asks this tick
  u8 purr = 0;
  u8 catPresent = 0;
  u32 goRequest = 0;  // a scene name the menu asks the suite to go to
  Pressed pressed;
  Outgoing outgoing;
  u32 focusedPanel = 0;          // the button the pad's focus is on, 0 none
  u8 hasButtons = 0;             // the scene shows buttons, so the pad's arrows move among them
  u8 outbox[kOutboxBytes] = {};  // framed calls for the service
  u16 outboxUsed = 0;

  Moment moment;

  // Written by the suite before each tick.
  i32 unease = 0;  // 0..4096
  i32 uneaseTicks = 0;
  u8 quiet = 0;

  u32 tick = 0;             // since load
  u32 musicLayoutTick = 0;  // the tick of the music's last layout, plus one; 0 at load
  // Look values a draw settles for every hook.
  Num drawnDaylight = kOne;  // what lamps and skies use this frame
  i32 poseRate = 0;          // steps a second drawn poses are held at; 0 every frame
  u32 lightStyle = 0;        // the scene light's "style", 0 none
  u32 clock = 0;             // ticks since local midnight

  Eye eye;

  // How the eye draws: its view settings, set by the cameras and the outside view.
  Mat34 drawPlacement;            // of the entity being drawn; identity for skies
  Vec3 drawRight = {kOne, 0, 0};  // the eye's right and up rows in that entity's terms
  Vec3 drawUp = {0, kOne, 0};
  Num focalScale = 7094;
  Num viewNear = 1024;
  Vec3 lookPoint;
  Num screenScaleY = 0;  // vertical and horizontal screen scales
  Num screenScaleX = 0;
  Num aspect = 7282;  // width over height
  // A view from outside the scene's own cameras, for a shell that watches the scene.
  struct Outside {
    u8 on = 0;
    Mat34 view;  // world to eye
    Num focal = 7094;
    Num nearDistance = 205;
    Num farDistance = 262144;
    u8 bare = 1;  // no sky, fog or occlusion
    Num tintStrength = kOne;
    u8 tint[3] = {255, 255, 255};
  };
  Outside outside;

  Pad pad;
  // The shared inputs of the tick: fingers, this screen's number and team, and the players.
  static constexpr int kMaxPlayers = 16;
  Touch touch;
  u8 screen = 0;
  u8 team = 0;
  PlayerSlot players[kMaxPlayers];
  u16 localPlayer = 0;
  // The 40 bytes of hearing shared by the screens of a match or replay: the microphone's
  // and then what the screen plays, each {i32 level, bass, mid, treble; u8 valid; 3 zero}.
  // The suite gives them for a plain tick and a timed step; null for re-stepped ticks.
  const u8* sharedInputs = nullptr;
  u8 listening = 0;  // set by the hearing kind while it listens

  // The played thing's block: who is played and steered, its look, its mover's state, its
  // camera and what movers stand on. It lives here so that a snapshot carries it.
  u32 padMoved = 0;         // the entity the pad moved this tick; the tick clears it as it starts
  u32 steered = 0;          // the steered character, chosen among characters with "control"
  u32 steeredTick = 0;      // the tick of the last steering switch
  u32 played = 0;           // the played entity, 0 none
  u32 followingCamera = 0;  // the camera that follows it, 0 none
  u8 playMode = kPlayNone;  // its preset
  u8 cameraSet = 0;         // the player camera's eye and target hold a value
  u8 grounded = 1;          // the mover stands on ground
  u8 jumping = 0;           // the present flight began with a jump
  u8 airTicks = 0;          // ticks since leaving the ground, stopping at 255
  u8 jumpBuffer = 0;        // ticks left of a remembered jump press
  Num lookYaw = 0;          // degrees
  Num lookPitch = 0;        // degrees, up positive
  Num heading = 0;          // the driving heading, degrees
  Num driveSpeed = 0;       // along the heading, m/s
  Num riseSpeed = 0;        // m/s, up positive
  Vec3 velocity;            // level, m/s; y kept 0
  Vec3 playerEye;           // the player camera's eye and target
  Vec3 playerTarget;
  Num duck = 0;    // the tactical crouch, 0..4096
  u8 ducked = 0;   // tactical: crouched in the air
  u8 stamina = 0;  // tactical: ticks left of jump fatigue
  // What each mover stood on in the tick before.
  player::Carriers carriers;

  const Library* library = nullptr;
  Arena* arena = nullptr;

  u32 problems = 0;  // refused or failed operations since load

  Nav* nav = nullptr;
  u32 navTick = 0;      // the tick the walk grid was last brought up to date
  u32 navPlanTick = 0;  // the tick of the last path plan
  rigid::World* rigid = nullptr;
  u8 drawing = 0;
  Blend* blend = nullptr;
  // The float cache: one entry for each afloat entity floated in a draw, serving every float
  // of it until the draw ends; a draw forgets every entry when it starts.
  struct FloatEntry {
    u32 id = 0;
    u32 tick = 0;
    Mat34 transform;
  };
  static constexpr int kFloatEntries = 8;
  mutable FloatEntry floats[kFloatEntries];
  mutable u32 floatNext = 0;  // the entry to overwrite next, modulo 8
  // The cut-outs' holds collected for one draw, in room the draw's arena gave: the held
  // entity, the cut-out holding it, and the world matrix at its part's tip.
  struct HeldItem {
    u32 held = 0;
    u32 holder = 0;
    Mat34 tip;
  };
  static constexpr int kMaxHeld = 16;
  HeldItem* held = nullptr;
  i32 heldCount = 0;

  u64 loadMark = 0;  // the arena position at load; snapshots start there
  i32 depth = 0;     // nesting of operations, ticks and calming

  Entity* slots = nullptr;
  i32 count = 0;  // slots used
  i32 capacity = 0;

  i32* index = nullptr;  // slot numbers by id, -1 empty; null when lookups scan
  u32 mask = 0;

  // A bit for every slot made of a kind with a step hook, one u64 a 64 slots, so that the tick
  // passes over the many entities that never step without looking at them. Taken from the
  // arena at load (so a snapshot carries it); null when there was no room, and the tick then
  // looks at every slot.
  u64* steppers = nullptr;

  // The ground grid's part of the block.
  const u8* groundMarks = nullptr;
  u8 groundValid = 0;
  u8 stepping = 0;
  // The ground cache, all taken from the arena on its first build and never given back.
  static constexpr int kGroundCells = 64;  // along each of x and z
  static constexpr int kGroundKindRuns = 4;
  i32* groundKinds = nullptr;  // slots in four runs, one a slot at most
  i32 groundKindCounts[kGroundKindRuns] = {};
  GroundPiece* groundPieces = nullptr;
  i32 groundPieceCapacity = 0;
  i32 groundPieceCount = 0;
  i32* groundSpill = nullptr;  // pieces tested at every query, one a piece at most
  i32 groundSpillCount = 0;
  i32* groundStarts = nullptr;  // kGroundCells squared plus one
  i32* groundEntries = nullptr;
  i32 groundEntryCapacity = 0;
  u8 groundGridOk = 0;
  u8 groundFailed = 0;  // no room: every query scans until the next load
  Num groundOriginX = 0, groundOriginZ = 0;
  Num groundCellX = 256, groundCellZ = 256;
  u32 groundBuiltTick = 0;

  // Giving way, kept from the last drawn frame: the groups shown then, ascending, and the
  // boxes of kept meshes by key, in vertex units.
  static constexpr int kMaxShownLast = 512;
  static constexpr int kBoxSlots = 256;
  struct MeshBox {
    u32 key = 0;
    i16 low[3] = {};
    i16 high[3] = {};
  };
  u32 shownLast[kMaxShownLast] = {};
  i32 shownLastCount = 0;
  MeshBox boxes[kBoxSlots];

  Body bodies[kMaxBodies];
  Body bodiesBefore[kMaxBodies];
  int bodyCount = 0;
  int bodyBeforeCount = 0;

  Tween tweens[kMaxTweens];
  int tweenCount = 0;
  // Running tweens of `rotation` or `turn`: exact after each tick's tweens, and never below
  // the true number between (a tween ended outside the tick may leave it high).
  int turnTweens = 0;

  // The entities that the scene's own machinery seeks among many it passes by, each group
  // listed in slot order: the lists are kept as slots are made and taken afresh whenever a
  // sought key is added to any entity (`soughtAdded`). A list may still hold an entity that
  // no longer belongs (every seeker checks again as it would have on a walk) but misses
  // none that does.
  enum Sought : u8 {
    kSoughtCameras,        // the kind "camera"
    kSoughtShots,          // the kind "shot"
    kSoughtConversations,  // the kind "conversation"
    kSoughtPanels,         // the kind "panel"
    kSoughtJoints,         // the kind "bone", or a `joint`
    kSoughtVehicles,       // a `drive` or a `dropped`
    kSoughtPlayers,        // a `player`
    kSoughtGroups,
  };
  struct Census {
    static constexpr int kMaxListed = 64;
    u64 taken = 0;                   // `soughtAdded` when the lists were last started afresh
    i32 walked = 0;                  // slots looked at since
    i32 listed[kSoughtGroups] = {};  // -1 once more belong than fit: every slot is sought
    i32 slots[kSoughtGroups][kMaxListed] = {};
  };
  mutable Census census;

  u32 sceneId = 0;

  // ---- The store ------------------------------------------------------------------------

  bool load(Arena& arena, const void* bytes, u64 size, const Library& library, const Moment& moment,
            u32 seed, int extra);
  // A new entity from a definition and its records (unaligned bytes are fine), or null.
  // Make hooks and the seed are the caller's.
  Entity* make(const EntityDef& def, const Prop* first);
  Entity* find(u32 id);
  const Entity* find(u32 id) const;
  void noteId(int slot);
  bool everHad(u32 id) const;
  void deleteOrphans();
  Entity* firstOf(u32 kind);
  // The first slot from `from` on that may hold a stepping entity, or `count` when none is
  // left.
  i32 nextStepper(i32 from) const;
  int entities() const;
  void pressFrom(u32 id);
  u64 snapshotBytes() const;
  bool snapshot(u8* buffer, u64 size) const;
  bool restore(const u8* buffer, u64 size);
  void calm();
  Vec3 occluder() const;
  // The first slot after `after` (-1 for the first) that may hold an entity of the group, or
  // -1 when none is left; every slot in turn while the property trace is installed, so that
  // a seeker's reads are reported as a walk of every entity would report them.
  i32 nextOf(Sought group, i32 after) const;
  // Brings the lists up to date with the slots and the keys added.
  void takeCensus() const;
  // Appends one framed call for the service when it fits whole.
  bool queueCall(const void* frame, u32 length);
  // True when a live entity names the asset.
  bool names(u32 name) const;

  // ---- Operations and tweens --------------------------------------------------------------

  bool apply(const void* bytes, u64 size);
  bool set(u32 id, u32 key, const Num* values, int count);
  bool tween(u32 id, u32 key, const Num* values, int count, u16 ticks, u8 ease);
  bool setText(u32 id, u32 key, const char* text);
  bool setName(u32 id, u32 key, u32 name);
  bool moreRoom(Entity& e, const Prop& record);
  bool append(Entity& e, const Prop& record);
  void stepTweens();
  // One operation of a checked message, one record of a set, one record of a tween.
  bool applyOne(const SpaceOp& op, const u8* records);
  bool setRecord(Entity& e, const Prop& record);
  bool startTween(Entity& e, const Prop& record, u8 ease, u16 ticks);

  // ---- The tick and its outputs --------------------------------------------------------------

  void step(const Pad& pad, u16 pressed, const Moment& moment);
  void steppingForTests(bool on);
  Quat turnOf(const Entity& e) const;
  bool within(const Entity& e, u32 id) const;
  bool cue(u32 name, Num loudness, const Vec3* where);
  bool cue(const Saying& saying, Num loudness, const Vec3* where);
  bool emit(const sound::MidiEvent& e);
  bool noteFor(u16 target, u8 channel, u8 note, u8 velocity, u32 ticks);
  void raiseCue(u32 name);
  bool cueHeard(u32 name) const;

  // ---- Placement ------------------------------------------------------------------------------
  // Every kind that needs a world position calls `placed`; the ground and ray queries and the
  // picture call `placedAsStepped` and hold and float by themselves; the suite keeps
  // placements for blending.

  // True and out set when the entity is placed. While the scene draws, a cut-out's hold or the
  // water it floats on may move it too. On false, out holds a partial result.
  bool placed(const Entity& e, Mat34& out) const;
  // As `placed`, without holding and floating: the placement the scene steps with.
  bool placedAsStepped(const Entity& e, Mat34& out) const;
  // The entity's own placement in its parent's terms: `at`, the turn, its joint and `scale`,
  // eased from the blend's kept placement while the scene draws after a jump.
  Mat34 localOf(const Entity& e) const;
  // With a `pin` of two values, m becomes the pin frame times m: x right, y up and z toward
  // the eye, in metres, at that point of the screen.
  bool pinned(const Entity& e, Mat34& m) const;
  // The world placement turned toward the eye, `upright` about y or `square` on to the screen.
  Mat34 facingCamera(const Entity& e, const Mat34& placement) const;
  // What lies `depth` in front of a facing thing pulled toward the eye in proportion to its
  // distance, at most a quarter of the way, so close layers never flicker through each other.
  static Mat34 layeredToward(Vec3 eye, Num near, const Mat34& m, Num depth);
  // True when the entity has a `faceCamera` property of any type or value.
  bool facesCamera(const Entity& e) const;
  // m with the float of the entity, or its nearest afloat ancestor, on the water under it.
  void floatOn(const Entity& e, Mat34& m) const;
  // The blend record the scene draws with now, or null when it does not apply.
  const Blend* blending() const;
  // Fills the record's kept placements (its records and capacity set by the caller).
  void keepForBlend(Blend& b) const;
  void forgetFloats() const;
  // When a cut-out's part holds the entity or an ancestor, out becomes the part's tip times
  // the entity's own placements up to the held ancestor, and the result is true.
  bool heldBy(const Entity& e, Mat34& out) const;
  // Empties the held list, then collects the holds of every made cut-out into room taken
  // from the draw's arena, at most 16.
  void holdAll(Arena& arena);

  // ---- Drawing ---------------------------------------------------------------------------------

  // One drawn entity of a giving-way group: the group entity's id and the instances the
  // entity added.
  struct GivingWayRange {
    u32 id = 0;
    u16 first = 0;
    u16 end = 0;
  };
  static constexpr int kMaxGivingWayRanges = 2048;

  // Every live entity with a draw hook into the frame, placed, lit and giving way; the
  // detail level (0 low, 1 middle, 2 high) is handed to every hook.
  void draw(Frame& frame, Arena& arena, int detail);
  // When the outside view is on, the eye and its view settings come from it, and from a
  // given frame its camera and a plain picture grading.
  void seeFromOutside(Frame* frame);
  // Hides the groups that would cover a higher-ranked one on the screen.
  void giveWay(Frame& frame, Arena& arena, GivingWayRange* ranges, int count);
  // The instance's mesh box in vertex units, from its vertices or the box cache.
  bool boxOf(const Instance& instance, i16* low, i16* high);

  // ---- Ground -----------------------------------------------------------------------------
  // The highest surface over p not above p.y + reach: the floor at 0, ground shapes, then the
  // solid kinds' providers. While stepping it answers from a cache rebuilt once a tick.

  Num groundAt(Vec3 p, Num reach, bool* blocked, Num clearance, Vec3* normal, u32* piece,
               u32 exclude);
  // True for a live shape standing as ground whose shape is a box or a plane, with its half
  // sizes and box flag in piece (its placement is the caller's).
  bool groundShape(const Entity& e, GroundPiece& piece) const;
  // The same answer from the live entities, without the cache.
  Num groundAtScan(Vec3 p, Num reach, bool* blocked, Num clearance, Vec3* normal, u32* piece,
                   u32 exclude) const;
  // One solid entity's provider, as the cache's kind runs ask it.
  void solidGround(const Entity& e, bool solid, Vec3 p, Num top, Num clearance, Num& height,
                   bool* blocked, Vec3* normal, u32* piece) const;
  bool buildGround();
  void gridGround();
  // Marks the entity and its ancestors as shaping the ground, once the marks exist.
  void markGround(const Entity& e);
  // Empties the cache without giving back its memory, as a fresh load does.
  void forgetGround();
  // Enters a round body for this tick; it is seen in the next.
  void body(u32 id, Vec3 at, Num radius, Num height);
  // True when the move from -> to runs into a body of last tick; at gets its x, 0, z.
  bool bumps(u32 self, Vec3 from, Vec3 to, Num radius, Vec3* at) const;

  // ---- Rays and picks -----------------------------------------------------------------------

  // The nearest solid entity along the line within most, 0 for none.
  u32 ray(Vec3 from, Vec3 direction, Num most, u32 exclude, Num* distance, Vec3* at,
          int* part) const;
  // The line from the eye through a screen point (x, y from -4096 to 4096, y up).
  void screenRay(Num x, Num y, Num aspect, Vec3& origin, Vec3& direction) const;
  // The point of a terrain under a screen point.
  bool groundAt(Num x, Num y, Num aspect, Vec3& at) const;
  // The nearest pickable entity under a screen point, with its ancestors.
  bool pick(Num x, Num y, Num aspect, Pick& p) const;
  // True when the played thing turns the view with the mouse.
  bool takesMouse() const;

  // ---- Camera moves ---------------------------------------------------------------------------
  // Both move the first live camera through set operations; true when each was applied.

  bool orbit(Num yawBy, Num pitchBy, Num zoom, Num panX, Num panY, Num pitchMin, Num pitchMax,
             Num nearest);
  bool fly(Num yawBy, Num pitchBy, Num ahead, Num strafe, Num rise, Num pitchMin, Num pitchMax,
           Num walk);
};

// The tick calls it once for each entity that steps, so it is inline.
inline i32 Space::nextStepper(i32 from) const {
  if (steppers == nullptr) return from < count ? from : count;
  for (i32 at = from; at < count; at = (at | 63) + 1) {
    const u64 bits = steppers[at >> 6] >> (at & 63);
    if (bits != 0) {
      const i32 slot = at + std::countr_zero(bits);
      return slot < count ? slot : count;
    }
  }
  return count;
}

}  // namespace vk
