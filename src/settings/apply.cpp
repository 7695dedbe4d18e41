// The commit of the settings window's working copy on "Сохранить".
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "profile/preferences.h"
#include "session/session.h"
#include "session/voice.h"
#include "settings/view.h"

namespace lumeko {

namespace {

bool games_differ(const SettingsView& view, const SessionState& session) {
  return view.games != session.settings.games || view.manual_game != session.presence.manual;
}

// Someone other than the user is marked as joined in the room's call.
bool other_member_joined(const SessionState& session, const ChatTarget& room) {
  const auto found = session.rooms.find(room);
  if (found == session.rooms.end()) return false;
  return std::any_of(found->second.members.begin(), found->second.members.end(),
                     [&](const Member& m) { return m.voice && m.name != session.user_name; });
}

// The engine stopped its call side for the new settings: the capture of the
// current voice room opens again, or the user leaves the room.
void reopen_call_capture(SessionState& session) {
  const ChatTarget room = *session.voice_room;
  AudioEngine& engine = *session.audio;
  const bool live = in_voice_room(session, room) && other_member_joined(session, room);
  if (auto failure =
          engine.start_call_capture(VoiceTarget{session.connection.outgoing, room.room}, live)) {
    leave_voice_room(session);
    session.notice = std::move(*failure);
  }
}

}  // namespace

bool apply_settings(SettingsView& view, SessionState& session) {
  // 1. The card that goes out, when it changed: prepared and checked before
  // anything leaves. The live card takes the edited card itself below, not
  // the prepared copy.
  std::optional<Card> outgoing;
  if (view.card != session.settings.card) {
    Result<Card> normalized = normalize_profile_media(view.card);
    if (!normalized) {
      view.notice = normalized.error();
      return false;
    }
    if (!validate_card(*normalized)) {
      view.notice = std::string(card_invalid_text);
      return false;
    }
    outgoing = std::move(*normalized);
  }
  // The settings file first: what could not be written is neither sent nor
  // applied, and the window stays open with its edits.
  Settings saved = session.settings;
  saved.games = view.games;
  saved.theme = view.theme;
  saved.card = view.card;
  saved.audio = view.sound;
  if (!save_settings(session, saved)) {
    view.notice = session.notice.value_or(std::string(settings_save_failed_text));
    session.notice.reset();
    return false;
  }
  // A request that cannot be queued leaves the session as it was, and the
  // file with it again.
  const auto refused = [&](std::string_view text) {
    view.notice = std::string(text);
    if (!save_settings(session)) session.notice.reset();
    return false;
  };
  if (outgoing && !send_command(session.connection.outgoing,
                                {{"t", "card"}, {"card", card_to_value(*outgoing)}}))
    return refused(card_not_sent_text);
  // 2. The privacy flags, when any changed; the live flags follow the
  // server's answer.
  if (view.privacy != session.privacy &&
      !send_command(session.connection.outgoing,
                    {{"t", "privacy"}, {"settings", privacy_to_value(view.privacy)}}))
    return refused(privacy_not_sent_text);
  // 3. Nothing of the window plays on.
  if (view.preview_engine) view.preview_engine->stop_call_audio();
  // 4. Games, and the presence they drive.
  if (games_differ(view, session)) {
    session.settings.games = view.games;
    if (session.activities) refresh_presence(session, view.manual_game);
  }
  // 5-7. Theme, card and sound always replace the live ones, as written.
  session.settings.theme = view.theme;
  if (!session.settings_path.empty()) (void)save_login_effect(session);
  session.settings.card = view.card;
  session.settings.audio = view.sound;
  if (session.audio && session.audio->apply_sound_settings(view.sound) && session.voice_room)
    reopen_call_capture(session);
  // 9.
  play_event_sound(session, SoundKind::saving);
  return true;
}

}  // namespace lumeko
