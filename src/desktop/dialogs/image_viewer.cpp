// Kind 15: one picture of the open chat enlarged, its file name and "Сохранить".
#include <algorithm>

#include "desktop/conversation/jobs.h"
#include "desktop/dialogs/bodies.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "ui/ui.h"

namespace lumeko {

// Fits the picture into the area above the bottom row, keeping its proportions, and closes the
// viewer when there is no picture or once saving is clicked.
Rect viewer_picture_rect(const Rect& area, Vec2 picture) {
  if (picture.x <= 0 || picture.y <= 0) return Rect::from_center(area.center(), {0, 0});
  // The smaller ratio makes both sides fit: 1600 by 900 in an area of 800 by 600 gives min(0.5,
  // 0.67) and so 800 by 450. Small pictures are enlarged, 100 by 100 becoming 600 by 600.
  const float s = std::min(area.width() / picture.x, area.height() / picture.y);
  return Rect::from_center(area.center(), {picture.x * s, picture.y * s});
}

bool image_viewer_body(DesktopState& desktop, GuiContext& ctx, Rect content) {
  if (!desktop.chat_media.viewer_image) return true;
  const ViewerImage& image = *desktop.chat_media.viewer_image;
  const float x0 = content.left, y0 = content.top, x1 = content.right, y1 = content.bottom;
  const Painter p = window_painter(ctx);
  // The 54 points left free at the bottom hold the file name and the button.
  const Rect area{x0, y0, x1, y1 - 54};
  fill_rect(p, area, 12, sidebar_color());
  paint_image(p, viewer_picture_rect(area, image.size), image.texture);
  paint_label(p, {x0, y1 - 38, x1 - 165, y1 - 10}, image.file.name, 14, secondary_text_color(),
              false);
  if (!button(ctx, {x1 - 151, y1 - 40, x1, y1 - 2}, "save-photo", "Сохранить", "download", true))
    return false;
  if (desktop.current_chat) open_file_dialog(desktop, *desktop.current_chat, image.file);
  return true;
}

}  // namespace lumeko
