// The installed copy and the installer's start. Only an installed copy
// updates itself: its program file is named "lumeko" (any ASCII case) and the
// file "Lumeko.installed" lies beside it. install_update re-checks the waiting
// installer against its signed manifest, copying it while it hashes, and
// starts exactly those bytes with the switches of an update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/state.h"

namespace lumeko {

inline constexpr std::string_view kProgramFileName = "lumeko";
inline constexpr std::string_view kInstalledMarkerName = "Lumeko.installed";

// [SECTION] texts stored as the failure
inline constexpr std::string_view kInstallerMissingText = "Установщик недоступен";
inline constexpr std::string_view kInstallCheckText = "Проверка обновления не пройдена";
inline constexpr std::string_view kInstallNotInstalledText =
    "Обновление доступно для установленной версии";
inline constexpr std::string_view kInstallStartText = "Не удалось запустить обновление";

// The installation folder of the program file, or none when that is no
// installed copy. Reads only the file system.
std::optional<std::filesystem::path> installed_dir(const std::filesystem::path& program_file);

// The installer's argument vector: its path, "/S", "/UPDATE", "/WAITPID=<pid>",
// "/RESTART" when asked, and "/D=<installation folder>" verbatim, always last.
std::vector<std::string> installer_arguments(const std::filesystem::path& installer,
                                             std::uint32_t pid, bool restart,
                                             const std::filesystem::path& install_dir);

// Takes the ready update out of the state and starts its installer from the
// updates folder. True when it started, or when nothing waited; false after a
// failure, which it records in the state (due at once, window open). UI
// thread; hashes up to 160 MiB synchronously.
bool install_update(UpdaterState& state, bool restart, UpdaterServices& services);

}  // namespace lumeko
