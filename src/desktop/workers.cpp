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
  std::promise<void> closed;
  std::optional<FileDialogAnswer> answer;
  try {
    FileDialog dialog(
        file_dialog_request(job.file), [&closed] { closed.set_value(); }, job.program);
    closed.get_future().wait();
    answer = dialog.poll();
  } catch (const std::system_error&) {
    return;  // no thread for the dialog: no reply, the job counts as failed
  }
  if (!answer || answer->outcome == FileDialogAnswer::Outcome::failed) return;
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

void picture_thread(PictureJob job) {
  (void)job.reply.send(job.load());
  if (job.wake) job.wake();
}

bool start_worker(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::vector<std::filesystem::path> pick_files_with_dialog(bool save, const std::string& file_name,
                                                          std::string program) {
  auto [sender, receiver] = make_reply<FileDialogChoice>();
  std::optional<FileInfo> file;
  if (save) {
    file.emplace();
    file->name = file_name;
  }
  file_dialog_thread({ChatTarget{}, std::move(file), std::move(sender), std::move(program)});
  ReplyPoll<FileDialogChoice> r = receiver.poll();
  if (r.state != ReplyState::value || !r.value || !*r.value) return {};
  return std::move((*r.value)->paths);
}

bool start_picture_load(DesktopState& desktop, PictureLoad load, std::function<void()> wake) {
  auto [sender, receiver] = make_reply<PasteResult>();
  auto job =
      std::make_shared<PictureJob>(PictureJob{std::move(load), std::move(sender), std::move(wake)});
  if (!start_worker([job] { picture_thread(std::move(*job)); })) {
    show_status_toast(desktop, kWorkerFailedText);
    return false;
  }
  desktop.paste_job = std::move(receiver);
  return true;
}

}  // namespace lumeko
