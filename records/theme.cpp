/*
 * Converts the appearance settings between JSON and the Theme structure. Both kinds of JSON
 * source, the Node and the nlohmann value, run through the same templates and so follow the same
 * rules: the record reader passes the index of a key in kThemeKeys, and a switch picks the field
 * to fill. append_json writes the keys by name in the order of that table. A new setting therefore
 * needs a field, a table entry, a case and a line in the writer.
 */
#include "records/theme.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

using json::Presence;
constexpr Presence D = Presence::defaulted;

// The position of a key is its case number in read_theme_at: "wallpaper" is 3 and "palettes" is
// 25. A key put in the middle shifts the cases after it, and where the field types match the
// compiler does not notice; adding at the end leaves the others alone.
constexpr json::Key kThemeKeys[] = {
    {"accent", D},
    {"bg", D},
    {"sidebar", D},
    {"wallpaper", D},
    {"room_walls", D},
    {"compact", D},
    {"bubble_opacity", D},
    {"landscape", D},
    {"wall_color", D},
    {"intensity", D},
    {"font", D},
    {"animation", D},
    {"gif", D},
    {"adult_stickers", D},
    {"sharp_previews", D},
    {"particles", D},
    {"particle_count", D},
    {"particle_speed", D},
    {"particle_alpha", D},
    {"particle_shape", D},
    {"sound", D},
    {"mascot", D},
    {"fox_size", D},
    {"fox_energy", D},
    {"fox_offset", D},
    {"palettes", D},
};
constexpr json::Shape kTheme{"struct Theme", kThemeKeys};

// Reads a plain string first and then goes through wallpaper_from_string, so the rule about "gif:"
// also holds for values that come from stored JSON.
template <class V>
void read_wallpaper(const V& v, Wallpaper& out) {
  std::string text;
  json::read_json(v, text);
  out = wallpaper_from_string(std::move(text));
}

template <class V>
void read_theme_at(const V& v, Theme& t) {
  using json::read_json;
  // Values are assigned straight into `t`. A field whose key does not reach this callback keeps
  // what it held before, so the starting contents of `t` matter.
  json::read_record(v, kTheme, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, t.accent);
        break;
      case 1:
        read_json(x, t.bg);
        break;
      case 2:
        read_json(x, t.sidebar);
        break;
      case 3:
        read_wallpaper(x, t.wallpaper);
        break;
      case 4:
        read_json(x, t.room_walls);
        break;
      case 5:
        read_json(x, t.compact);
        break;
      case 6:
        read_json(x, t.bubble_opacity);
        break;
      case 7:
        read_json(x, t.landscape);
        break;
      case 8:
        read_json(x, t.wall_color);
        break;
      case 9:
        read_json(x, t.intensity);
        break;
      case 10:
        read_json(x, t.font);
        break;
      case 11:
        read_json(x, t.animation);
        break;
      case 12:
        read_json(x, t.gif);
        break;
      case 13:
        read_json(x, t.adult_stickers);
        break;
      case 14:
        read_json(x, t.sharp_previews);
        break;
      case 15:
        read_json(x, t.particles);
        break;
      case 16:
        read_json(x, t.particle_count);
        break;
      case 17:
        read_json(x, t.particle_speed);
        break;
      case 18:
        read_json(x, t.particle_alpha);
        break;
      case 19:
        read_json(x, t.particle_shape);
        break;
      case 20:
        read_json(x, t.sound);
        break;
      case 21:
        read_json(x, t.mascot);
        break;
      case 22:
        read_json(x, t.fox_size);
        break;
      case 23:
        read_json(x, t.fox_energy);
        break;
      case 24:
        read_json(x, t.fox_offset);
        break;
      case 25:
        read_json(x, t.palettes);
        break;
    }
  });
}

}  // namespace

// A null pointer stands for the empty value. The static string gives that case something lasting
// to refer to; otherwise the reference is good for as long as some Wallpaper still shares the
// text.
const std::string& Wallpaper::text() const {
  static const std::string empty_text;
  return text_ ? *text_ : empty_text;
}

Wallpaper wallpaper_from_string(std::string text) {
  Wallpaper w;
  // The size test lets through texts of four or more bytes, so the whole prefix can be compared.
  // The match is exact: "gif" and "GIF:x" are kept as ordinary texts.
  if (text.size() > 3 && text.compare(0, 4, "gif:") == 0) return w;
  // An empty text allocates nothing and leaves the pointer null, the same state as a default
  // Wallpaper.
  if (!text.empty()) w.text_ = std::make_shared<const std::string>(std::move(text));
  return w;
}

void read_json(const json::Node& v, Wallpaper& out) {
  read_wallpaper(v, out);
}
void read_json(const nlohmann::json& v, Wallpaper& out) {
  read_wallpaper(v, out);
}
void read_json(const json::Node& v, Theme& out) {
  read_theme_at(v, out);
}
void read_json(const nlohmann::json& v, Theme& out) {
  read_theme_at(v, out);
}

Result<Theme> read_theme(std::string_view text) {
  return json::read_text<Theme>(text);
}
Result<Theme> theme_from_value(const nlohmann::json& value) {
  return json::read_value<Theme>(value);
}

void append_json(std::string& out, const Wallpaper& wallpaper) {
  json::append_string(out, wallpaper.text());
}

void append_json(std::string& out, const Theme& t) {
  // Supplies the fallback passed with the single float fields, so their defaults are stated in the
  // structure alone and cannot drift apart from the writer.
  const Theme d;
  json::ObjectWriter w(out);
  w.field("accent", t.accent);
  w.field("bg", t.bg);
  w.field("sidebar", t.sidebar);
  w.field("wallpaper", t.wallpaper);
  if (!t.room_walls.empty()) w.field("room_walls", t.room_walls);
  w.field("compact", t.compact);
  w.f32("bubble_opacity", t.bubble_opacity, d.bubble_opacity);
  w.field("landscape", t.landscape);
  w.field("wall_color", t.wall_color);
  w.f32("intensity", t.intensity, d.intensity);
  w.f32("font", t.font, d.font);
  w.field("animation", t.animation);
  w.field("gif", t.gif);
  w.field("adult_stickers", t.adult_stickers);
  w.field("sharp_previews", t.sharp_previews);
  w.field("particles", t.particles);
  w.f32("particle_count", t.particle_count, d.particle_count);
  w.f32("particle_speed", t.particle_speed, d.particle_speed);
  w.f32("particle_alpha", t.particle_alpha, d.particle_alpha);
  w.field("particle_shape", t.particle_shape);
  w.field("sound", t.sound);
  w.field("mascot", t.mascot);
  w.f32("fox_size", t.fox_size, d.fox_size);
  w.f32("fox_energy", t.fox_energy, d.fox_energy);
  // The pair is built by hand in the string that `key` returns, as a two-element array. The
  // fallback 0 repeats the field's own default for both axes.
  std::string& o = w.key("fox_offset");
  o += '[';
  json::append_f32_or(o, t.fox_offset[0], 0);
  o += ',';
  json::append_f32_or(o, t.fox_offset[1], 0);
  o += ']';
  std::string& p = w.key("palettes");
  p += '[';
  // Every slot is written, an unset one as null, because a palette is known by its position: with
  // only the second one set the array has the form [null,[...],null].
  for (std::size_t i = 0; i < t.palettes.size(); ++i) {
    if (i) p += ',';
    if (!t.palettes[i]) {
      p += "null";
      continue;
    }
    p += '[';
    // Three is the length of Palette; the colours go out in its order: accent, background,
    // sidebar.
    for (std::size_t c = 0; c < 3; ++c) {
      if (c) p += ',';
      json::append_json(p, (*t.palettes[i])[c]);
    }
    p += ']';
  }
  p += ']';
}

std::string write_theme(const Theme& theme) {
  std::string out;
  append_json(out, theme);
  return out;
}

}  // namespace lumeko
