// Painters of the appearance settings: a background value (a landscape scene,
// a picture veiled with the background colour, or nothing) into a rectangle.
#pragma once

#include "gui/geometry.h"
#include "records/theme.h"

namespace lumeko {

struct Painter;

// Paints the background value into the rectangle with the theme's intensity,
// colours and landscape switch: "scene:none" paints nothing; a picture covers
// the rectangle (corner radius in points) under a veil of the background
// colour that thins as the intensity grows; an empty value or a "scene:" one
// paints that landscape scene (scene 0 when the id names none, and only with
// the theme's landscape switch on), tinted with the theme's wall colour or
// else its accent. Intensity 0 or less paints nothing. The scene moves only
// when the theme's animation switch and `animate` are both on.
void paint_wallpaper(const Wallpaper& value, const Painter& p, const Rect& rect, float radius,
                     const Theme& theme, bool animate);

}  // namespace lumeko
