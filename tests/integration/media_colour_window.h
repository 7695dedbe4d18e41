// A window of the test over a screen of an X display, painted in one colour at
// a time (kept apart from the tests: Xlib's macros clash with gtest's names).
#pragma once

#include <memory>
#include <string>

namespace lumeko::testing_support {

struct Rgb {
  int r, g, b;
};

class ColourWindow {
 public:
  ColourWindow(const std::string& display, int width, int height);
  ~ColourWindow();
  ColourWindow(const ColourWindow&) = delete;
  ColourWindow& operator=(const ColourWindow&) = delete;
  bool ok() const;
  void paint(Rgb colour);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumeko::testing_support
