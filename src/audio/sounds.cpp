// Sound synthesis; see sounds.h.
#include "audio/sounds.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumeko::audio {
namespace {

// [SECTION] note tables: start s / MIDI note / duration s / amplitude

constexpr Note waiting_notes[] = {{0, 52, 1.1f, 0.56f},
                                  {0, 64, 0.66f, 0.86f},
                                  {0.17f, 71, 0.89f, 0.62f},
                                  {0.58f, 68, 0.91f, 0.62f}};
constexpr Note sign_in_notes[] = {{0, 50, 0.8f, 0.52f},
                                  {0, 62, 0.49f, 0.82f},
                                  {0.09f, 69, 0.49f, 0.74f},
                                  {0.17f, 73, 0.52f, 0.61f},
                                  {0.3f, 78, 0.72f, 0.63f}};
// Notes may overlap and simply add up: the second starts at 44 ms while the first sounds until 130
// ms.
constexpr Note sending_notes[] = {{0, 62, 0.13f, 0.68f}, {0.044f, 69, 0.17f, 0.6f}};
constexpr Note message_notes[] = {
    {0, 67, 0.34f, 0.75f}, {0.08f, 74, 0.42f, 0.79f}, {0.104f, 59, 0.4f, 0.5f}};
constexpr Note entering_notes[] = {
    {0, 59, 0.36f, 0.69f}, {0.077f, 66, 0.34f, 0.67f}, {0.146f, 71, 0.47f, 0.73f}};
constexpr Note leaving_notes[] = {
    {0, 69, 0.29f, 0.61f}, {0.088f, 64, 0.32f, 0.73f}, {0.162f, 57, 0.41f, 0.57f}};
// Note 55 is not below low_note, so it still gets the brighter waveform and the short attack.
constexpr Note click_notes[] = {{0, 67, 0.07f, 0.56f}, {0.006f, 55, 0.082f, 0.71f}};
constexpr Note copying_notes[] = {{0, 71, 0.11f, 0.7f}, {0.048f, 76, 0.17f, 0.55f}};
constexpr Note saving_notes[] = {
    {0, 62, 0.27f, 0.63f}, {0.056f, 69, 0.22f, 0.56f}, {0.12f, 78, 0.38f, 0.51f}};
// Falls from 67 to 60 over a quiet low note; mic_on_notes rises from 60 to 67.
constexpr Note mic_off_notes[] = {
    {0, 67, 0.15f, 0.76f}, {0.088f, 60, 0.22f, 0.85f}, {0.098f, 48, 0.24f, 0.36f}};
constexpr Note mic_on_notes[] = {
    {0, 60, 0.16f, 0.72f}, {0.086f, 67, 0.22f, 0.79f}, {0.11f, 72, 0.27f, 0.35f}};
constexpr Note screen_share_notes[] = {{0, 55, 0.44f, 0.56f},
                                       {0, 67, 0.3f, 0.58f},
                                       {0.075f, 71, 0.38f, 0.65f},
                                       {0.16f, 79, 0.49f, 0.55f}};
constexpr Note attachment_notes[] = {
    {0, 62, 0.25f, 0.72f}, {0.076f, 66, 0.24f, 0.64f}, {0.145f, 73, 0.38f, 0.62f}};

// Times are in score units. The last note ends at 9, which the 0.49 scale makes about 4.41 s, or
// 5.38 s with the tail.
constexpr Note sever_notes[] = {  // ringtone 0, "Север"
    {0, 50, 2.25f, 0.5f},     {0, 66, 1.9f, 0.53f},      {0, 74, 1.2f, 0.94f},
    {0.5f, 78, 1.25f, 0.74f}, {0.75f, 81, 1.65f, 0.7f},  {1.5f, 76, 1.8f, 0.77f},
    {2, 47, 2.2f, 0.53f},     {2, 66, 1.9f, 0.42f},      {2.5f, 74, 1.15f, 0.65f},
    {3, 71, 1.8f, 0.78f},     {3.75f, 69, 1.25f, 0.54f}, {4, 43, 2.45f, 0.48f},
    {4, 62, 1.8f, 0.52f},     {4, 71, 1.6f, 0.72f},      {4.5f, 74, 1.1f, 0.7f},
    {4.75f, 78, 1.7f, 0.76f}, {5.5f, 76, 1.9f, 0.65f},   {6, 50, 2.2f, 0.49f},
    {6, 69, 1.8f, 0.5f},      {6.25f, 73, 1.5f, 0.55f},  {7, 74, 2, 0.69f}};
constexpr Note mango_notes[] = {  // ringtone 1, "Манго"
    {0, 45, 2.4f, 0.58f},      {0, 64, 1.3f, 0.61f},     {0, 71, 1, 0.78f},
    {0.5f, 73, 1.3f, 0.95f},   {1.25f, 76, 1, 0.8f},     {1.75f, 69, 1.6f, 0.73f},
    {2, 47, 2, 0.51f},         {2.5f, 66, 1.4f, 0.47f},  {2.5f, 71, 1.3f, 0.76f},
    {3.25f, 73, 0.87f, 0.62f}, {3.75f, 76, 1.8f, 0.82f}, {4, 49, 2.1f, 0.58f},
    {4, 68, 1.7f, 0.43f},      {4.5f, 80, 1, 0.66f},     {5, 78, 1.3f, 0.65f},
    {5.5f, 76, 1.6f, 0.78f},   {6, 45, 2, 0.48f},        {6, 64, 2, 0.44f},
    {6.25f, 73, 1.5f, 0.77f},  {7, 71, 1.75f, 0.56f},    {7.5f, 69, 1.6f, 0.43f}};
// The starts fall on thirds of a unit; the other two melodies use quarters.
constexpr Note moon_garden_notes[] = {  // ringtone 2, "Лунный сад"
    {0, 41, 3, 0.48f},          {0, 60, 2.5f, 0.49f},      {0, 69, 2.2f, 0.83f},
    {0.333f, 72, 1.4f, 0.62f},  {0.667f, 79, 1.4f, 0.59f}, {1.333f, 76, 2.2f, 0.62f},
    {2, 45, 2, 0.48f},          {2, 67, 1.7f, 0.46f},      {2, 72, 1.8f, 0.68f},
    {2.667f, 69, 1.55f, 0.55f}, {3.333f, 67, 1.4f, 0.6f},  {4, 48, 3, 0.52f},
    {4, 64, 2.7f, 0.55f},       {4, 72, 2, 0.79f},         {4.333f, 74, 1.4f, 0.64f},
    {4.667f, 79, 1.7f, 0.68f},  {5.333f, 76, 1.7f, 0.65f}, {6, 43, 1.8f, 0.42f},
    {6, 62, 2, 0.42f},          {6, 71, 1.5f, 0.63f},      {6.667f, 67, 1.5f, 0.57f}};

constexpr std::array<EchoTap, 2> short_echo = {{{0.023f, 0.10f}, {0.047f, 0.065f}}};

// [SECTION] lengths and envelopes

constexpr double waiting_length_s = 3.15;  // kind 0: fixed
constexpr double ringtone_tail_s = 0.97;
// Covers the short echo, whose two taps in sequence reach 0.023 + 0.047 = 0.07 s past the last
// note.
constexpr double sound_tail_s = 0.12;
constexpr int low_note = 55;  // below it: the low-note waveform and attack
constexpr double low_attack_s = 0.026;

// In the synthesis this selects the longer, three-tap echo.
bool looped(SoundKind kind) {
  return kind == SoundKind::waiting || kind == SoundKind::ringtone;
}

// The pitch is tested first, so a low note gets the slow 26 ms attack in every kind and ringtone
// style.
double attack_seconds(SoundKind kind, int midi, std::uint64_t style) {
  if (midi < low_note) return low_attack_s;
  if (kind == SoundKind::ringtone) return style == 0 ? 0.011 : style == 1 ? 0.006 : 0.035;
  if (kind == SoundKind::waiting) return 0.011;
  return 0.005;
}

}  // namespace

// The returned span points at constant tables with static lifetime, so it can be kept freely. The
// kind none gives no notes and a peak of 0, which synth_tone renders as a short silence.
SoundTable sound_table(SoundKind kind, std::uint64_t melody) {
  using enum SoundKind;
  switch (kind) {
    case waiting:
      return {waiting_notes, 1.0f, 0.15f};
    case sign_in:
      return {sign_in_notes, 1.0f, 0.17f};
    case sending:
      return {sending_notes, 1.0f, 0.084f};
    case message:
      return {message_notes, 1.0f, 0.16f};
    case entering:
      return {entering_notes, 1.0f, 0.16f};
    case leaving:
      return {leaving_notes, 1.0f, 0.14f};
    case click:
      return {click_notes, 1.0f, 0.052f};
    case ringtone:
      if (melody == 1) return {mango_notes, 0.43f, 0.235f};
      if (melody == 2) return {moon_garden_notes, 0.59f, 0.225f};
      return {sever_notes, 0.49f, 0.24f};
    case copying:
      return {copying_notes, 1.0f, 0.087f};
    case saving:
      return {saving_notes, 1.0f, 0.118f};
    case mic_off:
      return {mic_off_notes, 1.0f, 0.143f};
    case mic_on:
      return {mic_on_notes, 1.0f, 0.145f};
    case screen_share:
      return {screen_share_notes, 1.0f, 0.15f};
    case attachment:
      return {attachment_notes, 1.0f, 0.14f};
    case none:
      break;
  }
  return {};
}

// Adds all notes into one buffer, then applies the echo, then scales the result. Because scaling
// comes last, note amplitudes only set the balance within a sound, and the table's peak sets its
// level.
std::vector<float> synth_tone(SoundKind kind, std::uint32_t rate, std::uint64_t ringtone) {
  // 1.-2.
  const SoundTable table = sound_table(kind, ringtone);
  // Keeps the division by the rate below defined.
  const double r = rate == 0 ? 1.0 : rate;
  const double h = table.time_scale;

  // 3. Length.
  double end = 0;
  // Takes the latest end over all notes, since a long early note may outlast a later one. For
  // message_notes it is 0.104 + 0.4 = 0.504 s.
  for (const Note& n : table.notes)
    end = std::max(end, (static_cast<double>(n.start) + n.duration) * h);
  // The waiting notes end at 1.49 s; most of the remaining time up to 3.15 s is silence.
  const double length = kind == SoundKind::waiting    ? waiting_length_s
                        : kind == SoundKind::ringtone ? end + ringtone_tail_s
                                                      : end + sound_tail_s;
  const auto total = static_cast<std::size_t>(std::ceil(length * r));  // N
  // The extra sample keeps the buffer non-empty and makes index total valid for the echo loop. The
  // waiting tone at 48000 Hz has 151201 samples.
  std::vector<float> out(total + 1, 0.0f);

  // 4. Timbre.
  const std::uint64_t style =
      kind == SoundKind::ringtone ? std::min<std::uint64_t>(ringtone, 2) : 0;
  // A smaller exponent fades more slowly: halfway through a note the envelope is 0.25 with 2 and
  // 0.125 with 3.
  const double decay = style == 2 ? 2.0 : 3.0;

  // 5. Notes.
  for (const Note& n : table.notes) {
    // Equal temperament around note 69 at 440 Hz; twelve notes down, 57 gives 220 Hz.
    const double f = 440.0 * std::pow(2.0, (n.midi - 69) / 12.0);
    const auto first = static_cast<std::size_t>(std::floor(n.start * h * r));
    // Rounding down keeps t below span, so the base of the power in the envelope stays positive.
    const auto count = static_cast<std::size_t>(std::floor(n.duration * h * r));
    const double attack = attack_seconds(kind, n.midi, style);
    const double span = n.duration * h;
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
      const double t = static_cast<double>(i) / r;
      const double e = std::pow(1.0 - t / span, decay);
      // The phase counts from the note's own start, so every partial begins at zero.
      const double phi = 2.0 * M_PI * f * t;
      double w;
      if (n.midi < low_note) {
        w = std::sin(phi) + 0.24 * std::sin(2.0 * phi);
      } else {
        double x;
        // Styles 0 and 1 have a bright onset: their overtones shrink to about 0.3 of their
        // strength after 0.1 s. Style 2 keeps its overtones for the whole note.
        if (style == 0)
          x = std::exp(-12.0 * t) * (0.22 * std::sin(2.004 * phi) + 0.08 * std::sin(3.99 * phi));
        else if (style == 1)
          x = std::exp(-12.0 * t) * (0.37 * std::sin(2.0 * phi) + 0.17 * std::sin(3.012 * phi));
        else
          x = 0.32 * std::sin(0.998 * phi) + 0.14 * std::sin(2.001 * phi);
        // The partial at 1.003 times the pitch beats slowly against the fundamental, about 1.3
        // times a second at 440 Hz.
        w = std::sin(phi) + 0.18 * std::sin(1.003 * phi) + x;
      }
      const double a = std::min(t / attack, 1.0);
      // Smoothstep from 0 to 1, flat at both ends, so the attack adds no sharp corner that would
      // be heard as a click.
      const double smooth = a * a * (3.0 - 2.0 * a);
      out[first + i] += static_cast<float>(e * smooth * w * n.amplitude);
    }
  }

  // 6. Echo, one tap after the other.
  const auto add_tap = [&](EchoTap tap) {
    const auto delay = static_cast<std::size_t>(std::floor(tap.delay * r));
    if (delay > total) return;
    // Runs from the end so that the sample read has not yet received this tap. Going forwards
    // would feed the echo back into itself and repeat it.
    for (std::size_t i = total + 1; i-- > delay;)
      out[i] += out[i - delay] * tap.gain;
  };
  if (looped(kind)) {
    add_tap({0.034f, 0.12f});
    // Also echoes the first tap, giving a faint copy at 112 ms with gain 0.12 * 0.09 = 0.0108.
    add_tap({0.078f, 0.09f});
    // Half a score unit, so the echo follows the tempo: 0.245 s at a scale of 0.49.
    add_tap({static_cast<float>(0.5 * h), 0.15f});
  } else {
    for (EchoTap tap : short_echo)
      add_tap(tap);
  }

  // 7. Normalise.
  float loudest = 0;
  for (float s : out)
    loudest = std::max(loudest, std::fabs(s));
  // The lower bound avoids dividing by zero when the buffer is silent.
  const float scale = table.peak / std::max(loudest, 0.001f);
  for (float& s : out)
    s *= scale;
  return out;
}

}  // namespace lumeko::audio
