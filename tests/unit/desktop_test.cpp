// The desktop's state and rules without a window: what keeps it busy for the
// updater, which shortcuts may act, what closing a dialog does, switching the
// open chat, the status toast's fade on a fake clock, and the tray's balloons
// and status through a recording tray. The session is a real one over plain
// queues (tests/support/session_fixture.h).
#include "desktop/desktop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/dialogs/dialogs.h"
#include "desktop/tray_events.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

// Both room ids follow the d:first:second form used for direct rooms and contain anna, the name
// the fixture's client is built with.
const ChatTarget kBob{"d:anna:bob", "bob", false, false};
const ChatTarget kCid{"d:anna:cid", "cid", false, false};

// Each test starts with a DesktopState that holds a client's session, in which the rooms of bob
// and cid already exist. Tests change that state directly or through feed, then look at the result
// in desktop, in the client's outgoing messages or in the settings file on disk. Time stands still
// until a test calls advance.
class Desktop : public ::testing::Test {
 protected:
  Desktop() : client("anna", folder) {
    // The session state moves out of the client here, so later code must reach it through
    // desktop.session_state. The client keeps the message queues, the clock and the audio that the
    // tests observe.
    desktop = new_desktop_state(std::move(client.state));
    feed(members_message(kBob.room, "bob", {member_value("anna"), member_value("bob")}));
    feed(members_message(kCid.room, "cid", {member_value("anna"), member_value("cid")}));
    // Drained so that a test which counts sent messages starts from an empty queue.
    client.take_sent();
  }
  // A server message, applied as one frame would.
  void feed(const nlohmann::json& message) {
    // Pushing only queues the message. The poll applies it to the session, so the state is up to
    // date when feed returns.
    client.push(message);
    poll_server_messages(desktop.session_state, std::nullopt);
  }
  void message_from(const ChatTarget& chat, int seq) {
    // The message id comes from seq alone, so two chats can both hold an "m1". Within one chat a
    // test has to use a new seq for each message.
    feed(testing_support::chat_message(chat.room, chat.name, "m" + std::to_string(seq), seq,
                                       "привет"));
  }
  std::string settings_file() {
    // The file is read afresh on each call. One that cannot be opened gives an empty string, not
    // an error.
    std::ifstream in(desktop.session_state.settings_path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void advance(std::chrono::milliseconds step) { client.clock->advance(step); }

  // The declaration order matters: client takes folder in its constructor, and members are
  // destroyed in reverse, so the folder outlives the client and the state built on it.
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
};

// [SECTION] busy for the updater

TEST_F(Desktop, BusyForEachConditionAloneAndForNone) {
  // Each setter makes one condition true on an otherwise idle state. The lambdas capture nothing,
  // so they convert to the plain function pointer.
  struct Case {
    const char* what;
    void (*set)(DesktopState&);
  } cases[] = {
      {"recording", [](DesktopState& d) { d.chat_media.recorder = VoiceRecorder{}; }},
      {"clip download",
       [](DesktopState& d) { d.chat_media.clip_job = make_reply<ClipResult>().second; }},
      {"clip playing", [](DesktopState& d) { d.chat_media.playing_clip = "m1"; }},
      {"in a voice room", [](DesktopState& d) { d.session_state.voice_room = kBob; }},
      {"call ringing", [](DesktopState& d) { d.session_state.call_offer = kBob; }},
      {"screen share", [](DesktopState& d) { d.screen_share = ScreenShare{}; }},
      {"transfer", [](DesktopState& d) { d.transfer = TransferJob{}; }},
      {"paste job", [](DesktopState& d) { d.paste_job = make_reply<PasteResult>().second; }},
      {"attachment", [](DesktopState& d) { d.attachment = DraftAttachment{}; }},
      {"dialog", [](DesktopState& d) { d.dialog = DialogKind::new_chat; }},
      {"settings window", [](DesktopState& d) { d.dialog = DialogKind::settings; }},
      {"a one-character draft",
       [](DesktopState& d) { d.session_state.rooms.at(kCid).draft = "x"; }},
  };
  EXPECT_FALSE(desktop_busy(desktop)) << "fresh";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each row keeps the conditions apart; a leftover from an earlier row would be
    // enough to make desktop_busy true.
    DesktopState d;
    // Creates an empty room for cid. The draft row reaches it with at(), which throws when the key
    // is absent.
    d.session_state.rooms[kCid];
    EXPECT_FALSE(desktop_busy(d));
    c.set(d);
    EXPECT_TRUE(desktop_busy(d));
  }
  // The picture left over after the viewer closed does not count.
  desktop.chat_media.viewer_image = ViewerImage{};
  EXPECT_FALSE(desktop_busy(desktop));
  // Setting and then clearing the draft shows that the answer follows the current state and is not
  // remembered from an earlier call.
  desktop.session_state.rooms.at(kBob).draft = "a";
  EXPECT_TRUE(desktop_busy(desktop));
  desktop.session_state.rooms.at(kBob).draft.clear();
  EXPECT_FALSE(desktop_busy(desktop));
}

TEST_F(Desktop, FreshStateShowsNothingAndHasNotToldTheTray) {
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_FALSE(desktop.current_chat);
  EXPECT_FALSE(desktop.groups_tab);
  // The tray is told 0 outside a call and 1 in one, so 2 equals neither and the first tray event
  // finds a difference to report.
  EXPECT_EQ(desktop.tray_in_call, 2);
  EXPECT_EQ(desktop.dialog_opened_at, client.clock->now);
}

// [SECTION] shortcuts

TEST_F(Desktop, ShortcutsAreGatedByDialogsRingingCallsAndPages) {
  // Each row uses one of these setups on a fresh state. friends_over_chat keeps a chat selected
  // under the friends page, which separates having a chat from showing it.
  enum Setup { nothing, dialog_open, ringing, chat_open, friends_over_chat, in_call };
  // The rows show that leave_call is allowed without a call but refused while one rings, that
  // toggle_mic needs a voice room, and that page_search needs a visible chat page, which being in
  // a call does not provide.
  struct Case {
    Setup setup;
    Shortcut shortcut;
    bool allowed;
  } cases[] = {
      {nothing, Shortcut::tour, true},
      {nothing, Shortcut::whats_new, true},
      {nothing, Shortcut::chat_search, true},
      {nothing, Shortcut::page_search, false},  // the home page
      {nothing, Shortcut::toggle_mic, false},
      {nothing, Shortcut::leave_call, true},
      {dialog_open, Shortcut::tour, false},
      {dialog_open, Shortcut::whats_new, false},
      {dialog_open, Shortcut::chat_search, false},
      {ringing, Shortcut::tour, false},
      {ringing, Shortcut::leave_call, false},
      {chat_open, Shortcut::page_search, true},
      {friends_over_chat, Shortcut::page_search, false},
      {in_call, Shortcut::toggle_mic, true},
      {in_call, Shortcut::page_search, false},
  };
  for (const Case& c : cases) {
    // Both enums are printed as their positions, so setup 2 means ringing.
    SCOPED_TRACE(::testing::Message()
                 << "setup " << int(c.setup) << " shortcut " << int(c.shortcut));
    DesktopState d;
    switch (c.setup) {
      case dialog_open:
        // The open dialog is whats_new itself, and its own shortcut is still refused: the gate
        // does not look at which dialog the key would open.
        d.dialog = DialogKind::whats_new;
        break;
      case ringing:
        d.session_state.call_offer = kBob;
        break;
      case chat_open:
        d.current_chat = kBob;
        break;
      case friends_over_chat:
        d.current_chat = kBob;
        d.friends_page = true;
        break;
      case in_call:
        d.session_state.voice_room = kBob;
        break;
      case nothing:
        break;
    }
    EXPECT_EQ(shortcut_allowed(d, c.shortcut), c.allowed);
  }
}

TEST_F(Desktop, TourShortcutRestartsTheTourAndTheKeysAreTheFrames) {
  GuiContext ctx;
  // A page other than 0, so that the reset done by the shortcut can be seen.
  desktop.tour_page = 3;
  run_shortcut(desktop, ctx, Shortcut::tour);
  EXPECT_EQ(desktop.dialog, DialogKind::tour);
  EXPECT_EQ(desktop.tour_page, 0u);
  EXPECT_TRUE(desktop.focus_request);
  // One key for each of tour, whats_new, chat_search, page_search, toggle_mic and leave_call.
  EXPECT_EQ(shortcut_keys().size(), 6u);
  // The push-to-talk key: F8, F9, F10, and V for anything else.
  EXPECT_NE(push_to_talk_key("F8"), push_to_talk_key("F9"));
  EXPECT_EQ(push_to_talk_key("V"), push_to_talk_key("что-то"));
}

// [SECTION] opening and closing dialogs

TEST_F(Desktop, OpeningTheSameKindTwiceKeepsTheFadeAndEmptiesTheInput) {
  auto* audio = client.audio;
  // Earlier sounds are dropped, so the count below covers just the two openings of new_chat.
  audio->played.clear();
  open_dialog(desktop, DialogKind::new_chat);
  const Instant first = desktop.dialog_opened_at;
  desktop.dialog_input = "bob";
  desktop.dialog_error = "нет";
  // The clock has to move between the two openings; otherwise a restarted fade would carry the
  // same time as a kept one.
  advance(500ms);
  open_dialog(desktop, DialogKind::new_chat);
  EXPECT_EQ(desktop.dialog_opened_at, first);
  EXPECT_TRUE(desktop.dialog_input.empty());
  EXPECT_TRUE(desktop.dialog_error.empty());
  // Two openings give one click, because opening the kind that is already open is silent.
  EXPECT_EQ(std::count(audio->played.begin(), audio->played.end(), SoundKind::click), 1);
  // Another kind counts as a new opening and takes the current time, 500 ms after first.
  open_dialog(desktop, DialogKind::join_group);
  EXPECT_EQ(desktop.dialog_opened_at, client.clock->now);
}

TEST_F(Desktop, FriendRequestDeclinedExactlyOnceWhenClosed) {
  // This message supplies the name that the answer must carry back to the server.
  feed({{"t", "request"}, {"name", "dan"}});
  open_dialog(desktop, DialogKind::friend_request);
  close_dialog(desktop);
  close_dialog(desktop);  // a second close finds no dialog
  auto answers = client.take_sent_of("answer");
  // An assertion that stops the test, since answers[0] is read next and must exist.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["name"], "dan");
  EXPECT_EQ(answers[0]["accept"], false);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_FALSE(desktop.session_state.pending_request);
}

TEST_F(Desktop, NotesAndTourRecordTheVersionAsThePartSays) {
  open_dialog(desktop, DialogKind::whats_new);
  close_dialog(desktop);
  // Checked in memory here and in the file on the next line, because closing has to save the
  // version as well as set it.
  EXPECT_EQ(desktop.session_state.settings.last_version, "1.0.4");
  EXPECT_NE(settings_file().find("1.0.4"), std::string::npos);

  // Cleared so that the tour must record the version by itself; the value left by the notes would
  // satisfy the check below.
  desktop.session_state.settings.last_version.clear();
  open_dialog(desktop, DialogKind::tour);
  close_dialog(desktop);
  EXPECT_TRUE(desktop.session_state.settings.tour_seen);
  EXPECT_EQ(desktop.session_state.settings.last_version, "1.0.4");
  const std::string saved = settings_file();
  // A second close of the tour saves nothing.
  desktop.session_state.settings.silent.insert(kBob.room);
  // The unsaved change to silent acts as a marker: if this close saved the settings, the file
  // would no longer equal saved.
  open_dialog(desktop, DialogKind::tour);
  close_dialog(desktop);
  EXPECT_EQ(settings_file(), saved);
}

TEST_F(Desktop, ClosingClearsTheTargetsOfItsKind) {
  // The targets are all set before any dialog closes, so a close that cleared too much would be
  // noticed.
  desktop.edit_target = EditTarget{kBob, "m1", 0, "текст", std::nullopt};
  desktop.delete_target = DeleteTarget{kBob, "m1", 0};
  desktop.chat_media.viewer_image = ViewerImage{};
  open_dialog(desktop, DialogKind::delete_message);
  close_dialog(desktop);
  EXPECT_FALSE(desktop.delete_target);
  EXPECT_TRUE(desktop.edit_target);
  open_dialog(desktop, DialogKind::edit_message);
  // Lowered after the opening, so a true value below can come only from the close.
  desktop.focus_request = false;
  close_dialog(desktop);
  EXPECT_FALSE(desktop.edit_target);
  EXPECT_TRUE(desktop.focus_request);  // back to the composer
  open_dialog(desktop, DialogKind::image_viewer);
  close_dialog(desktop);
  EXPECT_FALSE(desktop.chat_media.viewer_image);
}

TEST_F(Desktop, DialogSizesFollowTheScreen) {
  // Chat details keep a width of 401, while the height varies with the screen and the member
  // count: 452 for nine members at 600, 316 at 400, and 384 for two members at 1000. The image
  // viewer on a 500 by 400 screen is 20 narrower and 90 lower than the screen; at 1920 by 1080 it
  // is 1050 by 760.
  struct Case {
    DialogKind kind;
    Vec2 screen;
    std::size_t members;
    Vec2 size;
  } cases[] = {
      {DialogKind::chat_details, {1136, 600}, 9, {401, 452}},
      {DialogKind::chat_details, {1136, 400}, 9, {401, 316}},
      {DialogKind::chat_details, {1136, 1000}, 2, {401, 384}},
      {DialogKind::image_viewer, {1920, 1080}, 0, {1050, 760}},
      {DialogKind::image_viewer, {500, 400}, 0, {480, 310}},
      {DialogKind::friend_request, {1136, 754}, 0, {401, 196}},
  };
  for (const Case& c : cases) {
    DesktopState d;
    if (c.members > 0) {
      d.current_chat = kBob;
      // Blank members are enough, because the rows vary only in how many there are.
      d.session_state.rooms[kBob].members.resize(c.members);
    }
    const Vec2 size = dialog_content_size(d, c.kind, c.screen);
    EXPECT_EQ(size.x, c.size.x);
    EXPECT_EQ(size.y, c.size.y) << int(c.kind) << " at " << c.screen.y;
  }
}

// [SECTION] switching the open chat

TEST_F(Desktop, OpeningANewChatResetsWhatWasBoundToTheOld) {
  open_chat(desktop, kBob);
  // Opening bob can send messages too. They are removed so that the history request counted at the
  // end belongs to cid.
  client.take_sent();
  // From here to the emoji dialog the state is filled with values that differ from their defaults,
  // so that each reset by the switch is visible.
  desktop.attachment = DraftAttachment{};
  desktop.chat_media.playing_clip = "m1";
  desktop.picked_files = {"/tmp/a", "/tmp/b"};
  desktop.picker.reaction_target = std::pair<std::string, std::string>{kBob.room, "m2"};
  desktop.screen_share = ScreenShare{};
  desktop.search_open = true;
  desktop.page_query = "кот";
  // The mark is on the chat about to be opened, not on the one being left: opening a marked chat
  // removes its mark.
  desktop.session_state.settings.marked.insert(kCid.room);
  open_dialog(desktop, DialogKind::emoji);
  // Moves the clock past the first opening, so page_switched_at can equal now only if the second
  // one updated it.
  advance(1s);

  open_chat(desktop, kCid);
  EXPECT_EQ(desktop.current_chat, kCid);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_FALSE(desktop.picker.reaction_target);
  EXPECT_FALSE(desktop.attachment);
  EXPECT_FALSE(desktop.chat_media.playing_clip);
  EXPECT_TRUE(desktop.picked_files.empty());
  EXPECT_FALSE(desktop.screen_share);
  EXPECT_FALSE(desktop.search_open);
  EXPECT_TRUE(desktop.page_query.empty());
  EXPECT_EQ(desktop.page_switched_at, client.clock->now);
  EXPECT_FALSE(desktop.session_state.settings.marked.contains(kCid.room));
  // The removal has to reach the disk as well. The text after the check describes the failure, not
  // the expected state.
  EXPECT_EQ(settings_file().find(kCid.room), std::string::npos) << "the mark stays saved";
  EXPECT_EQ(client.take_sent_of("history").size(), 1u) << "the new chat asks for its page";
}

TEST_F(Desktop, ReopeningTheSameChatKeepsItsMediaAndDialogs) {
  open_chat(desktop, kBob);
  desktop.attachment = DraftAttachment{};
  desktop.chat_media.playing_clip = "m1";
  desktop.search_open = true;
  desktop.page_query = "кот";
  desktop.focus_request = false;
  open_dialog(desktop, DialogKind::emoji);
  // With the same target the attachment, the clip and the dialog survive, but the search is closed
  // and its query emptied just as in a real switch.
  open_chat(desktop, kBob);
  EXPECT_TRUE(desktop.attachment);
  EXPECT_TRUE(desktop.chat_media.playing_clip);
  EXPECT_EQ(desktop.dialog, DialogKind::emoji);
  EXPECT_FALSE(desktop.search_open);
  EXPECT_TRUE(desktop.page_query.empty());
  EXPECT_TRUE(desktop.focus_request);
}

TEST_F(Desktop, ASwitchKeepsFavouritesOpenAndARunningTransfersQueue) {
  open_chat(desktop, kBob);
  open_dialog(desktop, DialogKind::favourites);
  // The queue of picked files belongs to the running transfer, so the switch must keep it. Without
  // a transfer the same switch empties it, as the test of a new chat shows.
  desktop.transfer = TransferJob{};
  desktop.picked_files = {"/tmp/a"};
  // Going to no chat at all is a switch too and follows the same rules.
  open_chat(desktop, std::nullopt);
  EXPECT_EQ(desktop.dialog, DialogKind::favourites);
  EXPECT_EQ(desktop.picked_files.size(), 1u);
  EXPECT_FALSE(desktop.current_chat);
}

// [SECTION] status toast

TEST(DesktopToast, OpacityAndRedrawMomentsOnAFakeClock) {
  // Starting 10 s after the epoch makes a calculation that uses absolute time, not time since
  // shown, give wrong results.
  const Instant shown = Instant{} + 10s;
  const StatusToast toast{shown, "Настройки сохранены"};
  // With animation the toast fades in over 0.18 s, stays full until 2.22 s and is gone at 2.4 s.
  // At 0.09 s the opacity is 0.09 / 0.18 = 0.5, and at 2.31 s it is (2.4 - 2.31) / 0.18 = 0.5.
  // Without animation it is 1 until 2.4 s.
  struct Case {
    double t;
    bool animation;
    bool visible;
    float opacity;
    // Seconds until the next frame is needed: 0 during a fade, the time to the next change while
    // the look is steady, and no value once the toast is gone. At 0.2 s that is 2.22 - 0.2 = 2.02;
    // without animation at 2.39 s it is 2.4 - 2.39 = 0.01.
    std::optional<double> redraw;
  } cases[] = {
      {0.0, true, true, 0.0f, 0.0},
      {0.09, true, true, 0.5f, 0.0},
      {0.2, true, true, 1.0f, 2.02},
      {1.0, true, true, 1.0f, 1.22},
      {2.31, true, true, 0.5f, 0.0},
      {2.4, true, false, 0.0f, std::nullopt},
      {0.0, false, true, 1.0f, 2.4},
      {2.39, false, true, 1.0f, 0.01},
      {2.4, false, false, 0.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "t " << c.t << " animation " << c.animation);
    // The cast turns fractional seconds into the clock's own tick and may cut off a remainder, so
    // the results below are compared with a tolerance.
    const auto at =
        shown + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(c.t));
    const ToastLook look = toast_look(toast, at, c.animation);
    EXPECT_EQ(look.visible, c.visible);
    EXPECT_NEAR(look.opacity, c.opacity, 1e-4);
    // Once both optionals are known to agree, a row that expects a redraw time can dereference the
    // result as well.
    ASSERT_EQ(look.redraw_after.has_value(), c.redraw.has_value());
    if (c.redraw) {
      EXPECT_NEAR(*look.redraw_after, *c.redraw, 1e-6);
    }
  }
}

TEST_F(Desktop, ANewToastReplacesTheShownOne) {
  show_status_toast(desktop, "первый");
  // A toast lasts 2.4 s, so after 1 s the first is still on screen and really gets replaced.
  advance(1s);
  show_status_toast(desktop, "второй");
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, "второй");
  EXPECT_EQ(desktop.toast->shown_at, client.clock->now);
}

// [SECTION] tray and notification events

struct RecordingTray final : DesktopTray {
  // One entry for each report, in order: the size counts the reports and back() is the latest. A
  // balloon is a flag inside a report, not a call of its own.
  struct Status {
    std::uint8_t in_call;
    std::uint64_t unread;
    bool balloon;
  };
  std::vector<bool> hotkey;
  std::vector<Status> statuses;
  std::vector<std::uint8_t> overlay_rows;
  void set_overlay_hotkey(bool on) override { hotkey.push_back(on); }
  // Only the overlay row is kept from the three arguments.
  void update_tray_icon(bool, std::uint8_t overlay, bool) override {
    overlay_rows.push_back(overlay);
  }
  void set_tray_status(std::uint8_t in_call, std::uint64_t unread, bool balloon) override {
    statuses.push_back({in_call, unread, balloon});
  }
  // Counts over the recorder's whole life, so an unchanged number after an event means that the
  // event raised no balloon.
  int balloons() const {
    return int(std::count_if(statuses.begin(), statuses.end(), [](auto& s) { return s.balloon; }));
  }
};

TEST_F(Desktop, TwoMessagesTwoSecondsApartMakeOneBalloonThatOpensTheSecondChat) {
  RecordingTray tray;
  // No message is waiting yet. This uses up the initial report caused by tray_in_call being 2,
  // before balloons are counted.
  handle_tray_event(desktop, &tray, true, TrayCommand::none);
  ASSERT_EQ(tray.statuses.size(), 1u) << "the first call always reports";
  message_from(kBob, 1);
  handle_tray_event(desktop, &tray, true, TrayCommand::none);
  advance(2s);
  // Two seconds after the balloon is too soon for another, yet the unread count grows and the
  // click target moves to cid.
  message_from(kCid, 1);
  handle_tray_event(desktop, &tray, true, TrayCommand::none);
  EXPECT_EQ(tray.balloons(), 1);
  EXPECT_EQ(tray.statuses.back().unread, 2u);
  EXPECT_EQ(desktop.notified_chat, kCid);
  // Later than 4 s: another balloon.
  advance(4s);
  message_from(kBob, 2);
  handle_tray_event(desktop, &tray, true, TrayCommand::none);
  EXPECT_EQ(tray.balloons(), 2);
  advance(1s);
  // No balloon is shown for this message, but it still becomes the click target. That is why the
  // click opens cid and not bob, whose balloon was the last one shown.
  message_from(kCid, 2);
  handle_tray_event(desktop, &tray, true, TrayCommand::none);
  EXPECT_EQ(tray.balloons(), 2);
  // The click opens the chat of the newest notification, once.
  handle_tray_event(desktop, &tray, false, TrayCommand::open_last_chat);
  EXPECT_EQ(desktop.current_chat, kCid);
  EXPECT_FALSE(desktop.notified_chat);
  // Nothing changed: nothing more is sent to the tray.
  const std::size_t told = tray.statuses.size();
  handle_tray_event(desktop, &tray, true, TrayCommand::none);
  EXPECT_EQ(tray.statuses.size(), told);
}

TEST_F(Desktop, BalloonsAreGatedAndAGatedOneKeepsTheLastChat) {
  // may_notify is false only for the focused window. In the other rows the caller permits a
  // balloon and the session's own state holds it back.
  struct Case {
    const char* what;
    void (*set)(DesktopState&);
    bool may_notify;
  } cases[] = {
      {"focused window", [](DesktopState&) {}, false},
      {"do not disturb",
       [](DesktopState& d) { d.session_state.settings.card.mood = "Не беспокоить"; }, true},
      {"sharing the screen", [](DesktopState& d) { d.session_state.sharing_screen = true; }, true},
      {"streamer mode", [](DesktopState& d) { d.session_state.settings.games.streamer = true; },
       true},
  };
  // The session lives through all rows, so the sequence number has to keep growing.
  int seq = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingTray tray;
    // The three conditions are put back first, so a row cannot pass because of what the row before
    // it set.
    desktop.session_state.settings.card.mood = "В сети";
    desktop.session_state.sharing_screen = false;
    desktop.session_state.settings.games.streamer = false;
    // Planted as the earlier click target, which a dropped notification for cid must not replace.
    desktop.notified_chat = kBob;
    c.set(desktop);
    // Longer than the 4 s between balloons, so a missing one cannot be due to that pause.
    advance(10s);
    message_from(kCid, ++seq);
    handle_tray_event(desktop, &tray, c.may_notify, TrayCommand::none);
    EXPECT_EQ(tray.balloons(), 0);
    EXPECT_EQ(desktop.notified_chat, kBob);
    EXPECT_FALSE(desktop.session_state.last_notification) << "the notification is dropped";
  }
}

TEST_F(Desktop, CommandsAndTheOverlayHotkey) {
  RecordingTray tray;
  auto* audio = client.audio;
  // Not in a call: the microphone command does nothing.
  handle_tray_event(desktop, &tray, false, TrayCommand::toggle_mic);
  EXPECT_FALSE(audio->capture->muted);
  EXPECT_EQ(tray.hotkey.back(), false);
  // A balloon click for a chat whose room went away forgets it.
  desktop.notified_chat = ChatTarget{"d:anna:eve", "eve", false, false};
  handle_tray_event(desktop, &tray, false, TrayCommand::open_last_chat);
  EXPECT_FALSE(desktop.current_chat);
  EXPECT_FALSE(desktop.notified_chat);
  // In a call with the overlay on: the hotkey, the overlay row, the microphone.
  desktop.session_state.voice_room = kBob;
  desktop.session_state.settings.games.overlay = true;
  // A single event carries out the command and also brings the tray up to date, so the four checks
  // below all read the result of this call.
  handle_tray_event(desktop, &tray, false, TrayCommand::toggle_mic);
  EXPECT_EQ(tray.hotkey.back(), true);
  EXPECT_TRUE(audio->capture->muted);
  // The row is 1 with the overlay showing in a call, 0 after the hotkey has hidden it and 2 in
  // streamer mode.
  EXPECT_EQ(tray.overlay_rows.back(), 1);
  EXPECT_EQ(tray.statuses.back().in_call, 1);
  handle_tray_event(desktop, &tray, false, TrayCommand::toggle_overlay);
  EXPECT_TRUE(desktop.overlay_state.hidden_by_hotkey);
  EXPECT_EQ(tray.overlay_rows.back(), 0);
  // Streamer mode, then leaving the call: the hotkey goes.
  desktop.session_state.settings.games.streamer = true;
  handle_tray_event(desktop, &tray, false, TrayCommand::none);
  EXPECT_EQ(tray.hotkey.back(), false);
  EXPECT_EQ(tray.overlay_rows.back(), 2);
  // Streamer mode is switched off before the last event, so the hotkey stays off there because the
  // call has ended.
  desktop.session_state.settings.games.streamer = false;
  desktop.session_state.voice_room.reset();
  handle_tray_event(desktop, &tray, false, TrayCommand::none);
  EXPECT_EQ(tray.hotkey.back(), false);
  EXPECT_EQ(tray.statuses.back().in_call, 0);
}

}  // namespace
}  // namespace lumeko
