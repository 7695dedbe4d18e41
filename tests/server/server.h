// lumeko-test-server: a real server of the client's protocol on loopback, for
// tests and local runs. One file per concern:
//   main.cpp      command line, keys, listening, the accept loop
//   state.cpp     the state folder: keys, seeded accounts, the mail outbox
//   saved_state.cpp  accounts, rooms and posts across restarts
//   accounts.cpp  passwords, second factor, device keys
//   login.cpp     the "auth" exchange and the signed-in connection
//   dispatch.cpp  handlers of signed-in messages, by "t"
//   side.cpp      mail reset, update and transfer sessions
//   chat_rooms.cpp   friends, direct chats, groups, posts and member lists
//   voice_rooms.cpp  calls in those rooms, the voice relay, seeded rooms
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/asio.h"
#include "records/card.h"
#include "records/encoding.h"

namespace lumeko::test_server {

// Faults of the update session for tests; each count is used up by the
// sessions or requests it names, across the server's run.
struct UpdateFaults {
  int cut_after_blocks = -1;        // downloads end the session after this many blocks,
  int cut_downloads = 1;            // the first this many downloads
  int busy_requests = 0;            // the first requests get "busy"
  int corrupt_downloads = 0;        // the first downloads carry one wrong byte
  int refused_resumes = 0;          // the first "get N" requests end the session at once
  bool digest_in_capitals = false;  // the manifest names (and signs) its digest in capitals
  std::string signature;            // "forged" (another key) or "missing"; empty: proper
};

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 47821;
  std::optional<std::filesystem::path> state;  // keys and the mail outbox live here
  std::uint64_t min_version = 8;               // older clients are told to update
  std::uint64_t max_version = 8;
  std::optional<std::filesystem::path> seed;  // accounts to create at start
  std::optional<std::filesystem::path> installer;
  std::string installer_version = "1.0.5";
  UpdateFaults update_faults;                   // what the update session gets wrong on purpose
  std::optional<std::filesystem::path> rooms;   // rooms and their members
  std::chrono::milliseconds ring_limit{60000};  // an unanswered direct call ends
  // Voice relay impairments, per listener: every n-th item dropped (0: none);
  // each item held back by 0..jitter ms, pseudo-random, in order.
  std::uint64_t voice_drop_every = 0;
  std::chrono::milliseconds voice_jitter{0};
  // A watcher's share session is dropped after this many relayed items (0: never).
  std::uint64_t share_cut_after = 0;
  // Uploads whose connection the server cuts after this many data items
  // (the first `cut_upload_count` uploads; -1: none).
  int cut_upload_after = -1;
  int cut_upload_count = 1;
  // The first upload stops reading after this many data items until the file
  // "release-upload" appears in the state folder (-1: never held).
  int hold_upload_after = -1;
  NetLimits limits;
};

// The update-signing key (Ed25519): 32-byte seed and the public key.
struct UpdateKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, 32> public_key{};
};

struct Account {
  std::string name;
  std::string password_hash;  // Argon2id string
  Card card;
  bool activities = true;
  std::string email;
  Bytes factor_secret;                   // empty: no second factor
  std::set<std::string> recovery_codes;  // single use
  std::set<noise::PublicKey> devices;    // device keys that may resume
  std::string reset_code;                // of the last reset mail; empty: none
  std::chrono::system_clock::time_point reset_expires{};
};

// One signed-in connection.
struct LiveSession {
  std::string user;
  noise::PublicKey device{};
  std::atomic<bool> kicked{false};
};

struct Installer {
  Bytes bytes;
  std::string manifest;  // the signed manifest as JSON text
  // What is left of the faults, and the requests seen; guarded by the mutex.
  std::mutex mutex;
  UpdateFaults faults;
  std::vector<std::string> requests;
};

struct ChatBook;

struct Server {
  Options options;
  noise::SecretKey static_key;
  noise::PublicKey public_key{};
  UpdateKey update_key;
  std::unique_ptr<Installer> installer;

  // Taken before the other two by save_state alone, so that the state file's
  // writes come in the order of the changes.
  std::mutex save_mutex;
  std::mutex mutex;  // guards everything below
  std::map<std::string, Account> accounts;
  std::map<std::string, std::shared_ptr<LiveSession>> live;  // by user name
  std::shared_ptr<ChatBook> chat;                            // see chat_rooms.h
};

// [SECTION] state.cpp
// Keys of the state folder, made on first start (files 0600 in a 0700 folder);
// fresh keys in memory without a state folder. False with a message on failure.
bool load_or_make_keys(Server& server, std::string& error);
bool load_seed(Server& server, const std::filesystem::path& file, std::string& error);
bool load_installer(Server& server, const std::filesystem::path& file, std::string& error);
// The device keys that may resume, by account, in the state folder's
// "devices.json", so that a restarted server signs its clients in again (the
// accounts themselves come back from --seed). Callers of save hold the mutex.
void save_devices(const Server& server);
void load_devices(Server& server);
// [SECTION] saved_state.cpp
// Accounts, rooms, posts, friend requests and privacy in the state folder's
// "state.json": written whole after every change (callers hold neither
// mutex), read at start after the seeds, whose accounts and rooms of the same
// names it replaces.
void save_state(Server& server);
void load_state(Server& server);

// "Sends" a mail: a file named after the user in the state folder's "outbox".
void post_mail(const Server& server, const std::string& user, const std::string& body);

// [SECTION] accounts.cpp
std::string hash_password(std::string_view password);
bool password_matches(const std::string& hash, std::string_view password);
// Time-based one-time code (HMAC-SHA-1, 30 s steps, 6 digits) at a moment.
std::string totp_code(std::span<const std::uint8_t> secret,
                      std::chrono::system_clock::time_point at);
// Whether a code of the second factor is accepted: 6 digits of the current or
// an adjacent step, or one of the unused recovery codes (used up by this).
bool accept_factor(Account& account, std::string_view code);

// [SECTION] transfers.cpp
// The transfer actions after the opening was accepted: "upload" takes the
// file and posts it into the room, "download" sends a stored file of the room.
asio::awaitable<void> serve_transfer_action(Server& server, Connection& connection,
                                            const std::string& user, const std::string& room,
                                            const nlohmann::json& request);
// Whether the request may open a transfer: its action, and the user's
// membership of the room; the refusal text otherwise.
std::optional<std::string> transfer_refusal(Server& server, const std::string& user,
                                            const std::string& room, const nlohmann::json& request);

// [SECTION] login.cpp / side.cpp / dispatch.cpp
asio::awaitable<void> serve_client(Server& server, tcp::socket socket);
asio::awaitable<void> serve_login(Server& server, AcceptedConnection accepted, nlohmann::json auth);
asio::awaitable<void> serve_mail_reset(Server& server, Connection connection, std::string name);
asio::awaitable<void> serve_update(Server& server, Connection connection);
asio::awaitable<void> serve_transfer(Server& server, AcceptedConnection accepted,
                                     nlohmann::json hello);

struct SignedIn {
  Server& server;
  std::shared_ptr<LiveSession> session;
  Connection& connection;
};
using Handler = std::function<void(SignedIn&, const nlohmann::json&)>;
// The handlers of signed-in messages by "t"; unknown types are ignored.
const std::map<std::string, Handler>& signed_in_handlers();

// Sends a compact JSON message (keys in ascending order).
void reply(Connection& connection, const nlohmann::json& message);

}  // namespace lumeko::test_server
