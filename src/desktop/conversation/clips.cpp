// The open chat's attachments: fetching to play or view, saving to a file.
#include "desktop/conversation/clips.h"

#include "desktop/conversation/jobs.h"
#include "session/session.h"

namespace lumeko {

std::optional<ReplyReceiver<ClipResult>> start_attachment_fetch(
    DesktopState& desktop, const std::string& room, const FileInfo& file,
    std::optional<std::uint64_t> voice_ms) {
  if (!desktop.files.fetch_clip) return std::nullopt;
  return desktop.files.fetch_clip(transfer_auth(desktop.session_state), room, file, voice_ms);
}

void save_attachment(DesktopState& desktop, const FileInfo& file) {
  if (!desktop.current_chat) return;
  const ChatTarget chat = *desktop.current_chat;
  open_file_dialog(desktop, chat, file);
}

}  // namespace lumeko
