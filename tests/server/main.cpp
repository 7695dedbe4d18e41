// lumeko-test-server --listen HOST:PORT [--state DIR] [--seed FILE]
//                    [--installer FILE [--installer-version X.Y.Z]]
//                    [--update-cut-after N [--update-cut-count N]] [--update-busy N]
//                    [--update-corrupt N]
//                    [--update-refuse-resume N] [--manifest-digest upper]
//                    [--manifest-signature forged|missing]
//                    [--min-version N] [--max-version N] [--idle-ms N]
//                    [--rooms FILE] [--ring-ms N]
//                    [--voice-drop-every N] [--voice-jitter-ms N] [--share-cut-after N]
// Prints "endpoint <text>" and "update-key <hex>" once it listens, then serves
// until it is stopped.
#include <sodium.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "records/json.h"
#include "tests/server/account_security.h"
#include "tests/server/server.h"
#include "tests/server/voice_rooms.h"

namespace lumeko::test_server {

namespace {

// Starts the server from its command line and routes each connection by its first item. main fills
// the options, loads keys, seed files and saved state, opens the listening socket, prints the
// endpoint and starts accept_loop, which gives each client its own serve_client task. That task
// completes the secure handshake, reads one text and hands the connection to the mail reset,
// update, login or transfer code. The Server in main is shared by all of these tasks, so main
// never returns once they run.
constexpr auto first_item_limit = std::chrono::seconds(30);

void wipe(std::string& s) {
  if (s.capacity()) sodium_memzero(s.data(), s.capacity());
  s.clear();
}

// The whole text must be the number: "12x" stores 12 in out but still returns false, and an empty
// text fails as well. On false, out is not to be used.
template <class T>
bool number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Options come strictly in pairs, so a flag at the end without a value is an error. Whatever
// follows a flag is its value, even if it starts with "--". When an option is repeated, the last
// one counts. On false, error holds the text for main to print, and options read so far stay set.
bool parse_args(int argc, char** argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) {
      error = "missing value after " + std::string(arg);
      return false;
    }
    const std::string_view value = argv[++i];
    if (arg == "--listen") {
      // The last colon separates the port, so an IPv6 host is given without brackets: "::1:7000"
      // becomes host "::1" and port 7000.
      const auto colon = value.rfind(':');
      if (colon == value.npos || !number(value.substr(colon + 1), o.port)) {
        error = "--listen needs HOST:PORT";
        return false;
      }
      o.host = std::string(value.substr(0, colon));
    } else if (arg == "--state") {
      o.state = std::filesystem::path(value);
    } else if (arg == "--seed") {
      o.seed = std::filesystem::path(value);
    } else if (arg == "--installer") {
      o.installer = std::filesystem::path(value);
    } else if (arg == "--installer-version") {
      o.installer_version = std::string(value);
    } else if (arg == "--update-cut-after" && number(value, o.update_faults.cut_after_blocks)) {
    } else if (arg == "--update-cut-count" && number(value, o.update_faults.cut_downloads)) {
    } else if (arg == "--update-busy" && number(value, o.update_faults.busy_requests)) {
    } else if (arg == "--update-corrupt" && number(value, o.update_faults.corrupt_downloads)) {
    } else if (arg == "--update-refuse-resume" && number(value, o.update_faults.refused_resumes)) {
    } else if (arg == "--manifest-digest" && value == "upper") {
      o.update_faults.digest_in_capitals = true;
    } else if (arg == "--manifest-signature" && (value == "forged" || value == "missing")) {
      o.update_faults.signature = std::string(value);
    } else if (arg == "--min-version" && number(value, o.min_version)) {
    } else if (arg == "--max-version" && number(value, o.max_version)) {
    } else if (arg == "--rooms") {
      o.rooms = std::filesystem::path(value);
    } else if (arg == "--ring-ms") {
      long ms = 0;
      if (!number(value, ms) || ms <= 0) {
        error = "--ring-ms needs a positive number";
        return false;
      }
      o.ring_limit = std::chrono::milliseconds(ms);
    } else if (arg == "--voice-drop-every" && number(value, o.voice_drop_every)) {
    } else if (arg == "--share-cut-after" && number(value, o.share_cut_after)) {
    } else if (arg == "--voice-jitter-ms") {
      // Zero is accepted here, unlike for --ring-ms and --idle-ms, which need at least 1.
      long ms = 0;
      if (!number(value, ms) || ms < 0) {
        error = "--voice-jitter-ms needs a number";
        return false;
      }
      o.voice_jitter = std::chrono::milliseconds(ms);
    } else if (arg == "--transfer-cut-after" && number(value, o.cut_upload_after)) {
    } else if (arg == "--transfer-cut-count" && number(value, o.cut_upload_count)) {
    } else if (arg == "--transfer-hold-after" && number(value, o.hold_upload_after)) {
    } else if (arg == "--idle-ms") {
      long ms = 0;
      if (!number(value, ms) || ms <= 0) {
        error = "--idle-ms needs a positive number";
        return false;
      }
      o.limits.idle = std::chrono::milliseconds(ms);
    } else {
      // Known flags with a malformed number end here too. The branches with empty bodies store
      // their value inside the condition through number(), and when that fails the chain runs on
      // to this point.
      error = "unknown or malformed option " + std::string(arg);
      return false;
    }
  }
  return true;
}

// A failed accept is skipped rather than ending the loop, so one bad connection does not stop the
// server. Each client gets a task of its own, so a slow handshake holds up nobody else.
asio::awaitable<void> accept_loop(Server& server, tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(as_tuple_awaitable);
    if (ec) continue;
    spawn_task(acceptor.get_executor(), serve_client(server, std::move(socket)));
  }
}

}  // namespace

// The first item says what the connection is for.
asio::awaitable<void> serve_client(Server& server, tcp::socket socket) {
  auto accepted = co_await accept_secure_connection(std::move(socket), server.static_key,
                                                    server.options.limits);
  if (!accepted) co_return;
  // A client that completes the handshake but then sends nothing is let go after first_item_limit,
  // without an answer.
  auto first = co_await recv_text_until(accepted->connection.incoming,
                                        std::chrono::steady_clock::now() + first_item_limit);
  if (first.status != RecvStatus::item) co_return;
  std::string text = std::move(*first.value);
  constexpr std::string_view reset = "lumeko-reset-v1 ";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The prefix ends in a space, and what follows it is passed on. Both plain-text requests
  // are tested before the JSON parse, which they would fail.
  if (text.rfind(reset, 0) == 0) {
    co_await serve_mail_reset(server, std::move(accepted->connection), text.substr(reset.size()));
    co_return;
  }
  if (text == "lumeko-update-v1") {
    co_await serve_update(server, std::move(accepted->connection));
    co_return;
  }
  auto value = json::parse(text);
  wipe(text);  // a sign-in request holds the password
  if (!value || !value->is_object()) co_return;
  auto t = value->find("t");
  // Login and transfer get the whole accepted connection, not just its channel as the two above
  // do; login needs the client key in it as the device's identity. An object that fits neither
  // form ends the task and with it the connection.
  if (t != value->end() && t->is_string() && t->get_ref<const std::string&>() == "auth") {
    co_await serve_login(server, std::move(*accepted), std::move(*value));
  } else if (value->contains("user") && value->contains("room")) {
    co_await serve_transfer(server, std::move(*accepted), std::move(*value));
  }
}

}  // namespace lumeko::test_server

int main(int argc, char** argv) {
  using namespace lumeko;
  using namespace lumeko::test_server;
  // A result of 1 means that the library was already initialised, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return 1;
  // Without this, writing to a pipe or socket whose reader has gone would end the process instead
  // of returning an error.
  std::signal(SIGPIPE, SIG_IGN);
  Server server;
  std::string error;
  // The order matters: parse_args fills the options that the later steps test and use, and the
  // first step to fail stops the chain with its text in error.
  if (!parse_args(argc, argv, server.options, error) || !load_or_make_keys(server, error) ||
      (server.options.seed && !load_seed(server, *server.options.seed, error)) ||
      (server.options.installer && !load_installer(server, *server.options.installer, error)) ||
      (server.options.rooms && !load_rooms(server, *server.options.rooms, error))) {
    std::cerr << "lumeko-test-server: " << error << "\n";
    return 2;
  }
  // Saved accounts and rooms replace those already present under the same name or id. load_devices
  // has to follow: accounts read from the state file carry no devices, so a list loaded earlier
  // would be lost with the replaced account.
  load_state(server);
  load_devices(server);
  Runtime runtime(2, 1);
  auto& io = io_context_of(runtime);
  tcp::acceptor acceptor(io);
  std::error_code ec;
  // Reads a numeric address only and looks up no names, so "localhost" is refused.
  const auto address = asio::ip::make_address(server.options.host, ec);
  if (ec) {
    std::cerr << "lumeko-test-server: " << server.options.host << " is not an address\n";
    return 2;
  }
  const tcp::endpoint where(address, server.options.port);
  acceptor.open(where.protocol(), ec);
  // Lets a restarted server bind its port again while old connections are still closing. Each step
  // here runs only if the one before it succeeded, so ec keeps the first error.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(where, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "lumeko-test-server: cannot listen: " << ec.message() << "\n";
    return 2;
  }
  // Asked of the socket rather than taken from the options: with port 0 the system picks one, and
  // the printed line must show the real port.
  const auto port = acceptor.local_endpoint().port();
  std::string host = server.options.host;
  if (address.is_v6()) host = "[" + host + "]";
  // Printed once the socket listens, so a program that waits for this line can connect at once.
  // The flush is needed because output to a pipe is buffered.
  std::cout << "endpoint " << host << ":" << port << "#" << to_hex(server.public_key) << "\n"
            << "update-key " << to_hex(server.update_key.public_key) << "\n"
            << std::flush;
  spawn_task(runtime, accept_loop(server, acceptor));
  start_operator_lines(server);
  for (;;)
    pause();
}
