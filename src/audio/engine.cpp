// The call audio engine; see engine.h.
#include "audio/engine.h"

#include <mutex>
#include <utility>

#include "audio/codec.h"
#include "audio/sounds.h"

namespace lumeko::audio {
namespace {

// The fields compared here need the streams closed when they change; apply_sound_settings copies
// the others straight into `sound`. A new field of Sound must go to one of the two places, or a
// change to it alone is dropped.
bool same_devices_and_processing(const Sound& a, const Sound& b) {
  return a.input == b.input && a.prior_input == b.prior_input && a.output == b.output &&
         a.ptt_key == b.ptt_key && a.release == b.release && a.mic == b.mic && a.voice == b.voice &&
         a.gate == b.gate && a.denoise == b.denoise && a.limiter == b.limiter &&
         a.auto_gain == b.auto_gain && a.highpass == b.highpass && a.ptt == b.ptt &&
         a.legacy_voice == b.legacy_voice;
}

float sound_gain(const Sound& sound, SoundKind kind) {
  const bool ring = kind == SoundKind::waiting || kind == SoundKind::ringtone;
  // Levels are percentages: 80 becomes a factor of 0.8. Dividing by 100.0f keeps the fraction,
  // which integer division would lose.
  return (ring ? sound.ring_level : sound.effects) / 100.0f;
}

std::vector<float> scaled(std::vector<float> samples, float gain) {
  for (float& s : samples)
    s *= gain;
  return samples;
}

}  // namespace

DeviceEngine::DeviceEngine(std::shared_ptr<DeviceLayer> layer) : layer_(std::move(layer)) {
  decoder_factory = [] { return std::make_unique<OpusPeerDecoder>(); };
  // The voice state is shared with the device threads, so it is filled in under its mutex.
  std::lock_guard lock(voice->mutex);
  voice->state.make_decoder = decoder_factory;
  voice->output_rate = 0;
  // The clock captures its own share of the layer, not `this`, so it stays usable in a capture
  // context that holds a copy of it.
  voice->clock = [layer = layer_] { return layer->now(); };
}

DeviceEngine::~DeviceEngine() {
  // Once a stream's destructor returns, its callbacks run no more, so both are closed before the
  // state they use is torn down.
  capture_stream_.reset();
  output_stream_.reset();
}

std::unique_ptr<DeviceEngine> new_device_engine(std::shared_ptr<DeviceLayer> layer) {
  return std::make_unique<DeviceEngine>(std::move(layer));
}

// [SECTION] streams

std::optional<std::string> DeviceEngine::ensure_output_stream() {
  // An open stream is reused, so callers may call this before each sound. An empty result means
  // success here and in the other methods that return optional text.
  if (output_stream_) return std::nullopt;
  auto device = find_audio_device(*layer_, false, sound.output);
  if (!device) return device.error();
  auto config = (*device)->default_config();
  if (!config) return config.error();
  // Tones are synthesised and the monitor is set up at this rate, so it must be known before
  // either happens.
  output_rate_ = config->rate;
  if (config->format == SampleFormat::other) return std::string(output_format_text);
  auto stream =
      build_playback_stream(**device, *config, mixer(), output_fault, sound.voice / 100.0f);
  if (!stream) return stream.error();
  if (auto failure = (*stream)->play()) return failure;
  // The stream is stored after play() has succeeded; a failed attempt leaves the member null, so
  // output_open() stays false and the next call tries again.
  output_stream_ = std::move(*stream);
  return std::nullopt;
}

std::optional<std::string> DeviceEngine::start_capture(std::optional<VoiceTarget> target,
                                                       bool monitor) {
  // The output comes first because monitoring needs its rate below, and a call needs somewhere to
  // play the peers. A recording without monitoring skips it and works with no output device.
  if (monitor || target)
    if (auto failure = ensure_output_stream()) return failure;
  auto device = find_audio_device(*layer_, true, sound.input);
  if (!device) return device.error();
  auto config = (*device)->default_config();
  if (!config) return std::string(microphone_access_text);
  if (config->rate < min_capture_rate) return std::string(microphone_rate_text);
  std::optional<MonitorOut> monitor_out;
  if (monitor) monitor_out = MonitorOut{mixer(), output_rate_};
  if (config->format == SampleFormat::other) return std::string(microphone_format_text);
  auto stream = build_capture_stream(**device, *config, std::move(target), capture, sound,
                                     std::move(monitor_out), voice->clock);
  if (!stream) return stream.error();
  // play() returns text on failure, so a value here means the microphone did not start. The
  // layer's own description is replaced by the general text.
  if ((*stream)->play()) return std::string(microphone_unavailable_text);
  capture_stream_ = std::move(*stream);
  return std::nullopt;
}

bool DeviceEngine::recover_audio_devices() {
  // Both flags are read and cleared before the test. Joining the two exchanges with || would skip
  // the second when the first was set, and that fault would trigger another recovery on the next
  // call.
  const bool output_failed = output_fault->exchange(false);
  const bool capture_failed = capture->fault.exchange(false);
  if (!output_failed && !capture_failed) return false;
  // The order matters: stop_call_audio still works on the current mixer, which is replaced once
  // the streams that use it are closed.
  stop_call_audio();
  close_output();
  replace_mixer();
  return true;
}

bool DeviceEngine::apply_sound_settings(const Sound& next) {
  // This is computed before the copies below, which would make the values equal.
  const bool loop_changed = next.ringtone != sound.ringtone || next.ring_level != sound.ring_level;
  sound.effects = next.effects;
  sound.feedback = next.feedback;
  sound.alerts = next.alerts;
  sound.calls = next.calls;
  sound.ring_level = next.ring_level;
  sound.ringtone = next.ringtone;
  // The loop has to be stopped outright: set_loop_tone returns early for a kind that is already
  // playing, so the old samples would go on at the old level.
  if (loop_changed) set_loop_tone(SoundKind::none);
  // Changing just the effects level from 50 to 80 ends here with false and leaves a running call
  // alone. A different output device goes on, closes the streams and returns true; nothing here
  // reopens them.
  if (same_devices_and_processing(sound, next)) return false;
  stop_call_audio();
  close_output();
  replace_mixer();
  sound = next;
  return true;
}

// [SECTION] call state

void DeviceEngine::stop_call_audio() {
  set_loop_tone(SoundKind::none);
  // The capture is marked as not live before its stream is closed, and the counters below are
  // reset after it. By then no capture callback can run and write them again.
  capture->live.store(false, std::memory_order_relaxed);
  capture_stream_.reset();
  capture->muted_talk_ms.exchange(0);
  reset_voice({});
  speaking.clear();
  capture->spoke.store(0, std::memory_order_relaxed);
  capture->ptt_held.store(false, std::memory_order_relaxed);
  capture->level.store(0, std::memory_order_relaxed);
  // The output stream may still be playing, so the peers' audio is removed under the mixer's lock.
  const auto current = mixer();
  std::lock_guard lock(current->mutex);
  current->peer_buffers.clear();
  current->peer_timing.clear();
}

// [SECTION] sounds

std::optional<std::string> DeviceEngine::play_sound(SoundKind kind) {
  if (auto failure = ensure_output_stream()) return failure;
  // The tone is built before the lock is taken, because the playback callback holds the same mutex
  // for a whole buffer and would have to wait. The rate is valid since the output was opened
  // first.
  auto samples = scaled(synth_tone(kind, output_rate_, sound.ringtone), sound_gain(sound, kind));
  const auto current = mixer();
  std::lock_guard lock(current->mutex);
  if (kind == SoundKind::mic_off || kind == SoundKind::mic_on) {
    // The microphone cues have a queue of their own, so they mix with a sound in progress instead
    // of cutting it off.
    current->overlay_queue = SoundQueue{std::move(samples), 0};
  } else {
    // A speaker test may have left the route on one channel; without the reset this sound would
    // come out of that side alone.
    current->route.reset();
    current->sound_queue = SoundQueue{std::move(samples), 0};
  }
  return std::nullopt;
}

void DeviceEngine::set_loop_tone(SoundKind kind) {
  {
    const auto current = mixer();
    std::lock_guard lock(current->mutex);
    // Asking again for the current kind lets the loop run on instead of restarting it from its
    // first sample.
    if (current->loop_kind == kind) return;
  }
  // For `none` the samples stay empty, which is how playback_buffer knows there is no loop, and no
  // output stream is opened just to stop one.
  std::vector<float> samples;
  if (kind != SoundKind::none) {
    if (ensure_output_stream()) return;  // the current loop stays
    samples = scaled(synth_tone(kind, output_rate_, sound.ringtone), sound.ring_level / 100.0f);
  }
  const auto current = mixer();
  std::lock_guard lock(current->mutex);
  current->loop_tone = LoopTone{std::move(samples), 0};
  current->loop_kind = kind;
}

std::optional<std::string> DeviceEngine::play_speaker_test(std::size_t channel) {
  if (auto failure = ensure_output_stream()) return failure;
  // Left and right get different tones, so they can be told apart by ear as well as by side.
  const SoundKind kind = channel == 0   ? SoundKind::entering
                         : channel == 1 ? SoundKind::leaving
                                        : SoundKind::sign_in;
  auto samples = scaled(synth_tone(kind, output_rate_, sound.ringtone), sound.voice / 100.0f);
  const auto current = mixer();
  std::lock_guard lock(current->mutex);
  // The route and the queue change under one lock, so the callback never plays the new tone on the
  // old route. A mono output ignores the route.
  current->route = channel <= 1 ? std::optional<std::size_t>(channel) : std::nullopt;
  current->sound_queue = SoundQueue{std::move(samples), 0};
  return std::nullopt;
}

// [SECTION] call strip

std::string call_quality_text(const std::deque<RttSample>& samples) {
  if (samples.empty()) return "Замер…";
  std::size_t lost = 0;
  for (const RttSample& s : samples)
    if (!s.in_time) ++lost;
  // Integer division rounds down: 1 lost of 3 shows 33, and 1 lost of 200 shows 0. The empty case
  // has returned above, so the divisor is not 0.
  const std::size_t loss = lost * 100 / samples.size();
  const RttSample& last = samples.back();
  const std::string time = last.in_time ? std::to_string(last.ms) : "—";
  return time + " мс · " + std::to_string(loss) + "%";
}

std::optional<AudioInstant> speaking_mark(const AudioEngine& engine, std::uint8_t slot) {
  const auto found = engine.speaking.find(slot);
  if (found == engine.speaking.end()) return std::nullopt;
  return found->second;
}

}  // namespace lumeko::audio
