// The context menu of a chat-list row: restoring hidden messages, the unread
// mark, the chat's folder, its notifications and, for a person, blocking.
// Every entry but blocking changes the account's settings and saves them.
#include <imgui.h>

#include <algorithm>

#include "desktop/conversation/messages.h"
#include "desktop/sidebar/sidebar.h"
#include "gui/fonts.h"
#include "gui/paint.h"
#include "kit/icons.h"
#include "kit/text.h"
#include "kit/widget.h"
#include "net/wire.h"
#include "session/session.h"
#include "ui/ui.h"

namespace lumeko {

namespace {

// Builds a chat row's menu from the session's settings and hands a picked entry to a small helper
// that edits one settings container. The helpers take the session rather than any menu state, and
// the menu reads the settings afresh each time it is drawn, so a label follows the stored value on
// the next frame. Blocking goes another way: it queues a command on the connection, and its label
// follows the session's blocked list. One flag collects the picks and closes the popup at the end.
constexpr std::string_view kBuiltInFolders[] = {"Избранное", "Игры", "Работа", "Архив"};

template <class Set>
void toggle_in(Set& set, const std::string& room) {
  // The erase count doubles as the membership test: 1 means the room was present and is now gone,
  // 0 means it was absent and is inserted.
  if (!set.erase(room)) set.insert(room);
}

// A separator with 6 points of spacing.
void menu_separator() {
  ImGui::Dummy(ImVec2(0, 3));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 3));
}

}  // namespace

std::vector<std::string> folder_choices(const Settings& settings) {
  // The set removes duplicates and sorts by bytes, so the built-in names come out as Архив, Игры,
  // Избранное, Работа. A custom name is offered as long as some room is filed under it.
  std::set<std::string> names(std::begin(kBuiltInFolders), std::end(kBuiltInFolders));
  for (const auto& [room, folder] : settings.folders)
    names.insert(folder);
  return {names.begin(), names.end()};
}

void restore_hidden_posts(SessionState& session) {
  session.settings.hidden_posts.clear();
  (void)save_settings(session);
}

void toggle_marked(SessionState& session, const std::string& room) {
  toggle_in(session.settings.marked, room);
  (void)save_settings(session);
}

void set_chat_folder(SessionState& session, const std::string& room, const std::string& folder) {
  if (folder.empty()) {
    // No folder is stored as a missing entry, not as an empty name, which is what the menu and the
    // list filter look for.
    session.settings.folders.erase(room);
  } else {
    session.settings.folders[room] = folder;
  }
  (void)save_settings(session);
}

void toggle_silent(SessionState& session, const std::string& room) {
  toggle_in(session.settings.silent, room);
  (void)save_settings(session);
}

void send_block(SessionState& session, const std::string& name, bool on) {
  // The local blocked list is not touched here; a refused command leaves a notice instead.
  if (!send_command(session.connection.outgoing, {{"t", "block"}, {"name", name}, {"on", on}}))
    session.notice = std::string(kRequestFailedText);
}

void chat_context_menu(GuiContext& ctx, SessionState& session, const ChatTarget& chat) {
  Settings& settings = session.settings;
  bool chosen = false;
  if (!settings.hidden_posts.empty() && menu_row(ctx, "refresh", "Вернуть все скрытые")) {
    // This clears the hidden posts of the whole account, not just those of this chat.
    restore_hidden_posts(session);
    chosen = true;
  }
  const bool marked = settings.marked.count(chat.room) != 0;
  if (menu_row(ctx, "chat", marked ? "Снять отметку" : "Отметить непрочитанным")) {
    toggle_marked(session, chat.room);
    chosen = true;
  }
  menu_separator();
  ImGui::TextDisabled("%s", "Папка чата");
  const auto current = settings.folders.find(chat.room);
  // A copy, because set_chat_folder below may erase the entry behind `current` while the loop
  // still compares against the old folder.
  const std::string folder = current == settings.folders.end() ? std::string() : current->second;
  if (ImGui::Selectable(std::string(kNoFolder).c_str(), folder.empty())) {
    set_chat_folder(session, chat.room, {});
    chosen = true;
  }
  for (const std::string& name : folder_choices(settings)) {
    // The pushed ID keeps a custom folder apart from another entry with the same label.
    ImGui::PushID(name.c_str());
    note_toolkit_text(name);
    if (ImGui::Selectable(name.c_str(), folder == name)) {
      set_chat_folder(session, chat.room, name);
      chosen = true;
    }
    ImGui::PopID();
  }
  menu_separator();
  const bool silent = settings.silent.count(chat.room) != 0;
  if (ImGui::Button(silent ? "Включить уведомления" : "Отключить уведомления")) {
    toggle_silent(session, chat.room);
    chosen = true;
  }
  if (!chat.group) {
    menu_separator();
    const bool blocked = std::find(session.blocked.begin(), session.blocked.end(), chat.name) !=
                         session.blocked.end();
    if (ImGui::Button(blocked ? "Разблокировать" : "Заблокировать")) {
      send_block(session, chat.name, !blocked);
      chosen = true;
    }
  }
  // ImGui::Button does not close a popup by itself, so the flag does it once the remaining entries
  // have been laid out.
  if (chosen) ImGui::CloseCurrentPopup();
}

}  // namespace lumeko
