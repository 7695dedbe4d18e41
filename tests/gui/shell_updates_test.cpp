// The update badge and the updates window in a real GUI frame: every state
// drawn and photographed, the texts of the progress lines, the backdrop, the
// state colours and the bar, and the actions (close, check again, install,
// backdrop, Escape). Screenshots: <build>/screenshots/updates_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/paint.h"
#include "gui/style.h"
#include "shell/updates_window.h"
#include "tests/support/gui_harness.h"
#include "tests/support/updater_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using testing_support::FakeUpdaterServices;

constexpr Vec2 kWindow{1136, 754};
const std::string kEndpoint = "127.0.0.1:47821#" + std::string(64, '1');

// Card and centre of the halo as the window lays them out.
constexpr float kX0 = (kWindow.x - 472) / 2, kY0 = (kWindow.y - 354) / 2;
// With the 1136 by 754 window, kX0 is 332 and kY0 is 200, so the card spans 332 to 804 across and
// 200 to 554 down, and the halo centre is (568, 301). The clicks and pixel probes below are
// offsets from these values, so a change of the card's size or layout must be repeated here.
constexpr Vec2 kHalo{kWindow.x / 2, kY0 + 101};

// Compares the colour channels and leaves alpha out; the tolerance is inclusive, so with 3 a
// channel of 17 matches 14 to 20.
bool near(Color a, Color b, int tolerance = 3) {
  return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
         std::abs(int(a.b) - int(b.b)) <= tolerance;
}

// The page reads state, busy and animate through `this` on each frame, so a test changes these
// fields between frames and then runs frames to see the effect. No updater step runs in this page:
// the phases come from what the tests put into state.
struct Updates : ::testing::Test {
  test::GuiHarness h{kWindow};
  UpdaterState state;
  FakeUpdaterServices services;
  // Held by the fixture so that the job stays unanswered while frames are drawn; letting it go out
  // of scope in running() would drop the sending end at once.
  std::optional<ReplySender<CheckOutcome>> job_sender;
  bool busy = false, animate = false, started = false;
  test::Page page = [this](GuiContext& ctx) {
    set_ui_colors(Theme{});
    apply_theme_style(ctx, animate);
    fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
    // The |= does not short-circuit, so the badge is still drawn once started is true, and a true
    // from one frame is not lost in later ones.
    started |= update_badge(ctx, state, {0, 0, kWindow.x, 37}, busy, services);
  };

  Updates() {
    install_fonts(h.ctx());
    state.endpoint = kEndpoint;
  }
  // Puts a pending job into the state without a worker behind it. The numbers select what is
  // shown: all zero is the checking case, a total without a retry is downloading, and a nonzero
  // retry is retrying, with or without a known total.
  void running(std::uint64_t done, std::uint64_t total, std::uint64_t retry) {
    auto [tx, rx] = make_reply<CheckOutcome>();
    job_sender.emplace(std::move(tx));
    state.job.emplace(std::move(rx));
    state.job_progress->done_bytes = done;
    state.job_progress->total_bytes = total;
    state.job_progress->retry_number = retry;
  }
  // The restart tests count on this installer path failing to start, so it must not name a real
  // file.
  void ready() {
    state.ready_update =
        ReadyUpdate{Release{"1.0.5", 62914560, std::string(64, 'a'), std::string(128, 'b')},
                    "/nonexistent/updates/Lumeko-Setup.exe"};
  }
  // Sets the flag directly instead of clicking the badge, so tests of the window do not depend on
  // the badge's position. Frames are run before returning because callers read pixels straight
  // away.
  void open() {
    state.window_open = true;
    h.settle(page, 5);
    h.settle(page, 5);
  }
};

TEST(UpdatesTexts, ProgressLinesAndLabels) {
  // 5242880 of 10485760 bytes is 50 %, and divided by 1048576 it gives 5.0 of 10.0, so the sizes
  // are counted in units of 1024 * 1024 bytes.
  UpdaterStatus downloading{UpdaterPhase::downloading, 5242880, 10485760};
  EXPECT_EQ(badge_label(downloading), "Загрузка  50 %");
  EXPECT_EQ(detail_line(downloading), "5.0 из 10.0 МБ     ·     50 %");
  // With a total of zero there is no percentage to form, so the line holds just the attempt.
  UpdaterStatus retry_unknown{UpdaterPhase::retrying, 0, 0, 1};
  EXPECT_EQ(badge_label(retry_unknown), "Повтор…");
  EXPECT_EQ(detail_line(retry_unknown), "Повторная попытка 1 из 5");
  // 31200 of 100000 is 31.2 %, shown as 31.
  UpdaterStatus retry_known{UpdaterPhase::retrying, 31200, 100000, 3};
  EXPECT_EQ(detail_line(retry_known), "31 %  ·  Повторная попытка 3 из 5");
  UpdaterStatus ready{UpdaterPhase::ready};
  ready.release = {"1.0.5", 62914560, "", ""};
  EXPECT_EQ(badge_label(ready), "Обновить");
  EXPECT_EQ(detail_line(ready), "Lumeko 1.0.4-patch   →   1.0.5     ·     60.0 МБ");
  // These phases share the plain version label and build line; what tells them apart is left to
  // the window.
  for (UpdaterPhase p : {UpdaterPhase::postponed, UpdaterPhase::up_to_date, UpdaterPhase::failed}) {
    EXPECT_EQ(badge_label({p}), "v1.0.4-patch");
    EXPECT_EQ(detail_line({p}), "Lumeko 1.0.4-patch    ·    Сборка 1    ·    x86-64");
  }
  EXPECT_EQ(badge_label({UpdaterPhase::checking}), "Проверка…");
  EXPECT_EQ(updates_texts(ready, true).text,
            "Завершите звонок или передачу файлов и сохраните изменения перед перезапуском.");
  EXPECT_EQ(updates_texts(ready, false).text,
            "Можно перезапустить Lumeko сейчас или дождаться полного выхода из приложения.");
}

TEST_F(Updates, EveryStateDrawn) {
  struct Case {
    const char* name;
    std::function<void(Updates&)> set;
    Color halo;  // the state colour at the ring of radius 33
  };
  const Color accent = rgb(0x74, 0xAD, 0xFF), success = rgb(0x56, 0xD6, 0xA7),
              failure = rgb(0xFF, 0x7B, 0x88);
  const Case cases[] = {
      {"postponed", [](Updates&) {}, accent},
      {"checking", [](Updates& u) { u.running(0, 0, 0); }, accent},
      {"downloading", [](Updates& u) { u.running(5242880, 10485760, 0); }, accent},
      {"retrying", [](Updates& u) { u.running(0, 0, 1); }, accent},
      {"retrying_kept", [](Updates& u) { u.running(31200, 100000, 2); }, accent},
      {"ready", [](Updates& u) { u.ready(); }, accent},
      {"ready_busy",
       [](Updates& u) {
         u.ready();
         u.busy = true;
       },
       accent},
      {"up_to_date", [](Updates& u) { u.state.next_due = UpdaterClock::now(); }, success},
      {"failed",
       [](Updates& u) {
         // A due time alone gives the up_to_date case above; together with last_error it gives the
         // failed one.
         u.state.next_due = UpdaterClock::now();
         u.state.last_error =
             "Связь потеряна. Прогресс сохранён. Lumeko повторит попытку позже. Длинный текст "
             "об ошибке, который не помещается в две строки окна обновлений и потому обрезается "
             "многоточием в конце второй строки.";
       },
       failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so job, error, update and busy flag left by the previous case
    // are cleared first. Replacing the state drops the receiving end before the sender is reset.
    state = UpdaterState{};
    state.endpoint = kEndpoint;
    job_sender.reset();
    busy = false;
    c.set(*this);
    open();
    h.screenshot(std::string("updates_") + c.name);
    // The backdrop: the title bar's colour darkened by black at 183 of 255.
    EXPECT_TRUE(near(h.pixel(300, 20), rgb(3, 5, 8))) << "no backdrop";
    // The card in the theme background, the ring in the state colour.
    EXPECT_TRUE(near(h.pixel(int(kX0 + 40), int(kY0 + 120)), rgb(0x11, 0x17, 0x24)));
    // Taken straight above the centre, at (568, 268). This checks brightness alone; the hue is
    // checked by counting pixels around the centre, with a wider tolerance of 12 for blended
    // edges.
    const Color ring = h.pixel(int(kHalo.x), int(kHalo.y - 33));
    EXPECT_GT(int(ring.r) + ring.g + ring.b, 150) << "ring too dark";
    const Color icon_ish = c.halo;
    EXPECT_GT(test::count_pixels(h.read_pixels(), Rect::from_center(kHalo, {40, 40}),
                                 [&](Color p) { return near(p, icon_ish, 12); }),
              20)
        << "no state-coloured icon";
  }
}

TEST_F(Updates, ProgressBarFillsItsFraction) {
  running(5242880, 10485760, 0);
  open();
  // The bar runs from 385 to 751 at y 435. Half done, its fill ends near 568, so the probe at 476
  // lies in the fill and the one at 659 beyond it. The second probe uses a tolerance of 30, so a
  // colour merely close to the accent fails too.
  const float left = kX0 + 53, right = kX0 + 472 - 53, y = kY0 + 235;
  EXPECT_TRUE(near(h.pixel(int(left + (right - left) * 0.25f), int(y)), accent_color(), 4));
  EXPECT_FALSE(near(h.pixel(int(left + (right - left) * 0.75f), int(y)), accent_color(), 30));
}

TEST_F(Updates, BadgeLabelWidthAndHighlight) {
  running(5242880, 10485760, 0);
  h.settle(page, 5);
  h.screenshot("updates_badge_downloading");
  // The badge ends 144 points before the right edge; its fill is the accent tint.
  const Color tint = mix(background_color(), accent_color(), 0.22f);
  // The badge's right edge is at 992: this probe at 989 is inside it and the next one at 996 is
  // outside, which pins the edge to within a few points.
  EXPECT_TRUE(near(h.pixel(int(kWindow.x - 147), 18), tint, 6));
  EXPECT_TRUE(near(h.pixel(int(kWindow.x - 140), 18), sidebar_color(), 2));
  // Sender and job go together with no frame between them, so the page never draws a job whose
  // sender is gone.
  job_sender.reset();
  state.job.reset();
  state.next_due = UpdaterClock::now();
  h.settle(page, 5);
  h.screenshot("updates_badge_version");
}

TEST_F(Updates, BadgeOpensTheWindowButtonsAct) {
  state.next_due = UpdaterClock::now();  // up to date
  h.settle(page, 5);
  // The point (952, 18) is 40 points in from the badge's right edge, which stays fixed while the
  // label's width varies.
  h.click({kWindow.x - 144 - 40, 18}, page);
  h.settle(page, 5);
  EXPECT_TRUE(state.window_open);
  // "Проверить ещё раз": due at once, a redraw asked.
  h.click({kWindow.x / 2, kY0 + 305}, page);
  h.settle(page, 5);
  // An empty next_due stands for "due now"; the request for a redraw matters because otherwise no
  // frame might come to act on it.
  EXPECT_FALSE(state.next_due);
  EXPECT_FALSE(services.redraws.empty());
  EXPECT_TRUE(state.window_open);
  // The close button.
  h.click({kX0 + 472 - 35, kY0 + 32}, page);
  h.settle(page, 5);
  EXPECT_FALSE(state.window_open);
}

TEST_F(Updates, BackdropAndEscapeClose) {
  open();
  // Left of the card, which starts at 332, and below its end at 554.
  h.click({100, 600}, page);
  h.settle(page, 5);
  EXPECT_FALSE(state.window_open);
  open();
  h.tap(ImGuiKey_Escape, page);
  h.settle(page, 5);
  EXPECT_FALSE(state.window_open);
  // Clicks inside the card leave it open.
  open();
  h.click({kX0 + 100, kY0 + 150}, page);
  h.settle(page, 5);
  EXPECT_TRUE(state.window_open);
}

TEST_F(Updates, RestartWhoseStartFailsShowsTheFailure) {
  ready();
  open();
  h.click({kX0 + 300, kY0 + 305}, page);  // "Обновить и перезапустить"
  h.settle(page, 5);
  EXPECT_FALSE(started);
  EXPECT_TRUE(state.window_open);
  const UpdaterStatus s = updater_status(state);
  EXPECT_EQ(s.phase, UpdaterPhase::failed);
  EXPECT_EQ(s.failure, "Установщик недоступен");
  h.screenshot("updates_install_failed");
  // Busy: the restart button gives way to "Понятно", which closes.
  ready();
  // The update is put back before busy is set, so the same click position now meets the other
  // button. That ready_update survives the click tells closing apart from installing.
  busy = true;
  h.settle(page, 5);
  h.click({kX0 + 300, kY0 + 305}, page);
  h.settle(page, 5);
  EXPECT_FALSE(state.window_open);
  EXPECT_TRUE(state.ready_update) << "nothing was installed";
}

// With the shell's per-frame step: the failed restart makes a check due at
// once, and that check finds the update again; the window keeps showing the
// failure until the user closes it.
TEST_F(Updates, FailedRestartStaysShownWhileTheNextCheckFindsTheUpdate) {
  const test::Page shell = [this](GuiContext& ctx) {
    // The tick comes before the drawing, so a reply that has arrived is taken into the state
    // before the same frame shows it.
    updater_tick(state, services, kEndpoint, busy, false);
    page(ctx);
  };
  const Color failure = rgb(0xFF, 0x7B, 0x88), accent = rgb(0x74, 0xAD, 0xFF);
  const auto halo_pixels = [&](Color c) {
    return test::count_pixels(h.read_pixels(), Rect::from_center(kHalo, {40, 40}),
                              [&](Color p) { return near(p, c, 12); });
  };
  ready();
  state.next_due = UpdaterClock::now();
  state.window_open = true;
  h.settle(shell, 5);
  // The due time set above starts no check while an update is waiting, so the check counted after
  // the click must come from the failed restart.
  ASSERT_TRUE(services.checks.empty());
  h.click({kX0 + 300, kY0 + 305}, shell);  // "Обновить и перезапустить"
  h.settle(shell, 5);
  ASSERT_EQ(services.checks.size(), 1u) << "the next check starts at once";
  ASSERT_TRUE(services.checks[0].reply.send(
      ReadyUpdate{Release{"1.0.5", 62914560, std::string(64, 'a'), std::string(128, 'b')},
                  "/nonexistent/updates/Lumeko-Setup.exe"}));
  h.settle(shell, 5);
  h.settle(shell, 5);
  // Both facts hold at once here: the update is stored, yet the status still reports the failure
  // because that takes precedence until the window is closed.
  EXPECT_TRUE(state.ready_update) << "the check found the update";
  EXPECT_TRUE(state.window_open);
  EXPECT_EQ(updater_status(state).failure, "Установщик недоступен");
  EXPECT_GT(halo_pixels(failure), 20) << "the window no longer shows the failure";
  h.screenshot("updates_install_failed_after_check");
  // Closed and opened again: the update is ready.
  h.click({kX0 + 472 - 35, kY0 + 32}, shell);
  h.settle(shell, 5);
  EXPECT_FALSE(state.window_open);
  state.window_open = true;
  h.settle(shell, 5);
  h.settle(shell, 5);
  EXPECT_EQ(updater_status(state).phase, UpdaterPhase::ready);
  EXPECT_GT(halo_pixels(accent), 20);
  EXPECT_EQ(halo_pixels(failure), 0);
}

TEST_F(Updates, AnimationOnlyWhileAnimationsAreOn) {
  running(0, 0, 0);
  state.window_open = true;
  animate = false;
  h.settle(page, 5);
  const FrameOutput still = h.frame(page);
  // Passes when no repaint is asked for, or when it is at least 0.1 s away.
  EXPECT_FALSE(still.repaint_after && *still.repaint_after < 0.1) << "no redraws of its own";
  const auto before = h.read_pixels();
  // Moves the harness's time by half a second, enough for a running animation to change the
  // picture; the whole image is then compared.
  h.advance(0.5);
  h.frame(page);
  EXPECT_EQ(h.read_pixels().rgba, before.rgba) << "waves and arc stand still";

  animate = true;
  // The first frame after the switch is discarded and the second one measured. Its limit of 0.041
  // s means about 24 frames a second or more.
  h.frame(page);
  const FrameOutput moving = h.frame(page);
  ASSERT_TRUE(moving.repaint_after);
  EXPECT_LE(*moving.repaint_after, 0.041);
  const auto first = h.read_pixels();
  h.advance(0.5);
  h.frame(page);
  EXPECT_NE(h.read_pixels().rgba, first.rgba);
}

}  // namespace
}  // namespace lumeko
