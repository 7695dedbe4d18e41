// The updater's long-lived state and its per-frame step: collect the running
// check job's outcome, decide when the next check is due, start the next job,
// and give the badge and the updates window a snapshot of where things stand.
// UI thread only; the job itself (updater/transfer.h) runs on the async run
// time and reports through a one-shot reply slot and a shared progress record.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/reply_slot.h"
#include "records/release.h"

namespace lumeko {

using UpdaterClock = std::chrono::steady_clock;

// A verified installer waiting to be started.
struct ReadyUpdate {
  Release manifest;
  std::filesystem::path installer;  // "Lumeko-Setup.exe" in the updates folder
  bool operator==(const ReadyUpdate&) const = default;
};

// Written only by the job, read by the UI; a fresh record for every job.
struct UpdateProgress {
  std::atomic<std::uint64_t> done_bytes{0};    // held on disk, earlier attempts included
  std::atomic<std::uint64_t> total_bytes{0};   // 0 until the download begins
  std::atomic<std::uint64_t> retry_number{0};  // 1..5 while waiting for that retry, else 0
};

// The job's single result.
struct UpToDate {
  bool operator==(const UpToDate&) const = default;
};
struct CheckFailed {
  std::string text;
  bool operator==(const CheckFailed&) const = default;
};
using CheckOutcome = std::variant<UpToDate, ReadyUpdate, CheckFailed>;

struct UpdaterState {
  std::optional<ReplyReceiver<CheckOutcome>> job;  // present while a check runs
  std::string endpoint;                            // the endpoint text the state belongs to
  std::optional<ReadyUpdate> ready_update;
  std::optional<std::string> last_error;             // of the last finished check
  std::optional<UpdaterClock::time_point> next_due;  // none: due at once
  std::shared_ptr<UpdateProgress> job_progress = std::make_shared<UpdateProgress>();
  bool window_open = false;
  // A failed installer start: the window shows it, whatever the check started
  // after it finds, until the user closes the window or checks again.
  std::optional<std::string> install_failure;
};

// [SECTION] status snapshot

enum class UpdaterPhase : std::uint8_t {
  postponed = 0,
  checking = 1,
  downloading = 2,
  retrying = 3,
  ready = 4,
  up_to_date = 5,
  failed = 6,
};

struct UpdaterStatus {
  UpdaterPhase phase = UpdaterPhase::postponed;
  std::uint64_t done = 0, total = 0;  // bytes: downloading, retrying
  std::uint64_t retry = 0;            // retrying
  Release release{};                  // ready
  std::string failure{};              // failed
  bool operator==(const UpdaterStatus&) const = default;
};

inline constexpr std::string_view kCheckAbortedText = "Проверка прервана";
inline constexpr std::string_view kEndpointFailureText =
    "Не удалось проверить обновления. Попробуйте позже.";

// [SECTION] services

// What a started installer gets: the program to run (an open descriptor of
// the verified bytes), its arguments (the first is the installer's path) and
// its working folder.
struct InstallerStart {
  int program_fd = -1;
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;
};

// What the updater asks of the program; tests give a fake with a clock of
// their own.
class UpdaterServices {
 public:
  virtual ~UpdaterServices() = default;
  virtual UpdaterClock::time_point now() = 0;
  // One byte of the secure random source.
  virtual std::uint8_t random_byte() = 0;
  // Spawns the check job on the async run time and detaches it.
  virtual void start_check(std::string endpoint_text, std::shared_ptr<UpdateProgress> progress,
                           ReplySender<CheckOutcome> reply) = 0;
  virtual void request_redraw() = 0;
  virtual void request_redraw_after(double seconds) = 0;
  // The update-signing public key, 64 hex digits.
  virtual std::string signing_key() = 0;
  // The path of the running program file; none when it cannot be told.
  virtual std::optional<std::filesystem::path> program_file() = 0;
  virtual std::uint32_t process_id() = 0;
  // Starts the installer without waiting for it and keeps nothing of it.
  virtual bool start_installer(const InstallerStart& start) = 0;
};

// [SECTION] per frame

// busy: the desktop is in the middle of something (never while signed out);
// force: the tray's check-for-updates command arrived in this frame.
void updater_tick(UpdaterState& state, UpdaterServices& services, std::string_view endpoint_text,
                  bool busy, bool force);
UpdaterStatus updater_status(const UpdaterState& state);

// The window's check-again action: the next tick starts a check unless busy.
void check_again(UpdaterState& state);

}  // namespace lumeko
