// The session's requests on the wire, byte for byte, and what each does when
// the outgoing queue cannot take it.
#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/session_calls_fixture.h"

namespace lumeko {
namespace {

using namespace testing_support;

// One request and the exact texts it puts on the queue, in sending order. The action receives the
// scene as an argument so that the same table can run each case on a new one.
struct WireCase {
  const char* name;
  std::function<void(CallScene&)> act;
  std::vector<std::string> expected;
};

// Adds what the requests need to the call scene: a pending request from zed to answer and a group
// marked as a community. The flag is set directly on the room, and the queue is emptied last so
// that cases see their own requests and nothing else.
struct RequestScene : CallScene {
  RequestScene() {
    ann.apply({{"t", "request"}, {"name", "zed"}});
    ann.state.rooms.at(team()).community = true;
    ann.take_sent();
  }
  // Bob turning voice on while ann is not in the call makes an offer. The queue is emptied
  // afterwards, which the full-queue test relies on when it counts free slots.
  void ring_from_bob() {
    direct_members(false, true);
    ASSERT_TRUE(ann.state.call_offer);
    ann.take_sent();
  }
};

class Requests : public ::testing::Test, public RequestScene {};

TEST_F(Requests, AreWrittenWithSortedKeys) {
  const std::vector<WireCase> cases = {
      {"seen",
       [](CallScene& t) { send_seen(t.ann.state, t.direct(), "m9", 9); },
       {R"({"mid":"m9","room":"d:ann:bob","t":"seen"})"}},
      {"history without direction",
       [](CallScene& t) {
         request_history(t.ann.state, t.team(), "  поиск ", true, "", std::nullopt, 3);
       },
       {R"({"ch":0,"files":true,"gallery":3,"query":"","request":1,"room":"g:team","t":"history"})"}},
      {"history after an empty page, with an anchor",
       [](CallScene& t) {
         // The direction key is present with null because there is no message to continue from,
         // while the anchor is sent as its own key.
         request_history(t.ann.state, t.team(), "", false, "after", std::string("m1"), 0);
       },
       {R"({"after":null,"anchor":"m1","ch":0,"files":false,"gallery":0,"query":"","request":1,"room":"g:team","t":"history"})"}},
      {"history before an empty page",
       [](CallScene& t) {
         // Without an anchor its key is left out altogether and not written as null.
         request_history(t.ann.state, t.team(), "", false, "before", std::nullopt, 255);
       },
       {R"({"before":null,"ch":0,"files":false,"gallery":255,"query":"","request":1,"room":"g:team","t":"history"})"}},
      {"profiles of a community without cards, then its first page",
       [](CallScene& t) { request_profiles(t.ann.state, t.team()); },
       {R"({"room":"g:team","t":"profiles"})",
        R"({"ch":0,"files":false,"gallery":0,"query":"","request":1,"room":"g:team","t":"history"})"}},
      {"answer",
       [](CallScene& t) { answer_request(t.ann.state, true); },
       {R"({"accept":true,"name":"zed","t":"answer"})"}},
      {"refusal",
       [](CallScene& t) { answer_request(t.ann.state, false); },
       {R"({"accept":false,"name":"zed","t":"answer"})"}},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case starts the history counter again, so each expected text can say
    // "request":1.
    RequestScene fresh;
    c.act(fresh);
    // The raw strings are compared, not parsed JSON, so key order and spacing count as well as the
    // values.
    EXPECT_EQ(fresh.sent_texts(), c.expected);
  }
}

TEST_F(Requests, CallRequestsAreWrittenWithSortedKeys) {
  ring_from_bob();
  decline_call(ann.state);
  EXPECT_EQ(sent_texts(), std::vector<std::string>{R"({"room":"d:ann:bob","t":"decline"})"});

  join_voice_room(ann.state, team());
  EXPECT_EQ(
      sent_texts(),
      std::vector<std::string>{
          R"({"answering":false,"mute":false,"on":true,"room":"g:team","t":"voice","update":false})"});
  // The server now lists ann in the call, so the mute change below goes out as an update of it and
  // not as a new join.
  team_members(true, true, false);
  frame_after(std::chrono::milliseconds(16));  // the output is open: a probe goes out
  toggle_mute(ann.state);
  EXPECT_EQ(
      sent_texts(),
      (std::vector<std::string>{
          R"({"id":1,"t":"probe"})",
          R"({"answering":false,"mute":true,"on":true,"room":"g:team","t":"voice","update":true})"}));
  leave_voice_room(ann.state);
  // Leaving carries just the room and "on": the mute, answering and update keys belong to joining
  // and changing.
  EXPECT_EQ(sent_texts(), std::vector<std::string>{R"({"on":false,"room":"g:team","t":"voice"})"});
}

TEST_F(Requests, NothingToAnswerOrDeclineSendsNothing) {
  // The scene comes with a request from zed, so it is removed to leave nothing to answer.
  ann.state.pending_request.reset();
  EXPECT_FALSE(answer_request(ann.state, true));
  EXPECT_FALSE(decline_call(ann.state));
  EXPECT_TRUE(sent_texts().empty());
  // Having nothing to do is not a failure, so the user is told nothing.
  EXPECT_FALSE(ann.state.notice);
}

// With every slot of the outgoing queue taken, each request must show that it
// was not sent and keep what it would have cleared; once the queue has room the
// same call goes through.
TEST_F(Requests, FullQueueFailsVisiblyAndKeepsWhatWasNotSent) {
  // The same scene goes through prepare once and then act and check twice, first with a full queue
  // and then with room. Each check therefore has to describe both outcomes, and the second pass
  // also shows that the first left nothing behind that blocks a retry.
  struct FullCase {
    const char* name;
    std::function<void(RequestScene&)> prepare;
    std::function<bool(RequestScene&)> act;               // true: sent
    std::function<void(RequestScene&, bool sent)> check;  // state after the call
  };
  const std::vector<FullCase> cases = {
      {"seen keeps the unread mark and the receipt state",
       [](RequestScene& t) {
         // Marks the room unread by hand, so that there is something for a sent receipt to clear
         // and a refused one to keep.
         Room& room = t.ann.state.rooms.at(t.direct());
         room.unread_channels = {0};
         room.unread = true;
       },
       [](RequestScene& t) { return send_seen(t.ann.state, t.direct(), "m5", 5); },
       [](RequestScene& t, bool sent) {
         const Room& room = t.ann.state.rooms.at(t.direct());
         EXPECT_EQ(room.own_seen, sent ? 5 : 0);
         EXPECT_EQ(room.unread, !sent);
         EXPECT_EQ(room.seen_sent_at.has_value(), sent);
       }},
      {"history says so and stays idle", [](RequestScene&) {},
       [](RequestScene& t) {
         // Whether the request went out is read from history_pending, which is set only when a
         // page is on its way.
         request_history(t.ann.state, t.team(), "x", false, "", std::nullopt, 0);
         return t.ann.state.rooms.at(t.team()).history_pending;
       },
       [](RequestScene& t, bool sent) {
         const Room& room = t.ann.state.rooms.at(t.team());
         // A refused request does not use up a number: the retry is still request 1.
         EXPECT_EQ(room.history_counter, sent ? 1u : 0u);
         EXPECT_EQ(room.history_query, sent ? "x" : "");
         if (!sent) {
           EXPECT_EQ(t.ann.state.notice, history_request_failed_text);
         }
       }},
      {"profiles, then history, say so", [](RequestScene&) {},
       [](RequestScene& t) {
         // Both requests fail on a full queue. The history failure comes second, so its text is
         // the one that remains.
         request_profiles(t.ann.state, t.team());
         return t.ann.state.rooms.at(t.team()).history_pending;
       },
       [](RequestScene& t, bool sent) {
         if (!sent) {
           EXPECT_EQ(t.ann.state.notice, history_request_failed_text);
         }
       }},
      {"profiles of a room whose page is loaded say so",
       [](RequestScene& t) { t.ann.state.rooms.at(t.team()).page_loaded = true; },
       [](RequestScene& t) {
         // With the page already loaded no history request follows, so the missing notice is the
         // sign that the profiles request went out. This works because the loop clears the notice
         // before each attempt.
         request_profiles(t.ann.state, t.team());
         return !t.ann.state.notice;
       },
       [](RequestScene& t, bool sent) {
         EXPECT_FALSE(t.ann.state.rooms.at(t.team()).history_pending);
         if (!sent) {
           EXPECT_EQ(t.ann.state.notice, profiles_request_failed_text);
         }
       }},
      {"answer keeps the request", [](RequestScene&) {},
       [](RequestScene& t) { return answer_request(t.ann.state, true); },
       [](RequestScene& t, bool sent) {
         EXPECT_EQ(t.ann.state.pending_request.has_value(), !sent);
         if (!sent) {
           EXPECT_EQ(t.ann.state.notice, answer_failed_text);
         }
       }},
      {"decline keeps the ringing call", [](RequestScene& t) { t.ring_from_bob(); },
       [](RequestScene& t) { return decline_call(t.ann.state); },
       [](RequestScene& t, bool sent) {
         EXPECT_EQ(t.ann.state.call_offer.has_value(), !sent);
         if (!sent) {
           EXPECT_EQ(t.ann.state.notice, decline_failed_text);
         }
         // The ringtone has to stop along with the offer once the decline is sent.
         if (sent) {
           EXPECT_EQ(t.ann.audio->loop_tone, SoundKind::none);
         }
       }},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    RequestScene t;
    c.prepare(t);
    t.ann.state.notice.reset();
    // The count proves that the queue was empty beforehand and is now completely full, so a
    // refusal below has no other cause than the missing room. A prepare step that leaves a request
    // behind would fail here.
    ASSERT_EQ(t.fill_outgoing(), queue_slots);
    EXPECT_FALSE(c.act(t));
    c.check(t, false);
    t.ann.take_sent();  // the server reads everything: room again
    // Drops the text of the failed attempt, which would otherwise look like a failure of the
    // retry.
    t.ann.state.notice.reset();
    EXPECT_TRUE(c.act(t));
    c.check(t, true);
    EXPECT_FALSE(t.sent_texts().empty());
  }
}

TEST_F(Requests, ClosedQueueKeepsTheAnswerAndTheRingingCall) {
  ring_from_bob();
  // A closed queue will never take the request, unlike a full one, yet the state must be kept in
  // the same way.
  ann.sent.close();
  EXPECT_FALSE(answer_request(ann.state, false));
  EXPECT_FALSE(decline_call(ann.state));
  EXPECT_TRUE(ann.state.pending_request);
  EXPECT_TRUE(ann.state.call_offer);
}

// The offer that rings too long is declined by the frame; one it could not
// decline rings on and is declined as soon as the queue has room. Trying again
// every frame says nothing: the user did not ask (the desktop shows every
// notice it finds as a new toast).
TEST_F(Requests, ExpiredOfferIsDeclinedOnceTheQueueHasRoom) {
  ring_from_bob();
  fill_outgoing();
  ann.state.notice.reset();
  // Reaches the 35 second limit with no free slot, so the first automatic decline is refused.
  frame_after(std::chrono::seconds(35));
  for (int frame = 0; frame < 5; ++frame) {
    EXPECT_TRUE(ann.state.call_offer);
    EXPECT_FALSE(ann.state.notice) << "frame " << frame;
    ann.state.notice.reset();
    // Each of these frames tries again: with the one at the limit, six attempts are refused before
    // room is made.
    frame_after(std::chrono::milliseconds(16));
  }
  ann.take_sent();
  frame_after(std::chrono::milliseconds(16));
  EXPECT_FALSE(ann.state.call_offer);
  // Refused attempts leave nothing queued, so exactly one decline goes out.
  EXPECT_EQ(ann.take_sent_of("decline").size(), 1u);
}

}  // namespace
}  // namespace lumeko

namespace lumeko {
namespace {

using namespace testing_support;

TEST_F(Requests, StreamingDeclinesARingingCallOnEveryRefresh) {
  // Round 0 has neither mode on and the offer survives, round 1 turns on streamer mode and round 2
  // shares the screen. Both modes are set directly, so the decline comes from refresh_presence
  // alone.
  for (int streaming = 0; streaming < 3; ++streaming) {
    SCOPED_TRACE(streaming);
    RequestScene t;
    t.ring_from_bob();
    t.ann.state.settings.games.streamer = streaming == 1;
    t.ann.state.sharing_screen = streaming == 2;
    refresh_presence(t.ann.state, std::nullopt);
    EXPECT_EQ(t.ann.state.call_offer.has_value(), streaming == 0);
    EXPECT_EQ(t.ann.take_sent_of("decline").size(), streaming == 0 ? 0u : 1u);
  }
}

// Sharing the screen hides the game as streamer mode does; stopping restores
// what the settings say.
TEST_F(Requests, SharingTheScreenRepublishesTheGame) {
  ann.state.activities = true;
  const Activity game = ann.state.settings.games.rules.front().game;
  // The game is chosen by hand, so it is published within this call without waiting for a
  // detection thread.
  refresh_presence(ann.state, game);
  auto published = ann.take_sent_of("activity");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["game"]["title"], game.title);

  set_sharing_screen(ann.state, true);
  published = ann.take_sent_of("activity");
  ASSERT_EQ(published.size(), 1u);
  // A null game takes down what others were shown.
  EXPECT_TRUE(published[0]["game"].is_null());
  set_sharing_screen(ann.state, true);  // no change: nothing sent
  EXPECT_TRUE(ann.take_sent_of("activity").empty());

  // No game is passed in here: the manual choice was kept while sharing and is published again
  // from the stored state.
  set_sharing_screen(ann.state, false);
  published = ann.take_sent_of("activity");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["game"]["title"], game.title);

  // Without the server's permission nothing is published and the game is dropped.
  ann.state.activities = false;
  refresh_presence(ann.state, game);
  EXPECT_TRUE(ann.take_sent_of("activity").empty());
  EXPECT_FALSE(ann.state.presence.manual);
}

}  // namespace
}  // namespace lumeko
