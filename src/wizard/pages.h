// The wizard's pages in its fixed 838 by 500 window: the brand panel on the
// left, the three-step header, heading and body, the page's box, the link to
// the rules and the buttons; the rules page in place of all of it. Positions
// are fixed points in window coordinates.
#pragma once

#include <string_view>

#include "gui/geometry.h"
#include "wizard/wizard.h"

namespace lumeko {

inline constexpr float kWizardWidth = 838, kWizardHeight = 500;  // points

// The wizard's palette.
struct WizardColors {
  Color background = rgb(0x10, 0x14, 0x1E);
  Color text = rgb(0xF1, 0xF5, 0xFF);       // main text, white marks
  Color secondary = rgb(0x9E, 0xAE, 0xC8);  // secondary text, inactive step label
  Color accent = rgb(0x68, 0xA8, 0xFF);     // active steps, progress, link, primary button
  Color failure = rgb(0xFC, 0x84, 0x93);    // step 2 when the installation failed
  Color box = rgb(0x17, 0x1F, 0x2F);
  Color box_border = rgb(0x24, 0x2F, 0x44);
  Color step_bar = rgb(0x2E, 0x39, 0x4F);    // inactive step bar
  Color track = rgb(0x30, 0x3F, 0x58);       // progress track
  Color switch_off = rgb(0x3B, 0x45, 0x57);  // switch track when off
  Color secondary_button = rgb(0x1E, 0x26, 0x35);
  Color on_primary = rgb(0x05, 0x14, 0x2C);  // label on the primary button
  Color close_hover = rgb(0x76, 0x30, 0x3E);
  Color border = rgb(0x28, 0x34, 0x4B);  // window border
  Color shadow{0, 0, 0, 85};             // text shadow (premultiplied)
};
inline constexpr WizardColors WIZARD_COLORS{};

// The font family of the wizard's headings and labels.
inline constexpr std::string_view kStrongFamily = "strong";

// A rounded button; true when clicked this frame.
bool wizard_button(GuiContext& ctx, const Rect& rect, std::string_view label, bool primary);

// The whole window's content for this frame; acts through the markers, the
// rules flag and the window.
void paint_wizard_page(GuiContext& ctx, WizardApp& app, WizardWindow& window, bool busy,
                       bool failed, float t);

// Whether the rules page is shown (kept in the GUI's memory, not saved).
bool rules_page_open(GuiContext& ctx);

}  // namespace lumeko
