// A signed-in session over plain queues: the test feeds server messages and
// reads the requests the session sent. Files live in a private temporary
// folder, the time is stepped by hand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "records/json.h"
#include "session/session.h"
#include "tests/support/fake_audio.h"

namespace lumeko::testing_support {

namespace fs = std::filesystem;

// An endpoint with a fixed server key text.
inline constexpr std::string_view test_endpoint =
    "127.0.0.1:47821#00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Time stands still until a test calls advance(). It starts an hour past the zero Instant, so code
// that subtracts up to an hour still lands at or after zero.
struct ManualClock {
  Instant now = Instant{} + std::chrono::hours(1);
  void advance(std::chrono::milliseconds step) { now += step; }
};

// Owns one uniquely named folder tree and removes it on destruction. Declare it before the clients
// that use it, so that they are destroyed first and their files do not vanish under them.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X's in place, so the template has to be a writable string; root
    // then takes the finished name.
    std::string templ = (fs::temp_directory_path() / "lumeko-session-XXXXXX").string();
    if (mkdtemp(templ.data())) root = templ;
    data = root / "data";
    home = root / "home";
    // Only home is created here; data is just a path at this point.
    fs::create_directories(home);
    store = os::key_store(os::UserFolders{.home = home, .local_app_data = {}});
  }
  ~TempFolder() {
    // The error_code overload reports failure without throwing, which a destructor must not do; a
    // folder that can't be removed is left behind.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A copy would name the same tree, and whichever object died first would delete the other's
  // files.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  fs::path root, data, home;
  os::KeyStore store;
};

// One client: its session, the server's ends of its queues and its clock.
struct TestClient {
  // Builds two queues and crosses their ends: the session gets the sending end of one and the
  // receiving end of the other, while the test keeps the opposites as sent and feed.
  TestClient(std::string user, const TempFolder& folder,
             std::string endpoint = std::string(test_endpoint)) {
    auto [out_sender, out_receiver] = make_queue<WireItem>(queue_slots);
    auto [in_sender, in_receiver] = make_queue<WireItem>(4096);
    sent = std::move(out_receiver);
    feed = std::move(in_sender);
    auto engine = std::make_unique<FakeAudioEngine>();
    // The raw pointer has to be taken before the move below empties engine. It doesn't own the
    // engine, which goes to the session with the setup.
    audio = engine.get();
    SessionSetup setup;
    setup.user_name = std::move(user);
    setup.endpoint = std::move(endpoint);
    setup.connection.outgoing = std::move(out_sender);
    setup.connection.incoming = std::move(in_receiver);
    setup.data_dir = folder.data;
    setup.key_store = folder.store;
    setup.audio = std::move(engine);
    // Captures the shared pointer by value, not this, so the callback keeps the clock alive on its
    // own and sees each later advance().
    setup.clock = [clock = clock] { return clock->now; };
    state = start_session(std::move(setup));
  }

  // Queues a server message for the next frame.
  void push(const nlohmann::json& message) { push_text(json::write(message)); }
  void push_text(std::string text) {
    WireItem item = std::move(text);
    // ASSERT_EQ leaves only this function: a full queue marks the test as failed, but the caller
    // carries on.
    ASSERT_EQ(feed.try_send(item), SendStatus::sent);
  }
  // Applies a message at once, as one frame would.
  void apply(const nlohmann::json& message, std::optional<ChatTarget> looked_at = std::nullopt) {
    push(message);
    poll_server_messages(state, looked_at);
  }
  // Every request sent since the last call.
  std::vector<nlohmann::json> take_sent() {
    // Drains the queue, so a second call returns just what was sent in between. Items that aren't
    // text or don't parse as JSON are dropped without a failure.
    std::vector<nlohmann::json> out;
    std::optional<WireItem> item;
    while (sent.try_take(item) == TakeStatus::item)
      if (is_text(*item)) {
        auto value = json::parse(std::get<std::string>(*item));
        if (value) out.push_back(std::move(*value));
      }
    return out;
  }
  // Also consumes the requests it doesn't return: with a "chat" and a "seen" queued, asking for
  // "chat" returns one and discards the other.
  std::vector<nlohmann::json> take_sent_of(std::string_view t) {
    std::vector<nlohmann::json> out;
    for (auto& m : take_sent())
      if (m.value("t", "") == t) out.push_back(std::move(m));
    return out;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  WireReceiver sent;
  WireSender feed;
  FakeAudioEngine* audio = nullptr;
  SessionState state;
};

inline nlohmann::json member_value(std::string name, std::string bundle = {}, bool online = true,
                                   std::uint64_t id = 0) {
  nlohmann::json m = {{"name", name},  {"id", id},       {"online", online},
                      {"host", false}, {"voice", false}, {"muted", false}};
  // Without a bundle the key is left out altogether rather than sent as an empty string.
  if (!bundle.empty()) m["bundle"] = bundle;
  return m;
}

// The default for channels is a JSON array holding one string, not a bare string.
inline nlohmann::json members_message(std::string room, std::string name, nlohmann::json list,
                                      nlohmann::json channels = {"general"}) {
  return {{"t", "members"}, {"room", room}, {"name", name}, {"list", list}, {"channels", channels}};
}

inline nlohmann::json chat_message(std::string room, std::string name, std::string mid,
                                   std::int64_t seq, std::string text, std::uint64_t ch = 0) {
  return {{"t", "chat"}, {"room", room}, {"name", name}, {"mid", mid},
          {"seq", seq},  {"ch", ch},     {"text", text}, {"time", 1700000000000}};
}

// Seals a text for the room's members and sends it as a chat request.
inline std::optional<std::string> send_sealed(SessionState& state, const std::string& room_id,
                                              std::uint64_t ch, const std::string& text) {
  // Returns nothing on success, otherwise a short error text. The room must already be known to
  // the session, since its current member list decides whom the text is sealed for.
  const ChatTarget* key = find_room_key(state, room_id);
  if (!key) return "no room";
  const Room& room = state.rooms.at(*key);
  auto sealed = e2e::seal_text(state.identity, room.members, room_id, ch, std::nullopt, text);
  if (!sealed) return sealed.error();
  // A result that tests true counts as failure here.
  if (!send_command(state.connection.outgoing, {{"t", "chat"},
                                                {"room", room_id},
                                                {"ch", ch},
                                                {"text", *sealed},
                                                {"silent", false},
                                                {"reply", nullptr}}))
    return "queue";
  return std::nullopt;
}

}  // namespace lumeko::testing_support
