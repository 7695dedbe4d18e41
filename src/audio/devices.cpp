// Finding devices by name; see devices.h.
#include "audio/devices.h"

namespace lumeko::audio {

Result<std::unique_ptr<AudioDevice>> find_audio_device(DeviceLayer& layer, bool input,
                                                       const std::string& name) {
  using Found = Result<std::unique_ptr<AudioDevice>>;
  // An unreadable list, a missing default device and an unmatched name share this one text.
  const std::string missing(input ? no_microphone_text : no_output_text);
  if (name.empty()) {
    // The default device is asked for directly, so this path works even when the list cannot be
    // read.
    auto device = layer.default_device(input);
    if (!device) return Found::failure(missing);
    return Found(std::move(device));
  }
  auto devices = layer.devices(input);
  if (!devices) return Found::failure(missing);
  // The loop takes non-const references so that the match can be moved out. Returning at once
  // means the emptied entry is not touched again; the other devices are released with the list.
  for (auto& device : *devices) {
    const auto device_name = device->name();
    if (device_name && *device_name == name) return Found(std::move(device));
  }
  return Found::failure(missing);
}

std::vector<std::string> list_audio_devices(DeviceLayer& layer, bool input) {
  std::vector<std::string> names;
  auto devices = layer.devices(input);
  if (!devices) return names;
  for (const auto& device : *devices)
    if (auto name = device->name()) names.push_back(std::move(*name));
  return names;
}

}  // namespace lumeko::audio
