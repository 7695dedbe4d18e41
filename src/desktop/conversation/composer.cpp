// The composer: lower sections of the conversation pane and the send path.
//
// Index of this file:
// - [SECTION] decisions
// - [SECTION] send path
// - [SECTION] drawing
#include "desktop/conversation/composer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "audio/recording.h"
#include "desktop/conversation/history.h"
#include "desktop/conversation/jobs.h"
#include "desktop/conversation/voice_note.h"
#include "e2e/e2e.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/field.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "media/ffmpeg.h"
#include "net/wire.h"
#include "records/text.h"
#include "records/user_name.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] decisions

namespace {

// The newest unfiltered page is not the one on screen.
bool away_from_latest(const Room& room) {
  return room.newer || room.files_only || !room.history_query.empty();
}

// After a send from a search, a gallery or an older page: the search row
// closes, the gallery with its tab and the query are reset, and the newest
// page comes.
void back_to_latest(DesktopState& desktop, const ChatTarget& chat) {
  desktop.search_open = false;
  jump_to_latest(desktop, chat);
}

}  // namespace

// Gives the text shown in place of the composer, or nothing when the user may write. send_draft
// asks it too, so the same rule guards the drawing and the sending.
std::optional<std::string_view> read_only_notice(const SessionState& session, const Room& room) {
  const bool quiet =
      std::find(room.quiet.begin(), room.quiet.end(), session.user_name) != room.quiet.end();
  const bool announcements = std::find(room.announcements.begin(), room.announcements.end(),
                                       room.channel) != room.announcements.end();
  // Being listed as quiet silences a manager too, while an announcement channel is closed just to
  // those who do not manage the room.
  if (quiet || (!room.manager && announcements)) return kReadOnlyText;
  if (room.restricted) return kRestrictedText;
  return std::nullopt;
}

// The cases go by precedence: an attachment still being prepared, then one that is ready and turns
// the draft into its caption, then the plain prompt.
std::string draft_hint(const DesktopState& desktop, const ChatTarget& chat, const Room& room) {
  if (desktop.paste_job) return "Подготовка вложения…";
  if (desktop.attachment) return "Подпись к файлу";
  if (chat.group) {
    // A channel number past the list (the list is being replaced) names no channel.
    if (room.channel < room.channels.size()) return "Написать в #" + room.channels[room.channel];
    return "Написать сообщение…";
  }
  return "Написать сообщение…";
}

std::optional<TransferRow> transfer_row(const DesktopState& desktop, const Room& room,
                                        std::string_view room_id) {
  (void)room;
  if (desktop.transfer) {
    const TransferJob& job = *desktop.transfer;
    // A transfer of another room hides the row here altogether, even if an attachment is pending.
    if (job.room != room_id) return std::nullopt;
    // The total is raised to at least 1 so that an empty file does not divide by zero. With 1 of 4
    // bytes done, f is 0.25 and the text reads 25 %.
    const double f = double(job.done->load()) / double(std::max<std::uint64_t>(job.total, 1));
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.0f", f * 100);
    return TransferRow{job.file_name,
                       std::string(job.upload ? "Отправка" : "Загрузка") + "  ·  " + percent + " %",
                       float(std::clamp(f, 0.0, 1.0))};
  }
  if (!desktop.attachment) return std::nullopt;
  const auto source = upload_source_name(*desktop.attachment);
  if (!source) return std::nullopt;
  TransferRow row;
  // The pending attachment is not among picked_files, hence the + 1: four waiting files are
  // announced as five, followed by the name of the current one.
  row.title = desktop.picked_files.empty()
                  ? source->name
                  : std::to_string(desktop.picked_files.size() + 1) + " файлов · " + source->name;
  // A voice note shows its length and other attachments their size. Progress stays unset, so no
  // bar is drawn before the upload runs.
  row.subtitle =
      desktop.attachment->kind == DraftAttachment::Kind::voice_note
          ? format_duration_ms(desktop.attachment->voice_ms) + "  ·  Прослушать перед отправкой"
          : format_file_size(source->size) + "  ·  Готов к отправке";
  return row;
}

// The result holds the silent flag: true for a silent send, false for a normal one, nothing for no
// send. Callers must therefore test whether it has a value before they read it.
std::optional<bool> send_trigger(const SendInputs& in) {
  const bool free = !in.dialog_open && !in.call_offer;
  // The secondary click is tested first, so it wins when several triggers fall in one frame. An
  // open dialog or a call offer blocks it, as it blocks Enter.
  if (free && in.secondary_click_in_send && in.pointer_over_send) return true;
  if (in.send_clicked) return false;
  // Enter counts just when the draft field gave up its focus in this frame; pressed elsewhere, it
  // sends nothing.
  if (free && in.field_gave_up_focus && in.enter_pressed) return false;
  return std::nullopt;
}

// The text must come sealed already, as it is put into the message unchanged.
nlohmann::json chat_request(std::string_view room_id, std::uint64_t channel,
                            std::string_view sealed_text, const std::optional<Quote>& reply,
                            bool silent) {
  return {{"t", "chat"},   {"silent", silent},    {"room", room_id},
          {"ch", channel}, {"text", sealed_text}, {"reply", e2e::outgoing_reply(reply)}};
}

// [SECTION] send path

SendResult send_draft(DesktopState& desktop, const ChatTarget& chat, bool silent) {
  // Sending now would let the text go without the attachment that is still being prepared.
  if (desktop.paste_job) return SendResult::waiting;
  SessionState& s = desktop.session_state;
  Room* room = find_room(s, chat);
  if (!room || read_only_notice(s, *room)) return SendResult::nothing;
  // A trimmed copy is sent while the draft itself stays as typed until the send is accepted. A
  // draft of white space alone counts as empty.
  const std::string text(strip_white_space(room->draft));
  if (!desktop.attachment && text.empty()) return SendResult::nothing;

  // Starts as a successful empty string, so an attachment without a caption skips the sealing and
  // *sealed can still be read below.
  Result<std::string> sealed = std::string();
  if (!text.empty()) {
    // Sealed for the room's present members and the channel on screen. A failure returns before
    // anything is cleared, so draft, reply and attachment remain for another try.
    sealed =
        e2e::seal_text(s.identity, room->members, chat.room, room->channel, std::nullopt, text);
    if (!sealed) {
      show_status_toast(desktop, sealed.error());
      return SendResult::sealing_failed;
    }
  }

  if (desktop.attachment) {
    // One transfer at a time: a running download or upload is never cut short
    // by the next one.
    if (desktop.transfer) {
      show_status_toast(desktop, kTransferBusyText);
      return SendResult::upload_refused;
    }
    UploadRequest request;
    request.auth = transfer_auth(s);
    request.room = chat.room;
    request.channel = room->channel;
    // The attachment is copied, not moved, because start_upload may refuse and the user must then
    // still have it.
    request.source = *desktop.attachment;
    request.caption = *sealed;
    request.reply = room->reply_to;
    request.silent = silent;
    Result<TransferJob> job = desktop.files.start_upload(std::move(request));
    if (!job) {
      show_status_toast(desktop, job.error());
      return SendResult::upload_refused;
    }
    desktop.batch = std::pair{room->channel, silent};
    // Playback stops first, since the clip being played may be the very voice note that is handed
    // over on the next line.
    reset_chat_media(desktop);
    job->attachment = std::move(desktop.attachment);
    // Copied into the job before the room's reply is cleared below.
    job->reply_to = room->reply_to;
    // An optional that was moved from still has a value; without the reset the emptied attachment
    // would still count as pending.
    desktop.attachment.reset();
    room->draft.clear();
    room->reply_to.reset();
    desktop.transfer = std::move(*job);
    // The job's request carries the sealed caption, so the plain text is kept separately here.
    desktop.transfer_caption = text;
    // Comes last, when the draft and reply are already cleared, and only if the newest page is not
    // on screen.
    if (away_from_latest(*room)) back_to_latest(desktop, chat);
    return SendResult::upload_started;
  }

  if (!send_command(s.connection.outgoing,
                    chat_request(chat.room, room->channel, *sealed, room->reply_to, silent))) {
    // The draft stays for another try, and the user learns that it did not go.
    show_status_toast(desktop, e2e::kSendFailed);
    return SendResult::text_not_queued;
  }
  // Cleared only after the command was queued; the failure branch above leaves both the draft and
  // the reply in place.
  room->draft.clear();
  room->reply_to.reset();
  if (away_from_latest(*room)) back_to_latest(desktop, chat);
  return SendResult::text_sent;
}

// [SECTION] drawing

namespace {

// The transfer row from y0; its leading element follows the pending attachment.
void draw_transfer_row(DesktopState& desktop, GuiContext& ctx, const TransferRow& row, float Lc,
                       float Rc, float y0) {
  const Painter p = window_painter(ctx);
  fill_rect(p, {Lc, y0, Rc, y0 + kTransferRow}, 15, panel_color());
  const DraftAttachment* a = desktop.attachment ? &*desktop.attachment : nullptr;
  if (a && a->kind == DraftAttachment::Kind::voice_note) {
    // The name "draft" marks the pending note as the clip being played and must match the one
    // given to play_voice_note below.
    const bool playing = desktop.chat_media.playing_clip == std::string("draft");
    if (icon_button(ctx, {Lc + 5, y0 + 7, Lc + 45, y0 + 47}, "listen-note",
                    playing ? "stop" : "play", "Прослушать запись", accent_color())) {
      if (playing) {
        reset_chat_media(desktop);
      } else {
        // Ends whatever else is playing before the note starts.
        reset_chat_media(desktop);
        play_voice_note(desktop, desktop.attachment->bytes, desktop.attachment->voice_ms, "draft");
      }
    }
  } else if (!(a && a->kind == DraftAttachment::Kind::named_bytes && !a->preview.empty() &&
               paint_cover_image(p, {Lc + 6, y0 + 8, Lc + 44, y0 + 46}, a->preview, false, 9))) {
    // Also the fallback when the attachment has a preview but paint_cover_image returns false.
    paint_icon(p, Lc + 25, y0 + kTransferRow / 2, "file", 23, accent_color());
  }
  paint_label(p, {Lc + 48, y0 + 4, Rc - 60, y0 + 28}, row.title, 14, text_color(), true);
  paint_text_at(p, {Lc + 48, y0 + 37}, row.subtitle, 12, muted_text_color(), false);
  if (row.progress) {
    const float W = Rc - Lc;
    // The bar runs between margins of 12: in a row 424 wide, half the progress fills 0.5 * 400 =
    // 200.
    fill_rect(p, {Lc + 12, y0 + 51, Lc + 12 + *row.progress * (W - 24), y0 + 54}, 2,
              accent_color());
  }
  if (icon_button(ctx, {Rc - 44, y0 + 9, Rc - 8, y0 + 45}, "cancel-file", "x", "Отменить",
                  muted_text_color())) {
    // Cancelling gives up the whole batch: playback, the files still waiting, the running transfer
    // and the pending attachment. Were picked_files kept, the row of the next attachment would
    // count them in.
    reset_chat_media(desktop);
    desktop.picked_files.clear();
    desktop.transfer.reset();
    desktop.attachment.reset();
  }
}

// The caller must have checked that reply_to is set, because it is read here without a test. The
// cancel button resets it at the end, after the labels have used it.
void draw_reply_strip(GuiContext& ctx, Room& room, float Lc, float Rc, float yr) {
  const Painter p = window_painter(ctx);
  fill_rect(p, {Lc, yr, Rc, yr + kReplyStrip}, 12, panel_color());
  fill_rect(p, {Lc + 10, yr + 8, Lc + 13, yr + 42}, 2, accent_color());
  paint_label(p, {Lc + 22, yr + 4, Rc - 52, yr + 24}, "Ответ для @" + room.reply_to->name, 13,
              accent_color(), true);
  paint_label(p, {Lc + 22, yr + 23, Rc - 52, yr + 44}, room.reply_to->text, 14,
              secondary_text_color(), false);
  if (icon_button(ctx, {Rc - 42, yr + 7, Rc - 6, yr + 43}, "cancel-reply", "x", "Отменить ответ",
                  muted_text_color()))
    room.reply_to.reset();
}

void open_emoji_dialog(DesktopState& desktop) {
  // With a reaction target left over from earlier, the picker would not be meant for the draft.
  desktop.picker.reaction_target.reset();
  // Has to be the same id as that of the text field in draw_composer_box.
  desktop.picker.insert_field = kit::widget_id("draft");
  open_dialog(desktop, DialogKind::emoji);
}

void draw_composer_box(DesktopState& desktop, GuiContext& ctx, const ChatTarget& chat, Room& room,
                       float Lc, float Rc, float T) {
  const Painter p = window_painter(ctx);
  const Rect box{Lc, T + 7, Rc, T + 64};
  const float M = box.center().y;
  const WidgetId draft_id = kit::widget_id("draft");
  // The flag keeps the hover alive while the draft field is the active item, which would otherwise
  // block it.
  const bool pointer_in_box =
      ImGui::IsMouseHoveringRect(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom)) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const bool draft_focused = kit::active_id() == draft_id;
  // Moves between 0 and 1 and drives both blends below: at most 12 % tint in the fill and 43 %
  // accent in the border.
  const float t =
      animate_bool(ctx, kit::derived_id(draft_id, "composer-box"), pointer_in_box || draft_focused);
  fill_rect(p, box, 18, mix(panel_color(), accent_tint_color(), 0.12f * t));
  stroke_rect_inside(p, box, 18, {1, mix(divider_color(), accent_color(), 0.43f * t)});
  line_segment(p, {Lc + 53, M - 12}, {Lc + 53, M + 12}, {1, divider_color()});

  // The recording row takes the place of the whole box. Returning here means that neither the
  // field nor the send button exists during a recording, so nothing can trigger a send.
  if (desktop.chat_media.recorder) {
    (void)recording_row(desktop, ctx, box);
    return;
  }
  recorder_button(desktop, ctx, box);

  if (icon_button(ctx, {Lc + 8, T + 16, Lc + 46, T + 54}, "attach", "attach",
                  "Файл до 25 МБ  ·  Ctrl+V для скриншота", muted_text_color()))
    open_file_dialog(desktop, chat);
  if (icon_button(ctx, {Rc - 94, T + 16, Rc - 56, T + 54}, "smile", "smile", "Эмодзи и стикеры",
                  muted_text_color()))
    open_emoji_dialog(desktop);

  // Read after the attach and emoji buttons, so that a dialog they have just opened already
  // counts.
  const bool dialog_open = desktop.dialog != DialogKind::none;
  // The request stays set while a dialog is open and is met in the first frame after it closes.
  if (!dialog_open && desktop.focus_request) {
    focus_text_entry(ctx, draft_id);
    desktop.focus_request = false;
  }
  const std::string hint = draft_hint(desktop, chat, room);
  const FieldResponse field =
      text_field(ctx, {Lc + 55, T + 14, Rc - 133, T + 57}, "draft", room.draft, hint, "", false);
  // Pasting is for the draft: allowed when its field has the focus or has just lost it, or when no
  // other text input wants the keyboard.
  desktop.paste_allowed =
      window_focused(ctx) && (field.has_focus || field.lost_focus || !ImGui::GetIO().WantTextInput);

  const Rect send{Rc - 49, T + 15, Rc - 8, T + 56};
  const bool clicked = button(ctx, send, "send", "", "send", true);
  // Tested apart from the button, whose result reports a click but not the hover that the tip and
  // the secondary click need.
  const bool over_send =
      ImGui::IsMouseHoveringRect(ImVec2(send.left, send.top), ImVec2(send.right, send.bottom)) &&
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  if (over_send) {
    ImGui::PushID("send-tip");
    kit::tooltip(kSendTip);
    ImGui::PopID();
  }

  SendInputs in;
  in.dialog_open = dialog_open;
  in.call_offer = desktop.session_state.call_offer.has_value();
  // Enter may show up as a submit or as a loss of focus, so both count; send_trigger tells them
  // from a click elsewhere by the key.
  in.field_gave_up_focus = field.lost_focus || field.submitted;
  // The false turns key repeat off, so holding Enter does not send again and again.
  in.enter_pressed = ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                     ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
  in.secondary_click_in_send = ImGui::IsMouseClicked(ImGuiMouseButton_Right) && over_send;
  in.pointer_over_send = over_send;
  in.send_clicked = clicked;
  const std::optional<bool> silent = send_trigger(in);
  if (!silent) return;
  const SendResult result = send_draft(desktop, chat, *silent);
  // The focus returns after failures as well, so the user can go on typing or try again at once.
  // When there was nothing to send it is left alone.
  if (result != SendResult::nothing) focus_text_entry(ctx, draft_id);
}

}  // namespace

// Stacks the sections upwards from the bottom of the pane: composer band, transfer row, reply
// strip. The result is the y of the topmost one, and without a room it is the pane's bottom, so no
// height is taken.
float conversation_lower_sections(DesktopState& desktop, GuiContext& ctx, Rect pane,
                                  const ChatTarget& chat) {
  SessionState& s = desktop.session_state;
  Room* room = find_room(s, chat);
  if (!room) return pane.bottom;
  const float Lc = pane.left + 24, Rc = pane.right - 24;
  const float T = pane.bottom - kComposerBand;
  float top = T;

  if (const auto row = transfer_row(desktop, *room, chat.room)) {
    // Leaves 4 between the row and the composer band; another 4 is kept free above it.
    const float y0 = T - (kTransferRow + 4);
    draw_transfer_row(desktop, ctx, *row, Lc, Rc, y0);
    top = y0 - 4;
  }
  // The row's buttons may have changed the room's state; look again.
  room = find_room(s, chat);
  if (!room) return top;
  if (room->reply_to) {
    const float yr = top - (kReplyStrip + kReplyGap);
    draw_reply_strip(ctx, *room, Lc, Rc, yr);
    top = yr;
  }

  // The notice replaces just the composer box. A transfer row or reply strip drawn above it stays,
  // and so does the height they took.
  if (const auto notice = read_only_notice(s, *room)) {
    paint_text_centered(window_painter(ctx), {Lc, T + 8, Rc, T + 60}, *notice, 15,
                        muted_text_color(), true);
    return top;
  }
  draw_composer_box(desktop, ctx, chat, *room, Lc, Rc, T);
  return top;
}

}  // namespace lumeko
