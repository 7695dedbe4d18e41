// The games section's editing: the editor's commit table and the play, stop,
// remove and profile-switch logic that keeps the manual game consistent.
#include <gtest/gtest.h>

#include "session/game_editor.h"

namespace lumeko {
namespace {

// The editing functions change one GamesEdit in place: its rules, the open editor and the manual
// game. This helper fills in the rules alone, so each test starts with the editor closed and no
// manual game.
GamesEdit with_rules(std::vector<Rule> rules) {
  GamesEdit e;
  e.games.rules = std::move(rules);
  return e;
}

TEST(SessionGameEditor, CommitTable) {
  const std::vector<Rule> base = {
      {{"Dota 2", ""}, "dota2.exe"}, {{"Counter-Strike 2", ""}, "cs2.exe"}, {{"Ручная", ""}, ""}};
  struct Case {
    const char* what;
    // An index inside the list edits that rule in place; one at or past its end adds a rule on
    // top. With three base rules, 3 and 9 both mean a new game.
    std::uint64_t index;
    Rule rule;
    std::optional<std::string_view> error;
    // Left empty for refused cases, which compare the whole rule list with base instead.
    std::vector<std::string> titles_after;
  } cases[] = {
      {"new game on top",
       3,
       {{"  Apex  ", ""}, " r5apex.exe "},
       {},
       {"Apex", "Dota 2", "Counter-Strike 2", "Ручная"}},
      {"edit keeps position", 1, {{"CS", ""}, "cs2.exe"}, {}, {"Dota 2", "CS", "Ручная"}},
      {"title duplicate ignoring case", 9, {{"dota 2", ""}, "x.exe"}, duplicate_rule_text, {}},
      {"exe duplicate ignoring case", 9, {{"Другая", ""}, "CS2.exe"}, duplicate_rule_text, {}},
      {"two manual games",
       9,
       {{"Вторая ручная", ""}, ""},
       {},
       {"Вторая ручная", "Dota 2", "Counter-Strike 2", "Ручная"}},
      {"cyrillic title duplicate", 9, {{"РУЧНАЯ", ""}, ""}, duplicate_rule_text, {}},
      {"only spaces", 9, {{"   ", ""}, ""}, invalid_rule_text, {}},
      {"a path", 9, {{"Игра", ""}, "C:\\Games\\x.exe"}, invalid_rule_text, {}},
      {"not an exe", 9, {{"Игра", ""}, "game.ex"}, invalid_rule_text, {}},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so an accepted commit cannot affect the duplicate checks
    // of the next one.
    GamesEdit e = with_rules(base);
    e.game_editor = GameEditor{c.index, c.rule};
    // The edited rule is not its own duplicate: case two keeps cs2.exe and passes. Two manual
    // games may also stand side by side as long as their titles differ.
    const auto error = commit_game_editor(e);
    if (c.error) {
      EXPECT_EQ(error, std::string(*c.error)) << c.what;
      EXPECT_TRUE(e.game_editor) << c.what;  // stays open with the input
      EXPECT_EQ(e.games.rules, base) << c.what;
      continue;
    }
    EXPECT_EQ(error, std::nullopt) << c.what;
    EXPECT_FALSE(e.game_editor) << c.what;
    std::vector<std::string> titles;
    for (const Rule& r : e.games.rules)
      titles.push_back(r.game.title);
    EXPECT_EQ(titles, c.titles_after) << c.what;
  }
  GamesEdit none = with_rules(base);
  // Committing with no editor open changes nothing and is not an error.
  EXPECT_EQ(commit_game_editor(none), std::nullopt);
  EXPECT_EQ(none.games.rules, base);
}

TEST(SessionGameEditor, ManualGameStaysConsistent) {
  GamesEdit e = with_rules({{{"Dota 2", ""}, "dota2.exe"}, {{"Ручная", ""}, ""}});
  // Starts switched off so that the effect of play_game on the switch is visible.
  e.games.enabled = false;
  play_game(e, 1);
  EXPECT_TRUE(e.games.enabled);
  // The manual game is held as an Activity, not as a rule index, so edits and removals have to
  // keep it in step with its rule.
  EXPECT_EQ(e.manual_game, (Activity{"Ручная", ""}));

  // Editing the manual game keeps it manual under its new title.
  open_game(e, 1);
  e.game_editor->rule.game.title = "Ручная игра";
  EXPECT_EQ(commit_game_editor(e), std::nullopt);
  EXPECT_EQ(e.manual_game, (Activity{"Ручная игра", ""}));

  // Editing another game leaves it alone; removing another too.
  open_game(e, 0);
  e.game_editor->rule.game.title = "Dota";
  EXPECT_EQ(commit_game_editor(e), std::nullopt);
  // The manual rule moves from index 1 to 0 here, which is why the next removal also uses 0.
  remove_game(e, 0);
  EXPECT_EQ(e.manual_game, (Activity{"Ручная игра", ""}));

  // Removing the manual game's rule turns manual display off.
  remove_game(e, 0);
  EXPECT_FALSE(e.manual_game);
  EXPECT_TRUE(e.games.rules.empty());

  e = with_rules({{{"Dota 2", ""}, "dota2.exe"}});
  // A rule with a program can be played by hand as well.
  play_game(e, 0);
  stop_game(e);
  EXPECT_FALSE(e.manual_game);
  play_game(e, 0);
  set_show_games(e, false);  // switching game activity off clears it
  EXPECT_FALSE(e.manual_game);
  EXPECT_FALSE(e.games.enabled);
  play_game(e, 0);  // the play button turns it back on
  EXPECT_TRUE(e.games.enabled);
  EXPECT_TRUE(e.manual_game);
}

TEST(SessionGameEditor, OpenBackAndPickedProgram) {
  GamesEdit e = with_rules({{{"Dota 2", ""}, "dota2.exe"}});
  e.notice = "Ошибка";
  open_new_game(e);
  // One rule exists, so index 1 is just past the end and marks a new game.
  EXPECT_EQ(e.game_editor->index, 1u);
  EXPECT_TRUE(e.notice.empty());
  apply_picked_program(*e.game_editor, "C:\\Games\\Apex\\r5apex.exe");
  EXPECT_EQ(e.game_editor->rule.exe, "r5apex.exe");
  // The title was still blank, so it is taken from the file name without its extension.
  EXPECT_EQ(e.game_editor->rule.game.title, "r5apex");
  e.game_editor->rule.game.title = "Apex";
  // Forward slashes split a path too. The program is replaced, but a title already entered is
  // kept.
  apply_picked_program(*e.game_editor, "/home/u/games/Игра.exe");
  EXPECT_EQ(e.game_editor->rule.exe, "Игра.exe");
  EXPECT_EQ(e.game_editor->rule.game.title, "Apex");
  e.notice = "Ошибка";
  close_game_editor(e);
  EXPECT_FALSE(e.game_editor);
  EXPECT_TRUE(e.notice.empty());
  // Closing discards the input: the new game was not added.
  EXPECT_EQ(e.games.rules.size(), 1u);
}

}  // namespace
}  // namespace lumeko
