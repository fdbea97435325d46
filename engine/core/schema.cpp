// The property schema's rows: the 71 kinds with their categories and the 97 properties every
// kind takes. Each kind's own property rows live beside the kind and are pointed at by its
// row here once the kind is built; until then a kind row has none.
#include "engine/core/schema.h"

#include <string_view>

#include "engine/art/cutout_kind.h"
#include "engine/art/drawing_kind.h"
#include "engine/characters/character.h"
#include "engine/characters/emitter.h"
#include "engine/characters/reactive.h"
#include "engine/core/hash.h"
#include "engine/games/doors.h"
#include "engine/games/hud.h"
#include "engine/games/kinds.h"
#include "engine/look/cameras.h"
#include "engine/look/cat.h"
#include "engine/look/images.h"
#include "engine/look/lights.h"
#include "engine/look/meshes.h"
#include "engine/look/score_air.h"
#include "engine/look/shapes.h"
#include "engine/look/sky.h"
#include "engine/look/splats.h"
#include "engine/physics/bones.h"
#include "engine/physics/rigid_kind.h"
#include "engine/script/script.h"
#include "engine/sculpt/clay.h"
#include "engine/sculpt/sculpt.h"
#include "engine/shapes/assembly.h"
#include "engine/shapes/build.h"
#include "engine/shapes/hull.h"
#include "engine/sound/music_schema.h"
#include "engine/suite/kinds.h"
#include "engine/words/caption.h"
#include "engine/words/conversation.h"
#include "engine/words/graphic.h"
#include "engine/words/head.h"
#include "engine/words/mark.h"
#include "engine/words/menu.h"
#include "engine/words/qr.h"
#include "engine/words/ribbon.h"
#include "engine/words/text.h"
#include "engine/words/ui_panel.h"
#include "engine/words/ui_paths.h"
#include "engine/world/generate.h"
#include "engine/world/layout_kind.h"
#include "engine/world/line_kind.h"
#include "engine/world/terrain.h"

namespace vk::schema {

// Kinds in the order tools list them, grouped so that each category's rows lie together. A row of
// only a name and a category leaves its help, property pointer and count to KindRow's own
// defaults, as for group, links, controls, together, control, station, media and radio. A row
// named through `.data()` passes a pointer to that container's first property row. `find` and
// `names` both walk this table front to back and stop at the first match, so a name given twice
// would only ever reach its earlier row.
constexpr KindRow kKinds[kKindCount] = {
    {"panel", "Interface", kPanelHelp, kPanel, kPanelRows},
    {"field", "Interface", kFieldHelp, kField, kFieldRows},
    {"label", "Interface", kLabelHelp, kLabel, kLabelRows},
    {"picture", "Interface", kPictureHelp, kPicture, kPictureRows},
    {"path", "Interface", kPathHelp, kPath, kPathRows},
    {"chart", "Interface", kChartHelp, kChart, kChartRows},
    {"group", "Building blocks"},
    {"shape", "Building blocks", kShapeHelp, kShape.data(), kShapeRows},
    {"build", "Building blocks", "", kBuild.data(), kBuildRows},
    {"clay", "Building blocks", kClayHelp, kClay.data(), kClayRows},
    {"sculpt", "Building blocks", kSculptHelp, kSculpt.data(), kSculptRows},
    {"generate", "Building blocks", kGenerateHelp, kGenerate.data(), kGenerateRows},
    {"layout", "Building blocks", kLayoutHelp, kLayout.data(), kLayoutRows},
    {"terrain", "Building blocks", kTerrainHelp, kTerrain.data(), kTerrainRows},
    {"line", "Building blocks", kLineHelp, kLine.data(), kLineRows},
    {"hard-surface", "Building blocks", kHullHelp, kHull.data(), kHullRows},
    {"assembly", "Building blocks", "", kAssembly, kAssemblyRows},
    {"material", "Building blocks", kMaterialHelp, kMaterial, kMaterialRows},
    {"image", "Building blocks", kImageHelp, kImage, kImageRows},
    {"camera", "Seeing and lighting", kCameraHelp, kCamera, kCameraRows},
    {"shot", "Seeing and lighting", kShotHelp, kShot, kShotRows},
    {"backdrop", "Seeing and lighting", kBackdropHelp, kBackdrop, kBackdropRows},
    {"lamp", "Seeing and lighting", kLampHelp, kLamp, kLampRows},
    {"light", "Seeing and lighting", kLightHelp, kLight, kLightRows},
    {"links", "Seeing and lighting"},
    {"controls", "Seeing and lighting"},
    {"graphic", "Words and screens", kGraphicHelp, kGraphicProps, kGraphicRows},
    {"caption", "Words and screens", kCaptionHelp, kCaptionProps, kCaptionRows},
    {"text", "Words and screens", kTextHelp, kText, kTextRows},
    {"mark", "Words and screens", kMarkHelp, kMark, kMarkRows},
    {"ribbon", "Words and screens", kRibbonHelp, kRibbon, kRibbonRows},
    {"menu", "Words and screens", kMenuHelp, kMenu, kMenuRows},
    {"qr", "Words and screens", kQrHelp, kQr, kQrRows},
    {"mesh", "Things in the world", kMeshHelp, kMesh, kMeshRows},
    {"splat", "Things in the world", kSplatHelp, kSplat, kSplatRows},
    {"cat", "Things in the world", kCatHelp, kCat, kCatRows},
    {"sky", "Things in the world", kSkyHelp, kSky, kSkyRows},
    {"head", "Things in the world", kHeadHelp, kHead, kHeadRows},
    {"conversation", "Things in the world", kConversationHelp, kConversation, kConversationRows},
    {"cutout", "Things in the world", kCutoutHelp, kCutoutProps, kCutoutRows},
    {"drawing", "Things in the world", kDrawingHelp, kDrawingProps, kDrawingRows},
    {"character", "Things in the world", kCharacterHelp, kCharacter, kCharacterRows},
    {"bone", "Things in the world", kBoneHelp, kBone, kBoneRows},
    {"together", "Things in the world"},
    {"drive", "Things in the world", kDriveHelp, kDrive, kDriveRows},
    {"when", "Things in the world", kWhenHelp, kWhen, kWhenRows},
    {"script", "Things in the world", kScriptHelp, kScript, kScriptRows},
    {"rigid", "Things in the world", kRigidHelp, kRigid.data(), kRigidRows},
    {"body", "Things in the world", kBodyHelp, kBody, kBodyRows},
    {"control", "Things in the world"},
    {"emitter", "Things in the world", kEmitterHelp, kEmitter, kEmitterRows},
    {"ride", "Things in the world", kRideHelp, kRide, kRideRows},
    {"score", "Sound", kScoreHelp, kScore, kScoreRows},
    {"sequence", "Sound", kSequenceHelp, kSequence, kSequenceRows},
    {"track", "Sound", kTrackHelp, kTrack, kTrackRows},
    {"effect", "Sound", kEffectHelp, kEffect, kEffectRows},
    {"bus", "Sound", kBusHelp, kBus, kBusRows},
    {"mapping", "Sound", kMappingHelp, kMapping, kMappingRows},
    {"air", "Sound", kAirHelp, kAir, kAirRows},
    {"tempo", "Sound", kTempoHelp, kTempo, kTempoRows},
    {"hearing", "Sound", kHearingHelp, kHearing, kHearingRows},
    {"station", "Sound"},
    {"media", "Sound"},
    {"radio", "Sound"},
    {"health", "Pieces for games", kHealthHelp, kHealth, kHealthRows},
    {"pickup", "Pieces for games", kPickupHelp, kPickup, kPickupRows},
    {"door", "Pieces for games", kDoorHelp, kDoor, kDoorRows},
    {"zone", "Pieces for games", kZoneHelp, kZone, kZoneRows},
    {"spawner", "Pieces for games", kSpawnerHelp, kSpawner, kSpawnerRows},
    {"hud", "Pieces for games", kHudHelp, kHud, kHudRows},
    {"tile", "The wall", kTileHelp, kTile, kTileRows},
};

// Each row: name, type, fixed count, group size, choices, default, help.
constexpr PropRow kCommon[kCommonCount] = {
    // Where an entity is and how it is turned, sized, shown and hit.
    {"at", kTypeVector, 0, 0, "", "[0, 0, 0]",
     "Where the entity stands, in metres, in its parent's terms (the scene's when it has no "
     "parent): x, y up, z. Fewer than three values count as none, and the entity sits at its "
     "parent's origin."},
    {"turn", kTypeNumbers, 0, 0, "", "[0, 0, 0]",
     "How the entity is turned, in degrees: yaw about the up axis, then pitch, then roll, as many "
     "as are given. Used when there is no four-value rotation; without either the entity takes "
     "its facing and tilt."},
    {"rotation", kTypeNumbers, 4, 0, "", "",
     "How the entity is turned, as a quaternion [x, y, z, w], made unit length before use; it "
     "wins over turn. With fewer than four values it is ignored. Vehicles and bodies write it as "
     "they move."},
    {"scale", kTypeNumbers, 0, 0, "", "1",
     "Scales the entity and everything inside it: one value (or two) scales all three axes "
     "alike, three scale x, y and z apiece. The entity's own position is not scaled. Without it, "
     "1."},
    {"hidden", kTypeFlag, 0, 0, "", "0",
     "On (1) hides the entity and everything inside it: they are not placed, drawn or hit. Off "
     "without it."},
    {"turnTo", kTypeVector, 0, 0, "", "",
     "A second turn, in degrees (yaw, pitch, roll), that the entity swings to and back from once "
     "every beat. Without a beat above 0 it does nothing."},
    {"beat", kTypeNumber, 0, 0, "", "0",
     "Seconds of one swing from turn to turnTo and back; the entity is at turnTo half way "
     "through. 0 or absent: no swing."},
    {"facing", kTypeNumber, 0, 0, "", "0",
     "Heading in degrees about the up axis, used when the entity has neither rotation nor turn. "
     "0 keeps its own +z."},
    {"faceCamera", kTypeChoice, 0, 0, "upright|square", "",
     "Keeps the entity, and what is inside it, turned toward the eye: upright turns it about the "
     "up axis only, square lays it flat to the screen. What lies in front of it along its z is "
     "drawn nearer the eye so that close layers never flicker. Without it the entity keeps its "
     "own turn."},
    {"sizeFrom", kTypeNumber, 0, 0, "", "0",
     "Metres from the eye beyond which an entity facing the camera grows with distance, keeping "
     "the size on the screen it has there. 0 or absent: it keeps its real size."},
    {"seenWithin", kTypeNumber, 0, 0, "", "0",
     "Metres from the eye beyond which the entity is not placed or drawn; an entity without it "
     "takes the nearest one of its ancestors. 0 or absent: seen at any distance."},
    {"giveWay", kTypeNumber, 0, 0, "", "",
     "A priority: where what this entity and its children draw would cover on the screen what "
     "another giving-way entity of a higher number draws, it is left out of that frame, as the "
     "labels of a map give way. At equal numbers the one shown in the last frame stays, then the "
     "nearer. Entities without it are drawn whatever lies over them."},
    {"afloat", kTypeFlag, 0, 0, "", "0",
     "On (1) floats the entity on the water of the terrain under it: it rises, falls and rocks "
     "with the waves as it is drawn. Off without it."},
    {"heel", kTypeNumber, 0, 0, "", "0",
     "Degrees an afloat entity leans over in the wind. 0 or absent: it does not lean."},
    {"pin", kTypeNumbers, 2, 0, "", "",
     "Pins the entity to the screen at [x, y], from -2 to 2 in half widths and half heights of "
     "the view (0, 0 the centre); its own at is then in metres right, up and toward the eye. "
     "Pinned things are never hit by rays. Without two values it is not pinned."},
    {"tilt", kTypeNumber, 0, 0, "", "0",
     "Pitch in degrees, used with facing when the entity has neither rotation nor turn."},
    {"overlay", kTypeFlag, 0, 0, "", "0",
     "With a pin, on (1) draws the entity small, 0.32 m in front of the eye and over everything, "
     "at the same size on the screen. Off without it."},
    {"solid", kTypeFlag, 0, 0, "", "1",
     "Off (0) lets rays, the ground and walkers pass through the entity's surfaces; it can still "
     "be picked. On without it."},

    // The played thing.
    {"player", kTypeChoice, 0, 0, "first-person|third-person|platformer|top-down|driving|tactical",
     "",
     "Makes the entity the played thing with that control preset: the pad moves it, the camera "
     "follows it and a phone shows the sticks for it. Without it the entity is not played."},
    {"moveSpeed", kTypeNumber, 0, 0, "", "4.5 (driving: 14; tactical: 6.35)",
     "Metres a second at which a played thing that is not a character moves with the stick "
     "pushed all the way."},
    {"jumpHeight", kTypeNumber, 0, 0, "",
     "1 (platformer: 1.4; tactical: 1.143; a character: half its hip height, 1.4 times that as a "
     "platformer)",
     "Metres a held jump rises."},
    {"airControl", kTypeNumber, 0, 0, "", "0.3 (platformer: 0.6)",
     "How much a played thing is steered while in the air, 0 to 1."},
    {"lookSpeed", kTypeNumber, 0, 0, "", "140",
     "Degrees a second the look turns with the right stick pushed all the way."},
    {"cameraDistance", kTypeNumber, 0, 0, "", "the preset's",
     "Metres the player camera keeps from the played thing; 0 or absent: the preset's own "
     "distance."},
    {"eyeHeight", kTypeNumber, 0, 0, "", "its eyes (a thing: 1.6; tactical: 1.626)",
     "Metres of the first-person eye above the played thing's feet."},
    {"sensitivity", kTypeNumber, 0, 0, "", "2.5",
     "Tactical preset: how far the pointer turns the view; one point of pointer movement turns "
     "it 0.022 degrees times this."},
    {"playerCamera", kTypeChoice, 0, 0, "follow|none", "follow",
     "follow lets the scene's camera follow the played thing; none leaves the scene's own "
     "cameras in charge."},
    {"steepest", kTypeNumber, 0, 0, "", "50",
     "The steepest slope, in degrees, that the played thing walks up; 89 or more: any."},

    // Joints.
    {"joint", kTypeChoice, 0, 0, "fixed|hinge|slider|ball|wheel", "",
     "Joins the entity to its parent where its at and turn put it: fixed holds it, hinge and "
     "wheel turn it about axis, slider slides it along axis, ball turns it about axis and across "
     "it. A motor, a spring, an aim or a script moves it. Without it the entity is not jointed."},
    {"axis", kTypeVector, 0, 0, "", "[0, 1, 0] (a wheel's: [1, 0, 0])",
     "The joint's axis, in the terms its at and turn put it in; [0, 1, 0] turns +z toward +x."},
    {"limits", kTypeNumbers, 2, 0, "", "",
     "[least, most] the joint may go: degrees, a slider's metres, a ball's both ways alike. "
     "Wheels have none. Without it the joint is free."},
    {"motor", kTypeChoice, 0, 0, "speed|angle", "",
     "speed turns the joint at goal units a second; angle moves it to goal and holds it there, "
     "no faster than motorSpeed. Without it only a spring, an aim or a script moves the joint."},
    {"goal", kTypeNumber, 0, 0, "", "0",
     "The motor's speed or angle, or where the spring pulls when there is no motor: degrees, a "
     "slider's metres; a ball takes two angles."},
    {"strength", kTypeNumber, 0, 0, "", "720 (a slider's: 8)",
     "How quickly the motor changes the joint's speed, units a second per second."},
    {"motorSpeed", kTypeNumber, 0, 0, "", "180 (a slider's: 1)",
     "An angle motor's fastest speed, units a second."},
    {"spring", kTypeNumber, 0, 0, "", "0",
     "Pull back toward the goal for each unit off, a second per second: 60 is springy, 400 "
     "stiff. 0: no spring."},
    {"damping", kTypeNumber, 0, 0, "", "0",
     "Share of the joint's speed lost each second; 4 settles a spring quickly. 0: none."},
    {"jointAt", kTypeNumber, 0, 0, "", "0",
     "Where the joint is now (degrees or metres; a ball's two angles), written every tick by the "
     "joint step. Set it to put the joint there."},
    {"jointSpeed", kTypeNumber, 0, 0, "", "0",
     "How fast the joint moves now, units a second, written every tick by the joint step."},
    {"aim", kTypePoint, 0, 0, "", "",
     "A point [x, y, z], an entity id or the word camera: the joint turns so that its forward "
     "points there. Without it nothing is aimed."},
    {"forward", kTypeVector, 0, 0, "", "[0, 0, 1]",
     "Which way the entity points in its own terms: what an aimed joint points, and the way a "
     "vehicle drives (its heading from +z toward +x)."},
    {"pivot", kTypeVector, 0, 0, "", "",
     "The point, in the entity's own terms, that its joint turns about. Without it, its "
     "origin."},

    // Vehicles: what they are and how they are tuned.
    {"drive", kTypeChoice, 0, 0, "wheels|flight|thrust|hover|tracks|walker", "",
     "Makes the entity a vehicle of that type, built of the entities under it that have a role: "
     "wheels spring over the ground, flight flies on its wings, thrust is pushed six ways, hover "
     "floats on pads, tracks turn in place, walker steps on legs. Any other word: no vehicle."},
    {"mass", kTypeNumber, 0, 0, "",
     "1200 (flight: 1000; thrust: 4000; hover: 1200; tracks: 6000; walker: 8000)",
     "The vehicle's mass in kilograms, at least 1."},
    {"centreOfMass", kTypeVector, 0, 0, "", "",
     "The vehicle's centre of mass in its own terms, metres. Without it, its origin."},
    {"topSpeed", kTypeNumber, 0, 0, "",
     "30 (flight: 70; thrust: 40; hover: 24; tracks: 12; walker: 2.5)",
     "The vehicle's top speed, metres a second, at least 0.5."},
    {"power", kTypeNumber, 0, 0, "", "8 (flight: 9; thrust: 10; hover: 8; tracks: 4; walker: 1.5)",
     "How hard the vehicle speeds up, metres a second per second."},
    {"brakes", kTypeNumber, 0, 0, "", "12",
     "How hard the vehicle's brakes slow it, metres a second per second."},
    {"turnRate", kTypeNumber, 0, 0, "", "60 (thrust: 70; hover: 90; tracks: 50; walker: 45)",
     "Degrees a second the vehicle turns."},
    {"grip", kTypeNumbers, 2, 0, "", "[1.2, 1]",
     "The grip of the ground [along, across] the wheels. Tracks: 1.4 both ways; flight: 0.8 "
     "across."},
    {"steering", kTypeNumber, 0, 0, "", "32",
     "The largest angle the steering wheels turn, degrees, at most 70."},
    {"suspension", kTypeNumbers, 3, 0, "", "[1.6, 0.5, 0.3]",
     "The springs: [bounces a second, 0.3 to 6; damping, 0 to 2; travel in metres, 0.02 to 4]. "
     "Other types have their own defaults; a hover's travel is twice its hoverHeight."},
    {"footprint", kTypeNumbers, 2, 0, "", "[2, 4]",
     "[width, length] in metres of the four corners the vehicle stands on when it has no wheels "
     "or skids, each at least 0.2."},
    {"takeoffSpeed", kTypeNumber, 0, 0, "", "28",
     "Flight: the airspeed, metres a second, at which it lifts off, 3 to 200."},
    {"stallAngle", kTypeNumber, 0, 0, "", "15",
     "Flight: the angle of the wings to the air, degrees, past which they stall, 4 to 40."},
    {"rates", kTypeNumbers, 3, 0, "", "[120, 60, 30]",
     "Flight and thrust: how fast it rolls, pitches and yaws, degrees a second."},
    {"newtonian", kTypeFlag, 0, 0, "", "0",
     "Thrust: on (1) nothing slows the craft, as in space; off, it is damped to its top "
     "speed."},
    {"falls", kTypeNumber, 0, 0, "", "9.8 (thrust: 0)",
     "Gravity on the vehicle, metres a second per second."},
    {"boostBy", kTypeNumber, 0, 0, "", "2", "How much a boost multiplies by, at least 1."},
    {"hoverHeight", kTypeNumber, 0, 0, "", "0.8",
     "Hover: how high its pads float over the ground or water, metres, 0.1 to 20."},
    {"stride", kTypeNumber, 0, 0, "", "1.4", "Walker: the length of a step, metres, 0.2 to 8."},
    {"stepHeight", kTypeNumber, 0, 0, "", "0.35",
     "Walker: how high a foot lifts over its path, metres, 0.02 to 3."},
    {"stepTime", kTypeNumber, 0, 0, "", "0.5", "Walker: seconds a step takes, 0.15 to 3."},
    {"kneeWay", kTypeVector, 0, 0, "", "",
     "Walker: which way the knees bend, in the vehicle's terms. Without it, forward "
     "[0, 0, 1]."},
    {"driveView", kTypeChoice, 0, 0, "behind|cockpit", "behind",
     "Where the player camera sits while the vehicle is played: behind it, or in its cockpit."},

    // Vehicle controls: the pad writes them while the vehicle is played; a scene or a script
    // may set them otherwise.
    {"throttle", kTypeNumber, 0, 0, "", "0",
     "The vehicle's throttle, -1 to 1; flight: its lever, 0 to 1."},
    {"steer", kTypeNumber, 0, 0, "", "0", "The vehicle's steering, -1 to 1."},
    {"brake", kTypeNumber, 0, 0, "", "0", "How hard the vehicle brakes, 0 to 1."},
    {"handbrake", kTypeFlag, 0, 0, "", "0",
     "The handbrake, on or off, read when the vehicle is not played."},
    {"climb", kTypeNumber, 0, 0, "", "0", "Flight and thrust: climbing, -1 to 1."},
    {"strafe", kTypeNumber, 0, 0, "", "0",
     "Flight and thrust: moving sideways, -1 to 1 (flight: the rudder)."},
    {"roll", kTypeNumber, 0, 0, "", "0", "Thrust: rolling, -1 to 1."},
    {"ascend", kTypeNumber, 0, 0, "", "0", "Thrust: rising and sinking, -1 to 1."},
    {"boost", kTypeFlag, 0, 0, "", "0", "Boost, on or off; boostBy says how strong it is."},
    {"stage", kTypeNumber, 0, 0, "", "0 (a stage part: 1)",
     "On a vehicle: how many stages are gone. On a stage part: which stage it is, 1 the first to "
     "go."},

    // What the screen writes on a vehicle every tick.
    {"motion", kTypeVector, 0, 0, "", "",
     "The vehicle's velocity, metres a second in world terms. Said in a scene, it starts the "
     "vehicle moving."},
    {"angular", kTypeVector, 0, 0, "", "",
     "How fast the vehicle turns about its own x, y and z, degrees a second."},
    {"attitude", kTypeVector, 0, 0, "", "", "The vehicle's [yaw, pitch, roll], degrees."},
    {"going", kTypeNumber, 0, 0, "", "0", "The vehicle's speed forward, metres a second."},
    {"touching", kTypeWhole, 0, 0, "", "0",
     "How many of the vehicle's wheels or pads are on the ground."},
    {"stalled", kTypeFlag, 0, 0, "", "0", "Flight: on while the wings are stalled."},
    {"weighs", kTypeNumber, 0, 0, "", "", "Thrust: the craft's mass now, kilograms, as stages go."},
    {"driver", kTypeEntity, 0, 0, "", "",
     "Who sits in the vehicle's seat: carried there every tick, and shown only when the seat is "
     "seen. 0 or absent: nobody."},
    {"seated", kTypeEntity, 0, 0, "", "",
     "On a character: the vehicle it sits in. 0 or absent: none."},

    // A vehicle's parts.
    {"role", kTypeChoice, 0, 0, "wheel|skid|leg|thruster|seat|stage|torso", "",
     "What the entity is to the nearest vehicle above it: a wheel, a skid, a walker's leg, a "
     "thruster, the seat, a stage to let go, or a walker's torso. Any other word: no part."},
    {"wheelRadius", kTypeNumber, 0, 0, "", "0.35 (a skid: 0.05)",
     "A wheel's radius, metres, at least 0.02."},
    {"steers", kTypeNumber, 0, 0, "", "",
     "How much a wheel steers, -1 to 1. Without it the vehicle chooses: a front wheel steers, the "
     "others do not."},
    {"driven", kTypeFlag, 0, 0, "", "0",
     "On (1) the engine drives the wheel. Without it the vehicle chooses: back wheels, and every "
     "wheel of tracks, are driven."},
    {"seen", kTypeFlag, 0, 0, "", "0",
     "A seat: on (1) shows whoever sits in it; off hides the driver."},
    {"mount", kTypeVector, 0, 0, "", "",
     "A wheel's rest point in the vehicle's terms, written from its at on the first tick."},
    {"compression", kTypeNumber, 0, 0, "", "",
     "A wheel's spring compression in metres, written every tick; a hover's height under its "
     "own; on a vehicle standing on its footprint, one value a corner."},
    {"home", kTypeVector, 0, 0, "", "",
     "A walker's leg: where its foot rests, in the walker's terms; worked out and written once "
     "when absent."},
    {"foot", kTypeVector, 0, 0, "", "", "A walker's leg: where its foot is now, in world terms."},
    {"stepFrom", kTypeVector, 0, 0, "", "",
     "A walker's leg: where its present step began, in world terms."},
    {"stepping", kTypeNumber, 0, 0, "", "0",
     "A walker's leg: 0 while its foot is planted, else how far through its step, 0 to 1."},
    {"firing", kTypeNumber, 0, 0, "", "0", "A thruster: how hard it fires, 0 to 1."},
    {"dropped", kTypeVector, 0, 0, "", "",
     "A stage that was let go: its velocity as it falls, metres a second; [0, 0, 0] once it lies "
     "on the ground."},
};

// Hands out the whole kind table. `count` is always set to kKindCount, whatever it held before,
// and the pointer is to a constant namespace-scope array of static storage. Callers may therefore
// keep it and index rows 0 to count - 1 without copying, and no call can change what they read.
const KindRow* kinds(int& count) {
  count = kKindCount;
  // The array decays to a pointer to its first row. The table is constexpr, so the rows are ready
  // before any caller runs and need no setup call first.
  return kKinds;
}

// Gives the properties every kind takes, in the same way `kinds` gives the kinds. The fixed count
// is 4 for rotation, 3 for suspension and rates, 2 for pin, limits, grip and footprint, and 0
// everywhere else; every group size is 0. Choices are one string with the words split by '|', as
// "follow|none" for playerCamera. Several defaults are prose with per-preset variants, such as
// "4.5 (driving: 14; tactical: 6.35)", rather than one literal value.
const PropRow* common(int& count) {
  count = kCommonCount;
  // Like the kind table, this is constant static storage, so the pointer stays good for the life
  // of the program.
  return kCommon;
}

// Names are compared and hashed afresh on each call: the schema is read by tools and the
// script runtime, never in a tick's hot path.
const KindRow* find(const char* name) {
  // A string_view may not be built from a null pointer, so a null name finds nothing before any
  // conversion is tried.
  if (!name) return nullptr;
  // The wanted name is measured once here. Each row's name is measured again at each comparison, a
  // cost the tools and the script runtime can bear.
  const std::string_view wanted = name;
  // Front to back over every row: an absent name costs one comparison per kind, and a present one
  // stops at its own row.
  for (const KindRow& row : kKinds) {
    // An exact, case-sensitive byte match. "Shape", or "shape" with a trailing space, gives null.
    // "hull" also gives null, although the ray code matches a "hull" kind alongside
    // "hard-surface"; only "hard-surface" has a row here.
    if (wanted == row.name) return &row;
  }
  // No row bears that name; callers must check for null before reading the row.
  return nullptr;
}

// Answers whether property hash `property`, on an entity of kind hash `kind`, holds name hashes
// rather than numbers or text. It is true only when that kind's own rows give the property type
// kTypeChoice or kTypeNames. Both arguments are compared with fnv1a of the row names, so an
// entity's `kind` and a record's `key`, both name hashes, can be passed if the engine hashes names
// in the same way.
bool names(u32 kind, u32 property) {
  // Rows are hashed afresh on every call: one fnv1a per kind until the kind matches, then one per
  // property row of that kind. Nothing is cached between calls.
  for (const KindRow& row : kKinds) {
    // Kinds of any other hash are passed over without looking at their rows.
    if (fnv1a(row.name) != kind) continue;
    // A null `rows` ends the loop before any index is read, so a kind without a property pointer
    // answers false. A count of 0 or less does the same.
    for (int i = 0; row.rows && i < row.count; ++i) {
      // Only the kind's own rows are searched; kCommon is never consulted. So
      // names(fnv1a("shape"), fnv1a("player")) is false, even though player is a choice among the
      // common rows, unless the shape kind's own rows also list a player property.
      const PropRow& prop = row.rows[i];
      if (fnv1a(prop.name) == property) {
        // The first row with that hash decides; a second row of the same name further down is
        // never read. Every other type answers false: numbers, flags, wholes, vectors, points,
        // entities and text.
        return prop.type == kTypeChoice || prop.type == kTypeNames;
      }
    }
    // The first kind whose name hashes to `kind` ends the search, whether or not it had the
    // property. A later row that collides on the same hash is therefore never looked at.
    return false;
  }
  // No kind has that hash, as with the hash of "hull", which has no row here; the answer is then
  // false.
  return false;
}

}  // namespace vk::schema
