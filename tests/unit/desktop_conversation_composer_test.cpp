// The composer's send path without a window, on real sessions that exchanged
// their keys through the in-process relay: what a send does in each state of
// the draft and the room, the exact request it queues (keys in order, the
// text sealed so that the other member opens it), the silent flag by trigger,
// the single transfer slot, and the read-only notices and hints.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/conversation/composer.h"
#include "desktop/conversation/history.h"
#include "desktop/conversation/jobs.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/dialogs/edit.h"
#include "e2e/e2e.h"
#include "session/session.h"
#include "tests/support/session_relay.h"

namespace lumeko {
namespace {

using namespace testing_support;

constexpr const char* kDirect = "d:anna:bob";
constexpr const char* kGroup = "g:team";

// A transfer job whose outcome the test sends.
struct FakeTransfer {
  // The test keeps this end and decides when and how the transfer finishes. The other end travels
  // inside the job.
  ReplySender<TransferOutcome> outcome;
  TransferJob job;
};
FakeTransfer fake_transfer(std::string room, bool upload) {
  auto [sender, receiver] = make_reply<TransferOutcome>();
  FakeTransfer t{std::move(sender), {}};
  t.job.file_name = "report.pdf";
  t.job.room = std::move(room);
  t.job.upload = upload;
  // With a total of 100 the number of bytes done reads directly as a percentage.
  t.job.total = 100;
  t.job.reply = std::move(receiver);
  return t;
}

// Three clients exchange keys through one relay, and the desktop state is then built from anna's
// session. Tests act as anna through the desktop state and look at her queue for what was sent;
// bob stays a plain client who can open it.
class Composer : public ::testing::Test {
 public:
  Composer() : anna("anna", folder), bob("bob", folder), cid("cid", folder) {
    relay.join(anna);
    relay.join(bob);
    relay.join(cid);
    // The keys go out before the rooms are announced. The second run delivers the rooms, which
    // must be in anna's session before their keys are looked up and dereferenced below.
    relay.run();  // keys published
    relay.rooms[kDirect].members = {"anna", "bob"};
    relay.rooms[kGroup].name = "team";
    relay.rooms[kGroup].channels = {"general", "news"};
    // cid has joined the relay but not this room, which lets a test add a member later.
    relay.rooms[kGroup].members = {"anna", "bob"};
    relay.announce(kDirect);
    relay.announce(kGroup);
    relay.run();
    // Discards what the set-up queued, so that sent_texts() returns only what the test itself
    // sends.
    anna.take_sent();
    // The session is moved out of anna. From here on her rooms live in desktop.session_state,
    // while anna.sent still receives her requests.
    desktop = new_desktop_state(std::move(anna.state));
    direct = *find_room_key(desktop.session_state, kDirect);
    group = *find_room_key(desktop.session_state, kGroup);
    // Stands in for the real upload. It records the request before it looks at upload_error, so a
    // refused upload is counted as well, and an empty list proves that no start was attempted.
    desktop.files.start_upload = [this](UploadRequest r) -> Result<TransferJob> {
      uploads.push_back(r);
      if (upload_error) return Result<TransferJob>::failure(*upload_error);
      FakeTransfer t = fake_transfer(r.room, true);
      // Keeps the sending end alive, so the upload stays unfinished for as long as the test runs.
      pending.push_back(std::move(t.outcome));
      return std::move(t.job);
    };
  }
  // Throws for an unknown room instead of quietly creating one.
  Room& room(const ChatTarget& chat) { return desktop.session_state.rooms.at(chat); }
  // No toast reads as an empty text, which lets the tables write "" for it.
  std::string toast() const { return desktop.toast ? desktop.toast->message : ""; }
  // The raw texts of the requests anna queued.
  std::vector<std::string> sent_texts() {
    std::vector<std::string> out;
    std::optional<WireItem> item;
    // Empties the queue, so a second call returns only newer requests. Items that are not text are
    // dropped.
    while (anna.sent.try_take(item) == TakeStatus::item)
      if (is_text(*item)) out.push_back(std::get<std::string>(*item));
    return out;
  }
  // Bob receives anna's request as the server relays it; the text he opened.
  std::string bob_opens(const std::string& request_text, std::int64_t seq = 1) {
    auto request = nlohmann::json::parse(request_text);
    bob.apply({{"t", "chat"},
               {"room", request["room"]},
               {"name", "anna"},
               {"mid", "m" + std::to_string(seq)},
               {"seq", seq},
               {"ch", request["ch"]},
               {"text", request["text"]},
               {"reply", request["reply"]},
               {"time", 1700000000000}});
    const Room& r =
        bob.state.rooms.at(*find_room_key(bob.state, request["room"].get<std::string>()));
    return r.page.empty() ? "" : r.page.back().text;
  }

  // Members are built in this order and destroyed in reverse, so the folder exists before the
  // clients that are given it and outlives them.
  TempFolder folder;
  Relay relay;
  TestClient anna, bob, cid;
  DesktopState desktop;
  ChatTarget direct, group;
  std::vector<UploadRequest> uploads;
  std::vector<ReplySender<TransferOutcome>> pending;
  std::optional<std::string> upload_error;
};

TEST_F(Composer, TextSendQueuesTheExactSealedRequest) {
  room(direct).draft = "  Привет 👋  ";
  room(direct).reply_to = Quote{"m0", "bob", "вопрос"};
  ASSERT_EQ(send_draft(desktop, direct, false), SendResult::text_sent);
  const auto texts = sent_texts();
  ASSERT_EQ(texts.size(), 1u);
  // Keys in ascending order, all six present; the quoted text stays here.
  const std::string& t = texts[0];
  const auto request = nlohmann::json::parse(t);
  const std::string sealed = request.value("text", "");
  // The sealed text is taken from the request itself and put back into the expected string.
  // Everything around it is compared as raw text, which also fixes the order of the keys and the
  // absence of spaces. The quote's text is empty although the draft's quote had one.
  EXPECT_EQ(t, R"({"ch":0,"reply":{"mid":"m0","name":"bob","text":""},"room":"d:anna:bob",)"
               R"("silent":false,"t":"chat","text":")" +
                   sealed + "\"}");
  EXPECT_TRUE(sealed.starts_with("lm1.")) << sealed;
  // Sealed: no plaintext leaves, and bob opens the trimmed text byte for byte.
  EXPECT_EQ(t.find("Привет"), std::string::npos);
  EXPECT_EQ(bob_opens(t), "Привет 👋");
  // A queued send clears both the draft and the quote.
  EXPECT_TRUE(room(direct).draft.empty());
  EXPECT_FALSE(room(direct).reply_to);
}

// The draft, the edited text and the in-page search are trimmed by one rule:
// Unicode white space at both ends.
TEST_F(Composer, DraftEditAndSearchTrimTheSameUnicodeSpaces) {
  // The second case keeps its two inner spaces, since only the ends are trimmed. The third is
  // nothing but white space, so there is nothing to send.
  const std::pair<std::string, std::string> cases[] = {
      {"\u00A0слово\u3000", "слово"},
      {"\u2003 два  слова\u202F\n", "два  слова"},
      {"\u00A0\u2007\u205F", ""},
  };
  Post post;
  post.text = "старое";
  std::int64_t seq = 1;
  for (const auto& [draft, sent] : cases) {
    SCOPED_TRACE(draft);
    room(direct).draft = draft;
    const SendResult r = send_draft(desktop, direct, false);
    const auto texts = sent_texts();
    if (sent.empty()) {
      EXPECT_EQ(r, SendResult::nothing);
      EXPECT_TRUE(texts.empty());
      EXPECT_EQ(room(direct).draft, draft) << "a draft of spaces stays";
    } else {
      ASSERT_EQ(r, SendResult::text_sent);
      ASSERT_EQ(texts.size(), 1u);
      // The number rises only for drafts that were really sent, so each one reaches bob as a new
      // message.
      EXPECT_EQ(bob_opens(texts[0], seq++), sent);
    }
    EXPECT_EQ(judge_edit_text(draft, post).trimmed, sent);
    EXPECT_EQ(history_query_text(draft), sent);
  }
}

TEST_F(Composer, SendDecisionByDraftAndRoom) {
  // A null set function leaves the fixture as it is. draft_kept says whether the text is still in
  // the field afterwards: a send that did not go out must not lose it.
  struct Case {
    const char* what;
    std::string draft;
    void (*set)(Composer&);
    bool group;
    SendResult result;
    std::string toast;
    bool draft_kept;
  } cases[] = {
      {"empty draft", "", nullptr, false, SendResult::nothing, "", true},
      {"only spaces", "   ", nullptr, false, SendResult::nothing, "", true},
      {"over the limit", std::string(2001, 'a'), nullptr, false, SendResult::sealing_failed,
       std::string(e2e::kCheckLength), true},
      {"quiet member", "привет", [](Composer& c) { c.room(c.group).quiet = {"anna"}; }, true,
       SendResult::nothing, "", true},
      {"announcements, no manager", "привет",
       [](Composer& c) {
         c.room(c.group).announcements = {1};
         c.room(c.group).channel = 1;
       },
       true, SendResult::nothing, "", true},
      {"announcements, manager", "привет",
       [](Composer& c) {
         c.room(c.group).announcements = {1};
         c.room(c.group).channel = 1;
         c.room(c.group).manager = true;
       },
       true, SendResult::text_sent, "", false},
      {"roster not confirmed", "привет",
       [](Composer& c) {
         c.relay.rooms[kGroup].members.push_back("cid");
         c.relay.announce(kGroup);
         poll_server_messages(c.desktop.session_state, std::nullopt);
       },
       true, SendResult::sealing_failed, std::string(e2e::kCheckGroup), true},
      {"paste still running", "привет",
       [](Composer& c) { c.desktop.paste_job = make_reply<PasteResult>().second; }, false,
       SendResult::waiting, "", true},
      {"queue closed", "привет", [](Composer& c) { c.anna.sent = WireReceiver{}; }, false,
       SendResult::text_not_queued, std::string(e2e::kSendFailed), true},
  };
  // The order of the cases matters. The roster case adds a member that the clean-up below does not
  // take out, so it is the last one to use the group. The closed queue cannot be reopened, so that
  // case comes at the very end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChatTarget& chat = c.group ? group : direct;
    if (c.set) c.set(*this);
    room(chat).draft = c.draft;
    // A toast from the case before would otherwise be mistaken for this one's.
    desktop.toast.reset();
    EXPECT_EQ(send_draft(desktop, chat, false), c.result);
    EXPECT_EQ(toast(), c.toast);
    EXPECT_EQ(room(chat).draft == c.draft, c.draft_kept);
    // Undo what the case changed.
    room(chat).quiet.clear();
    room(chat).announcements.clear();
    room(chat).channel = 0;
    room(chat).manager = false;
    desktop.paste_job.reset();
    room(chat).draft.clear();
  }
}

TEST(ComposerTrigger, SilentOnlyByTheSecondaryButtonAndNeverBehindADialog) {
  // The result has three states: no value means no send, false an ordinary send and true a silent
  // one. Enter counts only in the frame in which the field gives up focus, and a right click only
  // while the pointer is over the button. Inputs not named in a case stay off.
  struct Case {
    const char* what;
    SendInputs in;
    std::optional<bool> silent;
  } cases[] = {
      {"Enter leaving the field", {.field_gave_up_focus = true, .enter_pressed = true}, false},
      {"Enter elsewhere", {.enter_pressed = true}, std::nullopt},
      {"focus lost without Enter", {.field_gave_up_focus = true}, std::nullopt},
      {"Enter with a dialog open",
       {.dialog_open = true, .field_gave_up_focus = true, .enter_pressed = true},
       std::nullopt},
      {"Enter while a call rings",
       {.call_offer = true, .field_gave_up_focus = true, .enter_pressed = true},
       std::nullopt},
      {"left click", {.send_clicked = true}, false},
      {"right click on send", {.secondary_click_in_send = true, .pointer_over_send = true}, true},
      {"right click, pointer gone", {.secondary_click_in_send = true}, std::nullopt},
      {"right click with a dialog open",
       {.dialog_open = true, .secondary_click_in_send = true, .pointer_over_send = true},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(send_trigger(c.in), c.silent);
  }
}

TEST_F(Composer, SilentSendCarriesTheFlag) {
  room(direct).draft = "тихо";
  ASSERT_EQ(send_draft(desktop, direct, true), SendResult::text_sent);
  const auto texts = sent_texts();
  ASSERT_EQ(texts.size(), 1u);
  // The ordinary send is compared in full elsewhere with the flag false; here only the flag
  // differs.
  EXPECT_EQ(nlohmann::json::parse(texts[0])["silent"], true);
}

TEST_F(Composer, AttachmentSendSealsTheCaptionAndStartsTheUpload) {
  DraftAttachment note;
  note.kind = DraftAttachment::Kind::voice_note;
  note.bytes = std::make_shared<const std::vector<std::uint8_t>>(4800, 1);
  note.voice_ms = 1000;
  desktop.attachment = note;
  room(group).channel = 1;
  room(group).draft = " подпись ";
  room(group).reply_to = Quote{"m5", "bob", "что?"};
  ASSERT_EQ(send_draft(desktop, group, true), SendResult::upload_started);
  ASSERT_EQ(uploads.size(), 1u);
  const UploadRequest& u = uploads[0];
  EXPECT_EQ(u.room, kGroup);
  EXPECT_EQ(u.channel, 1u);
  EXPECT_TRUE(u.silent);
  // An upload request carries the whole quote with its text, unlike the chat request, where the
  // quoted text is left empty.
  EXPECT_EQ(u.reply, (Quote{"m5", "bob", "что?"}));
  EXPECT_TRUE(u.caption.starts_with("lm1.")) << u.caption;
  EXPECT_EQ(u.caption.find("подпись"), std::string::npos);
  EXPECT_TRUE(sent_texts().empty()) << "no chat request for an upload";
  // The attachment has become a running transfer, so the draft gives it up.
  EXPECT_FALSE(desktop.attachment);
  ASSERT_TRUE(desktop.transfer);
  // The readable caption is kept locally, trimmed, while the request holds the sealed one.
  EXPECT_EQ(desktop.transfer_caption, "подпись");
  EXPECT_EQ(desktop.batch, (std::pair<std::uint64_t, bool>{1, true}));
  EXPECT_TRUE(room(group).draft.empty());

  // An empty draft gives an empty caption.
  desktop.transfer.reset();
  desktop.attachment = note;
  ASSERT_EQ(send_draft(desktop, group, false), SendResult::upload_started);
  // An empty caption is passed on as it is and not sealed, so it stays recognisable as empty.
  EXPECT_EQ(uploads.back().caption, "");
}

TEST_F(Composer, UploadStartErrorKeepsEverything) {
  upload_error = "Файл пустой";
  DraftAttachment named;
  named.kind = DraftAttachment::Kind::named_bytes;
  named.name = "shot.png";
  named.bytes = std::make_shared<const std::vector<std::uint8_t>>(10, 1);
  desktop.attachment = named;
  room(direct).draft = "смотри";
  // The attachment and the draft may be cleared only once the upload has started. Here the start
  // fails, so both remain for another try, and the transfer slot stays free.
  EXPECT_EQ(send_draft(desktop, direct, false), SendResult::upload_refused);
  EXPECT_EQ(toast(), "Файл пустой");
  EXPECT_TRUE(desktop.attachment);
  EXPECT_EQ(room(direct).draft, "смотри");
  EXPECT_FALSE(desktop.transfer);
}

TEST_F(Composer, AnAttachmentWaitsWhileADownloadRuns) {
  // The download belongs to the same room, and it still blocks the upload: there is one slot for
  // both directions.
  FakeTransfer download = fake_transfer(kDirect, false);
  desktop.transfer = std::move(download.job);
  DraftAttachment note;
  note.kind = DraftAttachment::Kind::voice_note;
  note.bytes = std::make_shared<const std::vector<std::uint8_t>>(4800, 1);
  desktop.attachment = note;
  EXPECT_EQ(send_draft(desktop, direct, false), SendResult::upload_refused);
  EXPECT_EQ(toast(), kTransferBusyText);
  EXPECT_TRUE(uploads.empty());
  ASSERT_TRUE(desktop.transfer);
  EXPECT_FALSE(desktop.transfer->upload) << "the download kept its slot";
  // Sending succeeds only while the receiving end still exists, which shows that the job in the
  // slot was not replaced or dropped.
  EXPECT_TRUE(download.outcome.send(std::nullopt)) << "the download was not cancelled";
  EXPECT_TRUE(desktop.attachment);
}

TEST_F(Composer, NoticesHintsAndTransferRow) {
  EXPECT_EQ(read_only_notice(desktop.session_state, room(direct)), std::nullopt);
  room(direct).restricted = true;
  EXPECT_EQ(read_only_notice(desktop.session_state, room(direct)), kRestrictedText);
  // Being a manager does not lift the quiet mark. The two are set together to show which one wins.
  room(group).quiet = {"anna"};
  room(group).manager = true;
  EXPECT_EQ(read_only_notice(desktop.session_state, room(group)), kReadOnlyText);

  EXPECT_EQ(draft_hint(desktop, direct, room(direct)), "Написать сообщение…");
  // The channel number is an index into the room's channels, so 1 is "news".
  room(group).channel = 1;
  EXPECT_EQ(draft_hint(desktop, group, room(group)), "Написать в #news");
  // The room has two channels, so 7 names none of them, and the hint falls back to the general
  // wording.
  room(group).channel = 7;
  EXPECT_EQ(draft_hint(desktop, group, room(group)), "Написать сообщение…");

  // Two picked files: the count and the first name.
  const fs::path file = folder.root / "отчёт.pdf";
  { std::ofstream(file) << std::string(1536, 'x'); }
  // The file holds 1536 bytes, and 1536 / 1024 = 1.5.
  desktop.attachment = DraftAttachment{DraftAttachment::Kind::file, file, "", "", nullptr, 0};
  // The picked files come on top of the attachment, so one here makes two in the title.
  desktop.picked_files = {folder.root / "b.txt"};
  // With an attachment waiting, the field holds its caption, and the hint changes to match.
  EXPECT_EQ(draft_hint(desktop, direct, room(direct)), "Подпись к файлу");
  auto row = transfer_row(desktop, room(direct), kDirect);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "2 файлов · отчёт.pdf");
  EXPECT_EQ(row->subtitle, "1.5 КБ  ·  Готов к отправке") << "the size as its bubble shows it";
  // A download of another room hides the row, attachment or not.
  FakeTransfer other = fake_transfer("d:anna:cid", false);
  // The running transfer takes precedence over the waiting attachment, and the row is shown only
  // in the room the transfer belongs to.
  desktop.transfer = std::move(other.job);
  EXPECT_FALSE(transfer_row(desktop, room(direct), kDirect));
  // A job of this room shows its progress.
  desktop.transfer->room = kDirect;
  // The job's progress is read through a shared counter: 42 of a total of 100 gives 42 %. The
  // transfer's text also replaces the one about the attachment, which is still set.
  desktop.transfer->done->store(42);
  row = transfer_row(desktop, room(direct), kDirect);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->subtitle, "Загрузка  ·  42 %");
}

}  // namespace
}  // namespace lumeko
