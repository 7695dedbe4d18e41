/*
 * Checks the tray's logic with simulated time and a fake window, so that no event loop or real
 * tray is needed. The wake timers get made-up times, and the paints they ask for are compared with
 * lists. Commands go into a TrayState and are taken out again, while a counting link to the main
 * window shows which of them raise it. The popup is tested in the order it is used: rows from the
 * status, place on the screen, then keys and pointer. Last, a layered window host draws on a
 * surface that can refuse, and its record of the last shown frame must follow.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/layered.h"
#include "tray/platform/popup.h"
#include "tray/tray.h"

namespace lumeko {
namespace {

using std::chrono::milliseconds;

// Runs the wake timers the way the event loop does, sleeping until each deadline,
// and returns the times (ms after start) at which paints were posted.
std::vector<long> paint_times(WakeTimers& t, TrayClock::time_point start, long until_ms) {
  // Time jumps straight from one deadline to the next, so each fire happens exactly on time; the
  // late loop has its own test.
  std::vector<long> times;
  while (auto next = wake_timers_next(t)) {
    // A deadline equal to until_ms still counts, which is why 6000 ends the first list. The timers
    // past it stay armed, so a test can go on with the same t.
    if (*next - start > milliseconds(until_ms)) break;
    const int n = wake_timers_fire(t, *next);
    // One entry per paint: two timers due at the same moment would put that time in the list
    // twice.
    for (int i = 0; i < n; ++i) {
      times.push_back(std::chrono::duration_cast<milliseconds>(*next - start).count());
    }
  }
  return times;
}

// Two timers run side by side: four ticks 40 ms apart, and a slow one every 2000 ms, or every 150
// ms in a call. In a call the slow one falls between the fast ticks, hence 150 between 120 and
// 160.
TEST(TrayWake, FourFastTicksThenTheSlowPeriod) {
  const TrayClock::time_point t0{};
  struct Case {
    bool in_call;
    long until;
    std::vector<long> expected;
  } cases[] = {
      {false, 6000, {40, 80, 120, 160, 2000, 4000, 6000}},
      {true, 600, {40, 80, 120, 150, 160, 300, 450, 600}},
  };
  for (const Case& c : cases) {
    WakeTimers t;
    wake_timers_start(t, t0, c.in_call);
    EXPECT_EQ(paint_times(t, t0, c.until), c.expected) << "in call " << c.in_call;
  }
}

TEST(TrayWake, StopEndsAndRestartStartsAfresh) {
  const TrayClock::time_point t0{};
  WakeTimers t;
  wake_timers_start(t, t0, false);
  EXPECT_EQ(paint_times(t, t0, 100), (std::vector<long>{40, 80}));
  // The first run still had its tick at 120 pending. The restart must drop it and count from 100:
  // fast ticks at 140, 180, 220 and 260, slow ones at 250 and 400.
  wake_timers_start(t, t0 + milliseconds(100), true);  // hidden again, now in a call
  EXPECT_EQ(paint_times(t, t0, 400), (std::vector<long>{140, 180, 220, 250, 260, 400}));
  wake_timers_stop(t);
  EXPECT_FALSE(wake_timers_next(t));
  // With nothing armed even a much later time fires nothing.
  EXPECT_EQ(wake_timers_fire(t, t0 + milliseconds(100000)), 0);
}

TEST(TrayWake, ALateLoopGetsOnePaintPerTimerNotABurst) {
  const TrayClock::time_point t0{};
  WakeTimers t;
  wake_timers_start(t, t0, false);
  // At 5000 ms all four fast ticks and the slow ones of 2000 and 4000 are overdue, yet each timer
  // gives a single paint. The next fast tick is then counted from the late moment, 5000 + 40, and
  // not from its missed deadline.
  EXPECT_EQ(wake_timers_fire(t, t0 + milliseconds(5000)), 2);
  ASSERT_TRUE(wake_timers_next(t));
  EXPECT_EQ(*wake_timers_next(t), t0 + milliseconds(5040));
  EXPECT_EQ(wake_timers_fire(t, t0 + milliseconds(5040)), 1);
}

struct LinkCounts {
  int raised = 0, painted = 0, redrawn = 0;
};

// The callbacks keep a reference to c, so the counts must outlive the link; the tests declare them
// before the TrayState that holds it.
std::shared_ptr<MainWindowLink> counting_link(LinkCounts& c) {
  auto link = std::make_shared<MainWindowLink>();
  link->show_and_raise = [&c] { ++c.raised; };
  link->post_paint = [&c] { ++c.painted; };
  link->request_redraw = [&c] { ++c.redrawn; };
  return link;
}

TEST(TrayCommands, PostedCommandsWakeAndSomeRaiseTheWindow) {
  struct Case {
    TrayCommand command;
    bool raises;
  } cases[] = {{TrayCommand::open, true},           {TrayCommand::check_updates, true},
               {TrayCommand::toggle_mic, false},    {TrayCommand::toggle_overlay, false},
               {TrayCommand::open_last_chat, true}, {TrayCommand::quit, false}};
  for (const Case& c : cases) {
    LinkCounts counts;
    TrayState tray;
    tray.main_window = counting_link(counts);
    post_tray_command(tray, c.command);
    EXPECT_EQ(counts.raised, c.raises ? 1 : 0) << int(c.command);
    EXPECT_EQ(counts.painted, 1);
    EXPECT_EQ(counts.redrawn, 1);
    EXPECT_EQ(take_tray_command(tray), c.command);
    // Taking a command empties the slot, so the same command cannot run in two frames.
    EXPECT_EQ(take_tray_command(tray), TrayCommand::none);
  }
  TrayState tray;  // no main window known: the command still waits for the frame
  post_tray_command(tray, TrayCommand::toggle_mic);
  post_tray_command(tray, TrayCommand::quit);
  // There is one slot and no queue: toggle_mic is overwritten and lost.
  EXPECT_EQ(take_tray_command(tray), TrayCommand::quit);  // the newer one wins
}

TEST(TrayCommands, TrayInputsBecomeCommands) {
  struct Case {
    os::TrayInput input;
    TrayCommand command;
    int raised;
  } cases[] = {
      {os::TrayInput::icon_left_click, TrayCommand::open, 1},
      {os::TrayInput::show_request, TrayCommand::open, 1},
      {os::TrayInput::balloon_clicked, TrayCommand::open_last_chat, 1},
      {os::TrayInput::hotkey, TrayCommand::toggle_overlay, 0},
  };
  for (const Case& c : cases) {
    LinkCounts counts;
    TrayState tray;
    tray.main_window = counting_link(counts);
    handle_tray_input(tray, {c.input});
    EXPECT_EQ(take_tray_command(tray), c.command) << int(c.input);
    EXPECT_EQ(counts.raised, c.raised) << int(c.input);
    EXPECT_EQ(counts.painted, 1) << int(c.input);
  }
}

// Requests that need the tray window have no effect here: no deadline is set and no hotkey
// registered. The status is stored all the same, and wake_ui still reaches the main window.
TEST(TrayCommands, WithoutATrayWindowNothingIsAvailable) {
  LinkCounts counts;
  TrayState tray;
  tray.main_window = counting_link(counts);
  set_background_wake(tray, true, false);
  EXPECT_FALSE(tray_next_deadline(tray));
  set_overlay_hotkey(tray, true);
  EXPECT_FALSE(tray.hotkey_registered);
  set_tray_status(tray, 1, 4, true);
  EXPECT_TRUE(tray.status.in_call);
  EXPECT_EQ(tray.status.unread, 4u);
  wake_ui(*tray.main_window);  // not hidden: a redraw request
  EXPECT_EQ(counts.redrawn, 1);
  EXPECT_EQ(counts.painted, 0);
  remove_tray(tray);
  EXPECT_FALSE(tray_available(tray));
}

TEST(TrayTooltip, CountsUnreadChats) {
  EXPECT_EQ(tray_tooltip(0), "Lumeko");
  EXPECT_EQ(tray_tooltip(3), "Lumeko · непрочитанных чатов 3");
  // The largest 64-bit count must be printed in full, without turning negative or being cut.
  EXPECT_EQ(tray_tooltip(18446744073709551615ull),
            "Lumeko · непрочитанных чатов 18446744073709551615");
}

// The last value of the status adds the microphone row. The second decides the overlay row: 0
// offers to show it, 1 to hide it, 2 leaves it out. Each further row adds 40 points, from 216 for
// three to 296 for five.
TEST(TrayPopupRows, RowsFollowTheStatus) {
  struct Case {
    TrayStatus status;
    std::vector<std::string> labels;
    float height;
  } cases[] = {
      {{0, 2, false, false, false},
       {"Открыть Lumeko", "Проверить обновления", "Выйти из Lumeko"},
       216},
      {{0, 2, false, false, true},
       {"Открыть Lumeko", "Выключить микрофон", "Проверить обновления", "Выйти из Lumeko"},
       256},
      {{0, 0, true, false, true},
       {"Открыть Lumeko", "Включить микрофон", "Показать оверлей", "Проверить обновления",
        "Выйти из Lumeko"},
       296},
      {{0, 1, false, false, true},
       {"Открыть Lumeko", "Выключить микрофон", "Скрыть оверлей", "Проверить обновления",
        "Выйти из Lumeko"},
       296},
  };
  for (const Case& c : cases) {
    const auto rows = popup_rows(c.status);
    std::vector<std::string> labels;
    for (const auto& r : rows)
      labels.push_back(r.label);
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(popup_height(rows.size()), c.height);
    EXPECT_EQ(rows.back().command, TrayCommand::quit);
  }
  const auto muted = popup_rows({0, 2, true, false, true});
  EXPECT_STREQ(muted[1].icon, "mic");
  EXPECT_EQ(muted[1].command, TrayCommand::toggle_mic);
  EXPECT_EQ(popup_row_top(0, 3), 74);
  EXPECT_EQ(popup_row_top(1, 3), 114);
  // Rows start 40 points apart, and quit gets 10 more: 74 + 2 · 40 + 10 = 164.
  EXPECT_EQ(popup_row_top(2, 3), 164);  // the gap before quit
}

// At scale 1 the popup is 262 wide and centred on the cursor: 800 − 131 = 669. With three rows it
// is 216 high, so its top is 990 − 216 = 774. A scale of 1.5 gives 393 by 324 pixels, hence 604
// and 666. A ScreenRect holds left, top, right and bottom. In the last case there is no room
// above, and below it would end at 416, past the bottom at 300; pushed up it would start at 84, so
// the top edge, 150, wins.
TEST(TrayPopupPlace, AboveTheCursorBelowAtTheTopInsideTheWorkArea) {
  const os::ScreenRect screen{0, 0, 1600, 1000};
  struct Case {
    const char* what;
    int cx, cy;
    os::ScreenRect work;
    float scale;
    std::size_t rows;
    int x, y;
  } cases[] = {
      {"bottom: above the cursor", 800, 990, screen, 1, 3, 669, 774},
      {"top: below the cursor", 800, 10, screen, 1, 3, 669, 10},
      {"left edge", 5, 500, screen, 1, 3, 0, 284},
      {"right edge", 1598, 500, screen, 1, 3, 1338, 284},
      {"scaled", 800, 990, screen, 1.5f, 3, 604, 666},
      {"five rows", 800, 990, screen, 1, 5, 669, 694},
      {"offset work area", 500, 60, {100, 50, 900, 700}, 1, 3, 369, 60},
      {"below, pushed up from the bottom", 500, 200, {0, 150, 1600, 300}, 1, 3, 369, 150},
  };
  for (const Case& c : cases) {
    const PopupPlace p = place_popup(c.cx, c.cy, c.work, c.scale, c.rows);
    EXPECT_EQ(p.x, c.x) << c.what;
    EXPECT_EQ(p.y, c.y) << c.what;
  }
}

TrayPopup open_popup(float scale = 1) {
  TrayPopup p;
  p.status = {0, 2, false, false, false};
  p.rows = popup_rows(p.status);
  // An index equal to the number of rows means that nothing is selected; with these three rows
  // that is 3.
  p.index = p.rows.size();
  p.scale = scale;
  return p;
}

os::TrayInputEvent key(std::uint32_t vk) {
  return {os::TrayInput::popup_key, vk};
}
os::TrayInputEvent pointer(os::PointerAction a, int x, int y) {
  return {os::TrayInput::popup_pointer, 0, a, x, y};
}

// The codes are Windows virtual keys: 0x28 down, 0x26 up, 0x09 tab, 0x0D enter, 0x20 space. From
// "none", 3, down goes to 0 and up to 2. Since r is overwritten by each key, only the last result
// is checked.
TEST(TrayPopupInput, KeysMoveAndChoose) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> keys;
    std::size_t index;
    TrayCommand chosen;  // by the last key
  } cases[] = {
      {"down from none selects the first", {0x28}, 0, TrayCommand::none},
      {"up from none selects quit", {0x26}, 2, TrayCommand::none},
      {"down on the last wraps", {0x26, 0x28}, 0, TrayCommand::none},
      {"tab moves like down", {0x09, 0x09}, 1, TrayCommand::none},
      {"enter without selection", {0x0D}, 3, TrayCommand::none},
      {"enter chooses", {0x28, 0x28, 0x0D}, 1, TrayCommand::check_updates},
      {"space chooses", {0x26, 0x20}, 2, TrayCommand::quit},
      {"other keys do nothing", {0x28, 0x41}, 0, TrayCommand::none},
  };
  const TrayClock::time_point t{};
  for (const Case& c : cases) {
    TrayPopup p = open_popup();
    PopupInputResult r;
    for (auto k : c.keys)
      r = handle_popup_input(p, key(k), t);
    EXPECT_EQ(p.index, c.index) << c.what;
    EXPECT_EQ(r.chosen, c.chosen) << c.what;
  }
}

TEST(TrayPopupInput, PressAndReleaseOnTheSameRowChooses) {
  const TrayClock::time_point t{};
  using A = os::PointerAction;
  {
    TrayPopup p = open_popup(2);  // pixels are twice the points
    // Pointer positions come in pixels: 186 at scale 2 is point 93, inside the first row, which
    // starts at 74 and ends at 112.
    EXPECT_TRUE(handle_popup_input(p, pointer(A::move, 100, 2 * 93), t).redraw);
    EXPECT_EQ(p.index, 0u);
    EXPECT_FALSE(handle_popup_input(p, pointer(A::move, 110, 2 * 95), t).redraw);  // same row
    handle_popup_input(p, pointer(A::left_down, 100, 2 * 93), t);
    EXPECT_EQ(handle_popup_input(p, pointer(A::left_up, 100, 2 * 93), t).chosen, TrayCommand::open);
  }
  {
    TrayPopup p = open_popup();
    handle_popup_input(p, pointer(A::left_down, 100, 80), t);  // open row
    // Point 120 lies in the second row, which starts at 114. The release chooses nothing there but
    // still ends the press, so a later release cannot complete it.
    EXPECT_EQ(handle_popup_input(p, pointer(A::left_up, 100, 120), t).chosen, TrayCommand::none);
    EXPECT_FALSE(p.pressed);
  }
  {
    TrayPopup p = open_popup();
    handle_popup_input(p, pointer(A::move, 100, 80), t);
    const PopupInputResult r = handle_popup_input(p, pointer(A::move, 5, 80), t);  // left of rows
    // Leaving the rows needs a redraw as entering does, since the highlight has to go; the index
    // returns to 3, "none".
    EXPECT_TRUE(r.redraw);
    EXPECT_FALSE(p.active);
    EXPECT_EQ(p.index, 3u);
    // Between the rows (the 2-point gap) is no row either.
    handle_popup_input(p, pointer(A::move, 100, 113), t);
    EXPECT_FALSE(p.active);
  }
}

TEST(TrayPopupInput, ProgressCurve) {
  EXPECT_EQ(popup_progress(0, 0.16, false), 1);
  EXPECT_EQ(popup_progress(0, 0.16, true), 0);
  // Half of the time gives 1 − (1 − 0.5)³ = 0.875: fast at first, slowing toward the end. Without
  // animation the popup is complete at time 0, and past the end the value stays at 1.
  EXPECT_FLOAT_EQ(popup_progress(0.08, 0.16, true), 0.875f);
  EXPECT_EQ(popup_progress(5, 0.16, true), 1);
}

// A window that records what it was asked and can be told to fail.
struct FakeSurface : os::LayeredSurface {
  // The log lives outside the surface, so a test can still read destroyed when the surface is
  // gone.
  struct Log {
    int presents = 0, hides = 0, exclusion_calls = 0;
    std::uint32_t w = 0, h = 0;
    bool destroyed = false;
  };
  explicit FakeSurface(Log& l) : log(l) {}
  ~FakeSurface() override { log.destroyed = true; }
  bool present(int, int, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t>) override {
    if (fail_present) return false;
    ++log.presents;
    log.w = w, log.h = h;
    return true;
  }
  void hide() override { ++log.hides; }
  bool set_capture_exclusion(bool want) override {
    ++log.exclusion_calls;
    // Giving the exclusion up succeeds in either case; only asking for it can be refused.
    return !want || can_exclude;
  }
  Log& log;
  bool fail_present = false;
  bool can_exclude = false;
};

bool frame(LayeredWindow& host, std::uint32_t w, std::uint32_t h, std::uint64_t hash,
           bool exclude) {
  // The bitmap must come first: show_layered_frame refuses to show without one, or when pixels
  // does not hold exactly four bytes for each of its pixels.
  if (!prepare_bitmap(host, w, h)) return false;
  host.pixels.assign(std::size_t{w} * h * 4, 7);
  return show_layered_frame(host, 10, 20, hash, exclude);
}

TEST(LayeredHost, ShowsResizesAndOwnsItsWindow) {
  FakeSurface::Log log;
  {
    LayeredWindow host = new_layered_host([&log] { return std::make_unique<FakeSurface>(log); });
    EXPECT_FALSE(show_layered_frame(host, 0, 0, 5, false));  // no bitmap yet
    EXPECT_EQ(log.presents, 0);
    EXPECT_TRUE(frame(host, 4, 3, 5, false));
    EXPECT_EQ(host.last_shown_hash, 5u);
    EXPECT_TRUE(frame(host, 6, 2, 6, false));  // new size in the same update
    EXPECT_EQ(log.w, 6u);
    EXPECT_EQ(log.h, 2u);
    host.pixels.resize(3);  // a buffer that does not match the bitmap hides
    EXPECT_FALSE(show_layered_frame(host, 0, 0, 7, false));
    // Hash 0 stands for "nothing shown". It is reset together with the hiding, so the record never
    // names a frame that is no longer on the screen.
    EXPECT_EQ(host.last_shown_hash, 0u);
    EXPECT_EQ(log.hides, 1);
    EXPECT_FALSE(prepare_bitmap(host, 0, 5));
    EXPECT_EQ(host.bitmap, LayeredWindow::Bitmap::none);
  }
  EXPECT_TRUE(log.destroyed);  // the overlay's host destroys its window

  // The lent surface is declared outside the block and so outlives the host, which must leave it
  // alone on destruction.
  FakeSurface::Log lent_log;
  auto lent = std::make_unique<FakeSurface>(lent_log);
  {
    LayeredWindow host = new_layered_host_on(*lent);
    EXPECT_TRUE(frame(host, 2, 2, 9, false));
  }
  EXPECT_FALSE(lent_log.destroyed);  // the popup's host never destroys the tray window
}

TEST(LayeredHost, CaptureExclusionThatCannotBeHadKeepsTheWindowHidden) {
  FakeSurface::Log log;
  LayeredWindow host = new_layered_host([&log] { return std::make_unique<FakeSurface>(log); });
  EXPECT_TRUE(frame(host, 4, 4, 11, false));
  apply_capture_exclusion(host, true);  // presenting the own screen starts
  EXPECT_EQ(host.last_shown_hash, 0u);
  EXPECT_EQ(log.hides, 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_FALSE(frame(host, 4, 4, 12 + i, true));
  EXPECT_EQ(log.presents, 1);
  // One call comes from apply_capture_exclusion and one from each of the three frames. The first
  // frame, without the wish, made none.
  EXPECT_EQ(log.exclusion_calls, 4);          // every frame tries again
  EXPECT_TRUE(frame(host, 4, 4, 20, false));  // the wish is gone: shown on the next frame
  EXPECT_EQ(log.presents, 2);
}

TEST(LayeredHost, FailuresHideAndTheNextFrameTriesAgain) {
  FakeSurface::Log log;
  FakeSurface* made = nullptr;
  bool refuse = true;
  // The host asks for its window when a frame needs one. After a null it keeps nothing and asks
  // again at the next frame, so a passing failure is not final.
  LayeredWindow host = new_layered_host([&]() -> std::unique_ptr<os::LayeredSurface> {
    if (refuse) return nullptr;
    auto s = std::make_unique<FakeSurface>(log);
    // The host owns the surface; made only borrows it and is valid while the host lives.
    made = s.get();
    return s;
  });
  EXPECT_FALSE(frame(host, 3, 3, 1, false));  // the window cannot be made
  refuse = false;
  EXPECT_TRUE(frame(host, 3, 3, 2, false));
  made->fail_present = true;
  EXPECT_FALSE(frame(host, 3, 3, 3, false));
  EXPECT_EQ(host.last_shown_hash, 0u);
  made->fail_present = false;
  // The same hash as the failed frame must be shown now: a failure may not be remembered as shown.
  EXPECT_TRUE(frame(host, 3, 3, 3, false));
  // A wish that the window can grant is applied and kept.
  made->can_exclude = true;
  EXPECT_TRUE(frame(host, 3, 3, 4, true));
  EXPECT_TRUE(host.exclusion_applied);
}

}  // namespace
}  // namespace lumeko
