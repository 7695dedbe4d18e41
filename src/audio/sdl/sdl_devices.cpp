// SDL's device layer; see sdl_devices.h.
#include "audio/sdl/sdl_devices.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "audio/engine.h"

namespace lumeko::audio {
namespace {

// How often a stream's watcher asks whether the device is still there.
constexpr auto device_watch_interval = std::chrono::milliseconds(100);
// Frames per callback asked of SDL: 10 ms at 48 kHz.
constexpr Uint16 buffer_frames = 480;

// The SYS constants are in the host's byte order, so a format of the opposite order ends up as
// other, like the 8-bit ones.
SampleFormat sample_format(SDL_AudioFormat format) {
  switch (format) {
    case AUDIO_F32SYS:
      return SampleFormat::f32;
    case AUDIO_S32SYS:
      return SampleFormat::i32;
    case AUDIO_S16SYS:
      return SampleFormat::i16;
    case AUDIO_U16SYS:
      return SampleFormat::u16;
    default:
      return SampleFormat::other;
  }
}

// An unknown format is opened as float; SDL then converts for the device.
SDL_AudioFormat sdl_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::i32:
      return AUDIO_S32SYS;
    case SampleFormat::i16:
      return AUDIO_S16SYS;
    case SampleFormat::u16:
      return AUDIO_U16SYS;
    case SampleFormat::f32:
    case SampleFormat::other:
      break;
  }
  return AUDIO_F32SYS;
}

// A zero rate or channel count means SDL does not know the device's settings, which sends
// default_config to its probing open.
std::optional<StreamConfig> known_config(const SDL_AudioSpec& spec) {
  if (spec.freq <= 0 || spec.channels == 0) return std::nullopt;
  return StreamConfig{static_cast<std::uint32_t>(spec.freq), spec.channels,
                      sample_format(spec.format)};
}

// SDL's text is empty when no error was set, for instance when a probe opened but reported an
// unusable configuration.
std::string sdl_error() {
  const char* text = SDL_GetError();
  return text && *text ? std::string(text) : std::string("Ошибка звукового устройства");
}

// Used only by the probing open in default_config, which closes the device without starting it.
void silent_callback(void*, Uint8* stream, int len) {
  SDL_memset(stream, 0, static_cast<std::size_t>(len));
}

// [SECTION] streams

struct Callbacks {
  // Runs on SDL's audio thread, while error runs on the stream's watcher thread.
  StreamData data;
  StreamError error;
};

// The user pointer is the Callbacks object given to SDL in build_stream, so that object must
// outlive the open device.
void stream_callback(void* user, Uint8* bytes, int len) {
  auto* callbacks = static_cast<Callbacks*>(user);
  callbacks->data(
      std::span<std::byte>(reinterpret_cast<std::byte*>(bytes), static_cast<std::size_t>(len)));
}

// Owns an open device, its callbacks and the thread that polls for its loss.
class SdlStream final : public AudioStream {
 public:
  SdlStream(SDL_AudioDeviceID id, std::unique_ptr<Callbacks> callbacks)
      : id_(id), callbacks_(std::move(callbacks)) {}
  // The order matters: the watcher ends first, since a closed device reads as stopped and would be
  // reported as lost. The device closes next, and only then are the callbacks freed. Must not run
  // on the watcher thread, which cannot join itself.
  ~SdlStream() override {
    {
      // Set under the lock so the watcher cannot miss the wake-up between testing the flag and
      // going to sleep.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) watcher_.join();
    SDL_CloseAudioDevice(id_);  // returns once the device thread has stopped
  }
  SdlStream(const SdlStream&) = delete;
  SdlStream& operator=(const SdlStream&) = delete;

  std::optional<std::string> play() override {
    // SDL opens devices paused. This call returns no result, so the status below tells whether
    // playback started.
    SDL_PauseAudioDevice(id_, 0);
    if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_PLAYING) return sdl_error();
    // A repeated play keeps the existing watcher.
    if (!watcher_.joinable()) watcher_ = std::thread([this] { watch(); });
    return std::nullopt;
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    // True means the stream is closing and ends the loop; a timeout gives false and leads to
    // another poll.
    while (!wake_.wait_for(lock, device_watch_interval, [&] { return stopping_; })) {
      if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) {
        // Called with the mutex held, so a destructor on another thread waits until it returns.
        // The thread then ends, so a loss is reported once.
        callbacks_->error();
        return;
      }
    }
  }

  SDL_AudioDeviceID id_;
  // On the heap because SDL keeps the raw address, which stays the same when ownership moves from
  // build_stream into the stream.
  std::unique_ptr<Callbacks> callbacks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

// [SECTION] devices and layer

class SdlDevice final : public AudioDevice {
 public:
  // No `open_name`: the default device.
  SdlDevice(bool input, std::optional<std::string> open_name, std::optional<std::string> shown_name,
            std::optional<StreamConfig> config)
      : input_(input),
        open_name_(std::move(open_name)),
        shown_name_(std::move(shown_name)),
        config_(config) {}

  std::optional<std::string> name() const override { return shown_name_; }

  Result<StreamConfig> default_config() const override {
    if (config_) return *config_;
    // SDL does not know it beforehand: open the device as it likes it.
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = buffer_frames;
    want.callback = silent_callback;
    SDL_AudioSpec have{};
    // Allowing any change makes SDL report the device's own settings in have instead of converting
    // to the wanted ones.
    const SDL_AudioDeviceID id =
        SDL_OpenAudioDevice(open_name(), input_ ? 1 : 0, &want, &have, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (id == 0) return Result<StreamConfig>::failure(sdl_error());
    SDL_CloseAudioDevice(id);
    auto config = known_config(have);
    if (!config) return Result<StreamConfig>::failure(sdl_error());
    return *config;
  }

  Result<std::unique_ptr<AudioStream>> build_stream(const StreamConfig& config, StreamData data,
                                                    StreamError error) override {
    auto callbacks = std::make_unique<Callbacks>(Callbacks{std::move(data), std::move(error)});
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.rate);
    want.format = sdl_format(config.format);
    want.channels = static_cast<Uint8>(config.channels);
    want.samples = buffer_frames;
    want.callback = stream_callback;
    want.userdata = callbacks.get();
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts where needed and the callback gets exactly the
    // requested format, so have is not read.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(open_name(), input_ ? 1 : 0, &want, &have, 0);
    // No device is open here, so the callbacks can be freed on return.
    if (id == 0) return Result<std::unique_ptr<AudioStream>>::failure(sdl_error());
    return Result<std::unique_ptr<AudioStream>>(
        std::make_unique<SdlStream>(id, std::move(callbacks)));
  }

 private:
  // Null asks SDL for the default device.
  const char* open_name() const { return open_name_ ? open_name_->c_str() : nullptr; }

  bool input_;
  // Separate from the shown name: the default device may have a name to show but is still opened
  // by null.
  std::optional<std::string> open_name_;
  std::optional<std::string> shown_name_;
  std::optional<StreamConfig> config_;
};

class SdlLayer final : public DeviceLayer {
 public:
  // SDL counts subsystem starts, so the destructor gives one back only if this one succeeded.
  SdlLayer() : running_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
  ~SdlLayer() override {
    if (running_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlLayer(const SdlLayer&) = delete;
  SdlLayer& operator=(const SdlLayer&) = delete;

  // No value means the list could not be read; an empty list means there are no devices.
  std::optional<std::vector<std::unique_ptr<AudioDevice>>> devices(bool input) override {
    if (!running_) return std::nullopt;
    const int count = SDL_GetNumAudioDevices(input ? 1 : 0);
    if (count < 0) return std::nullopt;
    std::vector<std::unique_ptr<AudioDevice>> out;
    for (int i = 0; i < count; ++i) {
      // The index refers to the list as of the latest count call, and the text belongs to SDL, so
      // it is copied at once.
      const char* name = SDL_GetAudioDeviceName(i, input ? 1 : 0);
      std::optional<std::string> text = name ? std::optional<std::string>(name) : std::nullopt;
      SDL_AudioSpec spec{};
      std::optional<StreamConfig> config;
      if (SDL_GetAudioDeviceSpec(i, input ? 1 : 0, &spec) == 0) config = known_config(spec);
      out.push_back(std::make_unique<SdlDevice>(input, text, text, config));
    }
    return out;
  }

  std::unique_ptr<AudioDevice> default_device(bool input) override {
    if (!running_) return nullptr;
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, input ? 1 : 0) == 0) {
      std::optional<std::string> shown = name ? std::optional<std::string>(name) : std::nullopt;
      // SDL allocated the name for the caller; it is released after the copy above.
      SDL_free(name);
      return std::make_unique<SdlDevice>(input, std::nullopt, shown, known_config(spec));
    }
    // Where SDL cannot describe the default, a device is still offered if one is listed. It has no
    // name, and its configuration comes from a probing open.
    if (SDL_GetNumAudioDevices(input ? 1 : 0) <= 0) return nullptr;
    return std::make_unique<SdlDevice>(input, std::nullopt, std::nullopt, std::nullopt);
  }

  AudioInstant now() override { return std::chrono::steady_clock::now(); }

 private:
  bool running_;
};

}  // namespace

std::shared_ptr<DeviceLayer> new_sdl_device_layer() {
  return std::make_shared<SdlLayer>();
}

std::unique_ptr<AudioEngine> make_device_audio_engine() {
  return new_device_engine(new_sdl_device_layer());
}

}  // namespace lumeko::audio
