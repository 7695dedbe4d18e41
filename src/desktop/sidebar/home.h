// The home page: the welcome card with its call to action under the fox
// mascot, shown while no chat is open and the friends page is not shown.
#pragma once

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

struct HomeGeometry {
  float cx = 0;    // the card's centre line
  float a = 0;     // the mascot's reference height
  float half = 0;  // half the card's width
  Rect card;
  float fox_y = 0;  // where the mascot stands
};
// The card in the main area `main` for a mascot of `fox_size` percent.
HomeGeometry home_geometry(const Rect& main, float fox_size);

void home_page(DesktopState& desktop, GuiContext& ctx, Rect main);

}  // namespace lumeko
