// The data folder and the private files inside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/secret.h"

namespace lumeko::os {

// Where the current user's folders are. Tests build one by hand so that they
// never touch the real home folder.
struct UserFolders {
  std::filesystem::path home;                           // from the password database, never $HOME
  std::optional<std::filesystem::path> local_app_data;  // LOCALAPPDATA when set and absolute
};

// The real user's folders; nothing when the password database has no home.
std::optional<UserFolders> current_user_folders();

// "<LOCALAPPDATA or home/.local/share>/Lumeko/online".
std::filesystem::path data_dir(const UserFolders& folders);
std::optional<std::filesystem::path> data_dir();

// Creates the folder and its missing parents, each new one 0700. True when the
// folder exists afterwards.
bool make_private_dirs(const std::filesystem::path& folder);

// Creates a new file (failing when the name exists, even as a dangling link)
// with mode 0600 (or the one given), writes all bytes, flushes them to the disk and closes it.
bool write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                    unsigned mode = 0600);

// Renames from over to and flushes the folder entry; the old target goes.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The private temporary this process writes beside a stored file before it
// renames it over the file: "<name>.<process id>.tmp". Two programs saving the
// same file never share one.
std::filesystem::path temporary_for(const std::filesystem::path& path);

// Saves a stored file whole: the bytes go to this process's temporary (created
// new, 0600, flushed), which then replaces the file. Afterwards the file is
// either the old one or the new one, never a part; a failed save removes its
// temporary and reports false.
bool save_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
bool save_private_file(const std::filesystem::path& path, std::string_view text);
// The same for a file the user keeps (an export): created with `mode` (less
// the process's umask).
bool save_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
               unsigned mode);

// Creates a stored file whole that must not replace one that exists: the
// bytes go to this process's temporary, which is then linked into place and
// removed. False (and nothing left behind) when a file of that name exists or
// anything fails.
bool create_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file an interrupted write left behind: its path and the number in its name.
struct LeftoverFile {
  std::filesystem::path path;
  std::uint64_t number = 0;
};

// Removes the files of `folder` named prefix + 1 to max_digits decimal digits
// (a number below 2^64) + suffix for which `stale` holds; only regular files
// and links, errors ignored. The one walk behind every clean-up of interrupted
// writes.
void remove_numbered_leftovers(const std::filesystem::path& folder, std::string_view prefix,
                               std::string_view suffix, std::size_t max_digits,
                               const std::function<bool(const LeftoverFile&)>& stale);

// Removes the temporaries that interrupted saves of the file left behind: those
// of processes that no longer run, and this process's own. A save in progress
// in another running program keeps its temporary. Called when the file's owner
// starts.
void remove_stale_temporaries(const std::filesystem::path& path);

// Keeps a stored file that cannot be used before anything is saved over it: it
// is renamed to "<name><suffix>", or "<name><suffix>.2", ".3" and so on when
// that is taken, never replacing an earlier one. The new path, or nothing when
// the file could not be moved.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                                std::string_view suffix);

// Reads a whole regular file, refusing links and files larger than max_size.
// The buffer wipes itself when released.
std::optional<SecretBytes> read_private_file(const std::filesystem::path& path,
                                             std::size_t max_size);

// A random unsigned 64-bit number from the system's secure source.
std::uint64_t random_u64();

}  // namespace lumeko::os
