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

// [SECTION] screens

// The two halves of the pane below its upper sections, called by the
// conversation frame in this order. The lower sections (transfer row, reply
// strip, composer band or read-only notice, voice-note recorder) are laid out
// upward from the pane's bottom; the result is the top of the highest of them.
float conversation_lower_sections(DesktopState& desktop, GuiContext& ctx, Rect pane,
                                  const ChatTarget& chat);
// The message area from `top` (the end of the upper sections) to `bottom` (the
// result above): wallpaper, the watched screen or the message list.
void conversation_message_area(DesktopState& desktop, GuiContext& ctx, Rect pane,
                               const ChatTarget& chat, float top, float bottom);

// The start-up dialog after a sign-in on the visible card (tour or notes).
void open_startup_dialog(DesktopState& desktop);

// [SECTION] background jobs and the clipboard

// Collects the transfer, paste and file-dialog results once per frame.
void poll_background_jobs(DesktopState& desktop, GuiContext& ctx, bool video_visible);
// The attach dialog (no file) or the save dialog for an attachment of the
// chat, refused while a transfer or another file dialog runs.
void open_file_dialog(DesktopState& desktop, const ChatTarget& chat, std::optional<FileInfo> file);
// A Ctrl+V that found an image in the clipboard.
void paste_attachment(DesktopState& desktop, std::uint32_t clipboard_sequence);

// [SECTION] painters

void paint_particles(const Painter& painter, const Rect& rect, const Theme& theme);

// [SECTION] voice messages on the call audio engine

std::optional<std::string> start_voice_playback(
    AudioEngine& engine, std::shared_ptr<const std::vector<std::uint8_t>> wav);
void stop_voice_playback(AudioEngine& engine);
// 0..1 while a voice message plays, none otherwise.
std::optional<float> voice_playback_progress(const AudioEngine& engine);
struct RecordedVoice {
  std::shared_ptr<const std::vector<std::uint8_t>> wav;
  std::uint64_t ms = 0;
};
// The recording as WAV bytes, or an error text.
std::variant<std::string, RecordedVoice> finish_voice_recording(VoiceRecorder recorder);
// The capture's push-to-talk key-held flag.
void set_push_to_talk_held(AudioEngine& engine, bool held);
// True when the engine lost its device.
bool recover_audio_devices(AudioEngine& engine);

}  // namespace lumeko
