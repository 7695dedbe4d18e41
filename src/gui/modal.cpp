// Stacked modals on the toolkit's popup stack; see modal.h.
//
// The toolkit keeps one open popup per level and begins a popup only at the
// level of the popups begun around it, so a modal whose code runs at the top
// of the frame would push out any modal already open. Here every modal keeps
// the level it opened at: to begin a modal at level k, the modals of levels 0
// to k - 1 are begun again around it (appending to their windows, or
// beginning them with their last look when their own code comes later in the
// frame), so that it sits inside them as the toolkit's stacked modals do.
#include "gui/modal.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "gui/paint.h"

namespace lumeko {
namespace {

struct ModalEntry {
  std::string window;  // the toolkit window's name
  ModalLook look;
  std::uint64_t frame = 0;  // the last frame it was begun in
};

struct ModalRegistry {
  std::map<ImGuiID, ModalEntry> entries;
  std::uint64_t popup_noted = std::numeric_limits<std::uint64_t>::max();
  // The frame whose backdrop click or Escape a modal took: the modal below,
  // on top once that one closed, does not take it again.
  std::uint64_t input_taken = std::numeric_limits<std::uint64_t>::max();
};

ModalRegistry& registry(GuiContext& ctx) {
  return ctx.memory().get<ModalRegistry>(ImHashStr("gui/modal-stack"));
}

ImGuiID modal_id(std::string_view name) {
  return ImHashStr(name.data(), name.size());
}

int level_of(ImGuiID id) {
  const ImGuiContext& g = *GImGui;
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id) return i;
  return -1;
}

// Takes the popup of a level out of the stack, the levels above keeping their
// order; the top one closes as the toolkit closes it, giving the focus back.
void remove_level(int level) {
  ImGuiContext& g = *GImGui;
  if (level == g.OpenPopupStack.Size - 1) {
    ImGui::ClosePopupToLevel(level, true);
  } else {
    g.OpenPopupStack.erase(g.OpenPopupStack.Data + level);
  }
}

bool begin_window(const ModalEntry& e) {
  const ModalLook& look = e.look;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2, screen.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(look.size.x, look.size.y), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(look.padding.x, look.padding.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, look.rounding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, look.border);
  ImGui::PushStyleColor(ImGuiCol_PopupBg, toolkit_color(look.fill));
  ImGui::PushStyleColor(ImGuiCol_Border, toolkit_color(look.stroke));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse |
                           ImGuiWindowFlags_Popup | ImGuiWindowFlags_Modal |
                           ImGuiWindowFlags_NoCollapse;
  if (look.fill.a == 0) flags |= ImGuiWindowFlags_NoBackground;
  const bool open = ImGui::Begin(e.window.c_str(), nullptr, flags);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  return open;
}

}  // namespace

ModalFrame begin_modal(GuiContext& ctx, std::string_view name, const ModalLook& look) {
  ImGuiContext& g = *GImGui;
  ModalRegistry& reg = registry(ctx);
  const std::uint64_t frame = frame_number(ctx);
  const ImGuiID id = modal_id(name);
  ModalEntry& entry = reg.entries[id];
  entry.window = "##modal/" + std::string(name);
  entry.look = look;
  entry.frame = frame;

  ModalFrame f;
  int level = level_of(id);
  if (level < 0) {
    // Menus and lists of the windows below close; the modal goes on top.
    ImGui::ClosePopupsExceptModals();
    ImGuiPopupData ref;
    ref.PopupId = id;
    ref.Window = nullptr;
    ref.BackupNavWindow = g.NavWindow;
    ref.OpenFrameCount = g.FrameCount;
    ref.OpenParentId = g.CurrentWindow ? g.CurrentWindow->IDStack.back() : 0;
    ref.OpenPopupPos = ref.OpenMousePos = g.IO.MousePos;
    g.OpenPopupStack.push_back(ref);
    level = g.OpenPopupStack.Size - 1;
    f.opening = true;
  }
  const int base = g.BeginPopupStack.Size;
  if (level < base) return f;  // below the popup being drawn: nothing to begin here

  // The modals below, begun again around this one. A popup below that is no
  // modal of this stack cannot be: it goes, with what is above it, and the
  // modal opens again next frame.
  int begun = 0;
  const auto unwind = [&] {
    for (; begun > 0; --begun)
      ImGui::End();
  };
  for (int j = base; j < level; ++j) {
    const auto below = reg.entries.find(g.OpenPopupStack[j].PopupId);
    if (below == reg.entries.end()) {
      unwind();
      ImGui::ClosePopupToLevel(j, false);
      return f;
    }
    const bool open = begin_window(below->second);
    ++begun;
    if (!open) {
      unwind();
      return f;
    }
  }
  const bool open = begin_window(entry);
  ++begun;
  if (!open) {
    unwind();
    return f;
  }
  // The toolkit holds a popup back for its first frame to measure it; a
  // modal's size and place are given, so it shows at once, over its backdrop.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (f.opening && window->HiddenFramesCannotSkipItems > 0) {
    window->HiddenFramesCannotSkipItems = 0;
    window->Hidden = window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesForRenderOnly > 0;
  }

  f.shown = true;
  f.level = level;
  f.windows = begun;
  const ImVec2 pos = ImGui::GetWindowPos();
  f.rect = Rect::from_size({pos.x, pos.y}, look.size);
  const bool popup_before =
      reg.popup_noted != std::numeric_limits<std::uint64_t>::max() && reg.popup_noted + 1 >= frame;
  f.top = level == g.OpenPopupStack.Size - 1 && !popup_before;
  if (f.top && !f.opening && reg.input_taken != frame) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    f.backdrop_clicked =
        ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !f.rect.contains({m.x, m.y});
    f.escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
    if (f.backdrop_clicked || f.escape) reg.input_taken = frame;
  }
  // The toolkit dims behind the top modal only, in the colour set last. The
  // backdrop has its full strength from the first frame: the toolkit's own
  // fade-in of the dimming would show the window over a bright screen.
  for (int j = g.OpenPopupStack.Size - 1; j >= 0; --j) {
    const auto it = reg.entries.find(g.OpenPopupStack[j].PopupId);
    if (it == reg.entries.end()) continue;
    ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] =
        ImGui::ColorConvertU32ToFloat4(toolkit_color(it->second.look.backdrop));
    g.DimBgRatio = 1.0f;
    break;
  }
  return f;
}

void end_modal(GuiContext&, const ModalFrame& frame, bool close) {
  if (!frame.shown) return;
  if (close && frame.level < GImGui->OpenPopupStack.Size) remove_level(frame.level);
  for (int i = 0; i < frame.windows; ++i)
    ImGui::End();
}

bool modal_open(GuiContext&, std::string_view name) {
  return level_of(modal_id(name)) >= 0;
}

void close_modal(GuiContext&, std::string_view name) {
  if (const int level = level_of(modal_id(name)); level >= 0) remove_level(level);
}

void note_popup_open(GuiContext& ctx) {
  registry(ctx).popup_noted = frame_number(ctx);
}

void settle_modals(GuiContext& ctx) {
  ImGuiContext& g = *GImGui;
  ModalRegistry& reg = registry(ctx);
  const std::uint64_t frame = frame_number(ctx);
  for (int j = g.OpenPopupStack.Size - 1; j >= 0; --j) {
    const auto it = reg.entries.find(g.OpenPopupStack[j].PopupId);
    if (it != reg.entries.end() && it->second.frame != frame) remove_level(j);
  }
  for (auto it = reg.entries.begin(); it != reg.entries.end();)
    it = it->second.frame != frame && level_of(it->first) < 0 ? reg.entries.erase(it) : ++it;
}

}  // namespace lumeko
