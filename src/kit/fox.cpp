/*
 * Converts the built-in premultiplied picture to straight alpha, recolours it from two colours and
 * keeps the result as a texture in the context's memory. fox_texture holds one entry per name, so
 * the two themed wrappers use different names and do not replace each other's texture.
 */
#include "kit/fox.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/context.h"
#include "os/embedded.h"
#include "ui/ui.h"

LUMEKO_EMBEDDED(lumeko_brand_fox_mask)

namespace lumeko {
namespace {

struct FoxEntry {
  Color accent, background;
  Texture texture;
};

}  // namespace

Image brand_fox_mask() {
  Image img;
  img.width = img.height = brand_fox_side;
  const auto bytes = lumeko_brand_fox_mask_bytes();
  img.rgba.assign(bytes.begin(), bytes.end());
  // Forces exactly 128 * 128 * 4 = 65536 bytes, zero-filled if the data is shorter, so the loops
  // over pixels can read i + 3 without a bounds check.
  img.rgba.resize(static_cast<std::size_t>(brand_fox_side) * brand_fox_side * 4, 0);
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    const int a = img.rgba[i + 3];
    if (a == 0) continue;
    for (int c = 0; c < 3; ++c) {
      // Undoes the premultiplication: a stored 64 at alpha 128 gives 127.5, rounded to 128. Alpha
      // 0 is skipped above because it would divide by zero.
      const double v = std::round(img.rgba[i + c] * 255.0 / a);
      img.rgba[i + c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return img;
}

Image tint_brand_fox(Color accent, Color background) {
  const Color shadow = mix(accent, background, 0.44f);
  const Color highlight = mix(accent, luminance(background) > 0.5f ? kBlack : kWhite, 0.38f);
  Image img = brand_fox_mask();
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    const int g = img.rgba[i + 1];
    // Green 25 and below is full shadow, 141 the plain accent, 215 and above full highlight. Alpha
    // keeps its value.
    const Color c = g <= 140 ? mix(shadow, accent, std::max((g - 25) / 116.0f, 0.0f))
                             : mix(accent, highlight, std::min((g - 141) / 74.0f, 1.0f));
    img.rgba[i] = c.r;
    img.rgba[i + 1] = c.g;
    img.rgba[i + 2] = c.b;
  }
  return img;
}

Texture fox_texture(GuiContext& ctx, std::string_view name, Color accent, Color background) {
  const std::string key = "fox-texture/" + std::string(name);
  const WidgetId id = ImHashStr(key.c_str());
  if (FoxEntry* e = ctx.memory().find<FoxEntry>(id);
      e && e->accent == accent && e->background == background) {
    return e->texture;
  }
  TextureOptions options;
  options.magnification = options.minification = TextureFilter::Linear;
  options.clamp = true;
  Texture t = load_texture(ctx, std::string(name), tint_brand_fox(accent, background), options);
  ctx.memory().set(id, FoxEntry{accent, background, t});
  return t;
}

Texture themed_fox_texture(GuiContext& ctx) {
  return fox_texture(ctx, "themed-fox", accent_color(), background_color());
}

Texture brand_fox_texture(GuiContext& ctx) {
  return fox_texture(ctx, "brand-fox", readable_accent_color(), sidebar_color());
}

}  // namespace lumeko
