// The update badge and the updates window.
//
// Index
// - [SECTION] texts
// - [SECTION] window content: header, waves and halo, arc, lines, bar, buttons
// - [SECTION] badge and modal
#include "shell/updates_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "gui/modal.h"
#include "gui/paint.h"
#include "gui/style.h"
#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "ui/ui.h"
#include "updater/install.h"
#include "updater/limits.h"

namespace lumeko {

namespace {

// Sizes labelled "МБ" are divided by this, so 1572864 bytes show as 1.5.
constexpr double kMiB = 1048576.0;
constexpr int kRetriesShown = kMaxRetries;
constexpr double kAnimationRedraw = 0.040;  // seconds
// Leaves 46 free on either side of the centred text.
constexpr float kTextWidth = kUpdatesContentWidth - 92;

std::uint64_t percent(std::uint64_t done, std::uint64_t total) {
  // An unknown total gives 0 instead of a division by zero. The integer division rounds down, so
  // 999 of 1000 shows 99, and 100 waits until done reaches total.
  return total == 0 ? 0 : done * 100 / total;
}

std::string one_decimal(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", v);
  return buffer;
}

// A retry counts as progress once the total is known. Before that the window shows the retry text
// in place of the bar.
bool has_progress(const UpdaterStatus& s) {
  return s.phase == UpdaterPhase::downloading ||
         (s.phase == UpdaterPhase::retrying && s.total != 0);
}

Color state_color(const UpdaterStatus& s) {
  if (s.phase == UpdaterPhase::up_to_date) return success_color();
  if (s.phase == UpdaterPhase::failed) return danger_color();
  return accent_color();
}

}  // namespace

// [SECTION] texts

std::string badge_label(const UpdaterStatus& s) {
  // Phases without a case of their own, such as failed or postponed, show the running version, so
  // the badge does not reveal a failure by its label.
  switch (s.phase) {
    case UpdaterPhase::checking:
      return "Проверка…";
    case UpdaterPhase::downloading:
      return "Загрузка  " + std::to_string(percent(s.done, s.total)) + " %";
    case UpdaterPhase::retrying:
      return "Повтор…";
    case UpdaterPhase::ready:
      return "Обновить";
    default:
      return "v" + std::string(kDisplayVersion);
  }
}

std::string detail_line(const UpdaterStatus& s) {
  const std::string pct = std::to_string(percent(s.done, s.total));
  switch (s.phase) {
    case UpdaterPhase::downloading:
      return one_decimal(double(s.done) / kMiB) + " из " + one_decimal(double(s.total) / kMiB) +
             " МБ     ·     " + pct + " %";
    case UpdaterPhase::retrying: {
      const std::string tries =
          "Повторная попытка " + std::to_string(s.retry) + " из " + std::to_string(kRetriesShown);
      // With no total a percentage would mean nothing, so just the attempt is named. With 50 of
      // 200 bytes done the line starts with "25 %".
      return s.total == 0 ? tries : pct + " %  ·  " + tries;
    }
    case UpdaterPhase::ready:
      return "Lumeko " + std::string(kDisplayVersion) + "   →   " + s.release.version +
             "     ·     " + one_decimal(double(s.release.size) / kMiB) + " МБ";
    default:
      return "Lumeko " + std::string(kDisplayVersion) + "    ·    Сборка 1    ·    x86-64";
  }
}

UpdatesTexts updates_texts(const UpdaterStatus& s, bool busy) {
  // busy changes the wording in the ready phase alone. A phase without a case ends at the empty
  // texts below the switch.
  switch (s.phase) {
    case UpdaterPhase::postponed:
      return {"Проверка отложена",
              "Проверка начнётся после завершения звонка, передачи файлов или сохранения "
              "изменений.",
              "refresh"};
    case UpdaterPhase::checking:
      return {"Проверяем обновления", "Можно закрыть окно. Проверка продолжится в фоне.",
              "refresh"};
    case UpdaterPhase::downloading:
      // The text is empty because updates_window puts the progress bar and its caption in that
      // place.
      return {"Скачиваем обновление", "", "download"};
    case UpdaterPhase::retrying:
      return {"Восстанавливаем связь", "Следующая попытка начнётся автоматически.", "refresh"};
    case UpdaterPhase::ready:
      return {"Обновление готово",
              busy ? "Завершите звонок или передачу файлов и сохраните изменения перед "
                     "перезапуском."
                   : "Можно перезапустить Lumeko сейчас или дождаться полного выхода из "
                     "приложения.",
              "download"};
    case UpdaterPhase::up_to_date:
      return {"У вас последняя версия",
              "Lumeko автоматически проверяет обновления каждые четыре часа.", "tick"};
    case UpdaterPhase::failed:
      return {"Не удалось обновить Lumeko", s.failure, "refresh"};
  }
  return {};
}

// [SECTION] window content

namespace {

// Draws ten curves on either side of the centre, s being the side and k the curve's place in the
// fan. t shifts the phase of the inner sine, which makes the curves move; a constant t freezes
// them.
void paint_waves(const Painter& p, Vec2 c, float t, Color color) {
  std::vector<Vec2> points(65);
  for (int s = -1; s <= 1; s += 2) {
    for (int i = 0; i <= 9; ++i) {
      const float k = float(i) / 9;
      for (int j = 0; j <= 64; ++j) {
        const float g = float(j) / 64;
        const float pi = std::numbers::pi_v<float>;
        // sin(pi * g) is 0 at both ends and 1 halfway, so the curves of a side meet at c.y, 52 and
        // 203 from the centre, and spread in between. There the offset stays within 8.5 + 13 =
        // 21.5 up or down. Starting at 52 keeps them outside the halo, whose largest disc has
        // radius 49.
        points[std::size_t(j)] = {
            c.x + float(s) * (52 + 151 * g),
            c.y + std::sin(pi * g) *
                      ((k - 0.5f) * 17 +
                       13 * std::sin(2.7f * k + 0.75f * t + 0.45f * float(s) + 6.4f * g))};
      }
      // The opacity rises from 0.13 for the first curve to 0.51 for the last.
      stroke_path(p, points, false, {1, kit::fade(color, 0.13f + 0.38f * k)});
    }
  }
}

void paint_halo(const Painter& p, Vec2 c, Color color, const char* icon) {
  // The faint discs overlap: a point 48 from the centre is covered once, one 30 from it seven
  // times, so the glow grows inwards without a gradient.
  for (float r : {49.f, 46.f, 43.f, 40.f, 37.f, 34.f, 31.f})
    fill_circle(p, c, r, kit::fade(color, 0.023f));
  stroke_circle(p, c, 43, {1, kit::fade(color, 0.24f)});
  fill_circle(p, c, 33, mix(background_color(), color, 0.18f));
  stroke_circle(p, c, 33, {1, kit::fade(color, 0.43f)});
  paint_icon(p, c.x, c.y, icon, 32, color);
}

// Radius 43 is that of the outer ring in paint_halo, so the arc lies on the ring and has to be
// painted after it. y grows downwards, so a positive sweep runs clockwise. With 80 segments even a
// full turn bends by just 4.5 degrees per step.
void paint_arc(const Painter& p, Vec2 c, float a0, float sweep, Color color) {
  std::vector<Vec2> points(81);
  for (int i = 0; i <= 80; ++i) {
    const float a = a0 + float(i) * sweep / 80;
    points[std::size_t(i)] = {c.x + 43 * std::cos(a), c.y + 43 * std::sin(a)};
  }
  stroke_path(p, points, false, {2.5f, color});
}

// At most two rows of the width, each centred; the block centred on cy.
void paint_wrapped_centered(GuiContext& ctx, const Painter& p, std::string_view text, float cx,
                            float cy, Color color) {
  LayoutJob job;
  job.append(text, {text_font(14, false), color});
  job.wrap.max_width = kTextWidth;
  job.wrap.max_rows = 2;
  const Galley g = layout_text(ctx, job);
  const float top = cy - g.size.y / 2;
  // Rows differ in width, so each is painted as a galley of its own to get its own centre. Its top
  // is set to 0 because row.top is already part of the position passed to paint_galley.
  for (const TextRow& row : g.rows) {
    Galley one;
    one.rows = {row};
    one.rows[0].top = 0;
    one.formats = g.formats;
    one.size = {row.width, row.height};
    paint_galley(p, {cx - row.width / 2, top + row.top}, one, color);
  }
}

}  // namespace

// Paints the content and reads its buttons in the same pass, then returns the press of this frame.
// It changes no updater state itself; updates_modal carries out the action. Positions are offsets
// from the content's top left corner.
UpdateAction updates_window(GuiContext& ctx, const UpdaterStatus& status, const Rect& content,
                            bool busy) {
  const Painter p = window_painter(ctx);
  const float x0 = content.left, y0 = content.top, x1 = content.right;
  const Vec2 c{(x0 + x1) / 2, y0 + 101};
  const UpdatesTexts texts = updates_texts(status, busy);
  const Color color = state_color(status);
  UpdateAction action = UpdateAction::nothing;

  // Header.
  paint_text_at(p, {x0 + 26, y0 + 32}, "Обновления", 17, text_color(), true);
  const Rect close{x1 - 52, y0 + 15, x1 - 18, y0 + 49};
  fill_rect(p, close, 12, panel_color());
  // A press here ends the pass at once: the rest of the content is not painted in this frame and
  // no later button can replace the action.
  if (icon_button(ctx, close, "updates-close", "x", "Закрыть", secondary_text_color()))
    return UpdateAction::close;

  // Animation: the input time while animations are on, standing still otherwise.
  float t = 0;
  // The next frame is requested just while animations are on, about 25 a second. With them off t
  // stays 0 and the window causes no repaints of its own here.
  if (style(ctx).animation_time > 0) {
    t = float(frame_time(ctx));
    request_repaint_after(ctx, kAnimationRedraw);
  }
  const bool progress = has_progress(status);
  // done is capped at total so that the arc cannot pass a full turn nor the bar its track. 50 of
  // 200 gives 0.25: a quarter turn and a quarter of the track.
  const float fraction =
      progress ? float(double(std::min(status.done, status.total)) / double(status.total)) : 0;

  paint_waves(p, c, t, color);
  paint_halo(p, c, color, texts.icon);
  // A check has no known length, so an arc of about 97 degrees circles instead, at 3 radians a
  // second or roughly 2.1 s a turn.
  if (status.phase == UpdaterPhase::checking) paint_arc(p, c, 3 * t, 1.6964601f, color);
  // The progress arc starts at the top, which is minus a quarter turn, and grows clockwise.
  if (progress)
    paint_arc(p, c, -std::numbers::pi_v<float> / 2, fraction * 2 * std::numbers::pi_v<float>,
              color);

  paint_text_centered(p, {x0 + 26, y0 + 155, x1 - 26, y0 + 189}, texts.title, 23, text_color(),
                      true);
  paint_text_centered(p, {x0 + 26, y0 + 191, x1 - 26, y0 + 215}, detail_line(status), 14, color,
                      true);

  if (progress) {
    const Rect track{x0 + 53, y0 + 232, x1 - 53, y0 + 238};
    fill_rect(p, track, 3, divider_color());
    Rect done = track;
    done.right = track.left + track.width() * fraction;
    if (done.width() > 0) fill_rect(p, done, 3, color);
    // A retry with nothing received yet has no saved progress to report and keeps the download's
    // caption.
    const char* caption = status.phase == UpdaterPhase::retrying && status.done != 0
                              ? "Прогресс сохранён"
                              : "Загрузка продолжится в фоне";
    paint_text_centered(p, Rect::from_center({(x0 + x1) / 2, y0 + 253.5f}, {x1 - x0, 20}), caption,
                        13, muted_text_color(), false);
  } else {
    paint_wrapped_centered(ctx, p, texts.text, (x0 + x1) / 2, y0 + 241, secondary_text_color());
  }

  // Buttons.
  const float top = y0 + 282, bottom = y0 + 328;
  const Rect single{x0 + 26, top, x1 - 26, bottom};
  // The phases share one widget id, so the button stays the same widget while its label changes.
  // At most one button of a frame may use this id, including the install button below.
  const auto single_button = [&](const char* label, const char* icon, bool primary,
                                 UpdateAction value) {
    if (button(ctx, single, "updates-primary", label, icon, primary)) action = value;
  };
  switch (status.phase) {
    case UpdaterPhase::postponed:
      single_button("Понятно", "", false, UpdateAction::close);
      break;
    case UpdaterPhase::checking:
    case UpdaterPhase::downloading:
    case UpdaterPhase::retrying:
      single_button("Свернуть", "", false, UpdateAction::close);
      break;
    case UpdaterPhase::ready:
      // While busy the ready phase offers closing alone, so a restart cannot be requested from
      // here during that time. The text chosen by updates_texts for the same flag tells the user
      // why.
      if (busy) {
        single_button("Понятно", "", false, UpdateAction::close);
      } else {
        if (button(ctx, {x0 + 26, top, x0 + 143, bottom}, "updates-later", "Позже", "", false))
          action = UpdateAction::close;
        if (button(ctx, {x0 + 155, top, x1 - 26, bottom}, "updates-primary",
                   "Обновить и перезапустить", "refresh", true))
          action = UpdateAction::install_and_restart;
      }
      break;
    case UpdaterPhase::up_to_date:
    case UpdaterPhase::failed:
      // busy withholds the new check as well. With the ready case above, this leaves closing as
      // the one action a busy window can return.
      if (busy)
        single_button("Понятно", "", false, UpdateAction::close);
      else
        single_button(
            status.phase == UpdaterPhase::up_to_date ? "Проверить ещё раз" : "Повторить проверку",
            "refresh", true, UpdateAction::check_again);
      break;
  }
  return action;
}

// [SECTION] badge and modal

namespace {

constexpr const char* kModalId = "updates-modal";
// An alpha of 183 out of 255 darkens the window by about 72 %. Premultiplying leaves black's
// channels at 0.
constexpr Color kBackdrop{0, 0, 0, 183};  // premultiplied black

// The modal over the main window; true when the installer was started.
bool updates_modal(GuiContext& ctx, UpdaterState& state, bool busy, UpdaterServices& services) {
  const Vec2 screen = screen_size(ctx);
  // The backdrop is painted below, at once; the toolkit's own dimming, which
  // fades in and is drawn at the end of the frame, stays off.
  ModalLook look;
  look.size = {kUpdatesContentWidth, kUpdatesContentHeight};
  const ModalFrame frame = begin_modal(ctx, kModalId, look);
  // A modal that is not shown is left without end_modal. Past this point every path must reach the
  // end_modal call below, so nothing may return early.
  if (!frame.shown) return false;
  const Rect card = frame.rect;
  const Painter p = window_painter(ctx);
  // The copy gets the whole screen as its clip so that the backdrop also covers the area around
  // the card; p keeps its own clip for the card.
  Painter whole = p;
  whole.clip = {0, 0, screen.x, screen.y};
  fill_rect(whole, whole.clip, 0, kBackdrop);
  fill_rect(p, card, 25, background_color());
  stroke_rect_inside(p, card, 25, {1, mix(divider_color(), text_color(), 0.06f)});

  bool started = false;
  // A click outside or Escape closes before the content runs, so a button cannot act in that same
  // frame.
  if (frame.backdrop_clicked || frame.escape) {
    state.window_open = false;
  } else {
    switch (updates_window(ctx, updater_status(state), card, busy)) {
      case UpdateAction::close:
        state.window_open = false;
        break;
      case UpdateAction::check_again:
        // The redraw is requested so that the new phase appears without waiting for further input.
        check_again(state);
        services.request_redraw();
        break;
      case UpdateAction::install_and_restart:
        // The result passes up through update_badge to its caller. The window stays open, so when
        // the installer did not start the user still sees the current status.
        started = install_update(state, true, services);
        break;
      case UpdateAction::nothing:
        break;
    }
  }
  // window_open may have been cleared just above; the flag lets the modal close in this same
  // frame.
  end_modal(ctx, frame, !state.window_open);
  return started;
}

}  // namespace

// Draws the badge and, while the window is open, runs the modal too. It therefore has to be called
// in each frame, even when the badge itself has not changed. True means that the installer was
// started.
bool update_badge(GuiContext& ctx, UpdaterState& state, const Rect& title_bar, bool busy,
                  UpdaterServices& services) {
  const UpdaterStatus status = updater_status(state);
  const bool highlighted =
      status.phase == UpdaterPhase::downloading || status.phase == UpdaterPhase::ready;
  const std::string label = badge_label(status);
  const char* icon = highlighted ? "download" : "refresh";
  const Galley g = layout_line(ctx, label, text_font(13, true));
  // Icon and gap take 23, which leaves 13 at each side: a text 60 wide gives 109. Short labels get
  // at least 88.
  const float width = std::max(g.size.x + 49, 88.0f);
  // Anchored at the right, so a longer label grows to the left, away from the window buttons.
  const Rect r{title_bar.right - 144 - width, 4, title_bar.right - 144, 33};

  const kit::Sensed s = kit::sense_click(ctx, r, kit::widget_id("updates"));
  const float t = kit::amount(ctx, s.id, "hover", s.hovered || s.focused);
  if (s.hovered) kit::tooltip("Обновления Lumeko");
  // Just the painted body shrinks while held. Clicks are sensed on r, so a press near the border
  // does not slip off the badge.
  const Rect body = s.held ? r.shrink(1) : r;
  const Painter p = window_painter(ctx);
  // t blends in the hover tint for the plain badge; a highlighted one has the full tint already
  // and ignores t.
  fill_rect(p, body, 10,
            highlighted ? accent_tint_color() : mix(panel_color(), accent_tint_color(), t));
  stroke_rect_inside(p, body, 10,
                     {1, kit::fade(accent_color(), highlighted ? 0.55f : 0.16f + 0.32f * t)});
  const Vec2 c = body.center();
  const float left = c.x - (g.size.x + 23) / 2;
  paint_icon(p, left + 8, c.y, icon, 16, accent_color());
  paint_galley(p, {left + 23, c.y - g.size.y / 2}, g, highlighted ? accent_color() : text_color());

  // Set before the check below, so the modal runs in the very frame of the click.
  if (s.clicked) state.window_open = true;
  if (!state.window_open) return false;
  return updates_modal(ctx, state, busy, services);
}

}  // namespace lumeko
