// The login session's inputs and result: one connection that signs in, signs
// up or resumes with a stored device key. The asynchronous operation itself is
// in net/sessions_asio.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/network.h"
#include "records/card.h"

namespace lumeko {

// The protocol version this client speaks in its "auth" request.
inline constexpr std::uint64_t client_protocol_version = 8;

inline constexpr std::string_view login_handshake_failed_text = "Ошибка защищённого соединения";
inline constexpr std::string_view connection_lost_text = "Соединение прервано";

struct LoginRequest {
  Endpoint endpoint;
  std::optional<noise::SecretKey> stored_key;  // present for a resumption
  std::string name;
  std::string password;  // empty for a resumption; wiped once the request is written
  bool create = false;   // sign-up
  std::string recovery;  // the code of a password-reset mail
  std::string factor;    // the second-factor code
};

// The open main connection (its device_key is the static key the handshake
// used, its activities flag the reply's) and the account's profile card.
struct LoginResult {
  Connection connection;
  Card card;
};

// The "auth" request as it goes into the queue: compact JSON, keys in ascending
// order. The text is built in one buffer reserved up front, so the password is
// never left behind in a grown-out copy.
std::string auth_request_text(const LoginRequest& request);

}  // namespace lumeko
