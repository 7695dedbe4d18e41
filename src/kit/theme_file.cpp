/*
 * Exports a theme's appearance settings as indented JSON and imports them again through a file
 * dialog. Export copies the theme into a Style, writes it as text and saves it; import parses a
 * Style for its structure, then apply_style checks the values before changing the theme. A
 * ThemeFileJob holds the running dialog: a start function opens it, and poll_theme_job has to be
 * called until it gives a result, since the file is read or written inside that call. Where a
 * function returns optional text, the text is an error and none means success.
 */
#include "kit/theme_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>

#include "os/data_dir.h"
#include "os/file_dialog.h"
#include "profile/wallpaper.h"
#include "records/json_record.h"

namespace lumeko {
namespace {

constexpr std::string_view kWriteFailed = "Не удалось сохранить тему";
constexpr std::string_view kReadFailed = "Не удалось прочитать тему";
constexpr std::string_view kTooLarge = "Файл темы больше 8 КБ";
constexpr std::string_view kNotATheme = "Выберите файл темы Lumeko";
constexpr std::string_view kUnsupported = "Неподдерживаемая версия или параметры темы";

using json::Presence;
constexpr Presence R = Presence::required;
constexpr Presence O = Presence::optional;

// The position of a key in this table is the index that read_json switches on, so inserting or
// moving a key means renumbering the cases there.
constexpr json::Key kStyleKeys[] = {
    {"lumeko_theme", R},   {"accent", R},         {"bg", R},
    {"sidebar", R},        {"compact", R},        {"font", R},
    {"bubble_opacity", R}, {"landscape", R},      {"scene", O},
    {"wall_color", O},     {"intensity", O},      {"animation", R},
    {"particles", R},      {"particle_count", R}, {"particle_speed", R},
    {"particle_alpha", R}, {"particle_shape", R},
};
constexpr json::Shape kStyle{"struct Style", kStyleKeys, json::Unlisted::refuse};

// ---- pretty writer ----

void newline(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void pretty(std::string& out, const Rgb& c, int level) {
  out += '[';
  const std::uint8_t v[3] = {c.r, c.g, c.b};
  // Each channel gets its own line, one level deeper than the field. At level 1 the numbers are
  // indented by four spaces and the closing bracket by two.
  for (int i = 0; i < 3; ++i) {
    newline(out, level + 1);
    json::append_u64(out, v[i]);
    if (i < 2) out += ',';
  }
  newline(out, level);
  out += ']';
}
void pretty(std::string& out, bool v, int) {
  json::append_bool(out, v);
}
void pretty(std::string& out, float v, int) {
  json::append_f32_or(out, v, 0);
}
void pretty(std::string& out, std::uint64_t v, int) {
  json::append_u64(out, v);
}
void pretty(std::string& out, std::uint8_t v, int) {
  json::append_u64(out, v);
}
void pretty(std::string& out, const std::string& v, int) {
  json::append_string(out, v);
}
// The overloads for built-in types must stay above this template: argument-dependent lookup finds
// nothing for them, so a template sees only those declared before it.
template <class T>
void pretty(std::string& out, const std::optional<T>& v, int level) {
  if (v) {
    pretty(out, *v, level);
  } else {
    out += "null";
  }
}

// Writes one top-level object. The closing brace comes from the destructor, so the text is
// complete only once the object is gone.
class PrettyObject {
 public:
  explicit PrettyObject(std::string& out) : out_(out) { out_ += '{'; }
  ~PrettyObject() {
    newline(out_, 0);
    out_ += '}';
  }
  template <class T>
  void field(std::string_view key, const T& v) {
    if (!first_) out_ += ',';
    first_ = false;
    newline(out_, 1);
    json::append_string(out_, key);
    out_ += ": ";
    pretty(out_, v, 1);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace

// The using-declaration brings the json overloads for the member types into scope; without it this
// function's own name would hide them from ordinary lookup.
template <class V>
void read_json(const V& v, Style& s) {
  using json::read_json;
  json::read_record(v, kStyle, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, s.lumeko_theme);
        break;
      case 1:
        read_json(x, s.accent);
        break;
      case 2:
        read_json(x, s.bg);
        break;
      case 3:
        read_json(x, s.sidebar);
        break;
      case 4:
        read_json(x, s.compact);
        break;
      case 5:
        read_json(x, s.font);
        break;
      case 6:
        read_json(x, s.bubble_opacity);
        break;
      case 7:
        read_json(x, s.landscape);
        break;
      case 8:
        read_json(x, s.scene);
        break;
      case 9:
        read_json(x, s.wall_color);
        break;
      case 10:
        read_json(x, s.intensity);
        break;
      case 11:
        read_json(x, s.animation);
        break;
      case 12:
        read_json(x, s.particles);
        break;
      case 13:
        read_json(x, s.particle_count);
        break;
      case 14:
        read_json(x, s.particle_speed);
        break;
      case 15:
        read_json(x, s.particle_alpha);
        break;
      case 16:
        read_json(x, s.particle_shape);
        break;
    }
  });
}

// Checks structure and types only; the ranges of the values are left to apply_style.
Result<Style> read_style(std::string_view text) {
  return json::read_text<Style>(text);
}

std::string write_style_pretty(const Style& s) {
  std::string out;
  {
    // The inner block destroys the writer before the text is returned, because the destructor
    // still has to append the closing brace.
    PrettyObject o(out);
    o.field("lumeko_theme", s.lumeko_theme);
    o.field("accent", s.accent);
    o.field("bg", s.bg);
    o.field("sidebar", s.sidebar);
    o.field("compact", s.compact);
    o.field("font", s.font);
    o.field("bubble_opacity", s.bubble_opacity);
    o.field("landscape", s.landscape);
    o.field("scene", s.scene);
    o.field("wall_color", s.wall_color);
    o.field("intensity", s.intensity);
    o.field("animation", s.animation);
    o.field("particles", s.particles);
    o.field("particle_count", s.particle_count);
    o.field("particle_speed", s.particle_speed);
    o.field("particle_alpha", s.particle_alpha);
    o.field("particle_shape", s.particle_shape);
  }
  return out;
}

Style style_from_theme(const Theme& t) {
  Style s;
  s.lumeko_theme = 1;
  s.accent = t.accent;
  s.bg = t.bg;
  s.sidebar = t.sidebar;
  s.compact = t.compact;
  s.font = t.font;
  s.bubble_opacity = t.bubble_opacity;
  s.landscape = t.landscape;
  // Only scene values are exported, "scene:none" among them. With a picture or an empty wallpaper
  // the scene stays unset and is written as null.
  if (t.wallpaper.text().starts_with("scene:")) s.scene = t.wallpaper.text();
  s.wall_color = t.wall_color;
  s.intensity = t.intensity;
  s.animation = t.animation;
  s.particles = t.particles;
  s.particle_count = t.particle_count;
  s.particle_speed = t.particle_speed;
  s.particle_alpha = t.particle_alpha;
  s.particle_shape = t.particle_shape;
  return s;
}

// "scene:none" is let through first, since it is a valid choice that stands for no landscape;
// other text has to parse as a scene id.
bool is_unknown_scene(std::string_view text) {
  if (text == "scene:none") return false;
  return !parse_scene_id(wallpaper_from_string(std::string(text))).has_value();
}

std::optional<std::string> apply_style(const Style& s, Theme& t) {
  // Both bounds are inclusive, and NaN fails the comparisons, so it is refused: a font of 23
  // passes, 23.5 does not. All checks come before the first assignment, so a refused style leaves
  // the theme untouched.
  const auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
  const bool ok = s.lumeko_theme == 1 && within(s.font, 13, 23) &&
                  within(s.bubble_opacity, 72, 100) && within(s.particle_count, 0, 88) &&
                  within(s.particle_speed, 8, 85) && within(s.particle_alpha, 4, 85) &&
                  (!s.scene || !is_unknown_scene(*s.scene)) &&
                  (!s.intensity || within(*s.intensity, 0, 95)) && s.particle_shape <= 2;
  if (!ok) return std::string(kUnsupported);
  t.accent = s.accent;
  t.bg = s.bg;
  t.sidebar = s.sidebar;
  t.font = s.font;
  t.bubble_opacity = s.bubble_opacity;
  t.landscape = s.landscape;
  t.compact = s.compact;
  t.animation = s.animation;
  t.particles = s.particles;
  t.particle_count = s.particle_count;
  t.particle_speed = s.particle_speed;
  t.particle_alpha = s.particle_alpha;
  t.particle_shape = s.particle_shape;
  // A style without a scene keeps the current wallpaper, so importing such a file does not remove
  // a picture.
  if (s.scene) t.wallpaper = wallpaper_from_string(*s.scene);
  // The tint travels with the intensity: a file without an intensity leaves
  // both as they were, whatever it says about the tint.
  if (s.intensity) {
    t.intensity = *s.intensity;
    t.wall_color = s.wall_color;
  }
  return std::nullopt;
}

std::optional<std::string> write_theme_file(const std::string& path, const Theme& theme) {
  const std::string text = write_style_pretty(style_from_theme(theme));
  // The file is written beside the chosen one and renamed over it: a failed
  // export leaves an existing file as it was. A link is followed to its file;
  // a pipe, a device or a folder is never replaced.
  constexpr unsigned new_file_mode = 0644;
  std::filesystem::path target = path;
  unsigned mode = new_file_mode;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return std::string(kWriteFailed);
    std::error_code error;
    // Saving ends in a rename, which would replace a link itself; resolving the path first makes
    // it replace the file the link leads to.
    target = std::filesystem::canonical(target, error);
    if (error) return std::string(kWriteFailed);
    // An existing file keeps its permission bits; the default mode applies only when stat reports
    // that there is no such file.
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::string(kWriteFailed);
  }
  if (!os::save_file(
          target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode))
    return std::string(kWriteFailed);
  return std::nullopt;
}

std::optional<std::string> read_theme_file(const std::string& path, Theme& theme) {
  // Not blocking on a pipe or device that never ends: such a read fails.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string(kReadFailed);
  // The one byte beyond the limit tells a file of exactly the allowed size from a larger one,
  // without reading the rest of it.
  std::string bytes(theme_file_max_bytes + 1, '\0');
  std::size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    // A read interrupted by a signal is repeated. Any other error, including the one a
    // non-blocking descriptor gives when no data is ready, fails the import; 0 marks the end of
    // the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (failed) return std::string(kReadFailed);
  if (got > theme_file_max_bytes) return std::string(kTooLarge);
  bytes.resize(got);
  Result<Style> style = read_style(bytes);
  // Text that is not a well-formed style gets this message; a well-formed one with values out of
  // range gets the one from apply_style.
  if (!style) return std::string(kNotATheme);
  return apply_style(*style, theme);
}

// ---- dialog jobs ----

ThemeFileJob::ThemeFileJob() = default;
// The destructor and the moves are defaulted here, where FileDialog is a complete type, as
// deleting it through its smart pointer requires.
ThemeFileJob::~ThemeFileJob() = default;
ThemeFileJob::ThemeFileJob(ThemeFileJob&&) noexcept = default;
ThemeFileJob& ThemeFileJob::operator=(ThemeFileJob&&) noexcept = default;

namespace {

void start(ThemeFileJob& job, ThemeFileJob::Kind kind, const ThemeDialogHost& host) {
  // A start request is ignored while a dialog is running, so a job never has two at once and the
  // first keeps its kind.
  if (theme_job_busy(job)) return;
  FileDialogRequest r;
  r.mode = kind == ThemeFileJob::Kind::exporting ? FileDialogRequest::Mode::save
                                                 : FileDialogRequest::Mode::open;
  r.title = kind == ThemeFileJob::Kind::exporting ? "Сохранить тему" : "Открыть тему";
  r.filter_name = "Тема Lumeko";
  r.patterns = {"*.json"};
  if (kind == ThemeFileJob::Kind::exporting) r.suggested_name = std::string(theme_file_name);
  job.kind = kind;
  job.dialog = std::make_unique<FileDialog>(std::move(r), host.wake, host.program);
}

}  // namespace

void start_theme_export(ThemeFileJob& job, const ThemeDialogHost& host) {
  start(job, ThemeFileJob::Kind::exporting, host);
}

void start_theme_import(ThemeFileJob& job, const ThemeDialogHost& host) {
  start(job, ThemeFileJob::Kind::importing, host);
}

// A job is busy from its start until poll_theme_job has taken the dialog's answer, also when the
// user cancels.
bool theme_job_busy(const ThemeFileJob& job) {
  return job.kind != ThemeFileJob::Kind::none;
}

std::optional<ThemeJobDone> poll_theme_job(ThemeFileJob& job, Theme& theme) {
  if (!theme_job_busy(job) || !job.dialog) return std::nullopt;
  std::optional<FileDialogAnswer> answer = job.dialog->poll();
  if (!answer) return std::nullopt;
  // The kind is copied because the job is reset before the file is touched: whatever the outcome,
  // it is idle again and ready for another start. The answer is a separate object, so its path
  // outlives the dialog.
  const ThemeFileJob::Kind kind = job.kind;
  job.dialog.reset();
  job.kind = ThemeFileJob::Kind::none;
  const bool exporting = kind == ThemeFileJob::Kind::exporting;
  switch (answer->outcome) {
    case FileDialogAnswer::Outcome::cancelled:
      return ThemeJobDone{};
    case FileDialogAnswer::Outcome::failed:
      // The dialog itself could not be shown.
      return ThemeJobDone{std::string(exporting ? kWriteFailed : kReadFailed)};
    case FileDialogAnswer::Outcome::chosen:
      break;
  }
  // The export writes the theme as it is at this moment, including changes made while the dialog
  // was open.
  if (exporting) return ThemeJobDone{write_theme_file(answer->path, theme)};
  return ThemeJobDone{read_theme_file(answer->path, theme)};
}

}  // namespace lumeko
