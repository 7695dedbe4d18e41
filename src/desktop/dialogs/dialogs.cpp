// The dialogs window.
//
// Index of this file:
// - [SECTION] dialog kinds
// - [SECTION] the modal
// - [SECTION] kind 10: friend request
#include "desktop/dialogs/dialogs.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/recording.h"
#include "desktop/dialogs/bodies.h"
#include "gui/modal.h"
#include "gui/paint.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "overlay/overlay.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// The bounds win over the screen: with a lower bound of 360, a width of 310 gives 360, so a dialog
// can come out larger than a very small screen leaves room for.
float clamp_to(float v, float lo, float hi) {
  return std::min(hi, std::max(lo, v));
}

struct KindInfo {
  const char* title;
  float width, height;  // the fixed content size; 0: computed
};

// The rows are found by the numeric value of DialogKind, so their order has to follow the enum,
// and a new kind needs its row at the matching place. A missing row would still compile, but would
// leave a null title for dialog_title to turn into a string.
constexpr std::array<KindInfo, kDialogKinds> kKinds = {{
    {"Новый чат", 401, 222},
    {"Вступить в группу", 401, 222},
    {"Создать группу", 401, 222},
    {"", 0, 0},  // the settings window
    {"Профиль", 401, 378},
    {"Громкость участника", 401, 254},
    {"Новый канал", 401, 222},
    {"О чате", 401, 0},
    {"Изменить сообщение", 401, 274},
    {"Удалить сообщение у всех?", 401, 206},
    {"Запрос в друзья", 401, 196},
    {"Выбрать для чата", 0, 0},
    {"Подтвердите действие", 401, 172},
    {"Демонстрация экрана", 401, 292},
    {"Переслать в чат", 401, 355},
    {"Изображение", 0, 0},
    {"Управление группой", 401, 0},
    {"Избранное", 401, 0},
    {"Что нового?", 401, 454},
    {"Знакомство с Lumeko", 401, 398},
}};

// This does not check the range; callers compare the result with kDialogKinds before they index
// the table.
std::size_t index_of(DialogKind kind) {
  return static_cast<std::size_t>(kind);
}

}  // namespace

// [SECTION] dialog kinds

std::string dialog_title(const DesktopState& desktop, DialogKind kind) {
  // A kind without a row gets an empty title. The check comes first because the last line indexes
  // the table directly.
  if (index_of(kind) >= kDialogKinds) return {};
  if (kind == DialogKind::chat_details && desktop.current_chat && desktop.current_chat->group)
    return "О группе";
  if (kind == DialogKind::emoji && desktop.picker.reaction_target) return "Добавить реакцию";
  return kKinds[index_of(kind)].title;
}

// Sizes that depend on the screen or on state are worked out in the switch, and the remaining
// kinds take their fixed size from kKinds. The result leaves out the modal's margins, which
// dialogs_window adds.
Vec2 dialog_content_size(const DesktopState& desktop, DialogKind kind, Vec2 screen) {
  const float W = screen.x, H = screen.y;
  const SessionState& s = desktop.session_state;
  switch (kind) {
    case DialogKind::profile: {
      // The profile is 81 points taller while the shown user has an activity. This is judged every
      // frame, so the dialog grows or shrinks as the activity starts or ends.
      const bool playing =
          desktop.profile_target && s.member_activities.contains(*desktop.profile_target);
      return {401, playing ? 459.0f : 378.0f};
    }
    case DialogKind::chat_details: {
      std::size_t m = 0;
      if (desktop.current_chat) {
        auto it = s.rooms.find(*desktop.current_chat);
        if (it != s.rooms.end()) m = it->second.members.size();
      }
      // Between one and five member rows of 68 points are shown, as many as the height allows. At
      // H = 600, 248 / 68 rounds down to 3, so ten members give 248 + 3 * 68 = 452. Below H = 352
      // the quotient is negative and the clamp still gives one row.
      const int r = std::clamp(int(std::floor((H - 352) / 68)), 1, 5);
      // One row is kept even when the room is not found or has no members.
      const int n = std::max(1, std::min(int(m), r));
      return {401, 248.0f + 68.0f * float(n)};
    }
    case DialogKind::emoji:
      return {clamp_to(W - 90, 360, 504), clamp_to(H - 104, 345, 552)};
    case DialogKind::image_viewer:
      return {clamp_to(W - 110, 480, 1050), clamp_to(H - 110, 310, 760)};
    case DialogKind::group_admin:
      return {401, clamp_to(H - 110, 380, 640)};
    case DialogKind::favourites:
      return {401, clamp_to(H - 124, 280, 570)};
    default:
      break;
  }
  if (index_of(kind) >= kDialogKinds) return {};
  return {kKinds[index_of(kind)].width, kKinds[index_of(kind)].height};
}

float dialog_opacity(double seconds, bool animation) {
  if (!animation) return 1;
  // The clamp keeps t within 0 and 1, so times before the opening give 0 and times past the fade
  // give full opacity. The cubic curve starts fast and settles slowly: halfway, at 0.07 s, the
  // opacity is already 1 - 0.125 = 0.875.
  const double t = std::clamp(seconds / kDialogFadeSeconds, 0.0, 1.0);
  return float(1 - std::pow(1 - t, 3));
}

// [SECTION] the modal

namespace {

// One name serves every kind, and begin_modal and close_modal have to use the same one to mean the
// same modal.
constexpr const char* kModalName = "##desktop-dialog";

}  // namespace

void settle_dialog_modal(const DesktopState& desktop, GuiContext& ctx) {
  // This is the counterpart of the early return in dialogs_window: for these two kinds that
  // function never reaches begin_modal or end_modal, so a modal left from an earlier frame has to
  // be dropped here.
  if (desktop.dialog != DialogKind::none && desktop.dialog != DialogKind::settings) return;
  close_modal(ctx, kModalName);
}

bool dialogs_window(DesktopState& desktop, GuiContext& ctx) {
  // The kind is read once, so the size, title and body of this frame agree even if the body
  // changes the state.
  const DialogKind kind = desktop.dialog;
  if (kind == DialogKind::none || kind == DialogKind::settings) return false;
  const Vec2 screen = screen_size(ctx);
  const Vec2 content = dialog_content_size(desktop, kind, screen);
  const bool animation = style(ctx).animation_time > 0;
  const float opacity = dialog_opacity(
      std::chrono::duration<double>(desktop.session_state.now() - desktop.dialog_opened_at).count(),
      animation);
  // Another frame is asked for until the fade is complete, so it does not depend on user input to
  // go on.
  if (opacity < 1) request_repaint(ctx);

  ModalLook look;
  // The margin is added on both sides: content of 401 by 222 makes a window of 449 by 270.
  look.size = {content.x + 2 * kDialogMargin, content.y + 2 * kDialogMargin};
  look.padding = {kDialogMargin, kDialogMargin};
  look.rounding = kDialogRadius;
  look.border = 1;
  // The window fades in over a backdrop that is whole from the first frame;
  // the fade is in the window's colours, since a window begun fully
  // transparent would not be drawn at all, nor its backdrop.
  look.fill = kit::fade(background_color(), opacity);
  look.stroke = kit::fade(divider_color(), opacity);
  look.backdrop = Color{0, 0, 0, kDialogBackdropAlpha};
  const ModalFrame frame = begin_modal(ctx, kModalName, look);
  // Nothing was begun here, so end_modal is skipped and the dialog stays open in the state.
  if (!frame.shown) return false;

  // Read before any widget is laid out, the cursor gives the content's top left corner inside the
  // padding.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const Rect area = Rect::from_size({origin.x, origin.y}, content);
  const float x0 = area.left, y0 = area.top, x1 = area.right;
  const Painter p = window_painter(ctx);
  paint_label(p, {x0, y0 + 14 - 16, x1 - 40, y0 + 14 + 16}, dialog_title(desktop, kind), 23,
              text_color(), true);
  bool close =
      icon_button(ctx, {x1 - 34, y0 - 3, x1, y0 + 31}, "close", "x", "Закрыть", muted_text_color());
  // Once the close button is clicked the body is not run, so no control in it can act in the frame
  // that closes the dialog.
  if (!close) {
    if (kind == DialogKind::friend_request) {
      close = friend_request_body(desktop, ctx, area);
    } else {
      Rect body = area;
      switch (kind) {
        case DialogKind::emoji:
        case DialogKind::forward:
        case DialogKind::image_viewer:
        case DialogKind::group_admin:
        case DialogKind::favourites:
        case DialogKind::whats_new:
        case DialogKind::tour:
          // These bodies get only the space below the title. The other kinds receive the whole
          // content area and leave the title's height free themselves, as edit_message_dialog does
          // by starting its box at y0 + 47.
          body.top = y0 + 47;
          break;
        default:
          break;
      }
      close = dialog_body(desktop, ctx, kind, body);
    }
  }
  // The backdrop and Escape count while this is the top-most modal and no
  // popup of the body (opened in an earlier frame) is open above it.
  if (!close && (frame.backdrop_clicked || frame.escape)) close = true;
  // Every path that got a shown frame ends it here, which is why the body reports closing through
  // a flag and not by leaving this function. The state's close rules run after the modal has
  // ended, and in one place for the button, the body, the backdrop and Escape.
  end_modal(ctx, frame, close);
  if (close) close_dialog(desktop);
  return close;
}

// [SECTION] kind 10: friend request

bool friend_request_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  SessionState& s = desktop.session_state;
  // The request can go away while the dialog is open; closing then also protects the reads of it
  // below.
  if (!s.pending_request) return true;
  const float x0 = content.left, y0 = content.top, x1 = content.right;
  const Painter p = window_painter(ctx);
  // The sender's own colour is used if the request carries one, else the accent colour.
  const Color name_color =
      s.pending_request->color ? to_color(*s.pending_request->color) : accent_color();
  paint_label(p, {x0, y0 + 66 - 14, x1, y0 + 66 + 14}, "@" + s.pending_request->name, 18,
              name_color, true);
  paint_label(p, {x0, y0 + 98 - 12, x1, y0 + 98 + 12}, "Хочет добавить вас в друзья и открыть чат",
              14, secondary_text_color(), false);
  if (button(ctx, {x0, y0 + 148, x0 + 192, y0 + 194}, "decline", "Отклонить", "", false))
    return true;  // the close rule declines
  if (button(ctx, {x0 + 207, y0 + 148, x0 + 401, y0 + 194}, "accept", "Принять", "tick", true)) {
    // An answer that could not be queued leaves the request waiting: the
    // dialog stays, so that closing it does not decline what was accepted.
    // The session's notice says why.
    return answer_request(s, true);
  }
  return false;
}

}  // namespace lumeko
