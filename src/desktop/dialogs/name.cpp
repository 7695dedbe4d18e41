// Kinds 0, 1, 2 and 6: one line of explanation, the name field, its error
// line and the submit button; submitting sends "find", "join", "create" or
// "channel" and closes.
#include <string>

#include "desktop/dialogs/bodies.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/field.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "records/text.h"
#include "records/user_name.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Draws a dialog with a single text field and turns what was typed into a request to find a user,
// join or create a group, or add a channel. name_dialog_body takes the texts for the kind from
// name_form and hands over to submit_name_dialog when the button is clicked or the field is
// submitted. The typed text and the error live in the desktop state, so they last from frame to
// frame. A true result closes the dialog; a name that fails validation keeps it open.
struct NameForm {
  const char* explanation;
  const char* hint;
  const char* icon;
  const char* button;
};

NameForm name_form(DialogKind kind) {
  switch (kind) {
    case DialogKind::new_chat:
      return {"Введите имя собеседника в Lumeko", "@имя", "user", "Написать"};
    case DialogKind::join_group:
      return {"Введите @имя группы или приглашение", "@группа", "server", "Войти"};
    case DialogKind::create_group:
      return {"Вступить по имени сможет любой пользователь Lumeko", "@группа", "server", "Создать"};
    // The new channel lands here, along with any kind not named above.
    default:
      return {"Канал увидят все участники группы.", "Например, игры", "hash", "Создать"};
  }
}

}  // namespace

bool submit_name_dialog(DesktopState& desktop, DialogKind kind) {
  SessionState& s = desktop.session_state;
  if (kind == DialogKind::new_channel) {
    if (!desktop.current_chat) return true;
    std::string_view name = strip_white_space(desktop.dialog_input);
    // A channel typed with its mark is sent without it: "##игры" becomes "игры".
    while (!name.empty() && name.front() == '#')
      name.remove_prefix(1);
    if (!send_command(s.connection.outgoing,
                      {{"t", "channel"}, {"room", desktop.current_chat->room}, {"name", name}}))
      show_status_toast(desktop, kRequestFailedText);
    return true;
  }
  // Both views point into dialog_input, which must stay unchanged until the request is built.
  std::string_view name = desktop.dialog_input;
  std::string_view invite;
  if (kind == DialogKind::join_group) {
    const std::string_view text = strip_white_space(desktop.dialog_input);
    // The first "#" splits the text: "@club#abc" gives the name "@club" and the invite "abc", and
    // "@club#a#b" the invite "a#b". Without one, the whole input is the name and the invite stays
    // empty.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
      name = text.substr(0, hash);
      invite = text.substr(hash + 1);
    }
  }
  const Result<std::string> valid = validate_user_name(name);
  if (!valid) {
    desktop.dialog_error = std::string(kNameLengthError);
    return false;
  }
  const char* t = kind == DialogKind::new_chat     ? "find"
                  : kind == DialogKind::join_group ? "join"
                                                   : "create";
  // The dialog closes either way; a request that was not queued says so.
  if (!send_command(s.connection.outgoing, {{"t", t}, {"name", *valid}, {"invite", invite}}))
    show_status_toast(desktop, kRequestFailedText);
  return true;
}

bool name_dialog_body(DesktopState& desktop, GuiContext& ctx, DialogKind kind, Rect content) {
  const NameForm form = name_form(kind);
  const float x0 = content.left, y0 = content.top, x1 = content.right;
  const Painter p = window_painter(ctx);
  paint_label(p, {x0, y0 + 59 - 12, x1, y0 + 59 + 12}, form.explanation, 15, secondary_text_color(),
              false);
  if (desktop.focus_request) {
    focus_text_entry(ctx, kit::widget_id("dialog-input"));
    desktop.focus_request = false;
  }
  const FieldResponse field = text_field(ctx, {x0, y0 + 84, x1, y0 + 131}, "dialog-input",
                                         desktop.dialog_input, form.hint, form.icon, false);
  // Painted before the submission below, so an error set in this frame shows in the next one.
  paint_label(p, {x0, y0 + 134, x1, y0 + 165}, desktop.dialog_error, 13, danger_color(), false);
  const bool clicked =
      button(ctx, {x0, y0 + 171, x1, y0 + 217}, "confirm", form.button, "right", true);
  if (clicked || field.submitted) return submit_name_dialog(desktop, kind);
  return false;
}

}  // namespace lumeko
