// The per-frame application of server messages: malformed input of every
// kind, the frame limit, the order of the timed rules and sealed texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;
using nlohmann::json;

// Everything a handler may touch, as one comparable text.
std::string snapshot(const SessionState& s) {
  // Absent values are written as a dash and most collections as their size, so a test can compare
  // two states as strings and see the difference in the failure text. Collections shown only by
  // size would hide a change that keeps their count.
  std::ostringstream out;
  out << "notice=" << s.notice.value_or("-")
      << "|account=" << (s.account_message ? s.account_message->text : "-")
      << "|pending=" << (s.pending_request ? s.pending_request->name : "-")
      << "|queued=" << s.queued_requests.size() << "|blocked=" << s.blocked.size()
      << "|email=" << s.email << "|remaining=" << s.remaining << "|factor=" << s.factor
      << s.mail_enabled << "|open=" << (s.chat_to_open ? s.chat_to_open->room : "-")
      << "|rtt=" << s.rtt_samples.size() << "|ended=" << s.ended;
  // The order in which the map yields its entries means nothing, so they are sorted; otherwise
  // equal states could give different texts. Read marks and cards are treated the same way below.
  std::vector<std::string> activities;
  for (const auto& [name, a] : s.member_activities)
    activities.push_back(name + ":" + a.activity.title);
  std::sort(activities.begin(), activities.end());
  for (const auto& a : activities)
    out << "|act " << a;
  // Rooms are written in list order on purpose without sorting, so a message that merely reorders
  // the list also shows. Each listed key must exist in rooms, or at() throws.
  for (const ChatTarget& key : s.room_list) {
    const Room& r = s.rooms.at(key);
    out << "\n"
        << key.room << "/" << key.name << "/" << key.own << " members=" << r.members.size()
        << " channels=" << r.channels.size() << " photo=" << r.photo.size()
        << " unread=" << r.unread << r.unread_channels.size() << " older=" << r.older
        << " newer=" << r.newer << " pending=" << r.history_pending << " loaded=" << r.page_loaded
        << " staging=" << r.staging.size()
        << " last=" << (r.last_post ? r.last_post->mid + ":" + r.last_post->text : "-");
    // Posts keep their page order and show text and revision, which reveals an edit that should
    // have been refused. Of reactions only the number is written.
    for (const Post& p : r.page)
      out << " [" << p.mid << ":" << p.text << ":" << p.revision << ":" << p.reactions.size()
          << "]";
    std::vector<std::string> marks;
    for (const auto& [name, inner] : r.read_marks)
      for (const auto& [ch, seq] : inner)
        marks.push_back(name + "@" + std::to_string(ch) + "=" + std::to_string(seq));
    std::sort(marks.begin(), marks.end());
    for (const auto& m : marks)
      out << " seen " << m;
    std::vector<std::string> cards;
    for (const auto& [name, c] : r.cards)
      cards.push_back(name + ":" + c.display);
    std::sort(cards.begin(), cards.end());
    for (const auto& c : cards)
      out << " card " << c;
  }
  return out.str();
}

// Gives each test a session with something in nearly every place a handler could damage: two
// rooms, two posts, a card, a shown request, an activity and a notice. A refused message can then
// be told from one that cleared or replaced existing data.
class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rooms must come first, because chat messages and cards for a room the session does not
    // know are ignored.
    ann.apply(members_message("d:ann:bob", "bob", {member_value("ann"), member_value("bob")}));
    ann.apply(members_message("g:team", "team",
                              {member_value("ann"), member_value("bob"), member_value("cid")},
                              {"general", "news"}));
    ann.apply(chat_message("g:team", "bob", "m1", 1, "привет"));
    ann.apply(chat_message("g:team", "cid", "m2", 2, "как дела"));
    ann.apply({{"t", "card"}, {"room", "g:team"}, {"name", "bob"}, {"card", {{"display", "Боб"}}}});
    // With no other request waiting, zed's becomes the shown one, pending_request; later requests
    // queue behind it.
    ann.apply({{"t", "request"}, {"name", "zed"}});
    ann.apply({{"t", "activity"}, {"name", "bob"}, {"game", {{"title", "Chess"}}}});
    // A notice that is already set lets the tests notice a handler that wrongly clears it, not
    // only one that writes a new one.
    ann.state.notice = "старое";
    ann.take_sent();
  }
  // Dereferences the lookup without a check, so it may be used only while the group is in the
  // session, which SetUp ensures.
  const ChatTarget& team() const { return *find_room_key(ann.state, "g:team"); }
  Room& team_room() { return ann.state.rooms.at(team()); }

  // Declared before the client that is built from it, so the folder also outlives the client when
  // both are destroyed.
  TempFolder folder;
  TestClient ann{"ann", folder};
};

std::string nested(std::size_t depth) {
  // Builds a chat message whose extra field holds depth arrays inside one another. The brackets
  // are balanced, so the text is valid JSON and only its depth can be the reason for refusing it.
  return R"({"t":"chat","room":"g:team","x":)" + std::string(depth, '[') + std::string(depth, ']') +
         "}";
}

// Whatever is wrong with a message, it must be dropped whole: no state changes, no answer goes
// out, and the items after it are still handled. Well-formed messages that refer to something
// unknown, such as a missing mid or room, are held to the same rule.
TEST_F(Dispatch, MalformedMessagesChangeNothing) {
  // One mebibyte, used both as a room id and as a photo, so size alone must not get a message
  // accepted.
  const std::string huge(1 << 20, 'a');
  const std::string title49(49, 'x');
  // Texts are given raw rather than as json values, since several cannot be parsed. Some rows sit
  // at number limits: 1e400 is beyond the largest double, about 1.8e308, and 10000000000000000000
  // is above the signed 64-bit maximum 9223372036854775807 although it would still fit an unsigned
  // one. Values of the wrong kind are not converted either: the text "0" is no channel number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "{"},
      {"empty text", ""},
      {"array", R"([{"t":"note","text":"x"}])"},
      {"null", "null"},
      {"string", R"("chat")"},
      {"nesting past the limit", nested(200)},
      {"number past 64-bit floats", R"({"t":"pong","id":1e400})"},
      {"t of another kind", R"({"t":5,"room":"g:team","text":"x"})"},
      {"unknown t", R"({"t":"launch","room":"g:team"})"},
      {"unknown t without room", R"({"t":"launch"})"},
      {"chat without room", R"({"t":"chat","name":"bob","ch":0,"text":"x","time":1})"},
      {"chat for an unknown room",
       R"({"t":"chat","room":"g:other","name":"bob","ch":0,"text":"x","time":1})"},
      {"chat without text", R"({"t":"chat","room":"g:team","name":"bob","ch":0,"time":1})"},
      {"chat without name", R"({"t":"chat","room":"g:team","ch":0,"text":"x","time":1})"},
      {"chat channel as text",
       R"({"t":"chat","room":"g:team","name":"bob","ch":"0","text":"x","time":1})"},
      {"chat fractional seq",
       R"({"t":"chat","room":"g:team","name":"bob","ch":0,"seq":1.5,"text":"x","time":1})"},
      {"chat huge channel",
       R"({"t":"chat","room":"g:team","name":"bob","ch":1e30,"text":"x","time":1})"},
      {"chat name of another kind",
       R"({"t":"chat","room":"g:team","name":7,"ch":0,"text":"x","time":1})"},
      {"chat room of another kind",
       R"({"t":"chat","room":["g:team"],"name":"bob","ch":0,"text":"x","time":1})"},
      {"chat huge room id",
       R"({"t":"chat","room":")" + huge + R"(","name":"bob","ch":0,"text":"x","time":1})"},
      {"edited mid of another kind",
       R"({"t":"edited","room":"g:team","mid":5,"text":"y","revision":1})"},
      {"edited negative revision",
       R"({"t":"edited","room":"g:team","mid":"m1","text":"y","revision":-1})"},
      {"edited revision as text",
       R"({"t":"edited","room":"g:team","mid":"m1","text":"y","revision":"2"})"},
      {"edited unknown mid",
       R"({"t":"edited","room":"g:team","mid":"zz","text":"y","revision":3})"},
      {"post_deleted empty mid", R"({"t":"post_deleted","room":"g:team","mid":""})"},
      {"post_deleted mid of another kind", R"({"t":"post_deleted","room":"g:team","mid":1})"},
      {"reactions as text", R"({"t":"reactions","room":"g:team","mid":"m1","reactions":"x"})"},
      {"reactions names not a list",
       R"({"t":"reactions","room":"g:team","mid":"m1","reactions":{"+":"ann"}})"},
      {"reactions unknown mid", R"({"t":"reactions","room":"g:team","mid":"zz","reactions":{}})"},
      {"seen negative channel", R"({"t":"seen","room":"g:team","name":"bob","ch":-1,"seq":3})"},
      {"seen fractional seq", R"({"t":"seen","room":"g:team","name":"bob","ch":0,"seq":1.5})"},
      {"seen seq past signed 64 bits",
       R"({"t":"seen","room":"g:team","name":"bob","ch":0,"seq":10000000000000000000})"},
      {"seen channel as text", R"({"t":"seen","room":"g:team","name":"bob","ch":"0","seq":3})"},
      {"members list as text",
       R"({"t":"members","room":"g:team","name":"team","list":"x","channels":["a"]})"},
      {"members without list", R"({"t":"members","room":"g:team","name":"team","channels":["a"]})"},
      {"member missing online",
       R"({"t":"members","room":"g:team","name":"team","list":[{"name":"a","id":0,"host":false,"voice":false,"muted":false}],"channels":["a"]})"},
      {"members channels empty",
       R"({"t":"members","room":"g:team","name":"team","list":[],"channels":[]})"},
      {"members channel of another kind",
       R"({"t":"members","room":"g:team","name":"team","list":[],"channels":[1]})"},
      {"card as text", R"({"t":"card","room":"g:team","name":"cid","card":"x"})"},
      {"card display too long", R"({"t":"card","room":"g:team","name":"cid","card":{"display":")" +
                                    std::string(29, 'd') + R"("}})"},
      {"card colour of another kind",
       R"({"t":"card","room":"g:team","name":"cid","card":{"color":"red"}})"},
      {"card for an unknown room", R"({"t":"card","room":"g:x","name":"cid","card":{}})"},
      {"photo for a direct chat", R"({"t":"group_photo","room":"d:ann:bob","avatar":"x"})"},
      {"photo too large",
       R"({"t":"group_photo","room":"g:team","avatar":")" + std::string(6401, 'p') + R"("})"},
      {"photo huge", R"({"t":"group_photo","room":"g:team","avatar":")" + huge + R"("})"},
      {"photo of another kind", R"({"t":"group_photo","room":"g:team","avatar":5})"},
      {"activity invalid title",
       R"({"t":"activity","name":"bob","game":{"title":")" + title49 + R"("}})"},
      {"activity title of another kind", R"({"t":"activity","name":"bob","game":{"title":5}})"},
      {"activity unlisted key",
       R"({"t":"activity","name":"bob","game":{"title":"Go","exe":"go"}})"},
      {"activity game as text", R"({"t":"activity","name":"bob","game":"Go"})"},
      {"pong id as text", R"({"t":"pong","id":"1"})"},
      {"pong without probe", R"({"t":"pong","id":1})"},
      {"account action of another kind", R"({"t":"account","action":5})"},
      {"account unknown action", R"({"t":"account","action":"launch"})"},
      {"withdrawn unknown name", R"({"t":"withdrawn","name":"nobody"})"},
      {"history_failed request as text", R"({"t":"history_failed","room":"g:team","request":"0"})"},
      {"history_failed unknown room", R"({"t":"history_failed","room":"g:x","request":0})"},
      {"open without room", R"({"t":"open"})"},
      {"removed for an unknown room", R"({"t":"removed","room":"g:nope"})"},
      {"decline without a call", R"({"t":"decline","room":"g:team"})"},
      {"forwarded without room", R"({"t":"forwarded"})"},
      {"loaded for an older request", R"({"t":"loaded","room":"g:team","request":7})"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    // Taken anew for each row, so a failure points to the message that caused the change and does
    // not repeat in the rows after it.
    const std::string before = snapshot(ann.state);
    ann.push_text(text);
    // A refused item still counts as one taken from the queue, so bad messages use up the frame
    // limit like good ones.
    EXPECT_EQ(poll_server_messages(ann.state, std::nullopt), 1u);
    EXPECT_EQ(snapshot(ann.state), before);
    EXPECT_TRUE(ann.take_sent().empty());
  }
}

// These lists are well formed item by item; what breaks is a rule about the whole. Size is limited
// by the kind of room, and a list carrying member keys must also have an id that agrees with its
// names.
TEST_F(Dispatch, MalformedGroupMembersAndDirectChatsAreRefused) {
  json big = json::array();
  // Counts from u0 to u32, which makes 33 members, a number refused for a group.
  for (int i = 0; i < 33; ++i)
    big.push_back(member_value("u" + std::to_string(i)));
  // The second argument of member_value adds the key that makes the list a bundle. A direct chat
  // id then needs its names in order, so d:ann:bob would fit and d:bob:ann does not; a group id
  // must be g: followed by the group's name, which g:team2 with the name team breaks.
  const std::vector<std::pair<std::string, json>> cases = {
      {"33 in a group", members_message("g:big", "big", big)},
      {"3 in a direct chat",
       members_message("d:ann:bob", "bob",
                       {member_value("ann"), member_value("bob"), member_value("cid")})},
      {"bundle with the larger name first",
       members_message("d:bob:ann", "bob", {member_value("ann", "k1"), member_value("bob", "k2")})},
      {"bundle with a group id not its name",
       members_message("g:team2", "team", {member_value("ann", "k1")})},
      {"bundle with a name not in canonical form",
       members_message("g:t", "t", {member_value("Ann", "k1")})},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    const std::string before = snapshot(ann.state);
    ann.apply(message);
    // The three-member list aims at a direct chat that exists, so this also shows that its earlier
    // list of two is kept and not cut down or replaced.
    EXPECT_EQ(snapshot(ann.state), before);
  }
}

// The opposite of the malformed cases: here a missing or unreadable field does not refuse the
// message but gets a defined value, and the rest of the message still takes effect.
TEST_F(Dispatch, MessagesWithDefinedFallbacks) {
  struct Case {
    std::string name;
    json message;
    std::function<void(const SessionState&)> check;
  };
  const std::vector<Case> cases = {
      {"note without text clears the notice",
       {{"t", "note"}},
       [](const SessionState& s) { EXPECT_FALSE(s.notice); }},
      {"error for the account page without text",
       {{"t", "error"}, {"account", true}},
       [](const SessionState& s) {
         // The account flag sends the error to the account page, with retry_text in place of the
         // missing text. The general notice must stay as it was.
         ASSERT_TRUE(s.account_message);
         EXPECT_EQ(s.account_message->text, retry_text);
         EXPECT_EQ(s.notice, "старое");
       }},
      {"note and error share a handler",
       {{"t", "error"}, {"text", "занято"}},
       [](const SessionState& s) { EXPECT_EQ(s.notice, "занято"); }},
      {"privacy of wrong kinds falls back to defaults",
       {{"t", "privacy"},
        {"remaining", -1},
        {"settings", 5},
        {"blocked", {1}},
        {"factor", "yes"},
        {"mail_enabled", 1},
        {"email", 7}},
       [](const SessionState& s) {
         // A negative count ends as 0 and must not wrap round to a huge unsigned number. The other
         // fields follow the same pattern: a number is no settings object, "yes" and 1 are not
         // booleans, and a number in the blocked list is no name.
         EXPECT_EQ(s.remaining, 0u);
         EXPECT_EQ(s.privacy, Privacy{});
         EXPECT_TRUE(s.blocked.empty());
         EXPECT_FALSE(s.factor);
         EXPECT_FALSE(s.mail_enabled);
         EXPECT_EQ(s.email, "");
       }},
      {"request with an unreadable colour waits without one",
       {{"t", "request"}, {"name", "yan"}, {"color", {1, 2, 300}}},
       [](const SessionState& s) {
         // The request waits in the queue because zed's is already shown. Its colour is dropped
         // since 300 does not fit a colour byte, whose maximum is 255, but the request itself must
         // not be lost with it.
         ASSERT_EQ(s.queued_requests.size(), 1u);
         EXPECT_FALSE(s.queued_requests.front().color);
       }},
      {"activity null removes the entry",
       {{"t", "activity"}, {"name", "bob"}, {"game", nullptr}},
       [](const SessionState& s) { EXPECT_FALSE(s.member_activities.contains("bob")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder and client for each row, since these messages do change the state and would
    // otherwise affect the rows that follow.
    TempFolder f;
    TestClient client{"ann", f};
    // Occupies the shown place, so the request in the table goes to the queue, where its check
    // looks for it. The activity on the next line is what the null row has to remove.
    client.apply({{"t", "request"}, {"name", "zed"}});
    client.apply({{"t", "activity"}, {"name", "bob"}, {"game", {{"title", "Chess"}}}});
    client.state.notice = "старое";
    client.apply(c.message);
    c.check(client.state);
  }
}

// The text's own prefix decides, not the sender's sealed field: a prefixed text that cannot be
// opened becomes unavailable_text even with the field false, while "hello" stays readable with the
// field true. The prefix includes the dot, so "lm1" alone is plain text.
TEST_F(Dispatch, SealedTextsAreOpenedOrMarkedUnavailable) {
  struct Case {
    std::string name;
    std::string text;
    json sealed_claim;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"garbage after the prefix", "lm1.garbage", false, std::string(unavailable_text)},
      {"only the prefix", "lm1.", true, std::string(unavailable_text)},
      {"plain text claiming to be sealed", "hello", true, "hello"},
      {"short text like the prefix", "lm1", true, "lm1"},
  };
  // Starts above the sequence numbers 1 and 2 used in SetUp, so each new post becomes the last one
  // and last_post shows the row being tested.
  int n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json message = chat_message("g:team", "bob", "s" + std::to_string(n), n, c.text);
    ++n;
    message["sealed"] = c.sealed_claim;
    ann.apply(message);
    ASSERT_TRUE(team_room().last_post);
    EXPECT_EQ(team_room().last_post->text, c.expected);
    // False in every row, including those that could not be opened: the field in the message is
    // not copied to the post.
    EXPECT_FALSE(team_room().last_post->sealed);
  }
}

// The limit keeps a burst from holding up one frame; what is left stays in order for the next one.
// The shared counter must fall by exactly the number of items applied, or its count of waiting
// items would drift.
TEST_F(Dispatch, AppliesAtMost512ItemsAFrameAndCountsThemOff) {
  // Set to 600 by hand to match the messages below, because pushing them through the test feed
  // does not raise it.
  auto pending = std::make_shared<std::atomic<std::size_t>>(600);
  ann.state.reader = ReaderHandle{pending, nullptr, nullptr, {}};
  for (int i = 0; i < 600; ++i)
    ann.push(chat_message("g:team", "bob", "b" + std::to_string(i), 10 + i, "x"));
  // The first poll takes b0 to b511, which is 512 items, and leaves 600 - 512 = 88. The second
  // takes b512 to b599 and brings the counter to 0.
  EXPECT_EQ(poll_server_messages(ann.state, std::nullopt), 512u);
  EXPECT_EQ(pending->load(), 88u);
  EXPECT_EQ(team_room().last_post->mid, "b511");
  EXPECT_EQ(poll_server_messages(ann.state, std::nullopt), 88u);
  EXPECT_EQ(pending->load(), 0u);
  EXPECT_EQ(team_room().last_post->mid, "b599");
}

TEST_F(Dispatch, TimedRulesRunAfterTheFramesMessages) {
  // The shown request is withdrawn and another waits: the same frame shows it.
  ann.push({{"t", "request"}, {"name", "yan"}});
  // Both messages are queued before a single poll. SetUp left zed's request on show, so yan's
  // joins the queue first and this withdrawal then empties the shown place.
  ann.push({{"t", "withdrawn"}, {"name", "zed"}});
  // If the timed rules ran before the messages, the shown place would still be taken by zed at
  // that moment and yan would have to wait for another frame.
  poll_server_messages(ann.state, std::nullopt);
  ASSERT_TRUE(ann.state.pending_request);
  EXPECT_EQ(ann.state.pending_request->name, "yan");
  EXPECT_TRUE(ann.state.queued_requests.empty());
}

// The age is counted in whole seconds: after 18999 ms it is still 18 and the request stays
// pending, and one more millisecond makes it 19 and ends it.
TEST_F(Dispatch, HistoryRequestExpiresAfter19WholeSeconds) {
  ASSERT_TRUE(request_history(ann.state, team(), "", false, "", std::nullopt, 0));
  // Removes the notice set in SetUp, so the checks below can tell silence from the expiry text.
  ann.state.notice.reset();
  ann.clock->advance(std::chrono::milliseconds(18999));
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_TRUE(team_room().history_pending);
  EXPECT_FALSE(ann.state.notice);
  ann.clock->advance(std::chrono::milliseconds(1));
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_FALSE(team_room().history_pending);
  // Besides clearing the pending flag, expiry leaves newer set.
  EXPECT_TRUE(team_room().newer);
  EXPECT_EQ(ann.state.notice, history_expired_text);
  ann.state.notice.reset();
  // The request is no longer pending after it expired, so a further frame has nothing to expire
  // and must not bring back a notice the user has dismissed.
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_FALSE(ann.state.notice);  // once
}

// Closing the connection must not lose what had already arrived. Both happen in one poll: the
// waiting post is applied first, and only then does the closed queue set ended.
TEST_F(Dispatch, ClosedQueueEndsTheSessionAfterDrainingIt) {
  ann.push(chat_message("g:team", "bob", "last", 9, "пока"));
  // Drops the sending side of the queue while one message is still in it.
  ann.feed.reset();
  poll_server_messages(ann.state, std::nullopt);
  EXPECT_EQ(team_room().last_post->mid, "last");
  EXPECT_TRUE(ann.state.ended);
}

// A binary item that is no voice packet leaves no trace in the state, yet it is taken from the
// queue and counted like a refused text.
TEST_F(Dispatch, BinaryItemsThatAreNotVoiceAreIgnored) {
  const std::string before = snapshot(ann.state);
  const Bytes junk = {0xFF, 3, 'a'};
  WireItem item = BinaryItem{std::make_shared<const Bytes>(junk)};
  // Sent straight to the feed as a binary item. The send is asserted first, because with an empty
  // queue the unchanged snapshot would prove nothing.
  ASSERT_EQ(ann.feed.try_send(item), SendStatus::sent);
  EXPECT_EQ(poll_server_messages(ann.state, std::nullopt), 1u);
  EXPECT_EQ(snapshot(ann.state), before);
}

}  // namespace
}  // namespace lumeko
