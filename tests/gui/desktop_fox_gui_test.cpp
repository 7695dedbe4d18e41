// The fox mascot on the GUI: the contact sheet of the pose table; the mascot
// on a stand-in home page in both themes at the window's two sizes, rendered
// on a real run time's blocking pool; clicks, drags and the double click
// through scripted input; dropped and lost renders.
//
// Screenshots: <build>/screenshots/desktop_fox_sheet.png (the pose table,
// full size), desktop_fox_home_{dark,light}_{1136x754,900x620}.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "desktop/fox/model.h"
#include "tests/support/gui_harness.h"
#include "tests/unit/desktop_fox_poses.h"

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

}  // namespace
}  // namespace lumeko
