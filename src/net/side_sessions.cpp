// Side sessions: mail reset, update, transfer and the in-memory download.
#include "net/side_sessions.h"

#include <cstring>

#include "net/sessions_asio.h"
#include "records/json.h"

namespace lumeko {

namespace {

std::string text(std::string_view t) {
  return std::string(t);
}

}  // namespace

// Uses a key pair made for this one request, so no device key is needed. The coroutine keeps
// limits as a reference, so the caller's object must live until the operation ends; the other
// operations here have the same rule.
asio::awaitable<Result<std::monostate>> request_mail_reset(Endpoint endpoint, std::string argument,
                                                           const NetLimits& limits) {
  using R = Result<std::monostate>;
  auto fresh = noise::generate_keypair();
  if (!fresh) co_return R::failure(text(no_connection_text));
  auto opened = co_await open_secure_connection(endpoint, fresh->private_key, false, limits);
  if (!opened.connection)
    co_return R::failure(text(open_failure_text(opened.failure, connection_error_text)));
  Connection connection = std::move(*opened.connection);
  // Greeting and argument travel as one text item. The greeting ends in a space that separates the
  // two: the argument "abc" gives "lumeko-reset-v1 abc".
  WireItem first{std::string(reset_greeting) + argument};
  if (connection.outgoing.try_send(first) != SendStatus::sent)
    co_return R::failure(text(no_connection_text));
  // No deadline is passed here; reset_task bounds the whole operation with limits.reset.
  auto reply = co_await recv_text(connection.incoming);
  // A connection that ends without a text reply is reported as a server that does not support the
  // mail reset.
  if (!reply) co_return R::failure(text(reset_unsupported_text));
  auto value = json::parse(*reply);
  if (!value) co_return R::failure(text(connection_error_text));
  // The reply {"t":"requested"} succeeds. A non-object, a missing "t", or {"t":5} ends in the
  // mail-unavailable text. The is_string() test must stay ahead of get_ref, which throws on
  // another type.
  const auto t = value->is_object() ? value->find("t") : value->end();
  if (value->is_object() && t != value->end() && t->is_string() &&
      t->get_ref<const std::string&>() == "requested")
    co_return std::monostate{};
  co_return R::failure(text(mail_unavailable_text));
}

// Returns as soon as the greeting has been handed to the outgoing queue. No answer is awaited, so
// the caller reads the first reply from the returned connection.
asio::awaitable<Result<Connection>> open_update_session(std::string endpoint_text,
                                                        const NetLimits& limits) {
  using R = Result<Connection>;
  auto endpoint = parse_endpoint(endpoint_text);
  if (!endpoint) co_return R::failure(endpoint.error());
  auto fresh = noise::generate_keypair();
  if (!fresh) co_return R::failure(text(update_no_key_text));
  auto opened = co_await open_secure_connection(*endpoint, fresh->private_key, false, limits);
  if (!opened.connection)
    co_return R::failure(text(open_failure_text(opened.failure, connection_error_text)));
  Connection connection = std::move(*opened.connection);
  WireItem first{std::string(update_greeting)};
  if (connection.outgoing.try_send(first) != SendStatus::sent)
    co_return R::failure(text(no_connection_text));
  co_return connection;
}

asio::awaitable<Result<Connection>> open_transfer_session(Endpoint endpoint, TransferAuth auth,
                                                          std::string room, nlohmann::json request,
                                                          const SideLimits& limits) {
  using R = Result<Connection>;
  auto opened = co_await open_secure_connection(endpoint, auth.device_key, true, limits.net);
  if (!opened.connection)
    co_return R::failure(text(open_failure_text(opened.failure, transfer_connect_text)));
  Connection connection = std::move(*opened.connection);
  // Indexing a JSON array, string or number by key throws, so anything but an object is replaced
  // by an empty one. The two assignments below overwrite any "user" or "room" the caller had put
  // in.
  if (!request.is_object()) request = nlohmann::json::object();
  request["user"] = auth.user;
  request["room"] = std::move(room);
  (void)send_command(connection.outgoing, std::move(request));
  // The server must answer before any transfer data flows. Exactly "ok" accepts the request; any
  // other text is taken as the server's error message and passes through sanitize_server_error
  // before it is returned.
  auto reply = co_await recv_text_until(connection.incoming,
                                        std::chrono::steady_clock::now() + limits.transfer_answer);
  if (reply.status != RecvStatus::item) co_return R::failure(text(transfer_broken_text));
  if (*reply.value != "ok") co_return R::failure(sanitize_server_error(*reply.value));
  co_return connection;
}

// Puts one limit, transfer_open, over connecting, sending the request and waiting for its answer.
// The shorter step limits inside open_transfer_session still apply.
asio::awaitable<Result<Connection>> open_transfer_timed(TransferAuth auth, std::string room,
                                                        nlohmann::json request,
                                                        const SideLimits& limits) {
  using R = Result<Connection>;
  auto endpoint = parse_endpoint(auth.endpoint_text);
  if (!endpoint) co_return R::failure(endpoint.error());
  auto opened =
      co_await within_limit(open_transfer_session(std::move(*endpoint), std::move(auth),
                                                  std::move(room), std::move(request), limits),
                            limits.transfer_open);
  // An empty optional means the limit passed. Otherwise it holds the session's own Result, which
  // may still be a failure and is handed on as it is.
  if (!opened) co_return R::failure(text(cannot_reach_text));
  co_return std::move(*opened);
}

asio::awaitable<Result<Bytes>> download_clip(TransferAuth auth, std::string room, FileInfo file,
                                             const SideLimits& limits) {
  using R = Result<Bytes>;
  // Refused before a connection is opened. This also bounds the reserve below, since file.size
  // decides how much memory is set aside.
  if (file.size == 0 || file.size > max_clip_size) co_return R::failure(text(clip_size_text));
  nlohmann::json request = {{"action", "download"}, {"name", file.id}, {"size", file.size}};
  auto opened =
      co_await open_transfer_timed(std::move(auth), std::move(room), std::move(request), limits);
  if (!opened) co_return R::failure(opened.error());
  Connection connection = std::move(*opened);
  Bytes data;
  data.reserve(file.size);
  while (data.size() < file.size) {
    // The deadline is computed anew for each item, so clip_item limits the gap between items, not
    // the length of the whole download.
    auto got = co_await recv_item_until(connection.incoming,
                                        std::chrono::steady_clock::now() + limits.clip_item);
    if (got.status != RecvStatus::item) co_return R::failure(text(transfer_broken_text));
    const auto* binary = std::get_if<BinaryItem>(&*got.value);
    // The first byte of an item is the marker and the payload follows. The null and empty tests
    // must come before the [0] access.
    if (!binary || !binary->bytes || binary->bytes->empty() ||
        (*binary->bytes)[0] != wire::binary_marker)
      co_return R::failure(text(transfer_error_text));
    // Each item must carry exactly one full chunk, or the remainder at the end. A file of two and
    // a half chunks has to arrive as two full payloads and one half; a short or long item fails.
    // So data never grows past file.size and the loop ends exactly on it.
    const std::size_t due = std::min<std::uint64_t>(transfer_chunk, file.size - data.size());
    if (binary->bytes->size() - 1 != due) co_return R::failure(text(size_mismatch_text));
    data.insert(data.end(), binary->bytes->begin() + 1, binary->bytes->end());
  }
  co_return data;
}

}  // namespace lumeko
