// Which body each kind of the dialogs window draws.
#include "desktop/dialogs/bodies.h"

#include "desktop/conversation/favourites.h"
#include "desktop/dialogs/chat_details.h"
#include "desktop/dialogs/edit.h"
#include "desktop/dialogs/forward.h"
#include "desktop/dialogs/group.h"
#include "desktop/dialogs/tour.h"

namespace lumeko {

// Maps the kind of the open dialog to the function that draws its content for one frame. That
// function's result is handed straight back, so true from a body reaches the caller as the wish to
// close. The desktop state, the GUI context and the content rectangle pass through unchanged, and
// nothing is kept between calls.
bool dialog_body(DesktopState& desktop, GuiContext& ctx, DialogKind kind, Rect content) {
  switch (kind) {
    case DialogKind::new_chat:
    case DialogKind::join_group:
    case DialogKind::create_group:
    case DialogKind::new_channel:
      // These kinds share one body, so the kind is passed along to tell them apart.
      return name_dialog_body(desktop, ctx, kind, content);
    case DialogKind::profile:
      return profile_body(desktop, ctx, content);
    case DialogKind::member_volume:
      return member_volume_body(desktop, ctx, content);
    case DialogKind::delete_message:
      return delete_message_body(desktop, ctx, content);
    case DialogKind::emoji:
      return emoji_choice_body(desktop, ctx, content);
    case DialogKind::confirm_remove:
      return confirm_remove_body(desktop, ctx, content);
    case DialogKind::screen_picker:
      return screen_picker_body(desktop, ctx, content);
    case DialogKind::image_viewer:
      return image_viewer_body(desktop, ctx, content);
    case DialogKind::favourites:
      return favourites_dialog(desktop, ctx, content);
    case DialogKind::chat_details:
      return chat_menu_dialog(desktop, ctx, content);
    case DialogKind::edit_message:
      return edit_message_dialog(desktop, ctx, content);
    case DialogKind::forward:
      return forward_dialog(desktop, ctx, content);
    case DialogKind::group_admin:
      return group_management_panel(desktop, ctx, content);
    case DialogKind::whats_new:
      return whats_new_dialog(desktop, ctx, content);
    case DialogKind::tour:
      return tour_dialog(desktop, ctx, content);
    // Because of this label a compiler normally stays silent about a new DialogKind; without a
    // case above, it draws nothing here.
    default:
      // The bodies of the conversation's dialogs are drawn by their own screens.
      return false;
  }
}

}  // namespace lumeko
