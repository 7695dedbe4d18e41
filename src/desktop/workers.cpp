/*
 * Bodies of the worker threads behind the file dialog, the pasted screenshot and the picked image.
 * Each makes its blocking call and answers through a reply slot. The paste and image workers then
 * ask the UI for a frame, while the dialog worker only sends. The synchronous file picker reuses
 * the dialog body on its own thread and reads the slot afterwards.
 */
#include "desktop/workers.h"

#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "os/file_dialog.h"

namespace lumeko {

FileDialogRequest file_dialog_request(const std::optional<FileInfo>& file) {
  FileDialogRequest request;
  if (file) {
    request.mode = FileDialogRequest::Mode::save;
    request.title = std::string(kSaveDialogTitle);
    request.suggested_name = safe_suggested_name(file->name, kFallbackSaveName);
  } else {
    request.mode = FileDialogRequest::Mode::open;
    request.title = std::string(kAttachDialogTitle);
    request.multiple = true;
  }
  return request;
}

void file_dialog_thread(FileDialogJob job) {
  // Declared before the dialog because its callback refers to this promise, which must outlive it.
  std::promise<void> closed;
  std::optional<FileDialogAnswer> answer;
  try {
    FileDialog dialog(
        file_dialog_request(job.file), [&closed] { closed.set_value(); }, job.program);
    // Blocks this thread until the callback reports the dialog closed; only then is the answer
    // polled.
    closed.get_future().wait();
    answer = dialog.poll();
  } catch (const std::system_error&) {
    return;  // no thread for the dialog: no reply, the job counts as failed
  }
  if (!answer || answer->outcome == FileDialogAnswer::Outcome::failed) return;
  // Cancelling sends an empty choice, which the receiver can tell from a failure, where the sender
  // is dropped unused.
  if (answer->outcome == FileDialogAnswer::Outcome::cancelled) {
    (void)job.reply.send(std::nullopt);
    return;
  }
  ChosenFiles reply{std::move(job.chat), {}, std::move(job.file)};
  for (std::string& path : answer->paths)
    reply.paths.emplace_back(std::move(path));
  // Save mode asks for exactly one path.
  if (reply.file && reply.paths.size() != 1) return;
  (void)job.reply.send(std::move(reply));
}

namespace {

void send_and_wake(ReplySender<PasteResult>& reply, PasteResult result,
                   const std::function<void()>& wake) {
  // A dropped receiver makes the send return false, and then no frame is asked for.
  if (reply.send(std::move(result)) && wake) wake();
}

}  // namespace

void paste_thread(PasteRequest request) {
  // Without a paste function the reply is still sent, carrying the error text.
  PasteResult result =
      request.paste ? request.paste(request.number) : PasteResult(std::string(kPasteFailedText));
  send_and_wake(request.reply, std::move(result), request.wake);
}

void image_load_thread(ImageLoadRequest request) {
  PasteResult result =
      request.load ? request.load(request.path) : PasteResult(std::string(kPasteFailedText));
  send_and_wake(request.reply, std::move(result), request.wake);
}

std::vector<std::filesystem::path> pick_files_with_dialog(bool save, const std::string& file_name,
                                                          std::string program) {
  auto [sender, receiver] = make_reply<FileDialogChoice>();
  std::optional<FileInfo> file;
  if (save) {
    file.emplace();
    file->name = file_name;
  }
  // Runs to its end on this thread, so the reply is settled when it returns and a single poll is
  // enough.
  file_dialog_thread({ChatTarget{}, std::move(file), std::move(sender), std::move(program)});
  ReplyPoll<FileDialogChoice> r = receiver.poll();
  if (r.state != ReplyState::value || !r.value || !*r.value) return {};
  return std::move((*r.value)->paths);
}

}  // namespace lumeko
