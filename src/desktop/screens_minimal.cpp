// Minimal steps of the screens and engine parts that have no file of their own
// yet (see desktop/screens.h). Each keeps the desktop usable end to end (chats
// listed and opened) and is replaced whole by its screen.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "desktop/dialogs.h"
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

// [SECTION] main area

float conversation_lower_sections(DesktopState&, GuiContext&, Rect pane, const ChatTarget&) {
  return pane.bottom;
}

void conversation_message_area(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom) {
  const Room* room = find_room(desktop.session_state, chat);
  if (!room) return;
  const Painter p = with_clip(window_painter(ctx), {pane.left, top, pane.right, bottom});
  float y = bottom - 24;
  for (auto it = room->page.rbegin(); it != room->page.rend() && y > top + 28; ++it) {
    paint_label(p, {pane.left + 24, y - 24, pane.right - 24, y}, "@" + it->name + ": " + it->text,
                14, secondary_text_color(), false);
    y -= 28;
  }
}

void open_startup_dialog(DesktopState&) {}

// [SECTION] background jobs

void poll_background_jobs(DesktopState& desktop, GuiContext&, bool video_visible) {
  settle_screen_share(desktop, video_visible);
  if (!desktop.paste_job) return;
  ReplyPoll<PasteResult> r = desktop.paste_job->poll();
  if (r.state == ReplyState::pending) return;
  desktop.paste_job.reset();
  if (r.state == ReplyState::closed) return;
  if (auto* error = std::get_if<std::string>(&*r.value)) {
    show_status_toast(desktop, *error);
  } else {
    desktop.attachment = std::get<DraftAttachment>(std::move(*r.value));
  }
}

void open_file_dialog(DesktopState& desktop, const ChatTarget& chat, std::optional<FileInfo> file) {
  if (desktop.transfer || desktop.file_dialog_job) return;
  (void)start_file_dialog(desktop, chat, std::move(file));
}

void paste_attachment(DesktopState&, std::uint32_t) {}

void paint_particles(const Painter&, const Rect&, const Theme&) {}

// [SECTION] voice messages: nothing plays or records without the engine's part

std::optional<std::string> start_voice_playback(AudioEngine&,
                                                std::shared_ptr<const std::vector<std::uint8_t>>) {
  return std::nullopt;
}
void stop_voice_playback(AudioEngine&) {}
std::optional<float> voice_playback_progress(const AudioEngine&) {
  return std::nullopt;
}
std::variant<std::string, RecordedVoice> finish_voice_recording(VoiceRecorder) {
  return std::string("Запишите хотя бы полсекунды");
}
void set_push_to_talk_held(AudioEngine&, bool) {}
bool recover_audio_devices(AudioEngine&) {
  return false;
}

}  // namespace lumeko
