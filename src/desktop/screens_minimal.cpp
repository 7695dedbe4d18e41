// Minimal steps of the screens and engine parts that have no file of their own
// yet (see desktop/screens.h). Each keeps the desktop usable end to end (chats
// listed and opened) and is replaced whole by its screen.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "desktop/composer.h"
#include "desktop/dialogs.h"
#include "desktop/favourites.h"
#include "desktop/messages.h"
#include "desktop/names.h"
#include "desktop/presentation.h"
#include "desktop/screens.h"
#include "desktop/workers.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] background jobs

void paint_particles(const Painter&, const Rect&, const Theme&) {}

// [SECTION] voice messages: nothing plays or records without the engine's part

std::optional<std::string> start_voice_playback(AudioEngine&,
                                                std::shared_ptr<const std::vector<std::uint8_t>>) {
  return std::nullopt;
}
void stop_voice_playback(AudioEngine&) {}
void cycle_voice_playback_speed(AudioEngine&) {}
std::uint8_t voice_playback_speed(const AudioEngine&) {
  return 0;
}
std::optional<float> voice_playback_progress(const AudioEngine&) {
  return std::nullopt;
}
void set_push_to_talk_held(AudioEngine&, bool) {}
bool recover_audio_devices(AudioEngine&) {
  return false;
}

}  // namespace lumeko
