// Messages of a signed-in connection, by "t". Each concern adds its handlers
// in a file of its own and registers them here.
#include <cstdio>

#include "tests/server/account_security.h"
#include "tests/server/chat_rooms.h"
#include "tests/server/server.h"
#include "tests/server/voice_rooms.h"

namespace lumeko::test_server {

namespace {

// The call-latency probe: answered at once with its id.
void on_probe(SignedIn& s, const nlohmann::json& m) {
  auto id = m.find("id");
  if (id == m.end() || !id->is_number_unsigned()) return;
  reply(s.connection, {{"t", "pong"}, {"id", *id}});
}

// Logging out: the device may no longer resume, and the test sees it on stdout.
void on_logout(SignedIn& s, const nlohmann::json&) {
  {
    std::lock_guard lock(s.server.mutex);
    if (auto account = s.server.accounts.find(s.session->user); account != s.server.accounts.end())
      account->second.devices.erase(s.session->device);
    save_devices(s.server);
  }
  std::printf("logout %s\n", s.session->user.c_str());
  std::fflush(stdout);
}

}  // namespace

const std::map<std::string, Handler>& signed_in_handlers() {
  static const std::map<std::string, Handler> handlers = [] {
    std::map<std::string, Handler> h = {
        {"probe", on_probe},
        {"logout", on_logout},
    };
    for (const auto& [t, handler] : chat_handlers())
      h[t] = [handler](SignedIn& s, const nlohmann::json& m) {
        handler(s.server, s.session->user, m);
      };
    // Calls: the own voice state and declining a call.
    for (const char* t : {"voice", "decline"})
      h[t] = [](SignedIn& s, const nlohmann::json& m) { voice_request(s.server, s, m); };
    for (const auto& [t, handler] : account_handlers())
      h[t] = handler;
    return h;
  }();
  return handlers;
}

}  // namespace lumeko::test_server
