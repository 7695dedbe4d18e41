// A fake of the updater's services for tests: a hand-moved clock, scripted
// random bytes, and records of every job started, redraw asked and installer
// run.
#pragma once

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/state.h"

namespace lumeko::testing_support {

// Records what the updater asks for and leaves the outcome to the test. A started check keeps its
// progress object and reply sender in a list, so the test plays the job by using them whenever it
// likes. Time, random bytes, key, program path and process id are plain fields that the overrides
// hand back, and installer starts are stored with the program's bytes.
struct StartedCheck {
  std::string endpoint;
  std::shared_ptr<UpdateProgress> progress;
  ReplySender<CheckOutcome> reply;
};

struct StartedInstaller {
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;
  std::string program;  // the bytes behind the descriptor handed over
};

class FakeUpdaterServices : public UpdaterServices {
 public:
  // Starts far above the clock's epoch, so a test can also form times before now. It stands still
  // until a test moves it.
  UpdaterClock::time_point clock = UpdaterClock::time_point(std::chrono::hours(1000));
  std::deque<std::uint8_t> random_bytes;  // 0 once empty
  std::vector<StartedCheck> checks;
  std::vector<double> redraws;  // seconds; 0 for at once
  std::string key;
  std::optional<std::filesystem::path> program;
  std::uint32_t pid = 4242;
  bool start_succeeds = true;
  std::vector<StartedInstaller> installers;

  void advance(std::chrono::milliseconds d) { clock += d; }

  UpdaterClock::time_point now() override { return clock; }
  std::uint8_t random_byte() override {
    if (random_bytes.empty()) return 0;
    const std::uint8_t r = random_bytes.front();
    random_bytes.pop_front();
    return r;
  }
  void start_check(std::string endpoint, std::shared_ptr<UpdateProgress> progress,
                   ReplySender<CheckOutcome> reply) override {
    checks.push_back({std::move(endpoint), std::move(progress), std::move(reply)});
  }
  void request_redraw() override { redraws.push_back(0); }
  void request_redraw_after(double seconds) override { redraws.push_back(seconds); }
  std::string signing_key() override { return key; }
  std::optional<std::filesystem::path> program_file() override { return program; }
  std::uint32_t process_id() override { return pid; }
  // The start is recorded even when start_succeeds is false, so a test can inspect a failed
  // attempt too.
  bool start_installer(const InstallerStart& start) override {
    StartedInstaller s{start.arguments, start.working_dir, {}};
    char buffer[4096];
    // Each read begins at the count of bytes gathered so far, which leaves the descriptor's own
    // position alone. A 5000-byte program is read at offset 0 (4096 bytes), at 4096 (904 bytes)
    // and at 5000, where 0 ends the loop; an error ends it too.
    for (ssize_t n;
         (n = ::pread(start.program_fd, buffer, sizeof buffer, off_t(s.program.size()))) > 0;)
      s.program.append(buffer, std::size_t(n));
    installers.push_back(std::move(s));
    return start_succeeds;
  }
};

}  // namespace lumeko::testing_support
