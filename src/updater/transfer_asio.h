// The asynchronous steps of the update check job, for its own .cpp file and
// its tests. Includes Asio.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "net/asio.h"
#include "updater/transfer.h"

namespace lumeko {

// Why one attempt of the job failed.
enum class DownloadFaultKind {
  connection_lost,  // not opened or no manifest in time, closed, an item late
  server_busy,      // "busy" to a download request
  resume_refused,   // closed before anything came after a resumed request
  bad_package,      // the finished file failed verification and was deleted
  final,            // anything else, with its text; never retried
};
struct DownloadFault {
  DownloadFaultKind kind = DownloadFaultKind::final;
  std::string text;  // final only
  bool operator==(const DownloadFault&) const = default;
};

using DownloadResult = std::variant<std::filesystem::path, DownloadFault>;

// Checks the file's size and digest on the blocking pool: true or false, or
// the failure text ("Ошибка чтения обновления", "Не удалось проверить файл").
asio::awaitable<std::variant<bool, std::string>> verify_update_file(Runtime& runtime,
                                                                    std::filesystem::path path,
                                                                    Release release);

// Fetches the installer of an accepted manifest into the folder over the open
// update session, resuming a partial file; returns the verified installer's path.
// The values are copies: the task may outlive the caller's frame.
asio::awaitable<DownloadResult> download_update(Runtime& runtime, Connection& session,
                                                Release manifest, UpdateProgress& progress,
                                                std::filesystem::path folder, bool fresh_start,
                                                UpdateLimits limits);

}  // namespace lumeko
