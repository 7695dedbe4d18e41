// Several sessions talking through a relay: sealed texts both ways, the own
// echo, read marks, history pages, groups with channels and key changes.
#include <gtest/gtest.h>

#include "tests/support/session_relay.h"

namespace lumeko {
namespace {

using namespace testing_support;

// Clients trade messages through one in-memory relay that the tests step by hand: each send, join
// or announce is followed by relay.run() before its effect is checked. The tests create rooms
// directly in relay.rooms and announce them so that the clients learn of them. Clients join first,
// so that their keys are published before a room lists them as members.
class Exchange : public ::testing::Test {
 protected:
  void add(TestClient& c) { relay.join(c); }
  // Rooms are stored under a ChatTarget, so the id is first resolved to its key. The reference
  // points at the live room, so later deliveries show through it.
  Room& room_of(TestClient& c, const std::string& id) {
    const ChatTarget* key = find_room_key(c.state, id);
    EXPECT_TRUE(key) << id;
    return c.state.rooms.at(*key);
  }

  // A client's identity follows its folder: a second session with the same name and folder can
  // open old posts, while another folder gives that name a new key.
  TempFolder folder;
  Relay relay;
};

TEST_F(Exchange, DirectChatBothWays) {
  TestClient ann{"ann", folder}, bob{"bob", folder};
  add(ann);
  add(bob);
  relay.run();  // publish_key
  relay.rooms["d:ann:bob"].members = {"ann", "bob"};
  relay.announce("d:ann:bob");
  relay.run();
  ASSERT_TRUE(find_room_key(ann.state, "d:ann:bob"));
  // One room id carries a different name at each end, that of the other person.
  EXPECT_EQ(find_room_key(ann.state, "d:ann:bob")->name, "bob");
  EXPECT_EQ(find_room_key(bob.state, "d:ann:bob")->name, "ann");

  // A nullopt result means the text was sent; otherwise the error text comes back. The third
  // argument is the channel index.
  ASSERT_EQ(send_sealed(ann, "d:ann:bob", 0, "Привет, Боб"), std::nullopt);
  relay.run();
  ASSERT_EQ(send_sealed(bob, "d:ann:bob", 0, "Привет, Аня"), std::nullopt);
  relay.run();

  for (TestClient* c : {&ann, &bob}) {
    SCOPED_TRACE(c->state.user_name);
    Room& r = room_of(*c, "d:ann:bob");
    // Each page holds both posts, so a sender's own text appears once, through the echo.
    ASSERT_EQ(r.page.size(), 2u);
    EXPECT_EQ(r.page[0].text, "Привет, Боб");
    EXPECT_EQ(r.page[1].text, "Привет, Аня");
    EXPECT_TRUE(r.page[0].sealed);
    EXPECT_TRUE(r.page[1].sealed);
  }
  // The relay saw only sealed texts.
  for (const auto& p : relay.rooms["d:ann:bob"].posts)
    EXPECT_TRUE(p.message["text"].get<std::string>().starts_with("lm1."));

  // Bob reads Ann's post: Ann sees the mark; a second receipt within 420 ms waits.
  Room& bob_room = room_of(bob, "d:ann:bob");
  EXPECT_TRUE(bob_room.unread);
  const ChatTarget bob_key = *find_room_key(bob.state, "d:ann:bob");
  send_seen(bob.state, bob_key, bob_room.page[0].mid, bob_room.page[0].seq);
  // The clock has not moved since the first receipt, so this one is held back and Ann's mark for
  // Bob stays at 1.
  send_seen(bob.state, bob_key, bob_room.page[1].mid, bob_room.page[1].seq);
  relay.run();
  EXPECT_EQ(room_of(ann, "d:ann:bob").read_marks["bob"][0], 1);
  // Bob's own flag clears although Ann has not yet seen his second receipt.
  EXPECT_FALSE(bob_room.unread);
  bob.clock->advance(std::chrono::milliseconds(420));
  // The call is repeated once the clock has passed the interval, and now the mark moves to 2.
  send_seen(bob.state, bob_key, bob_room.page[1].mid, bob_room.page[1].seq);
  relay.run();
  EXPECT_EQ(room_of(ann, "d:ann:bob").read_marks["bob"][0], 2);

  // Reopening the room on a new session of Ann's fetches a history page.
  TestClient ann2{"ann", folder};
  add(ann2);
  relay.run();
  // A new session starts without rooms, so the room has to be announced again.
  relay.announce("d:ann:bob");
  relay.run();
  const ChatTarget key = *find_room_key(ann2.state, "d:ann:bob");
  // The call only starts the request; the page is filled during the next run.
  ASSERT_TRUE(request_profiles(ann2.state, key));
  relay.run();
  Room& page = room_of(ann2, "d:ann:bob");
  EXPECT_TRUE(page.page_loaded);
  ASSERT_EQ(page.page.size(), 2u);
  EXPECT_EQ(page.page[0].text, "Привет, Боб");
  EXPECT_EQ(page.page[1].text, "Привет, Аня");
  EXPECT_TRUE(page.page[1].sealed);
  // Bob's mark reaches a session that was not there when he sent his receipts.
  EXPECT_EQ(page.read_marks["bob"][0], 2);
  EXPECT_FALSE(page.unread);
}

TEST_F(Exchange, TamperedTextShowsTheUnavailableText) {
  TestClient ann{"ann", folder}, bob{"bob", folder};
  add(ann);
  add(bob);
  relay.run();
  relay.rooms["d:ann:bob"].members = {"ann", "bob"};
  relay.announce("d:ann:bob");
  relay.run();
  relay.tamper = [](const std::string&, nlohmann::json& message) {
    std::string text = message["text"];
    // Swapping between A and B guarantees a changed character whatever stood there, while the
    // length and the prefix of the sealed text stay intact.
    text[text.size() - 5] = text[text.size() - 5] == 'A' ? 'B' : 'A';
    message["text"] = text;
  };
  ASSERT_EQ(send_sealed(ann, "d:ann:bob", 0, "секрет"), std::nullopt);
  relay.run();
  Room& r = room_of(bob, "d:ann:bob");
  // A post that cannot be opened still takes its place on the page, with the replacement text and
  // without the sealed flag.
  ASSERT_EQ(r.page.size(), 1u);
  EXPECT_EQ(r.page[0].text, unavailable_text);
  EXPECT_FALSE(r.page[0].sealed);
  EXPECT_EQ(room_of(ann, "d:ann:bob").page[0].text, "секрет");  // the untouched echo
}

TEST_F(Exchange, GroupWithChannelsMembersAndKeys) {
  TestClient ann{"ann", folder}, bob{"bob", folder}, cid{"cid", folder};
  for (TestClient* c : {&ann, &bob, &cid})
    add(*c);
  relay.run();
  relay.rooms["g:team"] =
      Relay::RoomState{"team", {"general", "news"}, {"ann", "bob", "cid"}, {}, {}, {}};
  relay.announce("g:team");
  relay.run();

  // Posts land in their channel: the shown channel's page, the other's marks.
  room_of(cid, "g:team").channel = 1;
  // Cid now shows channel 1 while Ann stays on channel 0, so the same two posts must sort
  // differently for each of them.
  ASSERT_EQ(send_sealed(ann, "g:team", 1, "новость"), std::nullopt);
  ASSERT_EQ(send_sealed(bob, "g:team", 0, "общее"), std::nullopt);
  relay.run();
  EXPECT_EQ(room_of(cid, "g:team").page.size(), 1u);
  EXPECT_EQ(room_of(cid, "g:team").page[0].text, "новость");
  EXPECT_EQ(room_of(cid, "g:team").page[0].ch, 1u);
  EXPECT_TRUE(room_of(cid, "g:team").unread_channels.contains(0));
  ASSERT_EQ(room_of(ann, "g:team").page.size(), 1u);
  EXPECT_EQ(room_of(ann, "g:team").page[0].text, "общее");
  // Being on the shown channel's page does not by itself clear that channel's unread mark.
  EXPECT_TRUE(room_of(ann, "g:team").unread_channels.contains(0));

  // A removed member stops receiving; the others confirm the new roster.
  relay.remove_member("g:team", "cid");
  relay.run();
  EXPECT_FALSE(find_room_key(cid.state, "g:team"));
  // The roster no longer matches the one Ann's identity holds, so nothing is sent until she pins
  // the current members.
  EXPECT_EQ(send_sealed(ann, "g:team", 0, "без Сида"), std::string(e2e::kCheckGroup));
  ASSERT_EQ(e2e::pin_group_roster(*ann.state.identity, "g:team", room_of(ann, "g:team").members),
            std::nullopt);
  ASSERT_EQ(send_sealed(ann, "g:team", 0, "без Сида"), std::nullopt);
  relay.run();
  // Bob has not pinned the new roster himself; that check holds up sending, not receiving.
  EXPECT_EQ(room_of(bob, "g:team").page.back().text, "без Сида");
  EXPECT_TRUE(room_of(bob, "g:team").page.back().sealed);
  EXPECT_FALSE(find_room_key(cid.state, "g:team"));

  // A new member's key is pinned on first sight.
  TestClient dan{"dan", folder};
  add(dan);
  relay.run();
  relay.rooms["g:team"].members.push_back("dan");
  relay.announce("g:team");
  relay.run();
  ASSERT_TRUE(ann.state.identity->pins.contains("dan"));
  EXPECT_EQ(ann.state.identity->pins["dan"].front(), relay.bundles["dan"]);

  // Bob's key changes: sending refuses until Ann accepts it.
  TempFolder other;
  TestClient bob2{"bob", other};
  add(bob2);
  relay.run();
  // Guards the premise: without a really different key the refusal below would prove nothing.
  ASSERT_NE(relay.bundles["bob"], ann.state.identity->pins["bob"].back());
  relay.announce("g:team");
  relay.run();
  // Dan's arrival changed the roster too. Pinning it first gets the group check out of the way, so
  // the next refusal comes from Bob's key.
  ASSERT_EQ(e2e::pin_group_roster(*ann.state.identity, "g:team", room_of(ann, "g:team").members),
            std::nullopt);
  EXPECT_EQ(send_sealed(ann, "g:team", 0, "кто здесь"), std::string(e2e::kCheckContact));
  const Member* changed = nullptr;
  for (const Member& m : room_of(ann, "g:team").members)
    if (m.name == "bob") changed = &m;
  ASSERT_TRUE(changed);
  // Accepting uses the member entry from the room, which points into its member list, so it is
  // used before another run can change that list.
  ASSERT_EQ(e2e::accept_contact_key(*ann.state.identity, *changed), std::nullopt);
  ASSERT_EQ(send_sealed(ann, "g:team", 0, "кто здесь"), std::nullopt);
  relay.run();
  EXPECT_EQ(room_of(bob2, "g:team").page.back().text, "кто здесь");
  EXPECT_TRUE(room_of(bob2, "g:team").page.back().sealed);
  EXPECT_EQ(room_of(dan, "g:team").page.back().text, "кто здесь");
}

}  // namespace
}  // namespace lumeko
