// The call audio engine as the session sees it: the shared capture flags, the
// voice receive state and the mixer (each behind its own mutex; always lock the
// voice receive state before the mixer), and the operations the session asks
// of the engine. The device side implements `AudioEngine`; tests use a fake.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/voice_items.h"
#include "net/wire.h"
#include "records/sound.h"

namespace lumeko {

using AudioInstant = std::chrono::steady_clock::time_point;

inline constexpr std::size_t voice_slots = 33;  // slot 0 is the own user
// One synthesized sound; the numbers are those the settings and the engine
// state use. Loop tones are waiting and ringtone.
enum class SoundKind : std::uint8_t {
  waiting = 0,  // outgoing call, looped
  sign_in = 1,  // chime after signing in; speaker test on both channels
  sending = 2,
  message = 3,   // a new message
  entering = 4,  // a voice room; speaker test, left channel
  leaving = 5,   // speaker test, right channel
  click = 6,     // opening a dialog and similar
  ringtone = 7,  // incoming call, looped
  copying = 8,
  saving = 9,
  mic_off = 10,
  mic_on = 11,
  screen_share = 12,
  attachment = 13,
  none = 255,  // no loop tone
};

// Atomics shared with the capture thread.
struct CaptureFlags {
  std::atomic<bool> muted{false};
  std::atomic<bool> live{false};
  std::atomic<bool> peer_present{false};
  std::atomic<std::uint32_t> spoke{0};          // speaking frames since last taken
  std::atomic<std::uint32_t> muted_talk_ms{0};  // talking while muted
  std::atomic<bool> fault{false};
  std::atomic<float> level{0};
};

// Playback mixer shared with the output thread. Holds the per-slot peer
// buffers; the device side owns their meaning.
struct Mixer {
  std::mutex mutex;
  std::map<std::uint8_t, std::vector<float>> peer_buffers;
  std::map<std::uint8_t, AudioInstant> peer_timing;
};

// Turns one slot's 80-byte packets into samples. Made on the first packet of a
// slot by the voice receive state's factory.
class PeerDecoder {
 public:
  virtual ~PeerDecoder() = default;
  virtual std::vector<float> decode(std::span<const std::uint8_t> packet) = 0;
};
using DecoderFactory = std::function<std::unique_ptr<PeerDecoder>()>;

struct SlotGain {
  bool enabled = false;
  float gain = 0;
};
using SlotGains = std::array<SlotGain, voice_slots>;

// The voice receive state of one voice room.
struct VoiceSession {
  std::string room;
  SlotGains slots{};
  std::array<std::unique_ptr<PeerDecoder>, voice_slots> decoders{};
  std::map<std::uint8_t, AudioInstant> speaking;
  DecoderFactory make_decoder;
};

// The voice receive state behind its mutex, shared with the session reader and
// the playback side.
struct SharedVoice {
  std::mutex mutex;
  VoiceSession state;
  std::shared_ptr<Mixer> mixer;
  std::uint32_t output_rate = 48000;
};

VoiceSession new_voice_session(std::string room, DecoderFactory make_decoder);

// The records part must be a whole number of 81-byte records (at most 7).
// Does nothing unless `room` is the voice room of the state.
void receive_voice_item(SharedVoice& voice, std::string_view room,
                        std::span<const std::uint8_t> records);
// With voice.mutex held: decodes for a slot 1..32 and hands the samples to the
// mixer under its lock.
void decode_peer_packet(SharedVoice& voice, std::uint8_t slot, std::span<const std::uint8_t> packet,
                        float gain);

// Where capture sends voice items: the connection's outgoing queue and the
// voice room's id.
struct VoiceTarget {
  WireSender outgoing;
  std::string room;
};

class AudioEngine {
 public:
  AudioEngine();
  virtual ~AudioEngine() = default;
  AudioEngine(const AudioEngine&) = delete;
  AudioEngine& operator=(const AudioEngine&) = delete;

  // Takes over the settings; true when the call side was stopped because a
  // device, processing or push-to-talk setting changed.
  virtual bool apply_sound_settings(const Sound& sound) = 0;
  // Nothing, or the failure text shown to the user.
  virtual std::optional<std::string> start_capture(std::optional<VoiceTarget> target,
                                                   bool monitor) = 0;
  // Looping tone off, capture closed, counters cleared, a fresh voice receive
  // state, no speaking marks, the mixer's peer buffers emptied.
  virtual void stop_call_audio() = 0;
  virtual void set_loop_tone(SoundKind kind) = 0;
  virtual std::optional<std::string> play_sound(SoundKind kind) = 0;
  virtual bool capture_open() const = 0;
  virtual bool output_open() const = 0;
  virtual void close_output() = 0;
  virtual std::uint32_t output_rate() const = 0;

  std::shared_ptr<CaptureFlags> capture = std::make_shared<CaptureFlags>();
  std::shared_ptr<std::atomic<bool>> output_fault = std::make_shared<std::atomic<bool>>(false);
  std::map<std::uint8_t, AudioInstant> speaking;  // UI thread only
  std::shared_ptr<SharedVoice> voice = std::make_shared<SharedVoice>();
  Sound sound;

  // A fresh mixer, also handed to the voice receive state.
  void replace_mixer();
  // The voice receive state for another room, keeping mixer and rate.
  void reset_voice(std::string room);
  // Under the voice receive state's lock: a fresh state when it belongs to
  // another room, then the slot table.
  void assign_voice_gains(const std::string& room, const SlotGains& gains);

 protected:
  DecoderFactory decoder_factory;
};

// Removes a released slot: its speaking mark, its decoder, its enabled flag and
// its mixer buffers (voice receive state before mixer).
void release_voice_slot(AudioEngine& engine, std::uint8_t slot);

}  // namespace lumeko

namespace lumeko {

// An engine with no device: nothing opens, capture fails with the text for a
// missing microphone. The program's default until a device layer is present.
std::unique_ptr<AudioEngine> new_audio_engine();

}  // namespace lumeko
