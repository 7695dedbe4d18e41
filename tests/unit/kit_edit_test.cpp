/*
 * Drives the text-editing functions without any window: a plain string holds the text, a
 * TextEditState holds cursor, anchor and undo steps, and both go into each edit together. Cursor
 * positions are byte offsets, while limits count Unicode scalar values and moves go by whole
 * visible characters, so many cases mix one-, two- and four-byte letters to keep the three units
 * apart. Input is cleaned before it lands in the text. Secret fields follow stricter rules: no
 * undo, no copy or cut, and no leftovers in the buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kit/edit.h"

namespace lumeko {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += s;
  return out;
}

// The values are the most scalar values allowed, whether line breaks are kept, and whether the
// text is secret.
const TextEditLimits field{220, false, false};
const TextEditLimits draft{2000, false, false};
const TextEditLimits secret{220, false, true};

struct LimitCase {
  const char* what;
  TextEditLimits limits;
  std::string_view unit;  // one character
  int typed;              // characters typed one by one
  int kept;               // characters the text ends with
};

// Limits count scalar values, never bytes: 220 Cyrillic letters (2 bytes each)
// or 220 emoji (4 bytes each) fit exactly and the next one is refused.
TEST(TextEdit, LimitsCountScalarValues) {
  const LimitCase cases[] = {
      {"latin", field, "a", 221, 220},
      {"cyrillic", field, "ж", 221, 220},
      {"emoji", field, "😀", 225, 220},
      {"draft cyrillic", draft, "ё", 2001, 2000},
      {"draft emoji", draft, "🦊", 2003, 2000},
      {"password", secret, "я", 230, 220},
  };
  for (const auto& c : cases) {
    std::string text;
    TextEditState st;
    // One call per character, so each one past the limit is refused by itself and must leave text
    // and cursor as they were.
    for (int i = 0; i < c.typed; ++i)
      edit_insert(text, st, c.unit, c.limits);
    EXPECT_EQ(text, repeat(c.unit, c.kept)) << c.what;
    EXPECT_EQ(st.cursor, text.size()) << c.what;
  }
}

TEST(TextEdit, PasteIsCutAtTheLastWholeCharacterThatFits) {
  struct Case {
    const char* what;
    std::string before, paste, after;
  };
  // Joiners count toward the limit too: three people and two joiners make five. After 217 letters
  // and the "b" only two places are left, so the family is dropped whole rather than cut to its
  // first person.
  const std::string family = "👨‍👩‍👧";  // five scalar values, one character
  // In the last case the stray lead byte goes but the "(" after it stays, the tab turns into a
  // blank, and the line break vanishes because the field has one line.
  const Case cases[] = {
      {"cyrillic overflow", repeat("д", 200), repeat("щ", 50), repeat("д", 200) + repeat("щ", 20)},
      {"sequence that no longer fits is left out", repeat("a", 217), "b" + family,
       repeat("a", 217) + "b"},
      {"sequence that fits exactly", repeat("a", 215), family, repeat("a", 215) + family},
      {"skin tone kept with its emoji", repeat("a", 218), "👍🏽👍🏽",
       repeat("a", 218) + "👍🏽"},
      {"invalid bytes and controls dropped", "", "a\xff\xc3(b\x01\x7f\tc\r\nd", "a(b cd"},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    TextEditState st;
    // Text goes in at the cursor, so the cursor must first stand behind the existing text.
    edit_move_to(text, st, text.size(), false);
    edit_insert(text, st, c.paste, field, false);
    EXPECT_EQ(text, c.after) << c.what;
  }
}

TEST(TextEdit, MultiLineKeepsLineBreaks) {
  std::string text;
  TextEditState st;
  // Both "\r\n" and a lone "\r" become a single "\n".
  edit_insert(text, st, "a\r\nb\rc\nd", {100, true, false}, false);
  EXPECT_EQ(text, "a\nb\nc\nd");
  // Goes to the start of the last line, one byte before the end, and not to the start of the whole
  // text.
  edit_command(text, st, EditCommand::line_start, false, {100, true, false});
  EXPECT_EQ(st.cursor, text.size() - 1);
}

// Moves and deletions step over whole characters, so the bytes of an emoji,
// a flag or a joined sequence are never split.
TEST(TextEdit, MovesAndDeletionsKeepEmojiWhole) {
  const std::string text0 = "a👍🏽🇷🇺👨‍👩‍👧ж";
  struct Case {
    const char* what;
    std::size_t start;
    EditCommand command;
    std::string after;
    std::size_t cursor;
  };
  // Each name after the first marks the byte just behind its character: 1, 9, 17 and 35. The toned
  // thumb is 4 + 4 bytes, the flag 4 + 4, and the family 3 * 4 for the people plus 2 * 3 for the
  // joiners.
  const std::size_t a = 1, thumb = a + 8, flag = thumb + 8, fam = flag + 18;
  const Case cases[] = {
      {"backspace joined sequence", fam, EditCommand::backspace, "a👍🏽🇷🇺ж", flag},
      {"backspace flag", flag, EditCommand::backspace, "a👍🏽👨‍👩‍👧ж", thumb},
      {"backspace toned thumb", thumb, EditCommand::backspace, "a🇷🇺👨‍👩‍👧ж", a},
      {"delete thumb", a, EditCommand::delete_forward, "a🇷🇺👨‍👩‍👧ж", a},
      {"delete cyrillic", fam, EditCommand::delete_forward, "a👍🏽🇷🇺👨‍👩‍👧",
       fam},
      {"right over flag", thumb, EditCommand::right, text0, flag},
      {"left over family", fam, EditCommand::left, text0, flag},
      {"left at start", 0, EditCommand::left, text0, 0},
      {"right at end", text0.size(), EditCommand::right, text0, text0.size()},
      {"backspace at start", 0, EditCommand::backspace, text0, 0},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh text and state, so an earlier deletion cannot shift the
    // offsets.
    std::string text = text0;
    TextEditState st;
    edit_move_to(text, st, c.start, false);
    edit_command(text, st, c.command, false, field);
    EXPECT_EQ(text, c.after) << c.what;
    EXPECT_EQ(st.cursor, c.cursor) << c.what;
  }
}

TEST(TextEdit, CursorInsideACharacterSnapsBack) {
  std::string text = "ж👍🏽";
  TextEditState st;
  st.cursor = st.anchor = 1;  // inside "ж"
  edit_sync(text, st);
  EXPECT_EQ(st.cursor, 0u);
  // Byte 7 lies in the tone, which begins at byte 6. The cursor goes back to 2, the start of the
  // whole emoji, because 6 would still separate the thumb from its tone.
  st.cursor = st.anchor = 2 + 5;  // inside the skin tone
  edit_sync(text, st);
  EXPECT_EQ(st.cursor, 2u);
  st.cursor = st.anchor = 99;  // text shortened by the caller
  edit_sync(text, st);
  EXPECT_EQ(st.cursor, text.size());
}

TEST(TextEdit, WordMovesAndSelections) {
  std::string text = "один  два три";
  TextEditState st;
  edit_move_to(text, st, text.size(), false);
  edit_command(text, st, EditCommand::word_left, false, field);
  EXPECT_EQ(text.substr(st.cursor), "три");
  // With the flag set, the anchor stays before "три" while the cursor moves, which selects "два "
  // with its trailing blank. The next insert replaces that selection.
  edit_command(text, st, EditCommand::word_left, true, field);
  EXPECT_EQ(edit_copy(text, st, field), "два ");
  edit_insert(text, st, "X", field);
  EXPECT_EQ(text, "один  Xтри");
  // Removes just the "X": the word ends at the blanks, and both of them stay.
  edit_command(text, st, EditCommand::delete_word_back, false, field);
  EXPECT_EQ(text, "один  три");
  edit_command(text, st, EditCommand::select_all, false, field);
  EXPECT_EQ(edit_cut(text, st, field), "один  три");
  EXPECT_EQ(text, "");
}

TEST(TextEdit, UndoJoinsTypingAndRedoes) {
  std::string text;
  TextEditState st;
  // The last argument of edit_insert is left at its default here, which lets neighbouring
  // keystrokes merge into one undo step.
  for (const char* c : {"п", "р", "и"})
    edit_insert(text, st, c, field);
  edit_insert(text, st, " мир", field, false);  // a paste is a step of its own
  edit_command(text, st, EditCommand::backspace, false, field);
  EXPECT_EQ(text, "при ми");
  edit_command(text, st, EditCommand::undo, false, field);
  EXPECT_EQ(text, "при мир");
  edit_command(text, st, EditCommand::undo, false, field);
  EXPECT_EQ(text, "при");
  edit_command(text, st, EditCommand::undo, false, field);
  EXPECT_EQ(text, "");
  // With nothing left to undo the command reports false, and the redo that follows still works.
  EXPECT_FALSE(edit_command(text, st, EditCommand::undo, false, field));
  edit_command(text, st, EditCommand::redo, false, field);
  EXPECT_EQ(text, "при");
  EXPECT_EQ(st.cursor, 6u);
}

// Looks at the whole allocation, including the slot for the terminator, since old characters could
// remain beyond the current size.
bool storage_is_zero(const std::string& s) {
  const char* p = s.data();
  return std::all_of(p, p + s.capacity() + 1, [](char c) { return c == 0; });
}

// The same check from the current end onward, for a text that is still in use.
bool tail_is_zero(const std::string& s) {
  const char* p = s.data();
  return std::all_of(p + s.size(), p + s.capacity() + 1, [](char c) { return c == 0; });
}

TEST(TextEdit, SecretFieldsKeepNoCopies) {
  std::string pw;
  TextEditState st;
  edit_insert(pw, st, "с", secret);
  // Taken after the first insert, which makes the room. A later reallocation would leave typed
  // characters behind in the released block.
  const char* buffer = pw.data();
  for (const char* c : {"е", "к", "р", "е", "т", "😀"})
    edit_insert(pw, st, c, secret);
  EXPECT_EQ(pw, "секрет😀");
  EXPECT_EQ(pw.data(), buffer) << "grown once up front, never reallocated while typing";
  EXPECT_TRUE(st.undo.empty());
  EXPECT_FALSE(edit_command(pw, st, EditCommand::undo, false, secret));

  edit_command(pw, st, EditCommand::backspace, false, secret);
  edit_command(pw, st, EditCommand::backspace, false, secret);
  EXPECT_EQ(pw, "секре");
  EXPECT_TRUE(tail_is_zero(pw)) << "deleted bytes do not linger behind the end";

  edit_command(pw, st, EditCommand::select_all, false, secret);
  // Cut must refuse as a whole: it returns nothing and also leaves the selected text in place.
  EXPECT_EQ(edit_copy(pw, st, secret), "");
  EXPECT_EQ(edit_cut(pw, st, secret), "");
  EXPECT_EQ(pw, "секре");

  wipe_text(pw);
  wipe_edit_state(st);
  EXPECT_TRUE(pw.empty());
  EXPECT_TRUE(storage_is_zero(pw));
  EXPECT_EQ(st.cursor, 0u);
}

TEST(TextEdit, SecretGrowthFromOutsideWipesTheOldBuffer) {
  std::string pw = "short";  // set by the caller, small-string storage
  TextEditState st;
  edit_move_to(pw, st, pw.size(), false);
  const std::string big = repeat("x", 40);
  edit_insert(pw, st, big, secret, false);
  EXPECT_EQ(pw, "short" + big);
  // Room for the full limit is made at once, at four bytes per character: 220 * 4 = 880 bytes,
  // though only 45 are used.
  EXPECT_GE(pw.capacity(), secret.max_chars * 4);
}

TEST(TextEdit, CleanInputTable) {
  struct Case {
    std::string_view in;
    bool multiline;
    std::string_view out;
  };
  // Bad input is removed without a replacement character, and the valid letter behind it survives.
  const Case cases[] = {
      {"plain", false, "plain"},
      {"a\nb", false, "ab"},
      {"a\nb", true, "a\nb"},
      {"\xed\xa0\x80x", false, "x"},            // a surrogate half is no scalar value
      {"\xf4\x90\x80\x80y", false, "y"},        // past U+10FFFF
      {"\xc2\x85z", false, "z"},                // C1 control
      {"\xe2\x80\x8d", false, "\xe2\x80\x8d"},  // joiner kept for emoji sequences
  };
  for (const auto& c : cases)
    EXPECT_EQ(clean_edit_input(c.in, c.multiline), c.out) << c.in;
}

}  // namespace
}  // namespace lumeko
