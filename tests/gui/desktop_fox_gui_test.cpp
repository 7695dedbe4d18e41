// The fox mascot on the GUI: the contact sheet of the pose table; the mascot
// on a stand-in home page in both themes at the window's two sizes, rendered
// on a real run time's blocking pool; clicks, drags and the double click
// through scripted input; dropped and lost renders.
//
// Screenshots: <build>/screenshots/desktop_fox_sheet.png (the pose table,
// full size), desktop_fox_home_{dark,light}_{1136x754,900x620}.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "desktop/fox/mascot.h"
#include "gui/context.h"
#include "gui/paint.h"
#include "kit/emoji_paint.h"
#include "net/runtime.h"
#include "records/settings.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "tests/unit/desktop_fox_poses.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

// [SECTION] contact sheet

constexpr int kSheetColumns = 4;
constexpr Color kSheetBackground = rgb(40, 44, 56);

// The picture over a plain background.
void blit_picture(Image& sheet, const FoxImage& pic, int x0, int y0) {
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const std::uint8_t* s = &pic.rgba[(std::size_t(y) * pic.width + x) * 4];
      if (s[3] == 0) continue;
      std::uint8_t* d = &sheet.rgba[(std::size_t(y0 + y) * sheet.width + x0 + x) * 4];
      std::copy(s, s + 4, d);
    }
  }
}

TEST(FoxSheet, PoseTableOnOneSheet) {
  const auto table = fox_test::pose_table();
  const int rows = (int(table.size()) + kSheetColumns - 1) / kSheetColumns;
  Image sheet{
      kSheetColumns * kFoxSide, rows * kFoxSide,
      std::vector<std::uint8_t>(std::size_t(kSheetColumns) * kFoxSide * rows * kFoxSide * 4),
      false};
  for (std::size_t i = 0; i < sheet.rgba.size(); i += 4) {
    sheet.rgba[i] = kSheetBackground.r;
    sheet.rgba[i + 1] = kSheetBackground.g;
    sheet.rgba[i + 2] = kSheetBackground.b;
    sheet.rgba[i + 3] = 255;
  }
  for (std::size_t k = 0; k < table.size(); ++k) {
    const FoxImage pic = render_fox_model(table[k].pose, table[k].accent);
    // Each figure stands inside its square with room to spare: its ink spans
    // most of the width and height but touches no edge.
    int left = kFoxSide, right = -1, top = kFoxSide, bottom = -1;
    for (int y = 0; y < kFoxSide; ++y) {
      for (int x = 0; x < kFoxSide; ++x) {
        if (pic.rgba[(std::size_t(y) * kFoxSide + x) * 4 + 3] == 0) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    EXPECT_GT(left, 20) << table[k].name;
    EXPECT_LT(right, kFoxSide - 20) << table[k].name;
    EXPECT_GT(top, 20) << table[k].name;
    EXPECT_LT(bottom, kFoxSide - 20) << table[k].name;
    EXPECT_GT(right - left, 250) << table[k].name;
    EXPECT_GT(bottom - top, 300) << table[k].name;
    blit_picture(sheet, pic, int(k % kSheetColumns) * kFoxSide, int(k / kSheetColumns) * kFoxSide);
  }
  std::filesystem::create_directories(test::screenshot_dir());
  EXPECT_TRUE(test::write_png(test::screenshot_dir() / "desktop_fox_sheet.png", sheet));
}

// [SECTION] the mascot on a stand-in home page

using namespace std::chrono_literals;

constexpr float kTitleBar = 36, kSidebar = 300;  // the stand-in's title bar and sidebar
constexpr Vec2 kWindow{1136, 754}, kSmallWindow{900, 620};

Theme dark_theme() {
  return Theme{};
}
Theme light_theme() {
  Theme t;
  t.bg = {0xF4, 0xF6, 0xFA};
  t.sidebar = {255, 255, 255};
  t.accent = {0x2F, 0x6F, 0xEB};
  return t;
}

int channel_gap(Color a, Color b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive pixels
  bool empty() const { return right < left; }
  float width() const { return float(right - left + 1); }
  float height() const { return float(bottom - top + 1); }
};

// Holds the blocking pool's only thread until released (also when a test fails).
class PoolBlock {
 public:
  explicit PoolBlock(Runtime& runtime) {
    runtime.post_blocking([f = gate_.get_future().share()] { f.wait(); });
  }
  ~PoolBlock() { release(); }
  void release() {
    if (!released_) gate_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> gate_;
  bool released_ = false;
};

class FoxHome : public ::testing::Test {
 public:
  testing_support::TempFolder folder;
  std::unique_ptr<testing_support::TestClient> client =
      std::make_unique<testing_support::TestClient>("fox", folder);
  std::atomic<int> wakes{0};
  std::unique_ptr<test::GuiHarness> h;
  std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(1, 1);
  FoxState fox;
  FoxJobs jobs{runtime.get(), [this] { wakes.fetch_add(1); }};
  bool dialog = false;

  ~FoxHome() override { set_ui_colors(nullptr); }

  void open(Vec2 size) {
    h = std::make_unique<test::GuiHarness>(size);
    install_fonts(h->ctx());
    h->advance(99);  // a clock well past the start, as in a running program
  }
  Theme& theme() { return client->state.settings.theme; }
  Rect area() const { return {kSidebar, kTitleBar, h->size().x, h->size().y}; }
  FoxPlace place() {
    const Rect a = area();
    return place_fox(a, fox_home(a, theme().fox_size), theme().fox_size,
                     {theme().fox_offset[0], theme().fox_offset[1]});
  }
  test::Page page() {
    return [this](GuiContext& ctx) {
      const Theme& t = theme();
      set_ui_colors(t);
      apply_theme_style(ctx, t.animation);
      const Vec2 s = screen_size(ctx);
      const Painter p = window_painter(ctx);
      fill_rect(p, {0, 0, s.x, s.y}, 0, background_color());
      fill_rect(p, {0, 0, s.x, kTitleBar}, 0, sidebar_color());
      fill_rect(p, {0, kTitleBar, kSidebar, s.y}, 0, sidebar_color());
      const Rect a = area();
      fox_mascot(fox, ctx, a, fox_home(a, t.fox_size), client->state, dialog, jobs);
    };
  }
  void frame() { h->frame(page()); }
  // Frames until no render runs and the last picture is on screen; a render
  // takes some milliseconds on the pool, so the frames wait a little between.
  void settle() {
    frame();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (fox.job && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      frame();
    }
    ASSERT_FALSE(fox.job) << "the render never finished";
    for (int i = 0; i < 4000 && pending_sprite_decodes(h->ctx()) > 0; ++i) {
      std::this_thread::sleep_for(1ms);
      frame();
    }
    frame();  // pictures made in the last frame are drawn in this one
  }
  void wait_for_wakes(int n) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (wakes.load() < n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_GE(wakes.load(), n) << "the render never reported";
  }
  // Pixels differing from the background by more than `tolerance`, inside `r`.
  Box ink(const Image& img, const Rect& r, int tolerance) {
    Box b;
    const Color bg = background_color();
    for (int y = std::max(0, int(r.top)); y < std::min(img.height, int(r.bottom)); ++y) {
      for (int x = std::max(0, int(r.left)); x < std::min(img.width, int(r.right)); ++x) {
        if (channel_gap(test::pixel_of(img, x, y), bg) <= tolerance) continue;
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
    }
    return b;
  }
  int painted(const Rect& r, int tolerance = 24) {
    return test::count_pixels(h->read_pixels(), r, [&](Color c) {
      return channel_gap(c, background_color()) > tolerance;
    });
  }
  std::array<float, 2> saved_offset() {
    std::ifstream in(client->state.settings_path);
    std::stringstream text;
    text << in.rdbuf();
    const auto settings = read_settings(text.str());
    if (!settings) return {NAN, NAN};
    return settings->theme.fox_offset;
  }
};

TEST_F(FoxHome, HomePageInBothThemesAtBothWindowSizes) {
  struct Case {
    const char* name;
    Theme theme;
    Vec2 size;
  };
  const Case cases[] = {{"dark_1136x754", dark_theme(), kWindow},
                        {"dark_900x620", dark_theme(), kSmallWindow},
                        {"light_1136x754", light_theme(), kWindow},
                        {"light_900x620", light_theme(), kSmallWindow}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fox = FoxState{};
    theme() = c.theme;
    open(c.size);
    settle();
    h->screenshot(std::string("desktop_fox_home_") + c.name);
    const Image img = h->read_pixels();
    const FoxPlace at = place();
    const float s = at.scale;
    EXPECT_EQ(s, 1);
    const Vec2 cpt = at.centre;
    // The figure stands in its 232-point square around the centre...
    const Rect square = Rect::from_center(cpt, {232 * s, 232 * s});
    const Box figure = ink(img, area(), 24);
    ASSERT_FALSE(figure.empty());
    EXPECT_GE(figure.left, square.left - 1);
    EXPECT_LE(figure.right, square.right + 1);
    EXPECT_GE(figure.top, square.top - 1);
    EXPECT_LE(figure.bottom, square.bottom + 1);
    EXPECT_GT(figure.width(), 120 * s);
    EXPECT_GT(figure.height(), 150 * s);
    // ...its chest in front of the centre, in colours drawn from the accent.
    EXPECT_GT(channel_gap(test::pixel_of(img, int(cpt.x), int(cpt.y + 40 * s)), background_color()),
              60);
    const FoxPalette pal = fox_palette(std::uint32_t(c.theme.accent.r) << 16 |
                                       std::uint32_t(c.theme.accent.g) << 8 | c.theme.accent.b);
    const Color light =
        rgb(std::uint8_t(pal.light.r), std::uint8_t(pal.light.g), std::uint8_t(pal.light.b));
    EXPECT_GT(
        test::count_pixels(img, square, [&](Color px) { return channel_gap(px, light) < 40; }),
        1500);
    // The shadow darkens the ground below its feet, lightly.
    const Color ground = test::pixel_of(img, int(cpt.x), int(cpt.y + 93 * s));
    const Color bg = background_color();
    EXPECT_GE((bg.r - ground.r) + (bg.g - ground.g) + (bg.b - ground.b), 3);
    EXPECT_LT(channel_gap(ground, bg), 40);
    // Nothing outside the area.
    EXPECT_EQ(test::pixel_of(img, int(kSidebar) - 2, int(cpt.y)), sidebar_color());
    EXPECT_EQ(test::pixel_of(img, int(cpt.x), int(kTitleBar) - 2), sidebar_color());
  }
}

TEST_F(FoxHome, PictureScalesWithTheSizeSetting) {
  open(kWindow);
  Box boxes[2];
  FoxPlace places[2];
  const float sizes[2] = {72, 135};
  for (int i = 0; i < 2; ++i) {
    theme().fox_size = sizes[i];
    settle();
    places[i] = place();
    const Vec2 c = places[i].centre;
    const float s = places[i].scale;
    // The figure above its shadow.
    boxes[i] = ink(h->read_pixels(), {area().left, area().top, area().right, c.y + 70 * s}, 24);
    ASSERT_FALSE(boxes[i].empty());
  }
  ASSERT_FLOAT_EQ(places[0].scale, 0.72f);
  ASSERT_FLOAT_EQ(places[1].scale, 1.35f);
  const float ratio = 1.35f / 0.72f;
  EXPECT_NEAR(boxes[1].width() / boxes[0].width(), ratio, 0.04);
  // Relative to its centre, each side moves out by the same ratio (within a
  // pixel or two of filtering).
  for (int i = 0; i < 2; ++i) {
    const float s = places[i].scale;
    SCOPED_TRACE(i);
    EXPECT_NEAR((boxes[i].left - places[i].centre.x) / s,
                (boxes[0].left - places[0].centre.x) / 0.72f, 2.5);
    EXPECT_NEAR((boxes[i].right - places[i].centre.x) / s,
                (boxes[0].right - places[0].centre.x) / 0.72f, 2.5);
    EXPECT_NEAR((boxes[i].top - places[i].centre.y) / s,
                (boxes[0].top - places[0].centre.y) / 0.72f, 2.5);
  }
}

TEST_F(FoxHome, RendersOnThePoolAndOnlyWhenTheKeyChanges) {
  open(kWindow);
  frame();
  // The first picture too is made on the pool: the first frame shows no fox.
  EXPECT_TRUE(fox.job.has_value());
  EXPECT_FALSE(fox.texture);
  settle();
  ASSERT_TRUE(fox.texture);
  const int renders = wakes.load();
  // The clock stands still: the same key, no render.
  for (int i = 0; i < 10; ++i) {
    frame();
    EXPECT_FALSE(fox.job.has_value()) << i;
  }
  EXPECT_EQ(wakes.load(), renders);
  // Animated: the frame rate's redraw delay; 38 ms while the pointer moves.
  h->move({300 + 50, 400});
  frame();
  h->move({300 + 60, 400});
  h->advance(0.04);
  frame();
  ASSERT_TRUE(h->last_output().repaint_after.has_value());
  EXPECT_NEAR(*h->last_output().repaint_after, 0.038, 1e-9);
  EXPECT_TRUE(fox.job.has_value());  // the time moved on by a frame at 26 fps
}

TEST_F(FoxHome, EachRenderDrawsIntoTheMemoryOfThePictureBefore) {
  open(kWindow);
  settle();
  ASSERT_TRUE(fox.texture);
  const std::uint8_t* const pixels = fox.spare.rgba.data();
  const float* const depths = fox.spare.depth.data();
  ASSERT_NE(pixels, nullptr);
  ASSERT_NE(depths, nullptr);
  for (int i = 0; i < 3; ++i) {
    const int renders = wakes.load();
    // The pointer moves over the fox, which animates: a new key.
    h->move({300 + 50 + 20.0f * float(i), 400});
    frame();
    h->move({300 + 60 + 20.0f * float(i), 400});
    h->advance(0.2);
    frame();
    ASSERT_TRUE(fox.job.has_value()) << i;
    EXPECT_TRUE(fox.spare.rgba.empty()) << i;  // lent to the running render
    settle();
    EXPECT_GT(wakes.load(), renders) << i;
    EXPECT_EQ(fox.spare.rgba.data(), pixels) << i;
    EXPECT_EQ(fox.spare.depth.data(), depths) << i;
  }
  // The picture itself still comes through whole.
  EXPECT_GT(painted(Rect::from_center(place().centre, {232, 232}), 40), 1000);
}

TEST_F(FoxHome, AStillFoxIsDrawnOnceAndAsksForNothing) {
  theme().animation = false;
  open(kWindow);
  settle();
  ASSERT_TRUE(fox.texture);
  EXPECT_EQ(fox.frame_index, 0u);
  EXPECT_EQ(fox.fps, 1);
  const int renders = wakes.load();
  for (int i = 0; i < 20; ++i) {
    h->move({400 + 20.0f * i, 300});
    h->advance(0.5);
    frame();
    EXPECT_FALSE(fox.job.has_value()) << i;
  }
  EXPECT_EQ(wakes.load(), renders);
  h->leave();
  h->advance(1);
  frame();
  EXPECT_FALSE(h->last_output().repaint_after.has_value());
}

TEST_F(FoxHome, WithoutARunTimeTheFirstFrameRendersAtOnce) {
  jobs.runtime = nullptr;
  open(kWindow);
  frame();
  EXPECT_TRUE(fox.texture);
  EXPECT_FALSE(fox.job.has_value());
  frame();
  EXPECT_GT(painted(Rect::from_center(place().centre, {232, 232})), 3000);
}

TEST_F(FoxHome, ALateRenderForAnOldAccentIsDroppedNotShown) {
  open(kWindow);
  PoolBlock block(*runtime);
  frame();  // the first render waits behind the block
  ASSERT_TRUE(fox.job.has_value());
  theme().accent = {0xFF, 0x7A, 0x45};
  frame();
  EXPECT_TRUE(fox.job.has_value());  // still the first render
  block.release();
  wait_for_wakes(1);
  frame();  // the picture of the old accent arrives: dropped, a new render starts
  EXPECT_FALSE(fox.texture);
  EXPECT_TRUE(fox.job.has_value());
  EXPECT_EQ(fox.accent, 0xFF7A45u);
  EXPECT_LT(painted(Rect::from_center(place().centre, {232, 232}), 40), 100);
  settle();
  ASSERT_TRUE(fox.texture);
  const Color orange_light = rgb(255, 132, 84);  // the palette's light colour of #FF7A45
  EXPECT_GT(test::count_pixels(h->read_pixels(), Rect::from_center(place().centre, {232, 232}),
                               [&](Color px) { return channel_gap(px, orange_light) < 40; }),
            1500);
}

TEST_F(FoxHome, ALostRenderIsStartedAgain) {
  open(kWindow);
  settle();
  ASSERT_TRUE(fox.texture);
  const int renders = wakes.load();
  // A render whose job vanished without a picture (its pool was shut down).
  fox.job = make_reply<FoxImage>().second;
  frame();
  EXPECT_TRUE(fox.job.has_value());  // started again although the key did not move
  settle();
  EXPECT_EQ(wakes.load(), renders + 1);
}

TEST_F(FoxHome, ADegenerateAreaPaintsNothingAndStartsNoRender) {
  open(kWindow);
  auto nan_page = [this](GuiContext& ctx) {
    fox_mascot(fox, ctx, {NAN, 0, 500, 500}, {250, 250}, client->state, false, jobs);
    fox_mascot(fox, ctx, {600, 100, 600, 700}, {600, 400}, client->state, false, jobs);
  };
  h->frame(nan_page);
  EXPECT_FALSE(fox.job.has_value());
  EXPECT_FALSE(fox.texture);
}

TEST_F(FoxHome, FiveClicksGiveTheStarAndTheCursorShowsTheHand) {
  open(kWindow);
  settle();
  const Vec2 c = place().centre;
  for (int i = 1; i <= 5; ++i) {
    h->advance(0.5);  // apart enough not to be double clicks
    h->click(c, page());
    EXPECT_EQ(fox.clicks, i);
    EXPECT_EQ(fox.action, i == 5 ? fox_star : fox_hop) << i;
    EXPECT_EQ(h->last_output().cursor, CursorShape::PointingHand);
  }
  EXPECT_EQ(theme().fox_offset, (std::array<float, 2>{0, 0}));
  // Half a second into the star: the star emoji in the bubble, up and right.
  h->advance(0.5);
  settle();
  const Rect bubble = Rect::from_center({c.x + 71, c.y - 71}, {30, 30});
  EXPECT_GT(test::count_pixels(h->read_pixels(), bubble,
                               [](Color px) { return px.r > 200 && px.g > 140 && px.b < 110; }),
            40);
  h->screenshot("desktop_fox_star");
}

TEST_F(FoxHome, DraggingMovesTheFoxWithinTheAreaAndSavesTheOffset) {
  open(kWindow);
  settle();
  const Vec2 c = place().centre;
  h->drag(c, c + Vec2{-180, 20}, page(), 6);
  EXPECT_FALSE(fox.dragging);
  EXPECT_EQ(fox.clicks, 0);  // the release ended a drag, it was no click
  EXPECT_FLOAT_EQ(theme().fox_offset[0], -180);
  EXPECT_FLOAT_EQ(theme().fox_offset[1], 20);
  EXPECT_EQ(saved_offset(), theme().fox_offset);
  settle();
  EXPECT_GT(painted(Rect::from_center(c + Vec2{-180, 20 + 40}, {20, 20})), 300);
  // Far past the left edge: it stops at the allowed range, and that is saved.
  h->advance(1);
  const Vec2 moved = place().centre;
  h->drag(moved, {-400, moved.y}, page(), 6);
  const float left = kSidebar + 108 - fox_home(area(), 100).x;
  EXPECT_FLOAT_EQ(theme().fox_offset[0], left);
  EXPECT_EQ(saved_offset(), theme().fox_offset);
  // Another start of the session reads the same place.
  client.reset();
  client = std::make_unique<testing_support::TestClient>("fox", folder);
  EXPECT_FLOAT_EQ(theme().fox_offset[0], left);
  EXPECT_FLOAT_EQ(theme().fox_offset[1], 20);
}

TEST_F(FoxHome, DoubleClickBringsItHome) {
  theme().fox_offset = {-150, -40};
  open(kWindow);
  settle();
  const Vec2 c = place().centre;
  h->click(c, page());
  h->click(c, page());
  EXPECT_EQ(theme().fox_offset, (std::array<float, 2>{0, 0}));
  EXPECT_EQ(saved_offset(), theme().fox_offset);
}

TEST_F(FoxHome, BubblesForACallAMessageAndSleep) {
  struct Case {
    const char* what;
    std::function<void(FoxHome&)> set;
    double seconds;  // how long before looking
    std::function<bool(Color)> ink;
  };
  const Color accent = rgb(0x74, 0xAD, 0xFF);
  const Case cases[] = {
      {"call",
       [](FoxHome& t) {
         t.client->state.call_offer = ChatTarget{"d:a:fox", "a"};
       },
       0.5, [&](Color px) { return channel_gap(px, accent) < 30; }},
      {"message",
       [](FoxHome& t) {
         t.client->state.last_notification = ChatTarget{"d:a:fox", "a"};
       },
       0.5, [&](Color px) { return channel_gap(px, accent) < 30; }},
      {"sleep", [](FoxHome&) {}, 60,
       [](Color px) { return channel_gap(px, rgb(237, 242, 252)) < 30; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fox = FoxState{};
    client->state.call_offer.reset();
    client->state.last_notification.reset();
    open(kWindow);
    settle();
    c.set(*this);
    frame();
    client->state.last_notification.reset();  // the desktop takes it at the next frame
    // Long waits in long steps (nothing moves meanwhile), the last 3 s in short
    // ones, so that the sleep eases in as it does on screen.
    for (double t = 0; t < c.seconds;) {
      const double step = c.seconds - t > 3 ? 2.5 : 0.25;
      h->advance(step);
      t += step;
      frame();
    }
    settle();
    const Vec2 centre = place().centre;
    const Rect bubble = Rect::from_center({centre.x + 71, centre.y - 71}, {48, 40});
    EXPECT_GT(test::count_pixels(h->read_pixels(), bubble, c.ink), 20);
    h->screenshot(std::string("desktop_fox_bubble_") + c.what);
  }
}

}  // namespace
}  // namespace lumeko
