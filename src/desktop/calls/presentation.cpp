// The screen-share strip and the desktop's one screen share: who may start
// what, how a share ends, and how the watched screen is painted in the pane
// and in its viewer window.
#include "desktop/calls/presentation.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "desktop/dialogs/dialogs.h"
#include "gui/modal.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/focus.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/session.h"
#include "session/voice.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Keeps one optional share record in the desktop state and drives it from the frame loop. Starting
// fills the record and hands it a task; settling polls that task once per frame and decides
// between carrying on, waiting out a closed stream and ending. The strip, the pane and the viewer
// window read the same record, and its expanded flag says which of the last two paints the video.
// Each ending goes through one function that also undoes the side effects of starting.
constexpr const char* kViewerName = "screen-share-viewer";
constexpr float kViewerPadding = 18;  // points around the body

// The text it returns is not empty, so settling ends the share at the first poll, with a toast and
// no grace period.
class UnavailableTask final : public ScreenShareTask {
 public:
  std::optional<std::string> poll(ScreenShare&, bool) override {
    return std::string(kShareBrokenText);
  }
  void paint_frame(const Painter&, const Rect&) override {}
  std::shared_ptr<const ShareCells> cells() const override { return cells_; }

 private:
  // Kept non-null because the strip and the video badge dereference the share's cells without a
  // check.
  std::shared_ptr<const ShareCells> cells_ = std::make_shared<ShareCells>();
};

// Starting succeeds here and the failure shows up at the first poll, so the user gets a toast
// instead of a button that does nothing.
class UnavailableService final : public ScreenShareService {
 public:
  std::unique_ptr<ScreenShareTask> start(const TransferAuth&, const std::string&,
                                         const std::optional<std::string>&,
                                         std::optional<MonitorRect>,
                                         std::optional<std::uint8_t>) override {
    return std::make_unique<UnavailableTask>();
  }
  std::vector<MonitorRect> list_monitors() override { return {}; }
};

}  // namespace

std::shared_ptr<ScreenShareService> unavailable_screen_share() {
  return std::make_shared<UnavailableService>();
}

// The checks up to the service test change nothing, so a refusal there needs no undoing.
// Presenting needs a room with no presenter, watching needs one that has a presenter.
ShareStart start_room_share(DesktopState& desktop, const ChatTarget& chat, bool present,
                            GuiContext& ctx) {
  SessionState& s = desktop.session_state;
  if (!in_voice_room(s, chat)) return ShareStart::not_in_call;
  if (desktop.screen_share) return ShareStart::share_exists;
  const Room* room = find_room(s, chat);
  if (!room) return ShareStart::no_room;
  const std::optional<std::string> presenter = room->presenter;
  if (present && presenter) return ShareStart::someone_presents;
  if (!present && !presenter) return ShareStart::no_presenter;
  if (!desktop.screen_service) return ShareStart::no_task;
  // The overlay leaves the picture before the capture can see it.
  if (present) exclude_from_capture(desktop.overlay_state, true);
  // An absent presenter name tells the service to send the screen; a name tells it to watch that
  // person.
  std::unique_ptr<ScreenShareTask> task =
      desktop.screen_service->start(transfer_auth(s), chat.room, present ? std::nullopt : presenter,
                                    desktop.share_screen_choice, desktop.share_quality_choice);
  // The exclusion was set ahead of the start, so a failed start has to lift it again.
  if (!task) {
    if (present) exclude_from_capture(desktop.overlay_state, false);
    return ShareStart::no_task;
  }
  // Set only once a task exists, so a failed start leaves the flag alone.
  if (present) set_sharing_screen(s, true);
  ScreenShare share;
  share.room = chat.room;
  share.presenter = present ? std::nullopt : presenter;
  share.presenting = present;
  // A watched share opens in the viewer window, while one's own stays in the strip.
  share.expanded = !present;
  // Taken before the next line moves the task away.
  share.cells = task->cells();
  share.task = std::move(task);
  desktop.screen_share = std::move(share);
  play_event_sound(s, SoundKind::screen_share);
  request_repaint(ctx);
  return ShareStart::started;
}

// Destroys the task along with the record, so references into the share are dangling afterwards;
// callers copy what they still need first. The exclusion is lifted after the task is gone. Calling
// it with no share just clears the two flags.
void end_screen_share(DesktopState& desktop) {
  desktop.screen_share.reset();
  exclude_from_capture(desktop.overlay_state, false);
  set_sharing_screen(desktop.session_state, false);
}

std::string presenting_text(const ScreenShare& share) {
  if (!share_has_data(*share.cells)) return "Запускаем показ экрана…";
  return std::string("Вы показываете экран  ·  ") + std::string(quality_label(*share.cells));
}

// The tighter side sets the scale: 1000 by 900 gives min(62.5, 100) = 62.5, so the result is 1000
// by 562.5 with equal bars above and below.
Rect fit_16_9(const Rect& r) {
  const float s = std::min(r.width() / 16, r.height() / 9);
  return Rect::from_center(r.center(), {16 * s, 9 * s});
}

bool paint_share_video(DesktopState& desktop, GuiContext& ctx, const Rect& r, bool in_window) {
  if (!desktop.screen_share || desktop.screen_share->presenting) return false;
  ScreenShare& share = *desktop.screen_share;
  // The other place is painting the video, yet the result stays true so that the caller still
  // leaves the rectangle free.
  if (share.expanded != in_window) return true;
  const Rect i = r.shrink(8);
  const Painter p = with_clip(window_painter(ctx), r);
  fill_rect(p, i, 14, rgb(0, 0, 0));
  if (share.has_frame && share.task) {
    // The frame fills the whole rectangle, stretched if need be, unless fitting is on.
    share.task->paint_frame(p, desktop.video_fit ? fit_16_9(i) : i);
    const Rect badge = Rect::from_size({i.left + 10, i.top + 10}, {158, 29});
    fill_rect(p, badge, 10, Color{0, 0, 0, 170});
    const std::string figures = std::string(quality_label(*share.cells)) + "  ·  " +
                                std::to_string(int(std::lround(share.fps))) + " кадр/с";
    paint_text_centered(p, badge, figures, 13, rgb(255, 255, 255), true);
  } else {
    paint_text_centered(p, i, "Ожидание видеопотока…", 16, secondary_text_color(), true);
  }
  const kit::Sensed sensed = kit::sense_click(ctx, i, kit::widget_id("toggle-video"),
                                              CursorShape::Default, kit::Focusable::no);
  // A double click moves the video between pane and window; the change shows at the next paint, as
  // this one has already chosen its place.
  if (sensed.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
    share.expanded = !share.expanded;
  return true;
}

float screen_share_strip(DesktopState& desktop, GuiContext& ctx, Rect pane, const ChatTarget& chat,
                         float y) {
  SessionState& s = desktop.session_state;
  if (!in_voice_room(s, chat)) return 0;
  const Room* room = find_room(s, chat);
  if (!room) return 0;
  // With no share of our own the strip still appears when the room has a presenter, to offer
  // watching.
  if (!desktop.screen_share && !room->presenter) return 0;
  const float lc = pane.left + 24, rc = pane.right - 24;
  // At most one of these two is true; both are false when the strip only offers to watch. They are
  // copies, so they stay valid after a button ends the share.
  const bool presenting = desktop.screen_share && desktop.screen_share->presenting;
  const bool watching = desktop.screen_share && !presenting;
  const Color c = presenting ? danger_color() : accent_color();
  const Painter p = window_painter(ctx);
  fill_rect(p, {lc, y + 6, rc, y + 50}, 14, mix(background_color(), c, 0.12f));
  float dot = 4;
  if (active_theme(desktop).animation) {
    // The radius swings between 3 and 5 points about every 2.1 seconds, redrawn 30 times a second
    // only while the theme animates.
    dot = 4 + float(std::sin(3 * frame_time(ctx)));
    request_repaint_after(ctx, 1.0 / 30);
  }
  fill_circle(p, {lc + 19, y + 28}, dot, c);
  // Ends 11 points before the expand button, which starts at rc - 166, so long names stay clear of
  // the buttons.
  const Rect label{lc + 35, y + 6, rc - 177, y + 50};
  if (presenting) {
    paint_label(p, label, presenting_text(*desktop.screen_share), 14, c, true);
  } else if (room->presenter) {
    const TextRun runs[] = {
        {"@" + *room->presenter, user_color_by_name(room->cards, *room->presenter, c)},
        {std::string(kWatchingSuffix), c}};
    paint_text_runs(p, label, runs, 14);
  }
  if (watching && icon_button(ctx, Rect::from_size({rc - 166, y + 10}, {36, 36}), "expand",
                              "expand", "Развернуть", secondary_text_color()))
    desktop.screen_share->expanded = true;
  const Rect main = Rect::from_size({rc - 125, y + 11}, {119, 34});
  if (desktop.screen_share) {
    if (button(ctx, main, "stream-toggle", presenting ? "Остановить" : "Закрыть", "", false)) {
      end_screen_share(desktop);
      play_event_sound(s, SoundKind::leaving);
    }
  } else if (button(ctx, main, "stream-toggle", "Смотреть", "", true)) {
    start_room_share(desktop, chat, false, ctx);
  }
  return kShareStripHeight;
}

// The cases go in order: the share lost its room or presenter, its stream closed earlier, it has
// no task, and last the poll. The first case must precede the grace timer, because a presenter who
// leaves during the wait means a normal ending.
void settle_screen_share(DesktopState& desktop, bool video_visible) {
  if (!desktop.screen_share) return;
  SessionState& s = desktop.session_state;
  ScreenShare& share = *desktop.screen_share;
  const std::optional<ChatTarget>& chat = desktop.current_chat;
  // A share belongs to the open chat, so switching to another room ends it as surely as leaving
  // the call.
  bool gone = !chat || chat->room != share.room || !in_voice_room(s, *chat);
  if (!gone && !share.presenting) {
    const Room* room = find_room(s, *chat);
    // A different presenter also counts as gone: the task was started for the earlier name.
    gone = !room || !room->presenter || room->presenter != share.presenter;
  }
  if (gone) {
    // Read before ending the share, which destroys the record. The toast appears only if the
    // stream had closed first; leaving the chat or call with a live stream ends it silently.
    const bool closed_first = share.stream_closed_at.has_value();
    end_screen_share(desktop);
    if (closed_first) show_status_toast(desktop, kShareEndedText);
    return;
  }
  if (share.stream_closed_at) {
    // The presenter is still named: the stream was lost, not ended.
    if (s.now() - *share.stream_closed_at >= kStreamCloseGrace) {
      end_screen_share(desktop);
      show_status_toast(desktop, kShareBrokenText);
    }
    return;
  }
  if (!share.task) {
    end_screen_share(desktop);
    show_status_toast(desktop, kShareEndedText);
    return;
  }
  std::optional<std::string> final_text = share.task->poll(share, video_visible);
  if (!final_text) return;
  // An empty text from a watched stream says only that it closed, so the verdict waits for the
  // room's presenter field. One's own share has nothing to wait for and ends at once.
  if (final_text->empty() && !share.presenting) {
    share.stream_closed_at = s.now();
    share.task.reset();
    // Makes the video area show its waiting text during the grace period, since there is no task
    // left to paint.
    share.has_frame = false;
    return;
  }
  end_screen_share(desktop);
  show_status_toast(desktop, final_text->empty() ? kShareEndedText : *final_text);
}

void screen_share_viewer(DesktopState& desktop, GuiContext& ctx, const Rect& area) {
  if (!desktop.screen_share) return;
  const Instant now = desktop.session_state.now();
  const ImGuiIO& io = ImGui::GetIO();
  const bool activity = io.MouseDelta.x != 0 || io.MouseDelta.y != 0 || io.MouseWheel != 0 ||
                        io.MouseWheelH != 0 || ImGui::IsAnyMouseDown() ||
                        ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  // The first frame counts as activity, so the controls show on opening and the time is set before
  // it is read below.
  if (!desktop.viewer_active_at || activity) desktop.viewer_active_at = now;
  const bool pointer_known = ImGui::IsMousePosValid();
  const bool wanted =
      (pointer_known && io.MousePos.y < area.top + kViewerTopBand) ||
      std::chrono::duration<double>(now - *desktop.viewer_active_at).count() < kViewerControlsDelay;
  // The hiding delay runs out without any input event, so frames must keep coming for it to be
  // noticed.
  if (wanted) request_repaint_after(ctx, kViewerControlsRedraw);
  const float c = animate_bool(ctx, kit::widget_id("screen-share-viewer-controls"), wanted);
  Rect video = area;
  // At half fade the picture's top is 21.5 points down; the bottom edge stays put, so the video
  // area shrinks.
  video.top += kViewerHeaderDrop * c;
  paint_share_video(desktop, ctx, video, true);
  // A header this faint is skipped altogether, so its invisible buttons cannot be clicked.
  if (c <= 0.01f || !desktop.screen_share) return;
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * c);
  const Painter p = window_painter(ctx);
  const Color title = is_light_theme() ? rgb(0x1D, 0x28, 0x3D) : rgb(0xED, 0xF2, 0xFC);
  paint_text_at(p, {area.left + 16, area.top + 20}, kViewerTitle, 17, title, true);
  const float r = area.right;
  if (button(ctx, Rect::from_size({r - 405, area.top}, {144, 38}), "video-aspect",
             desktop.video_fit ? "Растянуть" : "Вписать 16:9", "", false))
    desktop.video_fit = !desktop.video_fit;
  // The share is checked again before its flag is written, since the record is optional.
  if (button(ctx, Rect::from_size({r - 248, area.top}, {125, 38}), "reduce", "Свернуть", "",
             false) &&
      desktop.screen_share)
    desktop.screen_share->expanded = false;
  if (button(ctx, Rect::from_size({r - 112, area.top}, {108, 38}), "close-video", "Закрыть", "x",
             false))
    end_screen_share(desktop);
  ImGui::PopStyleVar();
}

void screen_share_window(DesktopState& desktop, GuiContext& ctx) {
  // Not begun while the share is gone or back in the pane: the modal leaves
  // the stack at the end of the frame.
  if (!desktop.screen_share || !desktop.screen_share->expanded) return;
  const Vec2 screen = screen_size(ctx);
  ModalLook look;
  // The body is 46 points narrower and 60 shorter than the screen.
  const Vec2 body{std::max(screen.x - 46, 164.0f), std::max(screen.y - 60, 114.0f)};
  // On a 1280 by 720 screen the body is 1234 by 660 and the window 1270 by 696. The lower limits
  // keep the body positive on a tiny screen.
  look.size = {body.x + 2 * kViewerPadding, body.y + 2 * kViewerPadding};
  look.padding = {kViewerPadding, kViewerPadding};
  look.rounding = 10;
  look.fill = sidebar_color();
  look.backdrop = Color{0, 0, 0, kDialogBackdropAlpha};
  const ModalFrame frame = begin_modal(ctx, kViewerName, look);
  if (!frame.shown) return;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  screen_share_viewer(desktop, ctx, Rect::from_size({o.x, o.y}, body));
  const bool close = frame.backdrop_clicked || frame.escape;
  end_modal(ctx, frame, close);
  // Escape or a click outside only returns the video to the pane; the share goes on. The check is
  // needed because the viewer's close button may have ended it during this same frame.
  if (close && desktop.screen_share) desktop.screen_share->expanded = false;
}

}  // namespace lumeko
