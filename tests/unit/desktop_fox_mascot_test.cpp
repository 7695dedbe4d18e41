// The mascot's behaviour against a scripted clock, input and random source:
// where it stands, the simulation table of its actions, frame rates, redraw
// delays and bubbles, the clamped drag that saves its offset, and the render
// key that keeps a still fox from being rendered again.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "desktop/fox/mascot.h"

namespace lumeko {
namespace {

// The home area of the main window at its default size: right of a 300-point
// sidebar, under the 36-point title bar.
constexpr Rect kArea{300, 36, 1136, 754};

// [SECTION] placement

TEST(FoxPlacement, ScaleFollowsTheSizeSettingAndTheAreaHeight) {
  // The scale is the size setting over 100, held between 0.72 and 1.35, then limited by the area's
  // height over 385. That limit goes no lower than 0.65: a height of 200 would otherwise give
  // 0.52. A huge finite size is clamped, but NaN and infinity count as 100.
  struct Case {
    const char* what;
    float fox_size, height, scale;
  };
  const Case cases[] = {
      {"default size, tall area", 100, 718, 1},        {"size 200, tall area", 200, 900, 1.35f},
      {"size 200, area 200 high", 200, 200, 0.65f},    {"size 20 is at least 0.72", 20, 718, 0.72f},
      {"area 385 high allows 1", 135, 385, 1},         {"area 450 high", 135, 450, 450.0f / 385},
      {"negative size", -1e30f, 718, 0.72f},           {"huge size", 1e30f, 718, 1.35f},
      {"NaN size counts as the default", NAN, 718, 1}, {"infinite size", INFINITY, 718, 1},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(fox_scale({0, 0, 800, c.height}, c.fox_size), c.scale) << c.what;
  }
}

TEST(FoxPlacement, HomeAndRangeOfTheCentre) {
  // kArea is centred at (718, 395), so the home is (718, 321), somewhat above the middle.
  const Vec2 home = fox_home(kArea, 100);
  EXPECT_FLOAT_EQ(home.x, 718);
  EXPECT_FLOAT_EQ(home.y, 395 - 91 + 0.2f * 85);
  // At scale 1 the centre keeps 108 points from the sides and 101 from the top, so here x stays
  // between 408 and 1028 and y starts at 137. Downwards the bound comes from the home, 135 - 101 =
  // 34 points below it, and not from the area's lower edge.
  struct Case {
    const char* what;
    Rect area;
    Vec2 offset;
    Vec2 centre;
  };
  // The narrow area is 200 high, which gives the smallest scale. Its x range would run from 70.2
  // to 29.8; such an inverted range yields the lower bound.
  const float s = 0.65f;
  const Case cases[] = {
      {"at home", kArea, {0, 0}, home},
      {"moved", kArea, {-150, 30}, {568, home.y + 30}},
      {"past the left edge", kArea, {-1e6f, 0}, {300 + 108, home.y}},
      {"past the right edge", kArea, {1e6f, 0}, {1136 - 108, home.y}},
      {"past the top", kArea, {0, -1e6f}, {718, 36 + 101}},
      {"past the bottom: 135 below home", kArea, {0, 1e6f}, {718, home.y + 135 - 101}},
      {"largest finite offset", kArea, {3.4e38f, -3.4e38f}, {1136 - 108, 36 + 101}},
      {"NaN offset counts as none", kArea, {NAN, NAN}, home},
      {"infinite offset is clamped", kArea, {INFINITY, -INFINITY}, {1136 - 108, 36 + 101}},
      {"narrow area: the range collapses to its lower bound",
       {0, 0, 100, 200},
       {50, 50},
       {108 * s, 101 * s}},
  };
  for (const Case& c : cases) {
    const Vec2 h = c.area == kArea ? home : Vec2{50, 10};
    const FoxPlace place = place_fox(c.area, h, 100, c.offset);
    ASSERT_TRUE(place.valid) << c.what;
    EXPECT_FLOAT_EQ(place.centre.x, c.centre.x) << c.what;
    EXPECT_FLOAT_EQ(place.centre.y, c.centre.y) << c.what;
  }
}

TEST(FoxPlacement, DegenerateAreasShowNothing) {
  // Zero width, zero height, NaN and an infinite edge each make the place invalid, so valid has to
  // be looked at before the centre or the body is used.
  const Rect cases[] = {
      {0, 0, 0, 500}, {0, 0, 500, 0}, {500, 500, 0, 0}, {NAN, 0, 500, 500}, {0, 0, INFINITY, 500}};
  for (const Rect& r : cases) {
    EXPECT_FALSE(place_fox(r, {250, 250}, 100, {}).valid) << r.left << " " << r.right;
  }
  EXPECT_FALSE(place_fox(kArea, {NAN, 300}, 100, {}).valid);
}

TEST(FoxPlacement, BodyScalesAboutTheCentre) {
  // Differential: the same place at two scales gives bodies of the same
  // centre whose sides grow by the scale ratio.
  const Rect tall{0, 0, 1600, 1000};
  // The area is 1000 high, so the height limits neither scale, and 50 points up is within the
  // range at both. The centre is then the same and only the size differs.
  const FoxPlace small = place_fox(tall, {800, 500}, 72, {0, -50});
  const FoxPlace large = place_fox(tall, {800, 500}, 135, {0, -50});
  EXPECT_FLOAT_EQ(small.scale, 0.72f);
  EXPECT_FLOAT_EQ(large.scale, 1.35f);
  EXPECT_EQ(small.body.center(), large.body.center());
  EXPECT_NEAR(large.body.width() / small.body.width(), 1.35f / 0.72f, 1e-5);
  EXPECT_NEAR(large.body.height() / small.body.height(), 1.35f / 0.72f, 1e-5);
  EXPECT_FLOAT_EQ(small.body.width(), 180 * 0.72f);
  EXPECT_FLOAT_EQ(small.body.height(), 182 * 0.72f);
}

// [SECTION] the simulation

// A mascot driven frame by frame. Random values come from the script first,
// then from a fixed generator; `draws` counts them.
struct Sim {
  FoxState fox;
  Theme theme;
  Rect area = kArea;
  Vec2 home = fox_home(kArea, 100);
  double now = 100;
  // Values are taken from the front in the order in which step_fox asks for them, so a row's
  // script has to follow that order.
  std::deque<std::uint64_t> script;
  int draws = 0;
  std::uint64_t fallback = 12345;
  FoxInput held;  // carried into every frame (focus, events, voice)
  FoxFrame last;

  Sim() {
    // The lambda holds this, so the fox of a copied Sim would go on drawing from the first one's
    // script; hence the deleted copy constructor.
    fox.random = [this] {
      ++draws;
      if (!script.empty()) {
        const std::uint64_t v = script.front();
        script.pop_front();
        return v;
      }
      fallback = fallback * 6364136223846793005ull + 1442695040888963407ull;
      return fallback;
    };
  }
  Sim(const Sim&) = delete;

  FoxFrame step(double dt, const std::function<void(FoxInput&)>& edit = {}) {
    // Time moves first. The edit comes last, over the held input, the clock and dt, so a frame may
    // change any of them; it works on a copy and lasts for that frame only.
    now += dt;
    FoxInput in = held;
    in.now = now;
    in.dt = float(dt);
    if (edit) edit(in);
    last = step_fox(fox, in, area, home, theme);
    return last;
  }
  // Still frames every half second for a while.
  void wait(double seconds) {
    // wait(2.5) runs five frames, so a deadline passed on the way is acted on at the next half
    // second rather than at its own time.
    for (double t = 0; t < seconds; t += 0.5)
      step(0.5);
  }
  void click() {
    step(0.3, [](FoxInput& in) {
      in.hovered = true;
      in.clicked = true;
      in.activity = true;
    });
  }
  void stroke(float speed, double dt = 0.1) {
    step(dt, [&](FoxInput& in) {
      in.hovered = true;
      in.pointer = home;
      in.pointer_speed = speed;
    });
  }
};

struct SimCase {
  const char* what;
  std::function<void(Sim&)> run;
  // The action last started. It stays set after it has run out, so a row can expect fox_hop
  // together with the resting rate of 15.
  std::uint8_t action;
  std::uint8_t fps;
  // Whole milliseconds of 1000 / fps, rounded down: 66 for 15, 38 for 26 and 142 for 7. At 1 fps
  // there is no value and no redraw is asked for.
  std::optional<int> redraw_ms;
  FoxBubble bubble;
};

const SimCase kSimulation[] = {
    {"first frames: a still fox at 15 fps",
     [](Sim& s) {
       s.step(0);
       s.step(0.5);
     },
     fox_no_action, 15, 66, FoxBubble::none},
    {"an idle action 2 s after the start",
     [](Sim& s) {
       s.script = {2, 0xFF, 0};  // entry 3; no star; u = 0
       s.step(0);
       s.wait(2.5);
       EXPECT_EQ(s.fox.action, fox_idle_yawn);
       // One draw each for the action, the star roll and the pause. At energy 58 the span is 7.88
       // and u = 0 takes 0.6 of it, so the next action is due at 102.5 + 3 + 4.728 = 110.228.
       EXPECT_EQ(s.draws, 3);
       EXPECT_NEAR(s.fox.next_idle, 102.5 + 3 + (16 - 0.14 * 58) * 0.6, 1e-9);
       // An action has no strength yet in the frame that starts it, so one more frame is needed
       // before the rate rises to 26.
       s.step(0.5);
     },
     fox_idle_yawn, 26, 38, FoxBubble::none},
    {"now and then the star instead",
     [](Sim& s) {
       s.script = {2, 0x1208, 0};  // lowest byte 8: below 9
       s.step(0);
       s.wait(2.5);
       s.step(0.5);
     },
     fox_star, 26, 38, FoxBubble::star},
    {"the same idle action never twice running",
     [](Sim& s) {
       s.script = {2, 0xFF, 0, 2, 0xFF, 0};
       s.step(0);
       s.wait(2.5);
       EXPECT_EQ(s.fox.action, fox_idle_yawn);
       // The second action is due at 110.228 and these sixteen frames end at 110.5. The script
       // asks for entry 3 again and gets the gaze instead of another yawn. It has only just
       // started, so the rate is still 15.
       s.wait(8);
     },
     fox_idle_gaze, 15, 66, FoxBubble::none},
    {"no second star roll right after a star",
     [](Sim& s) {
       s.step(0);
       // Set by hand to make the star the previous action. Without the star roll two values are
       // drawn, and u = 0.5 gives a pause of 3 + 7.88 × 1.1 = 11.668 s.
       s.fox.action = fox_star;
       s.fox.next_idle = s.now + 1;
       s.script = {0, 1ull << 63};  // entry 1; u from the top 53 bits: 0.5
       s.step(1.5);
       EXPECT_EQ(s.draws, 2);
       EXPECT_NEAR(s.fox.next_idle, s.now + 3 + (16 - 0.14 * 58) * 1.1, 1e-9);
     },
     fox_idle_paws, 15, 66, FoxBubble::none},
    {"clicks hop; every fifth a star",
     [](Sim& s) {
       s.step(0);
       std::vector<int> actions;
       for (int i = 0; i < 15; ++i) {
         // Clicks come 0.3 s apart, so each one replaces an action that would have run for 2.9 s.
         // The count goes on across the stars, which fall on the fifth, tenth and fifteenth click.
         s.click();
         actions.push_back(s.fox.action);
         EXPECT_EQ(s.last.envelope, 0);  // a = 0 in the frame it starts
       }
       EXPECT_EQ(actions, (std::vector<int>{8, 8, 8, 8, 9, 8, 8, 8, 8, 9, 8, 8, 8, 8, 9}));
       s.step(0.5);
     },
     fox_star, 26, 38, FoxBubble::star},
    {"a hop shows the heart",
     [](Sim& s) {
       s.step(0);
       s.click();
       s.step(0.5);
       EXPECT_GT(s.last.pose.hop, 0);
       EXPECT_LT(s.last.shadow_alpha, 11);
     },
     fox_hop, 26, 38, FoxBubble::heart},
    {"the action ends after 2.9 s",
     [](Sim& s) {
       s.step(0);
       s.click();
       s.step(2.95);
       EXPECT_EQ(s.last.envelope, 0);
       EXPECT_EQ(s.last.pose, (FoxPose{float(s.now), 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, false}));
     },
     fox_hop, 15, 66, FoxBubble::none},
    {"stroking slower than 1 point a second does nothing",
     [](Sim& s) {
       s.step(0);
       s.stroke(0.9f);
       // The threshold is exclusive: exactly 1.0 starts nothing either. The rate is 26 all the
       // same, so a high rate does not prove that an action is running.
       s.stroke(1.0f);
     },
     fox_no_action, 26, 38, FoxBubble::none},
    {"stroking starts the stroked action, not again within 0.65 s",
     [](Sim& s) {
       s.step(0);
       s.stroke(2);
       EXPECT_EQ(s.fox.action, fox_stroked);
       const double started = s.fox.action_started;
       // Two frames of 0.3 s make 0.6 s since the start, short of 0.65, so neither restarts the
       // action or draws a number.
       s.stroke(2, 0.3);
       s.stroke(2, 0.3);
       EXPECT_EQ(s.fox.action_started, started);
       EXPECT_EQ(s.draws, 0);
       s.step(0.5);
     },
     fox_stroked, 26, 38, FoxBubble::heart},
    {"stroking again: a random bit picks the left paw",
     [](Sim& s) {
       s.step(0);
       s.stroke(2);
       s.script = {1};
       // 0.7 s is past the pause, so one value is drawn: 1 gives the paw here, and 0 in the next
       // row restarts the stroking.
       s.stroke(2, 0.7);
       EXPECT_EQ(s.draws, 1);
     },
     fox_idle_paw, 26, 38, FoxBubble::none},
    {"stroking again: or strokes on",
     [](Sim& s) {
       s.step(0);
       s.stroke(2);
       s.script = {0};
       s.stroke(2, 0.7);
       EXPECT_EQ(s.fox.action_started, s.now);
     },
     fox_stroked, 26, 38, FoxBubble::none},
    {"asleep after 55 s without input: 7 fps and Zz",
     [](Sim& s) {
       s.fox.next_idle = 1e9;  // no idle actions meanwhile
       s.step(0);
       // After 54 s the limit is one second away, so sleep must still be exactly 0. The ten
       // seconds that follow leave nine for it to rise towards 1.
       s.wait(54);
       EXPECT_EQ(s.last.pose.sleep, 0);
       s.wait(10);
       EXPECT_GT(s.fox.sleep, 0.99f);
     },
     fox_no_action, 7, 142, FoxBubble::sleep},
    {"the first movement wakes it",
     [](Sim& s) {
       s.fox.next_idle = 1e9;
       s.step(0);
       s.wait(70);
       s.step(0.1, [&](FoxInput& in) {
         in.pointer = Vec2{400, 400};
         // Sleep falls gradually, so the first waking frame still shows the sleep bubble.
         in.pointer_speed = 30;
       });
     },
     fox_waking, 26, 38, FoxBubble::sleep},
    {"a key press wakes it",
     [](Sim& s) {
       s.fox.next_idle = 1e9;
       s.step(0);
       s.wait(70);
       s.step(0.1, [](FoxInput& in) { in.activity = true; });
       s.wait(3);  // steps count as 0.1 s at most: 0.4 of the way a frame
       // Six frames leave at most 0.6 to the sixth power, about 0.047, which is just under this
       // bound. Waking itself is over after 2.9 s, so the rate is back at 15.
       EXPECT_LT(s.fox.sleep, 0.05f);
     },
     fox_waking, 15, 66, FoxBubble::none},
    {"never asleep in a voice room",
     [](Sim& s) {
       s.held.in_voice = true;
       s.fox.next_idle = 1e9;
       s.step(0);
       s.wait(120);
       EXPECT_EQ(s.fox.sleep, 0);
       EXPECT_TRUE(s.last.pose.in_voice);
     },
     fox_no_action, 15, 66, FoxBubble::none},
    {"never asleep with animations off; 1 fps, no redraws, time 0",
     [](Sim& s) {
       s.theme.animation = false;
       s.step(0);
       s.wait(120);
       EXPECT_EQ(s.fox.sleep, 0);
       EXPECT_EQ(s.fox.action, fox_no_action);  // no idle actions either
       // The pose is the same in each frame, time included, and this is what keeps the render key
       // of a still fox unchanged.
       EXPECT_EQ(s.last.pose, (FoxPose{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, false}));
     },
     fox_no_action, 1, std::nullopt, FoxBubble::none},
    {"a click with animations off changes the action but not the picture",
     [](Sim& s) {
       s.theme.animation = false;
       s.step(0);
       s.click();
       s.step(0.5);
       EXPECT_EQ(s.last.pose, (FoxPose{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, false}));
     },
     fox_hop, 1, std::nullopt, FoxBubble::none},
    {"without focus it is still",
     [](Sim& s) {
       s.held.focused = false;
       s.step(0);
       // Eighty seconds are enough for both an idle action and sleep, and neither happens.
       s.wait(80);
     },
     fox_no_action, 1, std::nullopt, FoxBubble::none},
    {"behind a dialog it is still",
     [](Sim& s) {
       s.held.dialog_open = true;
       s.step(0);
       s.wait(80);
     },
     fox_no_action, 1, std::nullopt, FoxBubble::none},
    {"a call offer starts the call action once",
     [](Sim& s) {
       s.step(0);
       // The offer stays in held and is seen in each later frame. Only its appearance starts the
       // action; otherwise the start time would move.
       s.held.call_offer = true;
       s.step(0.5);
       const double started = s.fox.action_started;
       s.step(0.5);
       EXPECT_EQ(s.fox.action_started, started);
       EXPECT_LT(s.last.pose.head_dy, -5);
     },
     fox_call, 26, 38, FoxBubble::call},
    {"a call offer keeps it awake",
     [](Sim& s) {
       s.held.call_offer = true;
       s.step(0);
       for (int i = 0; i < 240; ++i) {
         s.fox.next_idle = 1e9;  // no idle actions meanwhile
         s.step(0.5);
       }
       EXPECT_EQ(s.fox.sleep, 0);
     },
     fox_call, 15, 66, FoxBubble::none},
    {"a new message",
     [](Sim& s) {
       s.step(0);
       s.step(0.5, [](FoxInput& in) { in.new_message = true; });
       s.step(0.5);
       EXPECT_GT(s.last.pose.paw_right, 0.8f);
     },
     fox_message, 26, 38, FoxBubble::message},
    {"the eyes follow the pointer",
     [](Sim& s) {
       s.held.pointer = s.home + Vec2{500, 0};
       s.step(0);
       // A short step catches the eyes on their way: look_x has left 0 but has not arrived.
       s.step(0.05);
       EXPECT_GT(s.last.pose.look_x, 0.3f);
       EXPECT_LT(s.last.pose.look_x, 0.9f);
     },
     fox_no_action, 26, 38, FoxBubble::none},
    {"the gaze settles and the rate drops",
     [](Sim& s) {
       s.held.pointer = s.home + Vec2{0, -50};  // near: a short look upward
       s.fox.next_idle = 1e9;
       s.step(0);
       s.wait(2.5);
       // For a near pointer the look is its distance over 125, here -50 / 125 = -0.4.
       EXPECT_NEAR(s.last.pose.look_y, -50.0f / 125, 1e-3);
     },
     fox_no_action, 15, 66, FoxBubble::none},
};

TEST(FoxSimulation, ScriptedFrames) {
  for (const SimCase& c : kSimulation) {
    SCOPED_TRACE(c.what);
    Sim sim;
    c.run(sim);
    EXPECT_EQ(int(sim.fox.action), int(c.action));
    EXPECT_EQ(int(sim.last.fps), int(c.fps));
    EXPECT_EQ(sim.last.redraw_ms, c.redraw_ms);
    EXPECT_EQ(int(sim.last.bubble), int(c.bubble));
    // No row drags or double-clicks, so no row may end with a request to save.
    EXPECT_FALSE(sim.last.save);
  }
}

TEST(FoxSimulation, IdlePauseFollowsTheEnergy) {
  struct Case {
    float energy;
    double span;  // 16 - 0.14 * clamp(energy, 0, 100)
  };
  // Energy is clamped to 0..100 and NaN counts as 0. With u just under 1 the pause is 3 s plus 1.6
  // spans: 15.608 s at energy 58, 6.2 s at 100.
  const Case cases[] = {{58, 16 - 0.14 * 58}, {0, 16}, {100, 2}, {-40, 16}, {300, 2}, {NAN, 16}};
  for (const Case& c : cases) {
    Sim sim;
    sim.theme.fox_energy = c.energy;
    sim.step(0);
    sim.script = {0, 0xFF, std::uint64_t(-1)};  // u just below 1
    sim.wait(2.5);
    EXPECT_EQ(sim.fox.action, fox_idle_paws) << c.energy;
    EXPECT_NEAR(sim.fox.next_idle - sim.now, 3 + c.span * 1.6, 1e-6) << c.energy;
  }
}

TEST(FoxSimulation, BubbleSitsUpAndRightOfTheCentre) {
  Sim sim;
  sim.step(0);
  sim.click();
  sim.step(0.5);
  const FoxFrame& f = sim.last;
  // The offsets grow with the scale. The height also swings by up to 4 points with pose.time, so
  // the expected value must use the time of the same frame.
  const float s = f.place.scale;
  EXPECT_FLOAT_EQ(f.bubble_centre.x, f.place.centre.x + 71 * s);
  EXPECT_NEAR(f.bubble_centre.y, f.place.centre.y + s * (4 * std::sin(3 * f.pose.time) - 71), 1e-3);
}

// [SECTION] dragging

TEST(FoxDrag, FollowsThePointerWithinTheRangeAndSavesTheClampedOffset) {
  struct Case {
    const char* what;
    std::vector<Vec2> moves;  // pointer movement per frame while held
    std::array<float, 2> offset;
  };
  const Vec2 home = fox_home(kArea, 100);
  // The range of the centre seen from the home: 1028 - 718 = 310 to the right and 137 - 321 = -184
  // upwards.
  const float right = 1136 - 108 - home.x, top = 36 + 101 - home.y;
  // The sum is clamped in each frame before the next movement is added. In the second row 200 +
  // 400 stops at 310, so -20 gives 290 and not 580. A movement with NaN in one part is dropped
  // whole, so the 5 beside it does not arrive either.
  const Case cases[] = {
      {"a small drag", {{10, 0}, {15, -5}, {5, 5}}, {30, 0}},
      {"past the right edge", {{200, 0}, {400, 0}, {-20, 0}}, {right - 20, 0}},
      {"past the top", {{0, -900}}, {0, top}},
      {"a NaN movement is ignored", {{10, 0}, {NAN, 5}, {10, 0}}, {20, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sim sim;
    sim.step(0);
    for (Vec2 d : c.moves) {
      const FoxFrame f = sim.step(0.05, [&](FoxInput& in) {
        in.hovered = true;
        in.drag_held = true;
        in.pointer_delta = d;
        // Fast enough for a stroke, which shows that holding the button rules one out.
        in.pointer_speed = 100;
      });
      EXPECT_TRUE(sim.fox.dragging);
      EXPECT_FALSE(f.save);
      EXPECT_EQ(f.place.centre, home + sim.fox.drag_offset);
    }
    EXPECT_EQ(sim.fox.action, fox_no_action);  // a drag is no stroke
    // The release: a click the toolkit reports then is the drag's end.
    const FoxFrame done = sim.step(0.05, [](FoxInput& in) {
      in.hovered = true;
      in.clicked = true;
    });
    // Saving is asked for once, at the release, and not in the frames before it.
    EXPECT_TRUE(done.save);
    EXPECT_FALSE(sim.fox.dragging);
    EXPECT_EQ(sim.fox.clicks, 0);
    EXPECT_FLOAT_EQ(sim.theme.fox_offset[0], c.offset[0]);
    EXPECT_FLOAT_EQ(sim.theme.fox_offset[1], c.offset[1]);
    // The fox stays where it was let go.
    EXPECT_EQ(sim.step(0.05).place.centre, done.place.centre);
  }
}

TEST(FoxDrag, StartsFromTheClampedPlaceOfAnOffsetOutOfRange) {
  Sim sim;
  // 5000 is shown clamped at 310, and the drag goes on from there to 300. Counted from the raw
  // 5000, the fox would stay at the edge for the first 4690 points.
  sim.theme.fox_offset = {5000, 0};
  sim.step(0);
  const float right = 1136 - 108 - sim.home.x;
  sim.step(0.05, [](FoxInput& in) {
    in.drag_held = true;
    in.pointer_delta = {-10, 0};
  });
  // The button is still down here: the theme's offset follows the drag, and only the request to
  // save waits for the release.
  EXPECT_FLOAT_EQ(sim.theme.fox_offset[0], right - 10);
}

TEST(FoxDrag, DoubleClickBringsTheFoxHomeAndSaves) {
  Sim sim;
  sim.theme.fox_offset = {-120, 30};
  sim.step(0);
  EXPECT_EQ(sim.last.place.centre, (sim.home + Vec2{-120, 30}));
  const FoxFrame f = sim.step(0.2, [](FoxInput& in) {
    in.hovered = true;
    in.double_clicked = true;
  });
  // One frame does it all: it asks for the save, clears the offset and already shows the fox at
  // home.
  EXPECT_TRUE(f.save);
  EXPECT_EQ(sim.theme.fox_offset, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(f.place.centre, sim.home);
}

// [SECTION] render key

TEST(FoxRenderKey, FrameIndexIsWholeFramesOfTime) {
  // The index is time times fps, rounded down: 1.5 × 15 = 22.5 gives 22. NaN and negative times
  // give 0. Products beyond 64 bits stop at UINT64_MAX, since converting such a float directly is
  // undefined behaviour.
  struct Case {
    float time;
    std::uint8_t fps;
    std::uint64_t index;
  };
  const Case cases[] = {
      {0, 26, 0},   {1.0f, 26, 26}, {1.5f, 15, 22},          {100.02f, 7, 700},
      {NAN, 26, 0}, {-3, 26, 0},    {3e38f, 26, UINT64_MAX}, {INFINITY, 1, UINT64_MAX}};
  for (const Case& c : cases) {
    FoxPose pose;
    pose.time = c.time;
    EXPECT_EQ(fox_render_key(pose, c.fps, 0x74ADFF).frame_index, c.index) << c.time;
  }
  FoxPose voice;
  voice.in_voice = true;
  EXPECT_EQ(fox_render_key(voice, 15, 0xFF74ADFF).voice, 1);
  // Only the low 24 bits of the colour enter the key, so two colours that differ in alpha alone
  // share a picture.
  EXPECT_EQ(fox_render_key(voice, 15, 0xFF74ADFF).accent, 0x74ADFFu);
}

TEST(FoxRenderKey, RendersOnlyWhenTheKeyMovesOnOrIsForced) {
  FoxState fox;
  const FoxKey a{10, 0x74ADFF, 26, 0};
  // The first frame always renders (voice starts as 2).
  EXPECT_EQ(plan_fox_render(fox, a, true), FoxRender::spawn);
  // plan_fox_render stores the key when it decides to render, before a picture exists. It is not
  // what fills job: none is set here, so the calls that follow are not held up.
  EXPECT_EQ(fox.frame_index, 10u);
  EXPECT_EQ(fox.voice, 0);
  // The same key again: nothing.
  EXPECT_EQ(plan_fox_render(fox, a, true), FoxRender::keep);
  // Without a run time the render happens at once.
  EXPECT_EQ(plan_fox_render(fox, {11, 0x74ADFF, 26, 0}, false), FoxRender::now);
  // Each part of the key counts.
  for (const FoxKey& k : {FoxKey{12, 0x74ADFF, 26, 0}, FoxKey{12, 0x74ADFE, 26, 0},
                          FoxKey{12, 0x74ADFE, 15, 0}, FoxKey{12, 0x74ADFE, 15, 1}}) {
    // Each key differs from the one before in one part: index, accent, rate, then voice flag. Each
    // must be planned once and then kept.
    EXPECT_EQ(plan_fox_render(fox, k, true), FoxRender::spawn);
    EXPECT_EQ(plan_fox_render(fox, k, true), FoxRender::keep);
  }
  // A lost render forces the next one with the same key.
  fox.voice = 2;
  // The stored 2 equals neither flag value that the keys here use, so the comparison fails
  // although the key is the same.
  EXPECT_EQ(plan_fox_render(fox, {12, 0x74ADFE, 15, 1}, true), FoxRender::spawn);
  // While a render runs nothing else starts; its key stays stored.
  auto [sender, receiver] = make_reply<FoxImage>();
  // The sender is still alive, so the job counts as running. The key with 99 is turned down and
  // not stored, which lets a later call ask for it again.
  fox.job = std::move(receiver);
  EXPECT_EQ(plan_fox_render(fox, {99, 1, 1, 0}, true), FoxRender::keep);
  EXPECT_EQ(fox.frame_index, 12u);
}

TEST(FoxRenderKey, APictureForAnotherAccentOrVoiceFlagIsNotWanted) {
  FoxState fox;
  ASSERT_EQ(plan_fox_render(fox, {5, 0x74ADFF, 26, 0}, true), FoxRender::spawn);
  // The state holds the key that was rendered; the argument is what the present frame wants. Index
  // and rate may differ, accent and voice flag may not.
  EXPECT_TRUE(fox_render_wanted(fox, {5, 0x74ADFF, 26, 0}));
  EXPECT_TRUE(fox_render_wanted(fox, {9, 0x74ADFF, 15, 0}));  // a later frame: still shown
  EXPECT_FALSE(fox_render_wanted(fox, {5, 0x2F6FEB, 26, 0}));
  EXPECT_FALSE(fox_render_wanted(fox, {5, 0x74ADFF, 26, 1}));
}

TEST(FoxRenderKey, AStillFoxKeepsItsKeyFrameAfterFrame) {
  Sim sim;
  sim.theme.animation = false;
  sim.step(0);
  ASSERT_EQ(plan_fox_render(sim.fox, fox_render_key(sim.last.pose, sim.last.fps, 0x74ADFF), true),
            FoxRender::spawn);
  // With no job set, the keep in the loop can come only from an unchanged key.
  sim.fox.job.reset();
  // Twenty frames of 0.7 s with a moving pointer would change time and gaze if animations were on.
  // With them off the time stays 0, and so does the frame index.
  for (int i = 0; i < 20; ++i) {
    sim.step(0.7, [&](FoxInput& in) {
      in.pointer = Vec2{float(400 + i * 10), 300};
      in.pointer_speed = 14;
    });
    EXPECT_EQ(plan_fox_render(sim.fox, fox_render_key(sim.last.pose, sim.last.fps, 0x74ADFF), true),
              FoxRender::keep)
        << i;
  }
}

}  // namespace
}  // namespace lumeko
