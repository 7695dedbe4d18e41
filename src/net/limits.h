// Every size limit of the wire and every time limit of the network layer, with
// its unit. The time limits are fields of records so that tests can shrink them.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumeko {

// [SECTION] frames and messages (bytes)

namespace wire {
inline constexpr std::size_t tag_size = 16;
inline constexpr std::size_t min_frame = 16;     // ciphertext of a keepalive
inline constexpr std::size_t max_frame = 24016;  // ciphertext of a full plaintext
inline constexpr std::size_t max_plaintext = 24000;
inline constexpr std::size_t fragment_piece = 23999;  // text bytes behind the 0xFE marker
inline constexpr std::size_t max_reassembly_before_piece = 96000;
inline constexpr std::size_t max_message = 120000;
inline constexpr std::size_t max_handshake_message = 256;
inline constexpr std::uint8_t fragment_marker = 0xFE;
inline constexpr std::uint8_t binary_marker = 0xFF;
}  // namespace wire

// Items a queue holds before sending fails at once.
inline constexpr std::size_t queue_slots = 448;
// Scalar values of a server's error text shown to the user.
inline constexpr std::size_t server_error_limit = 180;

// [SECTION] voice items (bytes, records, slots)

inline constexpr std::size_t voice_packet_size = 80;
inline constexpr std::size_t voice_record_size = 81;
inline constexpr std::size_t max_voice_records = 7;
inline constexpr std::size_t max_voice_room_name = 255;
inline constexpr std::uint8_t max_voice_slot = 32;  // slots 1..32 are members

// [SECTION] transfers (bytes)

inline constexpr std::uint64_t max_clip_size = 26214400;  // 25 MiB
inline constexpr std::size_t transfer_chunk = 15600;

// [SECTION] time limits

// Every wait of the network layer.
struct NetLimits {
  std::chrono::milliseconds connect_attempt{3000};
  int connect_attempts = 3;
  std::chrono::milliseconds retry_pause_min{300};
  std::uint64_t retry_pause_spread_ms = 350;    // pause = min + R mod spread
  std::chrono::milliseconds frame_body{10000};  // the N ciphertext bytes of a frame
  std::chrono::milliseconds frame_write{10000};
  std::chrono::milliseconds idle{30000};  // waiting for the next frame's length
  std::chrono::milliseconds keepalive{8000};
};

// Every wait of the side sessions.
struct SideLimits {
  std::chrono::milliseconds transfer_open{12000};
  std::chrono::milliseconds transfer_answer{25000};
  std::chrono::milliseconds clip_item{20000};
  NetLimits net;
};

// The pauses of the automatic sign-in, in whole seconds: 0, 1, 2, 4, 8, 15, then
// 20 for ever (the 20-second stage).
inline constexpr std::array<int, 7> backoff_seconds = {0, 1, 2, 4, 8, 15, 20};

// Every wait of the sign-in tasks.
struct SignInLimits {
  std::chrono::milliseconds attempt{45000};
  std::chrono::milliseconds reset{12000};
  std::chrono::milliseconds pause_second{1000};  // one second of the backoff schedule
  std::chrono::milliseconds cancel_poll{25};     // how often a pause looks for cancellation
  NetLimits net;
};

}  // namespace lumeko
