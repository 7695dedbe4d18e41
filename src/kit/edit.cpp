/*
 * Edits a caller-owned UTF-8 string through byte offsets held in a TextEditState. Insertion,
 * commands and cutting first pull the cursor and anchor back onto character boundaries, then save
 * the old text with remember() before touching it, and leave the cursor and anchor together where
 * the change ended. Undo and redo swap the current text with a snapshot, moving it from one stack
 * to the other. ICU finds the character boundaries, with a step by scalar values as the fallback.
 * For secret fields the history is skipped and storage is wiped as the text shrinks or moves.
 */
#include "kit/edit.h"

#include <sodium.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <tuple>

namespace lumeko {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t* out = nullptr) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  std::size_t len;
  char32_t cp;
  if (c < 0x80) {
    len = 1, cp = c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07;
  } else {
    // A continuation byte, 0xC0, 0xC1 or anything from 0xF5 up cannot start a sequence.
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. E0 80 AF decodes to
  // 0x2F, which belongs in one byte, so it is refused.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  if (out) *out = cp;
  return len;
}

// False at the end of the text, which is what stops the forward loops there.
bool is_continuation(std::string_view text, std::size_t pos) {
  return pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;
}

// A character break iterator over UTF-8 text (ICU reads the bytes in place).
class CharBreaks {
 public:
  // Each step runs only if the one before succeeded, so check ok() before asking for a boundary:
  // bi_ may be null. The text must outlive this object and stay unchanged, since ICU does not copy
  // it.
  explicit CharBreaks(std::string_view text) {
    UErrorCode err = U_ZERO_ERROR;
    ut_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
    if (U_SUCCESS(err)) bi_ = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &err);
    if (U_SUCCESS(err) && bi_) ubrk_setUText(bi_, ut_, &err);
    ok_ = U_SUCCESS(err) && bi_;
  }
  ~CharBreaks() {
    // The iterator reads through ut_, so it is closed first.
    if (bi_) ubrk_close(bi_);
    if (ut_) utext_close(ut_);
  }
  // A copy would close the same ICU handles a second time.
  CharBreaks(const CharBreaks&) = delete;
  CharBreaks& operator=(const CharBreaks&) = delete;

  bool ok() const { return ok_; }
  std::size_t following(std::size_t pos) {
    const int32_t r = ubrk_following(bi_, static_cast<int32_t>(pos));
    // Returning pos means no progress; callers take the larger of this and next_scalar() so that
    // their loops end.
    return r == UBRK_DONE ? pos : static_cast<std::size_t>(r);
  }
  std::size_t preceding(std::size_t pos) {
    const int32_t r = ubrk_preceding(bi_, static_cast<int32_t>(pos));
    return r == UBRK_DONE ? 0 : static_cast<std::size_t>(r);
  }
  bool is_boundary(std::size_t pos) { return ubrk_isBoundary(bi_, static_cast<int32_t>(pos)); }

 private:
  UText* ut_ = nullptr;
  UBreakIterator* bi_ = nullptr;
  bool ok_ = false;
};

// Scalar-by-scalar fallback when ICU cannot open an iterator.
std::size_t next_scalar(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  ++pos;
  while (is_continuation(text, pos))
    ++pos;
  return pos;
}
std::size_t prev_scalar(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  --pos;
  while (pos > 0 && is_continuation(text, pos))
    --pos;
  return pos;
}

std::size_t snap_to_boundary(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  // Leaves the middle of a multi-byte sequence first, so that ICU is asked about the start of a
  // scalar value.
  while (pos > 0 && is_continuation(text, pos))
    --pos;
  if (pos == 0 || pos == text.size()) return pos;
  CharBreaks breaks(text);
  // A position inside a cluster, such as between a letter and its combining accent, moves back to
  // the cluster's start.
  if (breaks.ok() && !breaks.is_boundary(pos)) return breaks.preceding(pos);
  return pos;
}

// Needs pos below the text's size. Comparing single bytes is enough, because bytes of multi-byte
// characters are 0x80 or higher.
bool is_space_at(std::string_view text, std::size_t pos) {
  return text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\t';
}

// Skips blanks first, then the word before them: in "foo bar  " from 9 it passes 7 and stops at 4.
std::size_t word_left(std::string_view text, std::size_t pos) {
  while (pos > 0 && is_space_at(text, prev_char_boundary(text, pos))) {
    pos = prev_char_boundary(text, pos);
  }
  while (pos > 0 && !is_space_at(text, prev_char_boundary(text, pos))) {
    pos = prev_char_boundary(text, pos);
  }
  return pos;
}

// The reverse order of word_left: the rest of the word, then the blanks, so it lands on the start
// of the next word. In "foo bar" from 0 it passes 3 and stops at 4.
std::size_t word_right(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !is_space_at(text, pos))
    pos = next_char_boundary(text, pos);
  while (pos < text.size() && is_space_at(text, pos))
    pos = next_char_boundary(text, pos);
  return pos;
}

std::size_t line_start(std::string_view text, std::size_t pos) {
  // The search starts one byte before the cursor, so a newline right at the cursor counts as the
  // end of this line. In "ab\ncd", position 2 gives 0 and position 3 stays at 3.
  const std::size_t nl = pos == 0 ? std::string_view::npos : text.rfind('\n', pos - 1);
  return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t line_end(std::string_view text, std::size_t pos) {
  const std::size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl;
}

// Zeros the unused bytes behind the end of a secret string.
void wipe_tail(std::string& text) {
  const std::size_t used = text.size() + 1;  // the terminating zero stays
  // The capacity leaves out the terminator, hence the extra one. With size 5 and capacity 15, the
  // 10 bytes from offset 6 are zeroed.
  const std::size_t total = text.capacity() + 1;
  if (total > used) sodium_memzero(text.data() + used, total - used);
}

// Makes room for `needed` bytes without letting the string reallocate on its
// own: a secret is copied to a fresh buffer and the old one wiped.
void reserve_secret(std::string& text, std::size_t needed, const TextEditLimits& limits) {
  // A scalar value takes at most four bytes, so the first growth normally covers the whole limit:
  // 220 characters ask for 896 bytes.
  const std::size_t want = std::max(needed, limits.max_chars * 4 + 16);
  if (want <= text.capacity()) return;
  std::string fresh;
  fresh.reserve(want);
  fresh.assign(text);
  // Wiped before the swap, so the buffer that `fresh` later frees holds zeros.
  wipe_text(text);
  text.swap(fresh);
}

void push_undo(std::vector<TextEditState::Snapshot>& stack, const std::string& text,
               const TextEditState& state) {
  // At the depth limit the oldest snapshot makes way for the new one.
  if (stack.size() >= edit_undo_depth) stack.erase(stack.begin());
  stack.push_back({text, state.cursor, state.anchor});
}

// Records the state before a change (never for secrets).
void remember(const std::string& text, TextEditState& state, const TextEditLimits& limits,
              bool typing) {
  if (limits.secret) return;
  // Within a run of typing, the snapshot taken at its first character stands for the whole run. A
  // move, deletion, paste or undo clears state.typing and so ends the run.
  if (!(typing && state.typing)) push_undo(state.undo, text, state);
  // A new change makes the undone states unreachable.
  state.redo.clear();
  state.typing = typing;
}

std::pair<std::size_t, std::size_t> selection(const TextEditState& state) {
  return {std::min(state.cursor, state.anchor), std::max(state.cursor, state.anchor)};
}

void erase_range(std::string& text, TextEditState& state, std::size_t from, std::size_t to,
                 const TextEditLimits& limits) {
  // Erasing shifts the rest down and leaves old bytes past the new end, which wipe_tail clears for
  // a secret.
  text.erase(from, to - from);
  if (limits.secret) wipe_tail(text);
  state.cursor = state.anchor = from;
}

}  // namespace

// Counts the bytes that start a sequence, so a two-byte letter adds 1.
std::size_t count_scalars(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    n += (c & 0xC0) != 0x80;
  return n;
}

std::string clean_edit_input(std::string_view input, bool multiline) {
  std::string out;
  // The output is at most as long as the input, so it does not reallocate while growing and leaves
  // no partial copy of a secret in a freed buffer.
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(input, i, &cp);
    if (len == 0) {
      // Only one byte is skipped, so reading resumes at the next valid start: E2 82 followed by
      // "A" drops two bytes and keeps the "A".
      ++i;
      continue;
    }
    if (cp == '\r') {
      // Steps over the "\r" here and the "\n" at the end of the loop, so the pair gives one line
      // break.
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
      cp = '\n';
    }
    if (cp == '\n') {
      if (multiline) out.push_back('\n');
    } else if (cp == '\t') {
      out.push_back(' ');
    } else if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)) {
      out.append(input.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::size_t next_char_boundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  CharBreaks breaks(text);
  if (!breaks.ok()) return next_scalar(text, pos);
  // ICU may report no further boundary; the maximum still moves at least one scalar value ahead,
  // which word_right relies on to finish.
  return std::max(breaks.following(pos), next_scalar(text, pos));
}

std::size_t prev_char_boundary(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  if (pos == 0) return 0;
  CharBreaks breaks(text);
  if (!breaks.ok()) return prev_scalar(text, pos);
  return breaks.preceding(pos);
}

// Uses one iterator for the whole text, where repeated calls of next_char_boundary would open one
// per character.
std::vector<std::size_t> char_boundaries(std::string_view text) {
  std::vector<std::size_t> out{0};
  if (text.empty()) return out;
  CharBreaks breaks(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = breaks.ok() ? std::max(breaks.following(pos), next_scalar(text, pos))
                                         : next_scalar(text, pos);
    out.push_back(next);
    pos = next;
  }
  return out;
}

void edit_sync(std::string_view text, TextEditState& state) {
  state.cursor = snap_to_boundary(text, state.cursor);
  state.anchor = snap_to_boundary(text, state.anchor);
}

void edit_move_to(std::string_view text, TextEditState& state, std::size_t offset, bool extend) {
  state.cursor = snap_to_boundary(text, offset);
  if (!extend) state.anchor = state.cursor;
  // Moving the cursor ends the typing run, so later typing gets its own undo step.
  state.typing = false;
}

bool has_selection(const TextEditState& state) {
  return state.cursor != state.anchor;
}

bool edit_insert(std::string& text, TextEditState& state, std::string_view input,
                 const TextEditLimits& limits, bool typed) {
  edit_sync(text, state);
  std::string clean = clean_edit_input(input, limits.multiline);
  // Wipes the cleaned copy of a secret on each way out, the early return included.
  struct Wipe {
    std::string& s;
    bool on;
    ~Wipe() {
      if (on) wipe_text(s);
    }
  } wipe{clean, limits.secret};
  const auto [from, to] = selection(state);
  // The selection is about to be replaced, so its characters do not count. With a limit of 220, a
  // text of 218 and 3 selected, 215 are kept and 5 fit.
  const std::size_t kept =
      count_scalars(text) - count_scalars(std::string_view(text).substr(from, to - from));
  // The text may already be over the limit; the test keeps the unsigned subtraction from wrapping.
  const std::size_t room = limits.max_chars > kept ? limits.max_chars - kept : 0;

  // The longest run of whole characters of the input that fits.
  std::size_t cut = 0, used = 0;
  if (!clean.empty() && room > 0) {
    CharBreaks breaks(clean);
    while (cut < clean.size()) {
      const std::size_t next = breaks.ok()
                                   ? std::max(breaks.following(cut), next_scalar(clean, cut))
                                   : next_scalar(clean, cut);
      const std::size_t n = count_scalars(std::string_view(clean).substr(cut, next - cut));
      // A cluster goes in whole or not at all: one of 3 scalar values is left out when 2 are free,
      // and so is everything after it.
      if (used + n > room) break;
      used += n;
      cut = next;
    }
  }
  if (cut == 0) return false;  // nothing fits: the text and the selection stay

  // Typing over a selection is recorded as a step of its own, so undo brings the selected text
  // back.
  remember(text, state, limits, typed && from == to);
  if (from != to) erase_range(text, state, from, to, limits);
  // Done before the insertion, so that insert() finds enough capacity and does not move the secret
  // itself.
  if (limits.secret) reserve_secret(text, text.size() + cut, limits);
  text.insert(from, clean, 0, cut);
  state.cursor = state.anchor = from + cut;
  return true;
}

bool edit_command(std::string& text, TextEditState& state, EditCommand command, bool extend,
                  const TextEditLimits& limits) {
  edit_sync(text, state);
  const auto move = [&](std::size_t to) {
    // Without Shift, a move collapses a selection onto its near side.
    if (!extend && has_selection(state) &&
        (command == EditCommand::left || command == EditCommand::right)) {
      const auto [a, b] = selection(state);
      to = command == EditCommand::left ? a : b;
    }
    state.cursor = to;
    if (!extend) state.anchor = to;
    state.typing = false;
    return false;
  };
  const auto remove = [&](std::size_t a, std::size_t b) {
    // A selection overrides the range worked out for the command, so Backspace and Delete both
    // remove just the selection.
    if (has_selection(state)) std::tie(a, b) = selection(state);
    // An empty range, such as Backspace at the start, leaves the text and the history alone.
    if (a == b) return false;
    remember(text, state, limits, false);
    erase_range(text, state, a, b, limits);
    return true;
  };
  const std::size_t c = state.cursor;
  switch (command) {
    case EditCommand::left:
      return move(prev_char_boundary(text, c));
    case EditCommand::right:
      return move(next_char_boundary(text, c));
    case EditCommand::word_left:
      return move(word_left(text, c));
    case EditCommand::word_right:
      return move(word_right(text, c));
    case EditCommand::line_start:
      return move(line_start(text, c));
    case EditCommand::line_end:
      return move(line_end(text, c));
    case EditCommand::text_start:
      return move(0);
    case EditCommand::text_end:
      return move(text.size());
    case EditCommand::backspace:
      return remove(prev_char_boundary(text, c), c);
    case EditCommand::delete_forward:
      return remove(c, next_char_boundary(text, c));
    case EditCommand::delete_word_back:
      return remove(word_left(text, c), c);
    case EditCommand::delete_word_forward:
      return remove(c, word_right(text, c));
    case EditCommand::select_all:
      state.anchor = 0;
      state.cursor = text.size();
      state.typing = false;
      return false;
    case EditCommand::undo:
    case EditCommand::redo: {
      // Undo and redo are the same exchange with the stacks in opposite roles: the current text
      // goes onto one and the newest snapshot comes off the other.
      auto& from = command == EditCommand::undo ? state.undo : state.redo;
      auto& to = command == EditCommand::undo ? state.redo : state.undo;
      if (limits.secret || from.empty()) return false;
      push_undo(to, text, state);
      TextEditState::Snapshot s = std::move(from.back());
      from.pop_back();
      text = std::move(s.text);
      state.cursor = std::min(s.cursor, text.size());
      state.anchor = std::min(s.anchor, text.size());
      state.typing = false;
      return true;
    }
  }
  return false;
}

std::string edit_copy(std::string_view text, const TextEditState& state,
                      const TextEditLimits& limits) {
  if (limits.secret) return {};
  const auto [a, b] = selection(state);
  // The state is const here and is not synced, so a selection reaching past a text shortened by
  // the caller gives an empty result.
  if (b > text.size()) return {};
  return std::string(text.substr(a, b - a));
}

std::string edit_cut(std::string& text, TextEditState& state, const TextEditLimits& limits) {
  edit_sync(text, state);
  std::string out = edit_copy(text, state, limits);
  // For a secret, edit_copy returns nothing, so the cut also leaves the text in place.
  if (!out.empty()) {
    remember(text, state, limits, false);
    const auto [a, b] = selection(state);
    erase_range(text, state, a, b, limits);
  }
  return out;
}

void wipe_text(std::string& text) {
  // Covers the capacity and the terminator, not just the current length, so remains of earlier,
  // longer contents go too. sodium_memzero is not optimised away as a plain memset may be.
  sodium_memzero(text.data(), text.capacity() + 1);
  text.clear();
}

void wipe_edit_state(TextEditState& state) {
  for (auto* stack : {&state.undo, &state.redo}) {
    // The texts are wiped before clear() frees their storage.
    for (auto& s : *stack)
      wipe_text(s.text);
    stack->clear();
  }
  state = TextEditState{};
}

}  // namespace lumeko
