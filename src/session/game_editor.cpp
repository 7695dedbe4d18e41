/*
 * Edits a working copy of the game rules and the manually chosen game. Opening a rule copies it
 * into an editor together with its index, and an index at or past the end of the list stands for a
 * new game. Committing trims and validates that copy, checks it for duplicates, and then either
 * replaces the rule or inserts a new one, closing the editor on success. The manual game is a copy
 * compared by value, so changing or removing a rule has to update it as well.
 */
#include "session/game_editor.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <filesystem>

#include "os/processes.h"
#include "records/text.h"
#include "session/activity.h"

namespace lumeko {

namespace {

constexpr std::size_t max_title_chars = 48;

bool is_blank(char32_t v) {
  return v == U' ' || (v >= U'\t' && v <= U'\r') || v == 0x85 || v == 0xA0 || v == 0x1680 ||
         (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F ||
         v == 0x3000;
}

// Removes blanks, Unicode ones included, from both ends. UTF-8 is read forward, so the end is
// found by remembering where the last non-blank character stopped: "  a b " gives begin 2 and
// last_end 5, hence "a b".
std::string trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const Utf8Char c = utf8_char_at(text, begin);
    if (c.bytes == 0 || !is_blank(c.value)) break;
    begin += c.bytes;
  }
  // Walk forward to find the last non-blank character's end.
  std::size_t last_end = begin;
  for (std::size_t at = begin; at < end;) {
    const Utf8Char c = utf8_char_at(text, at);
    // A zero-length character would never advance the loop, so the rest of the text is kept as it
    // is.
    if (c.bytes == 0) return std::string(text.substr(begin));
    at += c.bytes;
    if (!is_blank(c.value)) last_end = at;
  }
  return std::string(text.substr(begin, last_end - begin));
}

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> commit_game_editor(GamesEdit& edit) {
  if (!edit.game_editor) return std::nullopt;
  const GameEditor& editor = *edit.game_editor;
  // The work is done on a copy, so an error leaves the editor with the input exactly as typed.
  Rule rule = editor.rule;
  rule.game.title = trimmed(rule.game.title);
  rule.exe = trimmed(rule.exe);
  if (!is_valid_rule(rule)) return std::string(invalid_rule_text);
  std::vector<Rule>& rules = edit.games.rules;
  const std::string title = lower(rule.game.title);
  const std::string exe = lower(rule.exe);
  for (std::size_t i = 0; i < rules.size(); ++i) {
    // The rule being edited must not count as its own duplicate. For a new game the index matches
    // no rule, so all are compared.
    if (i == editor.index) continue;
    // Titles and file names are compared in lower case. An empty file name is exempt, so several
    // rules may go without one.
    if (lower(rules[i].game.title) == title || (!exe.empty() && lower(rules[i].exe) == exe))
      return std::string(duplicate_rule_text);
  }
  if (editor.index < rules.size()) {
    Rule& old = rules[editor.index];
    // A manual game taken from this rule follows the edit. The comparison has to come before `old`
    // is overwritten.
    if (edit.manual_game && *edit.manual_game == old.game) edit.manual_game = rule.game;
    old = std::move(rule);
  } else {
    // A new game goes to the front, which moves the index of each existing rule up by one.
    rules.insert(rules.begin(), std::move(rule));
  }
  edit.game_editor.reset();
  return std::nullopt;
}

void open_new_game(GamesEdit& edit) {
  edit.game_editor = GameEditor{edit.games.rules.size(), Rule{}};
  edit.notice.clear();
}

void open_game(GamesEdit& edit, std::size_t index) {
  if (index >= edit.games.rules.size()) return;
  edit.game_editor = GameEditor{index, edit.games.rules[index]};
  edit.notice.clear();
}

void close_game_editor(GamesEdit& edit) {
  edit.game_editor.reset();
  edit.notice.clear();
}

void play_game(GamesEdit& edit, std::size_t index) {
  if (index >= edit.games.rules.size()) return;
  edit.games.enabled = true;
  edit.manual_game = edit.games.rules[index].game;
}

void stop_game(GamesEdit& edit) {
  edit.manual_game.reset();
}

void remove_game(GamesEdit& edit, std::size_t index) {
  std::vector<Rule>& rules = edit.games.rules;
  if (index >= rules.size()) return;
  // Compared before the erase, while the index still refers to the rule being removed.
  if (edit.manual_game && *edit.manual_game == rules[index].game) edit.manual_game.reset();
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
}

void set_show_games(GamesEdit& edit, bool on) {
  // Just the change from on to off clears the manual game; repeating "off" leaves it alone.
  if (edit.games.enabled && !on) edit.manual_game.reset();
  edit.games.enabled = on;
}

void apply_picked_program(GameEditor& editor, std::string_view path) {
  const std::string name(os::final_component(path));
  editor.rule.exe = name;
  // A title already typed is kept; one made of blanks counts as empty. For "setup.v2.exe" the stem
  // is "setup.v2", as just the last extension is dropped.
  if (!trimmed(editor.rule.game.title).empty()) return;
  const std::string stem = std::filesystem::path(name).stem().string();
  editor.rule.game.title = first_chars(stem, max_title_chars);
}

}  // namespace lumeko
