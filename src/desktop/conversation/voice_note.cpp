// Voice-note recorder controls and the recording engine behind them.
//
// Index of this file:
// - [SECTION] recording
// - [SECTION] playing and finishing
// - [SECTION] controls
#include "desktop/conversation/voice_note.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "audio/note.h"
#include "audio/recording.h"
#include "gui/paint.h"
#include "kit/buttons.h"
#include "kit/text.h"
#include "records/user_name.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

// [SECTION] recording

Result<VoiceRecorder> start_voice_recording(std::unique_ptr<AudioEngine> engine, const Sound& sound,
                                            Instant now) {
  // Written as a negated comparison so that a NaN volume is refused along with zero and negative
  // ones.
  if (!(sound.mic > 0)) return Result<VoiceRecorder>::failure(std::string(kMicrophoneSilentText));
  if (!engine) return Result<VoiceRecorder>::failure(std::string(kMicrophoneSilentText));
  // The changes below go into a copy, so the caller's settings keep their gate and voice mode.
  Sound copy = sound;
  copy.gate = -80;  // every frame passes
  copy.legacy_voice = false;
  (void)engine->apply_sound_settings(copy);
  // Fresh flags: the call's mute and push-to-talk never reach the recording.
  engine->capture = std::make_shared<CaptureFlags>();
  engine->capture->record_buffer = std::make_shared<RecordBuffer>();
  // Room for a recording of full length is set aside before capture starts, so appending up to
  // that length never has to reallocate.
  engine->capture->record_buffer->bytes.reserve(
      static_cast<std::size_t>(kVoiceNoteMaxMs * kVoiceNoteBytesPerMs + kVoiceNoteHeaderBytes));
  // Must come after the settings, flags and buffer are in place. On failure the engine is released
  // with this function's parameter.
  if (auto error = engine->start_capture(std::nullopt, false))
    return Result<VoiceRecorder>::failure(*error);
  return VoiceRecorder{std::move(engine), now};
}

std::uint64_t recording_elapsed_ms(const VoiceRecorder& recorder, Instant now) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - recorder.started).count();
  // A start later than `now` yields 0; casting the negative count would give a huge unsigned
  // value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Takes the recorder by value, so the engine is gone on return whether or not a voice message came
// out.
std::variant<std::string, RecordedVoice> finish_voice_recording(VoiceRecorder recorder) {
  if (!recorder.engine) return std::string(kRecordingTooShortText);
  // Capture stops before the samples are taken, so the length worked out below covers the whole
  // recording.
  recorder.engine->stop_call_audio();
  std::vector<std::uint8_t> pcm;
  if (auto buffer = recorder.engine->capture->record_buffer) {
    // The buffer is shared with the engine, so its bytes are moved out under its mutex and an
    // empty vector is left behind.
    std::lock_guard lock(buffer->mutex);
    pcm = std::move(buffer->bytes);
    buffer->bytes = {};
  }
  // The length comes from the recorded bytes, not from the clock. Division rounds down: with B
  // bytes per millisecond, 1000 * B + 3 bytes count as 1000 ms, and the last 3 are left out of the
  // file below so that header and data agree.
  const std::uint64_t ms = pcm.size() / kVoiceNoteBytesPerMs;
  const std::optional<VoiceNoteHeader> header = voice_note_header(ms);
  // The header routine decides what is long enough; whenever it returns none, the user gets the
  // too-short text.
  if (!header) return std::string(kRecordingTooShortText);
  auto wav = std::make_shared<std::vector<std::uint8_t>>();
  wav->reserve(header->size() + ms * kVoiceNoteBytesPerMs);
  wav->assign(header->begin(), header->end());
  wav->insert(wav->end(), pcm.begin(), pcm.begin() + std::ptrdiff_t(ms * kVoiceNoteBytesPerMs));
  return RecordedVoice{std::move(wav), ms};
}

// [SECTION] playing and finishing

void play_voice_note(DesktopState& desktop, std::shared_ptr<const std::vector<std::uint8_t>> wav,
                     std::uint64_t ms, std::string mid) {
  SessionState& s = desktop.session_state;
  std::optional<std::string> error =
      s.audio ? start_voice_playback(*s.audio, std::move(wav), ms) : std::string("Нет звука");
  if (error) {
    show_status_toast(desktop, *error);
    return;
  }
  // Set only once playback has started, because recorder_control shows the stop button while this
  // holds a value.
  desktop.chat_media.playing_clip = std::move(mid);
}

void finish_voice_note(DesktopState& desktop) {
  if (!desktop.chat_media.recorder) return;
  // Moving out of an optional leaves it engaged, so the reset is needed as well. With both done
  // first, the recording row is gone on every path, including the one that ends in a toast.
  VoiceRecorder recorder = std::move(*desktop.chat_media.recorder);
  desktop.chat_media.recorder.reset();
  auto result = finish_voice_recording(std::move(recorder));
  if (auto* error = std::get_if<std::string>(&result)) {
    show_status_toast(desktop, *error);
    return;
  }
  const RecordedVoice& voice = std::get<RecordedVoice>(result);
  DraftAttachment note;
  note.kind = DraftAttachment::Kind::voice_note;
  note.bytes = voice.wav;
  note.voice_ms = voice.ms;
  // Replaces whatever draft attachment is set; recorder_control offers recording only while there
  // is none.
  desktop.attachment = std::move(note);
}

// [SECTION] controls

RecorderControl recorder_control(const DesktopState& d) {
  // The order of the tests is the precedence: a clip that plays while a draft is attached still
  // gets its stop button, since the attachment is looked at last.
  if (d.chat_media.recorder) return RecorderControl::recording;
  if (d.chat_media.clip_job) return RecorderControl::stop_load;
  if (d.chat_media.playing_clip) return RecorderControl::stop_play;
  // Recording is offered only when nothing else uses the attachment place or the voice room: no
  // draft, file dialog, transfer or paste in progress.
  if (!d.attachment && !d.session_state.voice_room && !d.file_dialog_job && !d.transfer &&
      !d.paste_job)
    return RecorderControl::record;
  return RecorderControl::none;
}

void cancel_attachment_fetch(ChatMedia& media) {
  // These four fields describe one fetch and are cleared together; a leftover id would make the
  // attachment look as if it were still loading.
  media.clip_job.reset();
  media.fetching_clip.reset();
  media.fetching_file.reset();
  media.fetching_ms = 0;
}

// Call only while a recorder is set, as it is dereferenced unchecked. `rec` refers into the
// desktop state and dies with the recorder, so nothing may read it after the discard or finish
// branch.
bool recording_row(DesktopState& desktop, GuiContext& ctx, Rect box) {
  const VoiceRecorder& rec = *desktop.chat_media.recorder;
  const Painter p = window_painter(ctx);
  const float Lc = box.left, Rc = box.right, M = box.center().y;
  fill_rect(p, box, 18, panel_color());
  fill_circle(p, {Lc + 24, M}, 6, danger_color());
  const auto elapsed =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    desktop.session_state.now() - rec.started)
                                    .count());
  paint_text_at(p, {Lc + 40, M},
                "Запись  " + format_duration_ms(std::uint64_t(elapsed)) + " / 2:00", 14,
                text_color(), true);
  // The level bar starts 187 from the left edge and ends 190 before the right one, clear of the
  // discard button. A box 677 wide gives 300; below 417 the bar stays at 40.
  const float w = std::max(Rc - Lc - 377, 40.0f);
  fill_rect(p, {Lc + 187, M - 3, Lc + 187 + w, M + 3}, 3, divider_color());
  const float level = rec.engine ? rec.engine->capture->level.load() : 0.0f;
  // The level is multiplied by 6 so that quiet speech shows: 0.1 fills 60 percent, and about 0.17
  // or more fills the bar.
  const float bar = w * std::clamp(6 * level, 0.0f, 1.0f);
  if (bar > 0) fill_rect(p, {Lc + 187, M - 3, Lc + 187 + bar, M + 3}, 3, accent_color());
  const bool discard = icon_button(ctx, {Rc - 171, M - 18, Rc - 135, M + 18}, "discard", "x",
                                   "Отменить запись", muted_text_color());
  // The `false` turns key repeat off, so holding Escape counts as one press.
  if (discard || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    if (desktop.chat_media.recorder && desktop.chat_media.recorder->engine)
      desktop.chat_media.recorder->engine->stop_call_audio();
    // Dropping the recorder without finish_voice_recording discards the samples, and no attachment
    // is made.
    desktop.chat_media.recorder.reset();
    return true;
  }
  if (button(ctx, {Rc - 130, M - 20, Rc - 8, M + 20}, "finish-note", "Готово", "tick", true))
    finish_voice_note(desktop);
  return false;
}

void recorder_button(DesktopState& desktop, GuiContext& ctx, Rect box) {
  const float Rc = box.right, M = box.center().y;
  // A 36 x 36 square shared by all three buttons, so they replace one another in the same spot.
  const Rect r{Rc - 133, M - 18, Rc - 97, M + 18};
  switch (recorder_control(desktop)) {
    case RecorderControl::stop_load:
      if (icon_button(ctx, r, "stop-load", "x", "Отменить загрузку", accent_color()))
        cancel_attachment_fetch(desktop.chat_media);
      // Asked for on each frame of the fetch, so frames keep coming while the user does nothing.
      request_repaint_after(ctx, kFetchRedraw);
      break;
    case RecorderControl::stop_play:
      if (icon_button(ctx, r, "stop-play", "stop", "Остановить воспроизведение", accent_color()))
        reset_chat_media(desktop);
      break;
    case RecorderControl::record:
      if (icon_button(ctx, r, "record-note", "mic", "Записать голосовое сообщение",
                      muted_text_color())) {
        SessionState& s = desktop.session_state;
        // The running audio engine's settings win over the stored ones, which serve only when
        // there is no engine.
        const Sound sound = s.audio ? s.audio->sound : s.settings.audio;
        // With no factory the engine is null, and start_voice_recording turns that into a failure
        // text shown as a toast.
        auto engine =
            desktop.files.make_recording_engine ? desktop.files.make_recording_engine() : nullptr;
        Result<VoiceRecorder> started = start_voice_recording(std::move(engine), sound, s.now());
        if (started) {
          desktop.chat_media.recorder = std::move(*started);
          request_repaint(ctx);
        } else {
          show_status_toast(desktop, started.error());
        }
      }
      break;
    // Nothing is drawn here while recording, because recording_row has its own discard and finish
    // buttons.
    case RecorderControl::recording:
    case RecorderControl::none:
      break;
  }
}

}  // namespace lumeko
