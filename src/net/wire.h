// What travels over a secured connection: frames, fragments and wire items,
// the request writer send_command() and the filter for server error texts.
//
// Frame: 2-byte big-endian ciphertext length N (16..24016), then N bytes, the
// transport encryption of N - 16 plaintext bytes. A plaintext is
//   empty            keepalive
//   0xFE + 23999 B   one fragment of a larger text
//   0xFF ...         a binary item (the 0xFF belongs to the item)
//   anything else    a whole UTF-8 text item
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/limits.h"
#include "net/queue.h"
#include "records/encoding.h"
#include "records/result.h"

namespace lumeko {

// A binary item: shared, immutable bytes whose first byte is 0xFF. Handing it on
// never copies the bytes.
struct BinaryItem {
  std::shared_ptr<const Bytes> bytes;
};

// One item of a connection queue: a UTF-8 text (normally a compact JSON object
// with "t") or a binary item.
using WireItem = std::variant<std::string, BinaryItem>;

using WireSender = QueueSender<WireItem>;
using WireReceiver = QueueReceiver<WireItem>;
struct WireChannel {
  WireSender sender;
  WireReceiver receiver;
};
WireChannel new_wire_channel();

inline bool is_text(const WireItem& item) {
  return item.index() == 0;
}
// The bytes that go into frames: the text's UTF-8, or the whole binary item.
std::span<const std::uint8_t> payload_of(const WireItem& item);

// 0xFF followed by the payload.
WireItem make_binary_item(std::span<const std::uint8_t> payload);
// A decrypted plaintext that is neither empty nor a fragment: a binary item for
// a leading 0xFF, otherwise a text that must be valid UTF-8.
Result<WireItem> decode_payload(std::span<const std::uint8_t> plaintext);
// Whether a text may travel in fragments: a JSON object whose "t" is "ok" or
// "card" and whose "card" holds an "avatar" text beginning with "ani:".
bool may_fragment(std::string_view text);

bool valid_utf8(std::string_view text);

// [SECTION] outgoing frames

// How an outgoing payload is cut into frame plaintexts: `fragments` pieces of
// 0xFE + 23999 bytes, then the rest as one ordinary frame.
struct FramePlan {
  std::size_t fragments = 0;
  std::size_t last_offset = 0;  // where the ordinary last frame starts
};
// Fails with "message too large" for an item that may not be sent.
Result<FramePlan> plan_frames(const WireItem& item);

// [SECTION] incoming frames

// Returns "invalid length" unless 16 <= n <= 24016.
std::optional<std::string_view> check_frame_length(std::size_t n);

// Turns decrypted plaintexts into items, reassembling fragmented texts.
class FrameAssembler {
 public:
  struct Step {
    std::optional<WireItem> item;  // a complete item, when one is ready
    std::string error;             // non-empty: the connection ends
  };
  Step accept(std::span<const std::uint8_t> plaintext);
  std::size_t buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// [SECTION] requests and server texts

// Writes the request compactly (object keys in ascending byte order) and puts
// it into the queue without waiting. False when the queue is full or closed.
bool send_command(WireSender& outgoing, nlohmann::json value);

inline constexpr std::string_view generic_server_error =
    "Не удалось выполнить действие. Повторите попытку позже.";
// A text fit to show: the generic sentence when it mentions internals, else the
// text cut after 180 scalar values.
std::string sanitize_server_error(std::string_view text);

}  // namespace lumeko
