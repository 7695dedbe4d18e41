// Build configuration of the GUI toolkit, shared by every target that includes it.
#pragma once

#define IMGUI_USE_WCHAR32          // emoji and other characters past U+FFFF
#define IMGUI_ENABLE_FREETYPE      // FreeType glyphs, with colour emoji
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO
#define IMGUI_DEFINE_MATH_OPERATORS
#define ImDrawIdx unsigned int     // 32-bit indices: landscape meshes exceed 65535 vertices
#define ImTextureID unsigned long long  // our own texture numbers, mapped to GL names by the renderer
