// The call audio engine as the session sees it: the shared capture flags, the
// voice receive state and the mixer (each behind its own mutex; always lock the
// voice receive state before the mixer), and the operations the session asks
// of the engine. The device side implements `AudioEngine`; tests use a fake.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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

// The voice-message recording's 24 kHz 16-bit PCM, filled by the capture
// thread (which only tries the lock) and taken once by the UI thread.
struct RecordBuffer {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
};

// Atomics shared with the capture thread.
struct CaptureFlags {
  std::atomic<bool> muted{false};
  std::atomic<bool> live{false};
  std::atomic<bool> peer_present{false};
  std::atomic<bool> ptt_held{false};            // written every frame by the desktop
  std::atomic<std::uint32_t> spoke{0};          // speaking frames since last taken
  std::atomic<std::uint32_t> muted_talk_ms{0};  // talking while muted
  std::atomic<bool> fault{false};
  std::atomic<float> level{0};
  std::shared_ptr<RecordBuffer> record_buffer;  // only in a recording engine
};

// Playout timing of one slot.
struct PeerTiming {
  AudioInstant last_arrival;
  std::uint32_t target_ms = 50;  // playout delay aimed for, 50..100
};

// A one-shot sound: played once from `next` to the end.
struct SoundQueue {
  std::vector<float> samples;
  std::size_t next = 0;
  bool empty() const { return next >= samples.size(); }
};

// A looping tone: played from `next`, wrapping round, until replaced.
struct LoopTone {
  std::vector<float> samples;
  std::size_t next = 0;
};

// The voice message being played: the whole WAV file, header included.
struct VoiceClip {
  std::shared_ptr<const std::vector<std::uint8_t>> data;
  std::uint64_t position = 0;  // advanced by speed * 12000 per output sample
  std::uint64_t speed = 2;     // 2 = 1x, 3 = 1.5x, 4 = 2x
  std::uint64_t rate = 0;      // output rate when the clip started
};

// Playback mixer shared with the output thread, every field under `mutex`.
struct Mixer {
  std::mutex mutex;
  std::optional<std::size_t> route;  // the one output channel of sound_queue
  LoopTone loop_tone;
  SoundKind loop_kind = SoundKind::none;
  SoundQueue sound_queue;
  SoundQueue overlay_queue;  // microphone on/off, mixed over sound_queue
  std::map<std::uint8_t, std::deque<float>> peer_buffers;  // at the output rate
  std::map<std::uint8_t, PeerTiming> peer_timing;
  std::optional<VoiceClip> clip;
};

// Turns one slot's 80-byte packets into 16-bit samples (960 or 1920); nothing
// when the packet does not decode. Made on the first packet of a slot by the
// voice receive state's factory.
class PeerDecoder {
 public:
  virtual ~PeerDecoder() = default;
  virtual std::vector<std::int16_t> decode(std::span<const std::uint8_t> packet) = 0;
};
using DecoderFactory = std::function<std::unique_ptr<PeerDecoder>()>;
using AudioClock = std::function<AudioInstant()>;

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
  // Arrival times of pushed frames and speech marks.
  AudioClock clock = [] { return std::chrono::steady_clock::now(); };
};

VoiceSession new_voice_session(std::string room, DecoderFactory make_decoder);

// The records part must be a whole number of 81-byte records (at most 7).
// Does nothing unless `room` is the voice room of the state.
void receive_voice_item(SharedVoice& voice, std::string_view room,
                        std::span<const std::uint8_t> records);
// With voice.mutex held: decodes for a slot 1..32, marks speech above an RMS
// of 130 and, for a gain above 0, pushes the frame (gain at most 2) into the
// slot's playout buffer under the mixer's lock.
void decode_peer_packet(SharedVoice& voice, std::uint8_t slot, std::span<const std::uint8_t> packet,
                        float gain);

// [SECTION] playout buffers

// At most this many slots play at once.
inline constexpr std::size_t max_playing_slots = 16;
// The playout delay of a slot: from where a talk spurt starts, by how much an
// underrun raises it, and where it stops.
inline constexpr std::uint32_t playout_start_ms = 50;
inline constexpr std::uint32_t playout_step_ms = 10;
inline constexpr std::uint32_t playout_max_ms = 100;
// A frame arriving later than this after the previous one starts a new spurt.
inline constexpr std::int64_t playout_pause_ms = 250;

// With the mixer's lock held: appends one frame of 960 or 1920 samples to the
// slot's playout buffer at the output rate, scaled by `gain`, after the
// playout delay when the buffer was empty; adapts the slot's target delay and
// trims a buffer that grew past 250 ms. Other lengths, and a 17th slot while
// 16 play, are dropped.
void push_peer_samples(Mixer& mixer, std::uint8_t slot, std::span<const std::int16_t> pcm,
                       std::uint32_t output_rate, float gain, AudioInstant now);

// Where capture sends voice items: the connection's outgoing queue and the
// voice room's id.
struct VoiceTarget {
  WireSender outgoing;
  std::string room;
};

// An open output with nothing to play outside a call is closed after this
// long: the device and its thread then rest, and the next event sound opens
// it again (a message sound at most every few seconds costs a reopening each).
inline constexpr std::chrono::seconds quiet_output_close{5};

// Under the mixer's lock: no tone loops, no sound or voice message is left to
// play, no peer's samples wait.
bool mixer_is_quiet(Mixer& mixer);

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
  // Opens the output stream unless one is open; nothing, or the failure text.
  // An engine without devices has nothing to open.
  virtual std::optional<std::string> ensure_output_stream() { return std::nullopt; }

  std::shared_ptr<CaptureFlags> capture = std::make_shared<CaptureFlags>();
  std::shared_ptr<std::atomic<bool>> output_fault = std::make_shared<std::atomic<bool>>(false);
  std::map<std::uint8_t, AudioInstant> speaking;  // UI thread only
  std::shared_ptr<SharedVoice> voice = std::make_shared<SharedVoice>();
  Sound sound;
  // UI thread only: since when the open output has had nothing to play
  // outside a call (see close_quiet_output).
  std::optional<AudioInstant> output_quiet_since;

  // `live` into the capture flags, then a capture towards the call's target
  // without monitoring; nothing, or the failure text.
  std::optional<std::string> start_call_capture(VoiceTarget target, bool live);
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
