// Theme files: the look of the messenger saved to a small JSON file and loaded
// again, also on another computer. The file holds one `Style` record, written
// pretty-printed, at most 8192 bytes.
//
// The dialogs never block the UI thread: start_theme_export / start_theme_import
// open the system dialog on a thread of its own, and poll_theme_job, called
// every frame, finishes the job once the user has chosen (or cancelled).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/result.h"
#include "records/rgb.h"
#include "records/theme.h"

namespace lumeko {

class FileDialog;

struct Style {
  std::uint8_t lumeko_theme = 1;  // format version
  Rgb accent, bg, sidebar;
  bool compact = false;
  float font = 16;
  float bubble_opacity = 96;
  bool landscape = true;
  std::optional<std::string> scene;  // "scene:" and an id, or "scene:none"
  std::optional<Rgb> wall_color;
  std::optional<float> intensity;
  bool animation = true;
  bool particles = false;
  float particle_count = 32;
  float particle_speed = 32;
  float particle_alpha = 40;
  std::uint64_t particle_shape = 0;
  bool operator==(const Style&) const = default;
};

inline constexpr std::size_t theme_file_max_bytes = 8192;
inline constexpr std::string_view theme_file_name = "Lumeko.theme.json";

// Strict reading: every key but scene, wall_color and intensity required, no
// unlisted or repeated key, no byte-order mark.
Result<Style> read_style(std::string_view text);
// The file's text: two-blank indentation, one value a line, no final line break.
std::string write_style_pretty(const Style& style);

Style style_from_theme(const Theme& theme);
// Checks the version and the value ranges, then copies the values into the
// theme. Returns the error text and leaves the theme unchanged on failure.
std::optional<std::string> apply_style(const Style& style, Theme& theme);

// True unless the text is "scene:none" or names one of the eight scenes.
bool is_unknown_scene(std::string_view text);

// The file steps of the export and the import, for a chosen path.
std::optional<std::string> write_theme_file(const std::string& path, const Theme& theme);
std::optional<std::string> read_theme_file(const std::string& path, Theme& theme);

// One export or import in progress, kept by the appearance page.
struct ThemeFileJob {
  enum class Kind { none, exporting, importing };
  Kind kind = Kind::none;
  std::unique_ptr<FileDialog> dialog;
  ThemeFileJob();
  ~ThemeFileJob();
  ThemeFileJob(ThemeFileJob&&) noexcept;
  ThemeFileJob& operator=(ThemeFileJob&&) noexcept;
};

// The dialog program and the wake-up of the UI; the defaults serve the program.
struct ThemeDialogHost {
  std::string program = "/usr/bin/zenity";
  std::function<void()> wake;
};

// Opens the save or open dialog; does nothing while a job is running.
void start_theme_export(ThemeFileJob& job, const ThemeDialogHost& host = {});
void start_theme_import(ThemeFileJob& job, const ThemeDialogHost& host = {});
bool theme_job_busy(const ThemeFileJob& job);

// The outcome of a finished job.
struct ThemeJobDone {
  std::optional<std::string> error;  // none: written, applied or cancelled
};
// Finishes the job when its dialog has closed: writes `theme` to the chosen
// file or imports the chosen file into it. None while the dialog is shown.
std::optional<ThemeJobDone> poll_theme_job(ThemeFileJob& job, Theme& theme);

}  // namespace lumeko
