// The conversation view's background jobs.
//
// Index of this file:
// - [SECTION] services
// - [SECTION] attachments
// - [SECTION] starters
// - [SECTION] poll
#include "desktop/conversation/jobs.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include "desktop/calls/presentation.h"
#include "desktop/workers.h"
#include "session/session.h"

namespace lumeko {

namespace fs = std::filesystem;

// [SECTION] services

FileServices default_file_services() {
  // The transfer and paste services answer with a failure text instead of being left empty, so the
  // jobs below can call them without a check and show the text as an ordinary error.
  FileServices f;
  f.start_upload = [](UploadRequest) {
    return Result<TransferJob>::failure(std::string(kTransfersMissingText));
  };
  f.start_download = [](TransferAuth, std::string, FileInfo, fs::path) {
    return Result<TransferJob>::failure(std::string(kTransfersMissingText));
  };
  // An empty list reads as a cancelled dialog: a save then does nothing, and an attach leaves no
  // attachment.
  f.pick_files = [](bool, const std::string&) { return std::vector<fs::path>{}; };
  f.paste_screenshot = [](std::uint32_t) { return PasteResult(std::string(kPasteFailedText)); };
  f.load_image_attachment = [](const fs::path&) {
    return PasteResult(std::string(kPasteFailedText));
  };
  f.fetch_clip = [](TransferAuth, std::string, FileInfo, std::optional<std::uint64_t>) {
    // The reply is sent before the receiver is handed out, so this failure needs no worker.
    auto [sender, receiver] = make_reply<ClipFetch>();
    (void)sender.send(ClipFetch(std::string(kTransfersMissingText)));
    return std::optional<ReplyReceiver<ClipFetch>>(std::move(receiver));
  };
  f.fetch_thumbnail = [](TransferAuth, std::string, FileInfo, PictureDecode) {
    return make_reply<ThumbnailOutcome>().second;  // ends at once without a picture
  };
  f.make_recording_engine = [] { return new_audio_engine(); };
  // The thread is detached and nothing joins it, so the work must own all it touches and must let
  // no exception escape. A thread that cannot start is reported as false.
  f.spawn = [](std::function<void()> work) {
    try {
      std::thread(std::move(work)).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  };
  return f;
}

namespace {

// False covers both an unset spawn service and a thread that did not start. Callers store their
// receiver before calling, so on false they must clear that job slot themselves.
bool spawn_worker(DesktopState& desktop, std::function<void()> work) {
  if (desktop.files.spawn && desktop.files.spawn(std::move(work))) return true;
  show_status_toast(desktop, kWorkerFailedText);
  return false;
}

bool any_job(const DesktopState& d) {
  return d.transfer || d.paste_job || d.file_dialog_job;
}

// A regular file of an attachable size: no directory, no link.
std::optional<std::uint64_t> attachable_size(const fs::path& path) {
  // symlink_status looks at the link itself, so a link to a regular file is refused too. The
  // error_code overloads turn a missing or unreadable path into nullopt instead of an exception.
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(st)) return std::nullopt;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

// Both ends count: 1 and 26214400 bytes pass, 0 and 26214401 do not.
bool size_ok(std::uint64_t size) {
  return size >= 1 && size <= kMaxAttachmentBytes;
}

// Starts loading an image file on a worker; its result comes as a paste.
void load_image(DesktopState& desktop, fs::path path) {
  // The image load shares the paste slot, so poll_paste collects it and any_job blocks other
  // starts meanwhile. std::function needs a copyable callable, hence the shared_ptr around the
  // request; the worker moves the request out, so the work may run once.
  auto [sender, receiver] = make_reply<PasteResult>();
  desktop.paste_job = std::move(receiver);
  auto request = std::make_shared<ImageLoadRequest>(
      ImageLoadRequest{desktop.files.load_image_attachment, std::move(path), std::move(sender),
                       desktop.files.wake_ui});
  if (!spawn_worker(desktop, [request] { image_load_thread(std::move(*request)); }))
    desktop.paste_job.reset();
}

}  // namespace

// [SECTION] attachments

// [SECTION] starters

void open_file_dialog(DesktopState& desktop, const ChatTarget& chat, std::optional<FileInfo> save) {
  // A save does not touch the composer, so a pending attachment blocks attach mode alone.
  if (any_job(desktop) || (!save && desktop.attachment)) {
    show_status_toast(desktop, kTransferBusyText);
    return;
  }
  auto [sender, receiver] = make_reply<FileDialogReply>();
  desktop.file_dialog_job = std::move(receiver);
  // The chat travels with the reply, because the user may have opened another one by the time the
  // dialog closes.
  auto reply = std::make_shared<FileDialogReply>(FileDialogReply{chat, std::move(save), {}});
  // The service is copied so that the worker never reads the desktop state, which belongs to the
  // UI thread.
  auto pick = desktop.files.pick_files;
  auto out = std::make_shared<ReplySender<FileDialogReply>>(std::move(sender));
  if (!spawn_worker(desktop, [pick, reply, out] {
        reply->paths =
            pick(reply->save.has_value(), reply->save ? reply->save->name : std::string());
        // This worker does not wake the UI. While the view is visible, the timed repaint in
        // poll_background_jobs brings the frame that picks the reply up.
        out->send(std::move(*reply));
      }))
    desktop.file_dialog_job.reset();
}

void paste_attachment(DesktopState& desktop, std::uint32_t clipboard_sequence) {
  const SessionState& s = desktop.session_state;
  // A paste that is not meant for the composer is ignored silently; the notice below is for one
  // that is, but finds it occupied.
  if (!desktop.current_chat || desktop.friends_page || desktop.dialog != DialogKind::none ||
      s.call_offer || (desktop.screen_share && desktop.screen_share->expanded) ||
      !desktop.paste_allowed)
    return;
  if (desktop.chat_media.recorder || desktop.attachment || any_job(desktop)) {
    show_status_toast(desktop, kAttachmentBusyText);
    return;
  }
  auto [sender, receiver] = make_reply<PasteResult>();
  desktop.paste_job = std::move(receiver);
  auto request = std::make_shared<PasteRequest>(PasteRequest{desktop.files.paste_screenshot,
                                                             clipboard_sequence, std::move(sender),
                                                             desktop.files.wake_ui});
  if (!spawn_worker(desktop, [request] { paste_thread(std::move(*request)); }))
    desktop.paste_job.reset();
}

// A pick is taken whole or not at all: one empty, oversized or irregular file, or a 21st file,
// rejects it. The checks run before the queue is touched, so a rejected pick leaves the old queue
// in place.
void queue_picked_files(DesktopState& desktop, std::vector<fs::path> paths) {
  bool ok = paths.size() <= kMaxPickedFiles;
  for (const fs::path& path : paths) {
    if (!ok) break;
    const auto size = attachable_size(path);
    ok = size && size_ok(*size);
  }
  if (!ok) {
    show_status_toast(desktop, kPickLimitText);
    return;
  }
  desktop.picked_files.assign(paths.begin(), paths.end());
  if (desktop.picked_files.empty()) return;
  // The first file becomes the draft attachment and the others wait. With a, b and c picked, a
  // goes to the composer while b and c stay queued until poll_transfer sends them.
  fs::path first = std::move(desktop.picked_files.front());
  desktop.picked_files.pop_front();
  // An image is loaded on a worker first and becomes the attachment in poll_paste; other files are
  // attached by path at once.
  if (is_image_file_name(first)) {
    load_image(desktop, std::move(first));
    return;
  }
  DraftAttachment file;
  file.kind = DraftAttachment::Kind::file;
  file.path = std::move(first);
  desktop.attachment = std::move(file);
}

// [SECTION] poll

namespace {

// Files dropped on the window this frame join the queue while the composer
// of an open chat is free for them.
void poll_dropped_files(DesktopState& desktop, GuiContext& ctx) {
  const std::vector<std::string>& dropped = dropped_files(ctx);
  if (dropped.empty()) return;
  // Files dropped while the composer is occupied are ignored without a notice. The dialog and
  // paste replies of this frame were taken earlier, so what they attached counts as occupying it.
  if (desktop.dialog != DialogKind::none || !desktop.current_chat || desktop.friends_page ||
      desktop.chat_media.recorder || desktop.transfer || desktop.paste_job || desktop.attachment ||
      desktop.file_dialog_job)
    return;
  queue_picked_files(desktop, std::vector<fs::path>(dropped.begin(), dropped.end()));
}

void poll_file_dialog(DesktopState& desktop) {
  if (!desktop.file_dialog_job) return;
  ReplyPoll<FileDialogReply> r = desktop.file_dialog_job->poll();
  if (r.state == ReplyState::pending) return;
  // The slot is freed before the reply is looked at, so a worker that ended without one does not
  // block later jobs.
  desktop.file_dialog_job.reset();
  if (r.state == ReplyState::closed) return;
  FileDialogReply& reply = *r.value;
  // Without a save request this is an attach pick. It is dropped when another chat is open now, so
  // files cannot land in the wrong room.
  if (!reply.save) {
    if (desktop.current_chat == reply.chat) queue_picked_files(desktop, std::move(reply.paths));
    return;
  }
  if (reply.paths.empty()) return;
  // One transfer at a time: a save chosen while an upload runs waits for
  // nothing and cancels nothing; the user saves again afterwards.
  if (desktop.transfer) {
    show_status_toast(desktop, kTransferBusyText);
    return;
  }
  Result<TransferJob> job = desktop.files.start_download(
      transfer_auth(desktop.session_state), reply.chat.room, *reply.save, reply.paths.front());
  if (!job) {
    show_status_toast(desktop, job.error());
    return;
  }
  desktop.transfer = std::move(*job);
}

void poll_paste(DesktopState& desktop) {
  if (!desktop.paste_job) return;
  ReplyPoll<PasteResult> r = desktop.paste_job->poll();
  if (r.state == ReplyState::pending) return;  // the worker wakes the UI when done
  desktop.paste_job.reset();
  // A worker that ended without a reply is treated like a failed paste.
  PasteResult result = r.state == ReplyState::value ? std::move(*r.value)
                                                    : PasteResult(std::string(kPasteFailedText));
  if (auto* error = std::get_if<std::string>(&result)) {
    // The failed image may have been the head of a pick, so the files queued behind it go as well.
    desktop.picked_files.clear();
    show_status_toast(desktop, *error);
    return;
  }
  desktop.attachment = std::get<DraftAttachment>(std::move(result));
  desktop.focus_request = true;
}

// Runs each frame because the file can vanish, become empty or grow past the limit while the draft
// waits.
void check_attachment(DesktopState& desktop) {
  if (!desktop.attachment) return;
  const auto source = upload_source_name(*desktop.attachment);
  if (source && size_ok(source->size)) return;
  desktop.attachment.reset();
  desktop.picked_files.clear();
  show_status_toast(desktop, kAttachmentGoneText);
}

// A failed upload goes back into the composer of its room for another try.
// The user's new draft and reply target win over the job's own; an attachment
// picked meanwhile stays.
void restore_failed_upload(DesktopState& desktop, TransferJob& job) {
  SessionState& s = desktop.session_state;
  if (!job.upload || !job.attachment || !desktop.current_chat ||
      desktop.current_chat->room != job.room || desktop.attachment)
    return;
  Room* room = find_room(s, *desktop.current_chat);
  // The room may show another channel by now; the attachment returns only to the one it was sent
  // from.
  if (!room || room->channel != job.channel) return;
  desktop.attachment = std::move(job.attachment);
  if (room->draft.empty()) room->draft = desktop.transfer_caption;
  if (!room->reply_to) room->reply_to = std::move(job.reply_to);
}

void poll_transfer(DesktopState& desktop, GuiContext& ctx) {
  if (!desktop.transfer) return;
  ReplyPoll<TransferOutcome> r = desktop.transfer->reply.poll();
  if (r.state == ReplyState::pending) return;
  // The job is moved out and the slot emptied first, because the next file of a batch may fill the
  // slot again below.
  TransferJob job = std::move(*desktop.transfer);
  desktop.transfer.reset();
  const TransferOutcome outcome =
      r.state == ReplyState::value ? std::move(*r.value) : TransferOutcome(kTransferCutText);
  SessionState& s = desktop.session_state;
  // A set outcome is the error text; an empty one means success.
  if (outcome) {
    desktop.picked_files.clear();
    restore_failed_upload(desktop, job);
    show_status_toast(desktop, *outcome);
    return;
  }
  if (!job.upload) {
    show_status_toast(desktop, kFileSavedText);
    play_event_sound(s, SoundKind::attachment);
    return;
  }
  // A finished upload starts the next queued file. Room and channel come from the job and the
  // batch, not from the open chat, so switching chats does not redirect the rest. The sent notice
  // and the sound come once, after the last file.
  if (desktop.batch && !desktop.picked_files.empty()) {
    fs::path next = std::move(desktop.picked_files.front());
    desktop.picked_files.pop_front();
    UploadRequest request;
    request.auth = transfer_auth(s);
    request.room = job.room;
    request.channel = desktop.batch->first;
    request.source.kind =
        is_image_file_name(next) ? DraftAttachment::Kind::image_file : DraftAttachment::Kind::file;
    request.source.path = std::move(next);
    request.silent = desktop.batch->second;
    Result<TransferJob> started = desktop.files.start_upload(std::move(request));
    if (!started) {
      // One file that cannot start ends the batch; the files behind it are dropped.
      desktop.picked_files.clear();
      show_status_toast(desktop, started.error());
    } else {
      desktop.transfer = std::move(*started);
    }
    request_repaint(ctx);
    return;
  }
  show_status_toast(desktop, kFileSentText);
  play_event_sound(s, SoundKind::attachment);
}

}  // namespace

// The order matters. An image picked in the dialog starts its load before pastes are polled, and a
// new attachment is checked in the frame it arrives. A failed upload is restored after that check,
// so it is first checked in the next frame.
void poll_background_jobs(DesktopState& desktop, GuiContext& ctx, bool video_visible) {
  settle_screen_share(desktop, video_visible);
  poll_file_dialog(desktop);
  poll_paste(desktop);
  poll_dropped_files(desktop, ctx);
  // The composer sets it again this frame when a paste may go to it.
  desktop.paste_allowed = false;
  check_attachment(desktop);
  poll_transfer(desktop, ctx);
  if (video_visible && (desktop.transfer || desktop.file_dialog_job))
    request_repaint_after(ctx, 0.100);
}

}  // namespace lumeko
