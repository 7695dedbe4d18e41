// The desktop's state: its making, the queries pages ask and the desktop-wide
// operations.
//
// Index of this file:
// - [SECTION] state
// - [SECTION] opening and closing dialogs
// - [SECTION] desktop-wide operations
#include "desktop/state.h"

#include <algorithm>

#include "audio/recording.h"
#include "net/wire.h"
#include "os/gui/layered_window.h"
#include "session/session.h"
#include "session/voice.h"

namespace lumeko {

// [SECTION] state

DesktopState new_desktop_state(SessionState session) {
  // A session without a settings file (a test's) has no folder to write to.
  if (!session.settings_path.empty()) (void)save_login_effect(session);
  DesktopState desktop;
  // The session is moved from here on, so saving the login effect had to come earlier and the
  // clock is read through the desktop's own copy.
  desktop.session_state = std::move(session);
  const Instant now = desktop.session_state.now();
  desktop.dialog_opened_at = now;
  desktop.page_switched_at = now;
  desktop.balloon_at = now;
  // The hook captures nothing, so it stays valid when the finished state is moved to its final
  // place.
  desktop.overlay_state.platform.make_window = [] { return os::open_overlay_window(); };
  return desktop;
}

bool desktop_busy(const DesktopState& d) {
  const SessionState& s = d.session_state;
  // A draft in any room counts, not just one in the open chat.
  const bool draft = std::any_of(s.rooms.begin(), s.rooms.end(),
                                 [](const auto& room) { return !room.second.draft.empty(); });
  return d.chat_media.recorder || d.chat_media.clip_job || d.chat_media.playing_clip ||
         s.voice_room || s.call_offer || d.screen_share || d.transfer || d.paste_job ||
         d.attachment || d.dialog != DialogKind::none || draft;
}

const Theme& active_theme(const DesktopState& desktop) {
  // While the settings are open their own copy of the theme is used, so changes show before they
  // reach the stored settings. The reference points into that view and must not be kept beyond its
  // life.
  return desktop.settings_view ? desktop.settings_view->theme
                               : desktop.session_state.settings.theme;
}

bool in_call(const DesktopState& desktop) {
  return desktop.session_state.voice_room.has_value();
}

bool may_show_friend_request(const DesktopState& desktop) {
  const SessionState& s = desktop.session_state;
  // Streamer mode and screen sharing hold the request back without dropping it; tab_has_dot does
  // not look at them and still marks the friends tab.
  return s.pending_request && !s.settings.games.streamer && !s.sharing_screen;
}

void toggle_microphone(DesktopState& desktop) {
  // Flips the mute flag, resets the talking-while-muted counters and the own
  // speaking mark, plays 10 or 11 and tells the server.
  toggle_mute(desktop.session_state);
}

// [SECTION] opening and closing dialogs

void open_dialog(DesktopState& desktop, DialogKind kind) {
  // The shared input, error and pending moderation are emptied even when the same dialog is opened
  // again, so nothing typed in one dialog turns up in the next.
  desktop.dialog_input.clear();
  desktop.dialog_error.clear();
  desktop.moderation_pending.clear();
  if (kind == DialogKind::settings) {
    // A new view is built on every call and starts at section 0; a caller that wants another
    // section sets it afterwards.
    desktop.settings_view = new_settings_view(desktop.session_state, 0);
    // The friends page can be shown with a chat still current behind it, so both are checked
    // before the chat is offered for its wallpaper.
    if (desktop.current_chat && !desktop.friends_page)
      desktop.settings_view->wall_chat =
          WallChat{desktop.current_chat->room, desktop.current_chat->name};
  }
  if (kind == DialogKind::screen_picker) refresh_share_monitors(desktop);
  // Opening the dialog that is already open neither restarts its opening time nor plays the click.
  if (kind != desktop.dialog) {
    desktop.dialog_opened_at = desktop.session_state.now();
    play_event_sound(desktop.session_state, SoundKind::click);
  }
  desktop.dialog = kind;
  desktop.focus_request = true;
}

void refresh_share_monitors(DesktopState& desktop) {
  // Without a screen service the list is emptied, so monitors from an earlier call do not linger.
  desktop.share_monitors =
      desktop.screen_service ? desktop.screen_service->list_monitors() : std::vector<MonitorRect>{};
}

void close_dialog(DesktopState& desktop) {
  SessionState& s = desktop.session_state;
  // Kept aside because `desktop.dialog` is reset below, before the clean-up that depends on which
  // dialog it was.
  const DialogKind kind = desktop.dialog;
  if (kind == DialogKind::whats_new) {
    s.settings.last_version = std::string(kNotesVersion);
    (void)save_settings(s);
  } else if (kind == DialogKind::tour && !s.settings.tour_seen) {
    // The first close of the tour also records the notes version, the same mark that closing the
    // notes leaves. Later closes skip this branch and save nothing.
    s.settings.tour_seen = true;
    s.settings.last_version = std::string(kNotesVersion);
    (void)save_settings(s);
  } else if (kind == DialogKind::friend_request) {
    // Closed without "Принять": declined. Not queued, the request stays and
    // the session's notice says so.
    (void)answer_request(s, false);
  }
  desktop.dialog = DialogKind::none;
  if (kind == DialogKind::image_viewer) desktop.chat_media.viewer_image.reset();
  if (kind == DialogKind::delete_message) desktop.delete_target.reset();
  if (kind == DialogKind::edit_message) {
    // The edited message is let go and the keyboard focus is asked for again, since the dialog
    // held it.
    desktop.edit_target.reset();
    desktop.focus_request = true;
  }
}

// [SECTION] desktop-wide operations

void show_status_toast(DesktopState& desktop, std::string_view text) {
  // There is one toast at a time: a new one replaces the old and starts its time afresh.
  desktop.toast = StatusToast{desktop.session_state.now(), std::string(text)};
}

void send_reaction(DesktopState& desktop, const ChatTarget& chat, std::string_view mid,
                   std::string_view emoji) {
  SessionState& s = desktop.session_state;
  // The click sounds once the command is queued, which is not yet an answer from the server; a
  // failed queueing shows the toast instead.
  if (send_command(s.connection.outgoing,
                   {{"t", "react"}, {"room", chat.room}, {"mid", mid}, {"emoji", emoji}})) {
    play_event_sound(s, SoundKind::click);
  } else {
    show_status_toast(desktop, kReactionFailedText);
  }
}

void reset_chat_media(DesktopState& desktop) {
  if (desktop.session_state.audio) stop_voice_playback(*desktop.session_state.audio);
  desktop.chat_media = ChatMedia{};
  // The viewer's image lived in the media just replaced, so its dialog cannot stay open.
  if (desktop.dialog == DialogKind::image_viewer) desktop.dialog = DialogKind::none;
}

void open_chat(DesktopState& desktop, std::optional<ChatTarget> target) {
  SessionState& s = desktop.session_state;
  // Compared before `target` is moved away. Opening the current chat again keeps its media,
  // attachment and dialogs, but still resets the search, the gallery and the focus further down.
  const bool same = target == desktop.current_chat;
  if (!same) {
    // Everything bound to the old chat goes.
    if (s.audio) stop_voice_playback(*s.audio);
    desktop.chat_media = ChatMedia{};
    // Only dialogs that refer to the old chat or one of its messages are closed; others, such as
    // the settings, stay open across the switch.
    switch (desktop.dialog) {
      case DialogKind::chat_details:
      case DialogKind::edit_message:
      case DialogKind::delete_message:
      case DialogKind::emoji:
      case DialogKind::confirm_remove:
        desktop.edit_target.reset();
        desktop.delete_target.reset();
        desktop.picker.reaction_target.reset();
        desktop.dialog = DialogKind::none;
        break;
      case DialogKind::image_viewer:
        desktop.dialog = DialogKind::none;
        break;
      default:
        break;
    }
    // A running transfer keeps its list of picked files; otherwise the files chosen for the old
    // chat are dropped.
    if (!desktop.transfer) desktop.picked_files.clear();
    desktop.attachment.reset();
    desktop.paste_job.reset();
    desktop.screen_share.reset();
    exclude_from_capture(desktop.overlay_state, false);
    if (s.sharing_screen) set_sharing_screen(s, false);
  }
  if (target) {
    // The tab follows the chat's kind and the friends page gives way to it. With no target the tab
    // flags stay as the caller set them, which select_tab relies on.
    desktop.groups_tab = target->group;
    desktop.friends_page = false;
    // Opening a chat removes its manual mark, and the settings are written only when there was
    // one.
    if (s.settings.marked.erase(target->room) != 0) (void)save_settings(s);
    request_profiles(s, *target);
  }
  // The move comes after the last use of `target`.
  desktop.current_chat = std::move(target);
  desktop.page_switched_at = s.now();
  desktop.search_open = false;
  desktop.gallery_open = false;
  desktop.gallery_tab = 0;
  desktop.query_edited_at.reset();
  desktop.page_query.clear();
  desktop.focus_request = true;
}

}  // namespace lumeko
