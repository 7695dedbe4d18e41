/*
 * Carries received voice from wire records to the samples waiting for playback. receive_voice_item
 * checks the room and splits the records, decode_peer_packet decodes a packet and marks speech,
 * and push_peer_samples converts the frame to the output rate and queues it in the mixer.
 * AudioEngine's methods swap the room state, gains and mixer under the same voice mutex; where
 * both locks are needed, the voice mutex is taken first. new_audio_engine supplies an engine that
 * opens no device.
 */
#include "session/audio.h"

#include <algorithm>
#include <utility>

namespace lumeko {

VoiceSession new_voice_session(std::string room, DecoderFactory make_decoder) {
  VoiceSession session;
  session.room = std::move(room);
  session.make_decoder = std::move(make_decoder);
  return session;
}

namespace {

// A frame whose mean square lies above this (an RMS of 130) is speech.
constexpr std::int64_t speech_mean_square = 16900;
constexpr float from_i16 = 1.0f / 32768.0f;
constexpr float max_peer_gain = 2.0f;

}  // namespace

void push_peer_samples(Mixer& mixer, std::uint8_t slot, std::span<const std::int16_t> pcm,
                       std::uint32_t output_rate, float gain, AudioInstant now) {
  const std::size_t n = pcm.size();
  if (n != 960 && n != 1920) return;
  auto found = mixer.peer_buffers.find(slot);
  if (found == mixer.peer_buffers.end()) {
    // The limit counts map entries, not sounding peers: a drained buffer keeps its place until the
    // slot is released or the mixer is replaced.
    if (mixer.peer_buffers.size() >= max_playing_slots) return;
    found = mixer.peer_buffers.emplace(slot, std::deque<float>{}).first;
  }
  std::deque<float>& buffer = found->second;
  PeerTiming& timing =
      mixer.peer_timing.try_emplace(slot, PeerTiming{now, playout_start_ms}).first->second;

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - timing.last_arrival).count();
  timing.last_arrival = now;
  // These tests must see the buffer before trimming and padding change it. An empty buffer after a
  // gap of up to 250 ms is an underrun and raises the delay, say from 50 to 60 ms; each frame that
  // then finds samples left lowers it by 1 ms, so ten such frames bring it back. A first frame has
  // elapsed 0 and keeps 50.
  if (elapsed > playout_pause_ms)
    timing.target_ms = playout_start_ms;
  else if (elapsed > 0 && buffer.empty())
    timing.target_ms = std::min(timing.target_ms + playout_step_ms, playout_max_ms);
  else if (!buffer.empty() && timing.target_ms > playout_start_ms)
    timing.target_ms -= 1;

  // A burst after a stall is not played late: keep the newest 1/12 s.
  if (buffer.size() > output_rate / 4) {
    // At 48000 Hz this acts above 12000 samples (250 ms) and leaves the newest 4000 (about 83 ms).
    const std::size_t keep = output_rate / 12;
    buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
  }
  // Silence ahead of the frame gives later ones time to arrive: 2400 zeros at 48000 Hz and 50 ms.
  if (buffer.empty())
    buffer.insert(buffer.end(),
                  static_cast<std::size_t>(std::uint64_t{output_rate} * timing.target_ms / 1000),
                  0.0f);

  if (output_rate == 48000) {
    for (std::int16_t s : pcm)
      buffer.push_back(static_cast<float>(s) * from_i16 * gain);
    return;
  }
  if (std::uint64_t{output_rate} * n < 48000) return;
  const std::size_t out = static_cast<std::size_t>(std::uint64_t{output_rate} * n / 48000);
  for (std::size_t j = 0; j < out; ++j) {
    // Linear interpolation at the source position: at 44100 Hz a 960-sample frame gives 882
    // outputs, and j = 1 falls at about 1.088, between pcm[1] and pcm[2]. Past the last sample the
    // clamp below repeats it.
    const float t = static_cast<float>(j) * 48000.0f / static_cast<float>(output_rate);
    const std::size_t k = static_cast<std::size_t>(t);
    const float a = pcm[std::min(k, n - 1)];
    const float b = pcm[std::min(k + 1, n - 1)];
    buffer.push_back((a + (t - static_cast<float>(k)) * (b - a)) * from_i16 * gain);
  }
}

void decode_peer_packet(SharedVoice& voice, std::uint8_t slot, std::span<const std::uint8_t> packet,
                        float gain) {
  if (slot == 0 || slot >= voice_slots) return;
  auto& decoder = voice.state.decoders[slot];
  if (!decoder) {
    if (!voice.state.make_decoder) return;
    decoder = voice.state.make_decoder();
    if (!decoder) return;
  }
  const std::vector<std::int16_t> pcm = decoder->decode(packet);
  if (pcm.size() != 960 && pcm.size() != 1920) return;
  const AudioInstant now = voice.clock();
  std::int64_t squares = 0;  // 64-bit: a 32-bit sum overflows within one frame
  for (std::int16_t s : pcm)
    squares += std::int64_t{s} * s;
  // The mean is compared without dividing: 960 samples must exceed a sum of 16,224,000. The mark
  // is set before the gain test, so a peer turned down to 0 still counts as speaking.
  if (squares > static_cast<std::int64_t>(pcm.size()) * speech_mean_square)
    voice.state.speaking[slot] = now;
  // Written as a negation so that a NaN gain also stops here.
  if (!(gain > 0) || !voice.mixer) return;
  std::lock_guard lock(voice.mixer->mutex);
  push_peer_samples(*voice.mixer, slot, pcm, voice.output_rate, std::min(gain, max_peer_gain), now);
}

void receive_voice_item(SharedVoice& voice, std::string_view room,
                        std::span<const std::uint8_t> records) {
  if (records.empty() || records.size() % voice_record_size != 0 ||
      records.size() > 7 * voice_record_size)
    return;
  std::lock_guard lock(voice.mutex);
  // An empty state room means no call, so even an item with an empty room is refused.
  if (voice.state.room.empty() || voice.state.room != room) return;
  for (std::size_t at = 0; at < records.size(); at += voice_record_size) {
    const std::uint8_t slot = records[at];
    if (slot == 0 || slot >= voice_slots || !voice.state.slots[slot].enabled) continue;
    decode_peer_packet(voice, slot, records.subspan(at + 1, voice_packet_size),
                       voice.state.slots[slot].gain);
  }
}

AudioEngine::AudioEngine() {
  voice->mixer = std::make_shared<Mixer>();
}

bool mixer_is_quiet(Mixer& mixer) {
  std::lock_guard lock(mixer.mutex);
  if (mixer.loop_kind != SoundKind::none || !mixer.sound_queue.empty() ||
      !mixer.overlay_queue.empty() || mixer.clip)
    return false;
  for (const auto& [slot, samples] : mixer.peer_buffers) {
    if (!samples.empty()) return false;
  }
  return true;
}

std::optional<std::string> AudioEngine::start_call_capture(VoiceTarget target, bool live) {
  capture->live = live;
  return start_capture(std::move(target), false);
}

void AudioEngine::replace_mixer() {
  auto fresh = std::make_shared<Mixer>();
  std::lock_guard lock(voice->mutex);
  voice->mixer = std::move(fresh);
}

void AudioEngine::reset_voice(std::string room) {
  std::lock_guard lock(voice->mutex);
  voice->state = new_voice_session(std::move(room), decoder_factory);
  // output_rate runs under the voice mutex, so an engine's override must not lock it again.
  voice->output_rate = output_rate();
}

void AudioEngine::assign_voice_gains(const std::string& room, const SlotGains& gains) {
  std::lock_guard lock(voice->mutex);
  // For the same room only the gains change; decoders and speaking marks live on through a volume
  // change.
  if (voice->state.room != room) {
    voice->state = new_voice_session(room, decoder_factory);
    voice->output_rate = output_rate();
  }
  voice->state.slots = gains;
}

void release_voice_slot(AudioEngine& engine, std::uint8_t slot) {
  // This map belongs to the UI thread and is not covered by the lock, so the function must be
  // called from there.
  engine.speaking.erase(slot);
  std::lock_guard lock(engine.voice->mutex);
  if (slot < voice_slots) {
    engine.voice->state.decoders[slot].reset();
    engine.voice->state.slots[slot] = SlotGain{};
  }
  engine.voice->state.speaking.erase(slot);
  if (!engine.voice->mixer) return;
  std::lock_guard mixer_lock(engine.voice->mixer->mutex);
  engine.voice->mixer->peer_buffers.erase(slot);
  engine.voice->mixer->peer_timing.erase(slot);
}

}  // namespace lumeko

namespace lumeko {
namespace {

class SilentEngine final : public AudioEngine {
 public:
  bool apply_sound_settings(const Sound& s) override {
    const bool changed = s.input != sound.input || s.output != sound.output ||
                         s.denoise != sound.denoise || s.ptt != sound.ptt ||
                         s.ptt_key != sound.ptt_key;
    sound = s;
    return changed;
  }
  std::optional<std::string> start_capture(std::optional<VoiceTarget>, bool) override {
    return std::string("Микрофон не найден");
  }
  void stop_call_audio() override {
    capture->live = false;
    capture->spoke = 0;
    capture->muted_talk_ms = 0;
    capture->level = 0;
    speaking.clear();
    // An empty room makes receive_voice_item drop whatever still arrives.
    reset_voice({});
  }
  void set_loop_tone(SoundKind) override {}
  std::optional<std::string> play_sound(SoundKind) override { return std::nullopt; }
  bool capture_open() const override { return false; }
  bool output_open() const override { return false; }
  void close_output() override {}
  std::uint32_t output_rate() const override { return 48000; }
};

}  // namespace

std::unique_ptr<AudioEngine> new_audio_engine() {
  return std::make_unique<SilentEngine>();
}

}  // namespace lumeko
