// The server endpoint and the secured connection to it, as the rest of the
// program sees them. The asynchronous operations (connecting, the handshake, the
// connection task, waiting on queues) are in net/asio.h, for the network layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/limits.h"
#include "net/noise.h"
#include "net/wire.h"
#include "records/result.h"

namespace lumeko {

// [SECTION] texts shown to the user

inline constexpr std::string_view endpoint_invalid_text =
    "Lumeko временно недоступен. Попробуйте позже.";
inline constexpr std::string_view unreachable_text = "Lumeko временно недоступен";
inline constexpr std::string_view not_authentic_text =
    "Не удалось подтвердить подлинность Lumeko. Обновите приложение.";

// [SECTION] endpoint

// "host:port#64 hex digits of the server's static key"
struct Endpoint {
  std::string address;  // the trimmed text before "#", as written
  std::string host;     // before the last ":" of address; brackets of an IPv6 literal kept
  std::uint16_t port = 0;
  noise::PublicKey server_key{};
};

// Pure. Every failure gives endpoint_invalid_text.
Result<Endpoint> parse_endpoint(std::string_view text);
// Trims Unicode White_Space from both ends. Empty for invalid UTF-8.
std::optional<std::string_view> trim_white_space(std::string_view text);
// The name or address literal to hand to name resolution: the host without the
// brackets of an IPv6 literal.
std::string resolver_host(const Endpoint& endpoint);

// The saved sign-in of a server in the data folder: "session-", the server key
// in 64 lowercase hexadecimal digits, ".bin". Whoever saves, loads or deletes
// it names it here, so every spelling of the key in an endpoint text gives
// the same file.
std::string saved_signin_file_name(const noise::PublicKey& server_key);
// Nothing when the endpoint text does not parse.
std::optional<std::string> saved_signin_file_name(std::string_view endpoint_text);

// [SECTION] time limits

// The pause before the next connection attempt for a random value r.
std::chrono::milliseconds retry_pause(const NetLimits& limits, std::uint64_t r);

// [SECTION] connection

// One secured connection. Dropping every sending end of `outgoing` closes it
// once the items already queued are written; its end, for any reason, shows as
// the closing of both queues.
struct Connection {
  WireSender outgoing;
  WireReceiver incoming;
  noise::SecretKey device_key;  // all zero unless a login session filled it
  bool activities = false;
};

// Why opening a secured connection failed; the caller picks its text for a
// failed handshake, the other two have fixed texts.
enum class OpenFailure { unreachable, handshake, not_authentic };

}  // namespace lumeko
