// A sign-in environment for tests: a settable clock, an endpoint check that
// accepts one text, markers and saved sign-ins in memory, and jobs whose reply
// senders the test holds.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "session/audio.h"
#include "shell/login.h"

namespace lumeko::test {

inline constexpr std::string_view kGoodEndpoint = "127.0.0.1:47821#00";

// Starting a sign-in or reset job only records the request and keeps its reply sender. The job
// stays pending until the test sends an outcome, so a test can run frames before, between and
// after replies.
class FakeSignInServices : public SignInServices {
 public:
  // Moves only when a test assigns it. One hour keeps it distinct from a default-constructed time
  // point.
  Clock::time_point clock = Clock::time_point(std::chrono::hours(1));
  std::set<std::pair<std::string, std::string>> markers;
  std::map<std::string, std::pair<std::string, DeviceKey>> saved;
  bool save_works = true;
  bool delete_works = true;
  int deletes = 0;
  int sessions = 0;
  int readers = 0;

  std::vector<SignInRequest> once_requests;
  std::vector<std::pair<std::string, DeviceKey>> backoff_requests;
  std::vector<std::string> reset_requests;
  // Both sign-in calls push here, so with mixed calls an index here need not match one in
  // once_requests or backoff_requests.
  std::vector<ReplySender<SignInOutcome>> sign_in_senders;
  std::vector<ReplySender<ResetOutcome>> reset_senders;

  Clock::time_point now() override { return clock; }
  std::optional<std::string> endpoint_error(std::string_view text) override {
    if (text == kGoodEndpoint) return std::nullopt;
    return std::string("Lumeko временно недоступен. Попробуйте позже.");
  }
  bool rules_marker_exists(std::string_view e, std::string_view u) override {
    return markers.count({std::string(e), std::string(u)}) != 0;
  }
  void write_rules_marker(std::string_view e, std::string_view u) override {
    markers.insert({std::string(e), std::string(u)});
  }
  // A refused save leaves an earlier entry untouched. A successful one replaces the entry stored
  // under the same first argument.
  bool save_saved_signin(std::string_view e, std::string_view u, const DeviceKey& k) override {
    if (!save_works) return false;
    saved[std::string(e)] = {std::string(u), k};
    return true;
  }
  bool delete_saved_signin(std::string_view e) override {
    ++deletes;
    // Failed calls count in deletes too. With delete_works off nothing is erased, and the result
    // is true only when there was no entry to remove.
    if (!delete_works) return !saved.count(std::string(e));
    saved.erase(std::string(e));
    return true;
  }
  // Only the connection is taken from the login result, so a device key set by answer_ok ends up
  // in the session.
  SessionState start_session(std::string user, std::string endpoint, LoginResult login) override {
    ++sessions;
    SessionState session;
    session.user_name = std::move(user);
    session.endpoint = std::move(endpoint);
    session.connection = std::move(login.connection);
    session.audio = new_audio_engine();
    return session;
  }
  void start_session_reader(SessionState&) override { ++readers; }
  ReplyReceiver<SignInOutcome> sign_in_once(SignInRequest request) override {
    once_requests.push_back(std::move(request));
    auto [tx, rx] = make_reply<SignInOutcome>();
    sign_in_senders.push_back(std::move(tx));
    // rx names a part of what make_reply returned, so the move is spelled out.
    return std::move(rx);
  }
  ReplyReceiver<SignInOutcome> sign_in_with_backoff(std::string e, std::string u,
                                                    const DeviceKey& key) override {
    backoff_requests.push_back({u, key});
    (void)e;
    auto [tx, rx] = make_reply<SignInOutcome>();
    sign_in_senders.push_back(std::move(tx));
    return std::move(rx);
  }
  ReplyReceiver<ResetOutcome> send_reset_mail(std::string, std::string u) override {
    reset_requests.push_back(std::move(u));
    auto [tx, rx] = make_reply<ResetOutcome>();
    reset_senders.push_back(std::move(tx));
    return std::move(rx);
  }

  // The last sign-in job answers.
  void answer(SignInOutcome outcome) { sign_in_senders.back().send(std::move(outcome)); }
  // Needs a sign-in job started earlier, since answer takes the last sender and an empty list has
  // none. The key holds key_byte in each position, so checking one byte identifies it.
  void answer_ok(std::uint8_t key_byte = 7) {
    LoginResult s;
    DeviceKey key{};
    key.fill(key_byte);
    s.connection.device_key = noise::SecretKey(key);
    answer(std::move(s));
  }
};

}  // namespace lumeko::test
