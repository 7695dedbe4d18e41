// The games section's editing of its private copy of `Games` and of the
// manual game: the game editor's commit, the play, stop and remove buttons of
// the list and the profile switch. Nothing here reaches the live settings;
// the copy is committed when the settings are saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/games.h"

namespace lumeko {

struct GameEditor {
  std::uint64_t index = 0;  // the rule being changed; the rule count or more: a new game
  Rule rule;
};

// The games part of the settings window's working copy.
struct GamesEdit {
  Games games;
  std::optional<Activity> manual_game;  // none: automatic detection
  std::optional<GameEditor> game_editor;
  std::string notice;  // the settings window's notice line
};

inline constexpr std::string_view invalid_rule_text =
    "Укажите название и имя .exe без пути или оставьте второе поле пустым.";
inline constexpr std::string_view duplicate_rule_text = "Игра или файл уже есть в списке.";

// Turns the open editor into a rule: none on success (the editor closes), or
// the error text (the editor stays open with the input).
std::optional<std::string> commit_game_editor(GamesEdit& edit);

void open_new_game(GamesEdit& edit);
void open_game(GamesEdit& edit, std::size_t index);
// "Назад": closes the editor without changes.
void close_game_editor(GamesEdit& edit);
// The play button: shows the rule's game by hand and turns game activity on.
void play_game(GamesEdit& edit, std::size_t index);
// "Стоп": back to automatic detection.
void stop_game(GamesEdit& edit);
// Removes a rule; a manual game equal to its game is cleared.
void remove_game(GamesEdit& edit, std::size_t index);
// "Показывать игры в профиле": switching it off clears the manual game.
void set_show_games(GamesEdit& edit, bool on);
// A program picked in the file dialog: its file name becomes `exe`, and an
// empty title becomes the name without its extension (48 characters at most).
void apply_picked_program(GameEditor& editor, std::string_view path);

}  // namespace lumeko
