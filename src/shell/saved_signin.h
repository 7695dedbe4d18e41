// The files of the sign-in in the data folder: the saved sign-in of a server
// (its device key and user name, protected for the current user) and the
// empty markers that record which account accepted which edition of the
// rules. Every reading failure means "absent"; nothing here shows a text.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/data_dir.h"
#include "shell/app_state.h"

namespace lumeko {

struct SavedSignIn {
  std::string user_name;  // normalised
  DeviceKey secret{};
};

using ServerKey = std::array<std::uint8_t, 32>;

// "session-<64 lowercase hex of the server key>.bin" in the data folder.
std::filesystem::path saved_signin_path(const os::UserFolders& folders, const ServerKey& key);
std::optional<SavedSignIn> load_saved_signin(const os::UserFolders& folders, const ServerKey& key);
// Written whole through this process's private temporary, which then replaces
// the old file.
// False when the data folder is missing or anything fails.
bool save_saved_signin(const os::UserFolders& folders, const ServerKey& key,
                       std::string_view user_name, const DeviceKey& secret);
// True when no saved sign-in of the server is left (also when there was none).
bool delete_saved_signin(const os::UserFolders& folders, const ServerKey& key);
// Removes what interrupted saves of the sign-in screen's files left behind (the
// saved sign-in of the server and "login-effect.json"). Called at start.
void remove_stale_signin_temporaries(const os::UserFolders& folders, const ServerKey& key);

// "rules/<64 hex of SHA-256(endpoint 0 user 0 rules 0)>" in the data folder.
std::filesystem::path rules_marker_path(const os::UserFolders& folders,
                                        std::string_view endpoint_text, std::string_view user_name);
std::string rules_marker_digest(std::string_view endpoint_text, std::string_view user_name,
                                std::string_view rules_text);
bool rules_marker_exists(const os::UserFolders& folders, std::string_view endpoint_text,
                         std::string_view user_name);
// Creates the marker (and its folders) empty; an existing file stays as it
// is; failures are ignored, so the rules are asked for again next time.
void write_rules_marker(const os::UserFolders& folders, std::string_view endpoint_text,
                        std::string_view user_name);

}  // namespace lumeko
