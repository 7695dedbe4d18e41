// The update check job: one run talks to the update service over a session
// of its own, accepts or refuses the signed manifest, decides whether this
// copy can and should be updated, then downloads and verifies the installer
// with resume. Lost connections and a busy service are retried with growing
// pauses. The asynchronous parts are in updater/transfer_asio.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/limits.h"
#include "net/reply_slot.h"
#include "net/runtime.h"
#include "updater/limits.h"
#include "updater/state.h"

namespace lumeko {

// [SECTION] texts shown to the user

inline constexpr std::string_view kBadManifestText = "Неверный формат обновления";
inline constexpr std::string_view kBadSignatureText = "Подпись обновления не совпадает";
inline constexpr std::string_view kNotInstalledText =
    "Доступна версия {}. Установите Lumeko через установщик.";
inline constexpr std::string_view kNoUpdatesFolderText = "Не удалось создать папку обновлений";
inline constexpr std::string_view kRefetchFailedText =
    "Повторная проверка файла не пройдена. Установка отменена.";
inline constexpr std::string_view kServiceBusyText =
    "Сейчас много загрузок. Lumeko автоматически повторит попытку позже.";
inline constexpr std::string_view kProgressKeptText =
    "Связь потеряна. Прогресс сохранён. Lumeko повторит попытку позже.";
inline constexpr std::string_view kNoServiceText =
    "Нет связи с сервисом обновлений. Проверим ещё раз позже.";
inline constexpr std::string_view kCannotVerifyText = "Не удалось проверить файл";
inline constexpr std::string_view kPartialUnavailableText = "Недоступен временный файл обновления";
inline constexpr std::string_view kPartialOpenText = "Не удалось открыть файл обновления";
inline constexpr std::string_view kPartialCutText = "Не удалось подготовить файл обновления";
inline constexpr std::string_view kPartialSeekText = "Не удалось продолжить загрузку";
inline constexpr std::string_view kUnexpectedReplyText =
    "Неожиданный ответ при загрузке обновления";
inline constexpr std::string_view kBlockSizeText = "Неверный размер блока обновления";
inline constexpr std::string_view kWriteFailedText =
    "Ошибка записи. Проверьте свободное место на диске.";
inline constexpr std::string_view kRenameFailedText =
    "Закройте установщик Lumeko и повторите проверку.";
inline constexpr std::string_view kDeleteFailedText = "Не удалось удалить повреждённый файл";

// [SECTION] files of the updates folder

inline constexpr std::string_view kUpdatesFolderName = "updates";
inline constexpr std::string_view kInstallerFileName = "Lumeko-Setup.exe";
// "lumeko-" + the manifest's digest text + ".part"
std::string partial_file_name(std::string_view sha256);
// A partial download of some digest: "lumeko-", 64 hex digits of either case, ".part".
bool is_partial_file_name(std::string_view name);

// [SECTION] the job

// What the program builds into every job; tests shrink the limits and point
// the folders elsewhere.
struct UpdateJobConfig {
  std::string signing_key;                            // 64 hex digits
  std::optional<std::filesystem::path> data_folder;   // updates go to its "updates"
  std::optional<std::filesystem::path> program_file;  // the running program
  std::function<std::uint8_t()> random_byte;          // the secure source when empty
  UpdateLimits limits;
  NetLimits net;
};

// Spawns the job on the run time and detaches it. It sends exactly one
// outcome (none once the receiver is gone) and then calls wake_ui.
void run_update_check(Runtime& runtime, std::string endpoint_text,
                      std::shared_ptr<UpdateProgress> progress, ReplySender<CheckOutcome> reply,
                      std::function<void()> wake_ui, UpdateJobConfig config);

}  // namespace lumeko
