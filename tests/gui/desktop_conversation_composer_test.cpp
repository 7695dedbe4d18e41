// The composer in the real desktop frame, drawn offscreen: typing with emoji
// and Enter queues one sealed request that bob opens byte for byte; a right
// click on the send button sends silently; Escape throws a recording away;
// screenshots of the composer box, the reply strip with the transfer row, a
// read-only notice and the recording row. Screenshots:
// <build>/screenshots/composer_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include "desktop/conversation/composer.h"
#include "desktop/conversation/messages.h"
#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "gui/paint.h"
#include "session/session.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_relay.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace testing_support;

constexpr Vec2 kWindow{1136, 754};
constexpr float kTop = 37;
constexpr float kMainLeft = 0.3f * kWindow.x;
constexpr float Lc = kMainLeft + 24, Rc = kWindow.x - 24, T = kWindow.y - 91;

class ComposerScreen : public ::testing::Test {
 public:
  ComposerScreen() : h(kWindow), anna("anna", folder), bob("bob", folder) {
    install_fonts(h.ctx());
    relay.join(anna);
    relay.join(bob);
    relay.run();
    relay.rooms["d:anna:bob"].members = {"anna", "bob"};
    relay.announce("d:anna:bob");
    relay.run();
    anna.take_sent();
    desktop = new_desktop_state(std::move(anna.state));
    chat = *find_room_key(desktop.session_state, "d:anna:bob");
    open_chat(desktop, chat);
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
      (void)desktop_entry(desktop, ctx, {0, kTop, kWindow.x, kWindow.y});
    };
    h.settle(page);
    anna.take_sent();
  }
  Room& room() { return desktop.session_state.rooms.at(chat); }
  std::vector<nlohmann::json> chats() { return anna.take_sent_of("chat"); }

  test::GuiHarness h;
  TempFolder folder;
  Relay relay;
  TestClient anna, bob;
  DesktopState desktop;
  ChatTarget chat;
  test::Page page;
};

TEST_F(ComposerScreen, TypedEmojiAndEnterSendOneSealedRequest) {
  h.click({Lc + 200, T + 35}, page);
  h.type("Привет 👋", page);
  EXPECT_EQ(room().draft, "Привет 👋") << "the field keeps the emoji whole";
  h.screenshot("composer_draft");
  h.tap(ImGuiKey_Enter, page);
  const auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["silent"], false);
  EXPECT_EQ(sent[0].dump().find("Привет"), std::string::npos);
  EXPECT_TRUE(room().draft.empty());
  bob.apply({{"t", "chat"},
             {"room", "d:anna:bob"},
             {"name", "anna"},
             {"mid", "m1"},
             {"seq", 1},
             {"ch", 0},
             {"text", sent[0]["text"]},
             {"reply", nullptr},
             {"time", 1700000000000}});
  const Room& bobs = bob.state.rooms.at(*find_room_key(bob.state, "d:anna:bob"));
  ASSERT_EQ(bobs.page.size(), 1u);
  EXPECT_EQ(bobs.page[0].text, "Привет 👋");

  // Enter behind an open dialog sends nothing.
  room().draft = "ещё";
  open_dialog(desktop, DialogKind::favourites);
  h.frame(page);
  h.tap(ImGuiKey_Enter, page);
  EXPECT_TRUE(chats().empty());
  EXPECT_EQ(room().draft, "ещё");
}

TEST_F(ComposerScreen, RightClickOnSendIsSilent) {
  room().draft = "тихо";
  h.frame(page);
  h.click({Rc - 28, T + 35}, page, MouseButton::Secondary);
  auto sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["silent"], true);
  room().draft = "громко";
  h.frame(page);
  h.click({Rc - 28, T + 35}, page);
  sent = chats();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["silent"], false);
}

TEST_F(ComposerScreen, RecordingRowAndEscape) {
  auto engine = std::make_unique<FakeAudioEngine>();
  engine->capture->level = 0.08f;
  desktop.chat_media.recorder = VoiceRecorder{std::move(engine), desktop.session_state.now()};
  h.frame(page);
  h.frame(page);
  h.screenshot("composer_recording");
  // The danger-coloured dot at (Lc + 24, M).
  const Color dot = h.pixel(int(Lc + 24), int(T + 35.5f));
  EXPECT_GT(int(dot.r), int(dot.g) + 60) << "no recording dot";
  h.tap(ImGuiKey_Escape, page);
  EXPECT_FALSE(desktop.chat_media.recorder) << "Escape did not throw the recording away";
  EXPECT_FALSE(desktop.attachment);
}

// A message sent from the gallery of a search puts the view back on the
// newest page: the search row closes, the gallery, its tab and the query are
// reset, and the newest unfiltered page is asked for.
TEST_F(ComposerScreen, SendingFromTheGalleryReturnsToTheNewestPage) {
  const float pane_top = kTop, y = pane_top + 77;  // the search row of a direct chat
  const float w = (Rc - Lc) / 5;
  h.click({Rc - 63, pane_top + 38}, page);  // the header's search button
  ASSERT_TRUE(desktop.search_open);
  h.click({Lc + 200, y + 30}, page);
  h.type("отчёт", page);
  h.click({Rc - 142 + 50, y + 30}, page);  // "Галерея"
  ASSERT_TRUE(desktop.gallery_open);
  h.click({Lc + 2 * w + w / 2, y + 69}, page);  // "Файлы"
  ASSERT_EQ(desktop.gallery_tab, 2);
  ASSERT_TRUE(room().files_only);
  anna.take_sent();

  h.click({Lc + 200, T + 35}, page);
  h.type("вот он", page);
  h.tap(ImGuiKey_Enter, page);
  std::vector<nlohmann::json> history;
  int sent = 0;
  for (auto& m : anna.take_sent()) {
    sent += m["t"] == "chat";
    if (m["t"] == "history") history.push_back(std::move(m));
  }
  EXPECT_EQ(sent, 1);
  EXPECT_FALSE(desktop.search_open);
  EXPECT_FALSE(desktop.gallery_open);
  EXPECT_EQ(desktop.gallery_tab, 0);
  EXPECT_TRUE(desktop.page_query.empty());
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["files"], false);
  EXPECT_EQ(history[0]["query"], "");
  EXPECT_EQ(history[0]["gallery"], 0);
  EXPECT_FALSE(history[0].contains("before") || history[0].contains("after"));
  EXPECT_FALSE(room().files_only);
}

// "Отменить загрузку" ends the fetch of a voice message, and the next click
// on the same message fetches it again rather than counting as a second
// click that stops.
TEST_F(ComposerScreen, ACancelledFetchIsStartedAgainByTheNextClick) {
  const FileInfo voice{"v1", "Голосовое сообщение.wav", 19244};
  std::vector<ReplySender<ClipFetch>> pending;  // fetches that never answer
  desktop.files.fetch_clip = [&](TransferAuth, std::string, FileInfo file,
                                 std::optional<std::uint64_t>) {
    EXPECT_EQ(file.id, "v1");
    auto [sender, receiver] = make_reply<ClipFetch>();
    pending.push_back(std::move(sender));
    return std::optional<ReplyReceiver<ClipFetch>>(std::move(receiver));
  };
  const auto click_voice = [&] {
    h.frame([&](GuiContext& ctx) {
      page(ctx);
      carry_out_row_action(desktop, ctx, chat, file_action(RowActionKind::OpenFile, voice, 1000));
    });
  };
  const Vec2 stop_load{Rc - 115, T + 35.5f};  // the box's button at (Rc − 133, M − 18)

  click_voice();
  ASSERT_EQ(pending.size(), 1u);
  ASSERT_TRUE(desktop.chat_media.clip_job);
  h.frame(page);
  h.click(stop_load, page);
  EXPECT_FALSE(desktop.chat_media.clip_job) << "the fetch was not cancelled";
  EXPECT_TRUE(pending[0].cancelled()) << "its receiver lives on";

  click_voice();
  EXPECT_EQ(pending.size(), 2u) << "the first click after the cancel did not fetch";
  EXPECT_TRUE(desktop.chat_media.clip_job);
  // A second click on the message being fetched still stops it.
  click_voice();
  EXPECT_EQ(pending.size(), 2u);
  EXPECT_FALSE(desktop.chat_media.clip_job);
}

TEST_F(ComposerScreen, ReplyStripTransferRowAndNotices) {
  room().reply_to = Quote{"m1", "bob", "Во сколько встречаемся?"};
  DraftAttachment note;
  note.kind = DraftAttachment::Kind::voice_note;
  note.bytes = std::make_shared<const std::vector<std::uint8_t>>(48044, 0);
  note.voice_ms = 7000;
  desktop.attachment = note;
  h.frame(page);
  h.frame(page);
  h.screenshot("composer_reply_and_note");
  const Color panel = to_color(active_theme(desktop).bg);
  // The transfer row (y0 = T − 58) and the reply strip above it are panels,
  // not the pane's background.
  EXPECT_NE(h.pixel(int(Lc + 300), int(T - 58 + 5)), panel);
  EXPECT_NE(h.pixel(int(Lc + 300), int(T - 62 - 53 + 5)), panel);
  // "cancel-reply" clears the reply target.
  h.click({Rc - 24, T - 62 - 53 + 25}, page);
  EXPECT_FALSE(room().reply_to);
  // "cancel-file" drops the attachment.
  h.click({Rc - 26, T - 58 + 27}, page);
  EXPECT_FALSE(desktop.attachment);

  room().restricted = true;
  room().draft = "не уйдёт";
  h.frame(page);
  h.screenshot("composer_restricted");
  h.click({Rc - 28, T + 35}, page);
  EXPECT_TRUE(chats().empty()) << "a restricted chat has no send";
}

TEST_F(ComposerScreen, FavouritesListJumpsAndRemoves) {
  auto& s = desktop.session_state;
  s.settings.bookmarks = {
      {"d:anna:bob", 0, "m7", "bob", "Во сколько встречаемся?", std::nullopt},
      {"g:gone", 0, "m2", "cid", "старая группа", FileInfo{"f", "план.pdf", 9}}};
  open_chat(desktop, std::nullopt);
  open_dialog(desktop, DialogKind::favourites);
  for (int i = 0; i < 12; ++i) {  // past the fade-in, on both clocks
    anna.clock->advance(std::chrono::milliseconds(50));
    h.advance(0.05);
    h.frame(page);
  }
  ASSERT_EQ(desktop.dialog, DialogKind::favourites);
  h.screenshot("composer_favourites");
  // The dialog's content: 401 points wide, centred; its list below the title.
  const Vec2 size = dialog_content_size(desktop, DialogKind::favourites, kWindow);
  const float x0 = kWindow.x / 2 - size.x / 2, y0 = kWindow.y / 2 - size.y / 2;
  const float row0 = y0 + 47;
  // The second row's room is gone: only its remove button; the first jumps.
  h.click({x0 + 401 - 5 - 26, row0 + 77 + ImGui::GetStyle().ItemSpacing.y + 38}, page);
  ASSERT_EQ(s.settings.bookmarks.size(), 1u);
  EXPECT_EQ(s.settings.bookmarks[0].mid, "m7");
  h.click({x0 + 100, row0 + 38}, page);
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_EQ(desktop.current_chat, chat);
  const auto history = anna.take_sent_of("history");
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().value("anchor", ""), "m7");
}

}  // namespace
}  // namespace lumeko
