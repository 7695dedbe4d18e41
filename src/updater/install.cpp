// The installed copy and the installer's start.
#include "updater/install.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "os/fd.h"
#include "os/process.h"
#include "updater/limits.h"
#include "updater/release.h"

namespace lumeko {

namespace fs = std::filesystem;

namespace {

// Only a is lowered, so b must already be in lower case, as kProgramFileName is. Bytes outside A–Z
// have to match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The checks of the opened installer; the failure text, or empty when the
// copy holds exactly the verified bytes.
std::string check_installer(const ReadyUpdate& ready, int fd, int copy, std::string_view key) {
  // The signature comes first, because the size, hash and version compared below mean something
  // only once the manifest is known to be signed.
  if (!verify_update_manifest(ready.manifest, key)) return std::string(kInstallCheckText);
  // This call also fills the copy, so the bytes hashed and the bytes kept come from the same
  // reads.
  auto digest = hash_package_reader(fd, copy);
  if (!digest || digest->size != ready.manifest.size ||
      !same_digest(digest->sha256, ready.manifest.sha256))
    return std::string(kInstallCheckText);
  // A correctly signed release that is equal to or older than the running program is refused here.
  if (!is_newer_version(ready.manifest.version, kProgramVersion))
    return std::string(kInstallCheckText);
  return {};
}

}  // namespace

std::optional<fs::path> installed_dir(const fs::path& program_file) {
  if (!program_file.has_parent_path()) return std::nullopt;
  const fs::path folder = program_file.parent_path();
  std::error_code ec;
  // The error_code overload reports a missing or unreadable marker as a file type instead of
  // throwing, so both end as "not installed".
  if (!fs::is_regular_file(fs::status(folder / kInstalledMarkerName, ec))) return std::nullopt;
  if (!equals_ignoring_ascii_case(program_file.filename().string(), kProgramFileName))
    return std::nullopt;
  return folder;
}

std::vector<std::string> installer_arguments(const fs::path& installer, std::uint32_t pid,
                                             bool restart, const fs::path& install_dir) {
  std::vector<std::string> args = {installer.string(), "/S", "/UPDATE",
                                   "/WAITPID=" + std::to_string(pid)};
  if (restart) args.push_back("/RESTART");
  args.push_back("/D=" + install_dir.string());
  return args;
}

bool install_update(UpdaterState& state, bool restart, UpdaterServices& services) {
  std::optional<ReadyUpdate> ready = std::move(state.ready_update);
  // Moving from an optional leaves it engaged with an emptied value, so it needs the reset. From
  // here on the update is used up, whether the start succeeds or fails.
  state.ready_update.reset();
  if (!ready) return true;

  const auto fail = [&](std::string_view text) {
    state.next_due.reset();
    state.last_error = std::string(text);
    state.install_failure = std::string(text);
    state.window_open = true;
    return false;
  };

  // Never through a link; held open from before the check until the start.
  os::UniqueFd file(
      ::open(ready->installer.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // fstat looks at the opened descriptor, not at the path again, so the type checked belongs to
  // the file that is read. O_NONBLOCK keeps the open from hanging on a pipe before this check can
  // refuse it.
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(kInstallerMissingText);
  // The bytes hashed go into a sealed private copy, and that copy is what
  // runs: whatever happens to the file afterwards cannot change them.
  os::UniqueFd copy(os::new_sealable_memory_file("Lumeko-Setup"));
  if (copy.get() < 0) return fail(kInstallStartText);
  if (auto failure = check_installer(*ready, file.get(), copy.get(), services.signing_key());
      !failure.empty())
    return fail(failure);
  const auto program = services.program_file();
  const auto folder = program ? installed_dir(*program) : std::nullopt;
  if (!folder) return fail(kInstallNotInstalledText);
  // Sealing has to wait until check_installer has written the copy, and has to come before the
  // start, so that the running bytes stay fixed.
  if (!os::seal_memory_file(copy.get())) return fail(kInstallStartText);

  InstallerStart start;
  // copy still owns this descriptor and closes it when the function returns. The program runs from
  // it, while the path in the arguments only names the installer.
  start.program_fd = copy.get();
  start.arguments = installer_arguments(ready->installer, services.process_id(), restart, *folder);
  start.working_dir = ready->installer.parent_path();
  if (!services.start_installer(start)) return fail(kInstallStartText);
  return true;
}

}  // namespace lumeko
