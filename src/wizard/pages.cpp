/*
 * Paints one frame of the wizard and, in the same pass, turns clicks and keys into actions.
 * paint_wizard_page looks at the rules flag first: when it is set, the rules page replaces
 * everything else. Otherwise the page follows from the installation's state, so no current page is
 * stored here, and the actions go out through begin_installation, finish_wizard or the flag. Where
 * an action changes what is shown, the frame has already been painted in the old state, so a
 * repaint is requested.
 */
#include "wizard/pages.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <string>

#include "gui/context.h"
#include "gui/memory.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/widget.h"
#include "landscape/landscape.h"
#include "rules/rules.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

constexpr const WizardColors& C = WIZARD_COLORS;

// The rules flag: one fixed slot of the GUI's memory.
struct RulesFlag {
  bool open = false;
};
// Shared by paint_wizard_page, which sets the flag, and rules_page_open, which reads it; both must
// use this id to reach the same slot.
constexpr WidgetId kRulesFlagId = 0x57525553;

// Whether a drag on the drag strip already handed the window to the window
// manager during this press.
struct DragState {
  // Kept from frame to frame so that a continuing drag can be told from one that has just begun.
  bool dragging = false;
};

// [SECTION] text

FontChoice strong(float size) {
  return {size, std::string(kStrongFamily)};
}
FontChoice proportional(float size) {
  return {size, std::string(kProportionalFamily)};
}

// A line with its left edge at x and its vertical centre at y.
void text_left(const Painter& p, Vec2 at, std::string_view text, const FontChoice& font,
               Color color) {
  const Galley g = layout_line(*p.ctx, text, font, color);
  paint_galley(p, {at.x, at.y - g.size.y / 2}, g, color);
}

// A line centred on the point.
void text_centred(const Painter& p, Vec2 at, std::string_view text, const FontChoice& font,
                  Color color) {
  const Galley g = layout_line(*p.ctx, text, font, color);
  paint_galley(p, {at.x - g.size.x / 2, at.y - g.size.y / 2}, g, color);
}

// The page's keys act on the page as a whole (Enter the primary action, Space
// the option, Escape closing or returning), so no part of it takes the
// keyboard focus: a focused control would take Enter and Space for itself.
kit::Sensed sense(GuiContext& ctx, const Rect& r, std::string_view key,
                  CursorShape cursor = CursorShape::PointingHand) {
  // The id comes from the key alone, so controls shown together need different keys. wizard_button
  // passes its label as the key, which makes this a rule for button labels too.
  return kit::sense_click(ctx, r, kit::widget_id(key), cursor, kit::Focusable::no);
}

bool key_pressed(ImGuiKey key) {
  // The false turns key repeat off: a key held down counts once. Otherwise holding Space would
  // keep flipping the shortcut option, and an Enter held since the start of the installation could
  // act again on the last page.
  return ImGui::IsKeyPressed(key, false);
}
bool enter_pressed() {
  return key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeypadEnter);
}

// [SECTION] pieces of the page

struct PageText {
  std::string_view heading, body;
};

PageText page_text(WizardPage page) {
  switch (page) {
    case WizardPage::options:
      return {"Установка Lumeko",
              "Установим приложение для вашей учётной записи и добавим его в меню приложений."};
    case WizardPage::progress:
      return {"Устанавливаем Lumeko", "Оставьте это окно открытым до завершения установки."};
    case WizardPage::done:
      return {"Всё готово",
              "Войдите в аккаунт или создайте новый. Для знакомства с приложением нажмите F1 "
              "после входа."};
    case WizardPage::failed:
      return {"Установка прервана",
              "Закройте Lumeko через меню в трее. Проверьте свободное место и запустите "
              "установщик снова."};
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new page lacks its text.
  return {};
}

void brand_panel(const Painter& p, const WizardApp& app, float t) {
  paint_panel_backdrop(p, {0, 0, 364, kWizardHeight}, C.accent, true);
  paint_fox_emblem(p, 182, 166, app.fox.id(), 116, C.accent, t);
  // The shadow is the same line two points lower, painted first so that the text covers it.
  text_centred(p, {182, 281}, "Lumeko", strong(38), C.shadow);
  text_centred(p, {182, 279}, "Lumeko", strong(38), C.text);
  text_centred(p, {182, 321}, "Чаты, звонки и сообщества", proportional(15), C.shadow);
  text_centred(p, {182, 319}, "Чаты, звонки и сообщества", proportional(15), C.text);
  text_centred(p, {182, 467}, "Версия 1.0.4-patch    ·    Linux x86-64", strong(13), C.secondary);
}

// The strip along the top moves the window when a drag starts on it.
void drag_strip(GuiContext& ctx, WizardWindow& window) {
  // The strip ends at 792, two points short of the close button, so the two click areas do not
  // overlap.
  const kit::Sensed s = sense(ctx, {0, 0, 792, 56}, "drag-strip", CursorShape::Default);
  const bool dragging = s.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 2.0f);
  DragState& state = ctx.memory().get<DragState>(s.id);
  // The move starts on the first frame in which the pointer has gone past the 2-pixel threshold.
  // Later frames of the same press find state.dragging set and do not ask again; releasing the
  // button clears it.
  if (dragging && !state.dragging) window.start_move();
  state.dragging = dragging;
}

// True when clicked.
bool close_button(GuiContext& ctx, const Painter& p) {
  const Rect r{794, 12, 826, 44};
  const kit::Sensed s = sense(ctx, r, "close");
  if (s.hovered) fill_rect(p, r, 10, C.close_hover);
  const Vec2 c = r.center();
  const Stroke x{1.6f, C.text};
  line_segment(p, {c.x - 6, c.y - 6}, {c.x + 6, c.y + 6}, x);
  line_segment(p, {c.x - 6, c.y + 6}, {c.x + 6, c.y - 6}, x);
  return s.clicked;
}

void step_header(const Painter& p, WizardPage page) {
  struct Step {
    std::string_view label;
    float x;
    Color label_color, bar_color;
  };
  // The second step is inactive on the options page, red after a failure, and active both during
  // the installation and once it is done. Label and bar are chosen separately because their
  // inactive colours differ.
  const Color step2 = page == WizardPage::options  ? C.secondary
                      : page == WizardPage::failed ? C.failure
                                                   : C.accent;
  const Color bar2 = page == WizardPage::options  ? C.step_bar
                     : page == WizardPage::failed ? C.failure
                                                  : C.accent;
  const bool finished = page == WizardPage::done;
  const std::array<Step, 3> steps{{
      {"Параметры", 405, C.accent, C.accent},
      {"Установка", 540, step2, bar2},
      {"Готово", 675, finished ? C.accent : C.secondary, finished ? C.accent : C.step_bar},
  }};
  for (const Step& s : steps) {
    text_left(p, {s.x, 76}, s.label, strong(14), s.label_color);
    fill_rect(p, {s.x, 96, s.x + 121, 99}, 2, s.bar_color);
  }
}

void heading_and_body(const Painter& p, WizardPage page) {
  const PageText text = page_text(page);
  text_left(p, {405, 153}, text.heading, strong(29), C.text);
  LayoutJob job;
  job.append(text.body, {proportional(16), C.secondary});
  // 392 is the width of the content box below, 797 - 405. The heading's y is its vertical centre,
  // while the body's 185 is its top edge, so extra lines grow downwards.
  job.wrap.max_width = 392;
  paint_galley(p, {405, 185}, layout_text(*p.ctx, job), C.secondary);
}

constexpr Rect kContentBox{405, 266, 797, 361};

void box_lines(const Painter& p, std::string_view title, float title_size, std::string_view line) {
  text_left(p, {423, 297}, title, strong(title_size), C.text);
  text_left(p, {423, 328}, line, proportional(14), C.secondary);
}

void progress_content(const Painter& p, const WizardApp& app, float t) {
  // Read from the marker files on each frame. The result is 1 to 3, which keeps stage - 1 a valid
  // index into the labels.
  const int stage = install_stage(app);
  constexpr std::array<std::string_view, 3> labels{"Копируем приложение",
                                                   "Устанавливаем медиамодуль", "Создаём ярлыки"};
  text_left(p, {425, 298}, labels[std::size_t(stage - 1)], strong(15), C.text);
  text_left(p, {727, 298}, std::to_string(stage) + " из 3", proportional(14), C.secondary);
  constexpr std::array<float, 3> starts{425, 545, 665};
  constexpr float kSegmentWidth = 111, kHighlightWidth = 49;
  for (int i = 0; i < 3; ++i) {
    const float x = starts[std::size_t(i)];
    // At stage 2, for example, the first segment is full, the second carries the moving highlight
    // and the third shows the bare track.
    const bool before = i + 1 < stage;
    fill_rect(p, {x, 328, x + kSegmentWidth, 334}, 3, before ? C.accent : C.track);
    if (i + 1 == stage) {
      // The sine term runs from 0 to 2, so the highlight's left edge moves between x and x + 62.
      // With its width of 49 it ends at x + 111 at most, exactly the segment's end.
      const float left = x + 31 * (std::sin(3 * t) + 1);
      fill_rect(p, {left, 328, left + kHighlightWidth, 334}, 3, C.accent);
    }
  }
}

void shortcut_option(GuiContext& ctx, const Painter& p, WizardApp& app) {
  const kit::Sensed s = sense(ctx, kContentBox, "shortcut-box");
  // The whole box is the switch, not just its drawing on the right. The value is flipped before
  // painting and is read later by begin_installation, which writes the shortcut marker.
  if (s.clicked || key_pressed(ImGuiKey_Space)) app.shortcut = !app.shortcut;
  box_lines(p, "Ярлык на рабочем столе", 16, "Быстрый запуск Lumeko с рабочего стола");
  const float a = animate_bool(ctx, kit::widget_id("shortcut-switch"), app.shortcut);
  fill_rect(p, {733, 285, 777, 309}, 12, mix(C.switch_off, C.accent, a));
  // The knob's centre travels from 745 to 765, staying 12 points from either end of the track.
  fill_circle(p, {745 + 20 * a, 297}, 8.5f, C.text);
}

// True when the link was clicked.
bool rules_link(GuiContext& ctx, const Painter& p) {
  const kit::Sensed s = sense(ctx, {405, 367, 797, 401}, "rules-link");
  text_left(p, {405, 384}, "Правила и конфиденциальность", proportional(14),
            s.hovered ? C.text : C.accent);
  return s.clicked;
}

void rules_page(GuiContext& ctx, RulesFlag& flag) {
  show_rules_panel(ctx, {38, 22, kWizardWidth - 38, 420}, C.text, C.accent);
  // Escape means "back" here: paint_wizard_page returns right after this page, before its own
  // Escape check could close the wizard.
  if (wizard_button(ctx, {38, 436, 250, 478}, "Вернуться", false) || key_pressed(ImGuiKey_Escape)) {
    flag.open = false;
    request_repaint(ctx);
  }
}

}  // namespace

bool rules_page_open(GuiContext& ctx) {
  // find may give null, as before the first painted page; that counts as closed.
  const RulesFlag* flag = ctx.memory().find<RulesFlag>(kRulesFlagId);
  return flag && flag->open;
}

bool wizard_button(GuiContext& ctx, const Rect& rect, std::string_view label, bool primary) {
  const Painter p = window_painter(ctx);
  const kit::Sensed s = sense(ctx, rect, label);
  // The hover amount is kept under the button's id and blends the fill up to 12% towards the text
  // colour, so the change is gradual.
  const float h = kit::amount(ctx, s.id, "hover", s.hovered);
  const Color fill = mix(primary ? C.accent : C.secondary_button, C.text, 0.12f * h);
  fill_rect(p, s.held ? rect.shrink(1) : rect, 14, fill);
  text_centred(p, rect.center(), label, strong(15), primary ? C.on_primary : C.text);
  return s.clicked;
}

void paint_wizard_page(GuiContext& ctx, WizardApp& app, WizardWindow& window, bool busy,
                       bool failed, float t) {
  const Painter p = window_painter(ctx);
  RulesFlag& flag = ctx.memory().get<RulesFlag>(kRulesFlagId);
  if (flag.open) {
    rules_page(ctx, flag);
    return;
  }

  brand_panel(p, app, t);
  drag_strip(ctx, window);
  // During the installation the close button is neither painted nor sensed and Escape is ignored,
  // matching WizardApp::update, which cancels the window's own close requests.
  if (!busy && (close_button(ctx, p) || key_pressed(ImGuiKey_Escape))) {
    finish_wizard(app, window, false);
    return;
  }
  // A failure outranks the busy state, and the done page needs app.done, which wizard_status sets
  // when it finds the done marker.
  const WizardPage page = wizard_page(app, {.busy = busy, .failed = failed});
  step_header(p, page);
  heading_and_body(p, page);
  paint_rect(p, kContentBox, 16, C.box, {1, C.box_border});

  switch (page) {
    case WizardPage::progress:
      progress_content(p, app, t);
      break;
    case WizardPage::failed:
      box_lines(p, "Что проверить", 15, "Доступ к папке установки и файлам приложения.");
      // Enter does nothing on this page; it ends by this button, the close button or Escape, none
      // of which launches the program.
      if (wizard_button(ctx, {405, 408, 797, 458}, "Закрыть", false)) {
        finish_wizard(app, window, false);
        return;
      }
      break;
    case WizardPage::options:
    case WizardPage::done: {
      const bool options = page == WizardPage::options;
      if (options)
        shortcut_option(ctx, p, app);
      else
        box_lines(p, "Lumeko остаётся в трее", 15, "Для выхода нажмите правой кнопкой на лису.");
      // Handled before the buttons: opening the rules leaves the rest of this frame unpainted, and
      // an Enter pressed in the same frame starts nothing.
      if (rules_link(ctx, p)) {
        flag.open = true;
        request_repaint(ctx);
        return;
      }
      if (wizard_button(ctx, {405, 408, 527, 458}, options ? "Отмена" : "Позже", false)) {
        finish_wizard(app, window, false);
        return;
      }
      const bool primary = wizard_button(ctx, {539, 408, 797, 458},
                                         options ? "Установить" : "Запустить Lumeko", true);
      // Enter stands for the primary button: it starts the installation on the options page, and
      // on the done page closes the wizard with the launch marker written.
      if (primary || enter_pressed()) {
        if (!options) {
          finish_wizard(app, window, true);
          return;
        }
        begin_installation(app, window.now());
        // This frame still shows the options. The next one finds app.start set and moves to the
        // progress page; without the request the event loop could idle for up to a minute first.
        request_repaint(ctx);
      }
      break;
    }
  }
  // Painted last so that the border lies over the brand panel and the rest of the page.
  stroke_rect_inside(p, {0, 0, kWizardWidth, kWizardHeight}, 0, {1, C.border});
}

}  // namespace lumeko
