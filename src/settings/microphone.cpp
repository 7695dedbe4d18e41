// The microphone section and the preview step shared with the sound section;
// see settings/audio_pages.h.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/engine.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "kit/buttons.h"
#include "kit/controls.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "settings/audio_pages.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// About 45 redraws a second, requested by microphone_page while the meter has something to show.
constexpr double meter_redraw_seconds = 0.022;

double seconds_since(Instant from, Instant now) {
  return std::chrono::duration<double>(now - from).count();
}

// Only a DeviceEngine has devices to recover. For another kind of engine the answer is false, and
// audio_preview_step goes on to its time limit check.
bool preview_recover(AudioEngine& engine) {
  if (auto* device = dynamic_cast<audio::DeviceEngine*>(&engine))
    return device->recover_audio_devices();
  return false;
}

// Starts the test capture; false with the failure in the notice.
bool start_test_capture(SettingsView& view) {
  // An empty optional means the capture started. On failure the start time is cleared as well, so
  // the button label and toggle_mic_test both treat the test as stopped.
  if (auto failure = view.preview_engine->start_capture(std::nullopt, view.hear_self)) {
    view.notice = std::move(*failure);
    view.mic_test_started.reset();
    return false;
  }
  return true;
}

Color ok_green(bool light) {
  return light ? rgb(4, 137, 89) : rgb(86, 214, 167);
}

bool in_voice_room(const SessionState& session) {
  return session.voice_room.has_value();
}

}  // namespace

// [SECTION] meter

float level_db(float level) {
  // The floor of 0.0001 keeps log10 away from zero, so silence reads as -80 dB instead of minus
  // infinity. A level of 1 gives 0 dB and 0.1 gives -20 dB.
  return 20.0f * std::log10(std::max(level, 0.0001f));
}

// Maps -80..0 dB onto 0..1, the scale gate_position uses too. A level of 0.1 is -20 dB, so the
// target is 60 / 80 = 0.75; levels above 1 stay at 1.
float meter_target(float level) {
  return std::clamp((level_db(level) + 80.0f) / 80.0f, 0.0f, 1.0f);
}

// Moves 65% of the gap upwards but 15% downwards, so peaks show quickly and fade slowly. From 0
// towards 1 two calls give 0.65 and 0.8775; from 1 towards 0 they give 0.85 and 0.7225. The step
// is per call, so the speed follows the redraw rate.
float smooth_meter(float meter, float target) {
  return meter + (target - meter) * (target > meter ? 0.65f : 0.15f);
}

// Compares the segment's left edge, strictly, so a meter of 0 lights nothing, not even segment 0,
// while a meter of 1 lights the whole row.
bool meter_segment_lit(std::size_t i, float meter) {
  return float(i) / float(meter_segments) < meter;
}

// The colour of a lit segment depends on its own position, not on how high the meter stands. On
// the 80 dB scale the limits 0.8 and 0.93 lie at -16 dB and -5.6 dB.
Color meter_segment_color(std::size_t i, float meter, bool light) {
  if (!meter_segment_lit(i, meter)) return divider_color();
  const float p = float(i) / float(meter_segments);
  if (p > 0.93f) return light ? rgb(188, 47, 74) : rgb(255, 124, 136);
  if (p > 0.8f) return rgb(255, 195, 98);
  return ok_green(light);
}

// Not clamped here: -80 dB gives 0 and -15 dB gives 0.8125, but a value outside the scale leaves
// 0..1, so level_meter clamps before drawing.
float gate_position(float gate_db) {
  return (gate_db + 80.0f) / 80.0f;
}

// [SECTION] preview step

void stop_audio_preview(SettingsView& view) {
  if (view.preview_engine) view.preview_engine->stop_call_audio();
  view.mic_test_started.reset();
}

// Runs once per frame before the page is drawn. It first ends a test that lost its device or ran
// out of time, then brings the engine's settings in line with the edited ones. The pointer state
// and the time are parameters, so this step needs no GUI.
void audio_preview_step(SettingsView& view, bool pointer_held, Instant now) {
  if (!view.preview_engine) return;
  AudioEngine& engine = *view.preview_engine;
  if (preview_recover(engine)) {
    view.notice = std::string(device_lost_text);
    view.mic_test_started.reset();
  } else if (view.mic_test_started &&
             seconds_since(*view.mic_test_started, now) > mic_test_seconds) {
    engine.stop_call_audio();
    view.mic_test_started.reset();
  }
  if (view.sound == engine.sound) return;
  // The time of the first difference is kept while later changes arrive. A long drag is therefore
  // applied about once per sound_apply_delay_seconds, and releasing the button applies the latest
  // value at once.
  if (!view.sound_apply_due) view.sound_apply_due = now;
  if (pointer_held && seconds_since(*view.sound_apply_due, now) < sound_apply_delay_seconds) return;
  view.sound_apply_due.reset();
  (void)engine.apply_sound_settings(Sound(view.sound));
  // A running test is started again after the new settings, which also picks up the current
  // hear_self. Its start time is left alone, so moving sliders does not extend the test.
  if (view.mic_test_started) start_test_capture(view);
}

void audio_preview_step(SettingsView& view, GuiContext& ctx, const SessionState& session) {
  const bool held = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  audio_preview_step(view, held, session.now());
  // A held slider's change is applied once its delay is over.
  if (view.sound_apply_due) request_repaint_after(ctx, 0.05);
}

void refresh_audio_devices(SettingsView& view) {
  // `true` asks for inputs and `false` for outputs. An unset list_devices callback would throw
  // when called, hence the check that yields empty lists.
  view.input_devices = view.list_devices ? view.list_devices(true) : std::vector<std::string>{};
  view.output_devices = view.list_devices ? view.list_devices(false) : std::vector<std::string>{};
  view.notice = std::string(devices_refreshed_text);
}

void toggle_mic_test(SettingsView& view, Instant now) {
  if (!view.preview_engine) return;
  if (view.mic_test_started) {
    stop_audio_preview(view);
    return;
  }
  (void)view.preview_engine->apply_sound_settings(Sound(view.sound));
  if (start_test_capture(view)) {
    // The start time is set only after the capture began. On failure it stays empty, and the
    // notice keeps the failure text instead of being cleared.
    view.mic_test_started = now;
    view.notice.clear();
  }
}

std::string mic_test_label(const SettingsView& view, Instant now) {
  if (!view.mic_test_started) return "Проверить";
  // Started seconds are not counted: after 3.7 s the elapsed time is 3.
  const long elapsed = static_cast<long>(std::floor(seconds_since(*view.mic_test_started, now)));
  // The lower bound keeps the label from showing a negative number if it is asked for after the
  // limit.
  const long whole = std::max(0L, static_cast<long>(mic_test_seconds) - elapsed);
  return "Стоп   ·   " + std::to_string(whole) + " с";
}

// Begins with the defaults and copies back the fields edited in the sound section. A field not
// listed here is reset, so a new setting of that section must be added to the list.
Sound reset_microphone(const Sound& edited) {
  Sound s = default_sound();
  s.output = edited.output;
  s.ringtone = edited.ringtone;
  s.ring_level = edited.ring_level;
  s.voice = edited.voice;
  s.effects = edited.effects;
  s.feedback = edited.feedback;
  s.alerts = edited.alerts;
  s.calls = edited.calls;
  return s;
}

std::size_t ptt_key_segment(std::string_view key) {
  for (std::size_t i = 0; i < kPttKeys.size(); ++i)
    if (kPttKeys[i] == key) return i;
  // An unknown key highlights the second segment. This affects only the display; the stored key
  // changes when a segment is chosen.
  return 1;
}

// [SECTION] page

namespace {

void heading_with_rescan(SettingsView& view, GuiContext& ctx, std::string_view text,
                         std::string_view id) {
  const Rect r = kit::take_rect({kit::available_width(), 30});
  kit::sense_nothing(r);
  paint_label(window_painter(ctx), {r.left, r.top, r.right - 40, r.bottom}, text, 15, text_color(),
              true);
  if (icon_button(ctx, {r.right - 32, r.top - 1, r.right, r.bottom + 1}, id, "refresh",
                  "Обновить список", secondary_text_color()))
    refresh_audio_devices(view);
}

// The segments follow the smoothed view.mic_meter, while the number and its colour use the
// unsmoothed `db`, so the two can differ for a moment.
void level_meter(const SettingsView& view, GuiContext& ctx, float db) {
  const Rect row = kit::take_rect({kit::available_width(), 25});
  kit::sense_nothing(row);
  const Painter p = window_painter(ctx);
  const bool light = is_light_theme();
  // The last 78 pixels are kept for the number, which starts 74 from the right edge and so leaves
  // a gap of 4.
  const float width = row.width() - 78;
  const float step = width / float(meter_segments);
  for (std::size_t i = 0; i < meter_segments; ++i) {
    const float x = row.left + float(i) * step;
    fill_rect(p, {x, row.top + 5, x + step - 3, row.top + 20}, 3,
              meter_segment_color(i, view.mic_meter, light));
  }
  const float gx = row.left + std::clamp(gate_position(view.sound.gate), 0.0f, 1.0f) * width;
  fill_rect(p, {gx - 1, row.top, gx + 1, row.bottom}, 0, accent_color());
  // The number turns green at the gate value itself, not only above it.
  const Color value_color =
      db >= view.sound.gate ? ok_green(light) : (light ? rgb(85, 101, 128) : rgb(150, 166, 193));
  char text[32];
  std::snprintf(text, sizeof text, "%.0f дБ", double(db));
  paint_label(p, {row.right - 74, row.top, row.right, row.bottom}, text, 13, value_color, true);
}

void input_card(SettingsView& view, GuiContext& ctx, SessionState& session, float db) {
  heading_with_rescan(view, ctx, "Устройство ввода", "rescan-in");
  device_combo(ctx, "mic", view.sound.input, view.input_devices);
  slider_row(ctx, "Усиление", view.sound.mic, 0, 250, " %");
  level_meter(view, ctx, db);
  // During a conversation the card ends here, so the test controls are not offered while the
  // session is in a voice room.
  if (in_voice_room(session)) {
    hint_text(ctx, "Идёт разговор. После сохранения настройки применятся к звонку.");
    return;
  }
  const Instant now = session.now();
  if (row_button(ctx, mic_test_label(view, now), "mic", 151)) toggle_mic_test(view, now);
  // hear_self is handed over only when a capture starts, so changing it stops the running test;
  // the next start uses the new value.
  if (toggle_row(ctx, view.hear_self, "Слышать себя в наушниках")) stop_audio_preview(view);
  hint_text(ctx, "Проверка идёт 15 секунд. Синяя отметка показывает порог передачи.");
}

void transmission_card(SettingsView& view, GuiContext& ctx) {
  section_title(ctx, "Режим передачи");
  toggle_row(ctx, view.sound.legacy_voice, "Совместимость с Lumeko 0.9.3");
  hint_text(ctx, view.sound.legacy_voice
                     ? "16 кбит/с · 40 мс. Для звонков со старым клиентом."
                     : "48 кГц · 32 кбит/с · 20 мс. Для всех участников с версией 0.9.4 и новее.");
  static constexpr std::array<std::string_view, 2> modes = {"По голосу", "Нажми и говори"};
  if (auto chosen = segmented_control(ctx, modes, view.sound.ptt ? 1 : 0))
    view.sound.ptt = *chosen == 1;
  if (view.sound.ptt) {
    // The key selector is a second segmented control in the same card and neither call passes an
    // id, so the pushed id keeps the two apart.
    ImGui::PushID("ptt-key");
    if (auto chosen = segmented_control(ctx, kPttKeys, ptt_key_segment(view.sound.ptt_key)))
      view.sound.ptt_key = std::string(kPttKeys[*chosen]);
    ImGui::PopID();
    hint_text(ctx, "Клавиша работает в активном окне. При вводе текста V отключена.");
  }
  slider_row(ctx, "Порог срабатывания", view.sound.gate, -80, -15, " дБ");
  slider_row(ctx, "Задержка отпускания", view.sound.release, 0, 800, " мс");
  hint_text(ctx, "При −80 дБ порог отключён. Если пропадают окончания слов, увеличьте задержку.");
}

}  // namespace

// The preview step comes first, so a test that has just ended is already shown as ended in this
// frame.
void microphone_page(SettingsView& view, GuiContext& ctx, SessionState& session) {
  audio_preview_step(view, ctx, session);
  // In a call the meter reads the call's engine. Without a call, or when the session has no
  // engine, it reads the preview engine, and with neither the level is 0.
  const AudioEngine* source =
      in_voice_room(session) && session.audio ? session.audio.get() : view.preview_engine.get();
  // Relaxed order is enough, since the level is a single number and no other data is read on the
  // strength of it.
  const float level = source ? source->capture->level.load(std::memory_order_relaxed) : 0.0f;
  const float db = level_db(level);
  view.mic_meter = smooth_meter(view.mic_meter, meter_target(level));
  // The 0.001 limit keeps redraws coming until the smoothed meter has faded, after which an idle
  // page stops asking for frames.
  if (in_voice_room(session) || view.mic_meter > 0.001f || view.mic_test_started)
    request_repaint_after(ctx, meter_redraw_seconds);

  settings_card(ctx, "input-card", [&] { input_card(view, ctx, session, db); });
  settings_card(ctx, "denoise-card", [&] {
    toggle_row(ctx, view.sound.denoise, "Шумоподавление RNNoise");
    hint_text(ctx, "Приглушает фоновый шум на этом компьютере.");
  });
  settings_card(ctx, "transmission-card", [&] { transmission_card(view, ctx); });
  settings_card(ctx, "processing-card", [&] {
    section_title(ctx, "Обработка голоса");
    toggle_row(ctx, view.sound.highpass, "Убрать низкочастотный гул");
    toggle_row(ctx, view.sound.auto_gain, "Автоматически выравнивать усиление");
    toggle_row(ctx, view.sound.limiter, "Смягчать пики громкости");
  });
  // This replaces only the edited settings; the preview engine receives them from
  // audio_preview_step in a later frame.
  if (row_button(ctx, "Сбросить микрофон", "back", 204)) view.sound = reset_microphone(view.sound);
}

}  // namespace lumeko
