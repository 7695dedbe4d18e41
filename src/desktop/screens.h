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

// [SECTION] call audio engine
// The capture's push-to-talk key-held flag.
void set_push_to_talk_held(AudioEngine& engine, bool held);
// True when the engine lost its device.
bool recover_audio_devices(AudioEngine& engine);

}  // namespace lumeko
