/*
 * Draws the embedded rules and privacy texts inside a scrolling ImGui panel, and a row that copies
 * a code. document_lines splits a text into title, headings and paragraphs, and render_document
 * passes each line to document_label, which reserves its space and paints it. The lines are views
 * into the document, so its text must stay alive while they are used. The drawing functions work
 * at the cursor of the current ImGui window.
 */
#include "rules/rules.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "gui/context.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "os/embedded.h"
#include "ui/ui.h"

LUMEKO_EMBEDDED(lumeko_rules_text)
LUMEKO_EMBEDDED(lumeko_privacy_text)

namespace lumeko {

std::string_view rules_document() {
  return as_text(lumeko_rules_text_bytes());
}

std::string_view privacy_document() {
  return as_text(lumeko_privacy_text_bytes());
}

namespace {

// The space is required: "#tag" and "## A" are paragraphs and keep their marks.
bool starts_heading(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' && line[1] == ' ';
}

std::string_view strip_heading_marks(std::string_view line) {
  // Repeated marks go too, so "# # A" becomes "A".
  while (starts_heading(line))
    line.remove_prefix(2);
  return line;
}

// Reserves the text's rows at the layout position and paints them there.
void document_label(GuiContext& ctx, std::string_view text, float size, bool bold, Color color,
                    float width, bool wrap) {
  LayoutJob job;
  job.append(text, {text_font(size, bold), color});
  if (wrap) job.wrap.max_width = width;
  // Without wrapping the text is held to one row, so a long title does not spill onto a second.
  job.wrap.max_rows = wrap ? job.wrap.max_rows : 1;
  const Galley g = layout_text(ctx, job);
  // Read before Dummy, which moves the cursor on; painting itself does not advance the layout.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // An empty paragraph still takes one line of the body font.
  const float height =
      text.empty() ? layout_line(ctx, " ", text_font(size, bold)).size.y : g.size.y;
  ImGui::Dummy(ImVec2(std::max(width, 1.0f), height));
  if (!text.empty()) paint_galley(window_painter(ctx), {at.x, at.y}, g, color);
}

}  // namespace

std::vector<DocumentLine> document_lines(std::string_view document) {
  std::vector<DocumentLine> lines;
  std::size_t start = 0;
  // A final line break adds no empty line: "A\n" gives one line, while "A\n\nB" gives a title, an
  // empty paragraph and "B".
  while (start < document.size()) {
    std::size_t end = document.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = document.size();
    std::string_view line = document.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    DocumentLine out;
    // The first line is the title with or without a mark, even when it is empty.
    if (lines.empty()) {
      out = {DocumentLine::Kind::title, strip_heading_marks(line)};
    } else if (starts_heading(line)) {
      out = {DocumentLine::Kind::heading, strip_heading_marks(line)};
    } else {
      out = {DocumentLine::Kind::paragraph, line};
    }
    lines.push_back(out);
    start = end + 1;
  }
  return lines;
}

// Leaves room for the scroll bar but never goes below kRulesMinWidth, even if the panel is
// narrower.
float rules_content_width(float available_width) {
  return std::max(available_width - kRulesScrollBarRoom, kRulesMinWidth);
}

namespace {

void render_document(GuiContext& ctx, std::string_view document, Color body, Color heading,
                     float width) {
  for (const DocumentLine& line : document_lines(document)) {
    switch (line.kind) {
      case DocumentLine::Kind::title:
        ImGui::Dummy(ImVec2(0, kDocumentTitleSpace));
        document_label(ctx, line.text, kDocumentTitleSize, true, heading, width, false);
        break;
      case DocumentLine::Kind::heading:
        ImGui::Dummy(ImVec2(0, kDocumentHeadingSpace));
        document_label(ctx, line.text, kDocumentHeadingSize, true, heading, width, false);
        break;
      case DocumentLine::Kind::paragraph:
        document_label(ctx, line.text, kDocumentBodySize, false, body, width, true);
        break;
    }
  }
}

}  // namespace

void render_rules_document(GuiContext& ctx, std::string_view document, Color body, Color heading) {
  render_document(ctx, document, body, heading, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

void show_rules_panel(GuiContext& ctx, const Rect& rect, Color body, Color heading) {
  ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top));
  if (ImGui::BeginChild("rules-panel", ImVec2(rect.width(), rect.height()), false,
                        ImGuiWindowFlags_NoBackground)) {
    // Measured inside the child window and used for both documents, so they wrap at the same
    // width.
    const float width = rules_content_width(ImGui::GetContentRegionAvail().x);
    render_document(ctx, rules_document(), body, heading, width);
    ImGui::Dummy(ImVec2(0, 24));
    render_document(ctx, privacy_document(), body, heading, width);
    ImGui::Dummy(ImVec2(0, 16));
  }
  // ImGui needs EndChild even when BeginChild returned false, so it stays outside the condition.
  ImGui::EndChild();
}

bool copy_code_row(GuiContext& ctx, std::string_view code) {
  ImGui::PushID("copy-code");
  const float size = kDocumentBodySize;
  const Galley g = layout_line(ctx, code, text_font(size, true), text_color());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(g.size.x, g.size.y));
  paint_galley(window_painter(ctx), {at.x, at.y}, g, text_color());
  ImGui::SameLine();
  const bool clicked = ImGui::Button("Скопировать код");
  // The clipboard call expects a terminated string, which a string_view does not promise, hence
  // the temporary copy.
  if (clicked) ImGui::SetClipboardText(std::string(code).c_str());
  ImGui::PopID();
  return clicked;
}

}  // namespace lumeko
