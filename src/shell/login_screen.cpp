/*
 * Draws the whole window each frame: the desktop while a session exists, otherwise the rules page
 * or the sign-in page, then the splash and the title bar. login_screen picks the branch from
 * AppState; the views change LoginState, and as much of the frame is already drawn when a click is
 * handled, they ask for a repaint to show the result. sign_in_page also polls submit_sign_in, and
 * a session it returns becomes the desktop. Positions on the card are offsets from its top-left
 * corner x0, y0.
 */
#include "shell/login_screen.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "desktop/conversation/jobs.h"
#include "desktop/desktop.h"
#include "desktop/dialogs/tour.h"
#include "gui/paint.h"
#include "gui/style.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/field.h"
#include "kit/focus.h"
#include "kit/fox.h"
#include "kit/icons.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "landscape/landscape.h"
#include "records/user_name.h"
#include "rules/rules.h"
#include "shell/frame_update.h"
#include "shell/title_bar.h"
#include "shell/updates_window.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr Color kCloseHover = rgb(0x86, 0x31, 0x42);

// Turns card offsets into window coordinates: with x0 = 600 and y0 = 200, the offsets 0, 80, 350,
// 124 become 600, 280, 950, 324.
Rect at(float x0, float y0, float l, float t, float r, float b) {
  return {x0 + l, y0 + t, x0 + r, y0 + b};
}

// An animation time of zero is the switch that skips the splash and holds the backdrop and emblem
// still.
bool animations_on(GuiContext& ctx) {
  return style(ctx).animation_time > 0;
}

// A click area registered with the toolkit; true when clicked this frame.
struct Hit {
  bool hovered = false, clicked = false, double_clicked = false, drag_started = false;
};
Hit sense(const Rect& r, const char* id, int index = -1) {
  Hit h;
  // The toolkit asserts on an invisible button of zero size, so an empty area is reported as
  // untouched.
  if (r.empty()) return h;
  ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
  // Areas that share an id string, such as the three window buttons, are told apart by the pushed
  // index.
  if (index >= 0) ImGui::PushID(index);
  h.clicked = ImGui::InvisibleButton(id, ImVec2(r.width(), r.height()));
  h.hovered = ImGui::IsItemHovered();
  h.double_clicked = h.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  // A drag starts once per press.
  const bool dragging =
      ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f);
  // The flag is kept in the toolkit's storage under the item's id and so survives between frames;
  // drag_started is true only on the frame where it turns from false to true.
  bool* was_dragging = ImGui::GetStateStorage()->GetBoolRef(ImGui::GetItemID(), false);
  h.drag_started = dragging && !*was_dragging;
  *was_dragging = dragging;
  if (index >= 0) ImGui::PopID();
  return h;
}

// An open arc of 25 points over 270 degrees, turning 5 radians per second, about 1.26 s a turn.
// The angle is reduced while still a double, because a large time would lose its fraction as a
// float.
void paint_spinner(const Painter& p, Vec2 c, float radius, double t, Color color) {
  std::vector<Vec2> points;
  const float start = float(std::fmod(t * 5.0, 2 * std::numbers::pi));
  for (int i = 0; i <= 24; ++i) {
    const float a = start + float(i) / 24 * 1.5f * std::numbers::pi_v<float>;
    points.push_back({c.x + radius * std::cos(a), c.y + radius * std::sin(a)});
  }
  stroke_path(p, points, false, {3, color});
}

// [SECTION] title bar

void title_bar(GuiContext& ctx, AppState& app, ScreenHost& host, Vec2 size, bool busy) {
  const Painter p = window_painter(ctx);
  const float w = size.x;
  fill_rect(p, {0, 0, w, kTitleBarHeight}, 0, sidebar_color());
  const Texture fox = brand_fox_texture(ctx);
  paint_image(p, {17, 7, 40, 30}, fox);
  paint_text_at(p, {48, 18}, "Lumeko", 15, readable_accent_color(), true);
  paint_divider(p, 0, 36.5f, w);

  // Moving and maximising share one area: a drag needs 2 pixels of movement, so a double click
  // with a still mouse does not start a move.
  const Hit drag = sense(title_drag_rect(w), "title-drag");
  if (drag.double_clicked) host.toggle_maximized();
  if (drag.drag_started) host.start_move();

  const Color glyph = is_light_theme() ? rgb(0x38, 0x49, 0x64) : rgb(0xC6, 0xD3, 0xE9);
  const bool tray = host.tray_available();
  // Only the tooltip depends on the tray; the third button makes the same close request either
  // way.
  const char* labels[] = {"Свернуть", "Изменить размер", tray ? "Свернуть в трей" : "Закрыть"};
  for (int i = 0; i < 3; ++i) {
    const Rect r = title_button_rect(w, i);
    const Hit h = sense(r, "window", i);
    if (h.hovered) {
      fill_rect(p, r, 10, i == 2 ? kCloseHover : panel_color());
      ImGui::SetTooltip("%s", labels[i]);
      set_cursor(ctx, CursorShape::PointingHand);
    }
    const float cx = r.center().x;
    if (i == 0) line_segment(p, {cx - 5, 19}, {cx + 5, 19}, {1.3f, glyph});
    if (i == 1) stroke_rect(p, {cx - 5, 14, cx + 5, 24}, 2, {1.3f, glyph});
    if (i == 2) paint_icon(p, cx, 19, "x", 18, glyph);
    if (!h.clicked) continue;
    if (i == 0) host.minimize();
    if (i == 1) host.toggle_maximized();
    if (i == 2) host.request_close();
  }

  // Resize borders: the cursor here; the press itself goes to the window
  // manager through the hit test.
  if (!host.maximized()) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    const os::HitArea area = window_hit_area({m.x, m.y}, size, false);
    // The inside of the window and the drag area keep their cursor; only the borders and corners
    // change it.
    if (area != os::HitArea::Normal && area != os::HitArea::Drag)
      set_cursor(ctx, resize_cursor(area));
  }
  if (update_badge(ctx, app.updater, {0, 0, w, kTitleBarHeight}, busy, host.updater_services())) {
    // The installer runs: the program ends so that it can replace the files.
    app.quitting = true;
    host.close_window();
    request_repaint(ctx);
  }
}

// [SECTION] rules page

void rules_page(GuiContext& ctx, AppState& app, ScreenHost& host, Vec2 size) {
  LoginState& login = app.login;
  const float W = size.x, H = size.y;
  // At least 40 pixels stay free on each side: a window 700 wide gives a panel of 620, one 1000
  // wide gives the full 690.
  const float w = std::min(W - 80, 690.0f);
  const float x = W / 2 - w / 2;
  show_rules_panel(ctx, {x, 53, x + w, H - 88}, text_color(), readable_accent_color());

  const bool back = button(ctx, {x, H - 66, x + 160, H - 22}, "docs-back", "Назад", "back", false);
  if (back || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    if (login.resume_pending) {
      // Refusing the rules ends the automatic sign-in and forgets it.
      login.resume_pending = false;
      forget_saved_signin(login, host.sign_in());
      login.remember = false;
    }
    // rules_settled_for is left alone, so without a stored marker the next submit opens the rules
    // again.
    login.rules_page = kRulesPageCard;
    request_repaint(ctx);
    return;
  }
  if (login.rules_page == kRulesPageAccept &&
      button(ctx, {x + w - 310, H - 66, x + w, H - 22}, "docs-accept", "Принимаю правила Lumeko",
             "tick", true)) {
    // Recorded before the submit below, because handle_auth_reply asks rules_needed again and
    // would otherwise reopen this page.
    login.rules_settled_for = login.user_name;
    login.rules_page = kRulesPageCard;
    // An automatic sign-in has no typed form to submit; submit_sign_in still sees resume_pending
    // and continues on a later frame.
    if (!login.resume_pending) {
      if (auto error = handle_auth_reply(login, host.sign_in())) login.status_text = *error;
    }
    request_repaint(ctx);
  }
}

// [SECTION] the card

void status_line(const Painter& p, const Rect& r, const std::string& text) {
  if (text.empty()) return;
  LayoutJob job;
  job.append(text, {text_font(13, false), danger_color()});
  job.wrap.max_width = r.width();
  job.wrap.max_rows = 2;
  // In a band 28 high, one row of 17 is centred 5.5 below the top, while two rows of 34 start 6
  // above it.
  const Galley g = layout_text(*p.ctx, job);
  // Two rows are taller than the form's band: they keep its bottom edge, clear
  // of the submit button, and grow upward into the room below the remember row.
  const float top = g.size.y <= r.height() ? r.center().y - g.size.y / 2 : r.bottom - g.size.y;
  paint_galley(p, {r.left, top}, g, danger_color());
}

// No error means that a job was started or the rules page was opened; the job's own outcome
// arrives through submit_sign_in.
void submit(LoginState& login, ScreenHost& host) {
  if (auto error = handle_auth_reply(login, host.sign_in())) login.status_text = *error;
}

void waiting_view(GuiContext& ctx, LoginState& login, float x0, float y0) {
  const Painter p = window_painter(ctx);
  paint_spinner(p, {x0 + 180, y0 + 188}, 14, frame_time(ctx), accent_color());
  // Besides turning the spinner, this repaint brings the next poll of the job's reply.
  request_repaint_after(ctx, 0.016);
  paint_text_centered(p, at(x0, y0, 0, 214, 350, 258), "Входим в Lumeko…", 17,
                      secondary_text_color(), true);
  if (button(ctx, at(x0, y0, 95, 286, 255, 326), "cancel", "Отмена", "", false)) {
    cancel_sign_in(login);
    request_repaint(ctx);
  }
}

void factor_view(GuiContext& ctx, LoginState& login, ScreenHost& host, float x0, float y0) {
  const Painter p = window_painter(ctx);
  // With no input there would be no frame, and submit_sign_in could not notice that the code step
  // has expired.
  request_repaint_after(ctx, 1.0);
  paint_text_centered(p, at(x0, y0, 0, 87, 350, 109), "Код из приложения-аутентификатора", 14,
                      secondary_text_color(), false);
  paint_text_centered(p, at(x0, y0, 0, 111, 350, 133), "или один резервный код Lumeko", 14,
                      secondary_text_color(), false);
  const FieldResponse code = text_field(ctx, at(x0, y0, 0, 158, 350, 204), "factor-entry",
                                        login.factor_code, "Код 2FA", "lock", true);
  status_line(p, at(x0, y0, 0, 215, 350, 257), login.status_text);
  // The button comes first in the condition, since || would skip drawing it on a frame where the
  // field was submitted.
  if (button(ctx, at(x0, y0, 0, 270, 350, 316), "factor-submit", "Подтвердить", "right", true) ||
      code.submitted) {
    submit(login, host);
    request_repaint(ctx);
  }
  if (button(ctx, at(x0, y0, 0, 329, 350, 369), "factor-back", "Назад", "", false)) {
    // This drops the kept password as well, so the card returns to the form with an empty password
    // field.
    cancel_sign_in(login);
    login.status_text.clear();
    request_repaint(ctx);
  }
}

// Dropping the job also keeps a late reply from putting its text into the status line of another
// mode.
void clear_reset_inputs(LoginState& login) {
  login.reset_job.reset();
  wipe_text(login.reset_code);
}

void form_view(GuiContext& ctx, LoginState& login, ScreenHost& host, float x0, float y0, float h) {
  const Painter p = window_painter(ctx);
  bool submitted = false;

  // Mode tabs.
  fill_rect(p, at(x0, y0, 0, 80, 350, 124), 15, sidebar_color());
  // The value runs from 0 for the left tab to 1 for the right one and slides the highlight from
  // 4..175 to 175..346.
  const float a = animate_bool(ctx, ImGui::GetID("mode-highlight"), login.sign_up);
  fill_rect(p, at(x0, y0, 4 + 171 * a, 84, 175 + 171 * a, 120), 12, panel_color());
  const char* tabs[] = {"Вход", "Регистрация"};
  for (int i = 0; i < 2; ++i) {
    const Rect r = at(x0, y0, 4 + 171.0f * i, 84, 175 + 171.0f * i, 120);
    const bool selected = login.sign_up == (i == 1);
    paint_text_centered(p, r, tabs[i], 15, selected ? text_color() : muted_text_color(), true);
    const kit::Sensed hit = kit::sense_click(ctx, r, kit::derived_id(kit::widget_id("mode"), i));
    if (hit.ring) kit::paint_focus_ring(p, r, 12);
    if (hit.clicked && !selected) {
      // Name and password survive a change of tab; the reset code and its job, the repeated
      // password and the error belong to the mode being left and are cleared.
      login.sign_up = i == 1;
      login.reset_mode = false;
      clear_reset_inputs(login);
      wipe_text(login.password_repeat);
      login.status_text.clear();
      login.show_password = false;
    }
  }

  // |= evaluates its right side every time, so a submit in one field does not keep the later
  // fields from being drawn.
  submitted |= text_field(ctx, at(x0, y0, 0, 148, 350, 194), "user", login.user_name,
                          "Имя пользователя", "user", false)
                   .submitted;
  // The fields in the order they stand on the card, which is the order Tab
  // takes.
  if (login.reset_mode) {
    const bool running = login.reset_job.has_value();
    // The button stays in place while a request runs, with another label, and ignores clicks so
    // that a second mail is not requested meanwhile.
    if (button(ctx, at(x0, y0, 0, 208, 350, 247), "reset-email",
               running ? "Запрашиваем письмо…" : "Получить код на почту", "", false) &&
        !running) {
      auto name = validate_user_name(login.user_name);
      if (!name) {
        login.status_text = name.error();
      } else {
        login.status_text.clear();
        // The checked name goes to the job alone; the field keeps what was typed.
        start_reset_mail(login, *name, host.sign_in());
      }
    }
    submitted |= text_field(ctx, at(x0, y0, 0, 259, 350, 305), "restore-code", login.reset_code,
                            "Код из письма Lumeko", "lock", true)
                     .submitted;
  }
  // In reset mode the password field moves down to clear the code field, which ends at 305.
  const float py = login.reset_mode ? 318 : 209;
  const char* hint = login.reset_mode ? "Новый пароль от 8 символов"
                     : login.sign_up  ? "Пароль от 8 символов"
                                      : "Пароль";
  submitted |= text_field(ctx, at(x0, y0, 0, py, 350, py + 46), "pass", login.password, hint,
                          "lock", !login.show_password)
                   .submitted;
  // Lies over the right end of the password field and is therefore added after it; the changed
  // masking shows from the next frame.
  if (icon_button(ctx, at(x0, y0, 308, py + 5, 344, py + 41), "show-password",
                  login.show_password ? "hide" : "eye", "Показать или скрыть пароль",
                  muted_text_color()))
    login.show_password = !login.show_password;

  if (login.sign_up) {
    // Stays masked even while the password above is shown.
    submitted |= text_field(ctx, at(x0, y0, 0, 269, 350, 315), "repeat", login.password_repeat,
                            "Повторите пароль", "lock", true)
                     .submitted;
  }
  // The remember row: a column of the card's width.
  ImGui::SetCursorScreenPos(ImVec2(x0 - 6, y0 + h - 145 - 1));
  // The child reaches 6 pixels past the card on both sides (350 + 2 * 6 = 362) and the padding
  // takes them back, so the toggle lines up with the fields. A child without a border ignores this
  // padding unless the flag below is given.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 1));
  if (ImGui::BeginChild("remember-row", ImVec2(362, 36), ImGuiChildFlags_AlwaysUseWindowPadding,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar))
    toggle_row(ctx, login.remember, "Запомнить вход на этом компьютере");
  // The toolkit requires this call even when BeginChild returned false.
  ImGui::EndChild();
  ImGui::PopStyleVar();

  // From the remember row down, positions are measured from h, so their spacing is the same for
  // all three card heights.
  status_line(p, at(x0, y0, 0, h - 102, 350, h - 74), login.status_text);
  const char* label = login.sign_up      ? "Создать аккаунт"
                      : login.reset_mode ? "Задать новый пароль"
                                         : "Войти";
  if (button(ctx, at(x0, y0, 0, h - 68, 350, h - 20), "submit", label, "right", true) ||
      submitted) {
    submit(login, host);
    request_repaint(ctx);
  }
  // Below the submit button, so it comes after it for Tab too.
  if (!login.sign_up) {
    const Rect r = at(x0, y0, 0, h - 14, 350, h + 16);
    const char* link = login.reset_mode ? "Назад ко входу" : "Забыли пароль?";
    const Rect text = paint_text_centered(p, r, link, 14, accent_color(), true);
    // The click area is the drawn text plus 4 pixels around it, not the whole row.
    const kit::Sensed hit = kit::sense_click(ctx, text.expand(4), kit::widget_id("recovery-mode"));
    if (hit.ring) kit::paint_focus_ring(p, text.expand(4), 8);
    if (hit.clicked) {
      // The password field holds the current password in one mode and a new one in the other, so
      // its text is not carried over.
      login.reset_mode = !login.reset_mode;
      clear_reset_inputs(login);
      wipe_text(login.password);
      login.show_password = false;
      login.status_text.clear();
    }
  }
}

void card(GuiContext& ctx, LoginState& login, ScreenHost& host, float L, Vec2 size) {
  const float W = size.x, H = size.y;
  // Centres the 350 wide card in the right column: L = 550 and W = 1000 give x0 = 600, with 50
  // free on each side.
  const float x0 = (L + W - 350) / 2;
  // The switches in form_view never leave sign_up and reset_mode both set: the tabs clear
  // reset_mode, and its link is drawn only outside sign-up. The height here and the heading below
  // can therefore test them in different orders.
  const float h = login.reset_mode ? 520.0f : login.sign_up ? 474.0f : 414.0f;
  const float y0 = (H + kTitleBarHeight) / 2 - h / 2;
  const Painter p = window_painter(ctx);
  const bool job = login.sign_in_job.has_value();
  // While a code is being checked both the job and the pending credentials exist; the job wins, so
  // the waiting view replaces the code field.
  const bool factor = !job && login.pending_credentials.has_value();

  if (login.reset_mode && !login.pending_credentials)
    paint_text_centered(p, at(x0, y0, 0, 53, 350, 74), "Получите код на подтверждённую почту", 13,
                        muted_text_color(), false);
  const char* heading = factor             ? "Подтверждение входа"
                        : login.sign_up    ? "Создать аккаунт"
                        : login.reset_mode ? "Задать новый пароль"
                                           : "С возвращением";
  paint_text_at(p, {x0, y0 + 34}, heading, 27, text_color(), true);

  if (job)
    waiting_view(ctx, login, x0, y0);
  else if (factor)
    factor_view(ctx, login, host, x0, y0);
  else
    form_view(ctx, login, host, x0, y0, h);
}

// Returns true when a session started (the card is not drawn this frame).
bool sign_in_page(GuiContext& ctx, AppState& app, ScreenHost& host, Vec2 size) {
  LoginState& login = app.login;
  const float W = size.x, H = size.y;
  const float c = card_column_width(W);
  const float L = W - c;
  const Painter p = window_painter(ctx);
  const bool animated = animations_on(ctx);

  render_login_backdrop(p, {0, kTitleBarHeight, L, H},
                        app.login_effect ? &*app.login_effect : nullptr, animated);
  // The emblem is centred above the middle of the area under the title bar by 15.3% of its height,
  // 122.4 pixels for a height of 800.
  const float ye = (H + kTitleBarHeight) / 2 - 0.153f * (H - kTitleBarHeight);
  // A left panel 600 wide gives 130.8; below about 440 the size stays at 96, above about 670 at
  // 146. The name under the emblem is placed from this size too.
  const float s = std::clamp(0.218f * L, 96.0f, 146.0f);
  paint_fox_emblem(p, L / 2, ye, themed_fox_texture(ctx).id(), s, accent_color(),
                   animated ? float(frame_time(ctx)) : 0.0f);

  // The rules page replaces this one and with it the poll of submit_sign_in, so the button is
  // offered only while no job, automatic sign-in or code step depends on that poll.
  if (!login.sign_in_job && !login.resume_pending && !login.pending_credentials &&
      button(ctx, {L / 2 - 145, H - 92, L / 2 + 145, H - 58}, "read-rules",
             "Правила и конфиденциальность", "file", false)) {
    login.rules_page = kRulesPageRead;
    request_repaint(ctx);
    return false;
  }
  const float yt = ye + 0.87f * s;
  // The shadow is the same text painted first and 2 pixels lower, with the white copy over it.
  const Color shadow{0, 0, 0, 0x55};
  paint_text_centered(p, {0, yt - 28 + 2, L, yt + 28 + 2}, "Lumeko", 42, shadow, true);
  paint_text_centered(p, {0, yt - 28, L, yt + 28}, "Lumeko", 42, kWhite, true);
  paint_text_centered(p, {0, yt + 43 - 12 + 2, L, yt + 43 + 12 + 2}, "Чаты, звонки и сообщества",
                      16, shadow, false);
  paint_text_centered(p, {0, yt + 43 - 12, L, yt + 43 + 12}, "Чаты, звонки и сообщества", 16,
                      kWhite, false);

  fill_rect(p, {L, kTitleBarHeight, W, H}, 0, background_color());
  line_segment(p, {L + 0.5f, kTitleBarHeight}, {L + 0.5f, H}, {1, divider_color()});

  if (auto session = submit_sign_in(login, host.sign_in())) {
    // The services are attached before the new desktop draws its first frame.
    app.desktop = new_desktop_state(std::move(*session));
    app.desktop->files = host.sign_in().desktop_file_services();
    app.desktop->screen_service = host.sign_in().screen_share_service();
    open_startup_dialog(*app.desktop);
    request_repaint(ctx);
    return true;
  }
  // The poll may just have opened the rules for an automatic sign-in; they are drawn from the next
  // frame, and the card is left out of this one.
  if (login.rules_page != kRulesPageCard) {
    request_repaint(ctx);
    return false;
  }
  card(ctx, login, host, L, size);
  return false;
}

void splash(GuiContext& ctx, AppState& app, Vec2 size) {
  // Time counts from app.started, so the splash does not come back when a session ends.
  const double t = std::chrono::duration<double>(Clock::now() - app.started).count();
  if (t >= kSplashSeconds || !animations_on(ctx)) return;
  const float W = size.x, H = size.y;
  // Painted into the foreground list, over the page, but clipped below the title bar so that the
  // window buttons stay visible.
  Painter p = with_clip(foreground_painter(ctx), {0, kTitleBarHeight, W, H});
  const float o = splash_opacity(t);
  // The splash fades as a whole: paint it, then fade the vertices it added.
  ImDrawList* list = p.list;
  const int first = list->VtxBuffer.Size;
  render_login_backdrop(p, {0, kTitleBarHeight, W, H},
                        app.login_effect ? &*app.login_effect : nullptr, false);
  // A cubic ease-out over the first 0.42 s: at 0.21 s it is 1 - 0.5^3 = 0.875, so the emblem's
  // size is 126.25 of its final 132 and the name is 1.25 pixels below its resting place.
  const float e = 1 - std::pow(1 - std::min(float(t) / 0.42f, 1.0f), 3.0f);
  const float cy = (H + kTitleBarHeight) / 2 - 65;
  paint_fox_emblem(p, W / 2, cy, themed_fox_texture(ctx).id(), 86 + 46 * e, accent_color(),
                   float(4 * t));
  paint_text_centered(p, Rect::from_center({W / 2, cy + 126 + 10 * (1 - e)}, {320, 64}), "Lumeko",
                      43, kWhite, true);
  fill_rect(p, Rect::from_center({W / 2, cy + 178}, {115 * e, 3}), 2, accent_color());
  for (int i = first; i < list->VtxBuffer.Size; ++i) {
    ImU32& col = list->VtxBuffer[i].col;
    // Only alpha is scaled, rounded to the nearest step: 255 at opacity 0.5 becomes 128. Vertices
    // before `first`, such as the sign-in look's particles, keep theirs.
    const ImU32 alpha = ImU32(float(col >> IM_COL32_A_SHIFT & 0xFF) * o + 0.5f);
    col = (col & ~IM_COL32_A_MASK) | alpha << IM_COL32_A_SHIFT;
  }
  request_repaint_after(ctx, 0.016);
}

}  // namespace

void render_login_backdrop(const Painter& painter, const Rect& rect, const Theme* look,
                           bool animated) {
  const Painter p = with_clip(painter, rect);
  if (look) {
    // A solid colour goes under the wallpaper, so transparent parts of it do not show what was
    // drawn before.
    fill_rect(p, rect, 0, background_color());
    paint_wallpaper(look->wallpaper, p, rect, 0, *look, animated);
    return;
  }
  paint_panel_backdrop(p, rect, accent_color(), animated);
}

void login_screen(GuiContext& ctx, AppState& app, ScreenHost& host,
                  std::optional<std::uint32_t> paste, bool busy) {
  const Vec2 size = screen_size(ctx);
  if (app.desktop) {
    // The updates window is the updater's; while it is open a paste is dropped.
    if (paste) paste_attachment(*app.desktop, *paste);
    if (desktop_entry(*app.desktop, ctx, {0, kTitleBarHeight, size.x, size.y})) {
      LoginState& login = app.login;
      if (app.desktop->session_state.ended) {
        prepare_resume(login, app.desktop->session_state);
      } else {
        // A log-out must also remove the saved sign-in, or the next start would sign in by itself.
        forget_saved_signin(login, host.sign_in());
        login.remember = false;
      }
      host.set_tray_status_signed_out();
      app.desktop.reset();
      // animations_on reads this value, so the sign-in page moves again even if the desktop had
      // animations turned off.
      style(ctx).animation_time = 0.16f;
      request_repaint(ctx);
    }
  } else if (app.login.rules_page != kRulesPageCard) {
    rules_page(ctx, app, host, size);
  } else {
    sign_in_page(ctx, app, host, size);
  }
  // Tested after the branches, so a session that started in this very frame already drops the
  // sign-in look and its particles.
  if (app.desktop && app.login_effect) app.login_effect.reset();
  if (app.login_effect && app.login_effect->particles)
    paint_particles(foreground_painter(ctx), {0, 0, size.x, size.y}, *app.login_effect);
  splash(ctx, app, size);
  title_bar(ctx, app, host, size, busy);
}

}  // namespace lumeko
