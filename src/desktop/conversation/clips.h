// The open chat's attachments: a voice message or picture fetched into
// memory to play or view, and an attachment saved to a file the user chooses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/state.h"

namespace lumeko {

// Starts fetching an attachment of the room (a voice message to play, a
// picture to view); its one reply goes into ChatMedia's clip job. None when no
// fetch could start.
std::optional<ReplyReceiver<ClipResult>> start_attachment_fetch(
    DesktopState& desktop, const std::string& room, const FileInfo& file,
    std::optional<std::uint64_t> voice_ms);
// The save dialog for an attachment of the open chat, then its download.
void save_attachment(DesktopState& desktop, const FileInfo& file);

}  // namespace lumeko
