/*
 * Checks the overlay's size and place as plain calculations, and its behaviour frame by frame
 * against a recording window. The fixture tests fill a FakeCall, take an OverlaySource from it and
 * hand that to overlay_update with a chosen time, inside an open frame of the main window. Results
 * are read in two places: state_.entries tells what is listed, and the window's log tells what was
 * drawn, where, and how often it was hidden. Time is a plain number given by the test, so fades
 * and redraw rates are checked without waiting. State carries over between frames, so the order of
 * calls within a test matters.
 */
#include "overlay/overlay.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>

#include "tests/support/tray/fake_call.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// The overlay window: records the frames it was given.
struct Window : os::LayeredSurface {
  // Kept apart from the window because the overlay can destroy its window during a test; the
  // counts must outlive it.
  struct Log {
    int presents = 0, hides = 0, made = 0;
    int x = 0, y = 0;
    std::uint32_t w = 0, h = 0;
    bool can_exclude = false;
  };
  explicit Window(Log& l) : log(l) { ++log.made; }
  // Keeps the place and size and drops the pixels, so the tests can tell that a redraw happened
  // but not what it looked like. Returning true reports success to the overlay.
  bool present(int px, int py, std::uint32_t pw, std::uint32_t ph,
               std::span<const std::uint8_t>) override {
    ++log.presents;
    log.x = px, log.y = py, log.w = pw, log.h = ph;
    return true;
  }
  void hide() override { ++log.hides; }
  // Fails only when exclusion is wanted and can_exclude is false; lifting the exclusion succeeds
  // in either case.
  bool set_capture_exclusion(bool want) override { return !want || log.can_exclude; }
  Log& log;
};

using testing::FakeCall;

// The two flags change places on the way: this helper takes voice before muted, voice_member takes
// muted before voice. Swapping them would turn a muted member into one outside the call.
Member member(std::string name, std::uint64_t id, bool voice = true, bool muted = false) {
  return testing::voice_member(std::move(name), id, muted, voice);
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    install_fonts(main_);
    set_ui_colors(nullptr);
    // A window made here writes to the fixture's log_, so a window made later in the same test
    // goes on with the same counts.
    state_.platform.make_window = [this] { return std::make_unique<Window>(log_); };
    state_.platform.main_monitor = Vec2{1280, 720};
  }
  // One frame of the main window at time t.
  void frame(double t, const OverlaySource& s) {
    // The 400 x 300 screen is the main window's own drawing area. It does not place the overlay,
    // which goes by main_monitor or the foreground work area.
    FrameInput in;
    in.time = t;
    in.screen_size = {400, 300};
    begin_frame(main_, in);
    overlay_update(state_, main_, s);
    end_frame(main_);
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : state_.entries)
      out.push_back(e.label);
    return out;
  }

  GuiContext main_;
  OverlayState state_;
  Window::Log log_;
};

// The first row takes 72 units of height and each further one 34, so 3 entries give 72 + 2 * 34 =
// 140. An empty list is as high as one entry, and 12 entries stop at eight rows: 72 + 7 * 34 =
// 310. The scale is held between 70 and 150 percent: 200 gives 178 * 1.5 = 267, and 10 gives 48 *
// 0.7 = 33.6.
TEST(OverlayGeometry, SizeFollowsEntriesLayoutAndScale) {
  struct Case {
    bool icons;
    std::uint8_t scale;
    std::size_t entries;
    Vec2 size;
  } cases[] = {
      {false, 100, 3, {178, 140}},  {true, 100, 3, {116, 48}},   {false, 100, 0, {178, 72}},
      {false, 100, 12, {178, 310}}, {false, 200, 1, {267, 108}}, {true, 10, 2, {57.4f, 33.6f}},
  };
  for (const Case& c : cases) {
    Options o;
    o.icons = c.icons;
    o.scale = c.scale;
    const Vec2 s = overlay_size(o, c.entries);
    EXPECT_FLOAT_EQ(s.x, c.size.x) << c.entries;
    EXPECT_FLOAT_EQ(s.y, c.size.y) << c.entries;
  }
}

// A place is given in thousandths of the free space, which is the area less the overlay. Here that
// is 1000 - 178 = 822 across and 800 - 140 = 660 down, so 500 gives 100 + 411 = 511 and 50 + 330 =
// 380. Values above 1000 count as 1000, which keeps the overlay inside the area.
TEST(OverlayGeometry, PlaceAndCornerPresets) {
  const Rect area{100, 50, 1100, 850};
  struct Case {
    std::uint16_t x, y;
    Vec2 pos;
  } cases[] = {{0, 0, {100, 50}},
               {1000, 1000, {922, 710}},
               {65535, 4000, {922, 710}},
               {500, 500, {511, 380}}};
  for (const Case& c : cases) {
    Options o;
    o.x = c.x, o.y = c.y;
    const Vec2 p = overlay_position(o, area, {178, 140});
    EXPECT_FLOAT_EQ(p.x, c.pos.x) << c.x;
    EXPECT_FLOAT_EQ(p.y, c.pos.y) << c.y;
  }
  EXPECT_FLOAT_EQ(overlay_position({}, {0, 0, 100, 100}, {300, 300}).x, 0);  // larger than the area

  Options o;  // defaults x 12, y 55
  EXPECT_EQ(overlay_corner(o), 0u);
  // Corner 3 is bottom right and corner 1 top right. The presets stay a little off the edges, at
  // 24 or 976 down and 984 across, instead of using 0 and 1000.
  choose_overlay_corner(o, 3);
  EXPECT_EQ(o.x, 984);
  EXPECT_EQ(o.y, 976);
  EXPECT_EQ(overlay_corner(o), 3u);
  choose_overlay_corner(o, 1);
  EXPECT_EQ(o.x, 984);
  EXPECT_EQ(o.y, 24);

  // Dragging past the mock-up's edges stops at 0 and 1000.
  EXPECT_EQ(drag_place(-50, 0, 100, 300), 0);
  EXPECT_EQ(drag_place(5000, 0, 100, 300), 1000);
  EXPECT_EQ(drag_place(200, 0, 100, 300), 500);
  EXPECT_EQ(drag_place(10, 0, 400, -20), 0);  // preview wider than the area
}

// The own entry is labelled "Вы", a card's display name replaces the user name, a blank display
// name falls back to "@boris", and a member without a card keeps the bare name. "off" takes no
// place among the eight, so four of the six extras still fit.
TEST_F(Overlay, ListsTheFirstEightVoiceMembersWithTheirLabels) {
  FakeCall call;
  call.members.push_back(member("me", 1));
  call.members.push_back(member("off", 2, false));  // not in the call
  call.members.push_back(member("anna", 3));
  call.members.push_back(member("boris", 4));
  call.members.push_back(member("vera", 5));
  for (int i = 0; i < 6; ++i)
    call.members.push_back(member("extra" + std::to_string(i), 10 + i));
  call.cards["anna"].display = "Анна";
  call.cards["boris"].display = "  ";
  frame(1.0, call.source());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Вы", "Анна", "@boris", "vera", "extra0", "extra1",
                                                "extra2", "extra3"}));
  ASSERT_TRUE(state_.host);
  EXPECT_EQ(log_.presents, 1);
  EXPECT_EQ(log_.w, 178u);
  EXPECT_EQ(log_.h, 310u);
  // Defaults x 12, y 55 on the main window's 1280 x 720 monitor.
  EXPECT_EQ(log_.x, 13);
  EXPECT_EQ(log_.y, 23);
  frame(1.0, call.source());  // nothing changed: nothing is drawn again
  EXPECT_EQ(log_.presents, 1);
}

// The overlay draws on a toolkit context of its own inside the main window's
// frame: the rest of that frame goes on on the main context, whose frame is
// still open (the dialogs and pages after the overlay make their own items).
TEST_F(Overlay, MainFrameGoesOnAfterTheOverlayDrew) {
  FakeCall call;
  call.members = {member("me", 1), member("anna", 3)};
  for (double t : {1.0, 1.5}) {
    // Id 0 in the speaking set stands for the own voice, although the own member has id 1. The
    // speaker changes between the two frames, so the second one has something new to show.
    call.speaking = {t > 1.2 ? 3u : 0u};
    FrameInput in;
    in.time = t;
    in.screen_size = {400, 300};
    begin_frame(main_, in);
    overlay_update(state_, main_, call.source());
    ASSERT_TRUE(state_.host);
    EXPECT_EQ(ImGui::GetCurrentContext(), main_.imgui()) << t;
    // Asserted, not just expected, because ImGui::Begin below needs an open frame on the current
    // context.
    ASSERT_TRUE(ImGui::GetCurrentContext()->WithinFrameScope) << t;
    ImGui::Begin("after-overlay");
    const ImGuiID id = ImGui::GetID("##desktop-dialog");
    EXPECT_NE(id, 0u);
    ImGui::End();
    end_frame(main_);
  }
  EXPECT_GE(log_.presents, 1);
}

TEST_F(Overlay, MutedAndSilencedMembers) {
  FakeCall call;
  call.members = {member("me", 1), member("anna", 3, true, true), member("boris", 4),
                  member("vera", 5)};
  // All but vera are marked as speaking, so the mute flags alone must keep the first two entries
  // quiet. The own mute comes from own_muted, anna's from her member record.
  call.speaking = {0, 3, 4};
  call.levels = {{"boris", 0}, {"vera", 50}};
  call.own_muted = true;
  frame(1.0, call.source());
  ASSERT_EQ(state_.entries.size(), 4u);
  const auto& e = state_.entries;
  EXPECT_TRUE(e[0].muted);
  EXPECT_FALSE(e[0].speaking);  // a muted member never speaks
  EXPECT_TRUE(e[1].muted);
  EXPECT_FALSE(e[1].speaking);
  // A level of 0 silences boris for this listener only, so he still shows as speaking. Vera's
  // level of 50 is quieter but not silenced.
  EXPECT_TRUE(e[2].silenced);
  EXPECT_TRUE(e[2].speaking);
  EXPECT_FALSE(e[3].silenced);
  call.voice_level = 0;
  frame(1.1, call.source());
  EXPECT_TRUE(state_.entries[0].silenced);  // the own entry when the others are not heard
}

// Follows one speaker through appearing, holding and fading. The mark set at 1.1 is the last one;
// the entry still counts as speaking 0.2 s later, has begun to fade after 0.4 s, and is gone by
// the end of the loop. The hold keeps short pauses in speech from making the list flicker.
TEST_F(Overlay, SpeakersOnlyShowsSpeakersAndFadesThemOut) {
  FakeCall call;
  call.options.speakers = true;
  call.animation = true;
  call.members = {member("me", 1), member("anna", 3)};
  frame(1.0, call.source());
  EXPECT_TRUE(state_.entries.empty());
  EXPECT_EQ(log_.presents, 0);  // no entries: nothing shown

  call.speaking = {3};
  frame(1.1, call.source());
  ASSERT_EQ(labels(), std::vector<std::string>{"anna"});
  EXPECT_GT(state_.entries[0].fade, 0.0f);
  call.speaking.clear();
  frame(1.3, call.source());  // 0.2 s after the last mark: still speaking
  ASSERT_EQ(state_.entries.size(), 1u);
  EXPECT_TRUE(state_.entries[0].speaking);
  EXPECT_FLOAT_EQ(state_.entries[0].fade, 1.0f);
  frame(1.5, call.source());  // 0.4 s after it: fading out
  ASSERT_EQ(state_.entries.size(), 1u);
  EXPECT_FALSE(state_.entries[0].speaking);
  EXPECT_LT(state_.entries[0].fade, 1.0f);
  for (double t = 1.6; t < 2.0; t += 0.1)
    frame(t, call.source());
  EXPECT_TRUE(state_.entries.empty());
  EXPECT_EQ(log_.hides, 1);  // the window is hidden, not destroyed
  EXPECT_TRUE(state_.host);
}

TEST_F(Overlay, WithoutAnimationEntriesComeAndGoAtOnce) {
  FakeCall call;
  call.members = {member("me", 1), member("anna", 3)};
  frame(1.0, call.source());
  ASSERT_EQ(state_.entries.size(), 2u);
  EXPECT_EQ(state_.entries[1].fade, 1.0f);
  call.members.pop_back();
  frame(1.01, call.source());
  EXPECT_EQ(labels(), std::vector<std::string>{"Вы"});
}

// Each case first brings the window back with a good source, so a condition left over from the
// case before would fail the first assertion. Unlike an empty speakers list, which only hides the
// window, these conditions drop the host.
TEST_F(Overlay, ConditionsThatRemoveTheWindow) {
  FakeCall call;
  call.members = {member("me", 1)};
  struct Case {
    const char* what;
    void (*change)(OverlaySource&);
  } cases[] = {
      {"streamer mode", [](OverlaySource& s) { s.games.streamer = true; }},
      {"overlay off", [](OverlaySource& s) { s.games.overlay = false; }},
      {"room unknown", [](OverlaySource& s) { s.room_known = false; }},
  };
  for (const Case& c : cases) {
    frame(1.0, call.source());
    ASSERT_TRUE(state_.host) << c.what;
    OverlaySource s = call.source();
    c.change(s);
    frame(1.1, s);
    EXPECT_FALSE(state_.host) << c.what;
    EXPECT_TRUE(state_.entries.empty()) << c.what;
  }

  // The hotkey hides it for the rest of the call; the next call shows it again.
  frame(2.0, call.source());
  state_.hidden_by_hotkey = true;
  frame(2.1, call.source());
  EXPECT_FALSE(state_.host);
  OverlaySource left = call.source();
  // An empty voice room is how the overlay learns that the call ended. That frame clears the
  // hotkey flag; without it the overlay would stay hidden in the next call too.
  left.voice_room.reset();
  frame(2.2, left);
  EXPECT_FALSE(state_.hidden_by_hotkey);
  frame(2.3, call.source());
  EXPECT_TRUE(state_.host);
}

TEST_F(Overlay, AnotherRoomStartsAFreshList) {
  FakeCall call;
  call.animation = true;
  call.members = {member("me", 1), member("anna", 3)};
  frame(1.0, call.source());
  frame(1.2, call.source());
  ASSERT_EQ(state_.entries[1].fade, 1.0f);
  call.room = "room-2";
  call.members = {member("me", 1), member("boris", 4)};
  frame(1.21, call.source());
  EXPECT_EQ(labels(), (std::vector<std::string>{"Вы", "boris"}));
  // The own member is in both rooms, so a fade below 1 proves that the entry was built anew and
  // not carried over from the first room.
  EXPECT_LT(state_.entries[0].fade, 1.0f);  // faded in anew
}

// With both places at 1000 the overlay touches the far edges, so its corner is the area's right
// and bottom less its own size. Three entries are 140 high, two are 106.
TEST_F(Overlay, FollowsTheActiveMonitorsWorkArea) {
  FakeCall call;
  call.options.x = 1000;
  call.options.y = 1000;
  call.members = {member("me", 1), member("anna", 3), member("boris", 4)};
  state_.platform.foreground_work_area = [] { return os::ScreenRect{1920, 0, 3840, 1040}; };
  frame(1.0, call.source());
  EXPECT_EQ(log_.x, 3840 - 178);
  EXPECT_EQ(log_.y, 1040 - 140);
  // Not following, or the monitor cannot be read: the main window's monitor.
  state_.platform.foreground_work_area = [] { return std::optional<os::ScreenRect>{}; };
  call.members.pop_back();
  frame(1.1, call.source());
  EXPECT_EQ(log_.x, 1280 - 178);
  EXPECT_EQ(log_.y, 720 - 106);
}

// An exclusion the system refuses hides the overlay instead of leaving it visible in a capture.
// The member list changes before the frames at 1.1 and 1.4, so a missing present at 1.1 comes from
// the hiding and not from having nothing new to draw.
TEST_F(Overlay, CaptureExclusionThatCannotBeHadHidesIt) {
  FakeCall call;
  call.members = {member("me", 1)};
  frame(1.0, call.source());
  ASSERT_EQ(log_.presents, 1);
  exclude_from_capture(state_, true);
  EXPECT_EQ(log_.hides, 1);
  call.members.push_back(member("anna", 3));
  frame(1.1, call.source());
  frame(1.2, call.source());
  EXPECT_EQ(log_.presents, 1);  // stays hidden while the wish stands
  exclude_from_capture(state_, false);
  frame(1.3, call.source());
  EXPECT_EQ(log_.presents, 2);
  log_.can_exclude = true;  // where the system grants it, it stays visible
  exclude_from_capture(state_, true);
  call.members.pop_back();
  frame(1.4, call.source());
  EXPECT_EQ(log_.presents, 3);
}

TEST_F(Overlay, MovingBarsRedrawTwentyTimesASecond) {
  FakeCall call;
  call.animation = true;
  call.members = {member("me", 1)};
  call.speaking = {0};
  // Twelve frames up to 1.11 let the fade-in finish; after that the moving bars are the one reason
  // left to redraw. The slots are 50 ms long: 1.11 and 1.111 both fall in slot 22, 1.151 in slot
  // 23.
  for (int i = 0; i < 12; ++i)
    frame(1.0 + 0.01 * i, call.source());
  const int settled = log_.presents;
  frame(1.111, call.source());  // same 50 ms slot as 1.11
  EXPECT_EQ(log_.presents, settled);
  frame(1.151, call.source());  // the next slot
  EXPECT_EQ(log_.presents, settled + 1);
}

}  // namespace
}  // namespace lumeko
