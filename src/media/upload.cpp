// The attachment records, polling a transfer and the upload job.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "e2e/e2e.h"
#include "media/transfer_asio.h"
#include "net/wire.h"
#include "os/fd.h"
#include "records/json.h"

namespace lumeko {

namespace fs = std::filesystem;

namespace {

// Turns a draft attachment into a running upload and reports its progress and outcome to the UI.
// `start_upload` measures the source, checks size and caption on the calling thread, then splits
// the state in two: a `TransferJob` for the UI and an `UploadTask` owned by the coroutine, joined
// by the byte counter and the reply slot. `upload_body` prepares an image if needed, opens a
// session with the JSON request, sends the bytes in chunks and waits for the server's answer. The
// UI reads the result through `poll_transfer` and the counter through `transfer_progress`.
std::string text(std::string_view t) {
  return std::string(t);
}

// The final component of a path as valid UTF-8 (invalid sequences replaced).
std::optional<std::string> final_component(const fs::path& path) {
  const std::string name = path.filename().string();
  // A trailing slash leaves an empty last component: "a/b.txt" gives "b.txt", while "a/" gives
  // nothing.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return utf8_replacing_invalid(name);
}

}  // namespace

// [SECTION] records

DraftAttachment draft_of(PreparedImage image) {
  DraftAttachment d;
  d.kind = DraftAttachment::Kind::named_bytes;
  d.name = std::move(image.name);
  d.preview = std::move(image.preview);
  d.bytes = std::move(image.bytes);
  return d;
}

DraftAttachment draft_of_file(fs::path path) {
  DraftAttachment d;
  d.kind = DraftAttachment::Kind::file;
  d.path = std::move(path);
  return d;
}

ImagePreparation prepare_image_attachment(const fs::path& path) {
  ImageAttachment loaded = load_image_attachment(path);
  if (auto* error = std::get_if<std::string>(&loaded)) return std::move(*error);
  if (auto* image = std::get_if<PreparedImage>(&loaded)) return draft_of(std::move(*image));
  return draft_of_file(path);
}

std::optional<SourceName> upload_source_name(const DraftAttachment& source) {
  switch (source.kind) {
    case DraftAttachment::Kind::voice_note:
      // Missing bytes count as size 0, which `start_upload` then rejects as an empty file.
      return SourceName{std::string(kVoiceFileName), source.bytes ? source.bytes->size() : 0};
    case DraftAttachment::Kind::named_bytes:
      return SourceName{source.name, source.bytes ? source.bytes->size() : 0};
    case DraftAttachment::Kind::file:
    case DraftAttachment::Kind::image_file: {
      auto name = final_component(source.path);
      if (!name) return std::nullopt;
      // The `error_code` overloads report a missing or unreadable path as no name instead of
      // throwing; the file may also vanish between the two calls, so the size query is checked
      // separately.
      std::error_code ec;
      const fs::file_status st = fs::status(source.path, ec);
      if (ec || !fs::is_regular_file(st)) return std::nullopt;
      const std::uint64_t size = fs::file_size(source.path, ec);
      if (ec) return std::nullopt;
      return SourceName{std::move(*name), size};
    }
  }
  return std::nullopt;
}

TransferPoll poll_transfer(TransferJob& job) {
  ReplyPoll<TransferOutcome> r = job.reply.poll();
  TransferPoll out;
  if (r.state == ReplyState::pending) return out;
  out.state = PollState::done;
  // The reply value is itself an optional: an empty one inside a delivered reply means success.
  // Every state other than pending or value means no answer was delivered, and becomes an error
  // text.
  out.outcome = r.state == ReplyState::value ? std::move(*r.value)
                                             : TransferOutcome(text(kTransferBrokenText));
  return out;
}

float transfer_progress(const TransferJob& job) {
  // Relaxed order is enough because the counter is only displayed and no other data depends on it.
  // With 5 of 20 bytes done the result is 0.25; the clamp holds it at 1 should the count pass the
  // total.
  const double done = double(job.done ? job.done->load(std::memory_order_relaxed) : 0);
  const double total = double(std::max<std::uint64_t>(job.total, 1));
  return float(std::clamp(done / total, 0.0, 1.0));
}

// [SECTION] upload

nlohmann::json upload_request(const UploadRequest& request, const SourceName& source) {
  const DraftAttachment& s = request.source;
  const bool voice = s.kind == DraftAttachment::Kind::voice_note;
  const bool named = s.kind == DraftAttachment::Kind::named_bytes;
  // Fields that do not apply to the kind are sent as an empty string or 0 rather than left out, so
  // the set of keys is the same for every upload.
  return nlohmann::json{{"action", "upload"},
                        {"caption", request.caption},
                        {"ch", request.channel},
                        {"name", source.name},
                        {"preview", named ? s.preview : std::string()},
                        {"reply", request.reply ? request.reply->mid : std::string()},
                        {"silent", request.silent},
                        {"size", source.size},
                        {"voice_ms", voice ? s.voice_ms : std::uint64_t{0}}};
}

std::string fitted_upload_request(nlohmann::json& request) {
  std::string serialized = json::write(request);
  // Exactly 22000 bytes keeps the preview, 22001 loses it. The JSON is changed in place, so a
  // caller may ignore the returned string and go on using the object.
  if (serialized.size() > kMaxUploadRequestBytes) {
    request["preview"] = "";
    serialized = json::write(request);
  }
  return serialized;
}

namespace {

struct UploadTask {
  // A reference, so the run time must outlive the task.
  Runtime& runtime;
  TransferAuth auth;
  std::string room;
  nlohmann::json request;
  DraftAttachment source;
  std::uint64_t size = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> progress;
  PrepareImage prepare;
  TransferLimits limits;
};

// Fills the buffer with exactly `want` bytes of the file; false on a read
// error or an early end of the file.
bool read_exactly(int fd, std::uint8_t* out, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    // One read may return less than asked: for 100 bytes it may give 60, and the next turn asks
    // for the remaining 40. An interrupted call is retried; a result of 0 means the file ended
    // early.
    const ssize_t n = ::read(fd, out + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += std::size_t(n);
  }
  return true;
}

// The shared pointer is taken by value, so the coroutine's frame keeps the task's state alive
// across every wait.
asio::awaitable<TransferOutcome> upload_body(std::shared_ptr<UploadTask> task) {
  UploadTask& t = *task;
  if (t.source.kind == DraftAttachment::Kind::image_file) {
    auto prepare = t.prepare;
    auto path = t.source.path;
    // Captures copies, because the pool thread may still be running this after the coroutine was
    // abandoned.
    auto op = [prepare, path]() -> ImagePreparation {
      if (!prepare) return prepare_image_attachment(path);
      return prepare(path);
    };
    std::optional<ImagePreparation> prepared;
    try {
      prepared = co_await run_blocking(t.runtime, std::move(op));
    } catch (const std::exception&) {
      // An exception from the preparation ends as an error text for the user instead of escaping
      // the coroutine.
      prepared.reset();
    }
    if (!prepared) co_return text(kPrepareFailedText);
    if (auto* error = std::get_if<std::string>(&*prepared)) co_return std::move(*error);
    t.source = std::get<DraftAttachment>(std::move(*prepared));
    const auto measured = upload_source_name(t.source);
    if (!measured || measured->size != t.size) co_return text(kSizeChangedText);
    // The request was built while the source was still an image file, so its preview was empty;
    // only now is there one to fill in.
    t.request["preview"] =
        t.source.kind == DraftAttachment::Kind::named_bytes ? t.source.preview : std::string();
  }
  (void)fitted_upload_request(t.request);
  auto opened = co_await open_transfer_timed(t.auth, t.room, t.request, t.limits.side);
  t.auth.device_key = noise::SecretKey{};  // the job's copy of the key is no longer needed
  if (!opened) co_return opened.error();
  Connection connection = std::move(*opened);

  std::optional<os::UniqueFd> file;
  const std::vector<std::uint8_t>* memory = nullptr;
  switch (t.source.kind) {
    case DraftAttachment::Kind::file: {
      const int fd = ::open(t.source.path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) co_return text(kOpenFailedText);
      file.emplace(fd);
      break;
    }
    case DraftAttachment::Kind::voice_note:
    case DraftAttachment::Kind::named_bytes:
      // The copy loop below takes `t.size` bytes without further checks, so a shorter buffer must
      // be refused here.
      if (!t.source.bytes || t.source.bytes->size() < t.size) co_return text(kReadFailedText);
      memory = t.source.bytes.get();
      break;
    case DraftAttachment::Kind::image_file:
      co_return text(kNotPreparedText);
  }
  std::vector<std::uint8_t> buffer(transfer_chunk);
  std::uint64_t sent = 0;
  while (sent < t.size) {
    // The last item carries the remainder: a size of one chunk plus 1 byte makes two items, the
    // second with a single byte.
    const std::size_t chunk = std::size_t(std::min<std::uint64_t>(t.size - sent, transfer_chunk));
    if (file) {
      if (!read_exactly(file->get(), buffer.data(), chunk)) co_return text(kReadFailedText);
    } else {
      std::copy_n(memory->begin() + std::ptrdiff_t(sent), chunk, buffer.begin());
    }
    WireItem item = make_binary_item(std::span<const std::uint8_t>(buffer.data(), chunk));
    // A true result means the item could not be queued.
    if (co_await send_item(connection.outgoing, std::move(item))) co_return text(kQueueClosedText);
    sent += chunk;
    // Counts bytes handed to the outgoing queue, so the progress can reach 1 before the server has
    // answered.
    t.progress->store(sent, std::memory_order_relaxed);
  }
  // The deadline is taken after the last chunk is queued, so a long upload does not use up the
  // time for the answer.
  auto answer = co_await recv_text_until(
      connection.incoming, std::chrono::steady_clock::now() + t.limits.side.transfer_answer);
  if (answer.status != RecvStatus::item) co_return text(kTransferBrokenText);
  if (*answer.value == "ok") co_return std::nullopt;
  co_return sanitize_server_error(*answer.value);
}

}  // namespace

Result<TransferJob> start_upload(Runtime& runtime, UploadRequest request, PrepareImage prepare,
                                 std::function<void()> wake, TransferLimits limits) {
  using R = Result<TransferJob>;
  const auto source = upload_source_name(request.source);
  if (!source) return R::failure(text(kFileMissingText));
  if (source->size < 1 || source->size > kMaxTransferBytes) return R::failure(text(kFileSizeText));
  if (!e2e::message_text_ok(request.caption)) return R::failure(text(kCaptionTooLongText));

  TransferJob job;
  job.file_name = source->name;
  job.room = request.room;
  job.channel = request.channel;
  job.upload = true;
  job.total = source->size;
  // Copied before the request is moved from below. For in-memory sources the copy shares the same
  // bytes.
  job.attachment = request.source;
  job.reply_to = request.reply;
  auto [sender, receiver] = make_reply<TransferOutcome>();
  job.reply = std::move(receiver);

  // Initialised by position, so the order must follow the fields of `UploadTask`. The empty JSON
  // is filled in below, and `job.done` is shared so that both sides hold the counter.
  auto task = std::make_shared<UploadTask>(UploadTask{runtime,
                                                      std::move(request.auth),
                                                      std::move(request.room),
                                                      {},
                                                      std::move(request.source),
                                                      source->size,
                                                      job.done,
                                                      std::move(prepare),
                                                      limits});
  // Carries only the fields `upload_request` reads; the credentials and room have already moved
  // into the task.
  UploadRequest view;
  view.channel = job.channel;
  view.caption = std::move(request.caption);
  view.reply = std::move(request.reply);
  view.silent = request.silent;
  view.source = task->source;
  task->request = upload_request(view, *source);
  spawn_task(runtime, answer_unless_dropped(upload_body(task), std::move(sender), std::move(wake),
                                            limits.cancel_poll));
  return job;
}

}  // namespace lumeko
