// Voice messages in the composer box: the record button, the recording row
// that stands in for the box's field and buttons while a recording runs, and
// the buttons that stop a playing voice message or cancel an attachment fetch;
// with the recording engine behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] recording

// The redraw while an attachment is fetched (seconds).
inline constexpr double kFetchRedraw = 0.120;

inline constexpr std::string_view kMicrophoneSilentText = "Проверьте громкость микрофона";
inline constexpr std::string_view kRecordingTooShortText = "Запишите хотя бы полсекунды";

// A second engine on the microphone, filling its recording buffer: the user's
// processing without the gate, in 20 ms frames, with its own mute and
// push-to-talk flags. The failure text otherwise.
Result<VoiceRecorder> start_voice_recording(std::unique_ptr<AudioEngine> engine, const Sound& sound,
                                            Instant now);
// Whole milliseconds since the capture started.
std::uint64_t recording_elapsed_ms(const VoiceRecorder& recorder, Instant now);
struct RecordedVoice {
  std::shared_ptr<const std::vector<std::uint8_t>> wav;
  std::uint64_t ms = 0;
};
// Stops the recording engine: the recording as a voice message file, or the
// text for a recording too short to send.
std::variant<std::string, RecordedVoice> finish_voice_recording(VoiceRecorder recorder);

// [SECTION] playing and finishing

// Plays a voice message file of the announced duration; a damaged file or a
// missing output gives a toast instead.
void play_voice_note(DesktopState& desktop, std::shared_ptr<const std::vector<std::uint8_t>> wav,
                     std::uint64_t ms, std::string mid);
// Ends the recording: the voice message becomes the attachment, or the toast
// says why not.
void finish_voice_note(DesktopState& desktop);

// [SECTION] controls

// Which control the composer box shows at its record place, in precedence.
enum class RecorderControl : std::uint8_t { recording, stop_load, stop_play, record, none };
RecorderControl recorder_control(const DesktopState& desktop);

// "Отменить загрузку": releases the fetch job, which cancels the fetch, and
// forgets the attachment it fetched, so that the next click on it fetches
// again instead of counting as the second click that stops.
void cancel_attachment_fetch(ChatMedia& media);

// The recording row over the box (Lc, top)–(Rc, bottom); true when the
// recording was thrown away this frame (the composer draws nothing more).
bool recording_row(DesktopState& desktop, GuiContext& ctx, Rect box);
// The button at (Rc − 133, M − 18) when one is due.
void recorder_button(DesktopState& desktop, GuiContext& ctx, Rect box);

}  // namespace lumeko
