// Saving the account's settings and the sign-in screen's effect file.
#include <algorithm>
#include <cmath>

#include "os/data_dir.h"
#include "profile/wallpaper.h"
#include "records/json.h"
#include "records/json_record.h"
#include "session/session.h"

namespace lumeko {
namespace {

// JSON has no spelling for NaN or infinity, so such a value is written as null and the text still
// parses. Widening a float to double loses nothing.
void append_number(std::string& out, float value) {
  if (!std::isfinite(value))
    out += "null";
  else
    json::append_f64(out, static_cast<double>(value));
}

}  // namespace

bool save_settings(SessionState& state) {
  return save_settings(state, state.settings);
}

bool save_settings(SessionState& state, const Settings& settings) {
  const std::string text = write_settings(settings);
  if (!os::save_private_file(state.settings_path, text)) {
    state.notice = std::string(settings_save_failed_text);
    return false;
  }
  return true;
}

// The keys go out in a fixed order, so equal themes give equal bytes; save_login_effect depends on
// that to recognise an unchanged file.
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
  // Other wallpaper text stays out of the file: the key is then absent, whereas a missing
  // wall_color is written as null.
  if (parse_scene_id(theme.wallpaper) || wallpaper == "scene:none") {
    out += ",\"wallpaper\":";
    json::append_string(out, wallpaper);
  }
  out += '}';
  return out;
}

bool save_login_effect(const SessionState& state) {
  const std::filesystem::path path = state.settings_path.parent_path() / login_effect_file_name;
  const std::string text = login_effect_text(state.settings.theme);
  // The four-iterator equal also compares lengths, so a file holding just the start of the text
  // does not match. A read that yields nothing within the 65536-byte limit falls through to the
  // save.
  if (auto existing = os::read_private_file(path, 1 << 16);
      existing && std::equal(existing->begin(), existing->end(), text.begin(), text.end()))
    return true;
  return os::save_private_file(path, text);
}

}  // namespace lumeko
