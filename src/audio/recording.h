// Voice message playback through the session engine's mixer: the playback
// callback reads the clip under the mixer's lock (audio/mixer.cpp), these
// steps start, stop and speed it up from the UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/audio.h"

namespace lumeko {

inline constexpr std::string_view kDamagedVoiceNoteText = "Повреждённое голосовое сообщение";

// Clip speeds in the mixer's units.
inline constexpr std::uint64_t kVoiceSpeedNormal = 2;  // 1x
inline constexpr std::uint64_t kVoiceSpeedFaster = 3;  // 1.5x
inline constexpr std::uint64_t kVoiceSpeedDouble = 4;  // 2x

// Opens the output when needed, then plays the WAV file of the announced
// duration from its start at 1x, replacing a clip that played. A file whose
// size or header does not match the duration is refused as damaged; the
// output's failure text is passed on.
std::optional<std::string> start_voice_playback(
    AudioEngine& engine, std::shared_ptr<const std::vector<std::uint8_t>> clip, std::uint64_t ms);
void stop_voice_playback(AudioEngine& engine);
// The playing clip's speed; 1x when nothing plays.
std::uint64_t voice_playback_speed(const AudioEngine& engine);
// 1x, 1.5x, 2x and round again while a clip plays.
void cycle_voice_playback_speed(AudioEngine& engine);
// How far the clip has played, 0 to 1; none when nothing plays.
std::optional<float> voice_playback_progress(const AudioEngine& engine);

}  // namespace lumeko
