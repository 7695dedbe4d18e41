// The rules and privacy viewer: the two documents carried by the program, the
// painter of one document and the scrollable panel that shows both, and the
// copy-code row of the settings window. Compiled into both programs.
//
// Markup: line 1 is the title; a line starting with "# " is a section heading
// (every leading "# " dropped for display); any other line is a paragraph
// wrapped to the width, an empty line an empty paragraph. A carriage return
// before a line feed belongs to the break; a final break adds no line.
#pragma once

#include <string_view>
#include <vector>

#include "gui/geometry.h"

namespace lumeko {

class GuiContext;

// The exact bytes of the documents; the rules bytes enter every rules marker,
// so any change to them asks every account to accept the rules again.
std::string_view rules_document();
std::string_view privacy_document();

struct DocumentLine {
  enum class Kind { title, heading, paragraph };
  Kind kind = Kind::paragraph;
  std::string_view text;  // as displayed
  friend bool operator==(const DocumentLine&, const DocumentLine&) = default;
};

// The lines of a document as the painter shows them. Pure.
std::vector<DocumentLine> document_lines(std::string_view document);

// Sizes in points and the space added before a line of each kind.
inline constexpr float kDocumentTitleSize = 22, kDocumentHeadingSize = 16, kDocumentBodySize = 14;
inline constexpr float kDocumentTitleSpace = 4, kDocumentHeadingSpace = 12;
// Width kept free for the scroll bar, and the narrowest text column.
inline constexpr float kRulesScrollBarRoom = 14, kRulesMinWidth = 100;

// Paints the document at the layout position of the current area and moves
// the layout past it; paragraphs wrap at the available width.
void render_rules_document(GuiContext& ctx, std::string_view document, Color body, Color heading);
// Both documents, one after the other, in a scroll area filling the rectangle
// (its scroll position is kept between frames).
void show_rules_panel(GuiContext& ctx, const Rect& rect, Color body, Color heading);
// The content width the panel lays its documents out at.
float rules_content_width(float available_width);

// The code as a label and a button "Скопировать код" that puts the whole code
// on the clipboard; true when clicked.
bool copy_code_row(GuiContext& ctx, std::string_view code);

}  // namespace lumeko
