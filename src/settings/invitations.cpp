// The invitations section (how to bring a friend, the own name to share, the
// service's fixed limits) and the rules and privacy card of the account
// section.
#include <imgui.h>

#include <array>
#include <string>

#include "gui/paint.h"
#include "kit/controls.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "rules/rules.h"
#include "settings/view.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Both members are views, which suits this table because its rows point at string literals that
// live as long as the program.
struct Capability {
  std::string_view label, value;
};
constexpr std::array<Capability, 4> kCapabilities{{
    {"Участники звонка", "2 в ЛС   ·   до 8 в группе"},
    {"Демонстрация", "Авто  ·  до 720p60"},
    {"Размер вложения", "До 25 МБ"},
    {"История чата", "По 50 на странице"},
}};

// The "@" is added only to the copied text, so session.user_name itself stays without it. The
// result is reported through `notice`, which the page binds to view.notice.
void invite_card(GuiContext& ctx, const SessionState& session, std::string& notice) {
  section_title(ctx, "Пригласить друга");
  hint_text(ctx,
            "Отправьте другу установщик Lumeko и своё имя. После регистрации откройте «Личные» и "
            "нажмите плюс.");
  if (row_button(ctx, "Скопировать моё имя", "copy", 245)) {
    ImGui::SetClipboardText(("@" + session.user_name).c_str());
    notice = "Имя скопировано";
  }
}

void capabilities_card(GuiContext& ctx) {
  section_title(ctx, "Возможности Lumeko");
  const Painter p = window_painter(ctx);
  for (const Capability& c : kCapabilities) {
    const Rect r = kit::take_rect({kit::available_width(), 24});
    kit::sense_nothing(r);
    paint_label(p, r, c.label, 14, muted_text_color(), false);
    // The value is measured with the same size 14 bold font it is drawn with, because its left
    // edge is computed from that width. With r.right at 500 and a width of 120 it starts at 379,
    // keeping one pixel free at the right.
    const float w = layout_line(ctx, c.value, text_font(14, true)).size.x;
    paint_label(p, {r.right - w - 1, r.top, r.right, r.bottom}, c.value, 14, text_color(), true);
  }
}

}  // namespace

void invitations_page(SettingsView& view, GuiContext& ctx, SessionState& session) {
  settings_card(ctx, "invite-card", [&] { invite_card(ctx, session, view.notice); });
  settings_card(ctx, "capabilities-card", [&] { capabilities_card(ctx); });
  hint_text(ctx, "При обрыве связи Lumeko автоматически повторит подключение.");
}

// Both documents take their colours from the current theme at each call, so a theme change needs
// no extra step here.
void rules_documents(GuiContext& ctx) {
  render_rules_document(ctx, rules_document(), text_color(), readable_accent_color());
  ImGui::Dummy(ImVec2(1, 18));
  render_rules_document(ctx, privacy_document(), text_color(), readable_accent_color());
}

void rules_card(GuiContext& ctx) {
  settings_card(ctx, "rules-card", [&] {
    // CollapsingHeader returns false while it is closed, so the long documents are laid out only
    // when the user has opened them.
    if (ImGui::CollapsingHeader("Правила и конфиденциальность")) rules_documents(ctx);
  });
}

}  // namespace lumeko
