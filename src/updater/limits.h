// The updater's built-in values and every limit of the update check, the
// download and the package checks, with their units. Time limits are fields
// of a record so that tests can shrink them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumeko {

// [SECTION] versions

// The running program's version; an update must be strictly newer.
inline constexpr std::string_view kProgramVersion = "1.0.4";
// What the badge and the updates window show of it.
inline constexpr std::string_view kDisplayVersion = "1.0.4-patch";

// [SECTION] package (bytes)

inline constexpr std::uint64_t kMaxPackageSize = 167772160;  // 160 MiB
inline constexpr std::size_t kPackageReadBlock = 65536;
inline constexpr std::size_t kUpdateBlock = 15600;  // data bytes of one block item
inline constexpr std::size_t kSha256HexLength = 64;
inline constexpr std::size_t kSignatureBytes = 64;

// [SECTION] schedule

inline constexpr std::chrono::seconds kCheckInterval{14400};  // after a good outcome
inline constexpr std::chrono::seconds kFailureWait{900};      // plus 0..255 s after a failure
inline constexpr double kWindowPollSeconds = 0.150;           // redraw while a job runs
inline constexpr int kMaxRetries = 5;                         // pauses in one check job

// [SECTION] time limits of one check job

struct UpdateLimits {
  std::chrono::milliseconds open{18000};      // opening the update session
  std::chrono::milliseconds manifest{15000};  // the manifest after the opening
  std::chrono::milliseconds block{30000};     // each item of the download
  // Pause n (1..5) lasts (pause_unit << n) + jitter_unit * r for a random byte r:
  // 2, 4, 8, 16 and 32 s, each plus 0 to 1020 ms.
  std::chrono::milliseconds pause_unit{1000};
  std::chrono::milliseconds jitter_unit{4};
  std::chrono::milliseconds cancel_poll{100};  // how often a running job looks for its UI
};

}  // namespace lumeko
