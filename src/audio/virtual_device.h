// A device layer the tests define: devices with a name, rate, channel count
// and sample format; microphones fed by a signal function, speakers whose
// output is kept; failures injected at every step the engine takes; devices
// that disappear under an open stream. Each open stream calls back on a
// thread of its own, paced by the steady clock or stepped by the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/devices.h"

namespace lumeko::audio {

struct VirtualDeviceSpec {
  std::string name;
  bool input = false;
  StreamConfig config{48000, 2, SampleFormat::f32};
  std::size_t buffer_frames = 480;  // frames per callback
  // Injected failures.
  bool name_unreadable = false;
  std::optional<std::string> config_error;  // the default configuration cannot be read
  std::optional<std::string> build_error;
  std::optional<std::string> play_error;
};

// A microphone's signal: the sample of a channel at a time in seconds of the
// virtual world (see VirtualAudio::seconds).
using VirtualSignal = std::function<float(double seconds, std::size_t channel)>;

// What one output stream played: its samples as f32, interleaved, from the
// world time of its first frame.
struct PlayedAudio {
  double start_seconds = 0;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::vector<float> samples;
};

class VirtualAudio {
 public:
  enum class Pacing {
    clock,    // each stream calls back every buffer period of the steady clock
    stepped,  // streams call back only in step(); the time moves only in advance()
  };
  explicit VirtualAudio(Pacing pacing);
  ~VirtualAudio();
  VirtualAudio(const VirtualAudio&) = delete;
  VirtualAudio& operator=(const VirtualAudio&) = delete;

  // A layer over this world for an engine; the world lives as long as its
  // layers and their streams.
  std::shared_ptr<DeviceLayer> layer();

  void add_device(VirtualDeviceSpec spec);
  // Open streams on it call their error callback once (on their thread) and
  // stop; it leaves the lists and the default. Returns once they have stopped.
  void remove_device(const std::string& name, bool input);
  // The default device by name; none: there is no default.
  void set_default(bool input, std::optional<std::string> name);
  // While set, the device list cannot be read.
  void fail_enumeration(bool input, bool failing);
  void set_signal(const std::string& name, VirtualSignal signal);

  // Stepped pacing: every open stream of the device runs `buffers` callbacks
  // on its own thread; returns when they have run.
  void step(const std::string& name, bool input, std::size_t buffers = 1);
  // Stepped pacing: moves the world's clock.
  void advance(std::chrono::microseconds by);
  AudioInstant now() const;
  // World time in seconds since the world was made.
  double seconds(AudioInstant at) const;

  // Every output stream opened on the device so far, oldest first.
  std::vector<PlayedAudio> played(const std::string& name) const;
  std::size_t open_streams(const std::string& name, bool input) const;

  struct World;

 private:
  std::shared_ptr<World> world_;
};

}  // namespace lumeko::audio
