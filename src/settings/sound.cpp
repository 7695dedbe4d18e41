// The sound section: output device and volumes, speaker test, application
// sounds, the incoming-call melody and the sounds to listen to; see
// settings/audio_pages.h.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/engine.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/focus.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "settings/audio_pages.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// About 30 redraws a second, enough for the moving bars of listen_card.
constexpr double listen_redraw_seconds = 0.033;

// How long an entry counts as playing. The display runs on these fixed times and does not ask the
// engine, so they need adjusting if the sounds change length.
double listen_seconds(SoundKind kind) {
  if (kind == SoundKind::ringtone) return 5.9;
  if (kind == SoundKind::waiting) return 1.1;
  return 0.5;
}

void output_card(SettingsView& view, GuiContext& ctx) {
  const Rect r = kit::take_rect({kit::available_width(), 30});
  kit::sense_nothing(r);
  paint_label(window_painter(ctx), {r.left, r.top, r.right - 40, r.bottom}, "Наушники и динамики",
              15, text_color(), true);
  if (icon_button(ctx, {r.right - 32, r.top - 1, r.right, r.bottom + 1}, "rescan-out", "refresh",
                  "Обновить список", secondary_text_color()))
    refresh_audio_devices(view);
  device_combo(ctx, "headset", view.sound.output, view.output_devices);
  slider_row(ctx, "Громкость голосов", view.sound.voice, 0, 200, " %");
  slider_row(ctx, "Громкость звуков", view.sound.effects, 0, 150, " %");
  // The 20 pixels leave room for the two gaps between three buttons.
  const float w = (kit::available_width() - 20) / 3;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> channels{{
      {"Левый канал", "headset"},
      {"Правый канал", "headset"},
      {"Оба канала", "voice"},
  }};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // The position in `channels` is passed as the channel number, so the table's order must match
    // the cases in speaker_test.
    if (row_button(ctx, channels[i].first, channels[i].second, w)) speaker_test(view, i);
  }
}

void listen_card(SettingsView& view, GuiContext& ctx, Instant now) {
  section_title(ctx, "Прослушать звуки");
  // Two gaps of 8 between three columns make the 16.
  const float w = (kit::available_width() - 16) / 3;
  const Painter p = window_painter(ctx);
  bool any_playing = false;
  for (std::size_t i = 0; i < kListenSounds.size(); ++i) {
    // Entries 0, 3, 6 and so on stay on a new line; the others join the row before them.
    if (i % 3 != 0) ImGui::SameLine(0, 8);
    const Rect r = kit::take_rect({w, 41});
    // The widget ids are plain indices, so the pushed id keeps them from meeting equal indices
    // elsewhere in the window.
    ImGui::PushID("listen");
    const kit::Sensed s = kit::sense_click(ctx, r, kit::widget_id(int(i)));
    ImGui::PopID();
    paint_row_frame(p, r, hover_amount(ctx, s.id, s.hovered || s.held));
    if (s.ring) kit::paint_focus_ring(p, r, 12);
    const bool playing = listen_entry_playing(view, i, now);
    any_playing |= playing;
    const float cy = r.center().y;
    if (playing) {
      // Five bars of width 2 at a spacing of 3.5 span 14 to 30 pixels from the left, about the
      // place of the 17 pixel icon they replace.
      for (std::size_t k = 0; k < 5; ++k) {
        const float x = r.left + 14 + 3.5f * float(k);
        const float hgt = listen_bar_height(k, frame_time(ctx));
        fill_rect(p, {x, cy - hgt / 2, x + 2, cy + hgt / 2}, 2, accent_color());
      }
    } else {
      paint_icon(p, r.left + 14 + 8.5f, cy, "play", 17, accent_color());
    }
    const Color label = is_light_theme() ? rgb(56, 73, 100) : rgb(198, 211, 233);
    paint_label(p, {r.left + 42, r.top, r.right - 6, r.bottom}, kListenSounds[i].label, 13, label,
                false);
    if (s.clicked) preview_sound(view, kListenSounds[i].kind, i, now);
  }
  // One request serves the whole card, and without a playing entry none is made, so the page can
  // come to rest.
  if (any_playing) request_repaint_after(ctx, listen_redraw_seconds);
}

}  // namespace

// The edited settings are applied before playing, so the sound is heard with volumes that are not
// saved yet. The row and start time change only on success; a failure leaves the previous entry's
// animation as it was.
void preview_sound(SettingsView& view, SoundKind kind, std::uint64_t row, Instant now) {
  if (!view.preview_engine) return;
  (void)view.preview_engine->apply_sound_settings(Sound(view.sound));
  if (auto failure = view.preview_engine->play_sound(kind)) {
    view.notice = std::move(*failure);
    return;
  }
  view.preview_row = row;
  view.preview_started = now;
  view.notice.clear();
}

void speaker_test(SettingsView& view, std::size_t channel) {
  if (!view.preview_engine) return;
  (void)view.preview_engine->apply_sound_settings(Sound(view.sound));
  std::optional<std::string> failure;
  // A DeviceEngine can test one channel. Other engines play a different sound for each button
  // instead: entering for 0, leaving for 1 and sign_in for the rest.
  if (auto* device = dynamic_cast<audio::DeviceEngine*>(view.preview_engine.get()))
    failure = device->play_speaker_test(channel);
  else
    failure = view.preview_engine->play_sound(channel == 0   ? SoundKind::entering
                                              : channel == 1 ? SoundKind::leaving
                                                             : SoundKind::sign_in);
  if (failure) view.notice = std::move(*failure);
}

bool listen_entry_playing(const SettingsView& view, std::uint64_t row, Instant now) {
  // The range check must come before the table is indexed below, because preview_sound stores
  // whatever row number it is given.
  if (view.preview_row != row || !view.preview_started || row >= kListenSounds.size()) return false;
  const double elapsed = std::chrono::duration<double>(now - *view.preview_started).count();
  return elapsed < listen_seconds(kListenSounds[row].kind);
}

// Heights stay between 5 and 16. The offset of k radians puts neighbouring bars at different
// phases, and since the sine's sign is dropped the movement repeats about every 0.17 s.
float listen_bar_height(std::size_t k, double t) {
  return 5.0f + 11.0f * float(std::fabs(std::sin(18.0 * t + double(k))));
}

void sound_page(SettingsView& view, GuiContext& ctx, SessionState& session) {
  audio_preview_step(view, ctx, session);
  // One time is used for the whole page, so starting a sound and checking whether it plays agree
  // within a frame.
  const Instant now = session.now();
  settings_card(ctx, "output-card", [&] { output_card(view, ctx); });
  settings_card(ctx, "app-sounds-card", [&] {
    toggle_row(ctx, view.theme.sound, "Звуки приложения");
    // Leaves only this card's lambda. The three switches below are hidden while sounds are off,
    // but their values are kept.
    if (!view.theme.sound) return;
    toggle_row(ctx, view.sound.calls, "Звонки и микрофон");
    toggle_row(ctx, view.sound.alerts, "Новые сообщения и файлы");
    toggle_row(ctx, view.sound.feedback, "Нажатия, копирование и сохранение");
  });
  settings_card(ctx, "ringtone-card", [&] {
    section_title(ctx, "Мелодия входящего звонка");
    static constexpr std::array<std::string_view, 3> tunes = {"Север", "Манго", "Лунный сад"};
    // A stored number above 2 highlights the last tune instead of indexing past the three. The
    // limit is applied before the cast, and the setting itself is not corrected.
    const auto shown = static_cast<std::size_t>(std::min<std::uint64_t>(view.sound.ringtone, 2));
    if (auto chosen = segmented_control(ctx, tunes, shown)) {
      // Must be stored before preview_sound, which applies view.sound to the engine; the other
      // order would play the previous melody.
      view.sound.ringtone = *chosen;
      // Row 0 makes the first entry of the listen card show as playing.
      preview_sound(view, SoundKind::ringtone, 0, now);
    }
    slider_row(ctx, "Звонок и гудки", view.sound.ring_level, 0, 125, " %");
  });
  settings_card(ctx, "listen-card", [&] { listen_card(view, ctx, now); });
}

}  // namespace lumeko
