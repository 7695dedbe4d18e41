// The system's fonts as the tests use them: the text font with its tweak, the
// toolkit's built-in font, the symbol font and the colour emoji font, in one
// proportional family.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/fonts.h"
#include "os/font_files.h"

namespace lumeko::test {

inline std::shared_ptr<const std::vector<std::uint8_t>> system_font(const char* name) {
  auto bytes = os::read_system_font(name);
  if (!bytes) return nullptr;
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
}

inline FontDefinitions test_fonts() {
  FontDefinitions d = default_font_definitions();
  d.font_data["regular"] = {system_font("segoeui.ttf"), 0, {1, -0.082f, 0, 0}};
  d.font_data["symbol"] = {system_font("seguisym.ttf"), 0, {}};
  d.font_data["emoji"] = {system_font("seguiemj.ttf"), 0, {}};
  d.families["proportional"] = {"regular", std::string(kBuiltinFontName), "symbol", "emoji"};
  return d;
}

}  // namespace lumeko::test
