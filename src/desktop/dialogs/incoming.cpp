#include "desktop/dialogs/incoming.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "gui/modal.h"
#include "gui/paint.h"
#include "kit/controls.h"
#include "profile/preferences.h"
#include "records/text.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

const Card* caller_card(const SessionState& s, const ChatTarget& offer) {
  const auto room = s.rooms.find(offer);
  if (room == s.rooms.end()) return nullptr;
  const auto card = room->second.cards.find(offer.name);
  return card == room->second.cards.end() ? nullptr : &card->second;
}

// The modal's id follows the call, so that a new call gets a fresh modal.
std::string ring_modal_name(const ChatTarget& offer) {
  return "##ring/" + offer.room + "/" + offer.name + (offer.group ? "/g" : "/d") +
         (offer.own ? "/o" : "");
}

}  // namespace

std::string caller_display_name(const SessionState& session, const ChatTarget& offer) {
  if (const Card* card = caller_card(session, offer)) {
    // A name of white space alone (a no-break space too) gives the user name.
    if (display_name_or_handle(*card, offer.name) == card->display)
      return std::string(strip_white_space(card->display));
  }
  return offer.name;
}

std::string incoming_call_hint(bool muted, const Sound& sound) {
  if (muted) return "Микрофон останется выключенным";
  if (sound.ptt) return "Чтобы говорить, удерживайте " + sound.ptt_key;
  return "При ответе микрофон включится";
}

void act_on_call(DesktopState& desktop, CallChoice choice) {
  SessionState& s = desktop.session_state;
  if (!s.call_offer || choice == CallChoice::none) return;
  const ChatTarget offer = *s.call_offer;
  if (choice == CallChoice::answer) {
    open_chat(desktop, offer);
    join_voice_room(s, offer);
  } else {
    // Not queued: the call keeps ringing and the session's notice says so.
    (void)decline_call(s);
  }
}

void incoming_call(DesktopState& desktop, GuiContext& ctx, Rect) {
  SessionState& s = desktop.session_state;
  if (!s.call_offer) return;
  const ChatTarget offer = *s.call_offer;
  const Instant arrived = s.call_offer_at;
  const Card* card = caller_card(s, offer);
  const std::string display = caller_display_name(s, offer);
  const bool muted = s.audio && s.audio->capture->muted.load();
  const std::string hint = incoming_call_hint(muted, s.settings.audio);
  float ring_time = 0;
  if (active_theme(desktop).animation) {
    request_repaint_after(ctx, kRingRedraw);
    ring_time = float(std::chrono::duration<double>(s.now() - arrived).count());
  }

  const std::string name = ring_modal_name(offer);
  const Vec2 screen = screen_size(ctx);
  ModalLook look;
  // The kit's card: as wide as the screen allows up to 416 points, 338 high.
  look.size = {std::clamp(screen.x - 32, 320.0f, 416.0f), 338};
  look.rounding = kRingRadius;
  look.border = 1;
  look.fill = background_color();
  look.stroke = mix(background_color(), accent_color(), 0.24f);
  look.backdrop = Color{0, 0, 0, kRingBackdropAlpha};
  const ModalFrame frame = begin_modal(ctx, name, look);
  if (!frame.shown) return;
  const CallCardResult result =
      incoming_call_card(ctx, ring_time, card, offer.name, display, hint, muted);
  CallChoice choice = CallChoice::none;
  if (result.answered) {
    choice = CallChoice::answer;
  } else if (result.declined) {
    choice = CallChoice::decline;
  } else if (frame.backdrop_clicked || frame.escape) {
    // Only while the card is the top-most modal and no popup is open above it.
    choice = CallChoice::decline;
  }
  end_modal(ctx, frame, choice != CallChoice::none);
  act_on_call(desktop, choice);
}

}  // namespace lumeko
