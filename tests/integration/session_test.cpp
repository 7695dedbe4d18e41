// Headless clients signed in to lumeko-test-server on loopback: friends, a
// direct chat with sealed texts both ways, read marks and history pages, and a
// group with channels, removal, a new member and a changed key.
#include <gtest/gtest.h>

#include <thread>

#include "net/sign_in_jobs.h"
#include "tests/integration/server_process.h"
#include "tests/support/net_loopback.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// mkdtemp replaces the X characters inside the string it is given, so the pattern must be writable
// and afterwards holds the real folder name. An empty path means that no folder was made.
std::filesystem::path fresh_folder() {
  std::string pattern = (std::filesystem::current_path() / "session-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// One signed-in client with its own data folder and a clock the test steps.
class LiveClient {
 public:
  // A client shares the data folder of another one to stand for the same device.
  LiveClient(Runtime& runtime, std::string endpoint, std::string name,
             std::shared_ptr<TempFolder> folder = std::make_shared<TempFolder>())
      : runtime_(runtime),
        endpoint_(std::move(endpoint)),
        name_(std::move(name)),
        folder_(std::move(folder)) {}

  // Returns true only after the session and its reader have been started. An error text, a closed
  // reply or the end of the wait gives false and leaves the state as it was. The 10 s limit on the
  // attempt is shorter than the 15 s wait, so the job has time to report its own failure first.
  bool sign_in(bool create) {
    SignInLimits limits;
    limits.attempt = 10s;
    limits.net = fast_limits();
    auto [sender, receiver] = make_reply<SignInReply>();
    // The password is built from the name alone, so a later client with the same name presents the
    // same one, also after a server restart.
    sign_in_once(
        runtime_, endpoint_, name_, "пароль-" + name_ + "-1", "", "", create, [] {},
        std::move(sender), limits);
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < give_up) {
      auto polled = receiver.poll();
      // No value can follow once the reply is closed, so polling on would only use up the rest of
      // the wait.
      if (polled.state == ReplyState::closed) return false;
      if (polled.state == ReplyState::value) {
        // The reply holds either a LoginResult or an error text; get_if gives null for the text,
        // which then becomes the test's failure message.
        auto* result = std::get_if<LoginResult>(&*polled.value);
        if (!result) {
          ADD_FAILURE() << std::get<std::string>(*polled.value);
          return false;
        }
        auto engine = std::make_unique<FakeAudioEngine>();
        // The address is taken before the engine is moved into the setup. The pointer does not own
        // the engine and may be used only while the session keeps it.
        audio = engine.get();
        SessionSetup setup;
        setup.user_name = name_;
        setup.endpoint = endpoint_;
        setup.connection = std::move(result->connection);
        setup.card = result->card;
        setup.data_dir = folder_->data;
        setup.key_store = folder_->store;
        setup.audio = std::move(engine);
        // The lambda holds its own reference to the clock, so the session can read it
        // independently of this client's member, and advancing the clock in a test changes the
        // time the session sees.
        setup.clock = [clock = clock] { return clock->now; };
        state = start_session(std::move(setup));
        // The callback shares ownership of the counter, and the counter is atomic so that it can
        // be raised from another thread than the test's.
        spawn_session_reader(state, runtime_, [w = wakes] { ++*w; });
        return true;
      }
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Runs frames until the condition holds (false after the time limit).
  template <class F>
  bool frames_until(F condition, std::chrono::milliseconds limit = 10s) {
    // The limit runs on the real steady clock, not on the client's manual one, so a test that
    // stands still in session time still ends.
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
      // Messages are taken in before the condition is checked, so the condition sees what has just
      // arrived. Only this client's state moves; another client learns nothing until its own
      // frames run.
      poll_server_messages(state, std::nullopt);
      if (condition()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  // The condition is never true, so the whole time is used and the false result is expected. Tests
  // call this to give an unwanted message the chance to show up.
  void frames_for(std::chrono::milliseconds time) {
    frames_until([] { return false; }, time);
  }

  // A failed ASSERT here leaves only this helper, not the calling test, which goes on to its next
  // step.
  void send(nlohmann::json request) {
    ASSERT_TRUE(send_command(state.connection.outgoing, request));
  }
  // Null while the state has no such room; the tests also wait for null as the sign that a member
  // was removed or a group deleted.
  const ChatTarget* key(const std::string& room) const { return find_room_key(state, room); }
  // A key that is found must have an entry in rooms, since at() throws otherwise. The key list and
  // the map therefore have to change together.
  Room* room(const std::string& id) {
    const ChatTarget* k = key(id);
    return k ? &state.rooms.at(*k) : nullptr;
  }
  // Searches only the page now held for the room. A post in a channel the client is not looking at
  // is not found, which the group test uses.
  bool has_post(const std::string& id, const std::string& text) {
    Room* r = room(id);
    if (!r) return false;
    for (const Post& p : r->page)
      if (p.text == text) return true;
    return false;
  }
  // Counts the members whose key bundle has arrived, and gives 0 for an unknown room. Waiting for
  // the full number thus covers both the room and the keys, which must be there before a text can
  // be sealed for everyone.
  std::size_t bundles_in(const std::string& id) {
    Room* r = room(id);
    if (!r) return 0;
    return static_cast<std::size_t>(std::count_if(
        r->members.begin(), r->members.end(), [](const Member& m) { return !m.bundle.empty(); }));
  }
  // Pins the member list as this client sees it now. The room must already be known, because the
  // pointer is used without a check, so wait for the members first.
  void confirm_roster(const std::string& id) {
    ASSERT_EQ(e2e::pin_group_roster(*state.identity, id, room(id)->members), std::nullopt);
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  // Null until sign_in succeeds.
  FakeAudioEngine* audio = nullptr;
  SessionState state;

 private:
  Runtime& runtime_;
  std::string endpoint_;
  std::string name_;
  std::shared_ptr<TempFolder> folder_;

 public:
  // Passing this to a new client makes it the same device, with the same data and key store. The
  // folder object lives as long as one holder remains.
  const std::shared_ptr<TempFolder>& folder() const { return folder_; }
};

class SessionLoopback : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a server.
  void SetUp() override {
    server = std::make_unique<ServerProcess>(folder / "state");
    ASSERT_TRUE(server->ready());
  }
  // The order matters: clients close while their server still runs, and the server is gone before
  // its state folder is deleted. The error code keeps a failed removal from throwing.
  void TearDown() override {
    clients.clear();
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  // Without a device argument the client gets a folder of its own and so counts as a new device.
  // The check is an EXPECT because ASSERT cannot be used in a function that returns a value; a
  // reference comes back even when sign-in failed.
  LiveClient& client(const std::string& name, bool create = true,
                     std::shared_ptr<TempFolder> device = std::make_shared<TempFolder>()) {
    clients.push_back(
        std::make_unique<LiveClient>(runtime, server->endpoint(), name, std::move(device)));
    EXPECT_TRUE(clients.back()->sign_in(create)) << name;
    return *clients.back();
  }

  std::filesystem::path folder = fresh_folder();
  std::unique_ptr<ServerProcess> server;
  Runtime runtime{2, 1};
  // Declared after the runtime, so the clients, which refer to it, are destroyed first. The
  // pointers keep each client at a fixed address, so references held by a test survive growth of
  // the vector.
  std::vector<std::unique_ptr<LiveClient>> clients;
};

TEST_F(SessionLoopback, FriendsExchangeSealedMessagesBothWays) {
  LiveClient& ann = client("ann");
  LiveClient& bob = client("bob");
  const std::string dm = "d:ann:bob";

  ann.send({{"t", "find"}, {"name", "bob"}});
  ASSERT_TRUE(bob.frames_until([&] { return bob.state.pending_request.has_value(); }));
  EXPECT_EQ(bob.state.pending_request->name, "ann");
  answer_request(bob.state, true);
  // Two bundles means Ann's own and Bob's.
  ASSERT_TRUE(ann.frames_until([&] { return ann.bundles_in(dm) == 2; }));
  ASSERT_TRUE(bob.frames_until([&] { return bob.bundles_in(dm) == 2; }));
  EXPECT_EQ(ann.key(dm)->name, "bob");
  EXPECT_EQ(bob.key(dm)->name, "ann");

  ASSERT_EQ(send_sealed(ann.state, dm, 0, "Привет, Боб"), std::nullopt);
  ASSERT_TRUE(bob.frames_until([&] { return bob.has_post(dm, "Привет, Боб"); }));
  ASSERT_TRUE(ann.frames_until([&] { return ann.has_post(dm, "Привет, Боб"); }));  // own echo
  ASSERT_EQ(send_sealed(bob.state, dm, 0, "Привет, Аня"), std::nullopt);
  ASSERT_TRUE(ann.frames_until([&] { return ann.has_post(dm, "Привет, Аня"); }));
  ASSERT_TRUE(bob.frames_until([&] { return bob.has_post(dm, "Привет, Аня"); }));
  for (LiveClient* c : {&ann, &bob})
    for (const Post& p : c->room(dm)->page)
      EXPECT_TRUE(p.sealed) << p.text;
  EXPECT_TRUE(ann.room(dm)->unread);

  // Ann reads: Bob sees her mark; a second receipt within 420 ms is held back.
  Room& read = *ann.room(dm);
  send_seen(ann.state, *ann.key(dm), read.page[0].mid, read.page[0].seq);
  send_seen(ann.state, *ann.key(dm), read.page[1].mid, read.page[1].seq);
  ASSERT_TRUE(bob.frames_until([&] { return bob.room(dm)->read_marks["ann"][0] == 1; }));
  // Real time passes here but Ann's manual clock stands still, so the second receipt stays held
  // back and the mark remains at 1.
  bob.frames_for(100ms);
  EXPECT_EQ(bob.room(dm)->read_marks["ann"][0], 1);
  // Exactly 420 ms is already enough: the same receipt, sent again, now moves the mark from 1 to
  // 2.
  ann.clock->advance(420ms);
  send_seen(ann.state, *ann.key(dm), read.page[1].mid, read.page[1].seq);
  ASSERT_TRUE(bob.frames_until([&] { return bob.room(dm)->read_marks["ann"][0] == 2; }));
  EXPECT_FALSE(ann.room(dm)->unread);

  // Reopening on a new session of the same device: the history page comes back opened.
  LiveClient& again = client("ann", false, ann.folder());
  ASSERT_TRUE(again.frames_until([&] { return again.key(dm) != nullptr; }));
  ASSERT_TRUE(request_profiles(again.state, *again.key(dm)));
  ASSERT_TRUE(again.frames_until([&] { return again.room(dm)->page_loaded; }));
  Room& page = *again.room(dm);
  ASSERT_EQ(page.page.size(), 2u);
  EXPECT_EQ(page.page[0].text, "Привет, Боб");
  EXPECT_EQ(page.page[1].text, "Привет, Аня");
  EXPECT_TRUE(page.page[0].sealed);
  EXPECT_TRUE(page.page[1].sealed);
  EXPECT_EQ(page.own_seen, 2);
  EXPECT_EQ(page.last_post->text, "Привет, Аня");

  // The server restarts on its state folder: both accounts sign in with their
  // passwords again, and the chat comes back with its posts and read marks.
  const std::shared_ptr<TempFolder> ann_device = ann.folder(), bob_device = bob.folder();
  clients.clear();
  // The old server must be gone first. Assigning directly would start the new process on the same
  // folder before the old one was destroyed.
  server.reset();
  server = std::make_unique<ServerProcess>(folder / "state");
  ASSERT_TRUE(server->ready());
  LiveClient& restarted = client("ann", false, ann_device);
  LiveClient& bob_again = client("bob", false, bob_device);
  // client() reports a failed sign-in without stopping the test, so it is stopped here.
  ASSERT_FALSE(HasFailure()) << "the accounts were forgotten";
  ASSERT_TRUE(restarted.frames_until([&] { return restarted.bundles_in(dm) == 2; }))
      << "the chat was forgotten";
  ASSERT_TRUE(request_profiles(restarted.state, *restarted.key(dm)));
  ASSERT_TRUE(restarted.frames_until([&] { return restarted.room(dm)->page_loaded; }));
  const Room& kept = *restarted.room(dm);
  ASSERT_EQ(kept.page.size(), 2u);
  EXPECT_EQ(kept.page[0].text, "Привет, Боб");
  EXPECT_EQ(kept.page[1].text, "Привет, Аня");
  EXPECT_EQ(kept.own_seen, 2);
  ASSERT_TRUE(bob_again.frames_until([&] { return bob_again.key(dm) != nullptr; }));
  // A post after the restart takes the next sequence number.
  ASSERT_TRUE(bob_again.frames_until([&] { return bob_again.bundles_in(dm) == 2; }));
  ASSERT_EQ(send_sealed(restarted.state, dm, 0, "после перезапуска"), std::nullopt);
  ASSERT_TRUE(restarted.frames_until([&] { return restarted.has_post(dm, "после перезапуска"); }));
  // The two earlier posts hold numbers 1 and 2, so 3 shows that counting went on across the
  // restart.
  EXPECT_EQ(restarted.room(dm)->page.back().seq, 3);
}

TEST_F(SessionLoopback, GroupWithChannelsRemovalNewMemberAndChangedKey) {
  LiveClient& ann = client("ann");
  LiveClient& bob = client("bob");
  LiveClient& cid = client("cid");
  const std::string team = "g:team";

  ann.send({{"t", "create"}, {"name", "team"}, {"invite", ""}});
  ASSERT_TRUE(ann.frames_until([&] { return ann.room(team) && !ann.room(team)->invite.empty(); }));
  EXPECT_TRUE(ann.key(team)->own);
  ann.send({{"t", "channel"}, {"room", team}, {"name", "news"}});
  // Copied, because it is used again for Dan and once more after the group has left Ann's state.
  const std::string invite = ann.room(team)->invite;
  bob.send({{"t", "join"}, {"name", "team"}, {"invite", invite}});
  cid.send({{"t", "join"}, {"name", "team"}, {"invite", invite}});
  for (LiveClient* c : {&ann, &bob, &cid}) {
    // Three members with keys, and two channels: the one the group starts with, number 0, and
    // "news", number 1.
    ASSERT_TRUE(c->frames_until(
        [&] { return c->bundles_in(team) == 3 && c->room(team)->channels.size() == 2; }));
    c->confirm_roster(team);
  }

  // Posts land in their channel.
  cid.room(team)->channel = 1;
  ASSERT_EQ(send_sealed(ann.state, team, 1, "новость"), std::nullopt);
  ASSERT_TRUE(cid.frames_until([&] { return cid.has_post(team, "новость"); }));
  ASSERT_EQ(send_sealed(bob.state, team, 0, "общее"), std::nullopt);
  // Cid looks at channel 1, so a post in channel 0 only marks that channel unread. Waiting for the
  // mark first proves the post was handled, which gives the absence check below its meaning.
  ASSERT_TRUE(cid.frames_until([&] { return cid.room(team)->unread_channels.contains(0); }));
  EXPECT_FALSE(cid.has_post(team, "общее"));
  EXPECT_EQ(cid.room(team)->page.back().ch, 1u);
  ASSERT_TRUE(ann.frames_until([&] { return ann.has_post(team, "общее"); }));
  EXPECT_FALSE(ann.has_post(team, "новость"));  // Ann looks at channel 0
  EXPECT_EQ(ann.room(team)->last_post->text, "общее");

  // Cid is removed and stops receiving.
  ann.send({{"t", "moderate"},
            {"action", "kick"},
            {"room", team},
            {"name", "cid"},
            {"on", true},
            {"label", ""},
            {"ch", 0}});
  ASSERT_TRUE(cid.frames_until([&] { return cid.key(team) == nullptr; }));
  ASSERT_TRUE(ann.frames_until([&] { return ann.room(team)->members.size() == 2; }));
  // Ann pinned three members and now sees two, so sending is refused until she confirms the new
  // list.
  EXPECT_EQ(send_sealed(ann.state, team, 0, "без Сида"), std::string(e2e::kCheckGroup));
  ann.confirm_roster(team);
  ASSERT_EQ(send_sealed(ann.state, team, 0, "без Сида"), std::nullopt);
  // Bob has not confirmed the shorter list yet and still opens the post: the confirmation holds
  // back sending, not reading.
  ASSERT_TRUE(bob.frames_until([&] { return bob.has_post(team, "без Сида"); }));
  cid.frames_for(100ms);
  EXPECT_EQ(cid.key(team), nullptr);

  // A new member's key is pinned on first sight.
  LiveClient& dan = client("dan");
  dan.send({{"t", "join"}, {"name", "team"}, {"invite", invite}});
  ASSERT_TRUE(ann.frames_until([&] { return ann.state.identity->pins.contains("dan"); }));
  ASSERT_TRUE(dan.frames_until([&] { return dan.bundles_in(team) == 3; }));
  for (LiveClient* c : {&ann, &bob, &dan}) {
    ASSERT_TRUE(c->frames_until([&] { return c->bundles_in(team) == 3; }));
    c->confirm_roster(team);
  }

  // Bob signs in elsewhere with a new key: Ann's client refuses to send until
  // she accepts it.
  clients.push_back(std::make_unique<LiveClient>(runtime, server->endpoint(), "bob"));
  LiveClient& bob2 = *clients.back();
  ASSERT_TRUE(bob2.sign_in(false));
  const std::string new_bundle = bob2.state.identity->bundle;
  // Looked up afresh on each call, since frames may change the member list and leave an older
  // pointer invalid.
  auto bob_member = [&]() -> const Member* {
    for (const Member& m : ann.room(team)->members)
      if (m.name == "bob") return &m;
    return nullptr;
  };
  // The number of members stays at three, so only the bundle itself tells when the new key has
  // arrived.
  ASSERT_TRUE(ann.frames_until([&] { return bob_member() && bob_member()->bundle == new_bundle; }));
  // The names still match the confirmed list, so the refusal is about the contact, not the group.
  // Accepting the one key is enough to send; the roster is not confirmed again.
  EXPECT_EQ(send_sealed(ann.state, team, 0, "кто здесь"), std::string(e2e::kCheckContact));
  ASSERT_EQ(e2e::accept_contact_key(*ann.state.identity, *bob_member()), std::nullopt);
  ASSERT_EQ(send_sealed(ann.state, team, 0, "кто здесь"), std::nullopt);
  ASSERT_TRUE(bob2.frames_until([&] { return bob2.room(team) != nullptr; }));
  bob2.room(team)->channel = 0;
  ASSERT_TRUE(bob2.frames_until([&] {
    const Room* r = bob2.room(team);
    return r && r->last_post && r->last_post->text == "кто здесь";
  }));
  EXPECT_TRUE(bob2.room(team)->last_post->sealed);
  ASSERT_TRUE(dan.frames_until([&] { return dan.has_post(team, "кто здесь"); }));

  // The owner removes the group: it is gone for every member, and nobody
  // takes it over.
  ann.send({{"t", "remove"}, {"room", team}});
  for (LiveClient* c : {&ann, &bob2, &dan})
    ASSERT_TRUE(c->frames_until([&] { return c->key(team) == nullptr; }));
  EXPECT_EQ(std::count_if(bob2.state.room_list.begin(), bob2.state.room_list.end(),
                          [&](const ChatTarget& k) { return k.room == team; }),
            0);
  // The list and the map must shrink together; room() depends on the two agreeing.
  EXPECT_EQ(bob2.state.room_list.size(), bob2.state.rooms.size());
  // Cleared so that the next notice can only come from what follows, here the refused join.
  dan.state.notice.reset();
  dan.send({{"t", "join"}, {"name", "team"}, {"invite", invite}});
  ASSERT_TRUE(dan.frames_until([&] { return dan.state.notice.has_value(); }));
  EXPECT_EQ(*dan.state.notice, "Не удалось вступить в группу");
  EXPECT_EQ(dan.key(team), nullptr);
}

TEST_F(SessionLoopback, EditsDeletionsReactionsForwardsPhotosAndPrivacy) {
  LiveClient& ann = client("ann");
  LiveClient& bob = client("bob");
  const std::string dm = "d:ann:bob";
  ann.send({{"t", "find"}, {"name", "bob"}});
  bob.send({{"t", "find"}, {"name", "ann"}});  // both asked: friends at once
  ASSERT_TRUE(ann.frames_until([&] { return ann.bundles_in(dm) == 2; }));
  ASSERT_TRUE(bob.frames_until([&] { return bob.bundles_in(dm) == 2; }));

  ASSERT_EQ(send_sealed(ann.state, dm, 0, "первая"), std::nullopt);
  ASSERT_TRUE(bob.frames_until([&] { return bob.has_post(dm, "первая"); }));
  const std::string mid = bob.room(dm)->page.back().mid;

  // A sealed edit: the new revision is bound into the envelope.
  auto edited = e2e::seal_text(ann.state.identity, ann.room(dm)->members, dm, 0,
                               e2e::EditRef{mid, 1}, "исправлено");
  ASSERT_TRUE(edited) << edited.error();
  // The request names revision 0, the one being replaced, while the envelope is sealed for
  // revision 1, the one that results.
  ann.send({{"t", "edit"}, {"room", dm}, {"mid", mid}, {"text", *edited}, {"revision", 0}});
  ASSERT_TRUE(bob.frames_until([&] { return bob.has_post(dm, "исправлено"); }));
  EXPECT_TRUE(bob.room(dm)->page.back().sealed);
  EXPECT_EQ(bob.room(dm)->page.back().revision, 1u);
  EXPECT_EQ(bob.room(dm)->last_post->text, "исправлено");

  bob.send({{"t", "react"}, {"room", dm}, {"mid", mid}, {"emoji", "👍"}});
  ASSERT_TRUE(ann.frames_until([&] { return !ann.room(dm)->page.back().reactions.empty(); }));
  EXPECT_EQ(ann.room(dm)->page.back().reactions.at("👍"), std::vector<std::string>{"bob"});

  // Forward into a group of Ann's own, sealed for its members.
  ann.send({{"t", "create"}, {"name", "club"}, {"invite", ""}});
  ASSERT_TRUE(ann.frames_until([&] { return ann.bundles_in("g:club") == 1; }));
  // The text is sealed anew because the room and its members go into the sealing. There is no edit
  // reference, as this is a new post in the group.
  auto again = e2e::seal_text(ann.state.identity, ann.room("g:club")->members, "g:club", 0,
                              std::nullopt, "исправлено");
  ASSERT_TRUE(again) << again.error();
  ann.send({{"t", "forward"},
            {"room", dm},
            {"mid", mid},
            {"dest", "g:club"},
            {"ch", 0},
            {"text", *again}});
  // The post and the server's answer to the forward may come in either order.
  ASSERT_TRUE(ann.frames_until([&] {
    return ann.has_post("g:club", "исправлено") && ann.state.notice == forwarded_text;
  })) << ann.state.notice.value_or("no notice");
  // The forwarded post names the author of the original.
  EXPECT_EQ(ann.room("g:club")->page.back().forward, "ann");

  ann.send({{"t", "group_photo"}, {"room", "g:club"}, {"avatar", "cGhvdG8="}});
  ASSERT_TRUE(ann.frames_until([&] { return ann.room("g:club")->photo == "cGhvdG8="; }));

  // The edit raised the post from revision 0 to 1, so the deletion names 1.
  ann.send({{"t", "delete_post"}, {"room", dm}, {"mid", mid}, {"revision", 1}});
  ASSERT_TRUE(bob.frames_until([&] { return bob.room(dm)->page.empty(); }));
  EXPECT_FALSE(bob.room(dm)->last_post);

  ann.send({{"t", "profiles"}, {"room", dm}});
  ASSERT_TRUE(ann.frames_until([&] { return ann.room(dm)->cards.size() == 2; }));

  Privacy wanted;
  wanted.hide_reads = true;
  ann.send({{"t", "privacy"}, {"settings", privacy_to_value(wanted)}});
  ann.send({{"t", "block"}, {"name", "zed"}, {"on", true}});
  ASSERT_TRUE(
      ann.frames_until([&] { return ann.state.blocked == std::vector<std::string>{"zed"}; }));
  // Only the block list was waited for. The privacy request went out before it, so this check
  // relies on the two being answered in that order.
  EXPECT_EQ(ann.state.privacy, wanted);
}

}  // namespace
}  // namespace lumeko
