// The update check job and the resumable installer download.
//
// Index
// - [SECTION] file names
// - [SECTION] download: stale partial files, the kept length, the blocks
// - [SECTION] check job: one attempt, the retry loop, the spawn
#include "updater/transfer.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <system_error>

#include "net/sessions_asio.h"
#include "net/side_sessions.h"
#include "os/data_dir.h"
#include "os/fd.h"
#include "updater/install.h"
#include "updater/release.h"
#include "updater/transfer_asio.h"

namespace lumeko {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPartialPrefix = "lumeko-", kPartialSuffix = ".part";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

DownloadFault final_fault(std::string_view text) {
  return {DownloadFaultKind::final, std::string(text)};
}
// Kinds other than final carry no text; check_with_retries chooses the wording once it gives up.
DownloadFault fault(DownloadFaultKind kind) {
  return {kind, {}};
}

// Only the first "{}" is replaced, so "a {} b" with 1.2.3 gives "a 1.2.3 b". A pattern without it
// comes back unchanged.
std::string format_version_text(std::string_view pattern, std::string_view version) {
  std::string out(pattern);
  const auto at = out.find("{}");
  if (at != out.npos) out.replace(at, 2, version);
  return out;
}

}  // namespace

// [SECTION] file names

std::string partial_file_name(std::string_view sha256) {
  // The digest in the name ties the kept bytes to one package, so a partial of another release is
  // never resumed as this one.
  std::string name(kPartialPrefix);
  name += sha256;
  name += kPartialSuffix;
  return name;
}

bool is_partial_file_name(std::string_view name) {
  // The exact length comes first: 7 characters of prefix, the digest, 5 of suffix. It ensures that
  // prefix and suffix cannot overlap and that the digits checked below fill the whole gap.
  if (name.size() != kPartialPrefix.size() + kSha256HexLength + kPartialSuffix.size()) return false;
  if (!name.starts_with(kPartialPrefix) || !name.ends_with(kPartialSuffix)) return false;
  for (char c : name.substr(kPartialPrefix.size(), kSha256HexLength))
    if (!is_hex_digit(c)) return false;
  return true;
}

// [SECTION] download

namespace {

// Deletes partial downloads of other digests; links, folders and everything
// else stay. Errors are ignored.
void remove_stale_partials(const fs::path& folder, std::string_view own_name) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::string name = it->path().filename().string();
    if (!valid_utf8(name) || !is_partial_file_name(name) || name == own_name) continue;
    std::error_code kind_ec;
    // symlink_status looks at the entry itself; a status that follows links would report a link to
    // a file as a regular file.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), kind_ec))) continue;
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
  }
}

// The partial file opened for writing with its retained length, or the final
// text of what failed.
struct PreparedPartial {
  // Shared with the closures on the blocking pool, so a write still running there keeps the
  // descriptor open even if the coroutine is gone.
  std::shared_ptr<os::UniqueFd> fd;
  std::uint64_t keep = 0;
  std::string failure;  // empty on success
};

PreparedPartial prepare_partial(const fs::path& path, std::uint64_t size) {
  PreparedPartial out;
  // There is no O_TRUNC, since the existing bytes are what a resume builds on. O_NOFOLLOW refuses
  // a link, and O_NONBLOCK keeps a pipe under this name from blocking the open.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) {
    out.failure = kPartialOpenText;
    return out;
  }
  out.fd = std::make_shared<os::UniqueFd>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.failure = kUpdateReadErrorText;
    return out;
  }
  // Something other than a file put there after the check above.
  if (!S_ISREG(st.st_mode)) {
    out.failure = kPartialUnavailableText;
    return out;
  }
  // Only whole blocks are kept, as the last one may be half written: two and a half blocks keep
  // two. A file of exactly the full size is kept entire even if its last block is short, and a
  // longer one starts from zero.
  const auto length = std::uint64_t(st.st_size);
  if (length > size)
    out.keep = 0;
  else if (length == size)
    out.keep = length;
  else
    out.keep = length - length % kUpdateBlock;
  if (out.keep != length && ::ftruncate(fd, off_t(out.keep)) != 0) {
    out.failure = kPartialCutText;
    return out;
  }
  // A complete file gets no more writes, so its position does not matter. Otherwise writing must
  // go on exactly at the kept length.
  if (out.keep != size && ::lseek(fd, off_t(out.keep), SEEK_SET) != off_t(out.keep))
    out.failure = kPartialSeekText;
  return out;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    // An interrupted call is repeated, and a short write continues with the rest. A result of zero
    // counts as failure, or the loop could spin forever.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= std::size_t(w);
  }
  return true;
}

}  // namespace

asio::awaitable<std::variant<bool, std::string>> verify_update_file(Runtime& runtime, fs::path path,
                                                                    Release release) {
  using R = std::variant<bool, std::string>;
  try {
    // The closure owns the path and a copy of the release, so the blocking thread depends on
    // nothing in this frame. In the result, false means the file does not match, while text means
    // it could not be checked.
    auto op = [path = std::move(path), release]() {
      return read_update_file(path, release.size, release.sha256);
    };
    std::variant<bool, std::string> result = co_await run_blocking(runtime, std::move(op));
    co_return result;
  } catch (const std::exception&) {
    co_return R(std::string(kCannotVerifyText));
  }
}

asio::awaitable<DownloadResult> download_update(Runtime& runtime, Connection& session,
                                                Release manifest, UpdateProgress& progress,
                                                fs::path folder, bool fresh_start,
                                                UpdateLimits limits) {
  const std::uint64_t size = manifest.size;
  progress.total_bytes.store(size);
  const std::string own_name = partial_file_name(manifest.sha256);
  remove_stale_partials(folder, own_name);

  // A verified installer from an earlier run needs no download.
  const fs::path installer = folder / kInstallerFileName;
  std::error_code ec;
  const auto installer_status = fs::symlink_status(installer, ec);
  // The cheap size comparison comes before the full hash. A file that fails either test is no
  // error: the download goes on and the final rename replaces it.
  if (fs::is_regular_file(installer_status) && fs::file_size(installer, ec) == size && !ec) {
    auto checked = co_await verify_update_file(runtime, installer, manifest);
    if (auto* text = std::get_if<std::string>(&checked)) co_return final_fault(*text);
    if (std::get<bool>(checked)) co_return installer;
  }

  const fs::path partial = folder / own_name;
  const auto partial_status = fs::symlink_status(partial, ec);
  // A missing file passes, since prepare_partial creates it. A link put here after this check is
  // still refused by the open.
  if (fs::is_directory(partial_status) || fs::is_symlink(partial_status))
    co_return final_fault(kPartialUnavailableText);

  auto prepare = [partial, size] { return prepare_partial(partial, size); };
  PreparedPartial prepared = co_await run_blocking(runtime, std::move(prepare));
  if (!prepared.failure.empty()) co_return final_fault(prepared.failure);
  const std::uint64_t keep = prepared.keep;
  progress.done_bytes.store(keep);

  std::optional<DownloadFault> failed;
  if (keep != size) {
    // With 131072 bytes kept, a resume sends "get 131072" and counts from there. A fresh start
    // sends plain "get" and counts from 0, though the kept bytes stay on disk.
    const bool resuming = keep != 0 && !fresh_start;
    WireItem request{resuming ? "get " + std::to_string(keep) : std::string("get")};
    std::uint64_t pos = resuming ? keep : 0;
    if (session.outgoing.try_send(request) != SendStatus::sent)
      failed = fault(DownloadFaultKind::connection_lost);
    while (!failed && pos < size) {
      // The deadline is renewed for each item, so it limits the silence between blocks and not the
      // length of the whole download.
      auto got = co_await recv_item_until(session.incoming,
                                          std::chrono::steady_clock::now() + limits.block);
      if (got.status == RecvStatus::timed_out) {
        failed = fault(DownloadFaultKind::connection_lost);
        break;
      }
      if (got.status == RecvStatus::closed) {
        // A close before the first block of a resume is taken as a refusal of the offset, which
        // the retry loop answers with a full request. Once a block has arrived, the same close is
        // a lost connection.
        failed = fault(resuming && pos == keep ? DownloadFaultKind::resume_refused
                                               : DownloadFaultKind::connection_lost);
        break;
      }
      if (const auto* text = std::get_if<std::string>(&*got.value)) {
        // "busy" may be retried; any other text in place of a block ends the job.
        failed = *text == "busy" ? fault(DownloadFaultKind::server_busy)
                                 : final_fault(kUnexpectedReplyText);
        break;
      }
      const auto& bytes = std::get<BinaryItem>(*got.value).bytes;
      if (!bytes || bytes->empty() || (*bytes)[0] != wire::binary_marker) {
        failed = final_fault(kUnexpectedReplyText);
        break;
      }
      const std::size_t length = bytes->size() - 1;
      // Every block must be full except the last. For a package of two and a half blocks the
      // lengths are full, full, half. An exact length also keeps pos from passing size.
      if (length != std::min<std::uint64_t>(kUpdateBlock, size - pos)) {
        failed = final_fault(kBlockSizeText);
        break;
      }
      // Here keep is a whole number of blocks, so pos lands exactly on it and no block straddles
      // the boundary. The repeated bytes are not compared with those on disk; the digest check at
      // the end covers the whole file.
      if (pos < keep) {  // a full request repeats blocks already on disk
        pos += length;
        continue;
      }
      auto write = [fd = prepared.fd, bytes, length] {
        return write_all(fd->get(), bytes->data() + 1, length);
      };
      // Waiting for each write before the next receive keeps the blocks in file order. The one
      // byte skipped in the closure is the binary marker.
      const bool written = co_await run_blocking(runtime, std::move(write));
      if (!written) {
        failed = final_fault(kWriteFailedText);
        break;
      }
      // Raised only after the write, so the count never includes bytes that did not reach the
      // file.
      progress.done_bytes.store(pos + length);
      pos += length;
    }
  }
  // Flushed and closed whatever the loop ended with; the blocks stay.
  auto flush = [fd = std::move(prepared.fd)] {
    // The sync result is stored first so that the descriptor is closed even when the sync failed.
    // This runs before the check and the rename, so the installer's name is not given to unflushed
    // data.
    const bool synced = ::fsync(fd->get()) == 0;
    return fd->close() && synced;
  };
  const bool flushed = co_await run_blocking(runtime, std::move(flush));
  // A failed flush outranks a network fault: it ends the job, where a lost connection would be
  // retried.
  if (!flushed) co_return final_fault(kWriteFailedText);
  if (failed) co_return *failed;

  auto checked = co_await verify_update_file(runtime, partial, manifest);
  if (auto* text = std::get_if<std::string>(&checked)) co_return final_fault(*text);
  if (std::get<bool>(checked)) {
    // Both names are in the same folder, so the rename replaces an older installer in one step,
    // and only bytes that passed the check get the installer's name.
    auto rename = [partial, installer] {
      return ::rename(partial.c_str(), installer.c_str()) == 0;
    };
    const bool renamed = co_await run_blocking(runtime, std::move(rename));
    if (!renamed) co_return final_fault(kRenameFailedText);
    co_return installer;
  }
  // A full-size file with the wrong digest must go. If it stayed, the next attempt would find keep
  // equal to size, request nothing and fail the same check again.
  auto remove = [partial] { return ::unlink(partial.c_str()) == 0; };
  const bool removed = co_await run_blocking(runtime, std::move(remove));
  if (!removed) co_return final_fault(kDeleteFailedText);
  co_return fault(DownloadFaultKind::bad_package);
}

// [SECTION] check job

namespace {

// Lives in the frame of update_check_task; the coroutines below hold references to it. It carries
// fresh_start from one attempt to the next, and once set it stays set for the rest of the job.
struct JobContext {
  Runtime& runtime;
  std::string endpoint_text;
  std::shared_ptr<UpdateProgress> progress;
  UpdateJobConfig config;
  bool fresh_start = false;
};

// One attempt's result: the job's outcome, or why the attempt failed. Not a
// variant itself: the race with the cancellation below would flatten it.
struct Attempt {
  std::variant<CheckOutcome, DownloadFault> result;
};

asio::awaitable<Attempt> attempt_check(JobContext& job) {
  const UpdateLimits& limits = job.config.limits;
  auto opening = open_update_session(job.endpoint_text, job.config.net);
  auto opened = co_await within_limit(std::move(opening), limits.open);
  // An empty result means the time limit ran out, while an inner error means opening failed. Only
  // the not-authentic error is final; the others are retried.
  if (!opened) co_return Attempt{fault(DownloadFaultKind::connection_lost)};
  if (!*opened) {
    if (opened->error() == not_authentic_text) co_return Attempt{final_fault(opened->error())};
    co_return Attempt{fault(DownloadFaultKind::connection_lost)};
  }
  Connection session = std::move(**opened);

  // The manifest: the first text; binary items before it are skipped.
  const auto manifest_deadline = std::chrono::steady_clock::now() + limits.manifest;
  std::string text;
  for (;;) {
    auto got = co_await recv_item_until(session.incoming, manifest_deadline);
    if (got.status != RecvStatus::item)
      co_return Attempt{fault(DownloadFaultKind::connection_lost)};
    if (auto* t = std::get_if<std::string>(&*got.value)) {
      text = std::move(*t);
      break;
    }
  }
  if (text == "none") co_return Attempt{CheckOutcome(UpToDate{})};
  Result<Release> release = read_release(text);
  if (!release) co_return Attempt{final_fault(kBadManifestText)};
  // The signature is checked before the version is compared or shown and before anything is
  // written to disk.
  if (!verify_update_manifest(*release, job.config.signing_key))
    co_return Attempt{final_fault(kBadSignatureText)};
  // An equal or older signed version counts as up to date, not as a failure.
  if (!is_newer_version(release->version, kProgramVersion))
    co_return Attempt{CheckOutcome(UpToDate{})};
  // Checked before the folder is made, so a copy that cannot be updated downloads nothing.
  if (!job.config.program_file || !installed_dir(*job.config.program_file))
    co_return Attempt{final_fault(format_version_text(kNotInstalledText, release->version))};

  if (!job.config.data_folder) co_return Attempt{final_fault(kNoUpdatesFolderText)};
  const fs::path folder = *job.config.data_folder / kUpdatesFolderName;
  bool made = false;
  try {
    auto make = [folder] { return os::make_private_dirs(folder); };
    made = co_await run_blocking(job.runtime, std::move(make));
  } catch (const std::exception&) {
    // An exception gets the same final text as a plain failure.
    made = false;
  }
  if (!made) co_return Attempt{final_fault(kNoUpdatesFolderText)};

  DownloadResult done = co_await download_update(job.runtime, session, *release, *job.progress,
                                                 folder, job.fresh_start, limits);
  if (auto* f = std::get_if<DownloadFault>(&done)) co_return Attempt{std::move(*f)};
  co_return Attempt{CheckOutcome(ReadyUpdate{*release, std::get<fs::path>(done)})};
}

asio::awaitable<void> pause_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

// The whole job without its delivery: the attempts and the pauses between.
asio::awaitable<CheckOutcome> check_with_retries(JobContext& job) {
  const UpdateLimits& limits = job.config.limits;
  UpdateProgress& progress = *job.progress;
  // Counts the pauses over the whole job; an attempt that made progress does not reset it.
  std::uint64_t retries = 0;
  bool refetched = false;
  for (;;) {
    Attempt attempt = co_await attempt_check(job);
    if (auto* outcome = std::get_if<CheckOutcome>(&attempt.result)) co_return std::move(*outcome);
    const DownloadFault f = std::get<DownloadFault>(std::move(attempt.result));
    switch (f.kind) {
      case DownloadFaultKind::final:
        co_return CheckFailed{f.text};
      case DownloadFaultKind::resume_refused:
        // With fresh_start set, download_update no longer resumes and so cannot report a refusal
        // again, which limits this uncounted repeat to one per job.
        if (!job.fresh_start) {
          job.fresh_start = true;  // at once, uncounted: the next request asks for everything
          continue;
        }
        break;
      case DownloadFaultKind::bad_package:
        // One bad package is fetched again, as a counted retry. A second one, or one after the
        // retries are used up, ends the job.
        if (refetched || retries >= std::uint64_t(kMaxRetries))
          co_return CheckFailed{std::string(kRefetchFailedText)};
        refetched = true;
        // The bad file was deleted, so nothing is held on disk any more.
        progress.done_bytes.store(0);
        break;
      case DownloadFaultKind::connection_lost:
      case DownloadFaultKind::server_busy:
        break;
    }
    // A bad package was already limited above. For the others the text depends on the cause and on
    // whether bytes are kept for a later check.
    if (f.kind != DownloadFaultKind::bad_package && retries >= std::uint64_t(kMaxRetries)) {
      if (f.kind == DownloadFaultKind::server_busy)
        co_return CheckFailed{std::string(kServiceBusyText)};
      co_return CheckFailed{
          std::string(progress.done_bytes.load() != 0 ? kProgressKeptText : kNoServiceText)};
    }
    ++retries;
    progress.retry_number.store(retries);
    const std::uint8_t r = job.config.random_byte();
    // The pause doubles each time: 2 units before the first retry, 4 before the second, 8 before
    // the third. A random byte of 10 adds 10 jitter units.
    co_await pause_for(limits.pause_unit * (1 << retries) + limits.jitter_unit * r);
    // Cleared before the next attempt, because a number other than 0 makes updater_status report
    // retrying.
    progress.retry_number.store(0);
  }
}

// Returns once the receiving end of the reply is gone.
asio::awaitable<void> until_cancelled(const ReplySender<CheckOutcome>& reply,
                                      std::chrono::milliseconds poll) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Polled, so a dropped receiver is noticed after at most about one poll interval.
  while (!reply.cancelled()) {
    timer.expires_after(poll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// Keeps the outcome a single alternative in the race, so that index 1 there can only mean the
// watch ended first.
struct Outcome {
  CheckOutcome value;
};

// The awaited value is named before it is wrapped: g++ 12 loses a temporary
// that spans a co_await inside an aggregate's initializer.
asio::awaitable<Outcome> checked(JobContext& job) {
  CheckOutcome value = co_await check_with_retries(job);
  co_return Outcome{std::move(value)};
}

// The job and the reply are taken by value because both racing coroutines refer to them, and this
// frame lasts until the race is over.
asio::awaitable<void> update_check_task(JobContext job, ReplySender<CheckOutcome> reply,
                                        std::function<void()> wake_ui) {
  using namespace asio::experimental::awaitable_operators;
  auto check = checked(job);
  auto watch = until_cancelled(reply, job.config.limits.cancel_poll);
  auto raced = co_await (std::move(check) || std::move(watch));
  if (raced.index() == 1) co_return;  // nobody waits for the outcome
  (void)reply.send(std::move(std::get<0>(raced).value));
  // Woken only after the send, so the frame this causes finds the outcome in the reply slot.
  if (wake_ui) wake_ui();
}

}  // namespace

void run_update_check(Runtime& runtime, std::string endpoint_text,
                      std::shared_ptr<UpdateProgress> progress, ReplySender<CheckOutcome> reply,
                      std::function<void()> wake_ui, UpdateJobConfig config) {
  // A source given by the caller is kept, which lets the retry pauses be made predictable.
  if (!config.random_byte)
    config.random_byte = [] { return std::uint8_t(randombytes_uniform(256)); };
  // Everything is moved into the job except the run time, which is only referenced and must
  // outlive the task.
  JobContext job{runtime, std::move(endpoint_text), std::move(progress), std::move(config)};
  spawn_task(runtime, update_check_task(std::move(job), std::move(reply), std::move(wake_ui)));
}

}  // namespace lumeko
