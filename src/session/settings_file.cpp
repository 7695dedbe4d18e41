// Saving the account's settings and the sign-in screen's effect file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "os/data_dir.h"
#include "profile/wallpaper.h"
#include "records/json.h"
#include "records/json_record.h"
#include "session/session.h"

namespace lumeko {
namespace {

// Creates or truncates the file (never through a link), writes everything and
// flushes it to the disk.
bool write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

void append_number(std::string& out, float value) {
  if (!std::isfinite(value))
    out += "null";
  else
    json::append_f64(out, static_cast<double>(value));
}

}  // namespace

bool save_settings(SessionState& state) {
  std::filesystem::path temporary = state.settings_path;
  temporary.replace_extension("tmp");
  const std::string text = write_settings(state.settings);
  if (!write_whole_file(temporary, text) || !os::replace_file(temporary, state.settings_path)) {
    state.notice = std::string(settings_save_failed_text);
    return false;
  }
  return true;
}

std::string login_effect_text(const Theme& theme) {
  std::string out = "{\"accent\":";
  json::append_json(out, theme.accent);
  out += ",\"animation\":";
  json::append_bool(out, theme.animation);
  out += ",\"bg\":";
  json::append_json(out, theme.bg);
  out += ",\"intensity\":";
  append_number(out, theme.intensity);
  out += ",\"landscape\":";
  json::append_bool(out, theme.landscape);
  out += ",\"particle_alpha\":";
  append_number(out, theme.particle_alpha);
  out += ",\"particle_count\":";
  append_number(out, theme.particle_count);
  out += ",\"particle_shape\":";
  json::append_u64(out, theme.particle_shape);
  out += ",\"particle_speed\":";
  append_number(out, theme.particle_speed);
  out += ",\"particles\":";
  json::append_bool(out, theme.particles);
  out += ",\"sidebar\":";
  json::append_json(out, theme.sidebar);
  out += ",\"wall_color\":";
  if (theme.wall_color)
    json::append_json(out, *theme.wall_color);
  else
    out += "null";
  const std::string& wallpaper = theme.wallpaper.text();
  if (parse_scene_id(theme.wallpaper) || wallpaper == "scene:none") {
    out += ",\"wallpaper\":";
    json::append_string(out, wallpaper);
  }
  out += '}';
  return out;
}

bool save_login_effect(const SessionState& state) {
  const std::filesystem::path path = state.settings_path.parent_path() / "login-effect.json";
  const std::string text = login_effect_text(state.settings.theme);
  if (auto existing = os::read_private_file(path, 1 << 16);
      existing && std::equal(existing->begin(), existing->end(), text.begin(), text.end()))
    return true;
  return write_whole_file(path, text);
}

}  // namespace lumeko
