// The tour and the release notes.
#include "desktop/dialogs/tour.h"

#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "landscape/landscape.h"
#include "ui/ui.h"

namespace lumeko {

// Holds the texts of the tour and the release notes, picks which of the two greets the user, and
// draws both. The page number in DesktopState drives the tour: tour_dialog clamps it, draws that
// page and passes clicks to tour_back and tour_next, which either move the number or return true
// to close. The release notes keep no state and close with their single button.
const std::array<TourPage, kTourPages> kTour = {{
    {0,
     "chat",
     "Начните с нового чата",
     {"Нажмите плюс рядом с «Сообщениями»", "и введите @имя друга. Заявка дождётся",
      "его, даже если он сейчас не в сети."},
     "Ctrl + K    Поиск чатов"},
    {5,
     "phone",
     "Общайтесь голосом",
     {"Трубка в шапке чата запускает звонок.", "Для показа экрана нажмите на монитор,",
      "выберите экран и качество до 720p60."},
     "Ctrl + Shift + M    Микрофон"},
    {4,
     "palette",
     "Подберите оформление",
     {"В настройках откройте «Оформление».", "Выберите тему и рисунок. Для каждого",
      "чата можно задать свой фон."},
     "Ctrl + F    Поиск сообщений"},
    {7,
     "lock",
     "Сохраните доступ",
     {"Откройте «Настройки» → «Аккаунт».", "Получите одноразовый код и сохраните",
      "его на случай потери пароля."},
     "F1    Открыть подсказки снова"},
}};

// Drawn from top to bottom in this order. The length is repeated in the header's declaration, so
// both change together.
const std::array<ReleaseNote, 5> kReleaseNotes = {{
    {"lock", "1.0.4-patch · Патч", "Сброс пароля через подтверждённую почту."},
    {"screen", "1.0.3-patch · Патч", "Исправлены оверлей и завершение показа экрана."},
    {"smile", "1.0.2-patch · Патч", "Лисёнок, общие фоны и удаление сообщений."},
    {"smile", "1.0.1-patch · Патч", "Избранное, чёткие превью и новые стикеры."},
    {"voice", "1.0.0 · Глобальное обновление", "Сообщества, история чатов и живые фоны."},
}};

// Opens one dialog at most, the tour taking precedence over the notes. Nothing is marked as seen
// here, so the same dialog opens on the next call until the settings change.
void open_startup_dialog(DesktopState& desktop) {
  const SessionState& s = desktop.session_state;
  if (s.rejoin) return;
  if (!s.settings.tour_seen) {
    desktop.tour_page = 0;
    open_dialog(desktop, DialogKind::tour);
  } else if (s.settings.last_version != kNotesVersion) {
    open_dialog(desktop, DialogKind::whats_new);
  }
}

std::string_view tour_back_label(std::uint64_t page) {
  return page == 0 ? "Пропустить" : "Назад";
}
// Uses the same last-page test as tour_next, so the closing label appears exactly where a click
// closes: on page 3, 3 + 1 reaches 4.
std::string_view tour_next_label(std::uint64_t page) {
  return page + 1 >= kTourPages ? "Начать общение" : "Дальше";
}

bool tour_back(DesktopState& desktop) {
  if (desktop.tour_page == 0) return true;
  // The limit comes before the subtraction, so a number past the end lands on the last page: 9
  // becomes 4, then 3, while 2 simply becomes 1.
  desktop.tour_page = std::min<std::uint64_t>(desktop.tour_page, kTourPages) - 1;
  return false;
}

bool tour_next(DesktopState& desktop) {
  if (desktop.tour_page + 1 >= kTourPages) return true;
  ++desktop.tour_page;
  return false;
}

namespace {

void paint_centered_line(GuiContext& ctx, const Painter& p, float cx, float cy,
                         std::string_view text, float size, bool bold, Color color) {
  // The line is laid out first because its measured size is needed to place the top left corner
  // half a width and half a height from the centre.
  const Galley g = layout_line(ctx, text, text_font(size, bold), color);
  paint_galley(p, {cx - g.size.x / 2, cy - g.size.y / 2}, g, color);
}

}  // namespace

bool tour_dialog(DesktopState& desktop, GuiContext& ctx, Rect body) {
  const std::uint64_t p = std::min<std::uint64_t>(desktop.tour_page, kTourPages - 1);
  // Stored back so that the button handlers below start from the page that is drawn.
  desktop.tour_page = p;
  const TourPage& page = kTour[p];
  const float x0 = body.left, y0 = body.top, x1 = body.right, cx = (x0 + x1) / 2;
  const Painter painter = window_painter(ctx);

  const Rect band{x0, y0, x1, y0 + 106};
  // Painted first, as the circle and the icon lie on top of it; the clip keeps the scene from
  // running into the title.
  paint_landscape(with_clip(painter, band),
                  LandscapeParams{band, page.scene, panel_color(), accent_color(), 0.55f},
                  active_theme(desktop).animation);
  fill_circle(painter, {cx, y0 + 53}, 30, background_color());
  paint_icon(painter, cx, y0 + 53, page.icon, 30, accent_color());
  paint_text_centered(painter, {x0, y0 + 120, x1, y0 + 150}, page.title, 21, text_color(), true);
  const float line_y[3] = {y0 + 170, y0 + 192, y0 + 214};
  for (std::size_t i = 0; i < 3; ++i)
    paint_centered_line(ctx, painter, cx, line_y[i], page.lines[i], 15, false,
                        secondary_text_color());
  paint_text_centered(painter, {x0, y0 + 235, x1, y0 + 262}, page.hint, 14, accent_color(), true);
  // One offset for each page, 16 apart and symmetric about the centre; another page count needs a
  // new set.
  const float dots[4] = {cx - 24, cx - 8, cx + 8, cx + 24};
  for (std::uint64_t i = 0; i < kTourPages; ++i)
    fill_circle(painter, {dots[i], y0 + 283}, 3.8f, i == p ? accent_color() : divider_color());

  if (button(ctx, {x0, y0 + 306, x0 + 133, y0 + 349}, "tour-prev", tour_back_label(p), "", false) &&
      tour_back(desktop))
    return true;
  // The label reads the stored page rather than p, since a click on the back button may just have
  // changed it: going back from page 3 shows "Дальше" at once.
  if (button(ctx, {x0 + 145, y0 + 306, x1, y0 + 349}, "tour-next",
             tour_next_label(desktop.tour_page), "right", true) &&
      tour_next(desktop))
    return true;
  return false;
}

bool whats_new_dialog(DesktopState&, GuiContext& ctx, Rect body) {
  const float x0 = body.left, y0 = body.top, x1 = body.right, y1 = body.bottom;
  const Painter p = window_painter(ctx);
  for (std::size_t i = 0; i < kReleaseNotes.size(); ++i) {
    const ReleaseNote& note = kReleaseNotes[i];
    // Cards are 62 high with a gap of 7. The fifth ends at y0 + 338, so the body must be at least
    // 381 high for the button, placed from the bottom edge, to stay clear of it.
    const float top = y0 + 69 * float(i);
    fill_rect(p, {x0, top, x1, top + 62}, 14, panel_color());
    paint_icon(p, x0 + 22, top + 31, note.icon, 21, accent_color());
    paint_label(p, {x0 + 44, top + 7, x1 - 7, top + 31}, note.title, 15, text_color(), true);
    paint_label(p, {x0 + 44, top + 31, x1 - 7, top + 54}, note.text, 13, secondary_text_color(),
                false);
  }
  return button(ctx, {x0, y1 - 43, x1, y1 - 1}, "got-it", "Понятно", "tick", true);
}

}  // namespace lumeko
