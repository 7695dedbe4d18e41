// Messages of a signed-in connection, by "t". Each concern adds its handlers
// in a file of its own and registers them here.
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

}  // namespace

const std::map<std::string, Handler>& signed_in_handlers() {
  static const std::map<std::string, Handler> handlers = [] {
    std::map<std::string, Handler> h = {
        {"probe", on_probe},
    };
    for (const auto& [t, handler] : chat_handlers())
      h[t] = [handler](SignedIn& s, const nlohmann::json& m) {
        handler(s.server, s.session->user, m);
      };
    // Calls: the own voice state and declining a call.
    for (const char* t : {"voice", "decline"})
      h[t] = [](SignedIn& s, const nlohmann::json& m) { voice_request(s.server, s, m); };
    return h;
  }();
  return handlers;
}

}  // namespace lumeko::test_server
