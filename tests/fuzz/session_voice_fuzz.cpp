// Voice on any bytes: a voice item's records through the voice room's receive
// state, the real Opus decoder and the playout buffers, and a voice message
// (any bytes as its WAV) played by the mixer at any of its speeds, mixed into
// device buffers of 16-bit samples.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/codec.h"
#include "audio/mixer.h"
#include "session/audio.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  SharedVoice voice;
  voice.mixer = std::make_shared<Mixer>();
  voice.output_rate = (in.byte() & 1) ? 48000 : 44100;
  AudioInstant now{};
  voice.clock = [&now] { return now; };
  const std::string room = "v:1";
  voice.state = new_voice_session(room, [] { return std::make_unique<audio::OpusPeerDecoder>(); });
  for (auto& slot : voice.state.slots)
    slot = {true, 1.0f};
  const auto records = in.bytes((std::size_t{in.byte()} << 2) | (in.byte() & 3));
  receive_voice_item(voice, room, records);
  now += std::chrono::milliseconds(in.byte());
  receive_voice_item(voice, room, records);
  {
    std::lock_guard lock(voice.mixer->mutex);
    VoiceClip clip;
    clip.speed = 2 + in.byte() % 3;
    const auto wav = in.rest();
    clip.data = std::make_shared<const std::vector<std::uint8_t>>(wav.begin(), wav.end());
    clip.rate = voice.output_rate;
    voice.mixer->clip = std::move(clip);
  }
  audio::PlaybackContext context{voice.mixer, 2, 1.0f};
  std::vector<std::int16_t> out(2 * 960);
  for (int i = 0; i < 8; ++i)
    audio::playback_buffer<std::int16_t>(context, out);
  return 0;
}
