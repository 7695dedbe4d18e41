// The virtual device layer; see virtual_device.h.
#include "audio/virtual_device.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

namespace lumeko::audio {
namespace {

using SteadyClock = std::chrono::steady_clock;

// [SECTION] sample formats as a device would deliver and take them

void write_sample(std::byte* at, SampleFormat format, float x) {
  switch (format) {
    case SampleFormat::f32:
      std::memcpy(at, &x, 4);
      return;
    case SampleFormat::i32: {
      // Computed in double because float cannot represent the upper limit 2147483647 exactly.
      const double v =
          std::clamp(std::round(double{x} * 2147483648.0), -2147483648.0, 2147483647.0);
      const auto s = static_cast<std::int32_t>(v);
      std::memcpy(at, &s, 4);
      return;
    }
    case SampleFormat::i16:
    case SampleFormat::u16: {
      // Full scale 1.0 becomes 32768, one too many for 16 bits, and is clamped to 32767.
      const float v = std::clamp(std::round(x * 32768.0f), -32768.0f, 32767.0f);
      auto s = static_cast<std::int32_t>(v);
      // Unsigned samples are centred on 32768, so silence is not a zero byte pattern.
      if (format == SampleFormat::u16) s += 32768;
      const auto bits = static_cast<std::uint16_t>(s);
      std::memcpy(at, &bits, 2);
      return;
    }
    case SampleFormat::other:
      return;
  }
}

// Inverse of write_sample up to rounding and clamping: a 1.0 written as i16 reads back as 32767 /
// 32768.
float read_sample(const std::byte* at, SampleFormat format) {
  switch (format) {
    case SampleFormat::f32: {
      float x;
      std::memcpy(&x, at, 4);
      return x;
    }
    case SampleFormat::i32: {
      std::int32_t s;
      std::memcpy(&s, at, 4);
      return static_cast<float>(s / 2147483648.0);
    }
    case SampleFormat::i16: {
      std::int16_t s;
      std::memcpy(&s, at, 2);
      return static_cast<float>(s) / 32768.0f;
    }
    case SampleFormat::u16: {
      std::uint16_t s;
      std::memcpy(&s, at, 2);
      // Widened to int first so that values below the centre become negative.
      return static_cast<float>(static_cast<int>(s) - 32768) / 32768.0f;
    }
    case SampleFormat::other:
      break;
  }
  return 0;
}

}  // namespace

// [SECTION] shared state

// One open stream, shared by the stream object, its thread and the world.
struct StreamCore {
  // The fields down to error are set before the stream's thread starts and stay unchanged, so they
  // are read without the mutex.
  std::string device;
  bool input = false;
  StreamConfig config;
  std::size_t buffer_frames = 0;
  StreamData data;
  StreamError error;

  std::mutex mutex;
  // Shared by the stream's thread, step, remove_device and the destructor, each waiting for
  // something different, hence notify_all throughout.
  std::condition_variable changed;
  bool stopping = false;
  bool lost = false;
  // Set once the error callback has returned or the stream is closing; remove_device waits for it.
  bool lost_handled = false;
  std::uint64_t requested = 0;  // stepped: callbacks asked for
  std::uint64_t done = 0;       // callbacks run
  // Set by play before the thread exists; sample times and due times count from it.
  AudioInstant start{};
  // Also held by the world, so the recording outlives the stream. Its samples are guarded by the
  // world's mutex, not by this one.
  std::shared_ptr<PlayedAudio> played;  // output streams
};

// State common to the test's handle, the layers, the devices and the streams. Each of them holds a
// shared pointer, so it lasts as long as its last user.
struct VirtualAudio::World {
  Pacing pacing = Pacing::clock;
  AudioInstant epoch = SteadyClock::now();

  // Guards the fields below. The methods find and open_cores expect the caller to hold it, while
  // now takes it itself and must not be called with it held.
  mutable std::mutex mutex;
  std::vector<VirtualDeviceSpec> devices;
  std::optional<std::string> default_input;
  std::optional<std::string> default_output;
  bool input_list_fails = false;
  bool output_list_fails = false;
  // Shared pointers let a buffer in progress finish with its signal when a new one is set.
  std::map<std::string, std::shared_ptr<const VirtualSignal>> signals;
  // Starts at the epoch, so stepped time begins at 0 s.
  AudioInstant manual_now = epoch;
  // Weak, so the list does not keep closed streams alive; open_cores prunes the expired ones.
  std::vector<std::weak_ptr<StreamCore>> streams;
  std::map<std::string, std::vector<std::shared_ptr<PlayedAudio>>> played;

  AudioInstant now() const {
    if (pacing == Pacing::clock) return SteadyClock::now();
    std::lock_guard lock(mutex);
    return manual_now;
  }
  double seconds(AudioInstant at) const {
    return std::chrono::duration<double>(at - epoch).count();
  }
  // The pointer is good only while the mutex is held, as adding or removing devices can move the
  // entries.
  const VirtualDeviceSpec* find(const std::string& name, bool input) const {
    for (const auto& d : devices)
      if (d.name == name && d.input == input) return &d;
    return nullptr;
  }
  std::vector<std::shared_ptr<StreamCore>> open_cores(const std::string& name, bool input) {
    std::erase_if(streams, [](const auto& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<StreamCore>> cores;
    for (const auto& weak : streams) {
      auto core = weak.lock();
      if (!core || core->device != name || core->input != input) continue;
      std::lock_guard lock(core->mutex);  // world before stream, always
      // Moving the pointer does not free the core, so the guard above still unlocks a live mutex.
      if (!core->stopping && !core->lost) cores.push_back(std::move(core));
    }
    return cores;
  }
};

namespace {

using World = VirtualAudio::World;

// [SECTION] the device thread

void run_buffer(World& world, StreamCore& core, std::vector<std::byte>& buffer,
                std::uint64_t index) {
  const StreamConfig& config = core.config;
  const std::size_t width = sample_bytes(config.format);
  const std::size_t frames = core.buffer_frames;
  // Runs without the core's mutex, so the callbacks may take their time without blocking step or
  // remove_device from requesting work.
  if (core.input) {
    std::shared_ptr<const VirtualSignal> signal;
    {
      // Only the pointer is fetched under the lock; the signal itself is called unlocked and may
      // use the VirtualAudio handle.
      std::lock_guard lock(world.mutex);
      if (auto found = world.signals.find(core.device); found != world.signals.end())
        signal = found->second;
    }
    const double start = world.seconds(core.start);
    for (std::size_t f = 0; f < frames; ++f) {
      // Time comes from the frame count, not from a clock, so the signal is exact even when the
      // thread runs late. With 480 frames at 48000 Hz, buffer 2 starts 0.02 s after the stream.
      const double t =
          start + static_cast<double>(index * frames + f) / static_cast<double>(config.rate);
      for (std::size_t ch = 0; ch < config.channels; ++ch)
        write_sample(buffer.data() + (f * config.channels + ch) * width, config.format,
                     signal ? (*signal)(t, ch) : 0.0f);
    }
    core.data(buffer);
    return;
  }
  // Silence in the device's format, so a callback that writes nothing plays silence.
  for (std::size_t i = 0; i < frames * config.channels; ++i)
    write_sample(buffer.data() + i * width, config.format, 0.0f);
  core.data(buffer);
  std::vector<float> out(frames * config.channels);
  // Read back through the format, so the recording contains the rounding and clipping a device
  // would receive.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = read_sample(buffer.data() + i * width, config.format);
  // Locked only after the callback has returned, which leaves the callback free to ask the layer
  // for devices or the time.
  std::lock_guard lock(world.mutex);
  core.played->samples.insert(core.played->samples.end(), out.begin(), out.end());
}

// Body of a stream's thread: waits for the next buffer to be due or requested, then runs it, until
// the stream closes or its device is lost. The shared pointers passed by value keep both states
// alive meanwhile.
void run_stream(std::shared_ptr<World> world, std::shared_ptr<StreamCore> core) {
  std::vector<std::byte> buffer(core->buffer_frames * core->config.channels *
                                sample_bytes(core->config.format));
  const auto period =
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(
          static_cast<double>(core->buffer_frames) / static_cast<double>(core->config.rate)));
  for (std::uint64_t index = 0;; ++index) {
    std::unique_lock lock(core->mutex);
    if (world->pacing == VirtualAudio::Pacing::clock) {
      // A microphone's buffer is ready at its end, a speaker's is due at its start.
      const auto due =
          core->start + period * static_cast<std::int64_t>(index + (core->input ? 1 : 0));
      core->changed.wait_until(lock, due, [&] { return core->stopping || core->lost; });
    } else {
      core->changed.wait(
          lock, [&] { return core->stopping || core->lost || core->requested > core->done; });
    }
    // Tested before the loss, so a stream that is already closing does not report an error.
    if (core->stopping) return;
    if (core->lost) {
      // Released so that the error callback, or a thread it waits for, can query this stream.
      lock.unlock();
      core->error();
      lock.lock();
      core->lost_handled = true;
      // Leaves no requested buffers outstanding, since none will run any more.
      core->done = core->requested;
      core->changed.notify_all();
      core->changed.wait(lock, [&] { return core->stopping; });
      return;
    }
    lock.unlock();
    run_buffer(*world, *core, buffer, index);
    lock.lock();
    // Counted after the buffer is finished, so once step returns, an output's samples are already
    // in the recording.
    ++core->done;
    core->changed.notify_all();
  }
}

// [SECTION] streams, devices, layer

class VirtualStream final : public AudioStream {
 public:
  VirtualStream(std::shared_ptr<World> world, std::shared_ptr<StreamCore> core,
                std::optional<std::string> play_error)
      : world_(std::move(world)), core_(std::move(core)), play_error_(std::move(play_error)) {}
  // Joining waits for a running callback, so none runs after the destructor. It must not be called
  // from the stream's own callbacks, because the thread cannot join itself.
  ~VirtualStream() override {
    {
      std::lock_guard lock(core_->mutex);
      core_->stopping = true;
      // Releases a remove_device that is waiting, since the thread may leave through the stopping
      // branch without handling the loss.
      core_->lost_handled = true;
    }
    core_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  VirtualStream(const VirtualStream&) = delete;
  VirtualStream& operator=(const VirtualStream&) = delete;

  std::optional<std::string> play() override {
    if (play_error_) return play_error_;
    // A repeated play changes nothing and starts no second recording.
    if (thread_.joinable()) return std::nullopt;
    {
      // The device check and the registration share one lock. A removal therefore comes either
      // before, and play fails, or after, and finds this stream in the list.
      std::lock_guard lock(world_->mutex);
      if (!world_->find(core_->device, core_->input)) return std::string("Устройство отключено");
      // Reads the manual time directly, as now would lock the same mutex again.
      core_->start =
          world_->pacing == VirtualAudio::Pacing::clock ? SteadyClock::now() : world_->manual_now;
      if (!core_->input) {
        core_->played = std::make_shared<PlayedAudio>(PlayedAudio{
            world_->seconds(core_->start), core_->config.rate, core_->config.channels, {}});
        world_->played[core_->device].push_back(core_->played);
      }
      // Registered here and not when built, so a stream that was never played is not counted as
      // open.
      world_->streams.push_back(core_);
    }
    // Started last, when everything the thread reads without a lock has been set.
    thread_ = std::thread(run_stream, world_, core_);
    return std::nullopt;
  }

 private:
  std::shared_ptr<World> world_;
  std::shared_ptr<StreamCore> core_;
  std::optional<std::string> play_error_;
  std::thread thread_;
};

// Holds a copy of the specification, so a later add_device under the same name does not change
// this object. Removal is noticed, because building and playing look the device up again.
class VirtualDevice final : public AudioDevice {
 public:
  VirtualDevice(std::shared_ptr<World> world, VirtualDeviceSpec spec)
      : world_(std::move(world)), spec_(std::move(spec)) {}

  std::optional<std::string> name() const override {
    if (spec_.name_unreadable) return std::nullopt;
    return spec_.name;
  }
  Result<StreamConfig> default_config() const override {
    if (spec_.config_error) return Result<StreamConfig>::failure(*spec_.config_error);
    return spec_.config;
  }
  Result<std::unique_ptr<AudioStream>> build_stream(const StreamConfig& config, StreamData data,
                                                    StreamError error) override {
    using Built = Result<std::unique_ptr<AudioStream>>;
    if (spec_.build_error) return Built::failure(*spec_.build_error);
    {
      std::lock_guard lock(world_->mutex);
      if (!world_->find(spec_.name, spec_.input)) return Built::failure("Устройство отключено");
    }
    auto core = std::make_shared<StreamCore>();
    core->device = spec_.name;
    core->input = spec_.input;
    core->config = config;
    // The buffer length comes from the device, not from the requested configuration.
    core->buffer_frames = spec_.buffer_frames;
    core->data = std::move(data);
    core->error = std::move(error);
    // A scripted play failure travels with the stream and appears only when play is called.
    return Built(std::make_unique<VirtualStream>(world_, std::move(core), spec_.play_error));
  }

 private:
  std::shared_ptr<World> world_;
  VirtualDeviceSpec spec_;
};

class VirtualLayer final : public DeviceLayer {
 public:
  explicit VirtualLayer(std::shared_ptr<World> world) : world_(std::move(world)) {}

  std::optional<std::vector<std::unique_ptr<AudioDevice>>> devices(bool input) override {
    std::lock_guard lock(world_->mutex);
    // A scripted failure gives no list at all, unlike an empty list when no devices exist.
    if (input ? world_->input_list_fails : world_->output_list_fails) return std::nullopt;
    std::vector<std::unique_ptr<AudioDevice>> out;
    for (const auto& spec : world_->devices)
      if (spec.input == input) out.push_back(std::make_unique<VirtualDevice>(world_, spec));
    return out;
  }
  std::unique_ptr<AudioDevice> default_device(bool input) override {
    std::lock_guard lock(world_->mutex);
    const auto& name = input ? world_->default_input : world_->default_output;
    if (!name) return nullptr;
    // The default may name a device that was never added; that counts as no default.
    const VirtualDeviceSpec* spec = world_->find(*name, input);
    if (!spec) return nullptr;
    return std::make_unique<VirtualDevice>(world_, *spec);
  }
  AudioInstant now() override { return world_->now(); }

 private:
  std::shared_ptr<World> world_;
};

}  // namespace

// [SECTION] the test's handle

VirtualAudio::VirtualAudio(Pacing pacing) : world_(std::make_shared<World>()) {
  // Set before the world is shared and not changed later, so threads read it without the lock.
  world_->pacing = pacing;
}

// Layers, devices and streams still in use keep the world alive after the handle is gone.
VirtualAudio::~VirtualAudio() = default;

std::shared_ptr<DeviceLayer> VirtualAudio::layer() {
  return std::make_shared<VirtualLayer>(world_);
}

void VirtualAudio::add_device(VirtualDeviceSpec spec) {
  std::lock_guard lock(world_->mutex);
  auto& fallback = spec.input ? world_->default_input : world_->default_output;
  // The first device of a direction becomes its default. This has to happen before the
  // specification is moved from.
  if (!fallback) fallback = spec.name;
  for (auto& d : world_->devices)
    if (d.name == spec.name && d.input == spec.input) {
      // The same name and direction replace the old entry; streams already open keep their
      // settings.
      d = std::move(spec);
      return;
    }
  world_->devices.push_back(std::move(spec));
}

// Returns only after each open stream's error callback has finished or the stream is closing.
// Calling it from one of those streams' own callbacks would wait forever.
void VirtualAudio::remove_device(const std::string& name, bool input) {
  std::vector<std::shared_ptr<StreamCore>> cores;
  {
    std::lock_guard lock(world_->mutex);
    std::erase_if(world_->devices,
                  [&](const VirtualDeviceSpec& d) { return d.name == name && d.input == input; });
    auto& fallback = input ? world_->default_input : world_->default_output;
    // No other device takes over as default; the direction has none until one is set or added.
    if (fallback == name) fallback.reset();
    cores = world_->open_cores(name, input);
  }
  // The world's mutex is free by now, so an error callback can look for another device while this
  // waits.
  for (const auto& core : cores) {
    std::unique_lock lock(core->mutex);
    core->lost = true;
    core->changed.notify_all();
    core->changed.wait(lock, [&] { return core->lost_handled; });
  }
}

void VirtualAudio::set_default(bool input, std::optional<std::string> name) {
  std::lock_guard lock(world_->mutex);
  (input ? world_->default_input : world_->default_output) = std::move(name);
}

void VirtualAudio::fail_enumeration(bool input, bool failing) {
  std::lock_guard lock(world_->mutex);
  (input ? world_->input_list_fails : world_->output_list_fails) = failing;
}

void VirtualAudio::set_signal(const std::string& name, VirtualSignal signal) {
  std::lock_guard lock(world_->mutex);
  // Takes effect with the next buffer of an input of that name, and may be set before the device
  // exists.
  world_->signals[name] = std::make_shared<const VirtualSignal>(std::move(signal));
}

// Asks every matching stream first and waits afterwards, so they run side by side. Must not be
// called from their callbacks.
void VirtualAudio::step(const std::string& name, bool input, std::size_t buffers) {
  std::vector<std::shared_ptr<StreamCore>> cores;
  {
    std::lock_guard lock(world_->mutex);
    cores = world_->open_cores(name, input);
  }
  std::vector<std::uint64_t> targets;
  for (const auto& core : cores) {
    std::lock_guard lock(core->mutex);
    core->requested += buffers;
    // The target is cumulative: with 3 buffers requested before, a step of 2 waits until 5 are
    // done.
    targets.push_back(core->requested);
    core->changed.notify_all();
  }
  for (std::size_t i = 0; i < cores.size(); ++i) {
    std::unique_lock lock(cores[i]->mutex);
    // A closing or lost stream ends the wait early, since its buffers may never run.
    cores[i]->changed.wait(
        lock, [&] { return cores[i]->done >= targets[i] || cores[i]->stopping || cores[i]->lost; });
  }
}

// Moves only the manual time and runs no buffers. Streams already playing keep counting sample
// times from their start.
void VirtualAudio::advance(std::chrono::microseconds by) {
  std::lock_guard lock(world_->mutex);
  world_->manual_now += by;
}

AudioInstant VirtualAudio::now() const {
  return world_->now();
}

double VirtualAudio::seconds(AudioInstant at) const {
  return world_->seconds(at);
}

// Returns copies, one per output stream played under that name, in starting order and including
// closed ones.
std::vector<PlayedAudio> VirtualAudio::played(const std::string& name) const {
  std::lock_guard lock(world_->mutex);
  std::vector<PlayedAudio> out;
  if (auto found = world_->played.find(name); found != world_->played.end())
    for (const auto& p : found->second)
      out.push_back(*p);
  return out;
}

// Counts streams that have been played and are neither closing nor lost.
std::size_t VirtualAudio::open_streams(const std::string& name, bool input) const {
  std::lock_guard lock(world_->mutex);
  return world_->open_cores(name, input).size();
}

}  // namespace lumeko::audio
