// The microphone and sound sections of the settings window and the preview
// step they share: the edited sound settings follow into the window's own
// preview engine (at most 0.45 s late while a slider is dragged), the level
// meter, the 15-second microphone test, the speaker test and the list of
// sounds to listen to. The live session engine changes only on save.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gui/context.h"
#include "gui/geometry.h"
#include "records/sound.h"
#include "session/audio.h"
#include "session/state.h"
#include "settings/view.h"

namespace lumeko {

inline constexpr double sound_apply_delay_seconds = 0.45;
inline constexpr double mic_test_seconds = 15;
inline constexpr std::size_t meter_segments = 46;
inline constexpr std::string_view device_lost_text = "Устройство недоступно";
inline constexpr std::string_view devices_refreshed_text = "Устройства обновлены";

// [SECTION] meter

// The meter's target for an engine level: dB over −80..0 as 0..1.
float meter_target(float level);
// One step of the smoothed meter: fast rise (0.65), slow fall (0.15).
float smooth_meter(float meter, float target);
float level_db(float level);
// Whether segment i is lit, and its colour (lit or unlit) on a theme.
bool meter_segment_lit(std::size_t i, float meter);
Color meter_segment_color(std::size_t i, float meter, bool light);
// Where the gate mark stands on the meter: 0..1.
float gate_position(float gate_db);

// [SECTION] preview step

// The per-frame preview step with the pointer state and the time given:
// device-fault recovery, the test's end after 15 s, and the edited settings
// applied to the preview engine (after 0.45 s while `pointer_held`), a
// running test restarted with them.
void audio_preview_step(SettingsView& view, bool pointer_held, Instant now);
// The same, reading the pointer from the GUI and the time from the session.
void audio_preview_step(SettingsView& view, GuiContext& ctx, const SessionState& session);
void refresh_audio_devices(SettingsView& view);
void stop_audio_preview(SettingsView& view);
// The test button: start (settings applied first) or stop.
void toggle_mic_test(SettingsView& view, Instant now);
// "Проверить", or "Стоп   ·   N с" with the whole seconds left.
std::string mic_test_label(const SettingsView& view, Instant now);
// "Сбросить микрофон": the defaults for the microphone half, the playback half
// as edited.
Sound reset_microphone(const Sound& edited);
// The selected push-to-talk key segment ("V", "F8", "F9", "F10"); any other
// key shows as "F8".
std::size_t ptt_key_segment(std::string_view key);
inline constexpr std::array<std::string_view, 4> kPttKeys = {"V", "F8", "F9", "F10"};

// [SECTION] sounds

struct ListenSound {
  std::string_view label;
  SoundKind kind;
};
inline constexpr std::array<ListenSound, 12> kListenSounds{{
    {"Вызов", SoundKind::ringtone},
    {"Микрофон выкл.", SoundKind::mic_off},
    {"Микрофон вкл.", SoundKind::mic_on},
    {"Показ экрана", SoundKind::screen_share},
    {"Вложение", SoundKind::attachment},
    {"Сохранение", SoundKind::saving},
    {"Гудки", SoundKind::waiting},
    {"Вход", SoundKind::entering},
    {"Выход", SoundKind::leaving},
    {"Отправка", SoundKind::sending},
    {"Копировать", SoundKind::copying},
    {"Сообщение", SoundKind::message},
}};
// Plays the kind on the preview engine with the edited settings and remembers
// the row; the failure text goes to the notice.
void preview_sound(SettingsView& view, SoundKind kind, std::uint64_t row, Instant now);
// The speaker test on channel 0 (left), 1 (right) or 2 (both).
void speaker_test(SettingsView& view, std::size_t channel);
// Whether the listen entry at `row` still counts as playing.
bool listen_entry_playing(const SettingsView& view, std::uint64_t row, Instant now);
// Bar k's height of the playing animation at GUI time t.
float listen_bar_height(std::size_t k, double t);

// [SECTION] pages

void microphone_page(SettingsView& view, GuiContext& ctx, SessionState& session);
void sound_page(SettingsView& view, GuiContext& ctx, SessionState& session);

}  // namespace lumeko
