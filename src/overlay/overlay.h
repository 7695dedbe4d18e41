// The voice overlay: a small always-on-top window over games and full-screen
// programs that shows who is in the call and who speaks. It never takes the
// focus and lets every click through. overlay_update runs once per frame of the
// main window (also while it is hidden in the tray), keeps the entries with their
// fade and speaking animations, and shows them through a layered host; the
// settings page places and styles it with a live preview.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/paint.h"
#include "os/gui/tray_input.h"
#include "overlay/layered.h"
#include "records/card.h"
#include "records/games.h"
#include "records/member.h"

namespace lumeko {

struct OverlayEntry {
  std::string user_name;
  std::string label;
  std::shared_ptr<const Card> card;
  double speaking_until = 0;  // seconds of the GUI clock
  float fade = 0;             // visibility 0..1
  float emphasis = 0;         // strength of the speaking marks 0..1
  bool muted = false;
  bool silenced = false;  // the user cannot hear this member
  bool speaking = false;  // speaks, or spoke in the last 0.38 s
};

// Where the overlay window comes from and where it may go; set by the shell.
struct OverlayPlatform {
  // Makes the click-through overlay window; none when it cannot be made.
  std::function<std::unique_ptr<os::LayeredSurface>()> make_window;
  // Work area in pixels of the monitor of the active application; none when it
  // cannot be read.
  std::function<std::optional<os::ScreenRect>()> foreground_work_area;
  // Size in points of the monitor of the main window, as the toolkit reports it.
  std::optional<Vec2> main_monitor;
};

struct OverlayState {
  std::unique_ptr<LayeredWindow> host;
  std::vector<OverlayEntry> entries;
  std::optional<std::string> room;
  double last_frame_time = 0;
  bool exclusion_wanted = false;
  bool hidden_by_hotkey = false;
  OverlayPlatform platform;
};

// What one frame of the overlay reads from the session and its audio engine.
struct OverlaySource {
  std::optional<std::string> voice_room;  // room id of the current voice room
  bool room_known = false;                // the voice room is in the room map
  const std::vector<Member>* members = nullptr;
  const std::map<std::string, Card>* cards = nullptr;  // the room's card map
  Games games;
  bool animation = true;
  std::string own_name;
  Card own_card;
  bool own_muted = false;   // the capture flags' muted flag
  float voice_level = 100;  // playback volume of the other voices, percent
  const std::map<std::string, float>* levels = nullptr;  // per-member volume, percent
  // The audio engine's speaking mark for a voice slot (0: the own voice).
  std::function<bool(std::uint64_t slot)> speaking;
};

void overlay_update(OverlayState& state, GuiContext& main, const OverlaySource& source);
void present_layered(OverlayState& state, GuiContext& main, const Options& options,
                     const std::vector<OverlayEntry>& entries, bool animate);
void paint_overlay(const Options& options, const Painter& p, Vec2 corner,
                   const std::vector<OverlayEntry>& entries, bool animate);
// Drops the entries and the window; the next shown frame makes a new one.
void tear_down_overlay(OverlayState& state);
// Records the capture-exclusion wish and applies it at once to a shown window.
void exclude_from_capture(OverlayState& state, bool want);

// Overlay size in points for n entries (at most 8 count) and the options' scale.
Vec2 overlay_size(const Options& options, std::size_t entries);
// The overlay's top-left corner in an area of points.
Vec2 overlay_position(const Options& options, const Rect& area, Vec2 size);

// The corner preset segment the options are in (0 top left, 1 top right,
// 2 bottom left, 3 bottom right), and what choosing a segment sets.
std::size_t overlay_corner(const Options& options);
void choose_overlay_corner(Options& options, std::size_t segment);
// Where a drag on the settings mock-up puts the preview: thousandths of the free
// room, from the pointer at the preview's centre.
std::uint16_t drag_place(float pointer, float area_start, float preview, float free_room);

// Paints a background value (wallpaper) into a rectangle with a corner radius.
using WallpaperPainter = std::function<void(const Painter& p, const Rect& r, float radius,
                                            const std::string& value, bool animate)>;

// The overlay block of the settings window's game section, inside its current
// toolkit window: sliders, switches, corner presets, a hint and the screen
// mock-up on which the preview is dragged. Edits `options` in place.
void overlay_settings_page(Options& options, GuiContext& ctx, const std::string& own_name,
                           const Card& own_card, const std::string& wallpaper, bool animation,
                           const WallpaperPainter& paint_wallpaper);

}  // namespace lumeko
