// Headless signed-in clients against a lumeko-test-server process: each has
// its own session with a fake audio engine and a clock the test steps by hand.
// Frames run until a condition holds (bounded by a real-time limit, since the
// server and the network run in real time).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net/runtime.h"
#include "net/sign_in_jobs.h"
#include "tests/integration/server_process.h"
#include "tests/support/session_fixture.h"

namespace lumeko::testing_support {

using namespace std::chrono_literals;

inline constexpr const char* calls_seed = R"([
  {"name": "ann", "password": "ann-password"},
  {"name": "bob", "password": "bob-password"},
  {"name": "cid", "password": "cid-password"}
])";

inline constexpr const char* calls_rooms = R"([
  {"room": "d:ann:bob", "members": ["ann", "bob"]},
  {"room": "d:bob:cid", "members": ["bob", "cid"]},
  {"room": "g:team", "members": ["ann", "bob", "cid"], "channels": ["general", "voice"]}
])";

struct CallClient {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  FakeAudioEngine* audio = nullptr;
  SessionState state;

  void frame() { poll_server_messages(state, std::nullopt); }
  const ChatTarget* key(std::string_view room) const { return find_room_key(state, room); }
  const Member* member(std::string_view room, std::string_view name) const {
    const ChatTarget* k = key(room);
    if (!k) return nullptr;
    for (const Member& m : state.rooms.at(*k).members)
      if (m.name == name) return &m;
    return nullptr;
  }
  // What the capture thread does with one encoded frame: a voice item of slot
  // 0 into the connection, only while the call is live and the microphone open.
  bool speak(std::uint8_t fill) {
    if (!audio->capturing || !audio->capture_target || !audio->capture->live ||
        audio->capture->muted)
      return false;
    return send_voice_packet(audio->capture_target->room, fill);
  }
  // The same item sent whatever the capture state, with any slot byte.
  bool send_voice_packet(const std::string& room, std::uint8_t fill, std::uint8_t slot = 0) {
    Bytes bytes(2 + room.size() + 81, fill);
    bytes[0] = 0xFF;
    bytes[1] = static_cast<std::uint8_t>(room.size());
    std::copy(room.begin(), room.end(), bytes.begin() + 2);
    bytes[2 + room.size()] = slot;
    WireItem item = BinaryItem{std::make_shared<const Bytes>(std::move(bytes))};
    return state.connection.outgoing.try_send(item) == SendStatus::sent;
  }
  // Voice samples the mixer holds for a slot, without the playout delay's
  // silence in front (the fake decoder gives no zero samples).
  std::vector<float> heard(std::uint8_t slot) const {
    std::lock_guard voice(audio->voice->mutex);
    std::lock_guard mixer(audio->voice->mixer->mutex);
    std::vector<float> samples;
    auto it = audio->voice->mixer->peer_buffers.find(slot);
    if (it != audio->voice->mixer->peer_buffers.end())
      std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(samples),
                   [](float s) { return s != 0; });
    return samples;
  }
  // Slots the mixer holds samples for.
  std::vector<std::uint8_t> heard_slots() const {
    std::lock_guard voice(audio->voice->mutex);
    std::lock_guard mixer(audio->voice->mixer->mutex);
    std::vector<std::uint8_t> slots;
    for (const auto& [slot, samples] : audio->voice->mixer->peer_buffers)
      if (!samples.empty()) slots.push_back(slot);
    return slots;
  }
  bool played(SoundKind kind) const {
    return std::find(audio->played.begin(), audio->played.end(), kind) != audio->played.end();
  }
};

class CallServer : public ::testing::Test {
 protected:
  explicit CallServer(std::vector<std::string> extra = {}) {
    write(folder.root / "seed.json", calls_seed);
    write(folder.root / "rooms.json", calls_rooms);
    extra.insert(extra.end(), {"--seed", (folder.root / "seed.json").string(), "--rooms",
                               (folder.root / "rooms.json").string()});
    server = std::make_unique<ServerProcess>(folder.root / "server", std::move(extra));
  }

  static void write(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  // Signs in with the password and starts the session with its reader.
  // With no engine of its own the client gets the fake one (in `audio`).
  std::unique_ptr<CallClient> sign_in(const std::string& name,
                                      std::unique_ptr<AudioEngine> engine = nullptr) {
    auto client = std::make_unique<CallClient>();
    auto [sender, receiver] = make_reply<SignInReply>();
    SignInLimits limits;
    limits.attempt = 15s;
    sign_in_once(runtime, server->endpoint(), name, name + "-password", "", "", false, {},
                 std::move(sender), limits);
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    std::optional<SignInReply> reply;
    while (!reply && std::chrono::steady_clock::now() < give_up) {
      auto polled = receiver.poll();
      if (polled.state == ReplyState::value) reply = std::move(polled.value);
      if (polled.state == ReplyState::closed) break;
      std::this_thread::sleep_for(2ms);
    }
    if (!reply || !std::holds_alternative<LoginResult>(*reply)) {
      ADD_FAILURE() << name << " could not sign in: "
                    << (reply ? std::get<std::string>(*reply) : std::string("no reply"));
      return nullptr;
    }
    auto& result = std::get<LoginResult>(*reply);
    if (!engine) {
      auto fake = std::make_unique<FakeAudioEngine>();
      client->audio = fake.get();
      engine = std::move(fake);
    }
    SessionSetup setup;
    setup.user_name = name;
    setup.endpoint = server->endpoint();
    setup.connection = std::move(result.connection);
    setup.card = result.card;
    setup.data_dir = folder.data;
    setup.key_store = folder.store;
    setup.audio = std::move(engine);
    setup.clock = [clock = client->clock] { return clock->now; };
    client->state = start_session(std::move(setup));
    return client;
  }
  void start_reader(CallClient& client) { spawn_session_reader(client.state, runtime, {}); }
  std::unique_ptr<CallClient> signed_in(const std::string& name,
                                        std::unique_ptr<AudioEngine> engine = nullptr) {
    auto client = sign_in(name, std::move(engine));
    if (client) start_reader(*client);
    return client;
  }

  // Runs frames of every client until the condition holds; false after 10 s.
  bool frames_until(const std::vector<CallClient*>& clients, const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      for (CallClient* c : clients)
        c->frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  TempFolder folder;
  std::unique_ptr<ServerProcess> server;
  Runtime runtime{2, 1};
};

}  // namespace lumeko::testing_support
