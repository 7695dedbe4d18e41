// The screens and engine steps the desktop frame calls into, each under the
// name it keeps once its own screen exists. src/desktop/screens_minimal.cpp
// holds a minimal body for each one that has no file of its own yet (the
// sidebar's goes to src/desktop/sidebar.cpp, and so on); a screen that lands
// takes its declaration out of this list together with its minimal body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/desktop.h"
#include "gui/context.h"
#include "gui/geometry.h"
#include "gui/paint.h"

namespace lumeko {

// [SECTION] background jobs and the clipboard

// The attachment fetch and save are in desktop/clips.h.

// [SECTION] painters

void paint_particles(const Painter& painter, const Rect& rect, const Theme& theme);

// [SECTION] voice messages on the call audio engine

std::optional<std::string> start_voice_playback(
    AudioEngine& engine, std::shared_ptr<const std::vector<std::uint8_t>> wav);
void stop_voice_playback(AudioEngine& engine);
// 0..1 while a voice message plays, none otherwise.
std::optional<float> voice_playback_progress(const AudioEngine& engine);
// 1x, 1.5x, 2x in turn; the speed now as 0, 1 or 2.
void cycle_voice_playback_speed(AudioEngine& engine);
std::uint8_t voice_playback_speed(const AudioEngine& engine);
// The capture's push-to-talk key-held flag.
void set_push_to_talk_held(AudioEngine& engine, bool held);
// True when the engine lost its device.
bool recover_audio_devices(AudioEngine& engine);

}  // namespace lumeko
