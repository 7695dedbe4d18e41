// The dialogs window that frames every modal dialog of the desktop, what
// opening and closing a dialog does, and the small desktop-wide operations the
// sidebar, the conversation view and the dialog bodies share: the status
// toast, reactions, switching the open chat, the chat's media and voice notes,
// and the caption painter of the incoming-call card.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/desktop.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

// [SECTION] dialog kinds

// The title of a kind; kind 7 and 11 depend on the desktop (open chat, reaction target).
std::string dialog_title(const DesktopState& desktop, DialogKind kind);
// The content area of a kind on a GUI screen of W by H points.
Vec2 dialog_content_size(const DesktopState& desktop, DialogKind kind, Vec2 screen);

// How a dialog was asked to close; every route runs the same close rules.
enum class CloseRoute : std::uint8_t { body, close_button, backdrop, escape };

// [SECTION] opening and closing

// Empties the input and its error line; kind 3 gets a fresh settings view;
// a different kind restarts the fade-in and plays sound 6; asks for focus.
void open_dialog(DesktopState& desktop, DialogKind kind);
// The close rules in their order: kind 18 and 19 record the version and save
// the settings (19 only the first time), kind 10 declines the request, then
// no dialog and the kind's targets cleared.
void close_dialog(DesktopState& desktop);

// Draws the open dialog in its modal for one frame (neither none nor 3) and
// applies the close rules when it closes; true when it closed this frame.
bool dialogs_window(DesktopState& desktop, GuiContext& ctx);
// Drops the modal when the dialog ended outside the window (a chat switch).
void settle_dialog_modal(const DesktopState& desktop);

// The modal's frame.
inline constexpr float kDialogMargin = 24, kDialogRadius = 20;
inline constexpr double kDialogFadeSeconds = 0.14;
inline constexpr std::uint8_t kDialogBackdropAlpha = 180;
// The content opacity `seconds` after the dialog opened.
float dialog_opacity(double seconds, bool animation);

// [SECTION] desktop helpers

void show_status_toast(DesktopState& desktop, std::string_view text);
// {"t":"react","room","mid","emoji"}; sound 6, or the toast when not queued.
void send_reaction(DesktopState& desktop, const ChatTarget& chat, std::string_view mid,
                   std::string_view emoji);
// The only way the open chat changes; a new chat resets what was bound to the old.
void open_chat(DesktopState& desktop, std::optional<ChatTarget> target);
void reset_chat_media(DesktopState& desktop);
// Plays a voice message file of the announced duration; a damaged file or a
// missing output gives a toast instead.
void play_voice_note(DesktopState& desktop, std::shared_ptr<const std::vector<std::uint8_t>> wav,
                     std::uint64_t ms, std::string mid);
void finish_voice_note(DesktopState& desktop);

// One line of a 16-point icon and a 14-point caption, centred as a group in
// the card's width at card.top + y.
void paint_card_caption(const Rect& card, float y, std::string_view caption, std::string_view icon,
                        Color color, bool bold);

// A request the dialog acted on could not be queued.
inline constexpr std::string_view kRequestFailedText = "Не удалось отправить запрос";
inline constexpr std::string_view kReactionFailedText = "Не удалось отправить реакцию";
// The version whose notes "Что нового?" shows.
inline constexpr std::string_view kNotesVersion = "1.0.4";

// [SECTION] dialog bodies drawn here

// Kind 10: the pending friend or chat request, answered with "Принять".
// True when the body asks to close.
bool friend_request_body(DesktopState& desktop, GuiContext& ctx, Rect content);

}  // namespace lumeko
