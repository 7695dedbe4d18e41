/*
 * Reads and writes the sound settings, either as a document of their own or nested inside a larger
 * one. Both read_json overloads lead to one private template, which matches key positions to
 * fields. Both ways of writing lead to append_json, which appends to the caller's string, so
 * write_sound only supplies an empty one.
 */
#include "records/sound.h"

#include "records/json_record.h"

namespace lumeko {
namespace {

constexpr json::Presence D = json::Presence::defaulted;
// Positions count across the rows, five to a row: ring_level is 8, gate is 14 and ptt_key is 19.
// They must match the case numbers below, and several neighbours have like types, so a shifted
// case may compile unnoticed.
constexpr json::Key kSoundKeys[] = {
    {"input", D},    {"prior_input", D}, {"denoise", D}, {"limiter", D},      {"release", D},
    {"feedback", D}, {"alerts", D},      {"calls", D},   {"ring_level", D},   {"ringtone", D},
    {"output", D},   {"mic", D},         {"voice", D},   {"effects", D},      {"gate", D},
    {"auto", D},     {"highpass", D},    {"ptt", D},     {"legacy_voice", D}, {"ptt_key", D},
};
constexpr json::Shape kSound{"struct Sound", kSoundKeys};

template <class V>
void read_sound_at(const V& v, Sound& s) {
  using json::read_json;
  json::read_record(v, kSound, [&](std::size_t i, const V& x) {
    switch (i) {
      case 0:
        read_json(x, s.input);
        break;
      case 1:
        read_json(x, s.prior_input);
        break;
      case 2:
        read_json(x, s.denoise);
        break;
      case 3:
        read_json(x, s.limiter);
        break;
      case 4:
        read_json(x, s.release);
        break;
      case 5:
        read_json(x, s.feedback);
        break;
      case 6:
        read_json(x, s.alerts);
        break;
      case 7:
        read_json(x, s.calls);
        break;
      case 8:
        read_json(x, s.ring_level);
        break;
      case 9:
        read_json(x, s.ringtone);
        break;
      case 10:
        read_json(x, s.output);
        break;
      case 11:
        read_json(x, s.mic);
        break;
      case 12:
        read_json(x, s.voice);
        break;
      case 13:
        read_json(x, s.effects);
        break;
      case 14:
        read_json(x, s.gate);
        break;
      case 15:
        // The field can't share the key's name, because auto is a reserved word in C++.
        read_json(x, s.auto_gain);
        break;
      case 16:
        read_json(x, s.highpass);
        break;
      case 17:
        read_json(x, s.ptt);
        break;
      case 18:
        read_json(x, s.legacy_voice);
        break;
      case 19:
        read_json(x, s.ptt_key);
        break;
    }
  });
}

}  // namespace

// Plain overloads for the two node types, so code elsewhere can read a Sound without seeing the
// template; the settings reader reaches its audio field this way.
void read_json(const json::Node& v, Sound& out) {
  read_sound_at(v, out);
}
void read_json(const nlohmann::json& v, Sound& out) {
  read_sound_at(v, out);
}

Result<Sound> read_sound(std::string_view text) {
  return json::read_text<Sound>(text);
}
Result<Sound> sound_from_value(const nlohmann::json& value) {
  return json::read_value<Sound>(value);
}

void append_json(std::string& out, const Sound& s) {
  // A default Sound supplies the second number that each f32 call takes, so the defaults stay in
  // the struct alone. The prior_input key is read but not written, so its value does not outlast a
  // write and a fresh read.
  const Sound d;
  json::ObjectWriter w(out);
  w.field("input", s.input);
  w.field("denoise", s.denoise);
  w.field("limiter", s.limiter);
  w.f32("release", s.release, d.release);
  w.field("feedback", s.feedback);
  w.field("alerts", s.alerts);
  w.field("calls", s.calls);
  w.f32("ring_level", s.ring_level, d.ring_level);
  w.field("ringtone", s.ringtone);
  w.field("output", s.output);
  w.f32("mic", s.mic, d.mic);
  w.f32("voice", s.voice, d.voice);
  w.f32("effects", s.effects, d.effects);
  w.f32("gate", s.gate, d.gate);
  w.field("auto", s.auto_gain);
  w.field("highpass", s.highpass);
  w.field("ptt", s.ptt);
  w.field("legacy_voice", s.legacy_voice);
  w.field("ptt_key", s.ptt_key);
}

std::string write_sound(const Sound& sound) {
  std::string out;
  append_json(out, sound);
  return out;
}

}  // namespace lumeko
