// The program's updater services: the steady clock, the secure random source,
// check jobs on the program's run time, the running program's file and the
// detached start of the installer.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "net/runtime.h"
#include "updater/state.h"
#include "updater/transfer.h"

namespace lumeko {

class ProgramUpdaterServices final : public UpdaterServices {
 public:
  // wake_ui: one more frame, also while the window is hidden; redraw_after:
  // the GUI's delayed redraw (0 for at once).
  ProgramUpdaterServices(Runtime& runtime, std::string signing_key,
                         std::optional<std::filesystem::path> data_folder,
                         std::function<void()> wake_ui, std::function<void(double)> redraw_after);

  UpdaterClock::time_point now() override;
  std::uint8_t random_byte() override;
  void start_check(std::string endpoint_text, std::shared_ptr<UpdateProgress> progress,
                   ReplySender<CheckOutcome> reply) override;
  void request_redraw() override;
  void request_redraw_after(double seconds) override;
  std::string signing_key() override { return signing_key_; }
  std::optional<std::filesystem::path> program_file() override;
  std::uint32_t process_id() override;
  bool start_installer(const InstallerStart& start) override;

 private:
  Runtime& runtime_;
  std::string signing_key_;
  std::optional<std::filesystem::path> data_folder_;
  std::function<void()> wake_ui_;
  std::function<void(double)> redraw_after_;
};

}  // namespace lumeko
