// The login session: the main connection of an account.
#include "net/login_session.h"

#include <sodium.h>

#include "net/sessions_asio.h"
#include "records/json.h"

namespace lumeko {

namespace {

// Overwrites the whole capacity, not just the current length, because bytes of an earlier, longer
// value can lie past the end. The wipe must come before clear(), which only resets the length and
// leaves the characters in memory.
void wipe_text(std::string& text) {
  if (text.capacity() != 0) sodium_memzero(text.data(), text.capacity());
  text.clear();
}

// A JSON string of the text, as the records' writer escapes it, with room enough.
std::size_t quoted_bound(std::string_view text) {
  // A 10-byte password, for example, is given 62 bytes: six for each byte and two for the quotes.
  return text.size() * 6 + 2;  // \u00XX at worst
}

}  // namespace

std::string auth_request_text(const LoginRequest& r) {
  std::string out;
  out.reserve(128 + quoted_bound(r.factor) + quoted_bound(r.name) + quoted_bound(r.password) +
              quoted_bound(r.recovery));
  // Keys in ascending byte order, as every request is written.
  out += "{\"create\":";
  json::append_bool(out, r.create);
  out += ",\"factor\":";
  json::append_string(out, r.factor);
  out += ",\"name\":";
  json::append_string(out, r.name);
  out += ",\"password\":";
  json::append_string(out, r.password);
  out += ",\"recovery\":";
  json::append_string(out, r.recovery);
  out += ",\"resume\":";
  // Only the presence of a stored key is sent; the key itself serves in the handshake and never
  // enters this text.
  json::append_bool(out, r.stored_key.has_value());
  out += ",\"t\":\"auth\",\"version\":";
  json::append_u64(out, client_protocol_version);
  out += '}';
  return out;
}

// Settles the device key, opens the secured connection with it, queues the request and turns the
// single reply into a result. The request is taken by value, so the wipes below clear this
// coroutine's own copy.
asio::awaitable<Result<LoginResult>> login_session(LoginRequest request, const NetLimits& limits) {
  using R = Result<LoginResult>;
  noise::SecretKey key;
  if (request.stored_key) {
    key = *request.stored_key;
  } else {
    auto fresh = noise::generate_keypair();
    if (!fresh) {
      wipe_text(request.password);
      co_return R::failure(std::string(login_handshake_failed_text));
    }
    key = fresh->private_key;
  }
  auto opened = co_await open_secure_connection(request.endpoint, key, true, limits);
  if (!opened.connection) {
    wipe_text(request.password);
    co_return R::failure(
        std::string(open_failure_text(opened.failure, login_handshake_failed_text)));
  }
  Connection connection = std::move(*opened.connection);
  // Keeps the key with the connection, so that after a sign-in with a fresh pair the caller can
  // store it and later resume with it.
  connection.device_key = key;

  WireItem auth{auth_request_text(request)};
  wipe_text(request.password);
  wipe_text(request.recovery);
  wipe_text(request.factor);
  // The writing half wipes the text once it is written; a refused one is wiped here.
  if (connection.outgoing.try_send(auth) != SendStatus::sent)
    wipe_text(std::get<std::string>(auth));

  // No deadline is set here: the wait ends with a reply or when the connection task closes the
  // queue. A binary reply also gives nothing and counts as a lost connection.
  auto reply = co_await recv_text(connection.incoming);
  if (!reply) co_return R::failure(std::string(connection_lost_text));
  auto value = json::parse(*reply);
  if (!value || !value->is_object()) co_return R::failure(std::string(connection_lost_text));
  const auto t = value->find("t");
  if (t != value->end() && t->is_string() && t->get_ref<const std::string&>() == "ok") {
    const auto activities = value->find("activities");
    // A missing or non-boolean flag reads as false and does not fail the sign-in, unlike a missing
    // or unreadable card.
    connection.activities =
        activities != value->end() && activities->is_boolean() && activities->get<bool>();
    const auto card_value = value->find("card");
    if (card_value == value->end()) co_return R::failure(std::string(connection_lost_text));
    auto card = card_from_value(*card_value);
    if (!card) co_return R::failure(std::string(connection_lost_text));
    co_return LoginResult{std::move(connection), std::move(*card)};
  }
  // Every reply other than "ok" must carry a string here, which is passed through
  // sanitize_server_error() before it becomes the failure text.
  const auto text = value->find("text");
  if (text == value->end() || !text->is_string())
    co_return R::failure(std::string(connection_lost_text));
  co_return R::failure(sanitize_server_error(text->get_ref<const std::string&>()));
}

}  // namespace lumeko
