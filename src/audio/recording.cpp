/*
 * Controls the single voice clip held by the engine's mixer. Each step copies the mixer pointer
 * first, which keeps the mixer alive until its lock is released, and touches the clip only under
 * that lock. Without a mixer or a clip, the queries give defaults and the controls do nothing.
 */
#include "audio/recording.h"

#include <algorithm>
#include <mutex>

#include "audio/note.h"

namespace lumeko {

std::optional<std::string> start_voice_playback(
    AudioEngine& engine, std::shared_ptr<const std::vector<std::uint8_t>> clip, std::uint64_t ms) {
  // Opened before the rate is read, because the clip stores the output rate its position is scaled
  // by.
  if (auto failure = engine.ensure_output_stream()) return failure;
  const std::uint32_t rate = engine.output_rate();
  if (rate == 0 || !clip || !voice_note_matches(*clip, ms))
    return std::string(kDamagedVoiceNoteText);
  const std::shared_ptr<Mixer> mixer = engine.voice->mixer;
  if (!mixer) return std::string(kDamagedVoiceNoteText);
  std::lock_guard lock(mixer->mutex);
  mixer->clip = VoiceClip{std::move(clip), 0, kVoiceSpeedNormal, rate};
  return std::nullopt;
}

void stop_voice_playback(AudioEngine& engine) {
  const std::shared_ptr<Mixer> mixer = engine.voice->mixer;
  if (!mixer) return;
  std::lock_guard lock(mixer->mutex);
  mixer->clip.reset();
}

std::uint64_t voice_playback_speed(const AudioEngine& engine) {
  const std::shared_ptr<Mixer> mixer = engine.voice->mixer;
  if (!mixer) return kVoiceSpeedNormal;
  std::lock_guard lock(mixer->mutex);
  return mixer->clip ? mixer->clip->speed : kVoiceSpeedNormal;
}

void cycle_voice_playback_speed(AudioEngine& engine) {
  const std::shared_ptr<Mixer> mixer = engine.voice->mixer;
  if (!mixer) return;
  std::lock_guard lock(mixer->mutex);
  if (!mixer->clip) return;
  std::uint64_t& speed = mixer->clip->speed;
  // Steps 2, 3, 4 and back to 2.
  speed = speed >= kVoiceSpeedDouble ? kVoiceSpeedNormal : speed + 1;
}

std::optional<float> voice_playback_progress(const AudioEngine& engine) {
  const std::shared_ptr<Mixer> mixer = engine.voice->mixer;
  if (!mixer) return std::nullopt;
  std::lock_guard lock(mixer->mutex);
  if (!mixer->clip) return std::nullopt;
  const VoiceClip& c = *mixer->clip;
  const std::size_t size = c.data ? c.data->size() : 0;
  // A clip with no samples counts as finished, which also keeps both divisors below above zero.
  if (c.rate == 0 || size <= kVoiceNoteHeaderBytes) return 1.0f;
  // Position over rate is the PCM sample index. At 48000 Hz, position 230400000 is sample 4800,
  // half of a 400 ms clip's 19200 bytes.
  const double index = static_cast<double>(c.position / c.rate);
  const double part = index * 2.0 / static_cast<double>(size - kVoiceNoteHeaderBytes);
  return static_cast<float>(std::min(part, 1.0));
}

}  // namespace lumeko
