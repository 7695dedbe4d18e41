// The screen-sharing flag and the game activity it changes.
#include "session/voice.h"

namespace lumeko {

void refresh_presence(SessionState& state, std::optional<Activity> manual) {
  if ((state.settings.games.streamer || state.sharing_screen) && state.call_offer)
    decline_call(state);
  if (!state.activities) {
    state.presence.manual.reset();
    return;
  }
  // Screen sharing turns streamer mode on in a copy, so the user's stored setting stays as chosen
  // and applies again once sharing ends.
  Games games = state.settings.games;
  if (state.sharing_screen) games.streamer = true;
  restart_game_presence(state.presence, games, std::move(manual));
  poll_game_presence(state.presence, state.connection.outgoing);
}

void set_sharing_screen(SessionState& state, bool on) {
  if (on == state.sharing_screen) return;
  state.sharing_screen = on;
  // The current manual game is passed back in, so toggling sharing does not lose it.
  refresh_presence(state, state.presence.manual);
}

}  // namespace lumeko
