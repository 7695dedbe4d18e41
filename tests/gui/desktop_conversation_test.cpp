// The conversation pane drawn offscreen with a real session over plain queues
// and a stepped clock: the header's status texts and the dialogs its parts
// open; every history request the channel tabs, the search row, the gallery
// and the paging row send (read from the outgoing queue), with the search
// pause and the cut of the search text; what a channel switch clears; the call
// strip's tiles with the fake engine's speaking marks; the screen-share
// strip's starts and ends over a fake share service; screenshots of the pane
// in both themes. Screenshots: <build>/screenshots/conversation_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desktop/calls/presentation.h"
#include "desktop/calls/strip.h"
#include "desktop/conversation/frame.h"
#include "desktop/conversation/history.h"
#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/names.h"
#include "gui/paint.h"
#include "gui/text_layout.h"
#include "session/activity.h"
#include "session/voice.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::chat_message;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

// The window ends exactly where kPane does, at 1136 by 754, so the pane fills everything right of
// x = 300 and below y = 37.
constexpr Vec2 kWindow{1136, 754};

// Takes the message by value, so a shared base such as a member value stays unchanged. Keys in
// extra overwrite those already in m, and new ones are added.
json with(json m, const json& extra) {
  m.update(extra);
  return m;
}
// Left, top, right, bottom: the pane is 836 points wide and 717 high. Every click position below
// is counted from these edges.
constexpr Rect kPane{300, 37, 1136, 754};
// T is 37, Lc is 324 and Rc is 1112, which leaves 788 points between the side margins. Moving
// kPane moves all click targets with it.
constexpr float T = kPane.top, Lc = kPane.left + 24, Rc = kPane.right - 24;

// Sets only three colours; the other fields keep the defaults of Theme.
Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

// A share task the test steers: its final text, its frame figures, its
// cells; and what the desktop had done when it was started.
struct FakeShare {
  // The struct is held by shared_ptr in the fixture, the service and each task, so a test can
  // still change what a running task reports after the desktop has taken ownership of that task.
  int starts = 0;
  std::optional<std::string> presenter_asked;
  std::optional<std::uint8_t> quality_asked;
  // Unset means the task still runs. A set value ends it on the next poll, and an empty string is
  // an end without a text, which the desktop treats differently from no value.
  std::optional<std::string> final_text;
  std::uint64_t frames = 0;
  std::shared_ptr<ShareCells> cells = std::make_shared<ShareCells>();
  // Runs inside start(), before the task is returned, so it sees the desktop as it was prepared
  // for the start.
  std::function<void()> on_start;
};
class FakeTask final : public ScreenShareTask {
 public:
  explicit FakeTask(std::shared_ptr<FakeShare> s) : s_(std::move(s)) {}
  // Copies the steered figures into the share on each poll. With frames at 0 the share has no
  // frame yet; any larger count gives it one. The result is the final text, so setting that field
  // ends the share at the next poll.
  std::optional<std::string> poll(ScreenShare& share, bool) override {
    s_->cells->traffic = s_->frames;
    share.has_frame = s_->frames > 0;
    share.fps = 30;
    return s_->final_text;
  }
  // A plain green fill that the viewer test looks for pixel by pixel to tell video from header.
  void paint_frame(const Painter& p, const Rect& r) override { fill_rect(p, r, 0, rgb(0, 200, 0)); }
  std::shared_ptr<const ShareCells> cells() const override { return s_->cells; }

 private:
  std::shared_ptr<FakeShare> s_;
};
class FakeService final : public ScreenShareService {
 public:
  explicit FakeService(std::shared_ptr<FakeShare> s) : s_(std::move(s)) {}
  // Counts and records the request first, then calls the hook and only then builds the task. Every
  // task made here shares the same FakeShare, so a final text left over from one share would end
  // the next one at its first poll.
  std::unique_ptr<ScreenShareTask> start(const TransferAuth&, const std::string&,
                                         const std::optional<std::string>& presenter,
                                         std::optional<MonitorRect>,
                                         std::optional<std::uint8_t> quality) override {
    ++s_->starts;
    s_->presenter_asked = presenter;
    s_->quality_asked = quality;
    if (s_->on_start) s_->on_start();
    return std::make_unique<FakeTask>(s_);
  }
  std::vector<MonitorRect> list_monitors() override { return {{0, 0, 1920, 1080}}; }

 private:
  std::shared_ptr<FakeShare> s_;
};

class ConversationPane : public ::testing::Test {
 public:
  // The session state is moved out of client into the desktop, so tests must reach it through
  // session(). The client keeps the clock, the audio fake and the queues. The default initialiser
  // of share has already run when the body uses it.
  ConversationPane() : h(kWindow), client("anna", folder) {
    install_fonts(h.ctx());
    desktop = new_desktop_state(std::move(client.state));
    desktop.screen_service = std::make_shared<FakeService>(share);
    // Draws nothing until a chat is open, so a test has to call one of the open functions before
    // its frames mean anything. The theme is applied anew in each frame, which lets a test change
    // it between frames.
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      if (desktop.current_chat) conversation_view(desktop, ctx, kPane, *desktop.current_chat);
    };
  }
  SessionState& session() { return desktop.session_state; }
  // Queues the message and polls at once, so its effect on the session is complete when feed
  // returns.
  void feed(const json& message) {
    client.push(message);
    poll_server_messages(session(), desktop.current_chat);
  }
  // anna's group "team" with bob and cleo and three channels, opened.
  ChatTarget open_team(json list = json::array(), json extra = json::object()) {
    // An empty list stands for the usual three members, two of them online, so a caller can't ask
    // for a group without members.
    if (list.empty())
      list = {member_value("anna", {}, true, 1), member_value("bob", {}, true, 2),
              member_value("cleo", {}, false, 3)};
    json m = members_message("g:team", "team", list, {"general", "random", "dev"});
    // Fields in extra win over the ones built above.
    m.update(extra);
    feed(m);
    // The key is known only after the member list has been fed; dereferencing it earlier would
    // read an empty optional.
    const ChatTarget key = *find_room_key(session(), "g:team");
    open_chat(desktop, key);
    // Drops whatever opening the chat sent, so the counts a test makes later hold only its own
    // requests. The pending mark must go too, as the paging row shows just its loading text while
    // a request is pending.
    client.take_sent();
    find_room(session(), key)->history_pending = false;  // as the server's page would
    return key;
  }
  // A chat of two people under the id "d:anna:lena"; the flag decides whether lena is listed as
  // online.
  ChatTarget open_direct(bool online = true) {
    feed(members_message("d:anna:lena", "lena",
                         {member_value("anna", {}, true, 1), member_value("lena", {}, online, 2)}));
    const ChatTarget key = *find_room_key(session(), "d:anna:lena");
    open_chat(desktop, key);
    client.take_sent();
    find_room(session(), key)->history_pending = false;  // as the server's page would
    return key;
  }
  // Looks the room up on each call and needs an open chat. A null result would be dereferenced, so
  // use it only after open_team or open_direct.
  Room& room() { return *find_room(session(), *desktop.current_chat); }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i)
      h.frame(page);
  }
  // The frame after the move lets the pane see the pointer over the control before the press, and
  // the frame after the click draws the state the click produced.
  void click(Vec2 at) {
    h.move(at);
    h.frame(page);
    h.click(at, page);
    h.frame(page);
  }
  // Takes the requests out of the queue, so each call returns just those sent since the last one.
  // Several tests use this to prove that something was sent once.
  std::vector<json> history() { return client.take_sent_of("history"); }
  // The centre of channel tab n as the row lays the tabs out.
  Vec2 tab_centre(std::size_t n) {
    // Repeats the row's layout: each tab is its label's width, at most 170, plus 46. A label of 50
    // points gives a tab of 96, so tab 1 would start at Lc + 96. The loop has no end of its own,
    // so n must be below the number of channels.
    float x = Lc;
    for (std::size_t i = 0;; ++i) {
      const float w =
          std::min(layout_line(h.ctx(), room().channels[i], text_font(14, true)).size.x, 170.0f) +
          46;
      if (i == n) return {x + w / 2, T + 77 + 7 + 4 + 18};
      x += w;
    }
  }
  // Moves the session's clock and the toolkit's clock together by 8 × 50 ms = 400 ms. That is
  // longer than the 330 ms search pause, so a changed search text is also sent while settling.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }

  test::GuiHarness h;
  // Declared before client because the client is constructed with it, and members are initialised
  // in this order. It is also destroyed after the client.
  TempFolder folder;
  TestClient client;
  std::shared_ptr<FakeShare> share = std::make_shared<FakeShare>();
  DesktopState desktop;
  test::Page page;
};

// [SECTION] header

TEST_F(ConversationPane, HeaderStatusTexts) {
  struct Case {
    const char* name;
    bool group;
    // Runs after the chat is open and its cards are cleared, so it can change the room freely.
    std::function<void(ConversationPane&)> setup;
    std::string title, status;
    HeaderStatus::Tone tone;
  };
  using Tone = HeaderStatus::Tone;
  const std::vector<Case> cases = {
      {"person online without a card", false, [](ConversationPane&) {}, "@lena", "В сети",
       Tone::success},
      {"person offline with a card", false,
       [](ConversationPane& t) {
         // A second member list for the same chat puts lena offline; the one from open_direct had
         // her online.
         t.feed(members_message("d:anna:lena", "lena",
                                {member_value("anna"), member_value("lena", {}, false)}));
         // With a display name in the card the title loses the "@" form of the login. The next two
         // rows show that a name of nothing but blanks, a no-break space included, falls back to
         // the login.
         t.room().cards["lena"].display = "Лена";
       },
       "Лена", "Не в сети", Tone::muted},
      {"display name of spaces", false,
       [](ConversationPane& t) { t.room().cards["lena"].display = "   "; }, "@lena", "В сети",
       Tone::success},
      {"display name of a no-break space", false,
       [](ConversationPane& t) { t.room().cards["lena"].display = "\u00A0"; }, "@lena", "В сети",
       Tone::success},
      {"mood and status", false,
       [](ConversationPane& t) {
         // Both fields together replace the online text and are joined by the dot; the tone still
         // comes from lena being online.
         Card& c = t.room().cards["lena"];
         c.mood = "Отошёл";
         c.status = "На даче";
       },
       "@lena", "Отошёл  ·  На даче", Tone::success},
      {"mood alone", false, [](ConversationPane& t) { t.room().cards["lena"].mood = "Отошёл"; },
       "@lena", "Отошёл", Tone::success},
      {"playing for 3599 s that arrived 2 s ago", false,
       [](ConversationPane& t) {
         // The activity is stamped 2 s back with 3599 s already played, so the header must show
         // 3601 s, which is 01:00:01. This carries over both the minute and the hour.
         t.session().member_activities["lena"] =
             new_timed_activity(Activity{"Factorio", ""}, t.session().now() - 2s, 3599);
       },
       "@lena", "Играет в Factorio  ·  01:00:01", Tone::success},
      {"group of 3 with 2 online", true, [](ConversationPane&) {}, "@team",
       "3 из 8 участников  ·  2 в сети", Tone::success},
      {"community", true,
       [](ConversationPane& t) {
         // The community flag raises the limit in the text from 8 to 32. The new list has five
         // members, and only anna and bob are online, which gives "5 из 32" and "2 в сети".
         t.feed(
             with(members_message(
                      "g:team", "team",
                      {member_value("anna"), member_value("bob"), member_value("cleo", {}, false),
                       member_value("dan", {}, false), member_value("eve", {}, false)},
                      {"general"}),
                  json{{"community", true}}));
       },
       "@team", "5 из 32 участников  ·  2 в сети", Tone::success},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows run in one session, so activities and cards left by an earlier row would change the
    // text of the next one.
    session().member_activities.clear();
    const ChatTarget chat = c.group ? open_team() : open_direct();
    room().cards.clear();
    c.setup(*this);
    const HeaderStatus status = header_status(session(), chat);
    EXPECT_EQ(status.text, c.status);
    EXPECT_EQ(status.tone, c.tone);
    EXPECT_EQ(chat_title(session(), chat), c.title);
    frames(1);  // and it draws
  }
}

TEST_F(ConversationPane, PlayedTime) {
  // Hours are not folded into days and may grow past two digits: 360000 s is exactly 100 hours.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {3601, "01:00:01"}, {360000, "100:00:00"}};
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(played_time_text(seconds), text);
  // The running time saturates instead of wrapping.
  const TimedActivity long_ago =
      new_timed_activity(Activity{"Go", ""}, Instant{}, std::numeric_limits<std::uint64_t>::max());
  // Ten more seconds on the largest 64-bit count would wrap round to 9 without the saturation.
  EXPECT_EQ(running_seconds(long_ago, Instant{} + 10s), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(ConversationPane, HeaderClicksOpenDialogs) {
  struct Case {
    const char* name;
    bool group;
    Vec2 at;
    DialogKind dialog;
    std::optional<std::string> profile;
  };
  const Case cases[] = {
      {"group avatar", true, {Lc + 21, T + 38}, DialogKind::chat_details, std::nullopt},
      {"group details", true, {Rc - 15, T + 38}, DialogKind::chat_details, std::nullopt},
      {"person's name", false, {Lc + 120, T + 30}, DialogKind::profile, "lena"},
      {"person's details", false, {Rc - 15, T + 38}, DialogKind::chat_details, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.group ? open_team() : open_direct();
    // The dialog and the profile target outlive a row. Without this reset a click that does
    // nothing could pass on the result of the row before it.
    desktop.dialog = DialogKind::none;
    desktop.profile_target.reset();
    frames();
    // Emptied after the frames and right before the click, so the single expected click sound can
    // only come from that click.
    client.audio->played.clear();
    click(c.at);
    EXPECT_EQ(desktop.dialog, c.dialog);
    EXPECT_EQ(desktop.profile_target, c.profile);
    EXPECT_EQ(client.audio->played, std::vector<SoundKind>{SoundKind::click});
  }
  // Clicking the avatar while the details are open: no sound, same opening time.
  open_team();
  // Opened directly rather than by a click, which fixes the opening time that the clicks below
  // must not change.
  open_dialog(desktop, DialogKind::chat_details);
  const Instant opened = desktop.dialog_opened_at;
  // With the clock a second further on, opening the dialog again would show as a later
  // dialog_opened_at.
  client.clock->advance(1s);
  client.audio->played.clear();
  frames();
  click({Lc + 21, T + 38});
  EXPECT_EQ(desktop.dialog_opened_at, opened);
  EXPECT_TRUE(client.audio->played.empty());
}

TEST_F(ConversationPane, CallButtonAndScreenButton) {
  const ChatTarget team = open_team();
  // The two buttons lie side by side, 50 points from centre to centre. The screen button's place
  // is only clicked once anna is in the call.
  const Vec2 call{Rc - 114, T + 38}, screen{Rc - 164, T + 38};
  room().restricted = true;
  frames();
  click(call);
  EXPECT_FALSE(session().voice_room) << "a restricted room has no call button";
  room().restricted = false;
  // Measured before the call, when the screen button isn't there yet, for the comparison further
  // down.
  const float narrow = header_text_right(session(), team, kPane);
  frames();
  click(call);
  ASSERT_TRUE(session().voice_room);
  EXPECT_EQ(*session().voice_room, team);
  EXPECT_FALSE(in_voice_room(session(), team)) << "not until the server lists anna";
  // The click only sets the wish to be in the room. The voice flag in the server's member list is
  // what makes in_voice_room true, and with it the screen button.
  feed(members_message("g:team", "team",
                       {with(member_value("anna", {}, true, 1), json{{"voice", true}}),
                        member_value("bob", {}, true, 2)},
                       {"general", "random", "dev"}));
  ASSERT_TRUE(in_voice_room(session(), team));
  // The title and status give up 46 points on the right as soon as the screen button appears.
  EXPECT_FLOAT_EQ(narrow - header_text_right(session(), team, kPane), 46);
  frames();
  click(screen);
  EXPECT_EQ(desktop.dialog, DialogKind::screen_picker) << "nobody presents: the picker";
  desktop.dialog = DialogKind::none;
  // The same button now depends on the presenter: with bob named it watches his screen instead of
  // opening the picker.
  room().presenter = "bob";
  frames();
  click(screen);
  ASSERT_TRUE(desktop.screen_share) << "bob presents: watching starts";
  EXPECT_EQ(share->presenter_asked, "bob");
  // Puts the video back from the viewer window into the pane before the header's button is tried.
  desktop.screen_share->expanded = false;
  frames();
  click(screen);
  EXPECT_FALSE(desktop.screen_share) << "the header's button ends it";
  click(call);
  EXPECT_FALSE(session().voice_room) << "the active call button leaves";
}

TEST_F(ConversationPane, KeyboardReachesTheHeaderAndTheTabs) {
  // Tab moves through the pane's controls in drawing order, wrapping from the
  // draft to the header; Enter activates. Each round starts again with the
  // focus in the draft (where opening the chat puts it) and goes k stops on.
  open_team();
  frames();
  bool searched = false, switched = false, details = false;
  // The limit of 40 stops the search if a control can't be reached. The loop ends early once all
  // three have been seen, so the test doesn't fix the number or order of tab stops.
  for (int k = 1; k < 40 && !(searched && switched && details); ++k) {
    // Enter may have activated any control in the round before, so each round first undoes what
    // could be left: an open dialog, the search row, another channel or a joined call.
    desktop.dialog = DialogKind::none;
    desktop.search_open = false;
    room().channel = 0;
    if (session().voice_room) leave_voice_room(session());
    // Asks for the focus to go to the draft; the frames that follow carry this out before the
    // first Tab is pressed.
    desktop.focus_request = true;
    frames();
    for (int t = 0; t < k; ++t)
      h.tap(ImGuiKey_Tab, page);
    h.tap(ImGuiKey_Enter, page);
    h.frame(page);
    // The results are gathered over the rounds, because one Enter activates one control.
    details |= desktop.dialog == DialogKind::chat_details;
    searched |= desktop.search_open;
    switched |= room().channel != 0;
  }
  EXPECT_TRUE(details) << "the avatar or the details button";
  EXPECT_TRUE(searched) << "the search button";
  EXPECT_TRUE(switched) << "a channel tab";
}

// [SECTION] history requests

TEST_F(ConversationPane, ChannelSwitchClearsAndRequests) {
  open_team();
  feed(chat_message("g:team", "bob", "m1", 1, "раз"));
  feed(chat_message("g:team", "bob", "m2", 2, "два"));
  frames();
  ASSERT_EQ(room().page.size(), 2u);
  // From here on every piece of state that a switch must clear is filled in, so the checks after
  // the switch can't pass on defaults.
  room().reply_to = Quote{};
  desktop.attachment = DraftAttachment{};
  desktop.picked_files = {"/tmp/a.png", "/tmp/b.png"};
  desktop.search_open = true;
  desktop.page_query = "раз";
  desktop.gallery_open = true;
  desktop.gallery_tab = 2;
  // Cleared so that the typed letter below reaches the draft only if the click on the tab itself
  // moves the focus there.
  desktop.focus_request = false;

  // The current tab reloads nothing and only moves the focus (to the draft).
  click(tab_centre(0));
  h.type("x", page);
  EXPECT_TRUE(history().empty());
  EXPECT_EQ(room().draft, "x") << "typing goes into the draft";
  // Empties the draft again before the real switch.
  room().draft.clear();
  EXPECT_EQ(room().page.size(), 2u);

  click(tab_centre(2));
  auto sent = history();
  ASSERT_EQ(sent.size(), 1u);
  // Index 2 is "dev", the third of the channels that open_team lists.
  EXPECT_EQ(sent[0]["ch"], 2);
  EXPECT_EQ(sent[0]["files"], false);
  EXPECT_EQ(sent[0]["gallery"], 0);
  // A request without either bound asks for the newest page, since nothing from the old channel
  // may serve as a starting point.
  EXPECT_FALSE(sent[0].contains("before") || sent[0].contains("after"));
  EXPECT_EQ(room().channel, 2u);
  EXPECT_TRUE(room().page.empty());
  EXPECT_FALSE(room().reply_to);
  EXPECT_FALSE(desktop.attachment);
  EXPECT_TRUE(desktop.picked_files.empty()) << "no transfer runs: the queue goes";
  EXPECT_TRUE(desktop.search_open) << "the search row stays open";
  EXPECT_TRUE(desktop.page_query.empty());
  EXPECT_FALSE(desktop.gallery_open);
  EXPECT_EQ(desktop.gallery_tab, 0);

  // With a transfer running the queue of further files stays.
  desktop.transfer = TransferJob{};
  desktop.picked_files = {"/tmp/c.png"};
  click(tab_centre(1));
  EXPECT_EQ(history().size(), 1u);
  EXPECT_EQ(desktop.picked_files.size(), 1u);
}

TEST_F(ConversationPane, ChannelOutOfRangeIsNotIndexed) {
  open_team();
  // The room has three channels, so valid indexes are 0 to 2. Both the current channel and an
  // unread mark lie outside, and drawing must use neither as an index into the names.
  room().channel = 7;  // as a server could leave it
  room().unread_channels.insert(99);
  frames();
  // Drawing doesn't correct the bad value; only choosing a tab does, as the click below shows.
  EXPECT_EQ(room().channel, 7u);
  click(tab_centre(1));
  EXPECT_EQ(room().channel, 1u);
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(ConversationPane, SearchWaitsForThePauseAndCutsTheText) {
  open_team();
  click({Rc - 63, T + 38});  // the header's search button
  ASSERT_TRUE(desktop.search_open);
  // The top of the search row, which lies directly under the channel tabs.
  const float y = T + 77 + kChannelRowHeight;
  click({Lc + 200, y + 30});  // the field
  // The clock stands still while the keys are typed, so the pause is counted from this moment.
  h.type("привет", page);
  for (int i = 0; i < 6; ++i) {  // 6 × 50 ms = 300 ms after the last key
    client.clock->advance(50ms);
    h.frame(page);
  }
  // 300 + 29 = 329 ms is still inside the pause. The next millisecond reaches 330, so the two
  // checks pin the limit exactly.
  client.clock->advance(29ms);
  h.frame(page);
  EXPECT_TRUE(history().empty()) << "329 ms after the last key";
  client.clock->advance(1ms);
  h.frame(page);
  auto sent = history();
  ASSERT_EQ(sent.size(), 1u) << "330 ms after the last key";
  EXPECT_EQ(sent[0]["files"], false);
  EXPECT_EQ(room().history_query, "привет");
  // A long wait with an unchanged text must not repeat the request.
  client.clock->advance(1s);
  frames();
  EXPECT_TRUE(history().empty()) << "sent once";

  // Enter sends at once, also without a change.
  h.tap(ImGuiKey_Enter, page);
  h.frame(page);
  EXPECT_EQ(history().size(), 1u);

  // "@" names and spaces.
  const std::pair<const char*, const char*> queries[] = {
      {"@bob", "bob"}, {"  @@cleo ", "cleo"}, {"   ", ""}, {" слово  ", "слово"}};
  // The rows run on one room and each query differs from the one asked before it. The row of
  // blanks therefore sends a request too: its text shrinks to nothing while "cleo" was the last
  // query.
  for (const auto& [typed, asked] : queries) {
    desktop.page_query = typed;
    // Sets the edit 400 ms back, past the 330 ms pause, so a single frame is enough to send it.
    desktop.query_edited_at = session().now() - 400ms;
    h.frame(page);
    EXPECT_EQ(history().size(), 1u) << typed;
    EXPECT_EQ(room().history_query, asked) << typed;
    EXPECT_EQ(history_query_text(typed), asked);
  }

  // A pasted text of 150 characters keeps its first 100.
  desktop.page_query.clear();
  click({Lc + 200, y + 30});
  // One character repeated makes the cut easy to check: 50 of the 150 must be missing from the
  // end.
  h.clipboard() = std::string(150, 'z');
  // The paste shortcut needs the modifier flag as well as the key itself. Both are released
  // afterwards so that later keys aren't taken as shortcuts.
  h.key(ImGuiMod_Ctrl, true);
  h.key(ImGuiKey_LeftCtrl, true);
  h.tap(ImGuiKey_V, page);
  h.key(ImGuiKey_LeftCtrl, false);
  h.key(ImGuiMod_Ctrl, false);
  h.frame(page);
  EXPECT_EQ(desktop.page_query, std::string(100, 'z'));
}

TEST_F(ConversationPane, GalleryAndPagingRequests) {
  open_team();
  // The ids 5 and 9 are the two ends of the loaded page. Going older must ask for what lies before
  // 5, and going newer for what lies after 9.
  feed(chat_message("g:team", "bob", "m5", 5, "пять"));
  feed(chat_message("g:team", "bob", "m9", 9, "девять"));
  desktop.search_open = true;
  desktop.page_query = "пять";
  frames();
  const float y = T + 77 + kChannelRowHeight;
  struct Step {
    const char* name;
    Vec2 at;
    json expected;  // the fields the one request must hold; null: none sent
    std::function<void(ConversationPane&)> before = nullptr;
  };
  // The five gallery tabs share the 788 points evenly, 157.6 each. The centre of tab 3 is thus 324
  // + 472.8 + 78.8 = 875.6.
  const float w = (Rc - Lc) / 5;
  const float paging = y + 60 + 34;  // below the search row and the gallery tabs
  // The steps build on each other in this order. Tab 3, chosen in the second step, is why both
  // paging requests carry gallery 3, and the request of the "newer page" step is what is still
  // pending in the step after it.
  const std::vector<Step> steps = {
      {"gallery on", {Rc - 92, y + 30}, {{"files", true}, {"gallery", 0}}},
      {"gallery tab 3", {Lc + 3 * w + w / 2, y + 69}, {{"files", true}, {"gallery", 3}}},
      {"older page",
       {Lc + 58, paging + 20},
       {{"files", true}, {"gallery", 3}, {"before", 5}},
       [](ConversationPane& t) {
         // The step before left its request pending, which would hide the buttons. The older flag
         // is what brings this one up.
         t.room().history_pending = false;
         t.room().older = true;
       }},
      {"newer page",
       {Lc + 123 + 58, paging + 20},
       {{"files", true}, {"gallery", 3}, {"after", 9}},
       [](ConversationPane& t) {
         t.room().history_pending = false;
         t.room().newer = true;
       }},
      {"while a request is pending only the loading text shows",
       {Lc + 58, paging + 20},
       nullptr,
       [](ConversationPane&) {}},
      {"gallery off keeps the search text",
       {Rc - 92, y + 30},
       {{"files", false}, {"gallery", 0}},
       [](ConversationPane& t) { t.room().history_pending = false; }},
  };
  // The change of a step is made before the frames, so the buttons it brings up have been drawn by
  // the time the click comes.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.before) step.before(*this);
    frames();
    click(step.at);
    const auto sent = history();
    if (step.expected.is_null()) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // Checks just the fields a step names, so other fields of the request are left open.
    for (const auto& [key, value] : step.expected.items())
      EXPECT_EQ(sent[0][key], value) << key;
  }
  // The text was put in before the first step and has to survive all the gallery and paging
  // changes.
  EXPECT_EQ(room().history_query, "пять");
}

TEST_F(ConversationPane, ClearAndLatestLeaveTheSameState) {
  struct Case {
    const char* name;
    // A function instead of a fixed point, because one button has to be made visible first by
    // changing the room.
    std::function<Vec2(ConversationPane&)> button;
  };
  const Case cases[] = {
      {"clear",
       [](ConversationPane&) {
         return Vec2{Rc - 18, T + 130 + 28};
       }},
      {"to the newest",
       [](ConversationPane& t) {
         // The button to the newest messages is there only while newer ones exist beyond the
         // loaded page.
         t.room().newer = true;
         // T + 130 is the top of the search row. The 94 points are that row's 60 and the gallery
         // tabs' 34, and 20 more reach the middle of the paging row.
         return Vec2{Rc - 72, T + 130 + 94 + 20};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_team();
    desktop.search_open = true;
    desktop.gallery_open = true;
    desktop.gallery_tab = 4;
    desktop.page_query = "слово";
    room().history_pending = false;
    // Called before the frames, so that a flag set by the case is drawn before the click.
    const Vec2 at = c.button(*this);
    frames();
    click(at);
    const auto sent = history();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["files"], false);
    EXPECT_EQ(sent[0]["gallery"], 0);
    // Without a lower bound the request asks for the newest page, although the room had newer
    // messages to step to.
    EXPECT_FALSE(sent[0].contains("after"));
    EXPECT_FALSE(desktop.search_open);
    EXPECT_FALSE(desktop.gallery_open);
    EXPECT_EQ(desktop.gallery_tab, 0);
    EXPECT_TRUE(desktop.page_query.empty());
    EXPECT_EQ(room().history_query, "");
  }
}

TEST_F(ConversationPane, RequestThatCannotBeQueuedShowsTheFailure) {
  open_team();
  desktop.search_open = true;
  frames();
  // Fill the outgoing queue.
  while (send_command(session().connection.outgoing, {{"t", "ping"}})) {
  }
  // Opening the chat and drawing may already have used the counter, so it is read just before the
  // click that must leave it alone.
  const std::uint64_t counter = room().history_counter;
  click({Rc - 92, T + 130 + 30});  // "Галерея"
  EXPECT_EQ(session().notice, "Не удалось запросить историю");
  EXPECT_FALSE(room().history_pending) << "no loading text that never ends";
  EXPECT_EQ(room().history_counter, counter);
}

// [SECTION] call strip

TEST_F(ConversationPane, CallStripTiles) {
  // Each row holds the expected texts tile by tile; both vectors are compared whole, so a missing
  // or extra tile also fails.
  struct Case {
    const char* name;
    bool group;
    json list;
    bool in_call;  // anna's own voice room is the chat
    std::string heading, second;
    std::vector<std::string> status, tooltips;
  };
  // The last argument is the member id, which ties a member to a slot of the fake engine: bob and
  // lena have 2 and cleo has 3. The own voice is found under slot 0 instead, as the end of this
  // test shows.
  const json anna_in = with(member_value("anna", {}, true, 1), json{{"voice", true}});
  const json bob_in = with(member_value("bob", {}, true, 2), json{{"voice", true}});
  const json bob_muted =
      with(member_value("bob", {}, true, 2), json{{"voice", true}, {"muted", true}});
  const json cleo_in = with(member_value("cleo", {}, true, 3), json{{"voice", true}});
  const json lena_in = with(member_value("lena", {}, true, 2), json{{"voice", true}});
  // Three rules can be read from the rows. Only members with the voice flag get a tile. The volume
  // hint appears only from inside the call and never on the own tile. The second line counts the
  // participants until anna is in a call with someone else, when it shows the measuring text
  // instead.
  const std::vector<Case> cases = {
      {"a person's chat with only the caller",
       false,
       {anna_in, member_value("lena", {}, true, 2)},
       true,
       "Вызов",
       "1 из 2",
       {"В звонке"},
       {"@anna · В звонке"}},
      {"a person's chat with both",
       false,
       {anna_in, lena_in},
       true,
       "В звонке",
       "Замер…",
       {"В звонке", "Говорит"},
       {"@anna · В звонке", "@lena · Говорит · Настроить громкость"}},
      {"a group call seen from outside",
       true,
       {member_value("anna", {}, true, 1), bob_in, cleo_in,
        with(member_value("dan", {}, true, 4), json{{"voice", true}})},
       false,
       "В звонке",
       "3 из 8",
       {"В звонке", "В звонке", "В звонке"},
       {"@bob · В звонке", "@cleo · В звонке", "@dan · В звонке"}},
      {"a group call from inside",
       true,
       {anna_in, bob_muted, cleo_in},
       true,
       "В звонке",
       "Замер…",
       {"В звонке", "Микрофон выключен", "Говорит"},
       {"@anna · В звонке", "@bob · Микрофон выключен · Настроить громкость",
        "@cleo · Говорит · Настроить громкость"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.group ? "g:team" : "d:anna:lena";
    feed(members_message(id, c.group ? "team" : "lena", c.list));
    const ChatTarget chat = *find_room_key(session(), id);
    // Set by hand, so no join request is needed; the voice flags in the list just fed say who is
    // in the call.
    session().voice_room = c.in_call ? std::optional(chat) : std::nullopt;
    // The fake engine marks slots 2 (bob or lena) and 3 (cleo) as speaking.
    client.audio->speaking = {{2, session().now()}, {3, session().now()}};
    const CallStripModel m = call_strip_model(session(), chat, kPane, 200);
    EXPECT_EQ(m.heading, c.heading);
    EXPECT_EQ(m.second_line, c.second);
    std::vector<std::string> status, tooltips;
    for (const CallTile& t : m.tiles) {
      status.push_back(t.status);
      tooltips.push_back(t.tooltip);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(tooltips, c.tooltips);
  }
  // Many participants: tiles below 106, the radius between 12 and 17.
  json many = json::array();
  // At the full 106 points 30 tiles would need 3180, far more than the pane's 836, so the tiles
  // must shrink.
  for (int i = 0; i < 30; ++i)
    many.push_back(
        with(member_value("m" + std::to_string(i), {}, true, i + 1), json{{"voice", true}}));
  feed(members_message("g:big", "big", many));
  const CallStripModel big =
      call_strip_model(session(), *find_room_key(session(), "g:big"), kPane, 200);
  EXPECT_LT(big.tile_width, 106);
  // The radius stops at its lower limit instead of shrinking on with the tiles.
  EXPECT_FLOAT_EQ(big.avatar_radius, 12);
  // A member id the engine has no slot for never speaks (and is no index).
  feed(members_message(
      "g:odd", "odd", {anna_in, with(member_value("zed", {}, true, 4000), json{{"voice", true}})}));
  // Marks only slot 0, which belongs to the own voice. Anna speaks although her member id is 1,
  // while zed's id 4000 must not be used to look up a slot.
  client.audio->speaking = {{0, session().now()}};
  const ChatTarget odd = *find_room_key(session(), "g:odd");
  session().voice_room = odd;
  const CallStripModel oddm = call_strip_model(session(), odd, kPane, 200);
  ASSERT_EQ(oddm.tiles.size(), 2u);
  EXPECT_TRUE(oddm.tiles[0].speaking) << "own slot 0";
  EXPECT_FALSE(oddm.tiles[1].speaking);
}

TEST_F(ConversationPane, CallTileClicksOpenDialogs) {
  const json anna_in = with(member_value("anna", {}, true, 1), json{{"voice", true}});
  const json bob_in = with(member_value("bob", {}, true, 2), json{{"voice", true}});
  struct Case {
    const char* name;
    bool anna_in_call;
    // Counts the tiles, not the members. Outside the call anna has no tile and bob is tile 0;
    // inside she takes tile 0 and bob moves to 1.
    std::size_t tile;
    DialogKind dialog;
    std::optional<std::string> profile;
  };
  const Case cases[] = {
      {"outside: another participant's profile", false, 0, DialogKind::profile, "bob"},
      {"inside: another participant's volume", true, 1, DialogKind::member_volume, "bob"},
      {"inside: the own tile opens the settings", true, 0, DialogKind::settings, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two objects in braces make a JSON array, which is the member list that open_team expects.
    json list =
        c.anna_in_call ? json{anna_in, bob_in} : json{member_value("anna", {}, true, 1), bob_in};
    const ChatTarget team = open_team(list);
    session().voice_room = c.anna_in_call ? std::optional(team) : std::nullopt;
    desktop.dialog = DialogKind::none;
    // The own tile opens the settings, so their view is cleared along with the dialog before each
    // row.
    desktop.settings_view.reset();
    desktop.profile_target.reset();
    frames();
    const float y = T + 77 + kChannelRowHeight;  // no search, no paging row
    // Built with the same pane and top as the drawn strip, so its rectangles are where the tiles
    // are on screen.
    const CallStripModel m = call_strip_model(session(), team, kPane, y);
    // Stops here if a tile is missing, before the index below would run past the end.
    ASSERT_GT(m.tiles.size(), c.tile);
    click(m.tiles[c.tile].rect.center());
    EXPECT_EQ(desktop.dialog, c.dialog);
    EXPECT_EQ(desktop.profile_target, c.profile);
  }
}

// [SECTION] screen-share strip

TEST_F(ConversationPane, ShareStartsOnlyWhenAllowed) {
  const json anna_in = with(member_value("anna", {}, true, 1), json{{"voice", true}});
  const json bob_in = with(member_value("bob", {}, true, 2), json{{"voice", true}});
  struct Case {
    const char* name;
    bool in_call;
    bool share_exists;
    std::optional<std::string> presenter;
    bool present;
    ShareStart result;
  };
  // The refusals are checked with nothing else in the way; the last two rows show that both kinds
  // of start work once the conditions hold.
  const Case cases[] = {
      {"present outside the call", false, false, std::nullopt, true, ShareStart::not_in_call},
      {"watch outside the call", false, false, "bob", false, ShareStart::not_in_call},
      {"present while a share runs", true, true, std::nullopt, true, ShareStart::share_exists},
      {"watch while a share runs", true, true, "bob", false, ShareStart::share_exists},
      {"present while bob presents", true, false, "bob", true, ShareStart::someone_presents},
      {"watch without a presenter", true, false, std::nullopt, false, ShareStart::no_presenter},
      {"present", true, false, std::nullopt, true, ShareStart::started},
      {"watch bob", true, false, "bob", false, ShareStart::started},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChatTarget team = open_team(c.in_call ? json{anna_in, bob_in}
                                                : json{member_value("anna", {}, true, 1), bob_in});
    session().voice_room = c.in_call ? std::optional(team) : std::nullopt;
    room().presenter = c.presenter;
    // Ends the share a successful row left behind, which would otherwise refuse the next start. It
    // comes before the sounds are cleared, so a sound of the ending isn't counted.
    end_screen_share(desktop);
    // An empty share without a task is enough to refuse a new one.
    if (c.share_exists) desktop.screen_share = ScreenShare{};
    share->starts = 0;
    client.audio->played.clear();
    desktop.share_quality_choice = 7;
    std::optional<bool> excluded_at_start;
    // Records whether the overlay was already excluded from capture when the task started.
    // Checking only afterwards would miss a share whose first pictures still contained the
    // overlay.
    share->on_start = [&] { excluded_at_start = desktop.overlay_state.exclusion_wanted; };
    const ShareStart got = start_room_share(desktop, team, c.present, h.ctx());
    // The hook refers to a local of this row, so it must be gone before the row ends.
    share->on_start = nullptr;
    EXPECT_EQ(got, c.result);
    // A refused start must leave no trace: no task, no sound and no sharing mark in the session.
    if (got != ShareStart::started) {
      EXPECT_EQ(share->starts, 0);
      EXPECT_TRUE(client.audio->played.empty());
      EXPECT_EQ(session().sharing_screen, false);
      continue;
    }
    ASSERT_TRUE(desktop.screen_share);
    EXPECT_EQ(share->starts, 1);
    EXPECT_EQ(client.audio->played, std::vector<SoundKind>{SoundKind::screen_share});
    EXPECT_EQ(desktop.screen_share->presenting, c.present);
    // A watched screen opens in the viewer window, while a presented one stays in the pane.
    EXPECT_EQ(desktop.screen_share->expanded, !c.present);
    EXPECT_EQ(share->quality_asked, 7) << "the task itself bounds the choice";
    EXPECT_EQ(desktop.screen_share->cells, share->cells) << "the quality and traffic of the task";
    EXPECT_EQ(excluded_at_start, c.present) << "a presented screen never shows the overlay";
    EXPECT_EQ(session().sharing_screen, c.present);
    EXPECT_EQ(desktop.overlay_state.exclusion_wanted, c.present);
  }
}

TEST_F(ConversationPane, ShareStripAndItsEnd) {
  const json anna_in = with(member_value("anna", {}, true, 1), json{{"voice", true}});
  const json bob_in = with(member_value("bob", {}, true, 2), json{{"voice", true}});
  const ChatTarget team = open_team({anna_in, bob_in});
  session().voice_room = team;
  room().presenter = "bob";
  frames();
  // Below the header, the channel row and the call strip.
  const float y = T + 77 + kChannelRowHeight + kCallStripHeight;
  // The middle of the strip's main button. The same place starts the watching now and ends the
  // share later.
  const Vec2 main{Rc - 125 + 60, y + 28};
  click(main);  // "Смотреть"
  ASSERT_TRUE(desktop.screen_share);
  EXPECT_TRUE(desktop.screen_share->expanded);
  EXPECT_FALSE(desktop.screen_share->presenting);
  // The viewer window is open; Escape puts the video back into the pane.
  h.frame([this](GuiContext& ctx) {
    page(ctx);
    screen_share_window(desktop, ctx);
  });
  // Draws the pane first and the viewer window after it, as the frame above did, so Escape arrives
  // while both exist.
  const test::Page with_viewer = [this](GuiContext& ctx) {
    page(ctx);
    screen_share_window(desktop, ctx);
  };
  h.frame(with_viewer);
  h.tap(ImGuiKey_Escape, with_viewer);
  h.frame(with_viewer);
  EXPECT_FALSE(desktop.screen_share->expanded);
  Rect area{kPane.left, y + 56, kPane.right, y + 300};
  bool painted = false;
  h.frame([&](GuiContext& ctx) {
    page(ctx);
    painted = paint_share_video(desktop, ctx, area, false);
  });
  EXPECT_TRUE(painted);
  desktop.screen_share->expanded = true;
  // Draws the video area without the rest of the pane, which is enough to get its return value
  // while the share is in the window.
  h.frame([&](GuiContext& ctx) { painted = paint_share_video(desktop, ctx, area, false); });
  EXPECT_TRUE(painted) << "in the window: the pane paints nothing but still says so";
  desktop.screen_share->expanded = false;

  // "Закрыть" ends it with sound 5.
  client.audio->played.clear();
  frames();
  click(main);
  EXPECT_FALSE(desktop.screen_share);
  EXPECT_EQ(client.audio->played, std::vector<SoundKind>{SoundKind::leaving});

  // A watched share ends when the presenter changes; a stopped task shows its text.
  ASSERT_EQ(start_room_share(desktop, team, false, h.ctx()), ShareStart::started);
  // Bob's share can't go on as cleo's. The session ends it although the task itself still reports
  // no end.
  room().presenter = "cleo";
  settle_screen_share(desktop, true);
  EXPECT_FALSE(desktop.screen_share);
  room().presenter = "bob";
  ASSERT_EQ(start_room_share(desktop, team, false, h.ctx()), ShareStart::started);
  settle_screen_share(desktop, true);
  ASSERT_TRUE(desktop.screen_share);
  // A watched stream that closes without a text: ended by the presenter when
  // the room stops naming them, lost when it still does after the grace.
  share->final_text = "";
  settle_screen_share(desktop, true);
  ASSERT_TRUE(desktop.screen_share);
  // The task is dropped at once but the share stays, as the reason for the end isn't known yet.
  // That is settled by the room's presenter or by 2 s going by.
  EXPECT_FALSE(desktop.screen_share->task);
  client.clock->advance(1900ms);
  settle_screen_share(desktop, true);
  ASSERT_TRUE(desktop.screen_share);
  // Only 1900 ms have passed, so it is the missing presenter and not the time that ends the share
  // here.
  room().presenter.reset();
  settle_screen_share(desktop, true);
  EXPECT_FALSE(desktop.screen_share);
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, "Демонстрация завершена");
  desktop.toast.reset();
  room().presenter = "bob";
  // Must be cleared before the next start, or the new task would end at its first poll.
  share->final_text.reset();
  ASSERT_EQ(start_room_share(desktop, team, false, h.ctx()), ShareStart::started);
  share->final_text = "";
  settle_screen_share(desktop, true);
  // 1999 ms keep the share and one more ends it, which pins the grace at exactly 2 s.
  client.clock->advance(1999ms);
  settle_screen_share(desktop, true);
  EXPECT_TRUE(desktop.screen_share);
  client.clock->advance(1ms);
  settle_screen_share(desktop, true);
  EXPECT_FALSE(desktop.screen_share);
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, "Передача прервана");
  // A presenter's own share that ends without a text says it ended.
  share->final_text.reset();
  // With bob still named the start would be refused, because someone else presents.
  room().presenter.reset();
  ASSERT_EQ(start_room_share(desktop, team, true, h.ctx()), ShareStart::started);
  share->final_text = "";
  settle_screen_share(desktop, true);
  // An own share needs no grace: it ends in the same call in which the task reports its end.
  EXPECT_FALSE(desktop.screen_share);
  // The toast before this one held the other text, so this check can't pass on a leftover.
  EXPECT_EQ(desktop.toast->message, "Демонстрация завершена");
  room().presenter = "bob";

  // Without screen capture every share stops at once with the broken text.
  desktop.screen_service = unavailable_screen_share();
  // The start itself still succeeds; the failure shows only when the share is settled.
  ASSERT_EQ(start_room_share(desktop, team, false, h.ctx()), ShareStart::started);
  settle_screen_share(desktop, true);
  EXPECT_FALSE(desktop.screen_share);
  EXPECT_EQ(desktop.toast->message, "Передача прервана");
}

TEST_F(ConversationPane, ViewerHeaderFadesAndItsButtons) {
  const json anna_in = with(member_value("anna", {}, true, 1), json{{"voice", true}});
  const json bob_in = with(member_value("bob", {}, true, 2), json{{"voice", true}});
  const ChatTarget team = open_team({anna_in, bob_in});
  session().voice_room = team;
  room().presenter = "bob";
  share->frames = 1;  // the fake paints its frame green
  ASSERT_EQ(start_room_share(desktop, team, false, h.ctx()), ShareStart::started);
  // Settling comes first in each frame, as it polls the task and so tells the share that it has a
  // picture before the viewer draws it.
  const test::Page with_viewer = [this](GuiContext& ctx) {
    settle_screen_share(desktop, true);
    page(ctx);
    screen_share_window(desktop, ctx);
  };
  // The body: 46 points narrower and 60 shorter than the window, centred.
  const Rect area{23, 30, kWindow.x - 23, kWindow.y - 30};
  const Color green = rgb(0, 200, 0);
  // Advances both clocks by the same step before each frame. The header's hiding depends on time,
  // so moving one alone would put them out of step.
  auto run = [&](double seconds) {
    for (double t = 0; t < seconds; t += 0.1) {
      h.advance(0.1);
      client.clock->advance(100ms);
      h.frame(with_viewer);
    }
  };
  // Just below the 8-point inset of the video, and just below the dropped top.
  const int x = int(area.center().x);
  // The rows 42 and 85. The first shows video only while the header is hidden, and the second
  // shows it also when the header has pushed the picture down by 43 points.
  const int high = int(area.top + 8 + 4), dropped = int(area.top + 8 + 43 + 4);
  h.move({area.center().x, area.center().y});
  run(0.6);
  EXPECT_NE(h.pixel(x, high), green) << "the header takes the top";
  EXPECT_EQ(h.pixel(x, dropped), green);
  h.screenshot("share_viewer_header");
  // "Вписать 16:9" becomes "Растянуть" (a shorter label) and back, with the
  // fit flag; the button then looks as it did.
  const Rect aspect_button = Rect::from_size({area.right - 405, area.top}, {144, 38});
  // Measures the drawn label without knowing its font: the distance between the leftmost and the
  // rightmost pixel that clearly differ from the button's fill.
  const auto label_span = [&] {
    const Image img = h.read_pixels();
    const auto at = [&](int px, int py) {
      const std::size_t i = (std::size_t(py) * std::size_t(img.width) + std::size_t(px)) * 4;
      return std::array<int, 3>{img.rgba[i], img.rgba[i + 1], img.rgba[i + 2]};
    };
    // Taken near the left edge at half height, a place the label is expected to leave free. The
    // pixels have four bytes each, of which the first three are compared.
    const auto fill = at(int(aspect_button.left) + 8, int(aspect_button.center().y));
    // If no pixel differs, left stays huge and right stays -1, so the result is far below zero and
    // fails the check for a label.
    int left = 1 << 30, right = -1;
    // Leaves out a margin of 10 points above and below and 4 at the sides, so the button's edge
    // isn't taken for text.
    for (int py = int(aspect_button.top) + 10; py < int(aspect_button.bottom) - 10; ++py)
      for (int px = int(aspect_button.left) + 4; px < int(aspect_button.right) - 4; ++px) {
        const auto c = at(px, py);
        if (std::abs(c[0] - fill[0]) + std::abs(c[1] - fill[1]) + std::abs(c[2] - fill[2]) > 90) {
          left = std::min(left, px);
          right = std::max(right, px);
        }
      }
    return right - left;
  };
  const Vec2 aspect = aspect_button.center();
  // The pointer stays on the button for all the pictures compared below. Otherwise its look under
  // the pointer would count as a difference.
  h.move(aspect);
  run(0.3);
  const int stretched_span = label_span();
  const Image stretched_look = h.read_pixels();
  h.click(aspect, with_viewer);
  // Gives the button time to take its final look before it is measured.
  run(0.3);
  EXPECT_TRUE(desktop.video_fit);
  const int fitted_span = label_span();
  h.screenshot("share_viewer_fitted");
  EXPECT_GT(stretched_span, 60) << "no label on the button";
  EXPECT_LT(fitted_span, stretched_span - 10) << "\"Растянуть\" is shorter than \"Вписать 16:9\"";
  EXPECT_GT(fitted_span, 40);
  h.click(aspect, with_viewer);
  run(0.3);
  EXPECT_FALSE(desktop.video_fit);
  EXPECT_EQ(label_span(), stretched_span);
  const Image back = h.read_pixels();
  int differ = 0;
  for (int py = int(aspect_button.top); py < int(aspect_button.bottom); ++py)
    for (int px = int(aspect_button.left); px < int(aspect_button.right); ++px) {
      const std::size_t i = (std::size_t(py) * std::size_t(back.width) + std::size_t(px)) * 4;
      // Compares red, green and blue and leaves the alpha byte out. Equal label widths alone would
      // miss a changed colour.
      differ += std::memcmp(&back.rgba[i], &stretched_look.rgba[i], 3) != 0;
    }
  EXPECT_EQ(differ, 0) << "the button does not look as before";
  // The pointer moves below the band and rests: the header goes 2.4 s after
  // that movement (the session's clock and the toolkit's advance together).
  h.move({area.center().x, area.center().y});
  h.advance(0.1);
  client.clock->advance(100ms);
  h.frame(with_viewer);  // the movement
  int tenths = 0;
  // The limit of 40 steps, about 4 s, ends the loop if the header never goes; the checks below
  // then fail instead of the test hanging.
  while (h.pixel(x, high) != green && tenths < 40) {
    h.advance(0.1);
    client.clock->advance(100ms);
    h.frame(with_viewer);
    ++tenths;
  }
  // Gone in the first frame 2.4 s after the movement was seen (the toolkit
  // sees it one frame after the pointer moved, so 24 or 25 tenths).
  EXPECT_GE(tenths, 24) << "the header went before 2.4 s";
  EXPECT_LE(tenths, 25) << "the header stayed past 2.5 s";
  EXPECT_EQ(h.pixel(x, high), green) << "the picture uses the whole area";
  h.screenshot("share_viewer_plain");
  // A movement brings it back at once.
  h.move({area.center().x + 30, area.center().y});
  h.advance(0.1);
  client.clock->advance(100ms);
  h.frame(with_viewer);
  EXPECT_NE(h.pixel(x, high), green) << "the header is back within a frame";
  h.move({area.center().x, area.center().y});
  // Three seconds are more than the 2.4 s of rest, so the header has gone again before the next
  // part begins.
  run(3);
  // Resting within the top band keeps it.
  h.move({area.center().x, area.top + 30});
  // A longer rest than 2.4 s would hide the header anywhere else; the pointer at 30 points below
  // the top keeps it.
  run(3.5);
  EXPECT_NE(h.pixel(x, high), green);
  // "Свернуть" puts the video back into the strip; "Закрыть" ends the share.
  h.click({area.right - 248 + 62, area.top + 19}, with_viewer);
  ASSERT_TRUE(desktop.screen_share);
  EXPECT_FALSE(desktop.screen_share->expanded);
  // Opens the viewer again by the flag alone; the share and its task were kept when it was put
  // back.
  desktop.screen_share->expanded = true;
  run(0.5);
  h.click({area.right - 112 + 54, area.top + 19}, with_viewer);
  EXPECT_FALSE(desktop.screen_share);
}

TEST_F(ConversationPane, ShareTextsAndFit) {
  ScreenShare s;
  auto cells = std::make_shared<ShareCells>();
  s.cells = cells;
  s.presenting = true;
  EXPECT_EQ(presenting_text(s), "Запускаем показ экрана…");
  // The first traffic is what turns the starting text into the showing one.
  cells->traffic = 1;
  cells->quality = 1;
  EXPECT_EQ(presenting_text(s), "Вы показываете экран  ·  720p");
  // The text is read from the cells each time, so a quality the task lowers shows without touching
  // the share.
  cells->quality = 0;
  EXPECT_EQ(presenting_text(s), "Вы показываете экран  ·  480p");
  // Shrinking by 8 on each side leaves 984 by 384. A 16:9 picture as wide as that would be 553.5
  // high, so the height decides: 384 × 16 / 9 = 682.67, centred at x = 500.
  const Rect inset = Rect{0, 0, 1000, 400}.shrink(8);
  const Rect video = fit_16_9(inset);
  EXPECT_NEAR(video.width(), 682.67f, 0.01f);
  EXPECT_NEAR(video.height(), 384, 0.01f);
  EXPECT_NEAR(video.center().x, 500, 0.01f);
}

// [SECTION] screenshots

struct Look {
  const char* name;
  Theme theme;
};

TEST_F(ConversationPane, ScreenshotsInBothThemes) {
  const json anna_in = with(member_value("anna", {}, true, 1), json{{"voice", true}});
  const json bob_in = with(member_value("bob", {}, true, 2), json{{"voice", true}});
  const json cleo_in =
      with(member_value("cleo", {}, true, 3), json{{"voice", true}, {"muted", true}});
  const Look looks[] = {{"dark", Theme{}}, {"light", light_theme()}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    // Both are needed: the pane takes its theme from the session's settings, while the colour
    // functions the pixel checks call follow set_ui_colors.
    session().settings.theme = look.theme;
    set_ui_colors(look.theme);
    const ChatTarget team = open_team({anna_in, bob_in, cleo_in});
    // Both themes run in the same room and feed the same two messages, so the second round starts
    // with an empty page.
    room().page.clear();
    room().cards["bob"].display = "Борис 🦊";
    room().unread_channels.insert(1);
    session().voice_room = team;
    // Only bob's slot is marked, so any ring found in the strip below is his.
    client.audio->speaking = {{2, session().now()}};
    feed(chat_message("g:team", "bob", "m1", 1, "Смотрите, что нашёл"));
    feed(chat_message("g:team", "cleo", "m2", 2, "Фото с прогулки"));
    // Brings up the paging row, which pushes the call strip down; the strip's position below
    // counts that row in.
    room().older = true;
    room().history_pending = false;

    // Header, tabs, paging and call strip.
    settle();
    h.screenshot(std::string("conversation_") + look.name + "_call");
    Image img = h.read_pixels();
    // The tabs are 36 points high, and the underline is looked for in their last 3 rows.
    const float tabs_bottom = T + 77 + 7 + 4 + 36;
    EXPECT_GT(test::count_pixels(img, {Lc, tabs_bottom - 3, Lc + 120, tabs_bottom},
                                 [](Color c) { return c == accent_color(); }),
              40)
        << "the current tab's underline";
    const float strip = T + 77 + kChannelRowHeight + kPagingRowHeight;
    EXPECT_EQ(h.pixel(int(Lc + 60), int(strip + 80)), panel_color()) << "the call strip's panel";
    // The left limit skips the strip's first 117 points, so only the tiles are searched for the
    // ring's colour and the badge's.
    EXPECT_GT(test::count_pixels(img, {Lc + 117, strip + 11, Rc, strip + 83},
                                 [](Color c) { return c == success_color(); }),
              10)
        << "bob's speaking ring";
    EXPECT_GT(test::count_pixels(img, {Lc + 117, strip + 11, Rc, strip + 83},
                                 [](Color c) { return c == danger_color(); }),
              10)
        << "cleo's mute badge";

    // Search results and the gallery.
    desktop.search_open = true;
    desktop.page_query = "прогулки";
    desktop.gallery_open = true;
    desktop.gallery_tab = 1;
    // Long enough for the search pause to run out, so the picture shows the pane after its request
    // for the new text.
    settle();
    h.screenshot(std::string("conversation_") + look.name + "_gallery");
    img = h.read_pixels();
    const float w = (Rc - Lc) / 5;
    const float gy = T + 77 + kChannelRowHeight + 55;
    // Probes near the tab's corner, away from its label, so the tint isn't mixed with text.
    EXPECT_EQ(h.pixel(int(Lc + w + 6), int(gy + 4)), accent_tint_color()) << "tab 1 selected";
    EXPECT_NE(h.pixel(int(Lc + 2 * w + 6), int(gy + 4)), accent_tint_color());
    // Closes the search and the gallery and leaves the call, so the second theme starts from the
    // same state as the first.
    desktop.search_open = false;
    desktop.gallery_open = false;
    desktop.page_query.clear();
    session().voice_room.reset();
  }
}

}  // namespace
}  // namespace lumeko
