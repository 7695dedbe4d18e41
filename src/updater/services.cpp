/*
 * Forwards the updater's abstract service calls to the operating system, the random source and the
 * program's run time. Starting a check bundles the stored key and data folder with the current
 * program path and passes that, with the reply sender, to run_update_check. The run time is held
 * by reference, so it must outlive this object.
 */
#include "updater/services.h"

#include <sodium.h>

#include "os/process.h"

namespace lumeko {

ProgramUpdaterServices::ProgramUpdaterServices(Runtime& runtime, std::string signing_key,
                                               std::optional<std::filesystem::path> data_folder,
                                               std::function<void()> wake_ui,
                                               std::function<void(double)> redraw_after)
    : runtime_(runtime),
      signing_key_(std::move(signing_key)),
      data_folder_(std::move(data_folder)),
      wake_ui_(std::move(wake_ui)),
      redraw_after_(std::move(redraw_after)) {}

UpdaterClock::time_point ProgramUpdaterServices::now() {
  return UpdaterClock::now();
}

std::uint8_t ProgramUpdaterServices::random_byte() {
  // The bound is exclusive, so the result is 0 to 255 and the cast loses nothing.
  return std::uint8_t(randombytes_uniform(256));
}

void ProgramUpdaterServices::start_check(std::string endpoint_text,
                                         std::shared_ptr<UpdateProgress> progress,
                                         ReplySender<CheckOutcome> reply) {
  // The members are copied, not moved, because the next check needs them again.
  UpdateJobConfig config;
  config.signing_key = signing_key_;
  config.data_folder = data_folder_;
  config.program_file = os::program_file();
  run_update_check(runtime_, std::move(endpoint_text), std::move(progress), std::move(reply),
                   wake_ui_, std::move(config));
}

void ProgramUpdaterServices::request_redraw() {
  // Calling an empty std::function throws, so without a callback the request is dropped.
  if (redraw_after_) redraw_after_(0);
}

void ProgramUpdaterServices::request_redraw_after(double seconds) {
  if (redraw_after_) redraw_after_(seconds);
}

std::optional<std::filesystem::path> ProgramUpdaterServices::program_file() {
  return os::program_file();
}

std::uint32_t ProgramUpdaterServices::process_id() {
  return os::process_id();
}

bool ProgramUpdaterServices::start_installer(const InstallerStart& start) {
  return os::start_detached(start.program_fd, start.arguments, start.working_dir);
}

}  // namespace lumeko
