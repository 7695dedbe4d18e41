// Voice items: binary items of the main connection that carry Opus packets of
// a voice room.
//
//   0xFF | L (1..255) | L bytes of the room name | k records (1..7) of
//   1 slot byte + 80 packet bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "net/wire.h"

namespace lumeko {

using VoicePacket = std::span<const std::uint8_t, voice_packet_size>;

// One item for one packet of our own microphone (slot 0). None when the room
// name is empty or longer than 255 bytes, which the length byte cannot hold:
// such a packet is dropped.
std::optional<WireItem> build_voice_item(std::string_view room, VoicePacket packet);

// Borrowed from the item it was parsed from.
struct VoiceItemView {
  std::string_view room;
  std::span<const std::uint8_t> records;  // 81 * k bytes
  std::size_t count() const { return records.size() / voice_record_size; }
};

// None for a text item and for any binary item that is not a well-formed voice
// item (file or screen data, truncated or malformed voice).
std::optional<VoiceItemView> parse_voice_item(const WireItem& item);

struct SpeakerPacket {
  std::uint8_t slot = 0;
  VoicePacket packet;
};
// The packets of a voice item meant for `voice_room`: nothing for an item of
// another room; records whose slot is not a member slot (1..32) are skipped.
std::vector<SpeakerPacket> packets_for_room(const VoiceItemView& item, std::string_view voice_room);

}  // namespace lumeko
