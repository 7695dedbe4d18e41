// The signed-in session's limits, each with its unit: counts, sizes and the
// waits of the session's rules.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace lumeko {

// [SECTION] counts and sizes

// Server messages applied a frame.
inline constexpr std::size_t frame_message_limit = 512;
// Posts a history page asks for.
inline constexpr std::size_t page_limit = 100;
// Friend requests waiting behind the one shown.
inline constexpr std::size_t max_queued_requests = 24;
// Latency samples kept of a call.
inline constexpr std::size_t max_rtt_samples = 30;
// Characters of a quoted post kept in a reply.
inline constexpr std::size_t quote_chars = 140;
// Characters of a history search.
inline constexpr std::size_t history_query_chars = 100;
// Members of a group, the owner included.
inline constexpr std::size_t max_group_members = 32;
// Bytes of a group photo.
inline constexpr std::size_t max_photo_bytes = 6400;
// Bytes of a settings file the session reads.
inline constexpr std::uintmax_t max_settings_file = 16u << 20;

// [SECTION] waits

// A history page not answered in this time is given up.
inline constexpr auto history_timeout = std::chrono::seconds(19);
// Read marks of one room at most this often.
inline constexpr auto seen_interval = std::chrono::milliseconds(420);
// A speaker stays marked as speaking this long after the last voice.
inline constexpr auto speaking_hold = std::chrono::milliseconds(235);

// Calls, in whole seconds of the elapsed time.
inline constexpr std::int64_t offer_ring_seconds = 35;  // an unanswered incoming call declines
inline constexpr std::int64_t rejoin_seconds = 29;      // a lost call may be rejoined this long
inline constexpr std::int64_t join_seconds = 12;        // the server must list us in voice
inline constexpr std::int64_t no_answer_seconds = 40;   // an outgoing direct call rings
inline constexpr std::int64_t probe_interval_seconds = 2;
inline constexpr std::int64_t probe_late_seconds = 3;  // a pong this late counts as lost
// Frames of talking while muted before the hint shows.
inline constexpr std::uint32_t muted_talk_hint_frames = 180;

}  // namespace lumeko
