// Rooms, members, posts, read marks and history pages.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;
using nlohmann::json;

// Drives a TestClient with server messages and checks the room state that results: keys and list
// order, pages, last posts, unread and read marks, edits, deletions, friend requests and account
// notices. Each Rooms test starts with a direct chat with bob and the group g:team, and the
// messages sent during setup are discarded, so later checks see only what the test caused. Single
// messages go through apply. History answers are pushed as a sequence of reset, posts and loaded,
// then handled together by poll_server_messages, and the request number ties them to the request
// they answer.
class Rooms : public ::testing::Test {
 protected:
  void SetUp() override {
    ann.apply(members_message("d:ann:bob", "bob", {member_value("ann"), member_value("bob")}));
    ann.apply(members_message("g:team", "team",
                              {member_value("ann"), member_value("bob"), member_value("cid")},
                              {"general", "news"}));
    ann.take_sent();
  }
  // Looks the key up afresh on each call, because the key carries the own flag and changes with
  // ownership. The room must exist, since the result is dereferenced without a check.
  ChatTarget team() const { return *find_room_key(ann.state, "g:team"); }
  ChatTarget bob() const { return *find_room_key(ann.state, "d:ann:bob"); }
  Room& room(const ChatTarget& key) { return ann.state.rooms.at(key); }
  std::vector<std::string> page_mids(const Room& r) {
    std::vector<std::string> out;
    for (const Post& p : r.page)
      out.push_back(p.mid);
    return out;
  }
  // A history answer of `count` posts for the room's pending request.
  void answer_history(const ChatTarget& key, int count, std::uint64_t ch = 0,
                      json seen = json::object()) {
    // Takes the number of the latest request, so the answer counts as current; request_history has
    // to be called first.
    const auto n = room(key).history_counter;
    // Posts between reset and loaded with this number belong to the page being built, not to the
    // live stream.
    ann.push({{"t", "reset"}, {"room", key.room}, {"request", n}});
    for (int i = 0; i < count; ++i)
      ann.push(chat_message(key.room, "bob", "h" + std::to_string(i), i + 1,
                            "old " + std::to_string(i), ch));
    ann.push(
        {{"t", "loaded"}, {"room", key.room}, {"request", n}, {"older", true}, {"seen", seen}});
    poll_server_messages(ann.state, std::nullopt);
  }

  TempFolder folder;
  TestClient ann{"ann", folder};
};

TEST_F(Rooms, RoomKeysAndListOrder) {
  // The two names are put in order inside the id, so both sides of a chat arrive at the same room
  // whoever is named first.
  EXPECT_EQ(direct_room_id("bob", "ann"), "d:ann:bob");
  EXPECT_EQ(direct_room_id("ann", "bob"), "d:ann:bob");
  ASSERT_EQ(ann.state.room_list.size(), 2u);
  EXPECT_EQ(ann.state.room_list[0].room, "d:ann:bob");
  EXPECT_TRUE(team().group);
  EXPECT_FALSE(bob().group);
  // Own posts move the room to the front as well.
  ann.apply(chat_message("g:team", "ann", "o1", 1, "моё"));
  EXPECT_EQ(ann.state.room_list[0].room, "g:team");
  ann.apply(members_message("g:teamx", "teamx", {member_value("ann")}));
  // A new room without posts joins at the end; only a post moves a room to the front here.
  EXPECT_EQ(ann.state.room_list.back().room, "g:teamx");
  // The ordered list and the map describe the same rooms, so their sizes must agree after each
  // change.
  EXPECT_EQ(ann.state.room_list.size(), ann.state.rooms.size());
}

TEST_F(Rooms, OwnershipChangeKeepsOneEntryWithItsState) {
  ann.apply(chat_message("g:team", "bob", "m1", 1, "привет"));
  room(team()).draft = "черновик";
  json message = members_message("g:team", "team", {member_value("ann"), member_value("bob")});
  // Ownership is part of the room key, so this message changes the key of an existing room. The
  // room has to move to the new key with its draft and page, and the old entry must leave both the
  // list and the map.
  message["owner"] = "ann";
  ann.apply(message);
  ASSERT_EQ(ann.state.room_list.size(), 2u);
  EXPECT_EQ(ann.state.rooms.size(), 2u);
  // The key is read again here because the one used before the message had own false and would no
  // longer be found.
  const ChatTarget key = team();
  EXPECT_TRUE(key.own);
  EXPECT_EQ(room(key).draft, "черновик");
  EXPECT_EQ(room(key).page.size(), 1u);
  EXPECT_TRUE(room(key).manager);
  // Removal then a fresh list works as before.
  ann.apply({{"t", "removed"}, {"room", "g:team"}});
  EXPECT_FALSE(find_room_key(ann.state, "g:team"));
  ann.apply(members_message("g:team", "team", {member_value("ann")}));
  EXPECT_EQ(ann.state.room_list.size(), 2u);
  // The room made after the removal takes its ownership from the new members message; the earlier
  // own flag does not survive.
  EXPECT_FALSE(team().own);
}

TEST_F(Rooms, LivePostsFollowThePageRules) {
  // Posts p0 to p99 fill the page to its limit of 100 without dropping one, so older stays false.
  // The next post pushes p0 out at the front, and older becomes true because an earlier post is
  // now missing from the page.
  for (int i = 0; i < 100; ++i)
    ann.apply(chat_message("g:team", "bob", "p" + std::to_string(i), i + 1, "x"));
  EXPECT_EQ(room(team()).page.size(), 100u);
  EXPECT_FALSE(room(team()).older);
  ann.apply(chat_message("g:team", "bob", "p100", 101, "x"));
  EXPECT_EQ(room(team()).page.size(), 100u);
  EXPECT_TRUE(room(team()).older);
  EXPECT_EQ(room(team()).page.front().mid, "p1");
  // Another channel: last post and unread marks, not the page.
  ann.apply(chat_message("g:team", "bob", "n1", 1, "новость", 1));
  // A post for channel 1 must not enter the page of channel 0, although it replaces the room's
  // last post.
  EXPECT_EQ(room(team()).page.back().mid, "p100");
  EXPECT_EQ(room(team()).last_post->mid, "n1");
  EXPECT_TRUE(room(team()).unread_channels.contains(1));
}

TEST_F(Rooms, UnreadMarksDependOnWhatIsLookedAt) {
  struct Case {
    std::string name;
    std::optional<ChatTarget> looked_at;
    std::string sender;
    std::int64_t seq;
    bool unread;
  };
  // Looking at the room suppresses the mark only for a post with sequence 0. A post with sequence
  // 7 is marked even there, and the mark goes when send_seen runs. Own posts are not marked in
  // either place.
  const std::vector<Case> cases = {
      {"nothing looked at", std::nullopt, "bob", 0, true},
      {"this room, sequence 0", bob(), "bob", 0, false},
      {"this room, sequence 7", bob(), "bob", 7, true},
      {"another room", team(), "bob", 0, true},
      {"own post", std::nullopt, "ann", 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one room, so a mark left by the previous case would otherwise be taken for
    // the result of this one.
    room(bob()).unread_channels.clear();
    room(bob()).unread = false;
    ann.apply(chat_message("d:ann:bob", c.sender, "u", c.seq, "x"), c.looked_at);
    EXPECT_EQ(room(bob()).unread, c.unread);
  }
}

TEST_F(Rooms, AlertsAndSounds) {
  ann.apply(chat_message("d:ann:bob", "bob", "a1", 1, "x"));
  EXPECT_EQ(ann.state.last_notification, bob());
  EXPECT_EQ(ann.audio->played.back(), SoundKind::message);
  // Cleared so that the next check shows whether the post in the silenced room raised a
  // notification of its own.
  ann.state.last_notification.reset();
  ann.state.settings.silent.insert("d:ann:bob");
  ann.apply(chat_message("d:ann:bob", "bob", "a2", 2, "x"));
  EXPECT_FALSE(ann.state.last_notification);
  ann.apply(chat_message("d:ann:bob", "ann", "a3", 3, "x"));
  // An own post plays the sending sound even though the room is silenced.
  EXPECT_EQ(ann.audio->played.back(), SoundKind::sending);
}

TEST_F(Rooms, ReplyQuotesAreFilledFromTheLocalCopy) {
  const std::string long_text(300, 'q');
  ann.apply(chat_message("g:team", "bob", "m1", 1, long_text));
  json reply = chat_message("g:team", "cid", "m2", 2, "ответ");
  // The quoted text in the message differs from m1, which shows where the quote comes from: the
  // local post is used, cut from 300 characters to 140.
  reply["reply"] = {{"mid", "m1"}, {"name", "bob"}, {"text", "подмена"}};
  ann.apply(reply);
  EXPECT_EQ(room(team()).page.back().reply->text, std::string(140, 'q'));
  // No local post has the mid zz, so there is no copy to quote from and the text has to end up
  // empty.
  json unknown = chat_message("g:team", "cid", "m3", 3, "ответ");
  unknown["reply"] = {{"mid", "zz"}, {"name", "bob"}, {"text", "как было"}};
  ann.apply(unknown);
  EXPECT_EQ(room(team()).page.back().reply->text, "");  // the relayed text is not shown
}

TEST_F(Rooms, HistoryPagesCommitOnlyTheCurrentRequest) {
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "", std::nullopt, 0));
  // The answer holds 120 posts but a page takes 100. Here the first 100 stay, h0 to h99, whereas
  // live posts beyond the limit push out the front.
  answer_history(team(), 120);
  Room& r = room(team());
  EXPECT_EQ(r.page.size(), 100u);
  EXPECT_EQ(r.page.front().mid, "h0");
  EXPECT_EQ(r.page.back().mid, "h99");
  EXPECT_TRUE(r.older);
  EXPECT_FALSE(r.history_pending);
  EXPECT_TRUE(r.page_loaded);
  // The room had no last post before, so the end of the committed page supplies it.
  EXPECT_EQ(r.last_post->mid, "h99");
  EXPECT_FALSE(r.unread);  // history never marks unread

  // An answer to an older request leaves the page and the pending flag.
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "before", std::nullopt, 0));
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "before", std::nullopt, 0));
  // Each request raises the counter by one, so this is the number of the first of the two
  // requests, which the second has replaced.
  const auto stale = r.history_counter - 1;
  ann.push({{"t", "reset"}, {"room", "g:team"}, {"request", stale}});
  ann.push(chat_message("g:team", "bob", "stale", 1, "x"));
  ann.push({{"t", "loaded"}, {"room", "g:team"}, {"request", stale}});
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_EQ(r.page.back().mid, "h99");
  EXPECT_TRUE(r.history_pending);
  // The stale reset must not leave a page under construction, or later posts could be gathered
  // into it.
  EXPECT_FALSE(r.staging_request);
}

TEST_F(Rooms, LivePostOfAnotherChannelDuringHistoryStaysLive) {
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "", std::nullopt, 0));
  const auto n = room(team()).history_counter;
  ann.push({{"t", "reset"}, {"room", "g:team"}, {"request", n}});
  ann.push(chat_message("g:team", "bob", "h1", 1, "old"));
  // Arrives between reset and loaded, but for channel 1 while the requested page is for channel 0.
  // The channel tells it apart from the history posts, so it is handled as live and sets the
  // unread mark and the last post.
  ann.push(chat_message("g:team", "cid", "live", 9, "новое", 1));
  ann.push({{"t", "loaded"}, {"room", "g:team"}, {"request", n}});
  poll_server_messages(ann.state, std::nullopt);
  Room& r = room(team());
  ASSERT_EQ(r.page.size(), 1u);
  EXPECT_EQ(r.page[0].mid, "h1");
  EXPECT_TRUE(r.unread_channels.contains(1));
  EXPECT_EQ(r.last_post->mid, "live");
}

// A page answered after the user moved on is still a page: its posts never
// count as live (no last post, unread mark, sound or notification), whether
// they are kept (the current request) or dropped (a stale one).
TEST(History, PageAnsweredAfterTheUserMovedOnIsNeverLive) {
  struct Case {
    const char* name;
    bool switch_channel;
    bool ask_again;
    std::vector<std::string> page;  // afterwards
  };
  const Case cases[] = {
      {"switched channel", true, false, {"h0", "h1", "h2"}},
      {"switched channel and asked again", true, true, {}},
      {"asked again", false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    TestClient ann{"ann", folder};
    ann.apply(members_message("g:team", "team", {member_value("ann"), member_value("bob")},
                              {"general", "news"}));
    const ChatTarget team = *find_room_key(ann.state, "g:team");
    Room& r = ann.state.rooms.at(team);
    // Gives the room a last post with sequence 50, above the page's sequences 1 to 3, so a page
    // post that replaced it would show.
    ann.apply(chat_message("g:team", "bob", "live0", 50, "до истории"));
    // The live post has left a sound, a notification and unread marks; all are cleared so that
    // anything found later must come from the page.
    ann.audio->played.clear();
    ann.state.last_notification.reset();
    r.unread_channels.clear();
    r.unread = false;

    ASSERT_TRUE(request_history(ann.state, team, "", false, "", std::nullopt, 0));
    // Saved before a possible second request raises the counter. The answer below uses this
    // number, so it is current without a second request and stale with one.
    const auto asked = r.history_counter;
    // Switching after the request means the page posts carry channel 0 while the room shows
    // channel 1. Comparing them with the shown channel alone would wrongly make them live.
    if (c.switch_channel) r.channel = 1;
    if (c.ask_again) {
      ASSERT_TRUE(request_history(ann.state, team, "", false, "", std::nullopt, 0));
    }
    ann.push({{"t", "reset"}, {"room", "g:team"}, {"request", asked}});
    for (int i = 0; i < 3; ++i)
      ann.push(chat_message("g:team", "bob", "h" + std::to_string(i), i + 1, "old", 0));
    ann.push({{"t", "loaded"}, {"room", "g:team"}, {"request", asked}});
    poll_server_messages(ann.state, std::nullopt);

    EXPECT_EQ(r.last_post->mid, "live0");
    EXPECT_TRUE(r.unread_channels.empty());
    EXPECT_FALSE(r.unread);
    EXPECT_TRUE(ann.audio->played.empty());
    EXPECT_FALSE(ann.state.last_notification);
    std::vector<std::string> page;
    for (const Post& p : r.page)
      page.push_back(p.mid);
    // After a second request the answer is out of date, so what matters is that the pending flag
    // still waits for the newer one.
    if (c.ask_again) {
      EXPECT_TRUE(r.history_pending);  // the newer request still waits
    } else {
      EXPECT_EQ(page, c.page);
    }
  }
}

TEST_F(Rooms, LoadedSeenMarksGiveTheOwnMark) {
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "", std::nullopt, 0));
  // The own mark is taken for the shown channel: ann has 2 in channel 0 and 9 in channel 1, so
  // own_seen becomes 2.
  answer_history(team(), 3, 0, {{"ann", {{"0", 2}, {"1", 9}}}, {"bob", {{"0", 3}}}});
  EXPECT_EQ(room(team()).own_seen, 2);
  EXPECT_EQ(room(team()).read_marks["bob"][0], 3);
  // An unreadable "seen" gives no marks at all.
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "", std::nullopt, 0));
  // The channel key "zero" is not a number, which spoils the whole object. The marks from the
  // previous answer, bob's included, are gone afterwards too, and own_seen falls back to 0.
  answer_history(team(), 3, 0, {{"ann", {{"zero", 2}}}});
  EXPECT_TRUE(room(team()).read_marks.empty());
  EXPECT_EQ(room(team()).own_seen, 0);
}

TEST_F(Rooms, HistoryFailedAbandonsTheCurrentRequestOnly) {
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "", std::nullopt, 0));
  const auto n = room(team()).history_counter;
  // A failure numbered n - 1 does not match the pending request, so the flag must stay set.
  ann.apply({{"t", "history_failed"}, {"room", "g:team"}, {"request", n - 1}, {"text", "нет"}});
  EXPECT_TRUE(room(team()).history_pending);
  // The matching number ends the wait, sets newer and shows the server's text as the notice.
  ann.apply({{"t", "history_failed"}, {"room", "g:team"}, {"request", n}, {"text", "нет"}});
  EXPECT_FALSE(room(team()).history_pending);
  EXPECT_TRUE(room(team()).newer);
  EXPECT_EQ(ann.state.notice, "нет");
}

TEST_F(Rooms, EditsFollowTheSealingRule) {
  ann.apply(chat_message("g:team", "bob", "m1", 1, "plain"));
  // The page and last_post hold separate copies of the post, so both are marked sealed here and
  // both are checked after each edit.
  room(team()).page.back().sealed = true;
  room(team()).last_post->sealed = true;
  struct Case {
    std::string name;
    json message;
    std::string page_text;
  };
  auto edit = [](std::uint64_t revision, json sealed, std::string name, std::uint64_t ch) {
    return json{{"t", "edited"},        {"room", "g:team"}, {"mid", "m1"},  {"text", "new"},
                {"revision", revision}, {"sealed", sealed}, {"name", name}, {"ch", ch}};
  };
  // The dispatcher sets "sealed" from what it opened: a plain text is unsealed.
  const std::vector<Case> cases = {
      {"unsealed edit of a sealed post", edit(1, true, "bob", 0), "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit claims to be sealed and has a revision of 1, yet its text arrived in plain form.
    // The claim is not believed, and both copies keep "plain".
    ann.apply(c.message);
    EXPECT_EQ(room(team()).page.back().text, c.page_text);
    EXPECT_EQ(room(team()).last_post->text, c.page_text);
  }
  // Unsealed posts: equal revisions change nothing, greater ones do.
  ann.apply(chat_message("g:team", "bob", "m2", 2, "v0"));
  ann.apply({{"t", "edited"}, {"room", "g:team"}, {"mid", "m2"}, {"text", "v1"}, {"revision", 1}});
  EXPECT_EQ(room(team()).page.back().text, "v1");
  // Revision 1 is not greater than the stored 1, so "v1b" is ignored; a repeated edit message
  // therefore changes nothing.
  ann.apply({{"t", "edited"}, {"room", "g:team"}, {"mid", "m2"}, {"text", "v1b"}, {"revision", 1}});
  EXPECT_EQ(room(team()).page.back().text, "v1");
  EXPECT_EQ(room(team()).last_post->text, "v1");
}

TEST_F(Rooms, DeletingPosts) {
  ann.apply(chat_message("g:team", "bob", "m1", 1, "one"));
  json reply = chat_message("g:team", "bob", "m2", 2, "two");
  reply["reply"] = {{"mid", "m1"}, {"name", "bob"}, {"text", ""}};
  ann.apply(reply);
  // The draft reply and the bookmark both point at m2, so deleting that post has to clear them as
  // well as the page entry.
  room(team()).reply_to = Quote{"m2", "bob", "two"};
  ann.state.settings.bookmarks.push_back(Bookmark{"g:team", 0, "m2", "bob", "two", std::nullopt});
  room(team()).own_seen = 1;  // m1 was read, m2 was not
  ASSERT_TRUE(room(team()).unread);
  ann.apply({{"t", "post_deleted"}, {"room", "g:team"}, {"mid", "m2"}});
  // With m2 gone the last post falls back to m1. Its sequence 1 is not above own_seen, also 1, so
  // the unread mark goes too.
  EXPECT_EQ(room(team()).last_post->mid, "m1");
  EXPECT_FALSE(room(team()).reply_to);
  EXPECT_TRUE(ann.state.settings.bookmarks.empty());
  EXPECT_TRUE(std::filesystem::exists(ann.state.settings_path));  // saved
  EXPECT_FALSE(room(team()).unread);
  // Deleting a quoted post removes the quote.
  ann.apply(reply);
  ann.apply({{"t", "post_deleted"}, {"room", "g:team"}, {"mid", "m1"}});
  EXPECT_FALSE(room(team()).page.back().reply);
  // During a search the newest post gone leaves no last post.
  room(team()).history_query = "x";
  ann.apply({{"t", "post_deleted"}, {"room", "g:team"}, {"mid", "m2"}});
  EXPECT_FALSE(room(team()).last_post);
}

TEST_F(Rooms, ReadMarksReactionsAndForwarding) {
  ann.apply({{"t", "seen"}, {"room", "g:team"}, {"name", "bob"}, {"ch", 0}, {"seq", 5}});
  ann.apply({{"t", "seen"}, {"room", "g:team"}, {"name", "bob"}, {"ch", 0}, {"seq", -1}});
  // The newest message wins even when it lowers the mark: 5 followed by -1 leaves -1.
  EXPECT_EQ(room(team()).read_marks["bob"][0], -1);
  ann.apply(chat_message("g:team", "bob", "m1", 1, "one"));
  ann.apply(
      {{"t", "reactions"}, {"room", "g:team"}, {"mid", "m1"}, {"reactions", {{"👍", {"cid"}}}}});
  EXPECT_EQ(room(team()).page.back().reactions.at("👍").at(0), "cid");
  EXPECT_TRUE(room(team()).page.back().reactions_changed_at);
  ann.apply({{"t", "forwarded"}, {"room", "g:team"}});
  EXPECT_EQ(ann.state.notice, forwarded_text);
}

TEST_F(Rooms, SeenReceiptsAreThrottledPerRoom) {
  ann.apply(chat_message("g:team", "bob", "m1", 1, "x"));
  ASSERT_TRUE(room(team()).unread);
  // The first receipt goes out at once and clears the room's unread mark.
  send_seen(ann.state, team(), "m1", 1);
  auto sent = ann.take_sent_of("seen");
  ASSERT_EQ(sent.size(), 1u);
  // The whole object is compared: the sequence passed to send_seen stays local and is not sent.
  EXPECT_EQ(json::object({{"mid", "m1"}, {"room", "g:team"}, {"t", "seen"}}), sent[0]);
  EXPECT_FALSE(room(team()).unread);
  // The test clock moves only when told to. After 300 ms a second receipt is held back; after 300
  // + 120 = 420 ms one may go out.
  ann.clock->advance(std::chrono::milliseconds(300));
  send_seen(ann.state, team(), "m2", 2);
  EXPECT_TRUE(ann.take_sent_of("seen").empty());
  ann.clock->advance(std::chrono::milliseconds(120));
  // The wait is over, but sequence 1 was already reported, so nothing is sent. The call does not
  // restart the wait either, as the next one succeeds without a clock step.
  send_seen(ann.state, team(), "m1", 1);  // not newer
  EXPECT_TRUE(ann.take_sent_of("seen").empty());
  // The held-back call for m2 must not have recorded sequence 2 as sent, or this receipt would be
  // lost.
  send_seen(ann.state, team(), "m2", 2);
  EXPECT_EQ(ann.take_sent_of("seen").size(), 1u);
  // Another room has a throttle of its own.
  ann.apply(chat_message("d:ann:bob", "bob", "d1", 1, "x"));
  // Runs with no clock step after the team's receipt, so a wait shared by all rooms would block
  // it.
  send_seen(ann.state, bob(), "d1", 1);
  EXPECT_EQ(ann.take_sent_of("seen").size(), 1u);
}

TEST_F(Rooms, HistoryRequestForm) {
  Room* r =
      request_history(ann.state, team(), std::string("  поиск  "), false, "after", std::nullopt, 0);
  ASSERT_TRUE(r);
  auto sent = ann.take_sent_of("history");
  ASSERT_EQ(sent.size(), 1u);
  // The page is empty, so there is no post to continue after; the key is still present, with null
  // as its value.
  EXPECT_TRUE(sent[0]["after"].is_null());
  // The search text is trimmed and kept in the room, while the request itself carries an empty
  // query.
  EXPECT_EQ(sent[0]["query"], "");
  EXPECT_EQ(sent[0]["request"], 1);
  EXPECT_EQ(r->history_query, "поиск");
  request_history(ann.state, team(), std::string(150, 'z'), false, "", std::string("m1"), 2);
  sent = ann.take_sent_of("history");
  EXPECT_EQ(sent[0]["anchor"], "m1");
  EXPECT_FALSE(sent[0].contains("after"));
  // The limit cuts 150 characters to 100. This call has an anchor and no direction, so the request
  // has no "after" key.
  EXPECT_EQ(r->history_query.size(), 100u);
}

TEST_F(Rooms, MembersUpdatesAndCards) {
  ann.apply({{"t", "card"},
             {"room", "g:team"},
             {"name", "bob"},
             {"card", {{"display", "Боб"}}},
             {"role", "модератор"}});
  ann.apply({{"t", "card"}, {"room", "g:team"}, {"name", "zed"}, {"card", {{"display", "Зед"}}}});
  // A card is stored even for zed, who is not a member. The members message that follows drops
  // cards of names outside its list, leaving only bob's.
  EXPECT_EQ(room(team()).cards.size(), 2u);
  EXPECT_EQ(room(team()).roles["bob"], "модератор");
  json message =
      members_message("g:team", "team", {member_value("ann"), member_value("bob")}, {"general"});
  message["mods"] = {"bob"};
  message["announcements"] = {0};
  message["invite"] = "abc";
  ann.apply(message);
  EXPECT_EQ(room(team()).cards.size(), 1u);
  EXPECT_TRUE(room(team()).cards.contains("bob"));
  EXPECT_EQ(room(team()).mods, std::vector<std::string>{"bob"});
  EXPECT_EQ(room(team()).announcements, std::vector<std::uint64_t>{0});
  EXPECT_EQ(room(team()).invite, "abc");
  ann.apply({{"t", "group_photo"}, {"room", "g:team"}, {"avatar", std::string(6400, 'p')}});
  EXPECT_EQ(room(team()).photo.size(), 6400u);
  ann.apply({{"t", "open"}, {"room", "g:team"}});
  EXPECT_EQ(ann.state.chat_to_open, team());
}

TEST_F(Rooms, FriendRequestsQueueUpTo24) {
  for (int i = 0; i < 26; ++i)
    ann.push({{"t", "request"}, {"name", "u" + std::to_string(i)}});
  poll_server_messages(ann.state, std::nullopt);
  // Of 26 requests, u0 becomes the pending one, u1 to u24 fill the 24 queue places and u25 is
  // dropped.
  EXPECT_EQ(ann.state.pending_request->name, "u0");
  EXPECT_EQ(ann.state.queued_requests.size(), 24u);
  EXPECT_EQ(ann.state.queued_requests.back().name, "u24");
  // The sound is played for each arrival, including the request that found the queue full.
  EXPECT_EQ(std::count(ann.audio->played.begin(), ann.audio->played.end(), SoundKind::message), 26);
  answer_request(ann.state, true);
  auto sent = ann.take_sent_of("answer");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["name"], "u0");
  EXPECT_EQ(sent[0]["accept"], true);
}

TEST_F(Rooms, AccountActions) {
  const auto signin =
      folder.data / "session-00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff.bin";
  struct Case {
    std::string action;
    bool removes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"password", true, "Пароль изменён"},
      {"disable", true, "Защита через приложение отключена"},
      {"forget", true, "Автоматический вход отключён"},
      {"email_start", false, "Проверьте почту. Код действует 10 минут."},
  };
  // The shell names the file after the decoded key, so every spelling of the
  // key in the endpoint text means this one file.
  const std::string spellings[] = {
      std::string(test_endpoint),
      "127.0.0.1:47821#00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF",
      "  127.0.0.1:47821#00112233445566778899aAbBcCdDeEfF00112233445566778899AaBbCcDdEeFf  ",
  };
  for (const std::string& endpoint : spellings) {
    TestClient client{"ann", folder, endpoint};
    for (const auto& c : cases) {
      SCOPED_TRACE(endpoint + " " + c.action);
      { std::ofstream(signin) << "x"; }
      // The file is created anew before each action, because an earlier case may have deleted it;
      // it must survive only where removes is false.
      client.apply({{"t", "account"}, {"action", c.action}});
      EXPECT_EQ(std::filesystem::exists(signin), !c.removes);
      ASSERT_TRUE(client.state.account_message);
      EXPECT_TRUE(client.state.account_message->success);
      EXPECT_EQ(client.state.account_message->text, c.text);
    }
  }
  // An endpoint that does not parse names no file.
  TestClient broken{"ann", folder, "127.0.0.1:47821#zz"};
  { std::ofstream(signin) << "x"; }
  broken.apply({{"t", "account"}, {"action", "password"}});
  EXPECT_TRUE(std::filesystem::exists(signin));
  // The account message is shown even when no sign-in file can be named, so the two effects do not
  // depend on each other.
  EXPECT_EQ(broken.state.account_message->text, "Пароль изменён");
}

}  // namespace
}  // namespace lumeko
