// The sign-in tasks: one interactive sign-in, the automatic sign-in with
// back-off, and the password-reset mail request.
#include "net/sign_in_jobs.h"

#include <sodium.h>

#include "net/sessions_asio.h"

namespace lumeko {

namespace {

// Clears the whole capacity, not just size(), because characters of an earlier, longer content can
// remain behind the end. sodium_memzero is used since a plain memset before a discard may be
// optimized away. Copies held elsewhere are not touched.
void wipe_text(std::string& text) {
  if (text.capacity() != 0) sodium_memzero(text.data(), text.capacity());
  text.clear();
}

template <class T>
void deliver(ReplySender<T>& reply, T outcome, const WakeUi& wake_ui) {
  (void)reply.send(std::move(outcome));  // a gone receiver drops it (and its connection)
  if (wake_ui) wake_ui();
}

// Runs one login under its limit.
asio::awaitable<SignInReply> timed_login(LoginRequest request, const SignInLimits& limits) {
  // Two layers come back: an empty optional means the attempt limit passed, and a filled one holds
  // the login's Result. Both failures become a text in SignInReply, and success becomes the
  // LoginResult.
  auto done = co_await within_limit(login_session(std::move(request), limits.net), limits.attempt);
  if (!done) co_return SignInReply(std::string(sign_in_timeout_text));
  if (!*done) co_return SignInReply(done->error());
  co_return SignInReply(std::move(**done));
}

// A spawned task outlives the call that started it, so its parameters are taken by value.
asio::awaitable<void> sign_in_once_task(std::string endpoint_text, LoginRequest request,
                                        WakeUi wake_ui, ReplySender<SignInReply> reply,
                                        SignInLimits limits) {
  SignInReply outcome;
  auto endpoint = parse_endpoint(endpoint_text);
  if (!endpoint) {
    // On this path the request never reaches the login, so the password is wiped here.
    wipe_text(request.password);
    outcome = endpoint.error();
  } else {
    request.endpoint = std::move(*endpoint);
    outcome = co_await timed_login(std::move(request), limits);
  }
  deliver(reply, std::move(outcome), wake_ui);
}

// Returns once the receiving end of the reply is gone.
asio::awaitable<void> until_cancelled(const ReplySender<SignInReply>& reply,
                                      std::chrono::milliseconds poll) {
  // The reply slot is polled, so a cancellation is noticed up to one poll interval late. The
  // sender is only borrowed and must outlive this coroutine.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!reply.cancelled()) {
    timer.expires_after(poll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

// One attempt's result. Not a variant itself: the race below would flatten it.
struct Attempt {
  SignInReply reply;
};

asio::awaitable<Attempt> attempt_sign_in(int pause, const std::string& endpoint_text,
                                         const std::string& name,
                                         const noise::SecretKey& device_key,
                                         const SignInLimits& limits) {
  // The pause comes before the attempt, so even the first one waits backoff_seconds[0] times
  // pause_second. As it is part of the raced operation, a cancellation also cuts the waiting
  // short.
  asio::steady_timer timer(co_await asio::this_coro::executor, pause * limits.pause_second);
  co_await timer.async_wait(asio::use_awaitable);
  auto endpoint = parse_endpoint(endpoint_text);
  if (!endpoint) co_return Attempt{SignInReply(endpoint.error())};
  LoginRequest request;
  request.endpoint = std::move(*endpoint);
  // The automatic sign-in identifies itself with the name and the stored device key; no password
  // is set.
  request.stored_key = device_key;
  request.name = name;
  SignInReply reply = co_await timed_login(std::move(request), limits);
  co_return Attempt{std::move(reply)};
}

// One attempt raced against the cancel signal, the two looked at in an order
// drawn at random each time so that neither can starve the other. Nothing when
// the signal won.
asio::awaitable<std::optional<SignInReply>> race_attempt(int pause,
                                                         const std::string& endpoint_text,
                                                         const std::string& name,
                                                         const noise::SecretKey& device_key,
                                                         const ReplySender<SignInReply>& reply,
                                                         const SignInLimits& limits) {
  using namespace asio::experimental::awaitable_operators;
  // Asio awaitables start when awaited, so creating both here runs nothing yet. The references
  // they hold point into the frame of backoff_task, which stays suspended until the race is over.
  auto attempt = attempt_sign_in(pause, endpoint_text, name, device_key, limits);
  auto cancel = until_cancelled(reply, limits.cancel_poll);
  // The operator cancels the loser and yields a variant indexed by operand position. The cancel
  // signal is therefore index 1 in this branch and index 0 in the swapped one below; the checks
  // must change together with the order.
  if (randombytes_uniform(2) == 0) {
    auto raced = co_await (std::move(attempt) || std::move(cancel));
    if (raced.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(raced).reply);
  }
  auto raced = co_await (std::move(cancel) || std::move(attempt));
  if (raced.index() == 0) co_return std::nullopt;
  co_return std::move(std::get<1>(raced).reply);
}

// Repeats attempts until one succeeds, fails for good or is cancelled. Retried failures are not
// reported, so the UI hears of one outcome at most.
asio::awaitable<void> backoff_task(std::string endpoint_text, std::string name,
                                   noise::SecretKey device_key, WakeUi wake_ui,
                                   ReplySender<SignInReply> reply, SignInLimits limits) {
  for (std::uint64_t attempt = 1;; ++attempt) {
    const int pause = backoff_pause(attempt);
    auto result = co_await race_attempt(pause, endpoint_text, name, device_key, reply, limits);
    // Cancelled, also when the attempt ended after the UI had gone: no
    // outcome, no wake-up, no further attempt.
    if (!result || reply.cancelled()) co_return;
    // A text is a failure. Unless final_sign_in_failure accepts it for the current pause, the loop
    // goes on with the next pause; a login result skips this block and is delivered.
    if (auto* text = std::get_if<std::string>(&*result)) {
      if (!final_sign_in_failure(*text, pause)) continue;
    }
    deliver(reply, std::move(*result), wake_ui);
    co_return;
  }
}

asio::awaitable<void> reset_task(std::string endpoint_text, std::string argument, WakeUi wake_ui,
                                 ReplySender<ResetReply> reply, SignInLimits limits) {
  // Success leaves outcome at its default value; only the failure paths below assign a text.
  ResetReply outcome;
  auto endpoint = parse_endpoint(endpoint_text);
  if (!endpoint) {
    outcome = endpoint.error();
  } else {
    auto done = co_await within_limit(
        request_mail_reset(std::move(*endpoint), std::move(argument), limits.net), limits.reset);
    if (!done)
      outcome = std::string(no_connection_text);
    else if (!*done)
      outcome = done->error();
  }
  deliver(reply, std::move(outcome), wake_ui);
}

}  // namespace

int backoff_pause(std::uint64_t attempt) {
  // Attempts count from 1. Without this line, 0 would wrap around in the subtraction below and
  // index far outside the table.
  if (attempt == 0) attempt = 1;
  // With a table of n entries, attempt 1 gives the first, attempt n the last, and attempt n + 1
  // the last again.
  return backoff_seconds[std::min<std::uint64_t>(attempt, backoff_seconds.size()) - 1];
}

// Decides by wording, so the phrases must stay in step with the error texts they match. An expired
// session, a failed authenticity check or a demand to update the app ends the retries at once. The
// "on another device" failure is retried until the pause has reached the table's last value,
// leaving time for the other session to go away.
bool final_sign_in_failure(std::string_view text, int pause) {
  const auto has = [text](std::string_view part) { return text.find(part) != text.npos; };
  return has("Сеанс истёк") || text == not_authentic_text ||
         (pause == backoff_seconds.back() && has("другом устройстве")) ||
         has("Обновите приложение");
}

void sign_in_once(Runtime& runtime, std::string endpoint_text, std::string name,
                  std::string password, std::string recovery, std::string factor, bool create,
                  WakeUi wake_ui, ReplySender<SignInReply> reply, const SignInLimits& limits) {
  LoginRequest request;
  request.name = std::move(name);
  request.password = std::move(password);
  request.create = create;
  // When trimming yields nothing, value_or falls back to the text as given. The result is copied
  // into the request before the two originals are wiped below; the password is passed on
  // untrimmed.
  request.recovery = std::string(trim_white_space(recovery).value_or(recovery));
  request.factor = std::string(trim_white_space(factor).value_or(factor));
  wipe_text(recovery);
  wipe_text(factor);
  // The task takes limits by value, so the caller's reference needs to last only for this call.
  spawn_task(runtime, sign_in_once_task(std::move(endpoint_text), std::move(request),
                                        std::move(wake_ui), std::move(reply), limits));
}

void sign_in_with_backoff(Runtime& runtime, std::string endpoint_text, std::string name,
                          const std::array<std::uint8_t, 32>& device_key, WakeUi wake_ui,
                          ReplySender<SignInReply> reply, const SignInLimits& limits) {
  // Returns without waiting. Dropping the receiver of the reply is how the caller stops the
  // retries.
  spawn_task(runtime,
             backoff_task(std::move(endpoint_text), std::move(name), noise::SecretKey(device_key),
                          std::move(wake_ui), std::move(reply), limits));
}

void send_reset_mail(Runtime& runtime, std::string endpoint_text, std::string argument,
                     WakeUi wake_ui, ReplySender<ResetReply> reply, const SignInLimits& limits) {
  // Nothing is checked here: a bad endpoint text is also reported through the reply, by
  // reset_task.
  spawn_task(runtime, reset_task(std::move(endpoint_text), std::move(argument), std::move(wake_ui),
                                 std::move(reply), limits));
}

}  // namespace lumeko
