// The games section: the switches for streamer mode, the voice overlay and
// showing games in the profile, the overlay's own settings, the list of games
// with their play, stop and remove buttons, and the game editor that takes the
// section's place while a game is added or changed. Everything edits the
// window's working copy; saving the settings commits it.
#include <imgui.h>

#include <optional>
#include <string>
#include <utility>

#include "gui/paint.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/focus.h"
#include "kit/preferences_paint.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "os/file_dialog.h"
#include "overlay/overlay.h"
#include "session/activity.h"
#include "session/game_editor.h"
#include "settings/pages.h"
#include "settings/view.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// The offsets in game_row are placed by hand inside this height: the icon ends at 46, the buttons
// at 45 and the file name at 48. A smaller value would let a row draw over the next one.
constexpr float kRowHeight = 54;
// Must not drop below 107, the offset from the right edge at which game_row puts its first button;
// otherwise the area that opens the editor would reach under the buttons.
constexpr float kRowButtonsWidth = 108;  // the play and remove buttons at a row's right

Color row_title_color(bool live) {
  if (live) return is_light_theme() ? rgb(4, 119, 89) : rgb(86, 214, 167);
  return is_light_theme() ? rgb(29, 40, 61) : rgb(237, 242, 252);
}

Color row_detail_color() {
  return is_light_theme() ? rgb(85, 101, 128) : rgb(150, 166, 193);
}

// Runs `body` with the layout at `at` and puts the layout back afterwards.
template <class Body>
auto placed(Vec2 at, Body body) {
  // The callers have already reserved their line with take_rect, so the cursor goes back to where
  // it was and the placed widget adds no height of its own. The body has to return a value, since
  // its result is held while the cursor is restored.
  const ImVec2 saved = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
  auto result = body();
  ImGui::SetCursorScreenPos(saved);
  return result;
}

// Takes 13 units of height: 6 above the line, 1 for the line and 6 below.
void separator(GuiContext& ctx) {
  const float W = kit::available_width();
  const Rect r = kit::take_rect({W, 1 + 2 * 6.0f});
  kit::sense_nothing(r);
  paint_divider(window_painter(ctx), r.left, r.top + 6, W);
}

// [SECTION] list view

void switches_card(SettingsView& view, GamesEdit& edit, GuiContext& ctx, SessionState& session) {
  Games& games = edit.games;
  toggle_row(ctx, games.streamer, "Режим стримера");
  hint_text(ctx,
            "Во время показа экрана и в режиме стримера скрыты приглашения, входящие звонки и "
            "уведомления. Игровая активность не передаётся.");
  toggle_row(ctx, games.overlay, "Голосовой оверлей");
  hint_text(ctx,
            "При показе экрана оверлей остаётся у вас, если система поддерживает исключение из "
            "захвата. Ручной режим стримера скрывает его.");
  if (games.overlay) {
    // The overlay settings are drawn with the window's edited card and theme, so they follow
    // unsaved changes from the other sections too.
    const Theme& theme = view.theme;
    overlay_settings_page(
        games.hud, ctx, session.user_name, view.card, theme.wallpaper.text(), theme.animation,
        [&theme](const Painter& p, const Rect& r, float radius, const std::string& value,
                 bool animate) {
          paint_wallpaper(wallpaper_from_string(value), p, r, radius, theme, animate);
        });
    separator(ctx);
  }
  // The switch works on a copy because the change has to go through set_show_games, which receives
  // the whole edit, while the switches above write straight into games.
  bool shown = games.enabled;
  if (toggle_row(ctx, shown, "Показывать игры в профиле")) set_show_games(edit, shown);
  hint_text(ctx,
            "Название, значок и время видны собеседникам и участникам общих групп. Список "
            "процессов остаётся на компьютере.");
  // Without the activity service there is no status to show. The list card is still drawn by
  // games_page, so the rules stay editable.
  if (!session.activities) {
    hint_text(ctx, "Показ игр временно недоступен.");
    return;
  }
  if (!games.enabled) return;
  if (!edit.manual_game) {
    hint_text(ctx,
              "Автоопределение · Проверка каждые 5 секунд. Приоритет у первой запущенной игры в "
              "списке.");
  } else {
    hint_text(ctx, "Вручную · " + edit.manual_game->title +
                       ". Для возврата к автоопределению нажмите «Стоп».");
  }
  // The activity comes from the running session, not from the edit: a game chosen for manual
  // display changes the hint above at once, but reaches this card only after the settings are
  // applied.
  if (const TimedActivity* own = own_activity(session))
    activity_card(ctx, own->activity, running_seconds(*own, session.now()));
}

// One line of the list; true when its remove button was clicked.
bool game_row(GamesEdit& edit, GuiContext& ctx, const SessionState& session, std::size_t index) {
  const Rule& rule = edit.games.rules[index];
  const Rect r = kit::take_rect({kit::available_width(), kRowHeight});
  // Each row uses the same literal widget names, so the index is what keeps the buttons of
  // different rows apart.
  ImGui::PushID(static_cast<int>(index));
  const Rect area{r.left, r.top, r.right - kRowButtonsWidth, r.bottom};
  const kit::Sensed s = kit::sense_click(ctx, area, kit::widget_id("edit-game"));
  const float f = kit::amount(ctx, s.id, "hover", s.hovered);
  const Painter p = window_painter(ctx);
  fill_rect(p, r, 13, mix(sidebar_color(), accent_tint_color(), f * 0.65f));
  if (s.ring) kit::paint_focus_ring(p, area, 13);
  if (s.hovered) kit::tooltip("Изменить игру");

  const TimedActivity* own = own_activity(session);
  // Live is matched by title alone and describes the session, so two rules with one title light up
  // together. The manual flag below compares the whole game with the unsaved edit, so a row can
  // offer "Стоп" before it turns green.
  const bool live = own && own->activity.title == rule.game.title;
  paint_game_icon(p, Rect::from_size({r.left + 9, r.top + 8}, {38, 38}),
                  live ? own->activity : rule.game);
  paint_label(p, {r.left + 59, r.top + 4, r.right - 116, r.top + 28}, rule.game.title, 15,
              row_title_color(live), true);
  paint_label(p, {r.left + 59, r.top + 27, r.right - 116, r.top + 48},
              rule.exe.empty() ? std::string("Вручную") : rule.exe, 12, row_detail_color(), false);

  const bool manual = edit.manual_game && *edit.manual_game == rule.game;
  const Rect show = Rect::from_size({r.right - 107, r.top + 9}, {60, 36});
  // Clicks are only recorded while the row is drawn and acted on after PopID, because the actions
  // change the edit that rule refers into. Do not use rule after them.
  bool clicked_show = false, clicked_remove = false;
  if (manual) {
    clicked_show = button(ctx, show, "stop-game", "Стоп", "", false);
  } else {
    clicked_show =
        icon_button(ctx, show, "play-game", "play", "Показывать вручную", accent_color());
  }
  clicked_remove = icon_button(ctx, Rect::from_size({r.right - 42, r.top + 9}, {36, 36}),
                               "remove-game", "x", "Убрать игру", row_detail_color());
  ImGui::PopID();

  if (s.clicked) open_game(edit, index);
  if (clicked_show) {
    if (manual) {
      stop_game(edit);
    } else {
      play_game(edit, index);
    }
  }
  return clicked_remove;
}

void list_card(GamesEdit& edit, GuiContext& ctx, const SessionState& session) {
  const float W = kit::available_width();
  const Rect line = kit::take_rect({W, 36});
  kit::sense_nothing(line);
  // The title stops 181 from the right edge: 171 for the button and a gap of 10.
  paint_label(window_painter(ctx), {line.left, line.top, line.right - 181, line.bottom}, "Мои игры",
              15, text_color(), true);
  if (placed({line.right - 171, line.top},
             [&] { return row_button(ctx, "Добавить игру", "plus", 171); }))
    open_new_game(edit);
  hint_text(ctx,
            "Нажмите на игру для изменения. Кнопка запуска включает ручной показ после "
            "сохранения.");
  // Removal waits until the loop is over. Erasing row 1 of three inside it would move row 2 into
  // its place, and the loop, going on to index 2, would skip that row for this frame.
  std::optional<std::size_t> removal;
  for (std::size_t i = 0; i < edit.games.rules.size(); ++i)
    if (game_row(edit, ctx, session, i)) removal = i;
  if (removal) remove_game(edit, *removal);
}

// [SECTION] editor view

// "Выбрать файл .exe": a program picked in the system's file dialog.
void start_program_pick(SettingsView& view, GuiContext& ctx) {
  // One dialog at a time: while a pick is pending, further clicks do nothing.
  if (view.program_pick) return;
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::open;
  request.title = "Выбрать файл .exe";
  request.filter_name = "Программа";
  request.patterns = {"*.exe", "*.EXE"};
  view.program_pick = std::make_unique<FileDialog>(std::move(request));
  // The dialog's answer is found by polling, so frames must keep coming even when the user does
  // not touch the window; poll_program_pick asks for the next one in the same way.
  request_repaint_after(ctx, 0.1);
}

void poll_program_pick(SettingsView& view, GamesEdit& edit, GuiContext& ctx) {
  if (!view.program_pick) return;
  const std::optional<FileDialogAnswer> answer = view.program_pick->poll();
  // No answer yet means the dialog is still open, which differs from an answer whose outcome is
  // not a chosen file.
  if (!answer) {
    request_repaint_after(ctx, 0.1);
    return;
  }
  // The dialog is dropped for every outcome, which lets the button start a new one. The path is
  // used only if an editor is still open, as the user may have gone back to the list meanwhile.
  view.program_pick.reset();
  if (answer->outcome == FileDialogAnswer::Outcome::chosen && edit.game_editor)
    apply_picked_program(*edit.game_editor, answer->path);
}

// Needs an open editor in edit. The button results are handed back through commit and back instead
// of being acted on here, because closing the editor would destroy the object that the editor
// reference points to.
void editor_card(SettingsView& view, GamesEdit& edit, GuiContext& ctx, bool& commit, bool& back) {
  GameEditor& editor = *edit.game_editor;
  // An index past the end marks a new game: with three rules, 0 to 2 change an existing one and 3
  // or more adds one.
  const bool is_new = editor.index >= edit.games.rules.size();
  section_title(ctx, is_new ? "Новая игра" : "Изменить игру");

  const float W = kit::available_width();
  const Rect line = kit::take_rect({W, 52});
  kit::sense_nothing(line);
  paint_game_icon(window_painter(ctx), Rect::from_size({line.left, line.top}, {52, 52}),
                  editor.rule.game);
  if (placed({line.left + 64, line.top + 8},
             [&] { return row_button(ctx, "Выбрать значок", "plus", 175); }))
    start_image_pick(view, "game");
  // The reset button exists only while an icon is set; the offset 185 is the 175 of the first
  // button plus a gap of 10.
  if (!editor.rule.game.icon.empty() && placed({line.left + 64 + 185, line.top + 8}, [&] {
        return row_button(ctx, "Сбросить", "refresh", 125);
      }))
    editor.rule.game.icon.clear();

  input_row(ctx, "game-name", editor.rule.game.title, "Название игры", 48, false);
  hint_text(ctx, "Значок берётся из игры автоматически. Можно выбрать свою картинку.");
  separator(ctx);
  section_title(ctx, "Автоматический запуск");
  input_row(ctx, "game-exe", editor.rule.exe, "Имя файла, например cs2.exe", 255, false);
  if (row_button(ctx, "Выбрать файл .exe", "file", 199)) start_program_pick(view, ctx);
  hint_text(ctx,
            "Оставьте поле пустым для запуска вручную. В списке нажмите кнопку запуска рядом с "
            "игрой и сохраните настройки.");

  const Rect buttons = kit::take_rect({W, 36});
  kit::sense_nothing(buttons);
  commit = placed({buttons.left, buttons.top},
                  [&] { return row_button(ctx, is_new ? "Добавить" : "Готово", "tick", 137); });
  back = placed({buttons.left + 147, buttons.top},
                [&] { return row_button(ctx, "Назад", "back", 118); });
}

}  // namespace

// The four edited fields are moved out of view into a GamesEdit and moved back at the end, so
// there must be no early return in between, and code called with view meanwhile must not rely on
// those fields. The dialog is polled first so that a picked program shows in this frame. An open
// editor replaces both list cards.
void games_page(SettingsView& view, GuiContext& ctx, SessionState& session) {
  GamesEdit edit{std::move(view.games), std::move(view.manual_game), std::move(view.game_editor),
                 std::move(view.notice)};
  poll_program_pick(view, edit, ctx);
  if (edit.game_editor) {
    bool commit = false, back = false;
    settings_card(ctx, "game-editor", [&] { editor_card(view, edit, ctx, commit, back); });
    if (commit) {
      // A returned error becomes the window's notice, and a successful commit clears an earlier
      // one. Commit is tested before back, so it wins if both are set.
      if (auto error = commit_game_editor(edit)) {
        edit.notice = std::move(*error);
      } else {
        edit.notice.clear();
      }
    } else if (back) {
      close_game_editor(edit);
    }
  } else {
    settings_card(ctx, "games-switches", [&] { switches_card(view, edit, ctx, session); });
    settings_card(ctx, "games-list", [&] { list_card(edit, ctx, session); });
  }
  view.games = std::move(edit.games);
  view.manual_game = std::move(edit.manual_game);
  view.game_editor = std::move(edit.game_editor);
  view.notice = std::move(edit.notice);
}

}  // namespace lumeko
