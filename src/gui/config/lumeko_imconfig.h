// Build configuration of the GUI toolkit, shared by every target that includes it.
#pragma once

#define IMGUI_USE_WCHAR32          // emoji and other characters past U+FFFF
#define IMGUI_ENABLE_FREETYPE      // FreeType glyphs, with colour emoji
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO
#define ImDrawIdx unsigned int     // 32-bit indices: landscape meshes exceed 65535 vertices
