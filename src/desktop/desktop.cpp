// The desktop's per-frame root.
//
// Index of this file:
// - [SECTION] shortcuts and the microphone
// - [SECTION] status toast and the talking-while-muted hint
// - [SECTION] overlay feed
// - [SECTION] media of the open chat
// - [SECTION] frame
#include "desktop/desktop.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "audio/recording.h"
#include "desktop/calls/presentation.h"
#include "desktop/conversation/frame.h"
#include "desktop/conversation/jobs.h"
#include "desktop/conversation/voice_note.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/dialogs/incoming.h"
#include "desktop/screens.h"
#include "desktop/sidebar/friends.h"
#include "desktop/sidebar/home.h"
#include "desktop/sidebar/sidebar.h"
#include "gui/paint.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "kit/emoji_paint.h"
#include "kit/field.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "os/gui/layered_window.h"
#include "session/session.h"
#include "session/voice.h"
#include "settings/audio_pages.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Carries the signed-in desktop through one frame, from key presses to the last painted layer.
// desktop_root works on the shared DesktopState in a fixed order: shortcuts, server messages, the
// overlay feed, chat media and jobs come first, so that the screens drawn afterwards show the
// state those steps left. An open dialog and a waiting call offer gate much of the rest, such as
// shortcuts and the shared screen. Steps request their next frame themselves, since a toast or a
// slide must go on without input. A hidden window runs desktop_background_step instead, which
// polls the same session and draws no screens.
double seconds_between(Instant from, Instant to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// [SECTION] shortcuts and the microphone

std::span<const ShortcutKey> shortcut_keys() {
  // Static storage, because the returned span points into this array after the function has
  // returned. The two flags are Ctrl and Shift, in that order.
  static constexpr std::array<ShortcutKey, 6> keys = {{
      {Shortcut::tour, ImGuiKey_F1},
      {Shortcut::whats_new, ImGuiKey_F2},
      {Shortcut::chat_search, ImGuiKey_K, true, false},
      {Shortcut::page_search, ImGuiKey_F, true, false},
      {Shortcut::toggle_mic, ImGuiKey_M, true, true},
      {Shortcut::leave_call, ImGuiKey_H, true, true},
  }};
  return keys;
}

bool shortcut_allowed(const DesktopState& desktop, Shortcut shortcut) {
  if (desktop.dialog != DialogKind::none || desktop.session_state.call_offer) return false;
  switch (shortcut) {
    case Shortcut::page_search:
      // The friends page is drawn in place of the chat without clearing current_chat, so both must
      // be tested.
      return desktop.current_chat && !desktop.friends_page;
    case Shortcut::toggle_mic:
      return in_call(desktop);
    case Shortcut::tour:
    case Shortcut::whats_new:
    case Shortcut::chat_search:
    case Shortcut::leave_call:
      return true;
  }
  // The switch has no default label, so compilers can warn about a new Shortcut without a case;
  // this return covers values outside the enum.
  return false;
}

void run_shortcut(DesktopState& desktop, GuiContext& ctx, Shortcut shortcut) {
  switch (shortcut) {
    case Shortcut::tour:
      desktop.tour_page = 0;
      open_dialog(desktop, DialogKind::tour);
      break;
    case Shortcut::whats_new:
      open_dialog(desktop, DialogKind::whats_new);
      break;
    case Shortcut::chat_search:
      focus_text_entry(ctx, kit::widget_id("filter"));
      break;
    case Shortcut::page_search:
      // Shortcuts run as the first step of desktop_root, so the flag and the focus request are
      // both in place when the conversation is drawn later in the same frame.
      desktop.search_open = true;
      focus_text_entry(ctx, kit::widget_id("query"));
      break;
    case Shortcut::toggle_mic:
      toggle_microphone(desktop);
      break;
    case Shortcut::leave_call:
      leave_voice_room(desktop.session_state);
      break;
  }
}

int push_to_talk_key(std::string_view ptt_key) {
  if (ptt_key == "F8") return ImGuiKey_F8;
  if (ptt_key == "F9") return ImGuiKey_F9;
  if (ptt_key == "F10") return ImGuiKey_F10;
  return ImGuiKey_V;
}

namespace {

void keyboard_shortcuts(DesktopState& desktop, GuiContext& ctx) {
  const ImGuiIO& io = ImGui::GetIO();
  for (const ShortcutKey& k : shortcut_keys()) {
    // The false turns off key repeat: holding Ctrl+Shift+M toggles the microphone once. Modifiers
    // must match exactly, so Ctrl+Shift+F does not open the page search and F1 with Ctrl held does
    // nothing; Alt rules out all of them.
    if (!ImGui::IsKeyPressed(ImGuiKey(k.key), false) || io.KeyCtrl != k.ctrl ||
        io.KeyShift != k.shift || io.KeyAlt)
      continue;
    if (shortcut_allowed(desktop, k.shortcut)) run_shortcut(desktop, ctx, k.shortcut);
  }
}

}  // namespace

// [SECTION] status toast and the talking-while-muted hint

ToastLook toast_look(const StatusToast& toast, Instant now, bool animation) {
  ToastLook look;
  const double t = seconds_between(toast.shown_at, now);
  // A negative age, when the clock reads earlier than shown_at, counts as not visible, and so does
  // an age of exactly kToastSeconds. No further frame is asked for then.
  if (t < 0 || t >= kToastSeconds) return look;
  look.visible = true;
  if (!animation) {
    look.opacity = 1;
    // Without animation the look stays the same until the end, so one wake-up at expiry is enough:
    // at t = 1.0 that is in 1.4 s.
    look.redraw_after = kToastSeconds - t;
    return look;
  }
  // The smallest of the fade-in ramp, full opacity and the fade-out ramp. With a 0.18 s fade, t =
  // 0.09 gives 0.09 / 0.18 = 0.5, and t = 2.31 gives the same on the way out; at t = 1.0 both
  // ramps exceed 1 and the cap holds.
  look.opacity =
      float(std::min({t / kToastFadeSeconds, 1.0, (kToastSeconds - t) / kToastFadeSeconds}));
  if (look.opacity < 1) {
    look.redraw_after = 0;
  } else {
    // Full opacity needs no new frame until the fade-out begins at 2.4 - 0.18 = 2.22 s, so at t =
    // 1.0 the next one is due in 1.22 s.
    look.redraw_after = std::max(0.0, kToastSeconds - kToastFadeSeconds - t);
  }
  return look;
}

namespace {

void paint_toast(DesktopState& desktop, GuiContext& ctx) {
  if (!desktop.toast) return;
  // An expired toast is not cleared here: it stays in desktop.toast, and toast_look reports it as
  // not visible from then on.
  const ToastLook look =
      toast_look(*desktop.toast, desktop.session_state.now(), active_theme(desktop).animation);
  if (!look.visible) return;
  if (look.redraw_after) {
    if (*look.redraw_after <= 0) {
      request_repaint(ctx);
    } else {
      request_repaint_after(ctx, *look.redraw_after);
    }
  }
  const Vec2 screen = screen_size(ctx);
  const Painter p = foreground_painter(ctx);
  const float text_w = layout_line(ctx, desktop.toast->message, text_font(14, true)).size.x;
  // A long message is held 25 units away from either screen edge; a text 200 wide gets a box of
  // 200 + 44 = 244.
  const float w = std::min(text_w + 44, screen.x - 50);
  // The toast rises while it fades in: its top is 113 above the screen's bottom at opacity 0 and
  // 126 at opacity 1. It sinks back during the fade-out.
  const float top = screen.y - 126 + 13 * (1 - look.opacity);
  const Rect box{screen.x / 2 - w / 2, top, screen.x / 2 + w / 2, top + 42};
  fill_rect(p, box, 16, kit::fade(accent_tint_color(), look.opacity));
  paint_text_centered(p, box, desktop.toast->message, 14, kit::fade(text_color(), look.opacity),
                      true);
}

// Asks for no frame of its own: in a voice room desktop_root already requests the next one after
// kCallRedraw, and outside a voice room the hint is not shown.
void paint_muted_hint(DesktopState& desktop, GuiContext& ctx, const Rect& rect) {
  const SessionState& s = desktop.session_state;
  if (!s.voice_room || !s.muted_talk_at) return;
  if (seconds_between(*s.muted_talk_at, s.now()) >= kMutedHintSeconds) return;
  const Vec2 screen = screen_size(ctx);
  const Rect box = Rect::from_center({screen.x / 2, rect.top + 39}, {352, 36});
  const Painter p = foreground_painter(ctx);
  fill_rect(p, box, 16, panel_color());
  paint_text_centered(p, box, "Вы говорите с выключенным микрофоном", 14, danger_color(), true);
}

// [SECTION] overlay feed

void update_overlay(DesktopState& desktop, GuiContext& ctx) {
  // Both the drawn frame and the background step come through here. The source holds pointers to
  // the local card map, the room's members and the stored levels, so it must not be used beyond
  // the overlay_update call below.
  SessionState& s = desktop.session_state;
  OverlaySource source;
  std::map<std::string, Card> cards;
  if (s.voice_room) {
    source.voice_room = s.voice_room->room;
    // The voice room can be absent from the room list; room_known is then not set and the card map
    // stays empty.
    if (const Room* room = find_room(s, *s.voice_room)) {
      source.room_known = true;
      source.members = &room->members;
      cards.insert(room->cards.begin(), room->cards.end());
    }
  }
  source.cards = &cards;
  source.games = s.settings.games;
  source.animation = s.settings.theme.animation;
  source.own_name = s.user_name;
  source.own_card = s.settings.card;
  source.own_muted = s.audio && s.audio->capture->muted.load();
  source.voice_level = s.settings.audio.voice;
  source.levels = &s.settings.levels;
  const AudioEngine* engine = s.audio.get();
  source.speaking = [engine](std::uint64_t slot) {
    // The bound is tested on the full 64-bit slot before the cast, which alone would turn 256 into
    // 0 and answer for another slot. Without an engine nobody counts as speaking.
    return engine && slot < voice_slots && engine->speaking.count(std::uint8_t(slot)) != 0;
  };
  overlay_update(desktop.overlay_state, ctx, source);
}

// [SECTION] media of the open chat

void stop_chat_media(DesktopState& desktop) {
  if (desktop.session_state.audio) stop_voice_playback(*desktop.session_state.audio);
  reset_chat_media(desktop);
}

// Lets chat_media_step call stop_chat_media when there is something to stop, and not in each frame
// spent on the friends page.
bool any_chat_media(const ChatMedia& m) {
  return m.viewer_image || m.recorder || m.playing_clip || m.clip_job;
}

void chat_media_step(DesktopState& desktop, GuiContext& ctx) {
  SessionState& s = desktop.session_state;
  ChatMedia& media = desktop.chat_media;
  // Chat media does not go on behind the friends page, a ringing call or an ended session:
  // playback stops and the whole media state is reset at once.
  if (desktop.friends_page || s.call_offer || s.ended) {
    if (any_chat_media(media)) stop_chat_media(desktop);
    return;
  }
  // A recording is thrown away when a dialog opens, a voice room is joined or the window loses
  // focus. A playing clip and a running download are not touched by this.
  if (media.recorder &&
      (desktop.dialog != DialogKind::none || s.voice_room || !window_focused(ctx))) {
    media.recorder.reset();
    show_status_toast(desktop, "Запись отменена");
  }
  if (media.recorder) {
    // Tested before the length, so a recording whose device went away is discarded even if it has
    // reached the limit in the same frame.
    if (media.recorder->engine && recover_audio_devices(*media.recorder->engine)) {
      media.recorder.reset();
      show_status_toast(desktop, "Микрофон отключён");
    } else if (std::chrono::duration_cast<std::chrono::milliseconds>(s.now() -
                                                                     media.recorder->started)
                   .count() >= kMaxRecordingMs) {
      finish_voice_note(desktop);
    } else {
      request_repaint_after(ctx, kRecordingRedraw);
    }
  }
  if (media.playing_clip) {
    // No progress means that there is nothing left to play or no engine to play it, so the clip is
    // no longer marked as playing.
    if (s.audio && voice_playback_progress(*s.audio)) {
      request_repaint_after(ctx, kPlayingRedraw);
    } else {
      media.playing_clip.reset();
    }
  }
  if (media.clip_job) {
    ReplyPoll<ClipResult> r = media.clip_job->poll();
    if (r.state == ReplyState::pending) return;
    const std::uint64_t voice_ms = media.fetching_ms;
    // A closed reply has no value to take, so it becomes an error text and follows the same path
    // as a failed download.
    ClipResult result = r.state == ReplyState::closed ? ClipResult(std::string("Загрузка прервана"))
                                                      : std::move(*r.value);
    media.clip_job.reset();
    media.fetching_clip.reset();
    // Moving from an optional leaves it engaged with a moved-from value, so the reset below is
    // what empties the slot.
    const std::optional<FileInfo> file = std::move(media.fetching_file);
    media.fetching_file.reset();
    // A dialog opened during the download wins: the result is dropped, error text included, and no
    // viewer replaces that dialog.
    if (desktop.dialog != DialogKind::none) return;
    if (auto* error = std::get_if<std::string>(&result)) {
      show_status_toast(desktop, *error);
    } else if (auto* wav = std::get_if<std::shared_ptr<const std::vector<std::uint8_t>>>(&result)) {
      play_voice_note(desktop, *wav, voice_ms, file ? file->id : std::string());
    } else if (auto* picture = std::get_if<RgbaImage>(&result)) {
      Image image;
      image.width = int(picture->width);
      image.height = int(picture->height);
      image.rgba = std::move(picture->pixels);
      Texture texture = load_texture(ctx, "chat-photo", image);
      // Stored before the dialog opens, because the dialogs are drawn later in the same frame. A
      // missing file record becomes an empty FileInfo.
      media.viewer_image = ViewerImage{
          texture, {float(image.width), float(image.height)}, file.value_or(FileInfo{})};
      open_dialog(desktop, DialogKind::image_viewer);
    }
  }
}

void push_to_talk(DesktopState& desktop) {
  SessionState& s = desktop.session_state;
  if (!s.audio) return;
  const int key = push_to_talk_key(s.settings.audio.ptt_key);
  // The state is passed on in each frame that gets here, so releasing the key, or a dialog opening
  // over a held key, ends the hold without any separate release event.
  bool held = desktop.dialog == DialogKind::none && ImGui::IsKeyDown(ImGuiKey(key));
  // V types into a text field: it talks only while no field has the keyboard.
  if (key == ImGuiKey_V && ImGui::GetIO().WantTextInput) held = false;
  set_push_to_talk_held(*s.audio, held);
}

// Step 13: the friend request opens its dialog by itself, but never over a
// ringing call: while a call offer waits the request is held back (its dialog
// steps aside unanswered, so that the call card can be answered) and comes
// back once the offer is dealt with.
void friend_request_step(DesktopState& desktop) {
  const bool ringing = desktop.session_state.call_offer.has_value();
  if (!may_show_friend_request(desktop) || ringing) {
    // An open request dialog also closes when its request is gone, even if no call rings. While a
    // request still waits and nothing rings, the dialog stays open although
    // may_show_friend_request said no.
    if (desktop.dialog == DialogKind::friend_request &&
        (ringing || !desktop.session_state.pending_request))
      desktop.dialog = DialogKind::none;
    return;
  }
  if (desktop.dialog == DialogKind::none && !desktop.friends_page)
    open_dialog(desktop, DialogKind::friend_request);
}

void settings_window_step(DesktopState& desktop, GuiContext& ctx) {
  if (!desktop.settings_view) return;
  const SettingsAction action = show_settings(*desktop.settings_view, ctx, desktop.session_state);
  if (action == SettingsAction::keep_open) return;
  // The view is taken out of the state first, so closing the window and losing the edits is the
  // normal outcome. A failed save is the one case that puts both the view and the dialog kind
  // back.
  std::optional<SettingsView> view = std::move(desktop.settings_view);
  desktop.settings_view.reset();
  desktop.dialog = DialogKind::none;
  switch (action) {
    case SettingsAction::save:
      // The edited copy is dropped only once it is committed and written.
      if (view && apply_settings(*view, desktop.session_state)) {
        show_status_toast(desktop, settings_saved_text);
      } else {
        desktop.settings_view = std::move(view);
        desktop.dialog = DialogKind::settings;
      }
      break;
    case SettingsAction::log_out:
      // Acted on at the end of desktop_root in the same frame, which queues the logout command and
      // returns true.
      desktop.logout_requested = true;
      break;
    default:
      break;
  }
}

}  // namespace

// [SECTION] frame

void apply_desktop_theme(DesktopState& desktop, GuiContext& ctx) {
  // desktop_root calls this before it draws the sidebar, the page and the dialogs, so these share
  // one set of colours within a frame.
  const Theme& theme = active_theme(desktop);
  set_ui_colors(theme);
  apply_theme_style(ctx, theme.animation);
}

bool desktop_root(DesktopState& desktop, GuiContext& ctx, Rect rect) {
  // The poll comes before the test of s.ended below, so an ending found in this frame leaves the
  // desktop before any screen is drawn.
  SessionState& s = desktop.session_state;
  // 1. Shortcuts.
  keyboard_shortcuts(desktop, ctx);
  // 2. The account's reply is for the settings window's account section only.
  if (!(desktop.settings_view && desktop.settings_view->section == 6)) s.account_message.reset();
  // 3-5. Server messages, a waiting balloon, the overlay.
  std::optional<ChatTarget> looked_at;
  // A chat behind the friends page is not on screen, so it is not reported as looked at.
  if (!desktop.friends_page) looked_at = desktop.current_chat;
  poll_server_messages(s, looked_at);
  if (s.last_notification) request_repaint(ctx);
  update_overlay(desktop, ctx);
  // 6-7. Media and background jobs.
  chat_media_step(desktop, ctx);
  // On the friends page, video still counts as visible for a share that is presenting or expanded.
  const bool video_visible = !desktop.friends_page ||
                             (desktop.screen_share &&
                              (desktop.screen_share->presenting || desktop.screen_share->expanded));
  poll_background_jobs(desktop, ctx, video_visible);
  // 8. Nothing is drawn for an ended session.
  if (s.ended) return true;
  // 9. A chat the session asks to open; a vanished room shows the home page.
  if (s.chat_to_open) {
    // Taken out and cleared before open_chat, so that the request is carried out once and not
    // again in the next frame.
    std::optional<ChatTarget> target = std::move(s.chat_to_open);
    s.chat_to_open.reset();
    open_chat(desktop, std::move(target));
  }
  // Runs after both the poll and chat_to_open, so neither a room removed just now nor a target
  // missing from the room list is left for conversation_view.
  if (desktop.current_chat && !find_room(s, *desktop.current_chat))
    open_chat(desktop, std::nullopt);
  // 10-12. Push-to-talk, theme, the session's notice.
  push_to_talk(desktop);
  apply_desktop_theme(desktop, ctx);
  if (s.notice) {
    std::string text = std::move(*s.notice);
    s.notice.reset();
    show_status_toast(desktop, text);
  }
  // 13-14.
  friend_request_step(desktop);
  const Theme& theme = active_theme(desktop);
  set_emoji_display(ctx, EmojiDisplay{theme.gif, theme.adult_stickers});
  style(ctx).animation_time = theme.animation ? 0.17f : 0.0f;
  // 15. The ringing call's card, or the expanded watched share instead of everything.
  settle_dialog_modal(desktop, ctx);
  // The call card waits while a dialog is open. After the card the sidebar and the page are still
  // drawn; the expanded share returns early and leaves them out, along with the toast and the
  // muted hint.
  if (desktop.dialog == DialogKind::none && s.call_offer) {
    incoming_call(desktop, ctx, rect);
  } else if (desktop.screen_share && desktop.screen_share->expanded &&
             !desktop.screen_share->presenting && desktop.dialog == DialogKind::none &&
             !s.call_offer) {
    request_repaint_after(ctx, kExpandedShareRedraw);
    screen_share_window(desktop, ctx);
    return desktop.logout_requested;
  }
  // 16.
  request_repaint_after(ctx, s.voice_room ? kCallRedraw : kIdleRedraw);
  // 17-18. Sidebar and main area.
  const SidebarLayout layout = sidebar(desktop, ctx, rect);
  Rect main = layout.main;
  const double since_switch = seconds_between(desktop.page_switched_at, s.now());
  if (theme.animation && since_switch >= 0 && since_switch < kPageSlideSeconds) {
    // A cubic ease-out from 10 units down: half-way, 0.12 s after the switch, the offset is 10 *
    // 0.5^3 = 1.25. Only the top edge moves.
    main.top += float(10 * std::pow(1 - since_switch / kPageSlideSeconds, 3));
    request_repaint(ctx);
  }
  if (desktop.friends_page) {
    friends_page(desktop, ctx, main);
  } else if (desktop.current_chat) {
    conversation_view(desktop, ctx, main, *desktop.current_chat);
  } else {
    home_page(desktop, ctx, main);
  }
  // 19-20.
  if (desktop.dialog == DialogKind::none && !s.call_offer) screen_share_window(desktop, ctx);
  // Read after the screens have run, so a dialog opened by a click in them is drawn in this same
  // frame.
  if (desktop.dialog == DialogKind::settings) {
    settings_window_step(desktop, ctx);
  } else if (desktop.dialog != DialogKind::none) {
    dialogs_window(desktop, ctx);
  }
  // 21-22.
  paint_toast(desktop, ctx);
  paint_muted_hint(desktop, ctx, rect);
  // 23.
  if (desktop.logout_requested) {
    (void)send_command(s.connection.outgoing, {{"t", "logout"}});
    // The desktop is left even if the command could not be queued.
    return true;
  }
  return false;
}

bool desktop_entry(DesktopState& desktop, GuiContext& ctx, Rect rect) {
  // Leaving the desktop skips the particles. Otherwise they are painted last, on the foreground
  // and clipped to rect.
  if (desktop_root(desktop, ctx, rect)) return true;
  const Theme& theme = active_theme(desktop);
  if (theme.particles) paint_particles(with_clip(foreground_painter(ctx), rect), rect, theme);
  return false;
}

bool desktop_background_step(DesktopState& desktop, GuiContext& ctx) {
  SessionState& s = desktop.session_state;
  // A hidden window may never see the key released, so the hold is ended here; otherwise a key
  // pressed before hiding could keep the microphone open.
  if (s.audio) set_push_to_talk_held(*s.audio, false);
  // With the window out of sight, no chat counts as looked at and, below, no video as visible.
  poll_server_messages(s, std::nullopt);
  update_overlay(desktop, ctx);
  if (s.last_notification) request_repaint(ctx);
  poll_background_jobs(desktop, ctx, false);
  return s.call_offer.has_value() || s.ended;
}

void pause_desktop_media(DesktopState& desktop) {
  SessionState& s = desktop.session_state;
  if (s.audio) {
    // Playback stops in the engine before reset_chat_media clears the state that describes it, the
    // same order as in stop_chat_media.
    stop_voice_playback(*s.audio);
    set_push_to_talk_held(*s.audio, false);
  }
  reset_chat_media(desktop);
  // The settings window's sound previews and microphone test stop with the
  // window hidden: nobody sees them run, and the test's 15 s are counted only
  // in drawn frames.
  if (desktop.settings_view) stop_audio_preview(*desktop.settings_view);
}

}  // namespace lumeko
