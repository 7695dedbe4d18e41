// A headless further person for the end-to-end tests: a session of our own
// over a real connection to the test server, its frames run by the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "net/runtime.h"
#include "net/sign_in_jobs.h"
#include "session/session.h"
#include "tests/support/e2e.h"
#include "tests/support/session_fixture.h"

namespace lumeko::testing_support {

struct HeadlessClient {
  TempFolder folder;
  Runtime runtime{2, 1};
  SessionState state;
  bool signed_in = false;

  // Signs in (a fatal test failure when it cannot) and starts the session.
  void sign_in(const std::string& endpoint, const std::string& name, const std::string& password) {
    auto [sender, receiver] = make_reply<SignInReply>();
    SignInLimits limits;
    limits.attempt = std::chrono::seconds(15);
    sign_in_once(runtime, endpoint, name, password, "", "", false, {}, std::move(sender), limits);
    std::optional<SignInReply> reply;
    eventually([&] {
      auto polled = receiver.poll();
      if (polled.state == ReplyState::value) reply = std::move(polled.value);
      return polled.state != ReplyState::pending;
    });
    ASSERT_TRUE(reply && std::holds_alternative<LoginResult>(*reply)) << name << " did not sign in";
    auto& result = std::get<LoginResult>(*reply);
    SessionSetup setup;
    setup.user_name = name;
    setup.endpoint = endpoint;
    setup.connection = std::move(result.connection);
    setup.card = result.card;
    setup.data_dir = folder.data;
    setup.key_store = folder.store;
    setup.audio = std::make_unique<FakeAudioEngine>();
    state = start_session(std::move(setup));
    spawn_session_reader(state, runtime, {});
    signed_in = true;
  }
  // Runs the session's frames until the condition holds or the limit passes.
  bool frames_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return eventually(
        [&] {
          poll_server_messages(state, std::nullopt);
          return done();
        },
        limit);
  }
};

}  // namespace lumeko::testing_support
