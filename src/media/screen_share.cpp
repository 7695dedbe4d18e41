// The screen-share task on the async run time: presenting (FFmpeg capture,
// H.264 items, quality requests) and watching (feeder, decoder, frame reader).
//
// - [SECTION] frames and cells
// - [SECTION] feeder
// - [SECTION] presenting
// - [SECTION] watching
// - [SECTION] the task and its handle
#include "media/screen_share.h"

#include <csignal>
#include <cstring>
#include <deque>

#include "net/asio.h"
#include "net/sessions_asio.h"
#include "os/child_process.h"

namespace lumeko {

namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// Builds have no desktop duplication on this platform.
constexpr bool kDesktopDuplicationAvailable = false;

std::string text(std::string_view t) {
  return std::string(t);
}

os::ChildProcess start_ffmpeg(const FfmpegCommand& c) {
  return os::ChildProcess::start({c.program, c.arguments, c.input_pipe, c.nice_increment});
}

}  // namespace

// [SECTION] frames and cells

FrameSender::~FrameSender() {
  // Tells the receiver that no frame will follow. From then on take_new returns nothing, not even
  // a last frame that was never taken.
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex);
  slot_->sender_gone = true;
}

// Returns the displaced frame, null the first time, so that the caller can reuse its buffer. The
// version grows with each call, and take_new compares it to notice a new frame.
std::shared_ptr<VideoFrame> FrameSender::replace(std::shared_ptr<VideoFrame> frame) {
  std::lock_guard lock(slot_->mutex);
  std::swap(slot_->frame, frame);
  ++slot_->version;
  return frame;
}

// Gives each version at most once and skips those replaced in between: if 3 was seen and the slot
// is at 6, only the frame of 6 comes back.
SharedFrame FrameReceiver::take_new() {
  if (!slot_) return nullptr;
  std::lock_guard lock(slot_->mutex);
  if (slot_->sender_gone || slot_->version == seen_) return nullptr;
  seen_ = slot_->version;
  return slot_->frame;
}

VideoQuality wished_quality(const ShareOptions& options) {
  return options.quality_set && options.quality < 2 ? options.quality : 2;
}

// Qualities 1 and 2 differ in frame rate and not in height, so both read 720p.
std::string_view quality_label(const ShareCells& cells) {
  return cells.quality.load() == 0 ? "480p" : "720p";
}

// traffic counts bytes when presenting and published frames when watching, so only its being above
// 0 means the same in both.
bool share_has_data(const ShareCells& cells) {
  return cells.traffic.load() > 0;
}

std::optional<VideoQuality> quality_text_value(std::string_view t) {
  if (t.size() == 2 && t[0] == 'q' && t[1] >= '0' && t[1] <= '2') return VideoQuality(t[1] - '0');
  return std::nullopt;
}

// [SECTION] feeder

FeedStep ShareFeeder::feed(const WireItem& item, bool visible, std::atomic<std::uint8_t>& quality) {
  // step.write is a view into the item or into carry_. It must be used before the item is
  // destroyed or feed is called again.
  FeedStep step;
  if (const auto* t = std::get_if<std::string>(&item)) {
    // A text item reports the quality now in use, in the form present sends it. Any other text
    // ends the share.
    if (auto q = quality_text_value(*t))
      quality.store(*q);
    else
      step.end = text(kVideoErrorText);
    return step;
  }
  const BinaryItem& binary = std::get<BinaryItem>(item);
  if (!binary.bytes || binary.bytes->empty() || binary.bytes->front() != wire::binary_marker) {
    step.end = text(kVideoErrorText);
    return step;
  }
  const std::span<const std::uint8_t> payload(binary.bytes->data() + 1, binary.bytes->size() - 1);
  // Skipped bytes leave a gap in the stream, so a viewer who returns must start at an SPS.
  // Clearing carry_ keeps bytes from before the gap from joining those after it.
  if (!visible) {
    waiting_for_sps_ = true;
    carry_.clear();
    return step;
  }
  if (!waiting_for_sps_) {
    step.write = payload;
    return step;
  }
  carry_.insert(carry_.end(), payload.begin(), payload.end());
  // Looks for the start code 00 00 01 followed by NAL type 7, the SPS; a byte of 0x67, for
  // example, gives 0x67 & 0x1F = 7. Earlier bytes may depend on pictures the decoder never got, so
  // they are cut off.
  for (std::size_t i = 0; i + 3 < carry_.size(); ++i) {
    if (carry_[i] == 0 && carry_[i + 1] == 0 && carry_[i + 2] == 1 && (carry_[i + 3] & 0x1F) == 7) {
      waiting_for_sps_ = false;
      carry_.erase(carry_.begin(), carry_.begin() + std::ptrdiff_t(i));
      step.write = carry_;
      return step;
    }
  }
  // The last three bytes may begin a match that the next item completes, such as 00 00 01 now and
  // 67 then. All earlier positions have been tested, so carry_ need not grow.
  if (carry_.size() > 3) carry_.erase(carry_.begin(), carry_.end() - 3);
  return step;
}

namespace {

// The task's own copy of what it needs.
struct Task {
  ShareServices services;
  TransferAuth auth;
  std::string room;
  nlohmann::json request;
  bool presenting = false;
  ShareOptions options;
  std::shared_ptr<ShareCells> cells;
  // The task holds the sender, so the end of the task marks the slot as finished through the
  // destructor.
  std::shared_ptr<FrameSender> frames;
};

// Not an optional itself: the race with the cancellation would flatten it.
struct Ending {
  ShareResult text;
};

Ending end_with(std::string_view t) {
  return Ending{std::string(t)};
}

// [SECTION] presenting

asio::awaitable<Ending> present(Task& t, Connection& session) {
  // Each round of the outer loop is one FFmpeg run with the current quality and encoder. A failure
  // steps down, first to no duplication, then to libx264, and a failure of libx264 ends the share.
  // A quality request also starts a new round but keeps the encoder.
  auto executor = co_await asio::this_coro::executor;
  auto& io = io_context_behind(executor);
  const ShareLimits& limits = t.services.limits;
  // Probing can take seconds, so it runs as blocking work away from this coroutine. The captures
  // are copies and do not refer to t.
  auto choose = [env = t.services.env, encoders = t.services.encoders, probe = t.services.probe] {
    return encoders->choose(env, probe);
  };
  VideoEncoder encoder = co_await run_blocking(*t.services.runtime, std::move(choose));
  bool allowed = is_hardware(encoder);
  std::vector<std::uint8_t> buffer(limits.read_chunk);
  for (;;) {
    // Asked again in each round, because the screens may have changed since the last start.
    const std::vector<MonitorRect> monitors =
        t.services.env.monitors ? t.services.env.monitors() : std::vector<MonitorRect>{};
    const std::string size = t.services.env.screen_size ? t.services.env.screen_size() : "";
    const bool duplicate = kDesktopDuplicationAvailable && allowed && monitors.size() == 1 &&
                           can_use_desktop_duplication(encoder, t.cells->quality.load(), size);
    Result<FfmpegCommand> command = build_capture_command(
        t.services.env, false, t.cells->quality.load(), encoder, "", duplicate, t.options.monitor);
    if (!command) co_return end_with(command.error());
    os::ChildProcess child = start_ffmpeg(*command);
    if (!child.running()) {
      if (!duplicate && encoder == VideoEncoder::libx264)
        co_return end_with(kCaptureStartFailedText);
      // Without duplication only the encoder is left to change. With it, the next try keeps the
      // encoder and gives up duplication.
      if (!duplicate) encoder = VideoEncoder::libx264;
      allowed = false;
      continue;
    }
    asio::posix::stream_descriptor out(io, child.take_output());
    for (bool restart = false; !restart;) {
      // The race only learns that an item is there; it is taken afterwards,
      // so an item can never be taken by the side that lost and dropped.
      const auto deadline = Clock::now() + limits.output_deadline;
      auto raced = co_await (out.async_read_some(asio::buffer(buffer), as_tuple_awaitable) ||
                             await_queue_change(session.incoming, deadline));
      // Bytes are sent in whatever pieces the pipe delivers, so an item need not hold a whole
      // picture. A read error or a read of 0 falls through to the fallback at the end of the loop.
      if (raced.index() == 0 && !std::get<0>(std::get<0>(raced)) &&
          std::get<1>(std::get<0>(raced)) > 0) {
        const std::size_t n = std::get<1>(std::get<0>(raced));
        WireItem item = make_binary_item(std::span<const std::uint8_t>(buffer.data(), n));
        if (co_await send_item(session.outgoing, std::move(item)))
          co_return end_with(kBroadcastBrokenText);
        t.cells->traffic.fetch_add(n);
        continue;
      }
      if (raced.index() == 1 && std::get<1>(raced)) {
        std::optional<WireItem> got;
        const TakeStatus taken = session.incoming.try_take(got);
        // The queue reported a change but holds no item, so the race simply starts again.
        if (taken == TakeStatus::empty) continue;
        const std::string* said =
            taken == TakeStatus::item ? std::get_if<std::string>(&*got) : nullptr;
        const std::optional<VideoQuality> asked = said ? quality_text_value(*said) : std::nullopt;
        // A closed queue, a binary item and any text other than q0, q1 or q2 all end the
        // presentation.
        if (!asked) co_return end_with(kPresentationEndedText);
        // The presenter's own setting is the upper bound: with 1 set, a request for 2 gives 1 and
        // a request for 0 gives 0.
        const VideoQuality applied =
            t.options.quality_set && t.options.quality < *asked ? t.options.quality : *asked;
        t.cells->quality.store(applied);
        // The old run ends before the answer is sent, so no video of the old quality can follow
        // the answer in the queue.
        child.kill_and_wait();
        WireItem answer{std::string("q") + char('0' + applied)};
        if (co_await send_item(session.outgoing, std::move(answer)))
          co_return end_with(kShowEndedText);
        restart = true;
        continue;
      }
      // FFmpeg ended, failed or went quiet.
      if (encoder == VideoEncoder::libx264) co_return end_with(kCaptureEndedText);
      // A hardware encoder that stops in mid-run is treated like one that failed to start: the
      // share goes on with the next fallback.
      child.kill_and_wait();
      if (!duplicate) encoder = VideoEncoder::libx264;
      allowed = false;
      restart = true;
    }
  }
}

// [SECTION] watching

// Frames a reader keeps for the reuse of their bytes.
constexpr std::size_t kKeptFrames = 3;

// Cuts the decoder's output into frames; survives being cancelled between
// reads, so that a second run goes on where the first stopped.
struct FrameReader {
  std::shared_ptr<FrameSender> sender;
  std::shared_ptr<ShareCells> cells;
  std::function<void()> wake_ui;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kFrameBytes, 0);
  std::size_t filled = 0;
  // Frames the channel handed back in the last rounds, oldest first: the UI
  // and the painter hold a frame for a round or two after it was replaced,
  // and a buffer nobody holds any more is read into again instead of
  // allocating (and faulting in) a new one for every frame.
  std::deque<std::shared_ptr<VideoFrame>> kept;

  void publish() {
    if (!cells->visible.load()) return;  // read into the same buffer again
    auto frame = std::make_shared<VideoFrame>();
    frame->data = std::move(buffer);
    std::shared_ptr<VideoFrame> handed_back = sender->replace(std::move(frame));
    cells->traffic.fetch_add(1);
    if (wake_ui) wake_ui();
    // The old buffer was moved into the frame, so run needs one of full size before it reads
    // again. The displaced frame joins kept only afterwards and is first considered for the next
    // picture.
    buffer = free_buffer();
    if (handed_back) {
      kept.push_back(std::move(handed_back));
      // Dropping the oldest entry gives up only this share of it; a holder elsewhere keeps the
      // frame alive.
      if (kept.size() > kKeptFrames) kept.pop_front();
    }
  }

  // The bytes of a kept frame only the reader holds, else new zero bytes.
  std::vector<std::uint8_t> free_buffer() {
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->use_count() == 1 && (*it)->data.size() == kFrameBytes) {
        // A use count of 1 means that kept is the only owner. The slot has already let go of the
        // frame, so no one can pick it up while its bytes are moved out.
        std::vector<std::uint8_t> bytes = std::move((*it)->data);
        kept.erase(it);
        return bytes;
      }
    return std::vector<std::uint8_t>(kFrameBytes, 0);
  }

  asio::awaitable<void> run(asio::posix::stream_descriptor& out) {
    for (;;) {
      // Asks for no more than the rest of the current frame, so bytes of two frames never mix in
      // the buffer.
      auto [ec, n] = co_await out.async_read_some(
          asio::buffer(buffer.data() + filled, kFrameBytes - filled), as_tuple_awaitable);
      if (ec || n == 0) co_return;
      filled += n;
      if (filled < kFrameBytes) continue;
      // Reset before publish, because a hidden share keeps this buffer and the next frame must
      // start at its beginning.
      filled = 0;
      publish();
    }
  }
};

struct FeedEnd {
  ShareResult text;  // none: the incoming queue closed
};

asio::awaitable<FeedEnd> feed(WireReceiver& incoming, asio::posix::stream_descriptor& in,
                              ShareCells& cells) {
  ShareFeeder feeder;
  for (;;) {
    Received<WireItem> got = co_await receive_until(incoming);
    // The end of the queue gives no text, and watch then lets the decoder finish what it has.
    if (got.status != RecvStatus::item) co_return FeedEnd{};
    FeedStep step = feeder.feed(*got.value, cells.visible.load(), cells.quality);
    if (step.end) co_return FeedEnd{std::move(step.end)};
    if (step.write.empty()) continue;
    // Completes only when all bytes are written or an error occurs, so a slow decoder holds back
    // the taking of further items. got and feeder keep the viewed bytes alive meanwhile.
    auto [ec, n] = co_await asio::async_write(
        in, asio::buffer(step.write.data(), step.write.size()), as_tuple_awaitable);
    if (ec) co_return FeedEnd{text(kDecoderStoppedText)};
  }
}

asio::awaitable<Ending> watch(Task& t, Connection& session) {
  auto executor = co_await asio::this_coro::executor;
  auto& io = io_context_behind(executor);
  Result<FfmpegCommand> command = build_decoder_command(t.services.env);
  if (!command) co_return end_with(command.error());
  os::ChildProcess child = start_ffmpeg(*command);
  if (!child.running()) co_return end_with(kViewerStartFailedText);
  asio::posix::stream_descriptor in(io, child.take_input());
  asio::posix::stream_descriptor out(io, child.take_output());
  FrameReader reader;
  reader.sender = t.frames;
  reader.cells = t.cells;
  reader.wake_ui = t.services.wake_ui;
  // Both sides must run together, since a decoder whose output is not read would soon stop taking
  // input. The first to end cancels the other; if it is the reader, the decoder stopped while the
  // stream was still open.
  auto first = co_await (feed(session.incoming, in, *t.cells) || reader.run(out));
  if (first.index() == 1) co_return end_with(kStreamStoppedText);
  if (std::get<0>(first).text) co_return Ending{std::move(std::get<0>(first).text)};
  // Closing the input tells the decoder that nothing follows, so it puts out its last pictures.
  // The same reader collects them and continues a partly filled frame.
  in.close();
  asio::steady_timer drain(executor, t.services.limits.drain);
  auto drained = co_await (reader.run(out) || drain.async_wait(as_tuple_awaitable));
  // Output that ends within the drain limit is a normal end and carries no text.
  if (drained.index() == 0) co_return Ending{};
  co_return end_with(kDecoderSilentText);
}

// [SECTION] the task and its handle

asio::awaitable<Ending> run_screen_share(Task& t) {
  auto opened = co_await open_transfer_timed(t.auth, t.room, t.request, t.services.limits.side);
  if (!opened) co_return end_with(opened.error());
  Connection session = std::move(*opened);
  if (!t.presenting) {
    Ending e = co_await watch(t, session);
    co_return e;
  }
  Ending e = co_await present(t, session);
  co_return e;
}

// The task is taken by value and lives in this coroutine's frame, which the inner coroutines refer
// to until they end.
asio::awaitable<void> screen_share_task(Task t, ReplySender<ShareResult> reply) {
  auto run = run_screen_share(t);
  auto watch_reply = until_reply_dropped(reply);
  // When the handle is dropped, the second side wins and the running share is cancelled.
  auto raced = co_await (std::move(run) || std::move(watch_reply));
  if (raced.index() == 1) co_return;  // the handle was dropped
  (void)reply.send(std::move(std::get<0>(raced).text));
  // The wake-up follows the send, so that the UI finds the result when it polls.
  if (t.services.wake_ui) t.services.wake_ui();
}

}  // namespace

ScreenShareHandle start_screen_share(const ShareServices& services, TransferAuth auth,
                                     std::string room, std::optional<std::string> peer,
                                     ShareOptions options) {
  // Writes to a decoder that has gone must fail, not end the program.
  static std::once_flag ignore_broken_pipes;
  std::call_once(ignore_broken_pipes, [] { std::signal(SIGPIPE, SIG_IGN); });
  auto slot = std::make_shared<FrameSlot>();
  auto cells = std::make_shared<ShareCells>();
  // A missing peer is what makes this a presentation.
  const bool presenting = !peer;
  const VideoQuality wished = wished_quality(options);
  // A watcher begins with 2 and follows the reports in the stream. A presenter with a quality set
  // begins with that, cut to 2 at most, so a setting of 5 starts as 2.
  cells->quality.store(presenting && options.quality_set
                           ? std::min<std::uint8_t>(options.quality, 2)
                           : std::uint8_t{2});
  auto [sender, receiver] = make_reply<ShareResult>();
  ScreenShareHandle handle;
  handle.cells = cells;
  handle.frames = FrameReceiver(slot);
  handle.result = std::move(receiver);
  handle.presenting = presenting;
  handle.fps_window_start = Clock::now();
  Task t{services,
         std::move(auth),
         std::move(room),
         nlohmann::json{{"action", presenting ? "publish" : "watch"}, {"quality", wished}},
         presenting,
         options,
         cells,
         std::make_shared<FrameSender>(slot)};
  spawn_task(*services.runtime, screen_share_task(std::move(t), std::move(sender)));
  return handle;
}

// Does its work without waiting. The visible flag reaches the task through the cells: while it is
// false, the feeder drops video and the reader publishes nothing.
SharePollResult poll_screen_share(ScreenShareHandle& share, bool visible, Clock::time_point now) {
  const bool before = share.cells->visible.exchange(visible);
  // A change of visibility starts a new measuring window; otherwise the hidden time would pull the
  // frame rate down.
  if (before != visible) {
    share.fps_window_frames = share.frames_taken;
    share.fps_window_start = now;
    share.fps = 0;
  }
  if (visible) {
    const std::chrono::duration<float> elapsed = now - share.fps_window_start;
    // A window lasts at least a second and covers frames taken before this call: 45 frames in 1.5
    // seconds give 30.
    if (elapsed.count() >= 1.0f) {
      const float rate = float(share.frames_taken - share.fps_window_frames) / elapsed.count();
      // Converting a float beyond the 64-bit range is undefined, so a rate that large is capped
      // first.
      share.fps = rate >= 1.8e19f ? UINT64_MAX : std::uint64_t(std::floor(rate + 0.5f));
      share.fps_window_frames = share.frames_taken;
      share.fps_window_start = now;
    }
    // Without a new frame, newest keeps the last picture.
    if (SharedFrame frame = share.frames.take_new()) {
      share.newest = std::move(frame);
      ++share.frames_taken;
    }
  }
  ReplyPoll<ShareResult> r = share.result.poll();
  // The result is moved out, so the caller must use it from this answer.
  if (r.state == ReplyState::value) return {SharePoll::ended, std::move(*r.value)};
  // closed means that the task went away without sending a result.
  if (r.state == ReplyState::closed) return {SharePoll::ended, text(transfer_broken_text)};
  return {};
}

}  // namespace lumeko
