#include "wizard/wizard.h"

#include <imgui.h>

#include <string>
#include <system_error>
#include <vector>

#include "gui/context.h"
#include "gui/fonts.h"
#include "gui/memory.h"
#include "gui/paint.h"
#include "kit/fox.h"
#include "os/data_dir.h"
#include "os/font_files.h"
#include "wizard/pages.h"

namespace lumeko {

namespace {

namespace fs = std::filesystem;

// The family the shared rules viewer paints its titles in; the wizard gives it
// the fonts of "strong".
constexpr std::string_view kViewerBoldFamily = "bold";

// The GUI input time of the wizard's first frame: the page's animations count
// from it, so that their single-precision time stays fine-grained.
struct WizardEpoch {
  double time = 0;  // seconds on the GUI clock
};
constexpr WidgetId kEpochId = 0x57495A45;  // one fixed slot of the context's memory

void install_wizard_fonts(GuiContext& ctx) {
  FontDefinitions defs = default_font_definitions();
  const std::string proportional(kProportionalFamily);
  struct FontPair {
    std::string_view file, family;
  };
  for (const FontPair pair :
       {FontPair{"segoeui.ttf", kProportionalFamily}, FontPair{"seguisb.ttf", kStrongFamily}}) {
    std::vector<std::string> list = defs.families[proportional];
    // A font file that cannot be read is left out; the family keeps the others.
    if (auto bytes = os::read_system_font(pair.file)) {
      FontData data;
      data.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
      data.tweak.y_offset_factor = -0.082f;
      defs.font_data[std::string(pair.file)] = std::move(data);
      list.insert(list.begin(), std::string(pair.file));
    }
    defs.families[std::string(pair.family)] = std::move(list);
  }
  defs.families[std::string(kViewerBoldFamily)] = defs.families[std::string(kStrongFamily)];
  set_fonts(ctx, std::move(defs));
  // The sizes the pages use, so that the first bake holds them all.
  for (float size : {13.0f, 14.0f, 15.0f, 16.0f, 22.0f, 29.0f, 38.0f})
    for (std::string_view family : {kProportionalFamily, kStrongFamily, kViewerBoldFamily})
      resolve_font(ctx, {size, std::string(family)});
}

}  // namespace

// [SECTION] Markers

std::optional<fs::path> wizard_folder(const fs::path& executable) {
  if (executable.empty() || !executable.has_parent_path()) return std::nullopt;
  fs::path folder = executable.parent_path();
  const fs::path marker = folder / kWizardMarker;
  std::error_code error;
  if (!fs::is_regular_file(marker, error)) return std::nullopt;
  // A program file that is itself named "wizard" is no go-ahead of the
  // installer: started anywhere, it would find itself.
  if (fs::equivalent(marker, executable, error)) return std::nullopt;
  return folder;
}

void write_marker(const WizardApp& app, std::string_view name) {
  (void)os::save_private_file(app.folder / name, std::string_view("1"));
}

bool marker_exists(const WizardApp& app, std::string_view name) {
  std::error_code error;
  return fs::exists(app.folder / name, error);
}

// [SECTION] The frame object

WizardApp::~WizardApp() {
  if (closed_written) return;
  write_marker(*this, kClosedMarker);
  closed_written = true;
}

std::unique_ptr<WizardApp> start_wizard_app(const fs::path& folder) {
  auto app = std::make_unique<WizardApp>();
  app->folder = folder;
  write_marker(*app, kReadyMarker);
  return app;
}

std::unique_ptr<WizardApp> create_wizard_app(GuiContext& ctx, const fs::path& folder) {
  install_wizard_fonts(ctx);
  Texture fox = load_texture(ctx, "fox", brand_fox_mask(),
                             {TextureFilter::Linear, TextureFilter::Linear, true});
  auto app = start_wizard_app(folder);
  app->fox = std::move(fox);
  return app;
}

void WizardApp::update(GuiContext& ctx, WizardWindow& window) {
  const double now = frame_time(ctx);
  const double epoch = ctx.memory().get<WizardEpoch>(kEpochId, {now}).time;
  const WizardStatus status = wizard_status(*this, window.now());
  if (status.busy) {
    request_repaint_after(ctx, kInstallPollSeconds);
    // The window cannot be closed while the installation runs.
    if (window.close_requested()) window.cancel_close();
  }

  const Vec2 size = screen_size(ctx);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(size.x, size.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("wizard-root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
  fill_rect(window_painter(ctx), {0, 0, size.x, size.y}, 0, WIZARD_COLORS.background);
  paint_wizard_page(ctx, *this, window, status.busy, status.failed, float(now - epoch));
  ImGui::End();
}

// [SECTION] The installation's state

WizardStatus wizard_status(WizardApp& app, WizardClock::time_point now) {
  if (!app.start || app.done) return {};
  if (marker_exists(app, kDoneMarker)) {
    app.done = true;
    return {};
  }
  if (marker_exists(app, kFailedMarker)) return {.busy = false, .failed = true};
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *app.start);
  const bool given_up = elapsed >= kInstallGiveUp;
  return {.busy = !given_up, .failed = given_up};
}

WizardPage wizard_page(const WizardApp& app, WizardStatus status) {
  if (status.failed) return WizardPage::failed;
  if (status.busy) return WizardPage::progress;
  if (app.done) return WizardPage::done;
  return WizardPage::options;
}

int install_stage(const WizardApp& app) {
  if (marker_exists(app, kLinksMarker)) return 3;
  if (marker_exists(app, kMediaMarker)) return 2;
  return 1;
}

void begin_installation(WizardApp& app, WizardClock::time_point now) {
  if (app.shortcut) write_marker(app, kShortcutMarker);
  write_marker(app, kBeginMarker);
  app.start = now;
}

void finish_wizard(WizardApp& app, WizardWindow& window, bool launch) {
  // "closed" is the last marker: nothing follows it, a second "launch" neither.
  if (!app.closed_written) {
    if (launch) write_marker(app, kLaunchMarker);
    write_marker(app, kClosedMarker);
    app.closed_written = true;
  }
  window.close();
}

}  // namespace lumeko
