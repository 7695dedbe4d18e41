// The sidebar's, friends page's and home page's rules without a window: the
// width, the tabs, the chat-list filter and its empty line, folders, counters,
// previews and times, the chat menu's settings changes and the block request,
// the add-friend decisions, the friend order and the home card's geometry.
// The session is a real one over plain queues (tests/support/session_fixture.h).
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/sidebar/friends.h"
#include "desktop/sidebar/home.h"
#include "desktop/sidebar/sidebar.h"
#include "emoji/emoji.h"
#include "records/user_name.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

// The third field marks a group and the fourth an owned one. These values serve as keys into the
// room map and are compared with the open chat, so they must match what the fixture's messages
// create.
const ChatTarget kBob{"d:anna:bob", "bob", false, false};
const ChatTarget kCid{"d:anna:cid", "cid", false, false};
const ChatTarget kClub{"g:club", "club", true, false};

// Starts each test as anna with three rooms: bob online, cid offline and one group. The state
// lives in desktop after construction, so tests reach it through session() and use client for the
// queues and the clock.
class Sidebar : public ::testing::Test {
 protected:
  Sidebar() : client("anna", folder) {
    // The client's state is moved out here; reading client.state afterwards would not show the
    // session under test.
    desktop = new_desktop_state(std::move(client.state));
    feed(members_message(kBob.room, "bob", {member_value("anna"), member_value("bob")}));
    feed(members_message(kCid.room, "cid", {member_value("anna"), member_value("cid", {}, false)}));
    feed(members_message(kClub.room, "club", {member_value("anna"), member_value("bob")}));
    // Throws away whatever the setup sent, so that a test counting requests sees its own.
    client.take_sent();
  }
  // Pushes and polls in one go, so the message has been offered to the session by the time the
  // call returns.
  void feed(const nlohmann::json& message) {
    client.push(message);
    poll_server_messages(session(), std::nullopt);
  }
  SessionState& session() { return desktop.session_state; }
  Room& room(const ChatTarget& chat) { return session().rooms.at(chat); }
  // Sorted by name, so tests using it check which chats are shown and say nothing about their
  // order. shown_chats gives indices into room_list, not names.
  std::vector<std::string> shown_names() {
    std::vector<std::string> names;
    for (std::size_t i : shown_chats(desktop))
      names.push_back(session().room_list[i].name);
    std::sort(names.begin(), names.end());
    return names;
  }
  // The outgoing queue refuses everything from now on.
  void close_outgoing() { auto dropped = std::move(client.sent); }

  // The order of these fields matters: client is built from folder, and desktop from client's
  // state. Destruction runs backwards, so the folder outlives both.
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
};

// [SECTION] width

TEST(SidebarWidthRule, DefaultMaximumStoredAndNonFinite) {
  // A stored width that is not finite falls back to the default instead of being clamped: infinity
  // at 900 gives 312, not the maximum 364. At 1600 the default would be 0.3 x 1600 = 480 and is
  // held to 390. The maximum grows from 364 at 900 to 464 at 1000 and stays at 470 for the wider
  // cases.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float desktop;
    std::optional<float> stored;
    float width, maximum, default_width;
  } cases[] = {
      {900, std::nullopt, 312, 364, 312},  // 0.3 x 900 = 270, raised to 312
      {900, 400, 364, 364, 312},          {900, 100, 288, 364, 312},
      {1600, 500, 470, 470, 390},         {1000, 500, 464, 464, 312},
      {900, nan, 312, 364, 312},          {900, inf, 312, 364, 312},
      {900, -inf, 312, 364, 312},         {1200, std::nullopt, 360, 470, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.desktop << " stored " << (c.stored ? *c.stored : -1));
    const SidebarWidth rule = sidebar_width_rule(c.desktop, c.stored);
    EXPECT_FLOAT_EQ(rule.width, c.width);
    EXPECT_FLOAT_EQ(rule.maximum, c.maximum);
    EXPECT_FLOAT_EQ(rule.default_width, c.default_width);
  }
}

// The limits come from the rule for a 900 wide desktop: 288 to 364. NaN passes through comparisons
// unnoticed, so it has its own expectation, the default 312.
TEST(SidebarWidthRule, DraggedWidthIsRoundedAndClamped) {
  const SidebarWidth rule = sidebar_width_rule(900, std::nullopt);
  EXPECT_FLOAT_EQ(dragged_sidebar_width(300.6f, rule), 301);
  EXPECT_FLOAT_EQ(dragged_sidebar_width(100, rule), 288);
  EXPECT_FLOAT_EQ(dragged_sidebar_width(800, rule), 364);
  EXPECT_FLOAT_EQ(dragged_sidebar_width(std::numeric_limits<float>::quiet_NaN(), rule), 312);
}

// [SECTION] tabs and the list

TEST_F(Sidebar, TabsSwitchPagesEmptyTheFiltersAndCloseTheChatForChatTabsOnly) {
  open_chat(desktop, kBob);
  desktop.chat_filter = "bo";
  desktop.folder_filter = "Работа";
  desktop.unread_only = true;
  // Moves the clock away from its starting value, so that the page_switched_at check below proves
  // that select_tab stamped the time.
  client.clock->advance(std::chrono::seconds(3));
  select_tab(desktop, SidebarTab::friends);
  EXPECT_TRUE(desktop.friends_page);
  EXPECT_EQ(desktop.current_chat, kBob) << "the chat stays open behind the friends page";
  EXPECT_TRUE(desktop.chat_filter.empty());
  EXPECT_TRUE(desktop.folder_filter.empty());
  EXPECT_FALSE(desktop.unread_only);
  EXPECT_EQ(desktop.page_switched_at, session().now());
  // Unlike the friends tab, a chat tab drops the open chat, which is still bob at this point.
  select_tab(desktop, SidebarTab::direct);
  EXPECT_FALSE(desktop.friends_page);
  EXPECT_FALSE(desktop.current_chat) << "the chat tabs show the home page";
  select_tab(desktop, SidebarTab::groups);
  EXPECT_TRUE(desktop.groups_tab);
  EXPECT_EQ(selected_tab(desktop), SidebarTab::groups);
}

// The text is asked for directly, although the fixture's list has chats, so the rows test the
// choice between the lines alone. The first row sets both the unread filter and a search text, and
// the search has priority.
TEST_F(Sidebar, EmptyListLineNothingFoundWinsOverAllRead) {
  struct Case {
    bool groups, unread;
    const char* filter;
    std::string_view text;
  } cases[] = {
      {false, true, "zzz", "Ничего не найдено"},
      {false, true, "", "Всё прочитано"},
      {true, false, "", "Здесь появятся группы"},
      {false, false, "", "Здесь появятся ваши чаты"},
  };
  for (const Case& c : cases) {
    desktop.groups_tab = c.groups;
    desktop.unread_only = c.unread;
    desktop.chat_filter = c.filter;
    EXPECT_EQ(empty_list_text(desktop), c.text);
  }
  desktop.groups_tab = false;
  desktop.unread_only = true;
  desktop.chat_filter = "zzz";
  EXPECT_TRUE(shown_chats(desktop).empty());
}

TEST_F(Sidebar, SearchByUserNameAndByDisplayName) {
  // Gives bob a display name that shares no letters with his user name, so each row shows which of
  // the two was matched.
  room(kBob).cards["bob"].display = "Борис Строитель";
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"bob", "cid"}},   {"@", {"bob", "cid"}}, {"@ci", {"cid"}},
      {"CI", {"cid"}},        {"БОРИС", {"bob"}},  // any case, by the display name
      {"@борис", {}},                              // "@" asks for user names only
      {"строитель", {"bob"}}, {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    desktop.chat_filter = c.filter;
    EXPECT_EQ(shown_names(), c.names);
  }
}

TEST_F(Sidebar, ChatWithoutRoomIsSkipped) {
  // An entry in the chat list whose room is not in the room map. Code that looks the room up
  // without checking would fail on it.
  session().room_list.push_back({"d:anna:ghost", "ghost", false, false});
  EXPECT_EQ(shown_names(), (std::vector<std::string>{"bob", "cid"}));
  desktop.unread_only = true;
  // "gh" matches the ghost's name, so the entry is not ruled out by the text before its room is
  // needed; the unread filter needs the room as well.
  desktop.chat_filter = "gh";
  EXPECT_TRUE(shown_chats(desktop).empty());
}

TEST_F(Sidebar, UnreadFilterFoldersAndCounters) {
  // Bob's room is unread and also marked. Adding the two counts would give 4; the expected 3 shows
  // that rooms are counted, not reasons.
  room(kBob).unread = true;
  session().settings.marked = {kBob.room, kCid.room, kClub.room};
  EXPECT_EQ(count_marked_rooms(session().rooms, session().settings.marked), 3u)
      << "an unread and marked room counts once";
  EXPECT_EQ(count_marked_rooms_of_kind(session().rooms, session().settings.marked, false), 2u);
  EXPECT_EQ(unread_segment_label(2), "Непрочитанные · 2");
  EXPECT_EQ(unread_segment_label(0), "Непрочитанные");
  // Now each direct chat qualifies for a different reason, bob by his unread flag and cid by the
  // mark, and the unread filter must accept both.
  session().settings.marked = {kCid.room};
  desktop.unread_only = true;
  EXPECT_EQ(shown_names(), (std::vector<std::string>{"bob", "cid"}));
  desktop.unread_only = false;

  // Folders are stored per room, and each tab offers the names its own kind of chat uses: the
  // direct tab gets bob's folder but not the club's.
  session().settings.folders = {{kBob.room, "Работа"}, {kClub.room, "Игры"}};
  EXPECT_EQ(tab_folders(session(), false), (std::set<std::string>{"Работа"}));
  desktop.folder_filter = "Работа";
  EXPECT_EQ(shown_names(), (std::vector<std::string>{"bob"})) << "a chat without a folder hides";
  desktop.folder_filter = "Игры";  // used by a group only
  // A folder filter left on a tab where no chat has that folder would hide the whole list, so
  // pruning must clear it even though the group still uses the name.
  prune_folder_filter(desktop);
  EXPECT_EQ(desktop.folder_filter, "");
  desktop.folder_filter = "Работа";
  session().settings.folders.erase(kBob.room);
  prune_folder_filter(desktop);
  EXPECT_EQ(desktop.folder_filter, "") << "a folder no chat uses any more is dropped";
}

// The changes build on one another. An unread group lights the groups tab alone, a marked direct
// chat lights the direct tab without any unread post, and a waiting request lights the friends
// tab.
TEST_F(Sidebar, TabDots) {
  EXPECT_FALSE(tab_has_dot(session(), SidebarTab::direct));
  room(kClub).unread = true;
  EXPECT_FALSE(tab_has_dot(session(), SidebarTab::direct));
  EXPECT_TRUE(tab_has_dot(session(), SidebarTab::groups));
  session().settings.marked.insert(kCid.room);
  EXPECT_TRUE(tab_has_dot(session(), SidebarTab::direct));
  EXPECT_FALSE(tab_has_dot(session(), SidebarTab::friends));
  session().pending_request = FriendRequest{"dan", {}};
  EXPECT_TRUE(tab_has_dot(session(), SidebarTab::friends));
}

// [SECTION] previews

std::time_t local(int year, int month, int day, int hour, int minute) {
  // tm counts years from 1900 and months from 0. With tm_isdst at -1, mktime works out itself
  // whether summer time applies. The fields are read in the machine's own time zone, so the
  // expected clock texts do not depend on where the test runs.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string first_sticker_key() {
  // Looks for a sticker key of exactly four bytes, the same length as the standard emoji in the
  // preview test, so that length alone cannot tell the two apart. With no match the result is
  // empty, and the caller asserts on that.
  for (std::size_t c = 11; c <= 23; ++c)
    for (const EmojiRecord& r : category_records(emoji_catalog(), c))
      if (r.key.size() == 4) return std::string(r.key);
  return {};
}

TEST(ChatPostTime, TodayAsClockEarlierDaysAsDayAndMonth) {
  // Post times are in milliseconds while now is in seconds, hence the factor of 1000. The last
  // case is the same day and month one year earlier: it must not count as today, so the year has
  // to be compared too.
  const std::time_t now = local(2024, 3, 10, 18, 30);
  EXPECT_EQ(format_post_time(std::int64_t(local(2024, 3, 10, 9, 5)) * 1000, now), "09:05");
  EXPECT_EQ(format_post_time(std::int64_t(local(2024, 3, 7, 23, 59)) * 1000, now), "07.03");
  EXPECT_EQ(format_post_time(std::int64_t(local(2023, 3, 10, 9, 5)) * 1000, now), "10.03");
}

TEST_F(Sidebar, PreviewTexts) {
  const std::time_t now = local(2024, 3, 10, 18, 30);
  const std::int64_t today = std::int64_t(local(2024, 3, 10, 9, 5)) * 1000;
  const std::string sticker = first_sticker_key();
  ASSERT_FALSE(sticker.empty());
  const std::string standard = "\xF0\x9F\x98\x80";  // grinning face, 4 bytes
  ASSERT_TRUE(catalog_lookup(standard));
  struct Case {
    const char* what;
    ChatTarget chat;
    std::optional<std::string> text;  // none: no post
    bool voice, hidden;
    std::string preview;
  } cases[] = {
      {"no post, online", kBob, std::nullopt, false, false, "В сети"},
      {"no post, offline", kCid, std::nullopt, false, false, "Не в сети"},
      {"no post, group", kClub, std::nullopt, false, false, "Группа"},
      {"text", kBob, "привет", false, false, "привет"},
      {"hidden", kBob, "секрет", false, true, "В сети"},
      {"voice with a caption", kBob, "подпись", true, false, "Голосовое сообщение"},
      {"sticker", kBob, sticker, false, false, "Стикер"},
      {"standard emoji", kBob, standard, false, false, standard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Room& r = room(c.chat);
    // Several rows share bob's room, so the last post, the page and the hidden set are cleared
    // before each one; otherwise the previous row's post would leak into the next.
    r.last_post.reset();
    r.page.clear();
    session().settings.hidden_posts.clear();
    if (c.text) {
      Post post;
      post.mid = "m1";
      post.text = *c.text;
      post.time = today;
      if (c.voice) post.voice_ms = 3000;
      r.last_post = post;
      if (c.hidden) session().settings.hidden_posts.insert("m1");
    }
    const ChatPreview preview = chat_preview(session(), c.chat, now);
    EXPECT_EQ(preview.text, c.preview);
    EXPECT_EQ(preview.time.has_value(), c.text.has_value()) << "hidden posts keep their time";
    if (c.text) {
      EXPECT_EQ(*preview.time, "09:05");
    }
  }
  // No room was fed for this chat, so the answer has to come from the target's own flags;
  // ownership replaces the plain group line.
  ChatTarget owned{"g:mine", "mine", true, true};
  EXPECT_EQ(presence_line(session(), owned), "Владелец");
}

// [SECTION] chat menu

TEST_F(Sidebar, FolderChoicesAndMenuChangesAreSaved) {
  // Four names are offered even when no chat has a folder. A name in use joins them in sorted
  // place, so the new one lands second, and it disappears again when its last chat leaves it.
  EXPECT_EQ(folder_choices(session().settings),
            (std::vector<std::string>{"Архив", "Игры", "Избранное", "Работа"}));
  set_chat_folder(session(), kBob.room, "Дом");
  EXPECT_EQ(folder_choices(session().settings),
            (std::vector<std::string>{"Архив", "Дом", "Игры", "Избранное", "Работа"}))
      << "a folder in use is offered for every chat";
  set_chat_folder(session(), kBob.room, "");
  EXPECT_FALSE(session().settings.folders.count(kBob.room)) << "no folder removes the entry";
  EXPECT_EQ(folder_choices(session().settings).size(), 4u);

  toggle_marked(session(), kCid.room);
  toggle_silent(session(), kCid.room);
  session().settings.hidden_posts = {"m1", "m2"};
  restore_hidden_posts(session());
  // Reads the settings back from disk, which shows that the changes reached the file and not just
  // memory. The lambda closes the stream before the text is parsed.
  Result<Settings> stored = read_settings([&] {
    std::ifstream in(session().settings_path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }());
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->marked, std::set<std::string>{kCid.room});
  EXPECT_EQ(stored->silent, std::set<std::string>{kCid.room});
  EXPECT_TRUE(stored->hidden_posts.empty());
  // The second toggle undoes the first, leaving the set empty.
  toggle_marked(session(), kCid.room);
  EXPECT_TRUE(session().settings.marked.empty());
}

// Blocking and unblocking use the same request and differ in the "on" field. With the queue open
// no notice may appear; once it is closed, the refused request must be reported through the
// session's notice.
TEST_F(Sidebar, BlockRequestAndItsFailure) {
  send_block(session(), "bob", true);
  const auto sent = client.take_sent_of("block");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (nlohmann::json{{"t", "block"}, {"name", "bob"}, {"on", true}}));
  EXPECT_FALSE(session().notice);
  close_outgoing();
  send_block(session(), "bob", false);
  EXPECT_EQ(session().notice, std::string(kRequestFailedText));
}

// [SECTION] friends

TEST_F(Sidebar, FriendOrderOnlineFirstThenByteOrder) {
  // Here the friend's name comes first in the room id, unlike the other direct rooms, so the list
  // must not rely on where the name stands in it.
  feed(
      members_message("d:amy:anna", "amy", {member_value("anna"), member_value("amy", {}, false)}));
  feed(members_message("d:anna:zed", "zed", {member_value("anna"), member_value("zed")}));
  feed(members_message("d:anna:bo", "bo", {member_value("anna"), member_value("bo")}));
  feed(members_message("d:anna:mallory", "mallory",
                       {member_value("anna"), member_value("mallory")}));
  // Mallory is online and would sort between bob and zed; the restriction is what keeps her out of
  // the expected list.
  session().rooms.at({"d:anna:mallory", "mallory", false, false}).restricted = true;
  std::vector<std::string> order;
  for (const FriendEntry& e : friend_entries(session()))
    order.push_back(e.chat.name + (e.online ? "+" : "-"));
  // The plus group comes first, and names are ordered within each group; "bo" precedes "bob"
  // because a prefix sorts first. The club is left out as a group.
  EXPECT_EQ(order, (std::vector<std::string>{"bo+", "bob+", "zed+", "amy-", "cid-"}));
}

TEST_F(Sidebar, AddFriendDecisions) {
  // With dan's request waiting, typing his name must accept it with an "answer" instead of sending
  // a new "find".
  session().pending_request = FriendRequest{"dan", {}};
  struct Case {
    const char* typed;
    AddFriend outcome;
    const char* sent;  // the request type sent, or ""
    bool emptied;
  } cases[] = {
      {"ab", AddFriend::invalid, "", false},         {"@Anna", AddFriend::own_name, "", false},
      {"@BOB", AddFriend::opened_chat, "", true},    {"Cid", AddFriend::opened_chat, "", true},
      {"@dan", AddFriend::accepted, "answer", true}, {"eve", AddFriend::sent, "find", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Set again for each row because opening a chat leaves the friends page.
    desktop.friends_page = true;
    desktop.friend_name = c.typed;
    desktop.toast.reset();
    EXPECT_EQ(add_friend(desktop), c.outcome);
    EXPECT_EQ(desktop.friend_name.empty(), c.emptied);
    // Opening a chat asks for its history; only the friend requests count here.
    auto sent = client.take_sent();
    std::erase_if(sent,
                  [](const nlohmann::json& m) { return m["t"] != "find" && m["t"] != "answer"; });
    if (*c.sent) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0]["t"], c.sent);
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
  // The table checked outcomes; these repeat three of them for what the user sees: the toast for a
  // refused name, and the opened chat in place of the friends page.
  desktop.friend_name = "ab";
  (void)add_friend(desktop);
  EXPECT_EQ(desktop.toast->message, kUserNameRule);
  desktop.friend_name = "anna";
  (void)add_friend(desktop);
  EXPECT_EQ(desktop.toast->message, "Это ваше имя");
  desktop.friend_name = "bob";
  (void)add_friend(desktop);
  EXPECT_EQ(desktop.current_chat, kBob);
  EXPECT_FALSE(desktop.friends_page);

  // From here a valid name reaches the sending step and fails there, a different outcome from an
  // invalid name.
  close_outgoing();
  desktop.friend_name = "@frank";
  EXPECT_EQ(add_friend(desktop), AddFriend::not_sent);
  EXPECT_EQ(desktop.toast->message, kRequestFailedText);
  EXPECT_EQ(desktop.friend_name, "@frank") << "the field keeps what was typed";
}

TEST(FriendPresence, LineAlwaysStartsWithTheHandle) {
  // The card's mood is used for a friend who is online; offline, the same card changes nothing. A
  // null card is accepted in both states.
  Card dnd;
  dnd.mood = "Не беспокоить";
  EXPECT_EQ(friend_presence_text("amy", nullptr, false), "@amy  ·  Не в сети");
  EXPECT_EQ(friend_presence_text("amy", &dnd, false), "@amy  ·  Не в сети");
  EXPECT_EQ(friend_presence_text("amy", &dnd, true), "@amy  ·  Не беспокоить");
  EXPECT_EQ(friend_presence_text("amy", nullptr, true), "@amy  ·  В сети");
}

// [SECTION] home page

TEST(HomeGeometry, CardWidthAndMascotHeight) {
  struct Case {
    float width, card_width;
  } cases[] = {{400, 370}, {499, 469}, {800, 469}, {300, 270}};
  // The pane starts at x = 100, so a centre computed from the width alone would fail. The card
  // leaves 30 of the width free and stops at 469: 400 gives 370, 499 just reaches 469, and 800
  // stays there.
  for (const Case& c : cases) {
    const HomeGeometry g = home_geometry({100, 0, 100 + c.width, 700}, 100);
    EXPECT_FLOAT_EQ(g.card.width(), c.card_width) << c.width;
    EXPECT_FLOAT_EQ(g.cx, 100 + c.width / 2);
    // Half of the height 700, less 91. The card hangs from this value, from 103 to 295 below it,
    // so it is 192 high at each width.
    EXPECT_FLOAT_EQ(g.a, 350 - 91);
    EXPECT_FLOAT_EQ(g.card.top, g.a + 103);
    EXPECT_FLOAT_EQ(g.card.bottom, g.a + 295);
  }
  // Here the height sets the scale: 300 / 385 = 0.779, and (1.2 - 0.779) * 85 = 35.8. The second
  // check states that number outright, so a slip repeated in the formula would still show.
  const HomeGeometry tall = home_geometry({0, 0, 800, 300}, 150);
  EXPECT_NEAR(tall.fox_y - tall.a, (1.2f - 300.0f / 385) * 85, 1e-4);
  EXPECT_NEAR(tall.fox_y - tall.a, 35.8f, 0.05f);
  const HomeGeometry small = home_geometry({0, 0, 800, 700}, 10);  // 0.72 wins
  EXPECT_NEAR(small.fox_y - small.a, (1.2f - 0.72f) * 85, 1e-4);
}

}  // namespace
}  // namespace lumeko
