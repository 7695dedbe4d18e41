// The working copy and the window's geometry; see settings/view.h.
#include "settings/view.h"

#include <algorithm>
#include <cmath>

#include "audio/devices.h"
#include "audio/engine.h"
#include "profile/preferences.h"
#include "session/session.h"

namespace lumeko {

// Both returned functions capture the shared layer by value, so the layer lives as long as either
// function does, even after the session's engine has gone. When the session's engine is not a
// device engine, both functions come back empty, and callers must test them before calling.
SettingsDevices session_audio_devices(const SessionState& session) {
  const auto* engine = dynamic_cast<const audio::DeviceEngine*>(session.audio.get());
  if (!engine) return {};
  std::shared_ptr<audio::DeviceLayer> layer = engine->shared_layer();
  return {[layer]() -> std::unique_ptr<AudioEngine> { return audio::new_device_engine(layer); },
          [layer](bool input) { return audio::list_audio_devices(*layer, input); }};
}

SettingsView new_settings_view(const SessionState& session, std::uint8_t section,
                               const std::optional<SettingsDevices>& given) {
  const SettingsDevices devices = given ? *given : session_audio_devices(session);
  SettingsView view;
  view.section = section;
  view.card = session.settings.card;
  view.games = session.settings.games;
  view.manual_game = session.presence.manual;
  view.sound = session.settings.audio;
  view.theme = session.settings.theme;
  view.privacy = session.privacy;
  view.preview_engine =
      devices.make_preview_engine ? devices.make_preview_engine() : new_audio_engine();
  if (view.preview_engine) (void)view.preview_engine->apply_sound_settings(Sound{});
  view.list_devices = devices.list_devices;
  // The device names are read once, at opening. The function itself stays in the view so that the
  // lists can be read again later.
  if (devices.list_devices) {
    view.input_devices = devices.list_devices(true);
    view.output_devices = devices.list_devices(false);
  }
  view.section_changed_at = session.now();
  return view;
}

const SettingsSection& settings_section(std::uint8_t section) {
  for (const SettingsSection& s : kSettingsSections)
    if (s.section == section) return s;
  // An unknown number gives the first sidebar entry, the profile section, so the returned
  // reference is valid for every input.
  return kSettingsSections[0];
}

void switch_settings_section(SettingsView& view, SessionState& session, std::uint8_t section) {
  if (section == view.section) return;
  view.security = SecurityPage{};
  session.account_message.reset();
  view.section = section;
  view.section_changed_at = session.now();
  view.notice.clear();
  if (view.preview_engine) view.preview_engine->stop_call_audio();
  view.mic_test_started.reset();
  view.color_edit.open = false;
  // The edited copy decides here, not the saved settings: switching sounds off in the open window
  // silences this click before anything is saved.
  if (view.theme.sound && view.sound.feedback) play_event_sound(session, SoundKind::click);
}

Vec2 settings_window_size(Vec2 screen) {
  return {std::clamp(screen.x - kSettingsScreenMargin, kSettingsMinWidth, kSettingsMaxWidth),
          std::clamp(screen.y - kSettingsScreenMargin, kSettingsMinHeight, kSettingsMaxHeight)};
}

float settings_row_height(float window_height) {
  // The seven rows share what is left after 253 points, up to 45 each. A 739-point window would
  // give 69.4 and is capped at 45, while the minimum of 530 gives about 39.6.
  return std::min((window_height - 253) / 7, 45.0f);
}

float settings_item_top(std::size_t position, float row_height) {
  // Positions 0 to 2, 3 to 4 and 5 to 6 form the three captioned groups, and each group start adds
  // 34 points for its caption. With 45-point rows, position 3 lands at 118 + 135 + 34 = 287.
  const float group = position < 3 ? 0 : position < 5 ? 1 : 2;
  return 118 + float(position) * row_height + 34 * group;
}

float settings_page_progress(double seconds, bool animation) {
  if (!animation) return 1;
  return float(std::clamp(seconds / kSettingsPageFadeSeconds, 0.0, 1.0));
}

std::string settings_display_name(const Card& card, std::string_view user) {
  return display_name_or_handle(card, user);
}

}  // namespace lumeko
