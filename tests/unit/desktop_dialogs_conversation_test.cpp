// What the conversation's dialogs decide and send, without a window: the edit
// dialog's states under the session's clock with the server's copy coming
// back (or not), the forward dialog's destinations and the text it seals for
// the destination's members only, the chat details' controls and badges per
// chat kind and role, the management panel's members and moderation requests,
// and the start-up greeting with the tour's buttons. The session is a real
// one over plain queues (tests/support/session_fixture.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/dialogs/chat_details.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/dialogs/edit.h"
#include "desktop/dialogs/forward.h"
#include "desktop/dialogs/group.h"
#include "desktop/dialogs/tour.h"
#include "e2e/e2e.h"
#include "net/wire.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

// The two flags mean a group and the signed-in user's own group. They must agree with the owners
// the fixture feeds below: anna owns the club, carol owns the games, and bob's chat is no group.
const ChatTarget kBob{"d:anna:bob", "bob", false, false};
const ChatTarget kClub{"g:клуб", "клуб", true, true};
const ChatTarget kGames{"g:игры", "игры", true, false};

// Everything but the name defaults to off, so a plain member("eve") is offline, not the host and
// not in a call.
Member member(std::string name, bool online = false, bool host = false, bool voice = false) {
  Member m;
  m.name = std::move(name);
  m.online = online;
  m.host = host;
  m.voice = voice;
  return m;
}

// Anna's session is the one under test. Bob and carol are full clients with identities of their
// own, so a test can check who is able to open a text anna sealed and who is not.
class ConversationDialogs : public ::testing::Test {
 protected:
  ConversationDialogs()
      : client("anna", folder), bob("bob", bob_folder), carol("carol", carol_folder) {
    // The state is moved out of the client here, so from now on anna's session is reached through
    // desktop.session_state. The client object still serves its clock, its sounds and the far end
    // of its queues.
    desktop = new_desktop_state(std::move(client.state));
    const std::string anna_key = desktop.session_state.identity->bundle;
    const std::string bob_key = bob.state.identity->bundle;
    const std::string carol_key = carol.state.identity->bundle;
    const nlohmann::json direct = members_message(
        kBob.room, "bob", {member_value("anna", anna_key), member_value("bob", bob_key, true, 3)});
    feed(direct);
    // bob and carol learn anna's key from the rooms they share.
    nlohmann::json bobs_view = direct;
    // Bob gets the same room under anna's name, because a direct chat is named after the other
    // person. Without it he would not know anna's key and could not open her texts.
    bobs_view["name"] = "anna";
    bob.apply(bobs_view);
    // Bob is deliberately not in the club; the forward test relies on that to show that he cannot
    // open a text sealed for it. The channel order matters too: index 0 is "общий" and index 1 is
    // "Новости".
    nlohmann::json club = members_message(
        kClub.room, "клуб",
        {member_value("anna", anna_key), member_value("carol", carol_key, false, 4)},
        {"общий", "Новости"});
    club["owner"] = "anna";
    feed(club);
    carol.apply(club);
    // Anna is an ordinary member here and carol is the owner, which gives the tests a group that
    // anna can leave but not delete. Dan is listed without a key.
    nlohmann::json games = members_message(
        kGames.room, "игры",
        {member_value("carol", carol_key), member_value("anna", anna_key), member_value("dan")},
        {"general"});
    games["owner"] = "carol";
    feed(games);
    // Whatever the set-up itself sent is dropped, so the tests can count their own requests
    // exactly.
    client.take_sent();
  }
  // Pushing alone changes nothing in the session; the poll right after it applies the message, so
  // the rooms are up to date when this returns.
  void feed(const nlohmann::json& message) {
    client.push(message);
    poll_server_messages(desktop.session_state, std::nullopt);
  }
  void fill_queue() {
    // The loop ends at the first refused command, so it depends on the outgoing queue being
    // bounded. The pings stay queued, and the next request a test makes is refused as well.
    while (send_command(desktop.session_state.connection.outgoing, {{"t", "ping"}})) {
    }
  }
  // The lookup throws for a chat the fixture did not feed. It returns a reference, so changes
  // reach the session's own room; tests that want a scratch room copy it first.
  Room& room(const ChatTarget& chat) { return desktop.session_state.rooms.at(chat); }
  SessionState& s() { return desktop.session_state; }
  std::vector<SoundKind>& sounds() { return client.audio->played; }

  // An own post of the direct chat, and the edit dialog opened on it as the
  // message actions open it.
  void own_post(const std::string& text, std::optional<FileInfo> file = std::nullopt,
                std::uint64_t revision = 0) {
    Post post;
    post.mid = "m1";
    post.name = "anna";
    post.text = text;
    post.file = file;
    post.revision = revision;
    room(kBob).page.push_back(post);
    // A file message whose text equals the file's name counts as having no caption, so the editor
    // starts empty. With "отчёт.pdf" as both text and name the field holds "", while the text
    // "подпись" is kept as it is.
    const bool name_only = file && file->name == text;
    desktop.edit_target =
        EditTarget{kBob, "m1", revision, name_only ? std::string() : text, std::nullopt};
    open_dialog(desktop, DialogKind::edit_message);
  }
  // The server's copy of the edited post, sealed by the user's own identity.
  nlohmann::json edited(const std::string& text, std::uint64_t revision) {
    // The revision goes into the sealed header and is repeated in the open field below. The two
    // have to be equal, otherwise the recipient cannot open the text.
    auto sealed = e2e::seal_text(s().identity, room(kBob).members, kBob.room, 0,
                                 e2e::EditRef{"m1", revision}, text);
    EXPECT_TRUE(sealed);
    return {{"t", "edited"},        {"room", kBob.room}, {"mid", "m1"}, {"text", *sealed},
            {"revision", revision}, {"name", "anna"},    {"ch", 0}};
  }

  // Declaration order matters: the folders are built before the clients that use them and, as
  // members are destroyed in reverse, outlive them. The desktop state comes last because it takes
  // over the state of an already built client.
  TempFolder folder, bob_folder, carol_folder;
  TestClient client, bob, carol;
  DesktopState desktop;
};

// [SECTION] edit dialog

TEST_F(ConversationDialogs, EditWaitsForTheServersCopyThenClosesByItsOutcome) {
  enum Echo { same_text, other_text, none, post_gone };
  struct Case {
    const char* name;
    Echo echo;
    // How far the session's clock moves after the save and before the answer is fed. The wait is
    // over only when more than 8 s have passed: 8000 ms still waits, 8001 ms gives up.
    std::chrono::milliseconds wait;
    bool closes;
    std::optional<std::string_view> toast;
    bool sound;
    std::string_view error;
  } cases[] = {
      {"the copy comes back", same_text, 100ms, true, std::nullopt, true, ""},
      {"edited elsewhere meanwhile", other_text, 100ms, true, kEditChangedText, false, ""},
      {"no copy for exactly 8 s", none, 8000ms, false, std::nullopt, false, ""},
      {"no copy for just over 8 s", none, 8001ms, false, std::nullopt, false, kEditUnconfirmedText},
      {"the post was deleted", post_gone, 100ms, true, kEditGoneText, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the post, the toast and the sounds of the previous case are
    // cleared first. A leftover toast would make the checks for no toast fail.
    room(kBob).page.clear();
    desktop.toast.reset();
    sounds().clear();
    own_post("привет");
    desktop.edit_target->text = "  привет всем \n";
    // False means the dialog stays open. Here it does so because the request went out and the
    // server's copy is still awaited.
    EXPECT_FALSE(save_edit(desktop));
    const auto sent = client.take_sent_of("edit");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["room"], kBob.room);
    EXPECT_EQ(sent[0]["mid"], "m1");
    EXPECT_EQ(sent[0]["revision"], 0) << "the revision the edit is based on";
    ASSERT_TRUE(desktop.edit_target->sent_at);
    EXPECT_FALSE(edit_save_allowed(desktop, room(kBob).page.back())) << "locked while waiting";

    client.clock->advance(c.wait);
    if (c.echo == same_text) {
      // The server's copy is built from the request itself, so it carries the very text anna
      // sealed. Its revision is 1 because the edit was based on 0 and the header was sealed for
      // the next one.
      nlohmann::json copy = sent[0];
      copy["t"] = "edited";
      copy["revision"] = 1;
      copy["name"] = "anna";
      copy["ch"] = 0;
      feed(copy);
      EXPECT_EQ(room(kBob).page.back().text, "привет всем");
    } else if (c.echo == other_text) {
      // This copy has the same revision, 1, as a successful save would have. What tells the two
      // apart is the text, so the dialog has to compare it with what was sent.
      feed(edited("совсем другое", 1));
    } else if (c.echo == post_gone) {
      feed({{"t", "post_deleted"}, {"room", kBob.room}, {"mid", "m1"}});
    }
    // The outcome is decided in this step, not while the message is being applied. True asks the
    // caller to close the dialog.
    EXPECT_EQ(edit_dialog_step(desktop), c.closes);
    if (c.toast) {
      ASSERT_TRUE(desktop.toast);
      EXPECT_EQ(desktop.toast->message, *c.toast);
    } else {
      EXPECT_FALSE(desktop.toast);
    }
    // The saving sound belongs to a confirmed save alone; closing because of a foreign edit or a
    // deleted post stays silent.
    EXPECT_EQ(std::count(sounds().begin(), sounds().end(), SoundKind::saving), c.sound ? 1 : 0);
    if (c.closes) continue;
    EXPECT_EQ(desktop.dialog_error, c.error);
    // While the wait goes on, the send time is kept and there is no error. Once it has run out,
    // the send time is cleared, and that is what unlocks the save button.
    EXPECT_EQ(desktop.edit_target->sent_at.has_value(), c.error.empty());
    if (!c.error.empty()) {
      // Unlocked: the status line carries the error in the muted colour, and
      // saving again sends a second request.
      const EditStatus status = edit_status(desktop, room(kBob).page.back());
      EXPECT_EQ(status.text, kEditUnconfirmedText);
      EXPECT_FALSE(status.danger);
      // The second save sends a fresh request and clears the old error, so the status line does
      // not go on showing a failure during the new wait.
      EXPECT_FALSE(save_edit(desktop));
      EXPECT_EQ(client.take_sent_of("edit").size(), 1u);
      EXPECT_TRUE(desktop.dialog_error.empty());
    }
  }
}

TEST_F(ConversationDialogs, EditHeaderCarriesTheNextRevisionForTheRoomsMembers) {
  // Starting from revision 4 separates the two numbers involved: the request names 4, the revision
  // it is based on, while the sealed header is made for 5.
  own_post("старый текст", std::nullopt, 4);
  desktop.edit_target->text = "новый текст";
  EXPECT_FALSE(save_edit(desktop));
  const auto sent = client.take_sent_of("edit");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["revision"], 4);
  nlohmann::json copy = {{"t", "edited"},           {"room", kBob.room}, {"mid", "m1"},
                         {"text", sent[0]["text"]}, {"name", "anna"},    {"ch", 0}};
  copy["revision"] = 5;
  EXPECT_EQ(e2e::unseal_text(*bob.state.identity, copy), "новый текст");
  copy["revision"] = 4;
  EXPECT_FALSE(e2e::unseal_text(*bob.state.identity, copy)) << "the header binds revision + 1";
  // The revision is put back to 5, the value bob could open, so that carol's failure can come from
  // nothing but her not being a member.
  copy["revision"] = 5;
  EXPECT_FALSE(e2e::unseal_text(*carol.state.identity, copy)) << "carol is no member";
}

TEST_F(ConversationDialogs, EditSavesOnlyWhatChanged) {
  const FileInfo file{"f1", "отчёт.pdf", 10};
  struct Case {
    const char* name;
    std::string text;
    std::optional<FileInfo> file;
    std::string typed;
    std::optional<std::string> sent;  // the plain text sent; none: closes, sends nothing
  } cases[] = {
      {"unchanged but for spaces", "привет", std::nullopt, "  привет\t", std::nullopt},
      {"file without caption saved empty", "отчёт.pdf", file, "", std::nullopt},
      {"caption removed sends the file name", "подпись", file, "   ", "отчёт.pdf"},
      {"caption added", "отчёт.pdf", file, "вот он", "вот он"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    room(kBob).page.clear();
    own_post(c.text, c.file);
    if (c.file && c.text == c.file->name) {
      EXPECT_EQ(desktop.edit_target->text, "");
    }
    // The typed text is trimmed before it is compared. For the removed caption, "   " becomes
    // empty, differs from "подпись", and the file name is sent, since a text equal to the name is
    // how a missing caption is stored.
    desktop.edit_target->text = c.typed;
    // Here true means there was nothing to send and the dialog may close at once. False means a
    // request is on its way and the copy must be awaited.
    EXPECT_EQ(save_edit(desktop), !c.sent);
    const auto sent = client.take_sent_of("edit");
    if (!c.sent) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    nlohmann::json copy = sent[0];
    copy["t"] = "edited";
    copy["revision"] = 1;
    copy["name"] = "anna";
    copy["ch"] = 0;
    // Opening the copy as bob checks the plain text from the recipient's side; the request itself
    // holds only the sealed form.
    EXPECT_EQ(e2e::unseal_text(*bob.state.identity, copy), *c.sent);
    // The copy with that text and a new revision closes the dialog as saved.
    feed(copy);
    EXPECT_TRUE(edit_dialog_step(desktop));
    EXPECT_FALSE(desktop.toast);
  }
}

TEST_F(ConversationDialogs, EditStatusLineCounterAndSaveButtonFollowTheText) {
  const FileInfo file{"f1", "фото.png", 10};
  struct Case {
    const char* name;
    std::optional<FileInfo> file;
    std::string text;
    std::string error;
    std::string_view status;
    // In these rows the two are opposites: the danger colour appears exactly when the text cannot
    // be saved. An error message replaces the hint but changes neither of them.
    bool danger, save;
  } cases[] = {
      {"empty text message", std::nullopt, "", "", kEditEmptyText, true, false},
      {"spaces only", std::nullopt, "   ", "", kEditEmptyText, true, false},
      {"a text message", std::nullopt, "привет", "", kEditKeysHint, false, true},
      {"2000 characters", std::nullopt, std::string(2000, 'a'), "", kEditKeysHint, false, true},
      {"2001 characters", std::nullopt, std::string(2001, 'a'), "", kEditKeysHint, true, false},
      {"2000 two-byte characters", std::nullopt,
       [] {
         // 2000 of these letters take 4000 bytes in UTF-8, yet the text may be saved, so the limit
         // of 2000 counts characters and not bytes.
         std::string t;
         for (int i = 0; i < 2000; ++i)
           t += "ж";
         return t;
       }(),
       "", kEditKeysHint, false, true},
      {"a file message, empty", file, "", "", kEditCaptionHint, false, true},
      {"an error while valid stays muted", std::nullopt, "x", "Сократите сообщение",
       "Сократите сообщение", false, true},
      {"an error while empty is in danger", std::nullopt, "", "Сократите сообщение",
       "Сократите сообщение", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    room(kBob).page.clear();
    own_post("старое", c.file);
    desktop.edit_target->text = c.text;
    desktop.dialog_error = c.error;
    const Post& post = room(kBob).page.back();
    const EditStatus status = edit_status(desktop, post);
    EXPECT_EQ(status.text, c.status);
    EXPECT_EQ(status.danger, c.danger);
    EXPECT_EQ(edit_save_allowed(desktop, post), c.save);
    if (!c.save) {
      // Saving checks the text itself and does not rely on the button being disabled, so another
      // way of calling it cannot send an invalid edit either.
      EXPECT_FALSE(save_edit(desktop));
      EXPECT_TRUE(client.take_sent_of("edit").empty());
    }
  }
}

TEST_F(ConversationDialogs, EditThatCannotBeQueuedSaysSoAndMayBeSavedAgain) {
  own_post("привет");
  desktop.edit_target->text = "пока";
  // The queue is filled before the save, so the edit request is the command that gets refused.
  fill_queue();
  EXPECT_FALSE(save_edit(desktop));
  EXPECT_EQ(desktop.dialog_error, kEditNotQueuedText);
  // No send time is recorded for a request that was never queued. Otherwise the dialog would lock
  // and wait 8 s for an answer that cannot come.
  EXPECT_FALSE(desktop.edit_target->sent_at);
  EXPECT_TRUE(edit_save_allowed(desktop, room(kBob).page.back()));
  EXPECT_EQ(desktop.edit_target->text, "пока");
}

TEST_F(ConversationDialogs, EditOfAPostAnotherUserWroteIsGone) {
  own_post("привет");
  // Only the author changes while the id stays m1, so finding the post by its id is not enough: it
  // must also still be the user's own.
  room(kBob).page.back().name = "bob";
  EXPECT_TRUE(edit_dialog_step(desktop));
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kEditGoneText);
  // A revision change before any save closes as edited elsewhere.
  room(kBob).page.clear();
  desktop.toast.reset();
  own_post("привет");
  // The dialog was opened on revision 0 and nothing was sent, yet the post is now at 1. Saving
  // from the old base would run into the newer text, so the dialog closes instead.
  feed(edited("другое", 1));
  EXPECT_TRUE(edit_dialog_step(desktop));
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kEditChangedText);
}

// [SECTION] forward dialog

TEST_F(ConversationDialogs, ForwardListsEveryChannelOfEveryChatFilteredByTheQuery) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> labels;
  } cases[] = {
      {"everything",
       "",
       {"@игры   /   #general", "@клуб   /   #общий", "@клуб   /   #Новости", "@bob"}},
      {"a channel in capitals with spaces", "  НОВОСТИ ", {"@клуб   /   #Новости"}},
      {"a slash matches every group row",
       "/",
       {"@игры   /   #general", "@клуб   /   #общий", "@клуб   /   #Новости"}},
      {"a person", "@BO", {"@bob"}},
      {"nothing matches", "zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> labels;
    // The query is trimmed and its case folded, Cyrillic included, before it is matched against
    // the whole label: "  НОВОСТИ " finds "#Новости". A slash finds the group rows because their
    // labels contain one, while a person's label is just the name.
    for (const auto& d : forward_destinations(s(), forward_query(c.input)))
      labels.push_back(d.label);
    // The chat list's own order, most recent first.
    std::vector<std::string> want;
    // The expected rows are regrouped by the session's chat list, so the test does not fix which
    // chat is the most recent. Within a chat the channels keep the order written in the case.
    for (const ChatTarget& chat : s().room_list)
      for (const std::string& l : c.labels)
        if (l.rfind("@" + chat.name, 0) == 0) want.push_back(l);
    EXPECT_EQ(labels, want);
  }
  // A room without channels gives no destination.
  room(kBob).channels.clear();
  for (const auto& d : forward_destinations(s(), ""))
    EXPECT_NE(d.chat, kBob);
}

TEST_F(ConversationDialogs, ForwardedTextOpensForTheDestinationsMembersOnly) {
  Post source;
  source.mid = "m7";
  source.name = "bob";
  source.text = "фото заката";
  source.file = FileInfo{"f7", "закат.png", 100};
  room(kBob).page.push_back(source);
  desktop.forward_target = ForwardTarget{kBob, "m7"};
  // The query leaves a single destination, the club's second channel, so the request below must
  // carry channel index 1.
  const auto list = forward_destinations(s(), forward_query("новости"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(forward_to(desktop, list[0]), ForwardResult::sent);
  const auto sent = client.take_sent_of("forward");
  ASSERT_EQ(sent.size(), 1u);
  // The room and the mid name the source post, while dest and ch say where it goes. The channel is
  // an index in the destination, not in the source.
  EXPECT_EQ(sent[0]["room"], kBob.room);
  EXPECT_EQ(sent[0]["mid"], "m7");
  EXPECT_EQ(sent[0]["dest"], kClub.room);
  EXPECT_EQ(sent[0]["ch"], 1);
  EXPECT_FALSE(sent[0].contains("file")) << "the text alone goes";
  // As the destination's post arrives: carol is a member of the club, bob is not.
  const nlohmann::json post = {
      {"t", "chat"}, {"room", kClub.room}, {"name", "anna"},         {"mid", "m9"},
      {"ch", 1},     {"revision", 0},      {"text", sent[0]["text"]}};
  EXPECT_EQ(e2e::unseal_text(*carol.state.identity, post), "фото заката");
  EXPECT_FALSE(e2e::unseal_text(*bob.state.identity, post));
  // The same sealed text placed in channel 0 does not open even for carol, who is a member: the
  // channel is bound in the header along with the room's members.
  nlohmann::json other_channel = post;
  other_channel["ch"] = 0;
  EXPECT_FALSE(e2e::unseal_text(*carol.state.identity, other_channel));
}

TEST_F(ConversationDialogs, ForwardFailuresKeepTheDialogOpen) {
  // No post with this id is on the page, so there is no text to seal. The user is told through the
  // session's notice.
  desktop.forward_target = ForwardTarget{kBob, "gone"};
  const auto list = forward_destinations(s(), "");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(forward_to(desktop, list[0]), ForwardResult::source_gone);
  EXPECT_EQ(s().notice, kForwardSourceGoneText);

  Post source;
  source.mid = "m7";
  source.name = "bob";
  source.text = "текст";
  room(kBob).page.push_back(source);
  desktop.forward_target = ForwardTarget{kBob, "m7"};
  // A channel the destination does not have is never sent to.
  ForwardDestination stale = list[0];
  stale.channel = 9;
  EXPECT_EQ(forward_to(desktop, stale), ForwardResult::failed);
  EXPECT_TRUE(client.take_sent_of("forward").empty());
  fill_queue();
  // The notice still holds the text from the missing source above. Without the reset the last
  // check could not tell an old notice from a new one.
  s().notice.reset();
  EXPECT_EQ(forward_to(desktop, list[0]), ForwardResult::failed);
  EXPECT_FALSE(s().notice) << "a refusing queue says nothing";
}

// [SECTION] chat details

TEST_F(ConversationDialogs, DetailsControlsFollowTheChatKindAndRole) {
  struct Case {
    const char* name;
    ChatTarget chat;
    // Set on the room separately from ownership. It opens the management panel, while the photo
    // controls and the wording for deleting a group follow the owner flag of the chat: a moderator
    // of the games may manage but not change the photo.
    bool manager;
    std::string photo;
    bool photo_controls, remove_photo, manage;
    std::string_view subtitle, leave;
  } cases[] = {
      {"a person's chat", kBob, false, "", false, false, false, "Личная переписка", "Закрыть чат"},
      {"own group without photo", kClub, true, "", true, false, true, "Группа", "Удалить группу"},
      {"own group with photo", kClub, true, "data:x", true, true, true, "Группа", "Удалить группу"},
      {"member of a group", kGames, false, "data:x", false, false, false, "Группа",
       "Покинуть группу"},
      {"moderator of a group", kGames, true, "", false, false, true, "Группа", "Покинуть группу"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so the manager flag and the photo of one case do not leak into the session's room or
    // the next case.
    Room r = room(c.chat);
    r.manager = c.manager;
    r.photo = c.photo;
    const DetailsControls d = details_controls(c.chat, r);
    EXPECT_EQ(d.photo, c.photo_controls);
    EXPECT_EQ(d.remove_photo, c.remove_photo);
    EXPECT_EQ(d.manage, c.manage);
    // Where the photo controls are offered the subtitle is not compared; the expected value in
    // those rows only records the kind of chat.
    if (!d.photo) {
      EXPECT_EQ(d.subtitle, c.subtitle);
    }
    // The label depends on the photo alone and is filled in even when no control is shown, as for
    // an ordinary member of a group with a photo.
    EXPECT_EQ(d.photo_label, c.photo.empty() ? "Добавить фото" : "Изменить фото");
    EXPECT_EQ(d.leave, c.leave);
  }
}

TEST_F(ConversationDialogs, MemberBadgesLabelsAndPresence) {
  Room r = room(kGames);
  r.mods = {"anna", "dan"};
  struct Case {
    const char* name;
    Member member;
    // Being the host earns the creator's badge only in a group. The moderator's badge comes from
    // the room's list and ignores this flag, which is why the row with anna and false still
    // expects it.
    bool group;
    std::string_view badge;
    // The reserve goes with the badge's text: 94 for the two roles, 46 for the user's own badge
    // checked below, and 0 when there is no badge.
    float reserve;
  } cases[] = {
      {"the group's creator", member("carol", false, true), true, "Создатель", 94},
      {"host of a person's chat", member("carol", false, true), false, "", 0},
      {"a moderator", member("dan"), true, "Модератор", 94},
      {"the user who is also a moderator", member("anna"), true, "Модератор", 94},
      {"the user", member("anna"), false, "Модератор", 94},
      {"someone", member("eve"), true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RoleBadge b = member_badge(c.member, c.group, r, "anna");
    EXPECT_EQ(b.text, c.badge);
    EXPECT_EQ(b.reserve, c.reserve);
  }
  // A role outranks the user's own badge, so anna gets "Вы" only after she is taken off the
  // moderators' list.
  r.mods.clear();
  EXPECT_EQ(member_badge(member("anna"), true, r, "anna").text, "Вы");
  EXPECT_EQ(member_badge(member("anna"), true, r, "anna").reserve, 46);

  Card blank, named;
  // A display name of spaces counts as none. Dan then falls back to "@dan", just like eve, who has
  // no card at all.
  blank.display = "  ";
  named.display = "Кэрол";
  r.cards["dan"] = blank;
  r.cards["carol"] = named;
  EXPECT_EQ(member_label(r, "dan"), "@dan");
  EXPECT_EQ(member_label(r, "eve"), "@eve");
  EXPECT_EQ(member_label(r, "carol"), "Кэрол");
  const Member carol_m = member("carol", true, false, true);
  // The @name is put in front only when the label is a display name; for "@dan" it would appear
  // twice. Being in a call shows only for someone online, so the offline member with the voice
  // flag still reads "Не в сети".
  EXPECT_EQ(member_presence("Кэрол", carol_m), "@carol  ·  В звонке");
  EXPECT_EQ(member_presence("@dan", member("dan", true)), "В сети");
  EXPECT_EQ(member_presence("@dan", member("dan", false, false, true)), "Не в сети");
}

TEST_F(ConversationDialogs, GroupPhotoRequestAndItsFailure) {
  // The photo request takes no room argument and goes to the open chat, so the club has to be
  // opened first.
  open_chat(desktop, kClub);
  // An empty picture is a request of its own and is sent as an empty avatar, not skipped.
  send_group_photo(desktop, "");
  auto sent = client.take_sent_of("group_photo");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (nlohmann::json{{"t", "group_photo"}, {"room", kClub.room}, {"avatar", ""}}));
  fill_queue();
  send_group_photo(desktop, "data:x");
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kPhotoFailedText);
}

// [SECTION] group management

TEST_F(ConversationDialogs, PanelListsTheMembersTheUserMayActOn) {
  Room r;
  r.members = {member("owner", false, true), member("anna"), member("mod"), member("eve")};
  r.mods = {"mod", "anna"};
  const auto names = [&](bool owner) {
    std::vector<std::string> out;
    // The result points into the room's own member list, so it holds only as long as that list is
    // left unchanged.
    for (const Member* m : managed_members(r, "anna", owner))
      out.push_back(m->name);
    return out;
  };
  // The host and anna herself are left out in both lists. The owner may also act on "mod"; a
  // moderator is left with eve alone.
  EXPECT_EQ(names(true), (std::vector<std::string>{"mod", "eve"}));
  EXPECT_EQ(names(false), (std::vector<std::string>{"eve"})) << "a moderator sees no moderators";
}

TEST_F(ConversationDialogs, ModerationRequestsCarryTheCurrentChannel) {
  open_chat(desktop, kClub);
  Room& r = room(kClub);
  // Channel 1 is chosen because 0 could pass by accident if the requests ignored the current
  // channel.
  r.channel = 1;
  const ModerationTarget target{s().connection.outgoing, s().notice, kClub.room, r};
  struct Case {
    const char* action;
    const char* name;
    bool on;
    const char* label;
  } cases[] = {
      {"rename", "", true, "  игры "},
      {"kick", "carol", true, ""},
      {"role", "carol", false, ""},
      {"announce", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // The values go out exactly as given. The spaces in "  игры " survive, so any trimming has to
    // happen before this call.
    EXPECT_TRUE(send_moderate(target, c.action, c.name, c.on, c.label));
    const auto sent = client.take_sent_of("moderate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (nlohmann::json{{"t", "moderate"},
                                       {"action", c.action},
                                       {"room", kClub.room},
                                       {"name", c.name},
                                       {"on", c.on},
                                       {"label", c.label},
                                       {"ch", 1}}));
  }
  r.banned = {"eve"};
  // The unban takes only the name; the room and the channel come from the chat opened above. It
  // uses the same moderate message, with on set to true and an empty label.
  send_unban(desktop, "eve");
  auto unban = client.take_sent_of("moderate");
  ASSERT_EQ(unban.size(), 1u);
  EXPECT_EQ(unban[0]["action"], "unban");
  EXPECT_EQ(unban[0]["name"], "eve");
  EXPECT_EQ(unban[0]["on"], true);
  EXPECT_EQ(unban[0]["label"], "");
  EXPECT_EQ(unban[0]["ch"], 1);
  EXPECT_FALSE(desktop.toast);

  // A queue that refuses: send_moderate only reports it; the unban says so.
  fill_queue();
  EXPECT_FALSE(send_moderate(target, "kick", "carol", true, ""));
  EXPECT_FALSE(s().notice);
  send_unban(desktop, "eve");
  ASSERT_TRUE(desktop.toast);
  EXPECT_EQ(desktop.toast->message, kRequestFailedText);
}

// [SECTION] tour and what's new

TEST_F(ConversationDialogs, StartupOpensTheTourOnceThenTheNotesOfANewVersion) {
  struct Case {
    const char* name;
    bool tour_seen;
    std::string last_version;
    // A room to rejoin is weighed first and suppresses the greeting even on a first sign-in. After
    // it comes the unseen tour, and only then is the last version compared with the running 1.0.4.
    bool rejoin;
    DialogKind kind;
  } cases[] = {
      {"first sign-in", false, "", false, DialogKind::tour},
      {"first sign-in, old notes seen", false, "1.0.3", false, DialogKind::tour},
      {"tour seen, older version", true, "1.0.3", false, DialogKind::whats_new},
      {"tour seen, no version", true, "", false, DialogKind::whats_new},
      {"tour seen, this version", true, "1.0.4", false, DialogKind::none},
      {"a voice room to rejoin", false, "", true, DialogKind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop.dialog = DialogKind::none;
    // A page left over from an earlier tour, so the check for page 0 below proves that opening the
    // tour rewinds it.
    desktop.tour_page = 3;
    sounds().clear();
    s().settings.tour_seen = c.tour_seen;
    s().settings.last_version = c.last_version;
    if (c.rejoin) {
      // The rejoin is stamped with the session's current time, so it is as fresh as it can be when
      // the greeting is decided.
      s().rejoin = Rejoin{kClub.room, s().now()};
    } else {
      s().rejoin.reset();
    }
    open_startup_dialog(desktop);
    EXPECT_EQ(desktop.dialog, c.kind);
    if (c.kind == DialogKind::none) {
      EXPECT_TRUE(sounds().empty());
      continue;
    }
    EXPECT_EQ(std::count(sounds().begin(), sounds().end(), SoundKind::click), 1);
    EXPECT_TRUE(desktop.focus_request);
    if (c.kind == DialogKind::tour) {
      EXPECT_EQ(desktop.tour_page, 0u);
    }
  }
}

TEST_F(ConversationDialogs, TourButtonsWalkThePagesAndCloseAtBothEnds) {
  struct Step {
    bool next;  // else back
    // The page is set directly before each step, so the steps do not build on one another. Back on
    // page 0 and next on page 3 close the tour and leave the page where it was instead of running
    // past the ends.
    std::uint64_t page_before;
    std::string_view label;
    bool closes;
    std::uint64_t page_after;
  } steps[] = {
      {false, 0, "Пропустить", true, 0},    {true, 0, "Дальше", false, 1},
      {false, 1, "Назад", false, 0},        {true, 2, "Дальше", false, 3},
      {true, 3, "Начать общение", true, 3}, {false, 3, "Назад", false, 2},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(st.label) + " on page " + std::to_string(st.page_before));
    desktop.tour_page = st.page_before;
    EXPECT_EQ(st.next ? tour_next_label(st.page_before) : tour_back_label(st.page_before),
              st.label);
    EXPECT_EQ(st.next ? tour_next(desktop) : tour_back(desktop), st.closes);
    EXPECT_EQ(desktop.tour_page, st.page_after);
  }
  // The pages do not use the scenes in order, so page and scene numbers must not be mixed up: page
  // 1 shows scene 5 and page 2 shows scene 4.
  EXPECT_EQ(kTour[0].scene, 0u);
  EXPECT_EQ(kTour[1].scene, 5u);
  EXPECT_EQ(kTour[2].scene, 4u);
  EXPECT_EQ(kTour[3].scene, 7u);
}

TEST_F(ConversationDialogs, ClosingTheGreetingWritesTheSettingsOnce) {
  const std::filesystem::path file = s().settings_path;
  s().settings.tour_seen = false;
  open_startup_dialog(desktop);
  ASSERT_EQ(desktop.dialog, DialogKind::tour);
  // With the file removed first, its presence after the close proves that closing the greeting
  // wrote it.
  std::filesystem::remove(file);
  close_dialog(desktop);
  ASSERT_TRUE(std::filesystem::exists(file));
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The running version has to be in the file, or the notes for it would open again at the next
  // start.
  EXPECT_NE(text.find("1.0.4"), std::string::npos);
  // Signed in again: nothing opens; the tour opened by F1 and closed writes nothing.
  open_startup_dialog(desktop);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  // Removed again for the opposite check: a tour opened outside the start-up greeting must leave
  // no file behind when it closes.
  std::filesystem::remove(file);
  open_dialog(desktop, DialogKind::tour);
  close_dialog(desktop);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace lumeko
