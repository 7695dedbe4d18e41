// The edit dialog: its rules, then its body.
#include "desktop/dialogs/edit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>

#include "e2e/e2e.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/field.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "records/text.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] rules

const Post* edited_post(const DesktopState& desktop) {
  const SessionState& s = desktop.session_state;
  if (!desktop.edit_target) return nullptr;
  const auto room = s.rooms.find(desktop.edit_target->chat);
  if (room == s.rooms.end()) return nullptr;
  // The revision is not compared here, unlike in delete_subject: edit_dialog_step needs to find
  // the post after its revision has changed in order to tell a confirmed save from another edit.
  // The pointer is into the room's page and holds only until that page changes.
  for (const Post& p : room->second.page)
    if (p.mid == desktop.edit_target->mid && p.name == s.user_name) return &p;
  return nullptr;
}

std::string trim_text(std::string_view text) {
  return std::string(strip_white_space(text));
}

EditText judge_edit_text(std::string_view text, const Post& post) {
  EditText t;
  t.trimmed = trim_text(text);
  t.count = count_chars(t.trimmed);
  // The limits apply to the trimmed text, so spaces around it do not count. Empty text is valid
  // only for a file message, whose caption may be removed; 2000 characters pass and 2001 do not.
  t.valid = t.count <= kMaxEditChars && (t.count > 0 || post.file.has_value());
  return t;
}

namespace {

// The caption of a file message is gone when its text is the file's name.
bool caption_gone(const std::string& trimmed, const Post& post) {
  // A file message without a caption carries the file's name as its text. With the text "a.pdf"
  // for the file "a.pdf" an empty field changes nothing, while with a real caption it is a change
  // that save_edit has to send.
  return trimmed.empty() && post.file && post.text == post.file->name;
}

bool text_unchanged(const std::string& trimmed, const Post& post) {
  return trimmed == post.text || caption_gone(trimmed, post);
}

}  // namespace

// This has to run before the rest of the body. When it returns false the target is set and its
// post is loaded at the revision the edit is based on, which edit_message_dialog relies on when it
// dereferences both.
bool edit_dialog_step(DesktopState& desktop) {
  if (!desktop.edit_target) return true;
  const Post* post = edited_post(desktop);
  if (!post) {
    show_status_toast(desktop, kEditGoneText);
    return true;
  }
  EditTarget& target = *desktop.edit_target;
  // A new revision means that some edit has arrived, and the text decides which. If "Hi" was saved
  // on revision 4 and revision 5 reads "Hi", the save counts as confirmed and the sound plays; any
  // other text means the message was changed elsewhere. The dialog closes in both cases, because
  // the target's revision is out of date.
  if (post->revision != target.revision) {
    const EditText t = judge_edit_text(target.text, *post);
    if (text_unchanged(t.trimmed, *post)) {
      play_event_sound(desktop.session_state, SoundKind::saving);
    } else {
      show_status_toast(desktop, kEditChangedText);
    }
    return true;
  }
  // Only a queued save sets sent_at. Clearing it unlocks the field and the save button, and the
  // typed text stays in the target for another try.
  if (target.sent_at && desktop.session_state.now() - *target.sent_at >
                            std::chrono::duration<double>(kEditConfirmSeconds)) {
    target.sent_at.reset();
    desktop.dialog_error = std::string(kEditUnconfirmedText);
  }
  return false;
}

EditStatus edit_status(const DesktopState& desktop, const Post& post) {
  const EditText t = judge_edit_text(desktop.edit_target ? desktop.edit_target->text : "", post);
  EditStatus status;
  status.danger = !t.valid;
  // An error from a save comes first, then the prompt for empty text, then the hint. A text that
  // is too long keeps the hint but turns the line to the danger colour, and the counter beside it
  // shows the excess.
  if (!desktop.dialog_error.empty()) {
    status.text = desktop.dialog_error;
  } else if (t.count == 0 && !t.valid) {
    status.text = std::string(kEditEmptyText);
  } else {
    status.text = std::string(post.file ? kEditCaptionHint : kEditKeysHint);
  }
  return status;
}

bool edit_save_allowed(const DesktopState& desktop, const Post& post) {
  // While a save waits for its confirmation no second one can be sent.
  if (!desktop.edit_target || desktop.edit_target->sent_at) return false;
  return judge_edit_text(desktop.edit_target->text, post).valid;
}

bool save_edit(DesktopState& desktop) {
  const Post* post = edited_post(desktop);
  if (!post) return true;
  if (!edit_save_allowed(desktop, *post)) return false;
  SessionState& s = desktop.session_state;
  EditTarget& target = *desktop.edit_target;
  const EditText t = judge_edit_text(target.text, *post);
  // Nothing is sent for an unchanged text, and the dialog closes at once. Sending it would start a
  // wait for a copy that brings nothing new.
  if (text_unchanged(t.trimmed, *post)) return true;
  // Empty text has passed edit_save_allowed only if the post has a file, so its name can be read
  // here. It becomes the message's text, the form caption_gone recognises.
  const std::string text = t.trimmed.empty() ? post->file->name : t.trimmed;
  // The room is known to exist, since edited_post found the post through the same key.
  const Room& room = s.rooms.at(target.chat);
  // The text is sealed for the revision the edit will create, while the request names the one it
  // is based on: an edit of revision 4 is sealed for 5 and sent with 4. At the largest value the
  // number stays put, as adding one would wrap to zero.
  const std::uint64_t next = target.revision == std::numeric_limits<std::uint64_t>::max()
                                 ? target.revision
                                 : target.revision + 1;
  auto sealed = e2e::seal_text(s.identity, room.members, target.chat.room, post->ch,
                               e2e::EditRef{target.mid, next}, text);
  // A text that could not be sealed is not sent; the error goes to the line under the field and
  // the user can try again.
  if (!sealed) {
    desktop.dialog_error = sealed.error();
    return false;
  }
  if (send_command(s.connection.outgoing, {{"t", "edit"},
                                           {"room", target.chat.room},
                                           {"mid", target.mid},
                                           {"text", *sealed},
                                           {"revision", target.revision}})) {
    // This locks the field and starts the wait that edit_dialog_step measures on the same clock.
    // If the command was not queued, sent_at stays empty and the user can save again at once.
    target.sent_at = s.now();
    desktop.dialog_error.clear();
  } else {
    desktop.dialog_error = std::string(kEditNotQueuedText);
  }
  // A queued save does not close the dialog; edit_dialog_step does that in a later frame, when the
  // new revision is there.
  return false;
}

// [SECTION] body

namespace {

// Takes the key's press out of this frame's input, so that no widget after
// this sees it.
void swallow_key(ImGuiKey key) {
  ImGuiKeyData* data = ImGui::GetKeyData(key);
  if (!data->Down) return;
  // ImGui treats a key as pressed only while it is down, and a duration of -1 is its mark for a
  // key that is up.
  data->Down = false;
  data->DownDuration = -1;
}

}  // namespace

bool edit_message_dialog(DesktopState& desktop, GuiContext& ctx, Rect content) {
  if (edit_dialog_step(desktop)) return true;
  // The post is copied, so the rest of the frame does not depend on a pointer into the room's
  // page.
  const Post post = *edited_post(desktop);
  EditTarget& target = *desktop.edit_target;
  const float x0 = content.left, y0 = content.top, x1 = content.right;
  const Painter p = window_painter(ctx);
  const WidgetId field_id = kit::widget_id("edit-body");

  // Enter saves and never reaches the field.
  bool save = false;
  // This has to come before text_entry, which would otherwise take Enter as a line break. The keys
  // are taken only while the field is active, so Enter elsewhere in the dialog keeps its usual
  // effect.
  if (ImGui::GetActiveID() == field_id) {
    const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                       ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
    const bool ctrl = ImGui::GetIO().KeyCtrl || ImGui::GetIO().KeySuper;
    // Enter with Ctrl or Super held does not save, but it is swallowed all the same.
    if (enter && !ctrl && edit_save_allowed(desktop, post)) save = true;
    swallow_key(ImGuiKey_Enter);
    swallow_key(ImGuiKey_KeypadEnter);
  }

  const Rect box{x0, y0 + 47, x1, y0 + 176};
  const bool over_box =
      ImGui::IsMouseHoveringRect(ImVec2(box.left, box.top), ImVec2(box.right, box.bottom));
  const float a = animate_bool(ctx, kit::derived_id(field_id, "edit-box"),
                               over_box || ImGui::GetActiveID() == field_id);
  fill_rect(p, box, 15, panel_color());
  stroke_rect_inside(p, box, 15, {1, mix(divider_color(), accent_color(), 0.8f * a)});

  const Rect field{box.left + 12, box.top + 12, box.right - 12, box.bottom - 12};
  // The dialog opens with the caret after the text, where an edit goes on.
  const bool opening = desktop.focus_request;
  if (desktop.focus_request) {
    focus_text_entry(ctx, field_id);
    desktop.focus_request = false;
  }
  TextEntryOptions options;
  options.font = text_font(16, false);
  options.hint_font = text_font(16, false);
  options.text_color = text_color();
  options.hint_color = muted_text_color();
  // One character more than the limit is let in, so that an overlong text shows as 2001 / 2000 in
  // the danger colour and blocks saving instead of being cut without notice.
  options.max_chars = kMaxEditChars + 1;
  options.multiline = true;
  options.rows = 4;
  options.catalogue_emoji = true;
  options.emoji_clip = field;
  const std::string_view hint = post.file ? "Подпись к файлу" : "Текст сообщения";
  if (target.sent_at) {
    // Locked while the save waits: the entry edits a copy that is dropped.
    std::string shown = target.text;
    (void)text_entry(ctx, field, field_id, shown, hint, options);
  } else {
    (void)text_entry(ctx, field, field_id, target.text, hint, options);
  }
  // The caret is set after the entry has run, when its editing state can be looked up. Cursor and
  // anchor are equal, so nothing is selected, and size() makes the position a byte offset at the
  // end.
  if (opening) {
    if (TextEditState* caret = text_entry_state(ctx, field_id))
      caret->cursor = caret->anchor = target.text.size();
  }

  // The status and the counter are judged after the entry, so they include what was typed in this
  // frame.
  const EditStatus status = edit_status(desktop, post);
  const Color line_color = status.danger ? danger_color() : muted_text_color();
  paint_label(p, {x0, y0 + 181, x1 - 96, y0 + 210}, status.text, 13, line_color, false);
  const EditText t = judge_edit_text(target.text, post);
  paint_text_centered(p, {x1 - 89, y0 + 181, x1, y0 + 210},
                      std::to_string(t.count) + " / " + std::to_string(kMaxEditChars), 13,
                      line_color, false);

  if (button(ctx, {x0, y0 + 228, x0 + 139, y0 + 273}, "cancel-edit", "Отмена", "", false))
    return true;
  const Rect save_rect{x0 + 150, y0 + 228, x1, y0 + 273};
  if (edit_save_allowed(desktop, post)) {
    // The result is added to the flag, so a save asked for by Enter is kept when the button itself
    // is not clicked.
    save |= button(ctx, save_rect, "save-edit", "Сохранить", "tick", true);
  } else {
    // The locked button is only painted and senses no clicks.
    fill_rect(p, save_rect, 14, panel_color());
    paint_text_centered(p, save_rect, target.sent_at ? "Сохраняем…" : "Сохранить", 15,
                        muted_text_color(), true);
    // A waiting save unlocks by the clock alone.
    if (target.sent_at) request_repaint_after(ctx, 0.25);
  }
  // The save runs after everything is drawn. save_edit judges the text again, because Enter was
  // checked before the entry handled this frame's typing.
  if (save) return save_edit(desktop);
  return false;
}

}  // namespace lumeko
