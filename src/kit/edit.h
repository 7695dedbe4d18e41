// The editing core behind the kit's text fields: the caller's UTF-8 string, a
// cursor and a selection, limits counted in Unicode scalar values, moves and
// deletions by whole user-perceived characters (so an emoji sequence is never
// split), typing and pasting, undo and redo.
//
// Secret fields (passwords) keep no undo history, refuse copy and cut, and
// never leave a stale copy of the text in freed or unused storage: the string
// is grown by copying into a new buffer and wiping the old one, and bytes past
// the end after a deletion are overwritten with zeros. wipe_text() clears such
// a string for good.
//
// Everything here is pure: no GUI context is needed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumeko {

struct TextEditLimits {
  std::size_t max_chars = 220;  // scalar values
  bool multiline = false;       // line breaks allowed
  bool secret = false;          // password entry
};

struct TextEditState {
  std::size_t cursor = 0;  // byte offset into the text, on a character boundary
  std::size_t anchor = 0;  // the selection's other end; equal to cursor: no selection
  struct Snapshot {
    std::string text;
    std::size_t cursor = 0, anchor = 0;
  };
  std::vector<Snapshot> undo;  // oldest first; never filled for secret fields
  std::vector<Snapshot> redo;
  bool typing = false;  // the last change was typing, so more typing joins its undo step
};

enum class EditCommand {
  left,
  right,
  word_left,
  word_right,
  line_start,  // Home
  line_end,    // End
  text_start,  // Ctrl+Home
  text_end,    // Ctrl+End
  backspace,
  delete_forward,
  delete_word_back,
  delete_word_forward,
  select_all,
  undo,
  redo,
};

inline constexpr std::size_t edit_undo_depth = 64;

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// Typed or pasted text made safe to insert: invalid UTF-8 and control
// characters dropped ("\r\n" and "\r" become "\n" and are kept only when
// multi-line; a tab becomes a blank).
std::string clean_edit_input(std::string_view input, bool multiline);

// Byte offset of the next / previous character boundary (grapheme cluster).
std::size_t next_char_boundary(std::string_view text, std::size_t pos);
std::size_t prev_char_boundary(std::string_view text, std::size_t pos);

// Every character boundary of the text in order, 0 and text.size() included
// (one pass, for layout).
std::vector<std::size_t> char_boundaries(std::string_view text);

// Brings cursor and anchor back inside the text and onto boundaries after the
// caller changed the text behind the widget's back.
void edit_sync(std::string_view text, TextEditState& state);

// Moves the cursor to a byte offset (snapped to a boundary), extending the
// selection or collapsing it.
void edit_move_to(std::string_view text, TextEditState& state, std::size_t offset, bool extend);

// Inserts typed or pasted text at the cursor, replacing the selection. Input
// that would take the text past the limit is cut at the last whole character
// that fits. Returns true when the text changed.
bool edit_insert(std::string& text, TextEditState& state, std::string_view input,
                 const TextEditLimits& limits, bool typed = true);

// Runs one editing command; `extend` keeps the selection anchor (Shift held).
// Returns true when the text changed.
bool edit_command(std::string& text, TextEditState& state, EditCommand command, bool extend,
                  const TextEditLimits& limits);

// The selected text for the clipboard; empty for secret fields.
std::string edit_copy(std::string_view text, const TextEditState& state,
                      const TextEditLimits& limits);
// Copies and removes the selection; nothing happens for secret fields.
std::string edit_cut(std::string& text, TextEditState& state, const TextEditLimits& limits);

bool has_selection(const TextEditState& state);

// Overwrites the whole storage of the string with zeros and empties it.
void wipe_text(std::string& text);
// Forgets the cursor, selection and history, wiping the history's texts.
void wipe_edit_state(TextEditState& state);

}  // namespace lumeko
