// The fox mascot on the empty area of the desktop: a small software-rendered
// figure (desktop/fox/model.h) shown as a texture. It follows the pointer with
// its eyes, hops when clicked (every fifth click a star), enjoys being stroked,
// can be dragged elsewhere (the place is kept in the theme's `fox_offset`),
// plays short idle actions on random timers paced by `fox_energy`, falls asleep
// after 55 s without input and greets new messages and incoming calls with a
// speech bubble.
//
// [SECTION] State
// [SECTION] Behaviour                  (mascot.cpp: pure, clock and input passed in)
// [SECTION] Render key                 (mascot.cpp)
// [SECTION] The frame on the GUI       (mascot_paint.cpp)
//
// The behaviour is a pure step over FoxState: the time, the pointer and the
// random source all come from outside, so it runs the same under a test's
// script as under the GUI. Only fox_mascot talks to the GUI and the session.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "desktop/fox/model.h"
#include "gui/geometry.h"
#include "gui/texture.h"
#include "net/reply_slot.h"
#include "records/theme.h"

namespace lumeko {

class GuiContext;
class Runtime;
struct SessionState;

// [SECTION] State

// Action codes; every action plays for about 2.9 s.
enum FoxAction : std::uint8_t {
  fox_no_action = 0,   // at start
  fox_idle_first = 1,  // 1 to 5: idle actions
  fox_idle_paws = 1,   // the left paw drawn in to the chest, eyes closed
  fox_idle_wave = 2,   // a wave of the right paw, head tilted
  fox_idle_yawn = 3,   // eyes shut, mouth opening and closing
  fox_idle_gaze = 4,   // looks around and down
  fox_idle_paw = 5,    // the left paw up (also while being stroked)
  fox_idle_last = 5,
  fox_waking = 6,
  fox_stroked = 7,
  fox_hop = 8,       // clicked
  fox_star = 9,      // every fifth click, and a rare idle action
  fox_message = 10,  // a new message arrived
  fox_call = 11,     // an incoming call offer
};

// 64 random bits a call.
using FoxRandom = std::function<std::uint64_t()>;
// A random source seeded from the system's entropy.
FoxRandom system_fox_random();

// The mascot's per-frame state; kept by the desktop state, one per desktop.
struct FoxState {
  std::optional<ReplyReceiver<FoxImage>> job;  // a render running on the blocking pool
  Texture texture;                             // "fox-model", the last rendered picture
  // The memory of the last picture shown, once uploaded: the next render
  // draws into it instead of fresh pages.
  FoxCanvas spare;
  // Key of the last render: whole frames of animation time, the accent
  // (0xRRGGBB), the frame rate, and 1 in a voice room, 0 not, 2 forcing the
  // next render.
  std::uint64_t frame_index = 0;
  std::uint32_t accent = 0;
  std::uint8_t fps = 0;
  std::uint8_t voice = 2;
  double action_started = 0;  // seconds of the GUI's input clock
  double next_idle = 0;       // when the next idle action may start
  double last_activity = 0;   // last pointer or keyboard activity or event
  double last_pet = 0;        // last time stroking started an action
  Vec2 look;                  // eased gaze direction
  bool dragging = false;
  Vec2 drag_offset;        // points from the home point while dragging
  float sleep = 0;         // eased, 0 awake .. 1 asleep
  bool call_seen = false;  // a call offer was present in the previous frame
  std::uint8_t action = fox_no_action;
  std::uint8_t clicks = 0;  // wrapping

  FoxRandom random = system_fox_random();
};

// [SECTION] Behaviour

inline constexpr float kFoxActionSeconds = 2.9f;     // length of every action
inline constexpr double kFoxSleepAfterSeconds = 55;  // without input or events
inline constexpr double kFoxPetPauseSeconds = 0.65;  // between two strokes that start an action
inline constexpr float kFoxStrokeSpeed = 1;          // points a second the pointer must move
inline constexpr float kFoxMaxStepSeconds = 0.1f;    // a longer frame step counts as this
inline constexpr float kFoxBodyWidth = 180, kFoxBodyHeight = 182;  // points at scale 1
inline constexpr float kFoxPictureSide = 232;                      // points at scale 1

// Where the fox stands in the area: its scale, the allowed range of its centre
// and the centre itself (home + offset, clamped to the range).
struct FoxPlace {
  bool valid = false;  // false: a degenerate area or home point; nothing is shown
  float scale = 1;
  Vec2 low, high;  // the range of the centre
  Vec2 centre;
  Rect body;  // the rectangle that senses clicks, strokes and drags
};
// The scale alone: fox_size as a share of 100, limited by the area's height.
float fox_scale(const Rect& area, float fox_size);
// The home point the desktop passes: the area's horizontal centre, and
// vertically a little above its centre, more so for a large fox.
Vec2 fox_home(const Rect& area, float fox_size);
FoxPlace place_fox(const Rect& area, Vec2 home, float fox_size, Vec2 offset);

// What the GUI saw this frame.
struct FoxInput {
  double now = 0;               // seconds on the GUI's input clock
  float dt = 0;                 // seconds since the previous frame
  std::optional<Vec2> pointer;  // points, when over the window
  float pointer_speed = 0;      // points a second
  Vec2 pointer_delta;           // the pointer's movement this frame, points
  bool activity = false;        // a button press this frame or keyboard input
  bool hovered = false;         // the pointer is over the body
  bool clicked = false;         // a primary click on the body was released this frame
  bool double_clicked = false;  // the second press of a primary double click on the body
  bool drag_held = false;       // the primary button is held on the body past the drag threshold
  bool focused = true;          // the window has keyboard focus
  bool dialog_open = false;     // a modal dialog is open
  bool call_offer = false;      // an incoming call waits for an answer
  bool new_message = false;     // a new-message notification is pending
  bool in_voice = false;        // the account is in a voice room
};

enum class FoxBubble : std::uint8_t { none, sleep, message, call, star, heart };

// The outcome of one step: what to paint and what to ask for.
struct FoxFrame {
  FoxPlace place;  // after this frame's drag
  bool animated = false;
  float envelope = 0;  // how far the current action plays, 0..1
  FoxPose pose;
  std::uint8_t fps = 1;
  FoxBubble bubble = FoxBubble::none;
  Vec2 bubble_centre;
  std::uint8_t shadow_alpha = 0;  // of each of the shadow's ellipses
  std::optional<int> redraw_ms;   // ask for the next frame after this long
  bool save = false;              // `fox_offset` changed for good: save the settings
};

// One frame of behaviour. Reads `animation`, `fox_size` and `fox_energy` of the
// theme and writes its `fox_offset` while dragging and on a double click.
FoxFrame step_fox(FoxState& fox, const FoxInput& input, const Rect& area, Vec2 home, Theme& theme);

// [SECTION] Render key

struct FoxKey {
  std::uint64_t frame_index = 0;
  std::uint32_t accent = 0;  // 0xRRGGBB
  std::uint8_t fps = 0;
  std::uint8_t voice = 0;  // 1 in a voice room, 0 not
  friend bool operator==(const FoxKey&, const FoxKey&) = default;
};
FoxKey fox_render_key(const FoxPose& pose, std::uint8_t fps, std::uint32_t accent_rgb);

enum class FoxRender : std::uint8_t {
  keep,   // the picture is current, or a render is running
  now,    // render here and now (no run time to render on)
  spawn,  // start a render on the blocking pool
};
// What to do with this frame's key; with a render decided, the key is stored.
FoxRender plan_fox_render(FoxState& fox, const FoxKey& key, bool can_spawn);
// Whether a finished render still fits the frame: a picture made for another
// accent or voice flag is dropped instead of being shown late.
bool fox_render_wanted(const FoxState& fox, const FoxKey& key);

// [SECTION] The frame on the GUI

// What the mascot's renders need from the program: the run time whose blocking
// pool renders (none: render on the calling thread) and how a finished render
// wakes the UI.
struct FoxJobs {
  Runtime* runtime = nullptr;
  std::function<void()> wake_ui;
};

// The blocking-pool job: renders the pose and sends the picture; after a
// successful send it wakes the UI. A render nobody waits for any more is not
// made, and a picture whose receiver is gone is dropped.
// `buffers` are the memory the picture is drawn into (render_fox_model).
void render_fox_blocking(const std::function<void()>& wake_ui, std::uint32_t accent_rgb,
                         FoxPose pose, ReplySender<FoxImage> reply, FoxCanvas buffers = {});

// One frame of the mascot, called by the desktop every frame while the theme's
// `mascot` is on, with the empty area and the home point from fox_home. Paints
// into the current window, clipped to the area.
void fox_mascot(FoxState& fox, GuiContext& ctx, const Rect& area, Vec2 home, SessionState& session,
                bool dialog_open, const FoxJobs& jobs);

}  // namespace lumeko
