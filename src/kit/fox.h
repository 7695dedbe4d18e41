// The brand fox: one built-in 128 x 128 picture whose alpha is the shape and
// whose green channel is the shading. Unchanged it is the window icon; tinted
// with the theme's colours it is painted by the shell's screens, kept as a GUI
// texture that is rebuilt only when the colours change.
#pragma once

#include <string_view>

#include "gui/geometry.h"
#include "gui/texture.h"

namespace lumeko {

class GuiContext;

inline constexpr int brand_fox_side = 128;

// The built-in picture converted to straight alpha.
Image brand_fox_mask();
// The fox recoloured: shadows toward the background, highlights away from it.
Image tint_brand_fox(Color accent, Color background);

// The tinted fox as a texture under the name; the same colours give the same
// texture, new colours replace it (the old texture is released once no
// caller holds it).
Texture fox_texture(GuiContext& ctx, std::string_view name, Color accent, Color background);
// "themed-fox": the accent on the background.
Texture themed_fox_texture(GuiContext& ctx);
// "brand-fox": the readable accent on the sidebar.
Texture brand_fox_texture(GuiContext& ctx);

}  // namespace lumeko
