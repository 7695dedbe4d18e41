// The synthesized sounds: every kind is rendered at play time from a small
// note table (start, MIDI note, duration, amplitude), a time scale, echo taps
// and a peak level; there are no sound files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "session/audio.h"

namespace lumeko::audio {

struct Note {
  float start = 0;  // s, before the time scale
  std::int32_t midi = 0;
  float duration = 0;  // s, before the time scale
  float amplitude = 0;
};
static_assert(sizeof(Note) == 16);

struct EchoTap {
  float delay = 0;  // s
  float gain = 0;
};

// One sound's table as synthesis reads it.
struct SoundTable {
  std::span<const Note> notes;
  float time_scale = 1.0f;  // h
  float peak = 0;           // loudest sample after normalising
};

// Kind 7 picks its melody by `ringtone` (1 and 2 their own, anything else 0);
// every other kind has one table.
SoundTable sound_table(SoundKind kind, std::uint64_t ringtone);

// Mono f32 at `rate` (0 counts as 1): the kind's notes with their envelopes,
// the echo taps, normalised to the kind's peak level.
std::vector<float> synth_tone(SoundKind kind, std::uint32_t rate, std::uint64_t ringtone);

}  // namespace lumeko::audio
