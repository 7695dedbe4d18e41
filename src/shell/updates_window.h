// The updater's two faces: the badge in the title bar, whose label tells the
// state in a word or two, and the updates window, a modal card over the main
// window that explains the state, animates while open, shows the download's
// progress and offers the actions that fit. Both read the updater's status
// snapshot; UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/context.h"
#include "gui/geometry.h"
#include "updater/state.h"

namespace lumeko {

enum class UpdateAction : std::uint8_t {
  nothing = 0,
  close = 1,
  check_again = 2,
  install_and_restart = 3,
};

inline constexpr float kUpdatesContentWidth = 472, kUpdatesContentHeight = 354;

// [SECTION] texts (pure)

// "Проверка…", "Загрузка  50 %", "Повтор…", "Обновить" or "v1.0.4-patch".
std::string badge_label(const UpdaterStatus& status);
// The bold line under the window's title.
std::string detail_line(const UpdaterStatus& status);
struct UpdatesTexts {
  std::string title;
  std::string text;  // empty while downloading
  const char* icon = "refresh";
};
UpdatesTexts updates_texts(const UpdaterStatus& status, bool busy);

// [SECTION] painters

// The badge and, while the state's window_open is set, the modal. Returns true
// when the installer has just been started: the caller then quits.
bool update_badge(GuiContext& ctx, UpdaterState& state, const Rect& title_bar, bool busy,
                  UpdaterServices& services);
// The window's content in its 472 x 354 rectangle; the action of this frame.
UpdateAction updates_window(GuiContext& ctx, const UpdaterStatus& status, const Rect& content,
                            bool busy);

}  // namespace lumeko
