#include "session/audio.h"

#include <utility>

namespace lumeko {

VoiceSession new_voice_session(std::string room, DecoderFactory make_decoder) {
  VoiceSession session;
  session.room = std::move(room);
  session.make_decoder = std::move(make_decoder);
  return session;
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
  std::vector<float> samples = decoder->decode(packet);
  for (float& s : samples)
    s *= gain;
  voice.state.speaking[slot] = std::chrono::steady_clock::now();
  if (!voice.mixer) return;
  std::lock_guard lock(voice.mixer->mutex);
  auto& buffer = voice.mixer->peer_buffers[slot];
  buffer.insert(buffer.end(), samples.begin(), samples.end());
}

void receive_voice_item(SharedVoice& voice, std::string_view room,
                        std::span<const std::uint8_t> records) {
  if (records.empty() || records.size() % voice_record_size != 0 ||
      records.size() > 7 * voice_record_size)
    return;
  std::lock_guard lock(voice.mutex);
  if (voice.state.room != room) return;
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

void AudioEngine::replace_mixer() {
  auto fresh = std::make_shared<Mixer>();
  std::lock_guard lock(voice->mutex);
  voice->mixer = std::move(fresh);
}

void AudioEngine::reset_voice(std::string room) {
  std::lock_guard lock(voice->mutex);
  voice->state = new_voice_session(std::move(room), decoder_factory);
  voice->output_rate = output_rate();
}

void AudioEngine::assign_voice_gains(const std::string& room, const SlotGains& gains) {
  std::lock_guard lock(voice->mutex);
  if (voice->state.room != room) {
    voice->state = new_voice_session(room, decoder_factory);
    voice->output_rate = output_rate();
  }
  voice->state.slots = gains;
}

void release_voice_slot(AudioEngine& engine, std::uint8_t slot) {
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
