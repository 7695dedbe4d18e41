// Messages of a signed-in connection, by "t". Each concern adds its handlers
// in a file of its own and registers them here.
#include "server.h"

namespace lumeko::test_server {

const std::map<std::string, Handler>& signed_in_handlers() {
  static const std::map<std::string, Handler> handlers = [] {
    std::map<std::string, Handler> h;
    // The profile card the account shows to others.
    h["card"] = [](SignedIn& s, const nlohmann::json& m) {
      auto c = m.find("card");
      if (c == m.end()) return;
      auto card = card_from_value(*c);
      if (!card) return;
      std::lock_guard lock(s.server.mutex);
      if (auto a = s.server.accounts.find(s.session->user); a != s.server.accounts.end())
        a->second.card = std::move(*card);
    };
    // Calls: the own voice state, declining a call, the round-trip probe.
    for (const char* t : {"voice", "decline", "probe"})
      h[t] = [](SignedIn& s, const nlohmann::json& m) { voice_request(s.server.voice, s, m); };
    return h;
  }();
  return handlers;
}

}  // namespace lumeko::test_server
