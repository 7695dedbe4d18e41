// Messages of a signed-in connection, by "t". Each concern adds its handlers
// in a file of its own and registers them here.
#include "server.h"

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
  static const std::map<std::string, Handler> handlers = {
      {"probe", on_probe},
  };
  return handlers;
}

}  // namespace lumeko::test_server
