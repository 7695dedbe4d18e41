// The greeting after sign-in: the four-page tour the first time the account
// signs in on this computer, otherwise the release notes the first time this
// version runs. Closing either is recorded by the dialogs window's close rules.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "desktop/state.h"
#include "gui/context.h"
#include "gui/geometry.h"

namespace lumeko {

struct TourPage {
  std::uint64_t scene;  // landscape scene of the band
  std::string_view icon, title;
  std::array<std::string_view, 3> lines;
  std::string_view hint;  // a shortcut and what it does
};
inline constexpr std::size_t kTourPages = 4;
extern const std::array<TourPage, kTourPages> kTour;

struct ReleaseNote {
  std::string_view icon, title, text;
};
extern const std::array<ReleaseNote, 5> kReleaseNotes;  // newest first

// After a sign-in on the visible card: nothing while a voice room waits to be
// rejoined; the tour when it was never seen; else the notes of a version not
// seen yet.
void open_startup_dialog(DesktopState& desktop);

// The tour's buttons on page p: the labels, and what a click does (true: the
// tour closes).
std::string_view tour_back_label(std::uint64_t page);
std::string_view tour_next_label(std::uint64_t page);
bool tour_back(DesktopState& desktop);
bool tour_next(DesktopState& desktop);

// The bodies of kinds 19 and 18 below the header; true when they are to close.
bool tour_dialog(DesktopState& desktop, GuiContext& ctx, Rect body);
bool whats_new_dialog(DesktopState& desktop, GuiContext& ctx, Rect body);

}  // namespace lumeko
