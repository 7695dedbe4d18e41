// The short plain threads that keep blocking calls off the UI thread: the
// system file dialogs, reading a screenshot from the clipboard and loading a
// picked image file. Each owns what it was given, does one call, sends the
// outcome through its one-shot reply slot and ends; a receiver dropped
// meanwhile makes the send fail silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/conversation/jobs.h"
#include "desktop/state.h"
#include "net/reply_slot.h"
#include "os/file_dialog.h"

namespace lumeko {

inline constexpr std::string_view kAttachDialogTitle = "Прикрепить файл до 25 МБ";
inline constexpr std::string_view kSaveDialogTitle = "Сохранить вложение";
// The suggested name when nothing of the attachment's own name is usable.
inline constexpr std::string_view kFallbackSaveName = "вложение";

// What the file dialog chose: the chat it was for, every chosen path in the
// dialog's order, and the attachment being saved (none: attach mode).
struct ChosenFiles {
  ChatTarget chat;
  std::vector<std::filesystem::path> paths;
  std::optional<FileInfo> file;
};
using FileDialogChoice = std::optional<ChosenFiles>;  // none: the user cancelled

struct FileDialogJob {
  ChatTarget chat;
  std::optional<FileInfo> file;  // present: save mode
  ReplySender<FileDialogChoice> reply;
  std::string program = "/usr/bin/zenity";
};

// The dialog's argument request: attach mode allows several files, save mode
// suggests the attachment's name made safe.
FileDialogRequest file_dialog_request(const std::optional<FileInfo>& file);

// Shows the dialog and waits for it; cancelled: the nothing-chosen reply; a
// dialog that could not run: no reply at all (the job counts as failed).
void file_dialog_thread(FileDialogJob job);

// The clipboard screenshot of one paste, read on a thread of its own.
struct PasteRequest {
  std::function<PasteResult(std::uint32_t request)> paste;
  std::uint32_t number = 0;  // the clipboard's change count when Ctrl+V came
  ReplySender<PasteResult> reply;
  std::function<void()> wake;  // asks the UI for a frame; callable from any thread
};
// Reads the screenshot, sends the result and wakes the UI, which takes it on
// the frame that follows without waiting for input. A receiver dropped
// meanwhile (a chat switch, a newer job) gets nothing and wakes nobody.
void paste_thread(PasteRequest request);

// One picked image file, loaded and made into an attachment on a thread of
// its own.
struct ImageLoadRequest {
  std::function<PasteResult(const std::filesystem::path&)> load;
  std::filesystem::path path;
  ReplySender<PasteResult> reply;
  std::function<void()> wake;
};
// Loads the picture, sends the result and wakes the UI, as paste_thread.
void image_load_thread(ImageLoadRequest request);

// The file dialog run on the calling (worker) thread, for the desktop's file
// services: the chosen paths, empty when cancelled or when no dialog could run.
std::vector<std::filesystem::path> pick_files_with_dialog(bool save, const std::string& file_name,
                                                          std::string program = "/usr/bin/zenity");

}  // namespace lumeko
