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

// [SECTION] call audio engine

void set_push_to_talk_held(AudioEngine&, bool) {}
bool recover_audio_devices(AudioEngine&) {
  return false;
}

}  // namespace lumeko
