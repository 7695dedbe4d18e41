// Voice messages in the composer box: the record button, the recording row
// that stands in for the box's field and buttons while a recording runs, and
// the buttons that stop a playing voice message or cancel an attachment fetch;
// with the recording engine behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "desktop/desktop.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] recording

// A recording lasts at least this long (milliseconds); the longest is
// kMaxRecordingMs.
inline constexpr std::uint64_t kMinRecordingMs = 400;
// The recording's PCM: 24 kHz, mono, 16 bits.
inline constexpr std::uint32_t kRecordingRate = 24000;
// The redraw while an attachment is fetched (seconds).
inline constexpr double kFetchRedraw = 0.120;

// A second engine on the microphone, filling its recording buffer; the
// failure text otherwise.
Result<VoiceRecorder> start_voice_recording(std::unique_ptr<AudioEngine> engine, const Sound& sound,
                                            Instant now);
struct RecordedVoice {
  std::shared_ptr<const std::vector<std::uint8_t>> wav;
  std::uint64_t ms = 0;
};
// Stops the recording engine: the recording as WAV bytes, or an error text.
std::variant<std::string, RecordedVoice> finish_voice_recording(VoiceRecorder recorder);
// 24 kHz mono 16-bit PCM as a WAV file.
std::vector<std::uint8_t> wav_file(const std::vector<std::uint8_t>& pcm);

// [SECTION] controls

// Which control the composer box shows at its record place, in precedence.
enum class RecorderControl : std::uint8_t { recording, stop_load, stop_play, record, none };
RecorderControl recorder_control(const DesktopState& desktop);

// The recording row over the box (Lc, top)–(Rc, bottom); true when the
// recording was thrown away this frame (the composer draws nothing more).
bool recording_row(DesktopState& desktop, GuiContext& ctx, Rect box);
// The button at (Rc − 133, M − 18) when one is due.
void recorder_button(DesktopState& desktop, GuiContext& ctx, Rect box);

}  // namespace lumeko
