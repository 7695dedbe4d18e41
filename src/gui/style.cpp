/*
 * Builds the default dark and light palettes, keeps one style per theme in the GUI context, and
 * translates a style into ImGui's own. The theme preference picks which of the two stored styles
 * the general getter and setter reach. Those setters change the context's state only; ImGui's
 * widgets see a change once apply_style_to_toolkit is called with the style, while an ImGui
 * context is current.
 */
#include "gui/style.h"

#include <imgui.h>

#include "gui/context_state.h"

namespace lumeko {

namespace {

// Values are passed by position, so their order must follow WidgetVisuals; the last one is 0 for
// every state built here.
WidgetVisuals state(Color bg, Color weak, Stroke bg_stroke, float rounding, Stroke fg) {
  return {bg, weak, bg_stroke, rounding, fg, 0};
}

}  // namespace

// Visuals members not assigned here, such as the window and menu rounding, keep their own
// defaults. Hovering lightens the fill from 60 to 70, and pressing darkens it to 55.
Visuals dark_visuals() {
  Visuals v;
  v.dark_mode = true;
  v.widgets.noninteractive =
      state(rgb(27, 27, 27), rgb(27, 27, 27), {1, rgb(60, 60, 60)}, 2, {1, rgb(140, 140, 140)});
  v.widgets.inactive = state(rgb(60, 60, 60), rgb(60, 60, 60), {}, 2, {1, rgb(180, 180, 180)});
  v.widgets.hovered = state(rgb(70, 70, 70), rgb(70, 70, 70), {1, rgb(150, 150, 150)}, 3,
                            {1.5f, rgb(240, 240, 240)});
  v.widgets.active = state(rgb(55, 55, 55), rgb(55, 55, 55), {1, kWhite}, 2, {2, kWhite});
  // The two fills differ here: headers take the weak one (45), which stands out from the panel's
  // 27.
  v.widgets.open =
      state(rgb(27, 27, 27), rgb(45, 45, 45), {1, rgb(60, 60, 60)}, 2, {1, rgb(210, 210, 210)});
  v.selection = {rgb(0, 92, 128), {1, rgb(192, 222, 255)}};
  v.window_fill = rgb(27, 27, 27);
  v.window_stroke = {1, rgb(60, 60, 60)};
  v.panel_fill = rgb(27, 27, 27);
  v.extreme_bg_color = rgb(10, 10, 10);
  return v;
}

// Fills run the other way from the dark theme, darkening at each step: 230 at rest, 220 hovered,
// 165 pressed.
Visuals light_visuals() {
  Visuals v;
  v.dark_mode = false;
  v.widgets.noninteractive = state(rgb(248, 248, 248), rgb(248, 248, 248), {1, rgb(190, 190, 190)},
                                   2, {1, rgb(80, 80, 80)});
  v.widgets.inactive = state(rgb(230, 230, 230), rgb(230, 230, 230), {}, 2, {1, rgb(60, 60, 60)});
  v.widgets.hovered =
      state(rgb(220, 220, 220), rgb(220, 220, 220), {1, rgb(105, 105, 105)}, 3, {1.5f, kBlack});
  v.widgets.active = state(rgb(165, 165, 165), rgb(165, 165, 165), {1, kBlack}, 2, {2, kBlack});
  v.widgets.open =
      state(rgb(220, 220, 220), rgb(220, 220, 220), {1, rgb(160, 160, 160)}, 2, {1, kBlack});
  v.selection = {rgb(144, 209, 255), {1, rgb(0, 83, 125)}};
  v.window_fill = rgb(248, 248, 248);
  v.window_stroke = {1, rgb(190, 190, 190)};
  v.panel_fill = rgb(248, 248, 248);
  v.extreme_bg_color = kWhite;
  return v;
}

GuiStyle& dark_style(GuiContext& ctx) {
  return ctx.state().dark;
}
GuiStyle& light_style(GuiContext& ctx) {
  return ctx.state().light;
}

// Any preference other than Light selects the dark style. The reference points into the context
// and stays with that theme if the preference changes later.
GuiStyle& style(GuiContext& ctx) {
  auto& st = ctx.state();
  return st.preference == ThemePreference::Light ? st.light : st.dark;
}

const GuiStyle& style(const GuiContext& ctx) {
  const auto& st = ctx.state();
  return st.preference == ThemePreference::Light ? st.light : st.dark;
}

// Replaces only the currently selected theme's style, so set the preference first when the style
// is meant for the other theme.
void set_style(GuiContext& ctx, GuiStyle s) {
  style(ctx) = std::move(s);
}
ThemePreference theme_preference(const GuiContext& ctx) {
  return ctx.state().preference;
}
void set_theme_preference(GuiContext& ctx, ThemePreference p) {
  ctx.state().preference = p;
}

namespace {

// Premultiplied bytes to the toolkit's straight floats.
ImVec4 straight(Color c) {
  // Avoids dividing by zero below; any colour left in the channels is dropped.
  if (c.a == 0) return ImVec4(0, 0, 0, 0);
  const float a = c.a / 255.0f;
  // Dividing by alpha undoes the premultiplication: r 64 with a 128 gives about 0.5. A channel
  // larger than alpha would exceed 1, as 200 over 100 gives 2, so it is capped.
  return ImVec4(std::min(c.r / 255.0f / a, 1.0f), std::min(c.g / 255.0f / a, 1.0f),
                std::min(c.b / 255.0f / a, 1.0f), a);
}

}  // namespace

void apply_style_to_toolkit(const GuiStyle& s) {
  ImGuiStyle& t = ImGui::GetStyle();
  const Visuals& v = s.visuals;
  const WidgetStates& w = v.widgets;
  // An override replaces the main text colour only; disabled text below still uses the
  // noninteractive stroke.
  const Color text = v.override_text_color.value_or(w.noninteractive.fg_stroke.color);

  t.WindowRounding = v.window_rounding;
  t.ChildRounding = v.window_rounding;
  t.PopupRounding = v.menu_rounding;
  t.FrameRounding = w.inactive.rounding;
  t.GrabRounding = w.inactive.rounding;
  t.TabRounding = w.inactive.rounding;
  // Half the width makes the ends of the scrollbar grab fully round.
  t.ScrollbarRounding = s.spacing.scroll_bar_width / 2;
  t.ScrollbarSize = s.spacing.scroll_bar_width;
  t.WindowBorderSize = v.window_stroke.width;
  t.PopupBorderSize = v.window_stroke.width;
  // ImGui has one frame border size for all states, so the resting state's width is used and the
  // hovered and active widths are not carried over.
  t.FrameBorderSize = w.inactive.bg_stroke.width;
  t.ItemSpacing = ImVec2(s.spacing.item_spacing.x, s.spacing.item_spacing.y);
  t.FramePadding = ImVec2(s.spacing.button_padding.x, s.spacing.button_padding.y);
  t.WindowPadding = ImVec2(8, 8);
  t.AntiAliasedFill = true;
  t.AntiAliasedLines = true;
  t.AntiAliasedLinesUseTex = true;

  ImVec4* c = t.Colors;
  c[ImGuiCol_Text] = straight(text);
  c[ImGuiCol_TextDisabled] = straight(w.noninteractive.fg_stroke.color);
  c[ImGuiCol_WindowBg] = straight(v.panel_fill);
  // Transparent, so a child region shows its parent's fill instead of blending a second layer over
  // it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = straight(v.window_fill);
  c[ImGuiCol_Border] = straight(v.window_stroke.color);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = straight(v.extreme_bg_color);
  c[ImGuiCol_FrameBgHovered] = straight(v.extreme_bg_color);
  c[ImGuiCol_FrameBgActive] = straight(v.extreme_bg_color);
  c[ImGuiCol_TitleBg] = straight(v.window_fill);
  c[ImGuiCol_TitleBgActive] = straight(v.window_fill);
  c[ImGuiCol_TitleBgCollapsed] = straight(v.window_fill);
  c[ImGuiCol_MenuBarBg] = straight(v.panel_fill);
  c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ScrollbarGrab] = straight(w.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = straight(w.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = straight(w.active.bg_fill);
  c[ImGuiCol_CheckMark] = straight(w.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = straight(w.inactive.bg_fill);
  c[ImGuiCol_SliderGrabActive] = straight(w.active.bg_fill);
  // Buttons and headers use the weak fills, whereas scrollbar and slider grabs use the stronger
  // bg_fill.
  c[ImGuiCol_Button] = straight(w.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = straight(w.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = straight(w.active.weak_bg_fill);
  c[ImGuiCol_Header] = straight(w.open.weak_bg_fill);
  c[ImGuiCol_HeaderHovered] = straight(w.hovered.weak_bg_fill);
  c[ImGuiCol_HeaderActive] = straight(w.active.weak_bg_fill);
  c[ImGuiCol_Separator] = straight(w.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = straight(w.hovered.bg_stroke.color);
  c[ImGuiCol_SeparatorActive] = straight(w.active.bg_stroke.color);
  c[ImGuiCol_ResizeGrip] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_ResizeGripHovered] = straight(w.hovered.bg_fill);
  c[ImGuiCol_ResizeGripActive] = straight(w.active.bg_fill);
  c[ImGuiCol_TextSelectedBg] = straight(v.selection.bg_fill);
  c[ImGuiCol_NavHighlight] = straight(v.selection.stroke.color);
  // Black at 45% leaves 55% of what lies behind a modal: white 255 dims to about 140.
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.45f);
}

}  // namespace lumeko
