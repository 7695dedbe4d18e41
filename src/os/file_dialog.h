// The system's file-open and file-save dialogs, shown without blocking the UI
// thread: each dialog is a `zenity` process started with an argument vector
// (never through a shell) and waited for on a thread of its own. The UI polls
// the dialog every frame; `wake` is called from the dialog's thread once the
// answer is there, so that a new frame comes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeko {

struct FileDialogRequest {
  enum class Mode { open, save };
  Mode mode = Mode::open;
  std::string title;
  std::string filter_name;            // e.g. "Тема Lumeko"
  std::vector<std::string> patterns;  // e.g. "*.json"
  std::string suggested_name;         // save dialogs only
  bool multiple = false;              // open dialogs only: several files may be chosen
};

struct FileDialogAnswer {
  enum class Outcome { chosen, cancelled, failed };
  Outcome outcome = Outcome::cancelled;
  std::string path;                // chosen only: the first (or only) path
  std::vector<std::string> paths;  // chosen only: every path, in the dialog's order
};

// A file name that came from elsewhere (another user's attachment), as the
// save dialog may suggest it: one path component, without NUL, control
// characters and the characters / \ : * ? " < > |, without leading dots (so
// never "." or ".." or hidden) and trailing spaces; `fallback` when nothing
// is left.
std::string safe_suggested_name(std::string_view name, std::string_view fallback);

// The argument vector of the dialog program for a request (argv[0] included).
std::vector<std::string> file_dialog_arguments(const std::string& program,
                                               const FileDialogRequest& request);

class FileDialog {
 public:
  // Starts the dialog at once. `program` is the dialog program's full path.
  explicit FileDialog(FileDialogRequest request, std::function<void()> wake = {},
                      std::string program = "/usr/bin/zenity");
  // Closes a dialog still shown (the program is ended) and waits for its thread.
  ~FileDialog();
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;

  // The answer once the dialog has closed; none while it is still shown.
  std::optional<FileDialogAnswer> poll();

  struct Shared;  // state shared with the dialog's thread

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace lumeko
