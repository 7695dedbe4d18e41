// What the dialog bodies decide and send, without a window: the incoming
// call's hint and name, the name dialogs' input table, the delete and remove
// confirmations, the member volume's values, the emoji choice's routes, the
// screen picker's choice, the viewer's scale and the file-dialog worker. The
// session is a real one over plain queues (tests/support/session_fixture.h).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "desktop/dialogs/bodies.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/dialogs/incoming.h"
#include "desktop/workers.h"
#include "emoji/emoji.h"
#include "net/wire.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

// The last two flags mark a group and a group of one's own; the remove texts further down are
// chosen by them. A private chat has neither.
const ChatTarget kBob{"d:anna:bob", "bob", false, false};
const ChatTarget kOwnGroup{"g:клуб", "клуб", true, true};
const ChatTarget kOtherGroup{"g:игры", "игры", true, false};

// A desktop state for the user anna over plain queues. The constructor moves the session out of
// client, which stays behind as the server's end: push puts a message in, and take_sent takes out
// what has been queued since. Tests therefore drain the queue before the step they measure.
class DialogRules : public ::testing::Test {
 protected:
  // Bob is a full client for the sake of his identity: the room gets real bundles for both
  // members, so a test can send a sealed sticker into it.
  DialogRules() : client("anna", folder), bob("bob", bob_folder) {
    desktop = new_desktop_state(std::move(client.state));
    feed(members_message(kBob.room, "bob",
                         {member_value("anna", desktop.session_state.identity->bundle),
                          member_value("bob", bob.state.identity->bundle, true, 3)}));
    client.take_sent();
  }
  void feed(const nlohmann::json& message) {
    client.push(message);
    poll_server_messages(desktop.session_state, std::nullopt);
  }
  // The outgoing queue refuses from now on.
  void fill_queue() {
    // The pings are only ballast; the loop ends when send_command first returns false. Later
    // requests are refused as well until take_sent empties the queue, so a test drains it before
    // it checks sending again.
    while (send_command(desktop.session_state.connection.outgoing, {{"t", "ping"}})) {
    }
  }
  Room& bob_room() { return desktop.session_state.rooms.at(kBob); }

  // The folders stand before the clients because members are built in the order of declaration and
  // each client is given its folder. They are destroyed the other way round, so the clients go
  // first.
  TempFolder folder, bob_folder;
  TestClient client, bob;
  DesktopState desktop;
};

// [SECTION] incoming call

TEST(IncomingCall, HintPrecedenceMutedThenPushToTalkThenDefault) {
  // The first row has both conditions true and expects the muted text, which fixes the precedence.
  // The key's name appears in the push-to-talk text alone, so the F8 of the second row must leave
  // no trace.
  struct Case {
    bool muted, ptt;
    const char* key;
    const char* hint;
  } cases[] = {
      {true, true, "F9", "Микрофон останется выключенным"},
      {true, false, "F8", "Микрофон останется выключенным"},
      {false, true, "F9", "Чтобы говорить, удерживайте F9"},
      {false, false, "F9", "При ответе микрофон включится"},
  };
  for (const Case& c : cases) {
    Sound sound;
    sound.ptt = c.ptt;
    sound.ptt_key = c.key;
    EXPECT_EQ(incoming_call_hint(c.muted, sound), c.hint);
  }
}

TEST_F(DialogRules, CallerIsShownByTrimmedDisplayNameElseUserName) {
  SessionState& s = desktop.session_state;
  EXPECT_EQ(caller_display_name(s, kBob), "bob") << "no card";
  bob_room().cards["bob"].display = "   ";
  EXPECT_EQ(caller_display_name(s, kBob), "bob") << "blank display name";
  bob_room().cards["bob"].display = "\u00A0";
  EXPECT_EQ(caller_display_name(s, kBob), "bob") << "a no-break space alone";
  bob_room().cards["bob"].display = "  Боб Б. ";
  EXPECT_EQ(caller_display_name(s, kBob), "Боб Б.");
  // U+3000 is the wide ideographic space. Both ends must go, which trimming ASCII blanks alone
  // would not do.
  bob_room().cards["bob"].display = "\u00A0Боб\u3000";
  EXPECT_EQ(caller_display_name(s, kBob), "Боб") << "the same white space as every other name";
  EXPECT_EQ(caller_display_name(s, {"d:anna:cid", "cid", false, false}), "cid") << "no room";
}

TEST_F(DialogRules, DecliningSendsOneDeclineAndAnsweringNone) {
  SessionState& s = desktop.session_state;
  s.call_offer = kBob;
  // none must also leave the offer in place: the decline after it still finds something to
  // decline.
  act_on_call(desktop, CallChoice::none);
  EXPECT_TRUE(client.take_sent().empty());
  act_on_call(desktop, CallChoice::decline);
  act_on_call(desktop, CallChoice::decline);  // the offer is gone: nothing more
  EXPECT_EQ(client.take_sent_of("decline").size(), 1u);
  EXPECT_FALSE(s.call_offer);

  s.call_offer = kBob;
  desktop.friends_page = true;
  act_on_call(desktop, CallChoice::answer);
  EXPECT_EQ(desktop.current_chat, kBob);
  EXPECT_FALSE(desktop.friends_page);
  EXPECT_TRUE(client.take_sent_of("decline").empty());
}

// [SECTION] name dialogs

TEST_F(DialogRules, NameDialogInputTable) {
  // A channel request names the open chat's room, so a group must be open before the table runs.
  desktop.current_chat = kOwnGroup;
  // Input is trimmed, a leading @ dropped and the name lower-cased: "  @Bob_1 " gives "bob_1".
  // Joining splits at the first #, so "  клуб#x#y z " gives the name "клуб" and the invite "x#y
  // z". A channel loses its leading # signs but keeps inner ones, "  #a#b " giving "a#b", and its
  // name may be empty.
  struct Case {
    DialogKind kind;
    std::string input;
    const char* t;  // nullptr: nothing sent, the error line shown
    std::string name, invite;
  } cases[] = {
      {DialogKind::new_chat, "", nullptr, "", ""},
      {DialogKind::join_group, "", nullptr, "", ""},
      {DialogKind::create_group, "", nullptr, "", ""},
      {DialogKind::new_chat, "  @Bob_1 ", "find", "bob_1", ""},
      {DialogKind::join_group, "  @Игры  ", "join", "игры", ""},
      {DialogKind::join_group, " a#b…", nullptr, "", ""},  // "a" is too short
      {DialogKind::join_group, "  клуб#x#y z ", "join", "клуб", "x#y z"},
      {DialogKind::join_group, "#клуб", nullptr, "", ""},  // empty name
      {DialogKind::create_group, "клуб#1", nullptr, "", ""},
      {DialogKind::create_group, "@Новая-группа", "create", "новая-группа", ""},
      {DialogKind::new_channel, "##игры ", "channel", "игры", ""},
      {DialogKind::new_channel, "", "channel", "", ""},
      {DialogKind::new_channel, "  #a#b ", "channel", "a#b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << " '" << c.input << "'");
    desktop.dialog_input = c.input;
    // Cleared for each row; otherwise the text of a refused row could still be there when an
    // accepted one is checked.
    desktop.dialog_error.clear();
    const bool closed = submit_name_dialog(desktop, c.kind);
    const auto sent = client.take_sent();
    if (!c.t) {
      EXPECT_FALSE(closed);
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(desktop.dialog_error, kNameLengthError);
      continue;
    }
    EXPECT_TRUE(closed);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["t"], c.t);
    EXPECT_EQ(sent[0]["name"], c.name);
    // The two request shapes differ: a channel names its parent room and has no invite key, while
    // the others carry invite even when it is empty.
    if (c.kind == DialogKind::new_channel) {
      EXPECT_EQ(sent[0]["room"], kOwnGroup.room);
      EXPECT_FALSE(sent[0].contains("invite"));
    } else {
      EXPECT_EQ(sent[0]["invite"], c.invite);
    }
    EXPECT_TRUE(desktop.dialog_error.empty());
  }
  // An unqueued request still closes the dialog, and says so.
  EXPECT_FALSE(desktop.toast);
  fill_queue();
  for (DialogKind kind : {DialogKind::new_chat, DialogKind::new_channel}) {
    // Both kinds must raise the toast themselves. The name "bobby" passes the input rules, so the
    // toast can come only from the refusing queue.
    desktop.toast.reset();
    desktop.dialog_input = "bobby";
    EXPECT_TRUE(submit_name_dialog(desktop, kind));
    ASSERT_TRUE(desktop.toast);
    EXPECT_EQ(desktop.toast->message, kRequestFailedText);
  }
  client.take_sent();
  // A new channel without an open chat closes and sends nothing.
  desktop.toast.reset();
  desktop.current_chat.reset();
  EXPECT_TRUE(submit_name_dialog(desktop, DialogKind::new_channel));
  EXPECT_TRUE(client.take_sent().empty());
  EXPECT_FALSE(desktop.toast);
}

// [SECTION] confirmations

TEST_F(DialogRules, DeleteNeedsTheOwnMessageAtTheSameRevision) {
  feed(testing_support::chat_message(kBob.room, "anna", "m1", 1, "моё"));
  feed(testing_support::chat_message(kBob.room, "bob", "m2", 2, "чужое"));
  // Only the first row passes: m1 is anna's and has revision 0. The others fail on a stale
  // revision, another author and an id the page does not hold.
  struct Case {
    const char* mid;
    std::uint64_t revision;
    bool subject;
  } cases[] = {{"m1", 0, true}, {"m1", 1, false}, {"m2", 0, false}, {"m9", 0, false}};
  for (const Case& c : cases) {
    // The target holds an id and a revision, not a pointer, so delete_subject has to look the
    // message up again whenever it is asked.
    desktop.delete_target = DeleteTarget{kBob, c.mid, c.revision};
    EXPECT_EQ(delete_subject(desktop) != nullptr, c.subject) << c.mid << " " << c.revision;
  }
  // An edit elsewhere (a new revision) makes the open dialog's subject vanish.
  desktop.delete_target = DeleteTarget{kBob, "m1", 0};
  // front() is m1, the first message fed. Raising its revision from 0 to 4 plays the edit that
  // arrives while the dialog is open.
  bob_room().page.front().revision = 4;
  EXPECT_EQ(delete_subject(desktop), nullptr);
  EXPECT_TRUE(client.take_sent_of("delete_post").empty());

  // A target made for the edited message carries revision 4 and matches again. The comparison with
  // a whole object below also rules out extra keys in the request.
  desktop.delete_target = DeleteTarget{kBob, "m1", 4};
  confirm_delete(desktop);
  const auto sent = client.take_sent_of("delete_post");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0],
      (nlohmann::json{{"t", "delete_post"}, {"room", kBob.room}, {"mid", "m1"}, {"revision", 4}}));
  EXPECT_FALSE(desktop.toast);
  fill_queue();
  confirm_delete(desktop);
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kRequestFailedText);
  client.take_sent();
}

TEST_F(DialogRules, RemoveTextsAndTheHomePageEvenWhenNotQueued) {
  // The two lines are chosen separately. The first depends on owning the group; the second speaks
  // of joining again only for someone else's group. A private chat thus shares its first line with
  // kOtherGroup and its second with kOwnGroup.
  struct Case {
    ChatTarget chat;
    const char *first, *second;
  } cases[] = {
      {kOwnGroup, "Группа и её каналы будут удалены.", "Переписка исчезнет у всех участников."},
      {kOtherGroup, "Чат исчезнет из списка.", "Можно снова вступить по имени."},
      {kBob, "Чат исчезнет из списка.", "Переписка исчезнет у всех участников."},
  };
  for (const Case& c : cases) {
    const RemoveTexts t = remove_texts(c.chat);
    EXPECT_EQ(t.first, c.first) << c.chat.room;
    EXPECT_EQ(t.second, c.second) << c.chat.room;
  }
  open_chat(desktop, kBob);
  client.take_sent();
  confirm_remove(desktop);
  const auto sent = client.take_sent_of("remove");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["room"], kBob.room);
  EXPECT_FALSE(desktop.current_chat);
  // The first removal closed the chat, so it is opened again, while the queue still has room.
  open_chat(desktop, kBob);
  fill_queue();
  confirm_remove(desktop);
  EXPECT_FALSE(desktop.current_chat);
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kRequestFailedText);
  client.take_sent();
}

// [SECTION] member volume

TEST(MemberVolume, PointerGivesWholeValuesInsideTheRange) {
  // The track runs from 100 to 300 and the volume from 0 to 200, so one point is one percent: 150
  // gives 50, 133.3 gives 33.3 and rounds to 33, 299.7 gives 199.7 and rounds to 200. Positions
  // outside the track stop at 0 or 200.
  struct Case {
    float x, v;
  } cases[] = {{-50, 0},   {100, 0},      {100.4f, 0}, {101, 1},   {150, 50},
               {200, 100}, {299.7f, 200}, {300, 200},  {900, 200}, {133.3f, 33}};
  for (const Case& c : cases)
    EXPECT_EQ(volume_at_pointer(c.x, 100, 300), c.v) << c.x;
  for (float x = 90; x < 310; x += 0.37f) {
    const float v = volume_at_pointer(x, 100, 300);
    EXPECT_EQ(v, std::round(v));
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 200);
  }
}

TEST(MemberVolume, StoredValueIsShownInRange) {
  // Finite values are clamped, so -20 shows 0 and 950 shows 200. NaN and infinity count as no
  // value and show 100; infinity does not become the upper limit.
  struct Case {
    std::optional<float> stored;
    float shown;
  } cases[] = {{std::nullopt, 100}, {150, 150},           {0, 0},         {-20, 0},
               {950, 200},          {std::nanf(""), 100}, {INFINITY, 100}};
  for (const Case& c : cases) {
    Settings s;
    if (c.stored) s.levels["bob"] = *c.stored;
    EXPECT_EQ(member_volume(s, "bob"), c.shown);
  }
}

TEST_F(DialogRules, HundredPercentIsNeverStored) {
  auto& levels = desktop.session_state.settings.levels;
  EXPECT_FALSE(set_member_volume(desktop, "bob", 100)) << "nothing stored, nothing changes";
  // True means that the settings changed; the same 150 again gives false. Setting 100 then erases
  // the entry, because a missing one already reads as 100.
  EXPECT_TRUE(set_member_volume(desktop, "bob", 150));
  EXPECT_EQ(levels.at("bob"), 150);
  EXPECT_FALSE(set_member_volume(desktop, "bob", 150));
  EXPECT_TRUE(set_member_volume(desktop, "bob", 100));
  EXPECT_FALSE(levels.contains("bob"));
  // The second argument, muted, wins over the first: speaking shows only while it is false.
  EXPECT_EQ(member_status(true, false).text, "Говорит");
  EXPECT_TRUE(member_status(true, false).speaking);
  EXPECT_EQ(member_status(true, true).text, "Микрофон выключен");
  EXPECT_EQ(member_status(false, true).text, "Микрофон выключен");
  EXPECT_EQ(member_status(false, false).text, "В звонке");
  EXPECT_FALSE(member_status(false, false).speaking);
}

// [SECTION] emoji and sticker choice

std::string first_key_of(std::size_t category) {
  const auto items = category_records(emoji_catalog(), category);
  return items.empty() ? std::string() : std::string(items.front().key);
}

TEST_F(DialogRules, ChoiceBecomesReactionStickerOrDraftText) {
  // The checks below tie these category numbers to kinds: 12 must begin with a sticker, 0 and 5
  // with keys that are not stickers.
  const std::string smile = first_key_of(0), pack5 = first_key_of(5), sticker = first_key_of(12);
  ASSERT_FALSE(smile.empty());
  ASSERT_FALSE(pack5.empty());
  ASSERT_FALSE(sticker.empty());
  EXPECT_TRUE(is_sticker_key(sticker));
  EXPECT_FALSE(is_sticker_key(pack5));
  EXPECT_FALSE(is_sticker_key(smile));
  GuiContext ctx;

  // No open chat: the dialog closes, nothing happens.
  EXPECT_TRUE(apply_emoji_choice(desktop, ctx, smile));
  EXPECT_TRUE(client.take_sent().empty());

  open_chat(desktop, kBob);
  client.take_sent();
  // A reaction target makes the emoji a reaction to that message, once.
  desktop.picker.reaction_target = std::pair<std::string, std::string>{kBob.room, "m7"};
  EXPECT_TRUE(apply_emoji_choice(desktop, ctx, smile));
  // One choice uses the target up. If it stayed, the next emoji would go out as a reaction too
  // instead of reaching the draft.
  EXPECT_FALSE(desktop.picker.reaction_target);
  auto sent = client.take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0],
            (nlohmann::json{{"t", "react"}, {"room", kBob.room}, {"mid", "m7"}, {"emoji", smile}}));
  EXPECT_EQ(bob_room().draft, "");

  // A sticker while replying: sent as the reply, the strip cleared, the draft kept.
  bob_room().draft = "черновик";
  bob_room().reply_to = Quote{"m2", "bob", "чужое"};
  desktop.focus_request = false;
  EXPECT_TRUE(apply_emoji_choice(desktop, ctx, sticker));
  sent = client.take_sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["t"], "chat");
  EXPECT_EQ(sent[0]["ch"], 0);
  EXPECT_EQ(sent[0]["reply"]["mid"], "m2");
  EXPECT_FALSE(sent[0].contains("silent"));
  EXPECT_NE(sent[0]["text"], sticker) << "sealed";
  EXPECT_FALSE(bob_room().reply_to);
  EXPECT_EQ(bob_room().draft, "черновик");
  EXPECT_TRUE(desktop.focus_request);

  // Emoji and pack items of the emoji sets go into the draft; a field never
  // drawn has no caret, so they go at the end (the caret and the selection
  // of the real composer: DesktopScreen tests).
  bob_room().draft = "ab";
  desktop.picker.insert_field = WidgetId{1234};
  EXPECT_TRUE(apply_emoji_choice(desktop, ctx, smile));
  EXPECT_EQ(bob_room().draft, "ab" + smile);
  EXPECT_TRUE(apply_emoji_choice(desktop, ctx, pack5));
  EXPECT_EQ(bob_room().draft, "ab" + smile + pack5);
  EXPECT_TRUE(client.take_sent().empty());

  // A sticker that cannot be queued keeps the dialog open with the toast.
  fill_queue();
  // False keeps the dialog open, unlike the name dialogs, which close even when their request is
  // refused.
  EXPECT_FALSE(apply_emoji_choice(desktop, ctx, sticker));
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kStickerFailedText);
  client.take_sent();
}

TEST_F(DialogRules, DraftFullShowsTheToastAndCloses) {
  open_chat(desktop, kBob);
  // One-byte characters make size() equal to the number of characters, so the draft sits exactly
  // at the limit and one more character is too many.
  bob_room().draft = std::string(kMaxDraftChars, 'x');
  GuiContext ctx;
  EXPECT_TRUE(apply_emoji_choice(desktop, ctx, first_key_of(0)));
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kDraftFullText);
  // The emoji is refused whole: no part of it is added and nothing of the draft is cut.
  EXPECT_EQ(bob_room().draft.size(), kMaxDraftChars);
}

// [SECTION] screen picker

TEST_F(DialogRules, ScreenChoiceWithTwoMonitorsAStaleOneAndNone) {
  // The fields are left, top, width and height, so the second monitor begins where the first one
  // ends, at 1920.
  const MonitorRect left{0, 0, 1920, 1080}, right{1920, 0, 2560, 1440};
  std::vector<MonitorRect> monitors{left, right};
  open_chat(desktop, kBob);

  preselect_monitor(desktop, monitors);
  EXPECT_EQ(desktop.share_screen_choice, left);
  EXPECT_EQ(monitor_label(monitors, desktop.share_screen_choice), "Экран 1   ·   1920 × 1080");
  EXPECT_EQ(monitor_label(monitors, right), "Экран 2   ·   2560 × 1440");
  EXPECT_FALSE(desktop.share_quality_choice) << "none counts as 720p60";

  // The chosen monitor is unplugged: the label asks again, start does nothing.
  desktop.share_screen_choice = right;
  // The choice is a monitor's rectangle, not its position in the list, so after the list shrinks
  // it is not mistaken for the monitor that is left.
  monitors = {left};
  preselect_monitor(desktop, monitors);
  EXPECT_EQ(desktop.share_screen_choice, right) << "a choice is kept";
  EXPECT_EQ(monitor_label(monitors, desktop.share_screen_choice), kNoScreenText);
  GuiContext ctx;
  EXPECT_FALSE(start_chosen_share(desktop, monitors, ctx));
  EXPECT_FALSE(desktop.screen_share);
  // The same place with another size is another monitor.
  EXPECT_FALSE(start_chosen_share(desktop, {{1920, 0, 1920, 1080}}, ctx));
  desktop.share_screen_choice = left;
  // A valid choice asks the share strip to start (what it then refuses or
  // starts is the strip's own table).
  EXPECT_TRUE(start_chosen_share(desktop, monitors, ctx));

  // No monitors at all: nothing is chosen and nothing starts.
  desktop.screen_share.reset();
  // The choice is cleared because preselect_monitor would keep an existing one; the share is
  // cleared so that the last check starts from nothing.
  desktop.share_screen_choice.reset();
  preselect_monitor(desktop, {});
  EXPECT_FALSE(desktop.share_screen_choice);
  EXPECT_EQ(monitor_label({}, desktop.share_screen_choice), kNoScreenText);
  EXPECT_FALSE(start_chosen_share(desktop, {}, ctx));
}

// [SECTION] image viewer

TEST(ImageViewer, PictureFitsTheAreaCentred) {
  // The scale is the smaller of the width and height ratios. For 100 × 50 in 1050 × 760 these are
  // 10.5 and 15.2, so the height becomes 525 and the top (760 - 525) / 2 = 117.5. For 4000 × 4000
  // the height's 0.19 wins and leaves 145 at each side.
  struct Case {
    Rect area;
    Vec2 picture;
    Rect drawn;
  } cases[] = {
      {{0, 0, 1050, 760}, {100, 50}, {0, 117.5f, 1050, 642.5f}},  // scale 10.5 by the width
      {{0, 0, 1050, 760}, {4000, 4000}, {145, 0, 905, 760}},      // limited by the height
      {{10, 20, 110, 70}, {100, 50}, {10, 20, 110, 70}},          // exactly one to one
  };
  for (const Case& c : cases) {
    const Rect r = viewer_picture_rect(c.area, c.picture);
    EXPECT_FLOAT_EQ(r.left, c.drawn.left);
    EXPECT_FLOAT_EQ(r.top, c.drawn.top);
    EXPECT_FLOAT_EQ(r.right, c.drawn.right);
    EXPECT_FLOAT_EQ(r.bottom, c.drawn.bottom);
  }
  const Rect a = viewer_picture_rect({0, 0, 1050, 760}, {100, 50});
  EXPECT_FLOAT_EQ(a.width(), 1050);
  EXPECT_FLOAT_EQ(a.height(), 525);
}

// [SECTION] file-dialog worker

class FileDialogWorker : public ::testing::Test {
 protected:
  // A stand-in dialog program that records its arguments and answers as told.
  std::string program(const std::string& body) {
    // Each call writes the script anew. It records its arguments before the body runs, so they are
    // on file even when the body exits at once.
    const auto path = folder.root / "dialog";
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // on disk before it is run. Each argument gets a line of its own.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << (folder.root / "args").string() << "'\n"
                        << body << "\n";
    chmod(path.c_str(), 0700);
    return path.string();
  }
  std::string args() {
    std::ifstream in(folder.root / "args");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Runs the thread body here and returns what it replied.
  ReplyPoll<FileDialogChoice> run(std::optional<FileInfo> file, const std::string& body) {
    auto [sender, receiver] = make_reply<FileDialogChoice>();
    // Called directly, so there is no thread to wait for and the outcome is ready on return. The
    // sender is moved in and dies with the call; when nothing was sent, the poll gives closed.
    file_dialog_thread({kBob, std::move(file), std::move(sender), program(body)});
    return receiver.poll();
  }
  TempFolder folder;
};

TEST_F(FileDialogWorker, CancelSelectionsAndFailure) {
  // Exit status 1 means cancel and is still a reply: the outer value is there and the inner
  // optional is empty. Status 7 at the end of the test gives no reply at all.
  auto cancelled = run(std::nullopt, "exit 1");
  ASSERT_EQ(cancelled.state, ReplyState::value);
  EXPECT_FALSE(*cancelled.value) << "nothing chosen, not an empty list";

  // Paths come one to a line, so the space in the first one must not split it.
  auto three = run(std::nullopt, "printf '/t/a b.txt\\n/t/в.png\\n/t/c\\n'");
  ASSERT_EQ(three.state, ReplyState::value);
  ASSERT_TRUE(*three.value);
  const ChosenFiles& reply = **three.value;
  EXPECT_EQ(reply.chat, kBob);
  EXPECT_FALSE(reply.file);
  EXPECT_EQ(reply.paths, (std::vector<std::filesystem::path>{"/t/a b.txt", "/t/в.png", "/t/c"}));
  // The newline in the pattern ties the match to the end of the argument, so a longer title would
  // not pass.
  EXPECT_NE(args().find("--title=Прикрепить файл до 25 МБ\n"), std::string::npos);
  EXPECT_NE(args().find("--multiple\n"), std::string::npos);

  // A dialog that could not run sends nothing: the job counts as failed.
  EXPECT_EQ(run(std::nullopt, "exit 7").state, ReplyState::closed);
}

TEST_F(FileDialogWorker, SaveModeSuggestsASafeNameAndGivesOnePath) {
  // The suggested name loses the leading ../ as well as the colon and the question mark, while the
  // space stays.
  const FileInfo file{"f1", "../отчёт: итог?.pdf", 10};
  auto saved = run(file, "echo '/home/u/итог.pdf'");
  ASSERT_EQ(saved.state, ReplyState::value);
  ASSERT_TRUE(*saved.value);
  EXPECT_EQ((*saved.value)->file, file);
  EXPECT_EQ((*saved.value)->paths, (std::vector<std::filesystem::path>{"/home/u/итог.pdf"}));
  // A copy, because the second run overwrites the file.
  const std::string a = args();
  EXPECT_NE(a.find("--save\n"), std::string::npos);
  EXPECT_NE(a.find("--filename=отчёт итог.pdf\n"), std::string::npos) << a;
  EXPECT_NE(a.find("--title=Сохранить вложение\n"), std::string::npos);
  EXPECT_EQ(a.find("--multiple"), std::string::npos);
  // A name with nothing usable gets the fallback name.
  run(FileInfo{"f2", "/../..", 1}, "exit 1");
  EXPECT_NE(args().find("--filename=вложение\n"), std::string::npos);
}

}  // namespace
}  // namespace lumeko
