// SDL's audio as the engine's device layer: devices by the names SDL reports,
// the default device, streams in the device's own format (SDL converts only
// where the device cannot). A lost device is noticed by a watcher thread per
// stream, since SDL reports it as an event on the main thread's queue.
#pragma once

#include <memory>

#include "audio/devices.h"
#include "session/audio.h"

namespace lumeko::audio {

// Starts SDL's audio subsystem for as long as the layer lives; without it the
// device lists cannot be read and every device is missing.
std::shared_ptr<DeviceLayer> new_sdl_device_layer();

// The program's call audio engine: the device engine on SDL's layer.
std::unique_ptr<AudioEngine> make_device_audio_engine();

}  // namespace lumeko::audio
