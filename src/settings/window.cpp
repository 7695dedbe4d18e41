// The settings window: backdrop, frame, sidebar, header, scrolled page and
// footer, and the framed card of every page.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "gui/modal.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "session/game_editor.h"
#include "settings/view.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr const char* kWindowName = "##settings-window";

// While alive, the current toolkit window's layout ends at `right` (screen
// points): the available width of the kit's rows stops there.
class ContentRight {
 public:
  // The window pointer is kept, so the destructor restores the same window even if another one is
  // current by then. Both rectangles are changed together and put back together. Nested instances
  // must end in reverse order, which block scope ensures.
  explicit ContentRight(float right) : window_(ImGui::GetCurrentWindow()) {
    saved_ = window_->ContentRegionRect.Max.x;
    saved_work_ = window_->WorkRect.Max.x;
    window_->ContentRegionRect.Max.x = right;
    window_->WorkRect.Max.x = right;
  }
  ~ContentRight() {
    window_->ContentRegionRect.Max.x = saved_;
    window_->WorkRect.Max.x = saved_work_;
  }
  ContentRight(const ContentRight&) = delete;
  ContentRight& operator=(const ContentRight&) = delete;

 private:
  ImGuiWindow* window_;
  float saved_ = 0, saved_work_ = 0;
};

double seconds_between(Instant from, Instant to) {
  return std::chrono::duration<double>(to - from).count();
}

Color with_alpha(Color c, float a) {
  return kit::fade(c, a);
}

// [SECTION] sidebar

void paint_sidebar_head(const SettingsView& view, const SessionState& session, const Painter& p,
                        float x0, float y0) {
  // The head is painted from the edited card, so a new name, mood or colour shows here before it
  // is saved.
  paint_avatar(view.card, p, x0 + 42, y0 + 44, session.user_name, true, 22);
  Rect name{x0 + 76, y0 + 19, x0 + 197, y0 + 45};
  paint_name_with_badge(&view.card, p, name, settings_display_name(view.card, session.user_name),
                        16, user_color(view.card), true);
  paint_label(p, {x0 + 76, y0 + 46, x0 + 197, y0 + 65}, view.card.mood, 13, muted_text_color(),
              false);
  paint_divider(p, x0 + 20, y0 + 84, 170);
}

void sidebar(SettingsView& view, GuiContext& ctx, SessionState& session, const Rect& win,
             SettingsAction& action) {
  const float x0 = win.left, y0 = win.top, y1 = win.bottom;
  const Painter p = window_painter(ctx);
  fill_rect(p, {x0, y0, x0 + kSettingsSidebarWidth, y1}, CornerRadii{25, 0, 25, 0},
            sidebar_color());
  line_segment(p, {x0 + kSettingsSidebarWidth + 0.5f, y0 + 18},
               {x0 + kSettingsSidebarWidth + 0.5f, y1 - 18}, {1, divider_color()});
  paint_sidebar_head(view, session, p, x0, y0);

  const float U = settings_row_height(win.height());
  // Each caption is centred 18 points above the first item of its group, using the same spacing as
  // settings_item_top. For the second group the item top is 118 + 3U + 34 = 3U + 152, against 3U +
  // 134 here. The two formulas must change together.
  const float captions[3] = {y0 + 100, y0 + 3 * U + 134, y0 + 5 * U + 168};
  const char* groups[3] = {"ЛИЧНОЕ", "АУДИО", "СВЯЗЬ"};
  for (int g = 0; g < 3; ++g)
    paint_label(p, {x0 + 24, captions[g] - 8, x0 + 198, captions[g] + 8}, groups[g], 11,
                muted_text_color(), true);

  // The selection marker follows the current item.
  std::size_t current = 0;
  // If no entry matches, the marker stays on item 0, the same fallback that settings_section uses
  // for the header.
  for (std::size_t i = 0; i < kSettingsSections.size(); ++i)
    if (kSettingsSections[i].section == view.section) current = i;
  const float marker = kit::animate_value(ctx, kit::widget_id("settings-nav-marker"),
                                          y0 + settings_item_top(current, U));
  fill_rect(p, {x0 + 12, marker, x0 + 198, marker + U - 2}, 14, accent_tint_color());
  fill_rect(p, {x0 + 12, marker + 13, x0 + 15, marker + 30}, 2, accent_color());

  // The click is stored and applied after the loop, so all rows of this frame are coloured against
  // the same section. Switching inside the loop would change view.section halfway through the
  // list.
  std::optional<std::uint8_t> chosen;
  for (std::size_t i = 0; i < kSettingsSections.size(); ++i) {
    const SettingsSection& s = kSettingsSections[i];
    const float top = y0 + settings_item_top(i, U);
    const Rect r{x0 + 12, top, x0 + 198, top + U - 2};
    ImGui::PushID("nav");
    const kit::Sensed sensed = kit::sense_click(ctx, r, kit::widget_id(s.section));
    ImGui::PopID();
    const float f = kit::amount(ctx, sensed.id, "hover", sensed.hovered);
    fill_rect(p, r, 14, with_alpha(text_color(), 0.045f * f));
    if (sensed.ring) kit::paint_focus_ring(p, r, 14);
    const bool on = s.section == view.section;
    const Color c = on ? accent_color() : mix(muted_text_color(), text_color(), f);
    paint_icon(p, x0 + 35, r.center().y, s.icon, 20, c);
    paint_label(p, {x0 + 56 + 2 * f, r.top, r.right - 4, r.bottom}, s.title, 15, c, true);
    if (sensed.clicked) chosen = s.section;
  }
  if (chosen) switch_settings_section(view, session, *chosen);

  const Rect out{x0 + 12, y1 - 62, x0 + 198, y1 - 20};
  const kit::Sensed s = kit::sense_click(ctx, out, kit::widget_id("logout"));
  const float f = kit::amount(ctx, s.id, "hover", s.hovered);
  fill_rect(p, out, 12, with_alpha(danger_color(), 0.12f * f));
  if (s.ring) kit::paint_focus_ring(p, out, 12);
  paint_icon(p, x0 + 35, out.center().y, "leave", 20, danger_color());
  paint_label(p, {x0 + 56, out.top, out.right - 4, out.bottom}, "Выйти", 15, danger_color(), true);
  if (s.clicked) action = SettingsAction::log_out;
}

// [SECTION] header, page, footer

void header(const SettingsView& view, GuiContext& ctx, const Rect& win, SettingsAction& action) {
  const float x0 = win.left, y0 = win.top, x1 = win.right;
  const Painter p = window_painter(ctx);
  const SettingsSection& s = settings_section(view.section);
  paint_label(p, {x0 + 237, y0 + 17, x1 - 70, y0 + 49}, s.title, 24, text_color(), true);
  paint_label(p, {x0 + 237, y0 + 52, x1 - 70, y0 + 72}, s.subtitle, 14, muted_text_color(), false);
  const Rect close{x1 - 62, y0 + 21, x1 - 26, y0 + 57};
  fill_rect(p, close, 12, panel_color());
  if (icon_button(ctx, close, "close-prefs", "x", "Закрыть", secondary_text_color()))
    action = SettingsAction::cancel;
}

void page(SettingsView& view, GuiContext& ctx, SessionState& session, const Rect& win) {
  const float x0 = win.left, y0 = win.top, x1 = win.right, w = win.width(), h = win.height();
  const float c = settings_page_progress(seconds_between(view.section_changed_at, session.now()),
                                         view.theme.animation);
  // The fade runs on time, not on input, so each unfinished frame asks for the next one. Without
  // this the page could stay half faded until the user moved the mouse.
  if (c < 1) request_repaint(ctx);
  // The page slides up as it fades in, fast at first and slowing at the end: the offset is 8
  // points at c = 0, 2 at c = 0.5 and 0 at c = 1. Opacity rises linearly over the same time, from
  // 30% through 65% to full.
  const float offset = 8 * (1 - c) * (1 - c);
  ImGui::SetCursorScreenPos(ImVec2(x0 + 237, y0 + 87 + offset));
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (0.3f + 0.7f * c));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 13));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
  // The toolkit keeps scroll state by child window name, so a name for each section gives each its
  // own scroll position. An open status picker gets a separate child again, and so does not
  // disturb the position of the plain page.
  const std::string id = "settings-scroll-" + std::to_string(view.section) +
                         (view.status_picker_open ? "-picker" : "");
  // The height gives back the slide offset, so the bottom edge stays at 83 points above the
  // window's bottom, 10 above the footer's divider, while the top moves. The child is 16 points
  // wider than the page content: 680 against 664 in a 928-point window. The 8-point scrollbar fits
  // in that strip.
  if (ImGui::BeginChild(id.c_str(), ImVec2(x1 - 11 - (x0 + 237), h - 170 - offset),
                        ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground)) {
    const float page_width = w - 264;
    // This lives inside the if block so that the child's own limits are restored before EndChild
    // runs.
    ContentRight right(ImGui::GetCursorScreenPos().x + page_width);
    show_settings_page(view, ctx, session, page_width);
  }
  // EndChild is due whatever BeginChild returned. The pops must match the four style variables and
  // one colour pushed above, or the style would leak into the footer.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
}

void footer(SettingsView& view, GuiContext& ctx, const Rect& win, SettingsAction& action) {
  const float x0 = win.left, y1 = win.bottom, x1 = win.right, w = win.width();
  const Painter p = window_painter(ctx);
  paint_divider(p, x0 + 237, y1 - 73, w - 264);
  // Any real notice wins. The standing hint about account changes fills the line only when the
  // notice is empty and the account section is shown.
  const std::string_view notice = view.notice.empty() && view.section == kAccountSection
                                      ? std::string_view("Изменения аккаунта применяются сразу")
                                      : std::string_view(view.notice);
  if (!notice.empty()) {
    LayoutJob job;
    job.append(notice, {text_font(12.5f, false), secondary_text_color()});
    // The text starts at 237 points from the left and may run to 301 from the right, which leaves
    // 12 points before the cancel button.
    job.wrap.max_width = w - 538;
    const Galley g = layout_text(ctx, job);
    // Text shorter than the 42-point button band is centred in it. Taller text starts at the top
    // of the band and grows downwards, because the shift never goes below zero.
    paint_galley(p, {x0 + 237, y1 - 60 + std::max(0.0f, (42 - g.size.y) / 2)}, g,
                 secondary_text_color());
  }
  if (button(ctx, {x1 - 289, y1 - 60, x1 - 179, y1 - 18}, "cancel-settings", "Отмена", "", false))
    action = SettingsAction::cancel;
  if (button(ctx, {x1 - 168, y1 - 60, x1 - 27, y1 - 18}, "save-settings", "Сохранить", "tick",
             true)) {
    GamesEdit edit{view.games, view.manual_game, view.game_editor, view.notice};
    // An open game editor has to be committed before the save can go on. If that fails, the editor
    // and the error text return to the view, no save is reported, and the games section is shown
    // so the user can correct the entry. The section is set directly because
    // switch_settings_section would also empty the notice, play the click and restart the fade.
    // With no editor open there is nothing to commit and the save goes straight through.
    if (auto error = view.game_editor ? commit_game_editor(edit) : std::nullopt) {
      view.game_editor = edit.game_editor;
      view.section = kGamesSection;
      view.notice = std::move(*error);
    } else {
      view.games = std::move(edit.games);
      view.manual_game = std::move(edit.manual_game);
      view.game_editor = std::move(edit.game_editor);
      action = SettingsAction::save;
    }
  }
}

}  // namespace

// [SECTION] window

SettingsAction show_settings(SettingsView& view, GuiContext& ctx, SessionState& session) {
  ModalLook look;
  look.size = settings_window_size(screen_size(ctx));
  look.rounding = 25;
  look.border = 1;
  look.fill = kit::fade(background_color(), 0.89f);
  look.stroke = divider_color();
  look.backdrop = Color{0, 0, 0, kSettingsBackdropAlpha};
  const ModalFrame frame = begin_modal(ctx, kWindowName, look);
  if (!frame.shown) return SettingsAction::keep_open;

  const Rect& win = frame.rect;
  SettingsAction action = SettingsAction::keep_open;
  // The sidebar runs first because it may switch the section; the header, page and footer then
  // show the new one in the same frame. All parts write to one action, and a later part may
  // overwrite an earlier one.
  sidebar(view, ctx, session, win, action);
  header(view, ctx, win, action);
  page(view, ctx, session, win);
  footer(view, ctx, win, action);

  // The backdrop and Escape count while the window is the top-most modal and
  // no pop-up of a page was open when the frame began: the click or key that
  // closes a drop-down list closes only the list.
  if ((frame.backdrop_clicked || frame.escape) && action == SettingsAction::keep_open) {
    // With the status picker open, the first Escape or backdrop click closes only the picker, and
    // the next one cancels the window.
    if (view.status_picker_open) {
      view.status_picker_open = false;
    } else {
      action = SettingsAction::cancel;
    }
  }
  end_modal(ctx, frame, action != SettingsAction::keep_open);
  // Saving is only reported here. The caller has to act on the result, since nothing in this
  // function calls apply_settings.
  return action;
}

void settings_card(GuiContext&, std::string_view id, const std::function<void()>& body) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float W = ImGui::GetContentRegionAvail().x;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The card's height is known only after the body is laid out, yet its panel must lie beneath the
  // body. So the body is drawn first into channel 1, the panel afterwards into channel 0, and the
  // merge puts them in order. A draw list's channels cannot be split twice at once, so a body must
  // not open another card in the same window.
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 16, start.y + 14));
  // The end of the text is passed explicitly because a string view need not be null-terminated.
  // The pushed id keeps equal widget names in different cards apart.
  ImGui::PushID(int(ImGui::GetID(id.data(), id.data() + id.size())));
  ImGui::BeginGroup();
  {
    ContentRight right(start.x + W - 16);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // This stretches the group to 18 points short of the card's right edge, even when the body
    // draws something narrower.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, start.x + 16 + W - 34);
    body();
    ImGui::PopStyleVar();
  }
  ImGui::EndGroup();
  ImGui::PopID();
  // The last item is now the whole group, so its lower edge is the end of the body. It has to be
  // read before another item is added.
  const float bottom = ImGui::GetItemRectMax().y + 14;
  list->ChannelsSetCurrent(0);
  const Painter p = window_painter(*current_context());
  paint_rect(p, {start.x, start.y, start.x + W, bottom}, 17, panel_color(), {1, divider_color()});
  list->ChannelsMerge();
  // The empty item, as wide as the card, tells the layout where the card ended. The next card then
  // follows after the page's own item spacing, as the body's spacing has already been popped.
  ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
  ImGui::Dummy(ImVec2(W, 0));
}

}  // namespace lumeko
