// Engine steps the desktop frame calls into (their bodies are in
// desktop/calls/strip.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"
#include "gui/paint.h"

namespace lumeko {

// [SECTION] call audio engine
// The capture's push-to-talk key-held flag.
void set_push_to_talk_held(AudioEngine& engine, bool held);
// True when the engine lost its device since the last call (device engines
// only): the call audio was stopped and the output closed.
bool recover_audio_devices(AudioEngine& engine);

}  // namespace lumeko
