// The profile section: the card as others see it, the emoji status, pictures,
// name and colour, presence word, status and about text, privacy flags and
// the blocked people.
#include <imgui.h>

#include <algorithm>
#include <charconv>

#include "emoji/emoji.h"
#include "gui/paint.h"
#include "kit/avatar.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/emoji_paint.h"
#include "kit/emoji_picker.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/media.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "profile/preferences.h"
#include "session/activity.h"
#include "settings/pages.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] decisions

std::size_t presence_index(std::string_view mood) {
  // The comparison is exact, so a word stored with other spelling or case falls back to segment 0.
  const auto it = std::find(kPresenceWords.begin(), kPresenceWords.end(), mood);
  return it == kPresenceWords.end() ? 0 : std::size_t(it - kPresenceWords.begin());
}

// "ani:12:..." with the prefix "ani:" gives 12. "ani:12" without a closing colon, "ani::" with no
// digits, "ani:1x:" and a number too large for 64 bits all give 1. "ani:0:" does give 0, so
// callers test for fewer than 2 rather than for 1.
std::uint64_t profile_frame_count(std::string_view value, std::string_view prefix) {
  if (!value.starts_with(prefix)) return 1;
  const std::string_view rest = value.substr(prefix.size());
  const std::size_t end = rest.find(':');
  if (end == std::string_view::npos || end == 0) return 1;
  std::uint64_t n = 0;
  // from_chars may stop early and still succeed, so the end pointer is compared too; otherwise
  // "1x" would pass as 1.
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + end, n);
  if (ec != std::errc() || ptr != rest.data() + end) return 1;
  return n;
}

std::optional<std::string> profile_animation_hint(const Card& card) {
  const std::uint64_t a = profile_frame_count(card.avatar, "ani:");
  const std::uint64_t b = profile_frame_count(card.cover, "banner:");
  auto part = [](std::uint64_t n) {
    return n < 2 ? std::string("статичное изображение") : std::to_string(n) + " кадр.";
  };
  // One animated picture is enough to describe both. With 12 avatar frames and a still banner the
  // parts read "12 кадр." and "статичное изображение".
  if (a >= 2 || b >= 2) return "Аватар · " + part(a) + "     Баннер · " + part(b);
  if (!card.avatar.empty() || !card.cover.empty())
    return std::string(
        "Загруженное изображение статично. Для анимации выберите исходный GIF, WebP или APNG.");
  return std::nullopt;
}

// Replaces the edited card only; the privacy switches in view.privacy are kept.
void reset_profile(SettingsView& view) {
  view.card = default_card();
  view.color_edit.open = false;
}

// [SECTION] pictures

void start_image_pick(SettingsView& view, std::string_view kind) {
  // A choice in progress blocks a second one, because there is one slot for the pick and one for
  // its kind. The kind is kept beside the pick so that poll_image_pick knows where the answer
  // belongs.
  if (view.image_pick) return;
  view.image_pick = pick_image(std::string(kind));
  view.image_pick_kind = std::string(kind);
}

// There are three outcomes: an answer that holds no Result changes nothing, a failed Result
// changes only the notice, and a successful one clears the notice and fills the field.
void apply_picked_image(SettingsView& view, std::string_view kind,
                        const ImagePick::Answer& answer) {
  const auto* result = std::get_if<Result<std::string>>(&answer);
  if (!result) return;  // cancelled
  if (!*result) {
    view.notice = result->error();
    return;
  }
  view.notice.clear();
  if (kind == "avatar") {
    // Two dereferences are needed: the first goes from the pointer to the Result, the second from
    // the Result to its string.
    view.card.avatar = **result;
  } else if (kind == "cover") {
    view.card.cover = **result;
  } else if (kind == "game") {
    // The editor can be absent by the time the picture arrives; the picture is then dropped.
    if (view.game_editor) view.game_editor->rule.game.icon = **result;
  } else {
    // Any kind other than the three above ends up here as a background, so a new kind needs its
    // own branch before this one.
    Wallpaper picked = wallpaper_from_string(**result);
    // Choosing the background that is already current skips set_current_wall, and with it the
    // intensity adjustment and the write to the chat's entry.
    if (!(picked == current_wall(view))) set_current_wall(view, std::move(picked));
  }
}

void poll_image_pick(SettingsView& view, GuiContext& ctx) {
  if (!view.image_pick) return;
  if (auto answer = view.image_pick->poll()) {
    // The kind is taken out and the pick released before the answer is applied, so the same pick
    // is not polled again and start_image_pick accepts a new one.
    const std::string kind = std::move(view.image_pick_kind);
    view.image_pick.reset();
    apply_picked_image(view, kind, *answer);
    return;
  }
  // The answer may arrive without any input to this window, so a frame is requested every tenth of
  // a second while the choice is open.
  request_repaint_after(ctx, 0.1);
}

namespace {

// [SECTION] form blocks

void status_line(SettingsView& view, GuiContext& ctx) {
  const float W = kit::available_width();
  const Rect r = kit::take_rect({W, 42});
  kit::sense_nothing(r);
  const Painter p = window_painter(ctx);
  // Read once at the start, so removing the status in this frame does not change which controls
  // the rest of the line draws.
  const bool has = !view.card.emoji_status.empty();
  if (has) {
    paint_catalog_item(p, Rect::from_size({r.left + 4, r.top + 6}, {30, 30}),
                       view.card.emoji_status);
  } else {
    paint_icon(p, r.left + 19, r.center().y, "smile", 23, accent_color());
  }
  paint_label(p, {r.left + 48, r.top, r.right - 180, r.bottom}, "Эмодзи-статус", 15, text_color(),
              true);
  // The wide button spans 173 to 48 pixels from the right edge and the remove button the last 38,
  // leaving 10 between them. Both forms of the line use the id "badge-choose", as only one of them
  // is drawn.
  if (has) {
    if (button(ctx, Rect::from_size({r.right - 173, r.top + 2}, {125, 38}), "badge-choose",
               "Изменить", "", false))
      view.status_picker_open = true;
    if (icon_button(ctx, Rect::from_size({r.right - 38, r.top + 2}, {38, 38}), "badge-remove", "x",
                    "Убрать статус", muted_text_color()))
      view.card.emoji_status.clear();
  } else if (button(ctx, Rect::from_size({r.right - 125, r.top + 2}, {125, 38}), "badge-choose",
                    "Выбрать", "", false)) {
    // Only the flag is set here. profile_settings checks it at its start, so the picker replaces
    // the page from the next frame.
    view.status_picker_open = true;
  }
}

void media_slot(SettingsView& view, GuiContext& ctx, std::string_view label, std::string_view kind,
                std::string& field, std::string& notice, float width) {
  const bool had = !field.empty();
  // Saved before the row button moves the cursor, since the remove button is placed relative to
  // this point. With a width of 200 the row button takes 160 and the remove button covers 166 to
  // 196.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  if (row_button(ctx, label, "plus", had ? width - 40 : width)) start_image_pick(view, kind);
  if (had) {
    // Both picture slots use the id "remove-picture", so the kind is pushed to keep the avatar's
    // and the banner's buttons distinct.
    ImGui::PushID(std::string(kind).c_str());
    if (icon_button(ctx, Rect::from_size({start.x + width - 34, start.y}, {30, 36}),
                    "remove-picture", "x", "Убрать картинку", muted_text_color())) {
      field.clear();
      notice.clear();
    }
    ImGui::PopID();
  }
}

void media_row(SettingsView& view, GuiContext& ctx) {
  const float W = kit::available_width();
  // Two gaps of 10 separate three equal columns: a width of 620 gives columns of 200 starting at
  // 0, 210 and 420.
  const float column = (W - 20) / 3;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(start);
  media_slot(view, ctx, "Аватар", "avatar", view.card.avatar, view.notice, column);
  ImGui::SetCursorScreenPos(ImVec2(start.x + column + 10, start.y));
  media_slot(view, ctx, "Баннер", "cover", view.card.cover, view.notice, column);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 2 * (column + 10), start.y));
  if (row_button(ctx, "Сбросить профиль", "back", column)) reset_profile(view);
  // Each column moved the cursor on its own. Going back to the start and reserving the full row
  // once makes the next block begin below it, whatever the slots left behind.
  ImGui::SetCursorScreenPos(start);
  kit::take_rect({W, 36});
}

void name_card(SettingsView& view, GuiContext& ctx, const SessionState& session) {
  settings_card(ctx, "name-card", [&] {
    section_title(ctx, "Отображаемое имя");
    input_row(ctx, "display", view.card.display, "@" + session.user_name, kCardDisplayChars, false);
    const float W = kit::available_width();
    const Rect line = kit::take_rect({W, 51});
    // Slot 3 marks the name colour within view.color_edit. The check below needs the same number,
    // or the picker would not open here or would open for another slot's colour.
    color_swatch(view.color_edit, ctx, {line.left, line.top, line.left + 171, line.bottom},
                 "Цвет имени", 3, view.card.color);
    Rect preview{line.left + 188, line.top, line.right - 2, line.bottom};
    // The preview uses the edited card, so a new name, badge or colour shows before it is saved.
    paint_name_with_badge(&view.card, window_painter(ctx), preview,
                          settings_display_name(view.card, session.user_name), 18,
                          to_color(view.card.color), true);
    if (view.color_edit.open && view.color_edit.slot == 3)
      color_picker(view.color_edit, ctx, view.card.color);
    hint_text(ctx, "После сохранения этот цвет увидят все участники ваших чатов.");
  });
}

void status_card(SettingsView& view, GuiContext& ctx) {
  settings_card(ctx, "status-card", [&] {
    section_title(ctx, "Статус");
    // The control returns a value only when a segment was chosen, so an unrecognised mood is shown
    // as the first word but not overwritten by drawing the page.
    if (auto chosen = segmented_control(ctx, kPresenceWords, presence_index(view.card.mood)))
      view.card.mood = std::string(kPresenceWords[*chosen]);
    input_row(ctx, "status", view.card.status, "Что у вас нового?", 64, false);
    section_title(ctx, "О себе");
    input_row(ctx, "bio", view.card.bio, "Расскажите о себе", 200, true);
    hint_text(ctx, "Карточку видят участники ваших чатов. Имя для входа останется прежним.");
  });
}

void privacy_card(SettingsView& view, GuiContext& ctx, SessionState& session) {
  settings_card(ctx, "privacy-card", [&] {
    section_title(ctx, "Приватность");
    toggle_row(ctx, view.privacy.hide_profile, "Показывать полную карточку только друзьям");
    toggle_row(ctx, view.privacy.no_requests, "Не принимать новые заявки в друзья");
    toggle_row(ctx, view.privacy.no_calls, "Не принимать личные звонки");
    toggle_row(ctx, view.privacy.hide_activity, "Скрыть игровую активность от других");
    toggle_row(ctx, view.privacy.hide_reads, "Не показывать отметки прочтения");
    // Leaves the card's lambda only; the heading and list are skipped when nobody is blocked.
    if (session.blocked.empty()) return;
    section_title(ctx, "Заблокированные");
    // The loop runs over a copy, so it does not depend on session.blocked staying unchanged while
    // commands are sent. Nothing is removed here: a name stays listed until session.blocked itself
    // changes.
    const std::vector<std::string> names = session.blocked;
    for (const std::string& name : names)
      if (row_button(ctx, "Разблокировать @" + name, "", kit::available_width()))
        (void)send_command(session.connection.outgoing,
                           {{"t", "block"}, {"name", name}, {"on", false}});
  });
}

}  // namespace

// Has two forms: with the status picker open it draws only that and returns, otherwise it draws
// the whole profile. The edits go to view.card and view.privacy, while unblocking sends its
// command at once.
void profile_settings(SettingsView& view, GuiContext& ctx, SessionState& session) {
  if (view.status_picker_open) {
    const float W = kit::available_width();
    const Rect head = kit::take_rect({W, 38});
    kit::sense_nothing(head);
    if (button(ctx, Rect::from_size(head.min(), {114, 38}), "badge-back", "Назад", "back", false))
      view.status_picker_open = false;
    paint_label(window_painter(ctx), {head.left + 136, head.top, head.right, head.bottom},
                "Выберите один эмодзи", 17, text_color(), true);
    view.status_picker.status_mode = true;
    // Leaves 60 pixels below the panel but never makes it lower than 330: 500 available gives 440,
    // and 300 available gives 330.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 60, 330.0f);
    const Rect area = kit::take_rect({W, height});
    if (auto key = emoji_picker_panel(view.status_picker, ctx, area)) {
      view.card.emoji_status = std::string(*key);
      view.status_picker_open = false;
    }
    return;
  }
  profile_header(ctx, view.card, session.user_name);
  status_line(view, ctx);
  // The pointer refers into the session's activity map, so it is used at once and not kept between
  // frames.
  if (const TimedActivity* own = own_activity(session))
    activity_card(ctx, own->activity, running_seconds(*own, session.now()));
  media_row(view, ctx);
  hint_text(ctx, "Аватар • 256 × 256   ·   Баннер • 900 × 300 (3:1)");
  hint_text(ctx, "GIF до 24 МБ и 4 Мп. В профиле зацикливаются первые 5 секунд.");
  if (auto hint = profile_animation_hint(view.card)) hint_text(ctx, *hint);
  if (!view.theme.gif) hint_text(ctx, "GIF на паузе. Включите «Воспроизводить GIF» в оформлении.");
  name_card(view, ctx, session);
  status_card(view, ctx);
  privacy_card(view, ctx, session);
}

}  // namespace lumeko
