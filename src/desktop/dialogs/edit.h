// The edit dialog: changes the text of one of the user's own messages (or the
// caption of an own file message), sends it sealed as an "edit" request and
// stays open, with its field locked, until the server's copy comes back with
// a new revision. Without that copy within 8 seconds the user may save again.
//
// The rules are free functions on the desktop state, so that the state
// machine can be driven without a window under the session's clock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

inline constexpr std::size_t kMaxEditChars = 2000;
inline constexpr double kEditConfirmSeconds = 8;
inline constexpr std::string_view kEditGoneText = "Сообщение уже недоступно";
inline constexpr std::string_view kEditChangedText = "Сообщение уже изменено. Откройте его заново";
inline constexpr std::string_view kEditUnconfirmedText = "Нет подтверждения. Повторите сохранение";
inline constexpr std::string_view kEditNotQueuedText = "Не удалось отправить изменения";
inline constexpr std::string_view kEditEmptyText = "Введите текст сообщения";
inline constexpr std::string_view kEditCaptionHint = "Можно убрать подпись к файлу";
// Every Enter saves, so the hint says that (a line break comes only by pasting).
inline constexpr std::string_view kEditKeysHint = "Enter — сохранить изменения";

// The loaded post of the target's room with the target's id, written by the
// user; none when the room or the post is gone.
const Post* edited_post(const DesktopState& desktop);

// Text with white space removed at both ends.
std::string trim_text(std::string_view text);

// The field's text as the dialog judges it.
struct EditText {
  std::string trimmed;
  std::size_t count = 0;  // characters of `trimmed`
  bool valid = false;     // 1..2000 characters, or none for a file message
};
EditText judge_edit_text(std::string_view text, const Post& post);

// The checks of every frame before anything is drawn: the server's copy came
// back (sound 9), was changed elsewhere or is gone (a toast), or the wait for
// it ran out (the field unlocks with an error line). True when the dialog is
// to close.
bool edit_dialog_step(DesktopState& desktop);

// The line under the field and whether it is in the danger colour.
struct EditStatus {
  std::string text;
  bool danger = false;
};
EditStatus edit_status(const DesktopState& desktop, const Post& post);

// Whether the save button is live: the text is valid and no save waits.
bool edit_save_allowed(const DesktopState& desktop, const Post& post);

// "Сохранить" or Enter: an unchanged text closes without sending; otherwise
// the text is sealed with the edit header (revision + 1) and queued as
// {"t":"edit"} with the revision it is based on. True when the dialog closes.
bool save_edit(DesktopState& desktop);

// The body of kind 8 over the whole content area; true when it is to close.
bool edit_message_dialog(DesktopState& desktop, GuiContext& ctx, Rect content);

}  // namespace lumeko
