// Fading a group of shapes: multiplies the alpha of every vertex a painter's
// layer gained during the scope's life.
#pragma once

#include <imgui.h>

#include <algorithm>

#include "gui/paint.h"

namespace lumeko {

class AlphaScope {
 public:
  AlphaScope(const Painter& p, float f) : list_(p.list), start_(p.list->VtxBuffer.Size), f_(f) {}
  ~AlphaScope() {
    if (f_ >= 1.0f) return;
    const float f = std::max(f_, 0.0f);
    for (int i = start_; i < list_->VtxBuffer.Size; ++i) {
      ImU32& c = list_->VtxBuffer[i].col;
      const float a = static_cast<float>((c & IM_COL32_A_MASK) >> IM_COL32_A_SHIFT) * f;
      c = (c & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::min(a + 0.5f, 255.0f))
                                    << IM_COL32_A_SHIFT);
    }
  }
  AlphaScope(const AlphaScope&) = delete;
  AlphaScope& operator=(const AlphaScope&) = delete;

 private:
  ImDrawList* list_;
  int start_;
  float f_;
};

}  // namespace lumeko
