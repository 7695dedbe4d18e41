/*
 * Packs an outgoing voice packet into a binary wire item, and on the incoming side checks an
 * item's framing before picking out the packets of one room. The parsed view and the packets taken
 * from it borrow the item's bytes, so the item must outlive them.
 */
#include "net/voice_items.h"

#include <cstring>
#include <memory>

namespace lumeko {

std::optional<WireItem> build_voice_item(std::string_view room, VoicePacket packet) {
  if (room.empty() || room.size() > max_voice_room_name) return std::nullopt;
  // The extra 2 bytes are marker and name length: a 5-byte room name gives 5 + 2 + 81 = 88 bytes.
  auto bytes = std::make_shared<Bytes>(room.size() + 2 + voice_record_size);
  auto* out = bytes->data();
  out[0] = wire::binary_marker;
  out[1] = static_cast<std::uint8_t>(room.size());
  std::memcpy(out + 2, room.data(), room.size());
  out[2 + room.size()] = 0;  // our own packets carry slot 0
  std::memcpy(out + 3 + room.size(), packet.data(), voice_packet_size);
  return WireItem{BinaryItem{std::move(bytes)}};
}

std::optional<VoiceItemView> parse_voice_item(const WireItem& item) {
  const auto* binary = std::get_if<BinaryItem>(&item);
  if (!binary || !binary->bytes) return std::nullopt;
  const Bytes& b = *binary->bytes;
  if (b.size() < 2 || b[0] != wire::binary_marker) return std::nullopt;
  const std::size_t name_size = b[1];
  if (name_size == 0 || b.size() < 2 + name_size) return std::nullopt;
  // Cannot wrap, because the check above ensured 2 + name_size bytes. An 88-byte item with a
  // 5-byte name leaves 81, one record.
  const std::size_t record_bytes = b.size() - 2 - name_size;
  if (record_bytes < voice_record_size || record_bytes > max_voice_records * voice_record_size ||
      record_bytes % voice_record_size != 0)
    return std::nullopt;
  const std::string_view room(reinterpret_cast<const char*>(b.data() + 2), name_size);
  if (!valid_utf8(room)) return std::nullopt;
  return VoiceItemView{room, std::span(b.data() + 2 + name_size, record_bytes)};
}

std::vector<SpeakerPacket> packets_for_room(const VoiceItemView& item,
                                            std::string_view voice_room) {
  std::vector<SpeakerPacket> out;
  if (item.room != voice_room) return out;
  for (std::size_t k = 0; k < item.count(); ++k) {
    const auto record = item.records.subspan(k * voice_record_size, voice_record_size);
    const std::uint8_t slot = record[0];
    // Only this record is dropped; the others in the item are still delivered, in item order.
    if (slot == 0 || slot > max_voice_slot) continue;
    out.push_back({slot, VoicePacket(record.data() + 1, voice_packet_size)});
  }
  return out;
}

}  // namespace lumeko
