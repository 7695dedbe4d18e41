// Which key presses and clipboard offers make an image-paste request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/gui/paste_watch.h"

namespace lumeko::os {
namespace {

TEST(ShellPaste, OnlyPlainCtrlVWithoutRepeat) {
  struct Case {
    const char* what;
    // The flags are, in order, V, repeat, Ctrl, Alt and Shift. Each refused case differs from the
    // accepted first one in a single flag, so a failure points at one condition.
    PasteKey key;
    bool paste;
  } cases[] = {
      {"Ctrl+V", {true, false, true, false, false}, true},
      {"auto-repeat", {true, true, true, false, false}, false},
      {"Ctrl+Shift+V", {true, false, true, false, true}, false},
      {"Ctrl+Alt+V", {true, false, true, true, false}, false},
      {"V alone", {true, false, false, false, false}, false},
      {"Ctrl+C", {false, false, true, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_paste_chord(c.key), c.paste);
  }
}

// One text target is enough to refuse, even when the image is listed first. The charset suffix on
// text/plain must not hide it, and TARGETS counts as neither text nor picture. An empty or unknown
// offer is no image.
TEST(ShellPaste, TextWinsOverPictures) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    V targets;
    bool image;
  } cases[] = {
      {"png", {"TARGETS", "image/png"}, true},
      {"bitmap", {"BITMAP"}, true},
      {"text and png", {"image/png", "UTF8_STRING"}, false},
      {"png and plain text", {"image/png", "text/plain;charset=utf-8"}, false},
      {"text only", {"UTF8_STRING", "STRING"}, false},
      {"nothing", {}, false},
      {"other", {"application/x-foo"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(targets_offer_image_only(c.targets), c.image);
  }
}

}  // namespace
}  // namespace lumeko::os
