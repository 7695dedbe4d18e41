// The conversation view's background jobs: the file dialog, the clipboard
// paste and the picked-file queue start short worker threads or transfer
// tasks, and `poll_background_jobs` takes their one replies on the UI thread
// once per frame (also while the window is hidden).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "desktop/state.h"
#include "gui/context.h"
#include "media/transfer.h"
#include "profile/attachments.h"

namespace lumeko {

// [SECTION] limits and texts

// An attachment is 1 to 25 MiB; a pick takes at most 20 files.
inline constexpr std::uint64_t kMaxAttachmentBytes = 26214400;
inline constexpr std::size_t kMaxPickedFiles = 20;

inline constexpr std::string_view kTransferBusyText = "Дождитесь завершения передачи";
inline constexpr std::string_view kAttachmentBusyText =
    "Сначала отправьте или уберите текущее вложение";
inline constexpr std::string_view kPickLimitText =
    "Выберите до 20 непустых файлов, каждый до 25 МБ";
inline constexpr std::string_view kAttachmentGoneText = "Выберите непустой файл до 25 МБ";
inline constexpr std::string_view kPasteFailedText = "Не удалось вставить скриншот";
inline constexpr std::string_view kTransferCutText = "Передача прервана";
inline constexpr std::string_view kFileSavedText = "Файл сохранён";
inline constexpr std::string_view kFileSentText = "Файл отправлен";
inline constexpr std::string_view kWorkerFailedText = "Не удалось запустить фоновую задачу";
inline constexpr std::string_view kTransfersMissingText = "Передача файлов пока недоступна";

// [SECTION] attachments

// `upload_source_name` is the transfer jobs' (media/transfer.h) and
// `is_image_file_name` the image attachments' (profile/attachments.h).

// [SECTION] starters

// Attach mode without a file, save mode with one. Refused with a notice while
// a transfer, paste or file-dialog job exists, or (attach mode) while an
// attachment is pending.
void open_file_dialog(DesktopState& desktop, const ChatTarget& chat,
                      std::optional<FileInfo> save = std::nullopt);
// A Ctrl+V of the user; the request value goes to the clipboard reader as is.
void paste_attachment(DesktopState& desktop, std::uint32_t clipboard_sequence);
// Files picked in the attach dialog or dropped on the window.
void queue_picked_files(DesktopState& desktop, std::vector<std::filesystem::path> paths);

// [SECTION] poll

// Collects the file-dialog, paste and transfer replies once per frame.
void poll_background_jobs(DesktopState& desktop, GuiContext& ctx, bool video_visible);

}  // namespace lumeko
