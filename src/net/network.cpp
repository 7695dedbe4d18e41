// Index
// - [SECTION] endpoint: parse_endpoint(), resolver_host()
// - [SECTION] connecting: connect_with_retries()
// - [SECTION] handshake: noise_handshake(), server_key_matches()
// - [SECTION] queue waits: recv_text(), recv_text_until(), recv_item_until()
// - [SECTION] connection task: reading half, writing half, run_connection(), open_connection()
// - [SECTION] opening: open_secure_connection(), accept_secure_connection()
#include "net/network.h"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <cstring>
#include <mutex>

#include "net/asio.h"
#include "records/encoding.h"

namespace lumeko {

// [SECTION] endpoint

namespace {

// U8_NEXT reports a malformed sequence as a negative value; the sign test keeps that out of the
// ICU lookup and makes it count as no white space.
bool is_white_space(UChar32 c) {
  return c >= 0 && u_isUWhiteSpace(c);
}

}  // namespace

// Returns a view into the caller's text, so that text must outlive the result. Malformed UTF-8
// gives nullopt, while empty or blank text gives an empty view. For two spaces, "ab" and one
// space, begin is 2 and end is 4, which leaves "ab".
std::optional<std::string_view> trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = -1, end = 0;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return std::nullopt;
    if (!is_white_space(c)) {
      if (begin < 0) begin = start;
      // By now i stands behind the whole character, so a last character of several bytes is kept
      // complete.
      end = i;
    }
  }
  if (begin < 0) return std::string_view();
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

namespace {

// Steps over malformed bytes without reporting them. parse_endpoint() calls this only after
// trim_white_space() has refused malformed text.
bool contains_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (is_white_space(c)) return true;
  }
  return false;
}

// 1..65535, an optional leading "+", leading zeros allowed.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // Just one sign is removed: "+443" passes, while in "++443" the second sign fails the digit
  // test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps the next multiplication small, at most 65535 * 10 + 9, so a
    // long run of digits cannot wrap round to a valid port.
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

// Splits "host:port#key" from the outside in: the first "#" parts the address from the hex key,
// then the last ":" parts the host from the port. Every failure gives the same text, and the
// endpoint is filled only after all parts have passed.
Result<Endpoint> parse_endpoint(std::string_view text) {
  const auto fail = [] { return Result<Endpoint>::failure(std::string(endpoint_invalid_text)); };
  const auto trimmed = trim_white_space(text);
  if (!trimmed) return fail();
  const std::size_t hash = trimmed->find('#');
  if (hash == std::string_view::npos) return fail();
  const std::string_view address = trimmed->substr(0, hash);
  // Searching from the right leaves the colons of an IPv6 host alone: "[::1]:443" splits into
  // "[::1]" and "443".
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return fail();
  const std::string_view host = address.substr(0, colon);
  if (contains_white_space(host)) return fail();
  const auto port = parse_port(address.substr(colon + 1));
  if (!port) return fail();
  const auto key = fixed_from_hex<noise::key_size>(trimmed->substr(hash + 1));
  if (!key) return fail();
  Endpoint endpoint;
  endpoint.address = std::string(address);
  // Brackets stay in the stored host; resolver_host() takes them off when a connection is made.
  endpoint.host = std::string(host);
  endpoint.port = *port;
  endpoint.server_key = *key;
  return endpoint;
}

// Turns "[::1]" into "::1", the form the resolver takes, and returns other hosts unchanged. The
// size test also keeps front() and back() away from an empty string.
std::string resolver_host(const Endpoint& endpoint) {
  const std::string& host = endpoint.host;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// The name depends on the server key alone, so two endpoints with different addresses but the same
// key share one file name.
std::string saved_signin_file_name(const noise::PublicKey& server_key) {
  return "session-" + to_hex(server_key) + ".bin";
}

std::optional<std::string> saved_signin_file_name(std::string_view endpoint_text) {
  const Result<Endpoint> endpoint = parse_endpoint(endpoint_text);
  if (!endpoint) return std::nullopt;
  return saved_signin_file_name(endpoint->server_key);
}

std::chrono::milliseconds retry_pause(const NetLimits& limits, std::uint64_t r) {
  // A spread of zero would make the remainder below a division by zero; with 1 in its place the
  // pause is exactly the minimum. With the defaults, r = 1000 gives 1000 % 350 = 300, so a pause
  // of 600 ms.
  const std::uint64_t spread = limits.retry_pause_spread_ms ? limits.retry_pause_spread_ms : 1;
  return limits.retry_pause_min + std::chrono::milliseconds(r % spread);
}

asio::io_context& io_context_behind(const asio::any_io_executor& executor) {
  // The cast is unchecked, so the executor must belong to an io_context, directly or through a
  // strand. An executor of the blocking pool must not be passed here.
  return static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
}

// [SECTION] connecting

namespace {

// Shared by connect_attempt(), the attempt it spawns and that attempt's completion handler, since
// a name lookup can outlast the caller's wait. The timer has two uses: its expiry is the deadline,
// and its cancellation reports that the attempt has ended.
struct AttemptState {
  explicit AttemptState(const asio::any_io_executor& executor) : wake(executor) {}
  std::optional<tcp::socket> socket;
  bool done = false;
  asio::steady_timer wake;
  asio::cancellation_signal cancel;
};

// Resolves and tries every address in order; leaves the first connected
// socket in the state. Runs on the caller's executor.
asio::awaitable<void> attempt_body(std::string host, std::uint16_t port,
                                   std::shared_ptr<AttemptState> state) {
  auto executor = co_await asio::this_coro::executor;
  auto& io = io_context_behind(executor);
  tcp::resolver resolver(io);
  auto [ec, results] = co_await resolver.async_resolve(
      host, std::to_string(port), tcp::resolver::numeric_service, as_tuple_awaitable);
  if (ec) co_return;  // includes "could not resolve to any address"
  for (const auto& entry : results) {
    // A cancelled connect comes back as an ordinary error code, much like a refused address, so
    // the loop checks for cancellation before it turns to the next one.
    auto cs = co_await asio::this_coro::cancellation_state;
    if (cs.cancelled() != asio::cancellation_type::none) co_return;
    tcp::socket socket(io);
    auto [connect_ec] = co_await socket.async_connect(entry.endpoint(), as_tuple_awaitable);
    if (!connect_ec) {
      // Only a connected socket reaches the state; a failed one is closed by its destructor at the
      // end of its round.
      state->socket.emplace(std::move(socket));
      co_return;
    }
  }
}

// One attempt under its deadline. On time-out the attempt is abandoned: its
// socket is closed at once, a name lookup still running finishes on its own.
asio::awaitable<std::optional<tcp::socket>> connect_attempt(const std::string& host,
                                                            std::uint16_t port,
                                                            std::chrono::milliseconds limit) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<AttemptState>(executor);
  state->wake.expires_after(limit);
  asio::co_spawn(executor, attempt_body(host, port, state),
                 asio::bind_cancellation_slot(state->cancel.slot(), [state](std::exception_ptr) {
                   // Marks the end of the attempt, not its success: this runs as well when no
                   // address could be reached or the body threw. The flag is set before the timer
                   // is cancelled, so the woken waiter finds it.
                   state->done = true;
                   state->wake.cancel();
                 }));
  // The timer's error code is ignored, because expiry and cancellation both just end the wait; the
  // done flag tells them apart.
  co_await state->wake.async_wait(as_tuple_awaitable);
  if (!state->done) {
    // Ends a connect still in progress. The spawned attempt holds its own reference to the state,
    // so returning here leaves it nothing dangling.
    state->cancel.emit(asio::cancellation_type::all);
    co_return std::nullopt;
  }
  // May still be empty, when the lookup or every address failed within the limit.
  co_return std::move(state->socket);
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_with_retries(const Endpoint& endpoint,
                                                          const NetLimits& limits) {
  auto executor = co_await asio::this_coro::executor;
  const std::string host = resolver_host(endpoint);
  // With the default limits the longest run is three attempts of 3000 ms and two pauses of at most
  // 649 ms, about 10.3 s. The last attempt is followed by no pause.
  for (int attempt = 1; attempt <= limits.connect_attempts; ++attempt) {
    auto socket = co_await connect_attempt(host, endpoint.port, limits.connect_attempt);
    if (socket) co_return std::move(*socket);
    if (attempt < limits.connect_attempts) {
      std::uint64_t r = 0;
      // A fresh random number for each pause keeps clients that lost the same server at the same
      // moment from coming back in step.
      randombytes_buf(&r, sizeof r);
      asio::steady_timer pause(executor, retry_pause(limits, r));
      // Without as_tuple a cancelled pause throws, which leaves the retry loop instead of starting
      // another attempt.
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
  co_return Result<tcp::socket>::failure(std::string(unreachable_text));
}

// [SECTION] handshake

asio::awaitable<Result<noise::TransportState>> noise_handshake(tcp::socket& stream,
                                                               const noise::SecretKey& local_static,
                                                               bool initiator) {
  using R = Result<noise::TransportState>;
  // One loop serves both sides: the role decides who writes first, and my_turn() then chooses
  // between writing and reading until the handshake is finished. Any failure returns at once, and
  // the caller owns the stream and closes it.
  noise::HandshakeSettings settings;
  settings.role = initiator ? noise::Role::initiator : noise::Role::responder;
  settings.static_key = local_static;
  noise::HandshakeState state(settings);
  std::array<std::uint8_t, wire::max_handshake_message> message{};
  std::vector<std::uint8_t> payload;
  while (!state.finished()) {
    if (state.my_turn()) {
      std::size_t n = 0;
      if (auto f = state.write_message({}, message, n); f != noise::Failure::none)
        co_return R::failure(std::string(noise::describe(f)));
      const std::array<std::uint8_t, 2> length{static_cast<std::uint8_t>(n >> 8),
                                               static_cast<std::uint8_t>(n)};
      // Two writes: the length, then the message.
      auto [ec1, w1] = co_await asio::async_write(stream, asio::buffer(length), as_tuple_awaitable);
      if (ec1) co_return R::failure(ec1.message());
      auto [ec2, w2] =
          co_await asio::async_write(stream, asio::buffer(message.data(), n), as_tuple_awaitable);
      if (ec2) co_return R::failure(ec2.message());
    } else {
      std::array<std::uint8_t, 2> length{};
      auto [ec1, r1] = co_await asio::async_read(stream, asio::buffer(length), as_tuple_awaitable);
      if (ec1) co_return R::failure(ec1.message());
      // The bytes {1, 0} give 1 << 8 | 0 = 256, the largest length accepted.
      const std::size_t n = (std::size_t{length[0]} << 8) | length[1];
      // Must come before the read: two bytes can announce up to 65535, but the message buffer
      // holds 256.
      if (n > wire::max_handshake_message) co_return R::failure("invalid handshake");
      auto [ec2, r2] =
          co_await asio::async_read(stream, asio::buffer(message.data(), n), as_tuple_awaitable);
      if (ec2) co_return R::failure(ec2.message());
      if (auto f = state.read_message(std::span(message.data(), n), payload);
          f != noise::Failure::none)
        co_return R::failure(std::string(noise::describe(f)));
      // We keep no room for a payload: a peer that sends one fails.
      if (!payload.empty()) co_return R::failure("unexpected handshake payload");
    }
  }
  // The caller relies on the peer's static key, for pinning on the client's side and as client_key
  // on the server's, so a handshake that yields none counts as failed.
  if (!state.remote_static()) co_return R::failure("missing identity");
  co_return std::move(state).into_transport();
}

// sodium_memcmp() takes the same time wherever the keys differ. Both arrays have the same fixed
// type, so the one length fits both.
bool server_key_matches(const noise::PublicKey& presented, const noise::PublicKey& pinned) {
  return sodium_memcmp(presented.data(), pinned.data(), presented.size()) == 0;
}

// [SECTION] queue waits

asio::awaitable<std::optional<std::string>> recv_text(WireReceiver& receiver) {
  auto got = co_await receive_until(receiver);
  // The status is tested first because the value is present only for an item; the short circuit
  // keeps is_text() from reading an empty optional.
  if (got.status != RecvStatus::item || !is_text(*got.value)) co_return std::nullopt;
  co_return std::move(std::get<std::string>(*got.value));
}

asio::awaitable<Received<std::string>> recv_text_until(WireReceiver& receiver,
                                                       SteadyTime deadline) {
  auto got = co_await receive_until(receiver, deadline);
  Received<std::string> out;
  out.status = got.status;
  if (got.status == RecvStatus::item) {
    if (is_text(*got.value)) {
      out.value = std::move(std::get<std::string>(*got.value));
    } else {
      // The value stays empty, so callers handle this like a closed queue, although the queue
      // itself may still be open.
      out.status = RecvStatus::closed;  // a binary item where a text was due
    }
  }
  co_return out;
}

// Passes on the inner awaitable without a coroutine of its own. The receiver is held by reference
// and must live until the wait is over.
asio::awaitable<Received<WireItem>> recv_item_until(WireReceiver& receiver, SteadyTime deadline) {
  return receive_until(receiver, std::optional<SteadyTime>(deadline));
}

// [SECTION] connection task

namespace {

// State of one connection, owned by run_connection() and lent by reference to both halves. The
// queue ends are named from the consumer's side: this task sends into "incoming" and receives from
// "outgoing".
struct ConnectionTask {
  ConnectionTask(tcp::socket s, noise::TransportState t, WireSender in, WireReceiver out,
                 const NetLimits& l)
      : socket(std::move(s)),
        transport(std::move(t)),
        incoming(std::move(in)),
        outgoing(std::move(out)),
        limits(l) {}
  tcp::socket socket;      // read by the reading half, written by the writing half
  std::mutex noise_mutex;  // held for one encryption or decryption, never across a wait
  noise::TransportState transport;
  WireSender incoming;
  WireReceiver outgoing;
  NetLimits limits;
};

using namespace asio::experimental::awaitable_operators;

// Waits for the async operation or the limit, whichever comes first.
template <class Operation>
asio::awaitable<std::error_code> within(std::chrono::milliseconds limit, Operation operation) {
  // Both operands deliver their errors as values, so the first to complete decides, even if it
  // completes with an error. The operator then cancels the other and waits for it to end, so
  // buffers are no longer in use on return.
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto result = co_await (std::move(operation) || timer.async_wait(as_tuple_awaitable));
  // A time-out can leave part of a frame read or written. The stream is then out of step, which is
  // why both halves end the connection on any error from here.
  if (result.index() == 1) co_return asio::error::timed_out;
  // The byte count is dropped, because async_read and async_write either transfer the whole buffer
  // or report an error.
  co_return std::get<0>(std::get<0>(result));
}

// Stores N big-endian before the ciphertext and writes the whole frame at once.
asio::awaitable<std::error_code> write_frame(tcp::socket& stream, std::vector<std::uint8_t>& frame,
                                             std::size_t n, std::chrono::milliseconds limit) {
  // The ciphertext must already lie at offset 2. A full frame of 24016 bytes gets the length bytes
  // 93 and 208, as 93 * 256 + 208 = 24016.
  frame[0] = static_cast<std::uint8_t>(n >> 8);
  frame[1] = static_cast<std::uint8_t>(n);
  co_return co_await within(
      limit, asio::async_write(stream, asio::buffer(frame.data(), n + 2), as_tuple_awaitable));
}

// Frames from the stream into the incoming queue.
asio::awaitable<std::string> reading_half(ConnectionTask& task) {
  std::array<std::uint8_t, 2> length{};
  std::vector<std::uint8_t> ciphertext(wire::max_frame);
  std::vector<std::uint8_t> plaintext(wire::max_plaintext);
  FrameAssembler assembler;
  for (;;) {
    // The idle limit starts anew for each frame, and a keepalive counts as one, so a peer with
    // nothing to say stays connected as long as its keepalives arrive.
    if (auto ec = co_await within(
            task.limits.idle,
            asio::async_read(task.socket, asio::buffer(length), as_tuple_awaitable)))
      co_return ec.message();
    const std::size_t n = (std::size_t{length[0]} << 8) | length[1];
    // The check must precede the read, since the ciphertext buffer holds only max_frame bytes. Its
    // lower bound matters too: the tag size is subtracted from n further down.
    if (auto bad = check_frame_length(n)) co_return std::string(*bad);
    if (auto ec = co_await within(
            task.limits.frame_body,
            asio::async_read(task.socket, asio::buffer(ciphertext.data(), n), as_tuple_awaitable)))
      co_return ec.message();
    noise::Failure failure;
    {
      // The inner braces release the lock before the next co_await, so no suspension happens while
      // it is held.
      std::lock_guard lock(task.noise_mutex);
      failure = task.transport.receive.decrypt(std::span(ciphertext.data(), n), plaintext.data());
    }
    // No frame is skipped after a failed decryption; the whole connection ends.
    if (failure != noise::Failure::none) co_return std::string(noise::describe(failure));
    // Plaintext is shorter than its frame by the 16-byte tag: 24016 bytes of ciphertext give 24000
    // of text. The buffer is reused, so only this prefix belongs to the current frame.
    auto step = assembler.accept(std::span(plaintext.data(), n - wire::tag_size));
    if (!step.error.empty()) co_return step.error;
    // A frame need not complete an item; the assembler lives outside the loop and carries its
    // state on to the next frame.
    if (!step.item) continue;
    // Back-pressure: while the queue is full, nothing more is read.
    if (co_await send_item(task.incoming, std::move(*step.item))) {
      // Nobody reads any more (the session was dropped), but what it queued
      // before, a logout say, is still written: the writing half ends the
      // connection once its queue is drained, or this half after the limit.
      asio::steady_timer drain(co_await asio::this_coro::executor, task.limits.frame_write);
      co_await drain.async_wait(as_tuple_awaitable);
      co_return "broken pipe";
    }
  }
}

// Items from the outgoing queue onto the stream; a keepalive after a quiet spell.
asio::awaitable<std::string> writing_half(ConnectionTask& task) {
  // Two bytes are kept free in front, so seal() can encrypt straight into place and write_frame()
  // can send length and ciphertext in one write.
  std::vector<std::uint8_t> frame(2 + wire::max_frame);
  std::vector<std::uint8_t> piece(wire::max_plaintext);
  // Each encryption advances the sending cipher's message counter, so sealed frames must reach the
  // stream in exactly this order and without gaps. This coroutine alone seals and writes, one
  // frame at a time, which keeps that order.
  const auto seal = [&task, &frame](std::span<const std::uint8_t> plain) {
    std::lock_guard lock(task.noise_mutex);
    return task.transport.send.encrypt(plain, frame.data() + 2);
  };
  for (;;) {
    // The deadline is computed anew for each item, so a keepalive goes out only after a full quiet
    // spell. By default that is 8 s against the 30 s idle limit, which leaves room for three.
    auto next = co_await recv_item_until(task.outgoing,
                                         std::chrono::steady_clock::now() + task.limits.keepalive);
    if (next.status == RecvStatus::closed) co_return std::string();  // every sender is gone
    // A time-out sends a default item down the same path as real ones; an empty payload seals to
    // the 16-byte tag alone, which is the keepalive.
    WireItem item = next.status == RecvStatus::item ? std::move(*next.value) : WireItem{};
    auto plan = plan_frames(item);
    if (!plan) co_return plan.error();
    // This is a view into the item, so the item must stay unchanged until its last frame is
    // written.
    const auto payload = payload_of(item);
    for (std::size_t k = 0; k < plan->fragments; ++k) {
      // The marker and 23999 bytes of text fill the 24000-byte plaintext exactly, and with the tag
      // a frame of 24016. Fragment k starts at k * 23999, so the second one begins at byte 23999.
      piece[0] = wire::fragment_marker;
      std::memcpy(piece.data() + 1, payload.data() + k * wire::fragment_piece,
                  wire::fragment_piece);
      if (auto f = seal(piece); f != noise::Failure::none)
        co_return std::string(noise::describe(f));
      if (auto ec =
              co_await write_frame(task.socket, frame, wire::max_frame, task.limits.frame_write))
        co_return ec.message();
    }
    // The remainder goes out straight from the payload, without a fragment marker added here. If a
    // 50000-byte text has two fragments and last_offset is 47998, 2002 bytes remain and make a
    // frame of 2018.
    const auto rest = payload.subspan(plan->last_offset);
    if (auto f = seal(rest); f != noise::Failure::none) co_return std::string(noise::describe(f));
    if (auto ec = co_await write_frame(task.socket, frame, rest.size() + wire::tag_size,
                                       task.limits.frame_write))
      co_return ec.message();
    // A written text may have held a secret (the sign-in request): leave no copy.
    if (auto* text = std::get_if<std::string>(&item); text && text->capacity() != 0)
      sodium_memzero(text->data(), text->capacity());
  }
}

asio::awaitable<void> run_connection(std::unique_ptr<ConnectionTask> task) {
  // The task pointer lives in this coroutine's frame, and the operator waits for the stopped half
  // as well, so neither half can outlive the state it borrows. Catching everything lets the
  // clean-up below run after an exception too.
  try {
    // Whichever half ends first stops the other where it stands.
    co_await (reading_half(*task) || writing_half(*task));
  } catch (...) {
    // The end reason is not reported anywhere: the queues tell the users.
  }
  task->outgoing.close();  // unsent items dropped, later sends fail
  task->incoming.reset();  // the consumer drains what is queued, then sees the closure
  // Errors are dropped because the peer may have closed the connection already, and there is
  // nothing left to undo.
  std::error_code ignored;
  task->socket.shutdown(tcp::socket::shutdown_both, ignored);
  task->socket.close(ignored);
}

}  // namespace

Connection open_connection(tcp::socket stream, noise::TransportState transport,
                           const NetLimits& limits) {
  auto incoming = new_wire_channel();
  auto outgoing = new_wire_channel();
  // Taken before the stream is moved into the task below.
  auto executor = stream.get_executor();
  auto task = std::make_unique<ConnectionTask>(std::move(stream), std::move(transport),
                                               std::move(incoming.sender),
                                               std::move(outgoing.receiver), limits);
  // The new strand runs both halves, so queue wake-ups posted from other threads are serialized
  // with their waits.
  spawn_task(executor, run_connection(std::move(task)));
  Connection connection;
  // The caller gets the opposite ends of the two channels. The remaining fields keep their
  // defaults; login_session(), for one, fills in the device key and the activities flag.
  connection.outgoing = std::move(outgoing.sender);
  connection.incoming = std::move(incoming.receiver);
  return connection;
}

// [SECTION] opening

asio::awaitable<OpenOutcome> open_secure_connection(const Endpoint& endpoint,
                                                    const noise::SecretKey& local_static,
                                                    bool no_delay, const NetLimits& limits) {
  OpenOutcome outcome;
  auto stream = co_await connect_with_retries(endpoint, limits);
  if (!stream) {
    outcome.failure = OpenFailure::unreachable;
    co_return outcome;
  }
  if (no_delay) {
    // A socket that refuses the option still works, only with possible delays for small writes, so
    // the opening goes on.
    std::error_code ignored;
    stream->set_option(tcp::no_delay(true), ignored);
  }
  auto transport = co_await noise_handshake(*stream, local_static, true);
  if (!transport) {
    outcome.failure = OpenFailure::handshake;
    co_return outcome;
  }
  // Nothing crosses the secured channel before the server proved the pinned key.
  if (!server_key_matches(transport->remote_static, endpoint.server_key)) {
    // The early returns need no clean-up of their own: the stream is still a local here, and its
    // destructor closes it.
    outcome.failure = OpenFailure::not_authentic;
    co_return outcome;
  }
  outcome.connection = open_connection(std::move(*stream), std::move(*transport), limits);
  co_return outcome;
}

std::string_view open_failure_text(OpenFailure failure, std::string_view handshake_text) {
  switch (failure) {
    case OpenFailure::unreachable:
      return unreachable_text;
    case OpenFailure::handshake:
      return handshake_text;
    case OpenFailure::not_authentic:
      return not_authentic_text;
  }
  // Reached only for a value outside the enumerators; it gives such a value a usable text.
  return unreachable_text;
}

asio::awaitable<Result<AcceptedConnection>> accept_secure_connection(
    tcp::socket stream, const noise::SecretKey& server_static, const NetLimits& limits) {
  std::error_code ignored;
  stream.set_option(tcp::no_delay(true), ignored);
  // The false makes this side the responder, so it first waits for the client's message. A failure
  // keeps the handshake's own text, unlike the client's side, which reduces it to an OpenFailure.
  auto transport = co_await noise_handshake(stream, server_static, false);
  if (!transport) co_return Result<AcceptedConnection>::failure(transport.error());
  AcceptedConnection accepted;
  // Copied before the next line moves the transport away. The key is handed to the caller as the
  // client's identity; nothing here compares it with a known one.
  accepted.client_key = transport->remote_static;
  accepted.connection = open_connection(std::move(stream), std::move(*transport), limits);
  co_return accepted;
}

}  // namespace lumeko
