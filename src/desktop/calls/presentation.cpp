// The screen-share strip and the desktop's one screen share: who may start
// what, how a share ends, and how the watched screen is painted in the pane
// and in its viewer window.
#include "desktop/calls/presentation.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "desktop/dialogs/dialogs.h"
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

constexpr const char* kViewerName = "##screen-share-viewer";

class UnavailableTask final : public ScreenShareTask {
 public:
  std::optional<std::string> poll(ScreenShare&, bool) override {
    return std::string(kShareBrokenText);
  }
  void paint_frame(const Painter&, const Rect&) override {}
};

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

const char* quality_text(std::uint8_t quality) {
  return quality == 0 ? "480p" : "720p";
}

}  // namespace

std::shared_ptr<ScreenShareService> unavailable_screen_share() {
  return std::make_shared<UnavailableService>();
}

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
  std::unique_ptr<ScreenShareTask> task =
      desktop.screen_service->start(transfer_auth(s), chat.room, present ? std::nullopt : presenter,
                                    desktop.share_screen_choice, desktop.share_quality_choice);
  if (!task) return ShareStart::no_task;
  if (present) {
    exclude_from_capture(desktop.overlay_state, true);
    set_sharing_screen(s, true);
  }
  ScreenShare share;
  share.room = chat.room;
  share.presenter = present ? std::nullopt : presenter;
  share.presenting = present;
  share.expanded = !present;
  share.quality = present && desktop.share_quality_choice
                      ? std::min<std::uint8_t>(*desktop.share_quality_choice, 2)
                      : std::uint8_t{2};
  share.task = std::move(task);
  desktop.screen_share = std::move(share);
  play_event_sound(s, SoundKind::screen_share);
  request_repaint(ctx);
  return ShareStart::started;
}

void end_screen_share(DesktopState& desktop) {
  desktop.screen_share.reset();
  exclude_from_capture(desktop.overlay_state, false);
  set_sharing_screen(desktop.session_state, false);
}

std::string presenting_text(const ScreenShare& share) {
  if (share.frames == 0) return "Запускаем показ экрана…";
  return std::string("Вы показываете экран  ·  ") + quality_text(share.quality);
}

Rect fit_16_9(const Rect& r) {
  const float s = std::min(r.width() / 16, r.height() / 9);
  return Rect::from_center(r.center(), {16 * s, 9 * s});
}

bool paint_share_video(DesktopState& desktop, GuiContext& ctx, const Rect& r, bool in_window) {
  if (!desktop.screen_share || desktop.screen_share->presenting) return false;
  ScreenShare& share = *desktop.screen_share;
  if (share.expanded != in_window) return true;
  const Rect i = r.shrink(8);
  const Painter p = with_clip(window_painter(ctx), r);
  fill_rect(p, i, 14, rgb(0, 0, 0));
  if (share.has_frame && share.task) {
    share.task->paint_frame(p, desktop.video_fit ? fit_16_9(i) : i);
    const Rect badge = Rect::from_size({i.left + 10, i.top + 10}, {158, 29});
    fill_rect(p, badge, 10, Color{0, 0, 0, 170});
    const std::string figures = std::string(quality_text(share.quality)) + "  ·  " +
                                std::to_string(int(std::lround(share.fps))) + " кадр/с";
    paint_text_centered(p, badge, figures, 13, rgb(255, 255, 255), true);
  } else {
    paint_text_centered(p, i, "Ожидание видеопотока…", 16, secondary_text_color(), true);
  }
  const kit::Sensed sensed = kit::sense_click(ctx, i, kit::widget_id("toggle-video"),
                                              CursorShape::Default, kit::Focusable::no);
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
  if (!desktop.screen_share && !room->presenter) return 0;
  const float lc = pane.left + 24, rc = pane.right - 24;
  const bool presenting = desktop.screen_share && desktop.screen_share->presenting;
  const bool watching = desktop.screen_share && !presenting;
  const Color c = presenting ? danger_color() : accent_color();
  const Painter p = window_painter(ctx);
  fill_rect(p, {lc, y + 6, rc, y + 50}, 14, mix(background_color(), c, 0.12f));
  float dot = 4;
  if (active_theme(desktop).animation) {
    dot = 4 + float(std::sin(3 * frame_time(ctx)));
    request_repaint_after(ctx, 1.0 / 30);
  }
  fill_circle(p, {lc + 19, y + 28}, dot, c);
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

void settle_screen_share(DesktopState& desktop, bool video_visible) {
  if (!desktop.screen_share) return;
  SessionState& s = desktop.session_state;
  ScreenShare& share = *desktop.screen_share;
  const std::optional<ChatTarget>& chat = desktop.current_chat;
  bool gone = !chat || chat->room != share.room || !in_voice_room(s, *chat);
  if (!gone && !share.presenting) {
    const Room* room = find_room(s, *chat);
    gone = !room || !room->presenter || room->presenter != share.presenter;
  }
  if (gone) {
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
  if (final_text->empty() && !share.presenting) {
    share.stream_closed_at = s.now();
    share.task.reset();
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
  if (!desktop.viewer_active_at || activity) desktop.viewer_active_at = now;
  const bool pointer_known = ImGui::IsMousePosValid();
  const bool wanted =
      (pointer_known && io.MousePos.y < area.top + kViewerTopBand) ||
      std::chrono::duration<double>(now - *desktop.viewer_active_at).count() < kViewerControlsDelay;
  if (wanted) request_repaint_after(ctx, kViewerControlsRedraw);
  const float c = animate_bool(ctx, kit::widget_id("screen-share-viewer-controls"), wanted);
  Rect video = area;
  video.top += kViewerHeaderDrop * c;
  paint_share_video(desktop, ctx, video, true);
  if (c <= 0.01f || !desktop.screen_share) return;
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * c);
  const Painter p = window_painter(ctx);
  const Color title = is_light_theme() ? rgb(0x1D, 0x28, 0x3D) : rgb(0xED, 0xF2, 0xFC);
  paint_text_at(p, {area.left + 16, area.top + 20}, kViewerTitle, 17, title, true);
  const float r = area.right;
  if (button(ctx, Rect::from_size({r - 405, area.top}, {144, 38}), "video-aspect",
             desktop.video_fit ? "Растянуть" : "Вписать 16:9", "", false))
    desktop.video_fit = !desktop.video_fit;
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
  if (!desktop.screen_share || !desktop.screen_share->expanded) {
    // The share ended or returned to the pane: its popup closes with it.
    const ImGuiID id = ImGui::GetID(kViewerName);
    ImGuiContext& g = *GImGui;
    for (int level = 0; level < g.OpenPopupStack.Size; ++level)
      if (g.OpenPopupStack[level].PopupId == id) {
        ImGui::ClosePopupToLevel(level, true);
        break;
      }
    return;
  }
  const Vec2 screen = screen_size(ctx);
  const bool opening = !ImGui::IsPopupOpen(kViewerName);
  if (opening) ImGui::OpenPopup(kViewerName);
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] =
      ImVec4(0, 0, 0, float(kDialogBackdropAlpha) / 255.0f);
  // The body is 46 points narrower and 60 shorter than the screen.
  const Vec2 size{std::max(screen.x - 46 + 36, 200.0f), std::max(screen.y - 60 + 36, 150.0f)};
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 18));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit_color(sidebar_color()));
  const bool shown = ImGui::BeginPopupModal(
      kViewerName, nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
  if (!shown) return;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const Rect area = Rect::from_size({o.x, o.y}, {size.x - 36, size.y - 36});
  screen_share_viewer(desktop, ctx, area);
  ImGuiContext& g = *GImGui;
  const bool topmost = g.OpenPopupStack.Size > 0 &&
                       g.OpenPopupStack.back().PopupId == ImGui::GetCurrentWindow()->PopupId;
  bool close = false;
  if (topmost && !opening) {
    const ImVec2 m = ImGui::GetMousePos();
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    const bool outside = m.x < wp.x || m.y < wp.y || m.x >= wp.x + ws.x || m.y >= wp.y + ws.y;
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && outside) close = true;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) close = true;
  }
  if (close) {
    ImGui::CloseCurrentPopup();
    if (desktop.screen_share) desktop.screen_share->expanded = false;
  }
  ImGui::EndPopup();
}

}  // namespace lumeko
