/*
 * Locates the user's data folder and keeps files in it so that a reader finds either the old or
 * the complete new content. Saving writes and syncs a temporary beside the target, then renames or
 * links it into place. The temporary's name carries the process id, by which
 * remove_stale_temporaries later recognises what dead processes left. Two saves of one path within
 * the same process share that name and must not overlap. Failures come back as false or none,
 * without a reason.
 */
#include "os/data_dir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "os/fd.h"

namespace lumeko::os {

// Copies of unusable files kept beside one stored file, at most.
constexpr int max_kept_copies = 100;

// The home folder comes from the password entry of the effective user, not from HOME. LOCALAPPDATA
// counts only when it is an absolute path.
std::optional<UserFolders> current_user_folders() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it knows no limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer was too small. It doubles, from 16384 in six steps to 1 MiB, and then
  // the lookup gives up.
  while ((rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  // A missing entry is reported as rc 0 with found null, so both have to be tested.
  if (rc != 0 || found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') {
    return std::nullopt;
  }
  UserFolders folders{.home = entry.pw_dir, .local_app_data = std::nullopt};
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && local[0] == '/') {
    folders.local_app_data = std::filesystem::path(local);
  }
  return folders;
}

std::filesystem::path data_dir(const UserFolders& folders) {
  // A home of /home/u without an override gives /home/u/.local/share/Lumeko/online.
  std::filesystem::path base =
      folders.local_app_data ? *folders.local_app_data : folders.home / ".local" / "share";
  return base / "Lumeko" / "online";
}

std::optional<std::filesystem::path> data_dir() {
  auto folders = current_user_folders();
  if (!folders) return std::nullopt;
  return data_dir(*folders);
}

// Creates each missing level with mode 0700; folders that already exist keep their mode.
bool make_private_dirs(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  std::filesystem::path partial;
  for (const auto& part : folder.lexically_normal()) {
    partial /= part;
    // A trailing slash, as in "a/b/", yields an empty last part.
    if (part.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file, so the end result must be checked to be a
  // folder.
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                    unsigned mode) {
  // O_EXCL makes an existing name a failure rather than overwriting it. After a later failure the
  // partial file stays, and the callers here unlink it.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     static_cast<mode_t>(mode)));
  if (fd.get() < 0) return false;
  std::size_t done = 0;
  // write may store fewer bytes than asked, so it is repeated from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  // The content must reach the disk before a caller renames or links the file; otherwise a crash
  // could leave the final name on an empty or partial file.
  if (::fsync(fd.get()) != 0) return false;
  return fd.close();
}

bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
  // Syncing the folder makes the rename itself last through a crash. A failure is ignored because
  // the new file is already in place.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

// For a.dat in process 42 this gives a.dat.42.tmp. It lies in the target's folder because rename
// and link cannot cross file systems. remove_stale_temporaries parses this form, so the two must
// change together.
std::filesystem::path temporary_for(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += "." + std::to_string(::getpid()) + ".tmp";
  return temporary;
}

bool save_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
               unsigned mode) {
  const std::filesystem::path temporary = temporary_for(path);
  // A temporary of an earlier failed save, or of a dead process that had this
  // number; a folder of that name makes the save fail.
  ::unlink(temporary.c_str());
  // On failure the target keeps its old content, since only the final rename touches it.
  if (write_new_file(temporary, bytes, mode) && replace_file(temporary, path)) return true;
  ::unlink(temporary.c_str());
  return false;
}

bool save_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return save_file(path, bytes, 0600);
}

bool save_private_file(const std::filesystem::path& path, std::string_view text) {
  return save_private_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool create_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path temporary = temporary_for(path);
  ::unlink(temporary.c_str());
  // link fails when the path exists, where rename would replace it, so among several creators just
  // one succeeds and an existing file is left alone.
  bool created = write_new_file(temporary, bytes) && ::link(temporary.c_str(), path.c_str()) == 0;
  ::unlink(temporary.c_str());
  if (created) {
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
  }
  return created;
}

namespace {

// The process is gone: its temporaries belong to nobody. A process of another
// user counts as running.
bool process_is_gone(pid_t pid) {
  // Signal 0 only tests for existence. Values of 0 and below are caught first because kill would
  // take them for process groups.
  return pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

void remove_numbered_leftovers(const std::filesystem::path& folder, std::string_view prefix,
                               std::string_view suffix, std::size_t max_digits,
                               const std::function<bool(const LeftoverFile&)>& stale) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Demands at least one character between prefix and suffix and keeps them from overlapping:
    // "a.dat.tmp" starts with "a.dat." and ends with ".tmp", but its 9 characters are fewer than 6
    // + 4.
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
      continue;
    const std::string_view middle(name.data() + prefix.size(),
                                  name.size() - prefix.size() - suffix.size());
    if (middle.size() > max_digits || middle.find_first_not_of("0123456789") != middle.npos)
      continue;
    std::uint64_t number = 0;
    bool fits = true;
    for (char c : middle) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tested before the multiplication, which would wrap. 18446744073709551615 still fits, while
      // the same digits ending in 6 do not. A number that does not fit is skipped below, whatever
      // it wrapped to.
      if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      number = number * 10 + digit;
    }
    if (!fits) continue;
    std::error_code kind;
    // is_regular_file follows links, so links are asked for separately, which also covers dangling
    // ones. unlink then removes the link, not its target.
    if (!it->is_symlink(kind) && !it->is_regular_file(kind)) continue;
    if (stale({it->path(), number})) ::unlink(it->path().c_str());
  }
}

void remove_stale_temporaries(const std::filesystem::path& path) {
  constexpr std::size_t pid_digits_max = 10;
  remove_numbered_leftovers(path.parent_path(), path.filename().string() + ".", ".tmp",
                            pid_digits_max, [](const LeftoverFile& file) {
                              // The range test must come before the cast: ten digits can hold
                              // 9999999999, beyond a 32-bit pid_t, and such a number belongs to no
                              // process.
                              const bool gone = file.number > std::numeric_limits<pid_t>::max() ||
                                                process_is_gone(static_cast<pid_t>(file.number));
                              // Its own number counts as stale too, left by an earlier process
                              // that had the same id. So this must not run while this process is
                              // saving the same path.
                              return gone || file.number == std::uint64_t(::getpid());
                            });
}

std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::string_view suffix) {
  // With the suffix ".bad" the names tried are x.bad, x.bad.2 and so on up to x.bad.100. When all
  // are taken the file stays where it is.
  for (int n = 1; n <= max_kept_copies; ++n) {
    std::filesystem::path kept = path;
    kept += std::string(suffix);
    if (n > 1) kept += "." + std::to_string(n);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0)
      return kept;
    if (errno == EEXIST) continue;
    // Only these two codes suggest that the no-replace rename is unsupported; other errors would
    // not be cured by the link.
    if (errno != EINVAL && errno != ENOSYS) return std::nullopt;
    // A file system without the no-replace rename: a link never replaces
    // either, but folders cannot be linked.
    if (::link(path.c_str(), kept.c_str()) == 0) {
      ::unlink(path.c_str());
      return kept;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SecretBytes> read_private_file(const std::filesystem::path& path,
                                             std::size_t max_size) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  // Asks the open descriptor, not the path, so the size belongs to the very file that is read. A
  // file of exactly max_size bytes is accepted.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > max_size) {
    return std::nullopt;
  }
  // An empty file gives an empty buffer, which callers can tell from none.
  SecretBytes bytes(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file before the expected size means the file shrank; the check after the loop turns
    // that into none.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done != bytes.size()) return std::nullopt;  // changed while reading
  return bytes;
}

std::uint64_t random_u64() {
  std::uint64_t value = 0;
  randombytes_buf(&value, sizeof value);
  return value;
}

}  // namespace lumeko::os
