// The message list: row shapes, heights, reaction layout and click zones as
// tables; the frame's action slot; every row action's state, request and
// toast; receipts held back; the context menu's entries per post kind; the
// row cache proven by its layout counter; the hide fade-out; screenshots of a
// sample history in both themes at two window sizes
// (<build>/screenshots/messages_*.png).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop/conversation/history.h"
#include "desktop/conversation/messages.h"
#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "emoji/emoji.h"
#include "gui/paint.h"
#include "kit/emoji_text.h"
#include "kit/focus.h"
#include "records/text.h"
#include "session/session.h"
#include "tests/support/gui_harness.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

// Fixed base for every sample time, so runs do not depend on the wall clock.
constexpr std::int64_t kTime = 1700000000000;

// `seq` sets both the order and the time: seq 3 lands at kTime + 180000, so sorting by either
// gives the same history. Tests that leave it at 0 get posts that all share kTime, which is enough
// where order plays no part.
Post make_post(std::string mid, std::string name, std::string text, std::int64_t seq = 0) {
  Post p;
  p.mid = std::move(mid);
  p.name = std::move(name);
  p.text = std::move(text);
  p.seq = seq;
  p.time = kTime + seq * 60000;
  return p;
}

// The size test counts bytes, not characters. An empty result means category 11 has no four-byte
// key, so a test that depends on a real sticker asserts on it first.
std::string sticker_key() {
  for (const EmojiRecord& r : category_records(emoji_catalog(), 11))
    if (r.key.size() == 4) return std::string(r.key);
  return {};
}
// The counterpart from category 0. A post holding just this key must stay an ordinary text row,
// whereas one from category 11 turns into a sticker.
std::string standard_emoji() {
  for (const EmojiRecord& r : category_records(emoji_catalog(), 0))
    if (r.key.size() == 4) return std::string(r.key);
  return {};
}

// [SECTION] shapes, heights, reactions, click zones

TEST(MessageRowShape, ClassificationAndHeights) {
  const std::string sticker = sticker_key(), emoji = standard_emoji();
  ASSERT_FALSE(sticker.empty());
  ASSERT_FALSE(emoji.empty());
  Post text = make_post("1", "bob", "привет");
  Post st = make_post("2", "bob", sticker);
  Post em = make_post("3", "bob", emoji);
  Post file = make_post("4", "bob", "a.pdf");
  // The file name equals the post's text, which is why this row has no caption. The next post is a
  // copy with only the text changed, and that difference alone makes it one.
  file.file = FileInfo{"f1", "a.pdf", 10};
  Post caption = file;
  caption.text = "подпись";
  Post image = file;
  image.preview = "AAAA";
  Post reply = text;
  reply.reply = Quote{"0", "anna", "раньше"};
  Post forward = text;
  forward.forward = "lena";
  // Carries a quote and a forward mark at once. The table expects the quote's 46 points of height,
  // not the forward line's 23 and not their sum of 69.
  Post both = reply;
  both.forward = "lena";
  Post nameless = file;  // a file without a name: its text is empty too
  nameless.file->name.clear();
  nameless.text.clear();
  // Each row holds the post by reference, so the posts above must outlive the table. Heights add
  // up across rows: a file is 94, an image preview adds its 143 to give 237, and a caption adds 30
  // to give 124. A quote leaves the body at 70 because it is kept in its own field.
  struct Case {
    const char* what;
    const Post& post;
    float view;
    bool compact_theme;
    bool sticker, caption, compact;
    float preview, quote, wrap;
    float body_for_layout_20;  // body height for a 20-point layout
  } cases[] = {
      {"text", text, 1000, false, false, false, false, 0, 0, 610, 70},
      {"text, narrow view", text, 500, false, false, false, false, 0, 0, 360, 70},
      {"text, compact", text, 1000, true, false, false, true, 0, 0, 610, 70},
      {"sticker", st, 1000, true, true, false, false, 0, 0, 610, 186},
      {"one emoji stays text", em, 1000, false, false, false, false, 0, 0, 610, 70},
      {"file named as its text", file, 1000, true, false, false, false, 0, 0, 358, 94},
      {"file with caption", caption, 1000, false, false, true, false, 0, 0, 358, 124},
      {"image preview", image, 1000, false, false, false, false, 143, 0, 358, 237},
      {"reply", reply, 1000, false, false, false, false, 0, 46, 610, 70},
      {"forward", forward, 1000, false, false, false, false, 0, 23, 610, 70},
      {"reply wins over forward", both, 1000, false, false, false, false, 0, 46, 610, 70},
      {"nameless file", nameless, 1000, false, false, false, false, 0, 0, 358, 94},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Classification needs only the post, the view width and the theme flag, so the whole table
    // runs without a window or fonts.
    const RowShape s = classify_row(c.post, c.view, c.compact_theme);
    EXPECT_EQ(s.sticker, c.sticker);
    EXPECT_EQ(s.caption, c.caption);
    EXPECT_EQ(s.compact, c.compact);
    EXPECT_FLOAT_EQ(s.preview, c.preview);
    EXPECT_FLOAT_EQ(s.quote, c.quote);
    EXPECT_FLOAT_EQ(s.wrap, c.wrap);
    // The text layout's height is passed in as 20 instead of being measured, which keeps the
    // results free of font metrics. A sticker ignores it and stays at 186.
    EXPECT_FLOAT_EQ(body_height(s, 20), c.body_for_layout_20);
  }
  // A sticker is 196 wide; its row is body + gap.
  const RowShape s = classify_row(st, 1000, false);
  // The author width of 500 is far larger than the sticker, yet the width must stay 196: neither
  // the text nor the author line stretches it.
  EXPECT_FLOAT_EQ(bubble_width(s, 0, 500, true, true), 196);
  // 186 for the body plus a 4-point gap gives 190; with no reactions the grid adds nothing.
  EXPECT_FLOAT_EQ(row_height(s, 186, reaction_grid(s.wrap, 0), false, 0), 190);
  // Compact text rows lose 9 and keep a 1-point gap; a half-hidden row is half as high.
  const RowShape t = classify_row(text, 1000, true);
  // 70 - 9 + 1 = 62. With three reactions, which fit one row of 34, the full height is 96, and a
  // row half hidden takes 48 of it.
  EXPECT_FLOAT_EQ(row_height(t, 70, reaction_grid(t.wrap, 0), true, 0), 62);
  EXPECT_FLOAT_EQ(row_height(t, 70, reaction_grid(t.wrap, 3), true, 0.5f), 48);
  // Bubble width: text + 32 against the author line, capped by M, quoted at least 270.
  const RowShape r = classify_row(reply, 1000, false);
  EXPECT_FLOAT_EQ(bubble_width(t, 300, 40, false, false), 332);
  EXPECT_FLOAT_EQ(bubble_width(t, 10, 40, false, false), 166);
  EXPECT_FLOAT_EQ(bubble_width(t, 10, 40, true, true), 210);
  // 2000 + 32 would be 2032, so the shape's wrap of 610 caps it.
  EXPECT_FLOAT_EQ(bubble_width(t, 2000, 40, false, false), 610);
  // The author line alone would give 166, but a row with a quote is raised to 270.
  EXPECT_FLOAT_EQ(bubble_width(r, 10, 40, false, false), 270);
  // A file row takes its full 358 even when both text and author widths are zero.
  EXPECT_FLOAT_EQ(bubble_width(classify_row(file, 1000, false), 0, 0, false, false), 358);
}

// Chips are 56 wide with 4 between them, so a wrap of 116 holds exactly two (56 + 4 + 56). A wrap
// too narrow for a single chip still gets one per row, and a partly filled last row counts as a
// whole one: 10000 keys at 6 per row need 1667 rows.
TEST(MessageRowShape, ReactionLayout) {
  struct Case {
    float wrap;
    std::size_t keys, per_row, rows;
  } cases[] = {{610, 0, 10, 0}, {610, 1, 10, 1}, {610, 10, 10, 1},     {610, 11, 10, 2},
               {40, 5, 1, 5},   {116, 3, 2, 2},  {358, 10000, 6, 1667}};
  for (const Case& c : cases) {
    const ReactionGrid g = reaction_grid(c.wrap, c.keys);
    EXPECT_EQ(g.per_row, c.per_row) << c.wrap << " " << c.keys;
    EXPECT_EQ(g.rows, c.rows);
    EXPECT_FLOAT_EQ(g.height, 34.0f * float(c.rows));
  }
  // Others' chips start at the bubble's left; own rows end at its right, the
  // last row right-aligned on its own.
  const ReactionGrid g = reaction_grid(116, 3);
  // The arguments after the key count are the bubble's left, right and the grid's top. The first
  // row starts 4 below the top, at 54, and the second one row height of 34 further down, at 88.
  EXPECT_EQ(reaction_chip_rect(g, 0, 3, 100, 300, 50, false).min(), Vec2(100, 54));
  EXPECT_EQ(reaction_chip_rect(g, 1, 3, 100, 300, 50, false).min(), Vec2(160, 54));
  EXPECT_EQ(reaction_chip_rect(g, 2, 3, 100, 300, 50, false).min(), Vec2(100, 88));
  // Own rows are measured back from the right edge: a full row of two is 116 wide and starts at
  // 300 - 116 = 184, while the single chip left over for the last row starts at 300 - 56 = 244.
  EXPECT_EQ(reaction_chip_rect(g, 0, 3, 100, 300, 50, true).min(), Vec2(184, 54));
  EXPECT_EQ(reaction_chip_rect(g, 2, 3, 100, 300, 50, true).min(), Vec2(244, 88));
  EXPECT_EQ(reaction_chip_rect(g, 2, 3, 100, 300, 50, true).size(), Vec2(56, 30));
  // One chip a row: every key its own row, right-aligned.
  const ReactionGrid one = reaction_grid(40, 3);
  // Each chip starts at 200 - 56 = 144 and only y changes, by 34 a row.
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(reaction_chip_rect(one, i, 3, 0, 200, 0, true).min(), Vec2(144, 4 + 34 * float(i)));
}

TEST(MessageRowShape, ClickZones) {
  Post text = make_post("m", "bob", "hi");
  Post reply = text;
  reply.reply = Quote{"q", "anna", "x"};
  Post voice = make_post("v", "bob", "Голосовое сообщение.wav");
  // The text repeats the file name, so this voice post has no caption that could claim part of the
  // bubble's click area.
  voice.file = FileInfo{"fv", "Голосовое сообщение.wav", 100};
  voice.voice_ms = 7000;
  Post image = make_post("i", "bob", "p.png");
  image.file = FileInfo{"fi", "p.png", 100};
  image.preview = "AAAA";
  Post captioned = image;
  captioned.text = "подпись";
  Post plain = make_post("f", "bob", "a.zip");
  plain.file = FileInfo{"ff", "a.zip", 100};
  // The box is 358 wide, the width of a file row. With its right edge at 458, the save zone of 51
  // points begins at 407: a click at x 420 saves and one at 300 opens.
  const BubbleBox b{100, 458, 0, 0, 300};
  // Same box with a quote 46 high on top, so y 40 falls inside the quote and y 80 below it.
  const BubbleBox quoted{100, 458, 0, 46, 300};
  // `playing` matters for the speed chip: the same point, 370 by 60, changes the speed of the
  // voice message being played and opens the file otherwise.
  struct Case {
    const char* what;
    const Post& post;
    BubbleBox box;
    Vec2 at;
    bool playing;
    RowActionKind kind;
  } cases[] = {
      {"text click copies", text, b, {200, 100}, false, RowActionKind::CopyText},
      {"reply quote shows the quoted", reply, quoted, {200, 40}, false, RowActionKind::ShowInChat},
      {"below the quote copies", reply, quoted, {200, 80}, false, RowActionKind::CopyText},
      {"voice player opens", voice, b, {300, 50}, false, RowActionKind::OpenFile},
      {"voice right 51 saves", voice, b, {420, 50}, false, RowActionKind::SaveFile},
      {"speed chip of the playing one", voice, b, {370, 60}, true, RowActionKind::NextVoiceSpeed},
      {"speed chip place while not playing", voice, b, {370, 60}, false, RowActionKind::OpenFile},
      {"copy button of a file", voice, b, {430, 10}, false, RowActionKind::CopyText},
      {"image preview opens", image, b, {200, 100}, false, RowActionKind::OpenFile},
      {"file row under the preview saves", image, b, {200, 180}, false, RowActionKind::SaveFile},
      {"caption copies", captioned, b, {200, 230}, false, RowActionKind::CopyText},
      {"plain file always saves", plain, b, {150, 20}, false, RowActionKind::SaveFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RowShape s = classify_row(c.post, 1000, false);
    // The result is optional, so it is asserted before its kind is read; every point in the table
    // must lead to some action.
    const std::optional<RowAction> a = bubble_click(c.post, s, c.box, c.at, c.playing);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, c.kind);
  }
  const RowShape s = classify_row(reply, 1000, false);
  // The jump must carry the id of the quoted message, "q", and not the "m" of the reply that was
  // clicked.
  EXPECT_EQ(bubble_click(reply, s, quoted, {200, 40}, false)->mid, "q");
  // Opening a voice message hands over its duration together with the file, so the player need not
  // look up the post again.
  EXPECT_EQ(bubble_click(voice, classify_row(voice, 1000, false), b, {300, 50}, false)->voice_ms,
            7000u);
}

// One frame has one slot, which several rows may want to fill. The steps go through both orders, a
// read mark before a user action and after it, because in either case the user's choice has to
// survive.
TEST(MessageRowShape, SlotRules) {
  RowActionSlot slot;
  offer_mark_seen(slot, 5, "m5");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->kind, RowActionKind::MarkSeen);
  choose_row_action(slot, react_action("x", "m1"));
  EXPECT_EQ(slot->kind, RowActionKind::React) << "a user action displaces the read mark";
  offer_mark_seen(slot, 6, "m6");
  EXPECT_EQ(slot->kind, RowActionKind::React) << "a read mark never displaces a user action";
  choose_row_action(slot, copy_action("t"));
  EXPECT_EQ(slot->kind, RowActionKind::CopyText) << "the last choice wins";
}

TEST(MessageRowShape, TextsOfTimesAndDurations) {
  // Durations round up to whole seconds: 6001 ms already reads 0:07, so a short recording does not
  // lose its last fraction. Zero stays 0:00.
  EXPECT_EQ(voice_duration_text(7000), "0:07");
  EXPECT_EQ(voice_duration_text(6001), "0:07");
  EXPECT_EQ(voice_duration_text(90000), "1:30");
  EXPECT_EQ(voice_duration_text(0), "0:00");
  // Times at the ends of the 64-bit range cannot be turned into a calendar date and must give an
  // empty text instead of a wrong one.
  EXPECT_EQ(post_time_text(std::numeric_limits<std::int64_t>::max(), "%H:%M"), "");
  EXPECT_EQ(post_time_text(std::numeric_limits<std::int64_t>::min(), "%d.%m.%Y %H:%M"), "");
  // Only the length is compared, so the check holds in any time zone.
  EXPECT_EQ(post_time_text(kTime, "%H:%M").size(), 5u);
}

// The table fixes the entries and their order for each kind of post. The room matters too:
// "Показать в чате" appears only where the list is a search result or the file-only view, since in
// the plain history the message is already in its place.
TEST(MessageMenu, EntriesPerPostKind) {
  Room room;
  Room searching;
  searching.history_query = "x";
  Room files;
  files.files_only = true;
  Post other = make_post("m", "bob", "hi");
  Post own = make_post("m", "anna", "hi");
  Post forwarded = own;
  forwarded.forward = "lena";
  // Without an id there is nothing a request or a bookmark could refer to, so only the entries
  // that work on local content remain: copying the text and, with a file, saving it.
  Post no_id = make_post("", "bob", "hi");
  Post no_id_file = no_id;
  no_id_file.file = FileInfo{"f", "a", 1};
  Post voice = other;
  voice.voice_ms = 3000;
  voice.file = FileInfo{"f", "v.wav", 1};
  using Labels = std::vector<std::string_view>;
  const Labels other_labels = {"В избранное",      "Ответить",      "Переслать",
                               "Добавить реакцию", "Скрыть у меня", "Копировать текст"};
  struct Case {
    const char* what;
    const Post& post;
    // Ownership is passed in as a flag; the menu function is not given the account's name to
    // compare with.
    bool own;
    const Room& room;
    Labels labels;
  } cases[] = {
      {"others", other, false, room, other_labels},
      {"own",
       own,
       true,
       room,
       {"В избранное", "Ответить", "Переслать", "Изменить сообщение", "Добавить реакцию",
        "Удалить у всех…", "Скрыть у меня", "Копировать текст"}},
      {"own forwarded",
       forwarded,
       true,
       room,
       {"В избранное", "Ответить", "Переслать", "Добавить реакцию", "Удалить у всех…",
        "Скрыть у меня", "Копировать текст"}},
      {"search results",
       other,
       false,
       searching,
       {"В избранное", "Ответить", "Переслать", "Показать в чате", "Добавить реакцию",
        "Скрыть у меня", "Копировать текст"}},
      {"file-only view",
       other,
       false,
       files,
       {"В избранное", "Ответить", "Переслать", "Показать в чате", "Добавить реакцию",
        "Скрыть у меня", "Копировать текст"}},
      {"no id", no_id, false, room, {"Копировать текст"}},
      {"no id, file", no_id_file, false, room, {"Копировать текст", "Сохранить файл"}},
      {"voice",
       voice,
       false,
       room,
       {"В избранное", "Ответить", "Переслать", "Добавить реакцию", "Скрыть у меня",
        "Копировать текст", "Сохранить файл"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Labels labels;
    for (const MenuEntry& e : message_menu_entries(c.post, c.own, c.room))
      labels.push_back(e.label);
    // Comparing whole vectors catches a missing entry, an extra one and a changed order alike.
    EXPECT_EQ(labels, c.labels);
  }
  // Quotes: a voice message by its fixed text, a long text by its first 140 characters.
  auto quote_of = [&](const Post& p) {
    // Returns "-" when a post offers no reply, so a missing entry shows up as a plain mismatch.
    // The text is returned by value and outlives the temporary list of entries.
    for (const MenuEntry& e : message_menu_entries(p, false, room))
      if (e.label == "Ответить") return e.action->quote->text;
    return std::string("-");
  };
  // The post's own text is "hi"; the quote must not use it.
  EXPECT_EQ(quote_of(voice), "Голосовое сообщение");
  Post long_text = other;
  for (int i = 0; i < 200; ++i)
    long_text.text += "ж";
  // The text began as the two bytes "hi" followed by 200 letters of two bytes each. Dropping those
  // two bytes leaves 400 bytes of "ж" alone.
  long_text.text = long_text.text.substr(2);  // 200 characters
  const std::string q = quote_of(long_text);
  // 140 characters of two bytes are 280 bytes. A cut counted in bytes would stop at 140 and fail
  // here.
  EXPECT_EQ(q.size(), 140u * 2);
  // Deleting carries the revision.
  Post edited = own;
  // The revision travels from the post into the delete action, so the request can name the state
  // of the message that the user saw.
  edited.revision = 4;
  for (const MenuEntry& e : message_menu_entries(edited, true, room))
    if (e.label == "Удалить у всех…") {
      EXPECT_EQ(e.action->revision, 4u);
    }
}

// [SECTION] actions on a real session

class MessageList : public ::testing::Test {
 protected:
  MessageList() : h({900, 620}), client("anna", folder) {
    install_fonts(h.ctx());
    // The session moves into `desktop` here. `client` stays in use as the server's side: it pushes
    // messages, collects requests and owns the clock.
    desktop = new_desktop_state(std::move(client.state));
    client.push(members_message("d:anna:bob", "bob", {member_value("anna"), member_value("bob")}));
    // The pushed message becomes a room only when it is polled, so this has to come before the
    // lookup of the room key, which is dereferenced unchecked.
    poll_server_messages(session(), std::nullopt);
    chat = *find_room_key(session(), "d:anna:bob");
    open_chat(desktop, chat);
    room().history_pending = false;  // as if its page had come
    // Reads the chat and the settings anew on each call, so a test can change the theme or the
    // posts between frames. `stats` keeps only the last pass, because each call overwrites it.
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, 900, 620}, 0, background_color());
      stats = message_area_pass(desktop, ctx, {0, 0, 900, 620}, chat, 0, 620);
    };
    // Drops the requests made by opening the chat, so that each test counts only its own.
    client.take_sent();
  }
  SessionState& session() { return desktop.session_state; }
  // Looks the room up on each call instead of keeping a reference.
  Room& room() { return *find_room(session(), chat); }
  void add(Post p) { room().page.push_back(std::move(p)); }
  // Runs one action in a frame of its own that draws no list, so the effects checked afterwards
  // come from the action and not from a row being painted.
  void act(const RowAction& a) {
    h.frame([&](GuiContext& ctx) { carry_out_row_action(desktop, ctx, chat, a); });
  }
  // Gives an empty string without a toast. An earlier toast can still be there, so a test that
  // expects a new one compares its exact text.
  std::string toast() { return desktop.toast ? desktop.toast->message : std::string(); }
  // Eight steps of 50 ms move the session's clock and the interface's clock together by 0.4 s.
  // That is longer than the 0.18 s hide fade, so a fade begun before the call is over when it
  // returns.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }

  test::GuiHarness h;
  // The folder is declared before the client that is built on it, so it is created first and
  // destroyed later.
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  ChatTarget chat;
  test::Page page;
  RowPassStats stats;
};

TEST_F(MessageList, EveryActionGivesItsStateRequestAndToast) {
  namespace fs = std::filesystem;
  Post mine = make_post("m1", "anna", "моё", 1);
  mine.revision = 2;
  add(mine);
  Post theirs = make_post("m2", "bob", "файл.txt", 2);
  // The text equals the file name on purpose: the edit step further down relies on it.
  theirs.file = FileInfo{"f2", "файл.txt", 5};
  add(theirs);
  h.focus(true);
  h.frame(page);

  // Each step that opens a dialog closes it again, because the next step reads `desktop.dialog`
  // and must start from none.
  act(mid_action(RowActionKind::Forward, "m2"));
  EXPECT_EQ(desktop.dialog, DialogKind::forward);
  EXPECT_EQ(desktop.forward_target->mid, "m2");
  close_dialog(desktop);

  act(reply_action(Quote{"m2", "bob", "файл.txt"}));
  // The reply is kept in the room, and the focus request moves the keyboard to where the answer
  // will be typed.
  EXPECT_EQ(room().reply_to->mid, "m2");
  EXPECT_TRUE(desktop.focus_request);

  // Without an emoji the action only opens the picker and remembers the room and the message it is
  // for; with one, as below, the request goes out at once.
  act(react_action(std::nullopt, "m2"));
  EXPECT_EQ(desktop.dialog, DialogKind::emoji);
  ASSERT_TRUE(desktop.picker.reaction_target);
  EXPECT_EQ(desktop.picker.reaction_target->first, "d:anna:bob");
  EXPECT_EQ(desktop.picker.reaction_target->second, "m2");
  close_dialog(desktop);
  client.take_sent();
  act(react_action("🙂", "m2"));
  auto reacts = client.take_sent_of("react");
  ASSERT_EQ(reacts.size(), 1u);
  EXPECT_EQ(reacts[0]["mid"], "m2");
  EXPECT_EQ(reacts[0]["emoji"], "🙂");

  // Needs the dialog closed just before: the check is that the action leaves it at none.
  act(mid_action(RowActionKind::Edit, "m2"));
  EXPECT_EQ(desktop.dialog, DialogKind::none) << "others' messages are not edited";
  act(mid_action(RowActionKind::Edit, "m1"));
  EXPECT_EQ(desktop.dialog, DialogKind::edit_message);
  EXPECT_EQ(desktop.edit_target->text, "моё");
  EXPECT_EQ(desktop.edit_target->revision, 2u);
  close_dialog(desktop);
  // A file message whose text is its file name is edited from an empty text.
  room().page.back().name = "anna";
  // The post was renamed to "anna" so that it counts as own. Its text is only the file name, not
  // something the user wrote, so the editor starts empty. The name goes back to "bob" afterwards
  // for the remaining steps.
  act(mid_action(RowActionKind::Edit, "m2"));
  EXPECT_EQ(desktop.edit_target->text, "");
  room().page.back().name = "bob";
  close_dialog(desktop);

  act(delete_action(2, "m1"));
  EXPECT_EQ(desktop.dialog, DialogKind::delete_message);
  EXPECT_EQ(desktop.delete_target->revision, 2u);
  close_dialog(desktop);

  act(copy_action("моё"));
  EXPECT_EQ(h.clipboard(), "моё");
  EXPECT_EQ(toast(), "Скопировано");

  // All three are set beforehand so the jump has something to clear; a search or gallery left open
  // would hide the message it leads to.
  desktop.search_open = true;
  desktop.gallery_open = true;
  desktop.page_query = "x";
  client.take_sent();
  act(mid_action(RowActionKind::ShowInChat, "m1"));
  EXPECT_FALSE(desktop.search_open || desktop.gallery_open);
  EXPECT_TRUE(desktop.page_query.empty());
  auto history = client.take_sent_of("history");
  ASSERT_EQ(history.size(), 1u);
  // Searches the whole request for the id in quotes, which keeps the check independent of the
  // field that carries it and stops "m1" from matching a longer id.
  EXPECT_EQ(history[0].dump().find("\"m1\"") != std::string::npos, true);

  // Favourites and hiding each save the settings file exactly once; the rest never.
  const fs::path file = session().settings_path;
  // The file's existence is the signal for a save: it is removed before a step and looked for
  // after it.
  fs::remove(file);
  act(mid_action(RowActionKind::AddToFavourites, "m2"));
  ASSERT_EQ(session().settings.bookmarks.size(), 1u);
  // The bookmark keeps the file's details too, not just the message id.
  EXPECT_EQ(session().settings.bookmarks[0].file->id, "f2");
  EXPECT_EQ(toast(), "Добавлено в избранное");
  ASSERT_TRUE(fs::exists(file));
  // The settings file holding a favourite stays private to the user.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone, and 0700 for the folder around it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove(file);
  act(mid_action(RowActionKind::AddToFavourites, "m2"));
  EXPECT_EQ(desktop.dialog, DialogKind::favourites) << "already there: the list opens";
  EXPECT_EQ(session().settings.bookmarks.size(), 1u);
  EXPECT_FALSE(fs::exists(file));
  close_dialog(desktop);
  // An id that is not in the page adds nothing and does not touch the settings file.
  act(mid_action(RowActionKind::AddToFavourites, "gone"));
  EXPECT_EQ(session().settings.bookmarks.size(), 1u);
  EXPECT_FALSE(fs::exists(file));
  act(mid_action(RowActionKind::HideLocally, "m1"));
  EXPECT_TRUE(session().settings.hidden_posts.count("m1"));
  EXPECT_EQ(toast(), "Сообщение скрыто на этом компьютере");
  EXPECT_TRUE(fs::exists(file));
  fs::remove(file);
  // None of these changes the settings. Deleting only opens its dialog here, so no post goes away
  // and the list of actions can run in any order.
  for (const RowAction& a : {copy_action("x"), mid_action(RowActionKind::Forward, "m2"),
                             react_action("🙂", "m2"), delete_action(0, "m2")}) {
    act(a);
    if (desktop.dialog != DialogKind::none) close_dialog(desktop);
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(MessageList, FavouritesLimit) {
  add(make_post("new", "bob", "новое", 1));
  add(make_post("old", "bob", "старое", 2));
  // Fills the list to one below the limit directly, without going through the action, so the next
  // addition is the 500th.
  for (int i = 0; i < 499; ++i)
    session().settings.bookmarks.push_back(
        Bookmark{chat.room, 0, "b" + std::to_string(i), "bob", "t", std::nullopt});
  act(mid_action(RowActionKind::AddToFavourites, "new"));
  ASSERT_EQ(session().settings.bookmarks.size(), 500u);
  // New favourites go to the front, ahead of the 499 already there.
  EXPECT_EQ(session().settings.bookmarks.front().mid, "new");
  act(mid_action(RowActionKind::AddToFavourites, "old"));
  EXPECT_EQ(session().settings.bookmarks.size(), 500u);
  EXPECT_EQ(toast(), "В избранном уже 500 сообщений");
  // The check for a duplicate has to come before the check for the limit; otherwise this would
  // show the limit's toast instead of the list.
  act(mid_action(RowActionKind::AddToFavourites, "new"));
  EXPECT_EQ(desktop.dialog, DialogKind::favourites) << "a duplicate opens the list even at 500";
}

TEST_F(MessageList, ReceiptsWaitForAFocusedWindowWithoutDialogOrRingingCall) {
  add(make_post("m1", "bob", "раз", 1));
  add(make_post("m2", "bob", "два", 2));
  // Each of the first three rows breaks exactly one condition. The clear case comes last because
  // it sends the receipt: after that there would be nothing left to report, and the blocked cases
  // would prove nothing.
  struct Case {
    const char* what;
    bool focused;
    DialogKind dialog;
    bool ringing;
    bool sent;
  } cases[] = {
      {"unfocused", false, DialogKind::none, false, false},
      {"dialog open", true, DialogKind::chat_details, false, false},
      {"call rings", true, DialogKind::none, true, false},
      {"all clear", true, DialogKind::none, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.focus(c.focused);
    desktop.dialog = c.dialog;
    if (c.ringing) {
      session().call_offer = chat;
    } else {
      session().call_offer.reset();
    }
    client.clock->advance(1s);
    settle();
    const auto seen = client.take_sent_of("seen");
    // One receipt for the eight frames of `settle`, and it names the newest message, so m1 gets
    // none of its own.
    ASSERT_EQ(seen.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(seen[0]["mid"], "m2");
    }
  }
  desktop.dialog = DialogKind::none;
  // The newest hidden here still reports itself.
  add(make_post("m3", "bob", "три", 3));
  // The hidden post has no row to be seen, yet the read mark must move to its seq of 3; otherwise
  // the chat would stay unread for good.
  session().settings.hidden_posts.insert("m3");
  client.clock->advance(1s);
  settle();
  const auto seen = client.take_sent_of("seen");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["mid"], "m3");
  EXPECT_EQ(room().own_seen, 3);
}

TEST_F(MessageList, RowCacheLaysOutOnceUntilFontOrWidthChange) {
  for (int i = 0; i < 1000; ++i)
    add(make_post("m" + std::to_string(i), i % 2 ? "anna" : "bob",
                  "Сообщение номер " + std::to_string(i) + " с текстом 🙂", i + 1));
  // A frame that meets sizes or characters the atlas lacks is laid out again
  // once they are there: the layouts of all its passes are counted.
  std::size_t layouts = 0;
  // Adds up the layouts because one frame may run the page more than once, and `stats` keeps only
  // the last run.
  const test::Page counted = [&](GuiContext& ctx) {
    page(ctx);
    layouts += stats.cache_layouts;
  };
  h.focus(true);
  h.frame(counted);
  EXPECT_GE(layouts, 1000u) << "every text post";
  // All 1000 rows need a height so that the scroll range is right, but only those within the 620
  // points of view are painted.
  EXPECT_LT(stats.painted, 20u) << "only rows in view are painted";
  EXPECT_GT(stats.painted, 0u);
  settle();
  EXPECT_EQ(stats.cache_layouts, 0u) << "the cache holds across frames";
  // Painting lays out each visible row once more, apart from the cached measurement.
  EXPECT_EQ(stats.paint_layouts, stats.painted);
  // Scrolling keeps the cache.
  h.move({450, 300});
  h.wheel({0, 30});
  h.frame(page);
  h.frame(page);
  EXPECT_EQ(stats.cache_layouts, 0u);
  // A new font size lays everything out again: first with the nearest baked
  // size standing in, and once more when the size is in the atlas, before
  // the frame is shown. Then it holds.
  layouts = 0;
  // The size is part of what a cached row depends on, so all 1000 rows are measured in both
  // passes, which makes at least 2000.
  session().settings.theme.font = 18;
  h.frame(counted);
  EXPECT_GE(layouts, 2000u);
  h.frame(page);
  EXPECT_EQ(stats.cache_layouts, 0u);
  // So does a new width.
  page = [this](GuiContext& ctx) {
    apply_desktop_theme(desktop, ctx);
    stats = message_area_pass(desktop, ctx, {0, 0, 700, 620}, chat, 0, 620);
  };
  h.frame(page);
  EXPECT_EQ(stats.cache_layouts, 1000u);
  h.frame(page);
  EXPECT_EQ(stats.cache_layouts, 0u);
}

// A long text of characters the atlas has never held (Greek, the first
// time it is shown) is measured while stand-ins take their place; once they
// are baked the row is measured again, so its bubble fits the text.
TEST_F(MessageList, ARowIsMeasuredAgainOnceItsGlyphsAreBaked) {
  // 1800 letters with a space after each seventh, 257 in all, so the text can wrap between words
  // and fills many lines. A wrong glyph width then changes the number of lines and with it the
  // height.
  std::string greek;
  for (int i = 0; i < 1800; ++i) {
    // α..ω and a space after every seventh letter.
    append_utf8(greek, char32_t(0x03B1 + i % 25));
    if (i % 7 == 6) greek += ' ';
  }
  add(make_post("m1", "bob", greek, 1));
  h.focus(true);
  h.frame(page);
  settle();
  const Post& post = room().page[0];
  ASSERT_TRUE(post.row_cache);
  float want = 0;
  // Lays the text out again with the cached row's own font and the same wrap, less the bubble's 32
  // points of padding. Any difference in height can then come only from the glyphs used for the
  // first measurement. It needs a live frame, and the page runs first to set the theme.
  h.frame([&](GuiContext& ctx) {
    page(ctx);
    const RowShape shape = classify_row(post, 900, false);
    want = body_height(shape, split_emoji_segments(ctx, post.text, post.row_cache->font,
                                                   shape.wrap - 32, text_color(), true)
                                  .galley.size.y);
  });
  EXPECT_FLOAT_EQ(post.row_cache->height, want) << "the height of the stand-ins stayed";
  EXPECT_FALSE(post.row_cache->provisional);
  h.screenshot("messages_long_greek");
}

TEST_F(MessageList, ContextMenuChoicesAndHiding) {
  add(make_post("m1", "bob", "первое", 1));
  add(make_post("m2", "bob", "второе", 2));
  h.focus(true);
  settle();
  // The list is shorter than the area: rows stand from its top (12 below
  // the area's top); others' bubbles start 46 in from the list's left (24).
  const Vec2 on_first{24 + 46 + 30, 12 + 20};
  // Opens the menu on the first row and clicks the entry with the given label. A failed assertion
  // inside leaves only this lambda, so the checks after the call still run.
  auto open_menu_and_choose = [&](std::string_view label) {
    // The pointer rests for a frame before the click so that the row knows it is hovered, and one
    // more frame follows for the popup to appear.
    h.move(on_first);
    h.frame(page);
    h.click(on_first, page, MouseButton::Secondary);
    h.frame(page);
    ImGuiContext& g = *h.ctx().imgui();
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "the menu opened";
    const ImVec2 pos = g.OpenPopupStack.back().Window->Pos;
    const ImVec2 pad = g.OpenPopupStack.back().Window->WindowPadding;
    // A copy, so the entries looked up here do not depend on what the click then does to the room.
    const Room r = room();
    const auto entries = message_menu_entries(r.page.front(), false, r);
    std::size_t index = 0;
    while (index < entries.size() && entries[index].label != label)
      ++index;
    ASSERT_LT(index, entries.size());
    // Entries are 38 high and 18 hits the middle of the first. "Скрыть у меня" has index 4 for
    // another's message, so it is clicked at 18 + 4 * 38 = 170 below the padding.
    const Vec2 at{pos.x + pad.x + 100, pos.y + pad.y + 18 + 38 * float(index)};
    h.move(at);
    h.frame(page);
    h.click(at, page);
    h.frame(page);
  };
  // Escape closes the menu without a choice.
  h.move(on_first);
  h.frame(page);
  h.click(on_first, page, MouseButton::Secondary);
  h.frame(page);
  ASSERT_FALSE(h.ctx().imgui()->OpenPopupStack.empty());
  h.tap(ImGuiKey_Escape, page);
  h.frame(page);
  EXPECT_TRUE(h.ctx().imgui()->OpenPopupStack.empty()) << "Escape closes the menu";
  EXPECT_TRUE(session().settings.bookmarks.empty());
  open_menu_and_choose("В избранное");
  ASSERT_EQ(session().settings.bookmarks.size(), 1u);
  EXPECT_EQ(session().settings.bookmarks[0].mid, "m1");
  settle();
  // Hiding fades over 0.18 s, then the row is gone and stays gone.
  open_menu_and_choose("Скрыть у меня");
  // The post is recorded as hidden only when the fade ends, so right after the choice it is still
  // in the list.
  EXPECT_FALSE(session().settings.hidden_posts.count("m1")) << "still fading";
  settle();
  EXPECT_TRUE(session().settings.hidden_posts.count("m1"));
  // The pending entry must be cleared as well, or the fade would go on for a row that is gone.
  EXPECT_FALSE(pending_hide(h.ctx(), chat));
  EXPECT_EQ(visible_posts(room(), session().settings).size(), 1u);
  // With animation off a second hide takes one frame.
  session().settings.theme.animation = false;
  // Starts the hide at the current time. No time passes before the frame, so only the switched-off
  // animation can finish it.
  set_pending_hide(h.ctx(), chat, PendingHide{"m2", h.now()});
  h.frame(page);
  EXPECT_TRUE(session().settings.hidden_posts.count("m2"));
}

// The pointer resting on the avatar of an author with a card shows the
// author's hover card beside it: the display name, "@" and the user name in
// the accent and the status text. An author without a card offers none.
TEST_F(MessageList, AnAuthorsAvatarShowsTheHoverCard) {
  Card card;
  card.display = "Борис";
  card.status = "на связи до вечера";
  card.mood = "В сети";
  room().cards["bob"] = card;
  // Cleo is a member like any other but gets no entry in `cards`, which is the one difference the
  // second half of the test depends on.
  room().members.push_back(Member{});
  room().members.back().name = "cleo";
  add(make_post("m1", "bob", "первое", 1));
  add(make_post("m2", "cleo", "второе", 2));
  h.focus(true);
  settle();
  const Post& first = room().page[0];
  ASSERT_TRUE(first.row_cache);
  // The list begins 12 below the area's top and the first row's cached height follows. The avatar
  // stands at the bottom of its row, hence the point 18 above that edge.
  const float bottom = 12 + first.row_cache->height;
  const Vec2 on_avatar{24 + 17, bottom - 18};
  // The card's place, right of and below the pointer: how many pixels changed.
  const Rect place = Rect::from_size({on_avatar.x + 20, on_avatar.y + 14}, {230, 50});
  // Parks the pointer away from the avatar first, so the "before" picture has no card in it.
  h.move({600, 500});
  settle();
  const Image before = h.read_pixels();
  h.move(on_avatar);
  settle();
  h.screenshot("messages_author_hover_card");
  const Image after = h.read_pixels();
  int changed = 0;
  for (int y = int(place.top); y < int(place.bottom); ++y)
    for (int x = int(place.left); x < int(place.right); ++x) {
      // Four bytes a pixel, row after row. Red and blue are compared and a pixel counts once if
      // either differs; more than half of the 230 by 50 area has to change.
      const std::size_t i = (std::size_t(y) * std::size_t(after.width) + std::size_t(x)) * 4;
      changed += before.rgba[i] != after.rgba[i] || before.rgba[i + 2] != after.rgba[i + 2];
    }
  EXPECT_GT(changed, 230 * 50 / 2) << "no hover card beside the avatar";
  // The toolkit keeps a window object after its last use, so finding it by name proves nothing by
  // itself. `Active` tells whether it was drawn in the current frame, and the check for cleo
  // depends on that too.
  const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->Active) << "the card is not shown";
  EXPECT_GE(tip->Size.x, 240.0f) << "narrower than the card";

  // Cleo has no card: her avatar shows nothing.
  const Post& second = room().page[1];
  ASSERT_TRUE(second.row_cache);
  h.move({600, 500});
  settle();
  bool shown_for_cleo = false;
  // Sweeps the whole height of the second row in steps of 4, so the check does not depend on the
  // avatar's exact place. Two frames at each stop give a card the time to appear.
  for (float y = bottom + 4; y < bottom + 4 + second.row_cache->height + 12; y += 4) {
    h.move({24 + 17, y});
    h.frame(page);
    h.frame(page);
    const ImGuiWindow* t = ImGui::FindWindowByName("##Tooltip_00");
    shown_for_cleo |= t && t->Active;
  }
  EXPECT_FALSE(shown_for_cleo) << "a hover card without a card";
}

TEST_F(MessageList, CopyKeysAndKeyboardActivation) {
  add(make_post("m1", "bob", "скопируй меня", 1));
  h.focus(true);
  settle();
  const Vec2 on_bubble{24 + 46 + 30, 12 + 20};
  // Ctrl goes down one frame before C and is released after it, so the key press is seen with the
  // modifier held.
  auto ctrl_c = [&] {
    h.key(ImGuiMod_Ctrl, true);
    h.frame(page);
    h.tap(ImGuiKey_C, page);
    h.key(ImGuiMod_Ctrl, false);
    h.frame(page);
  };
  // Another widget holds the keyboard focus: nothing is copied.
  const WidgetId field = 12345;
  h.move(on_bubble);
  h.frame([&](GuiContext& ctx) {
    page(ctx);
    kit::set_focus(ctx, field);
  });
  // Emptied first, so any text found later was copied by this key press although the pointer rests
  // on the bubble.
  h.clipboard().clear();
  h.key(ImGuiMod_Ctrl, true);
  h.frame([&](GuiContext& ctx) {
    page(ctx);
    (void)kit::focus_stop(ctx, field);
  });
  h.key(ImGuiKey_C, true);
  h.frame([&](GuiContext& ctx) {
    page(ctx);
    (void)kit::focus_stop(ctx, field);
  });
  h.key(ImGuiKey_C, false);
  h.key(ImGuiMod_Ctrl, false);
  h.frame(page);
  EXPECT_EQ(h.clipboard(), "") << "the focused field keeps Ctrl+C";
  // With nothing focused the hovered message is copied.
  h.click({880, 600}, page);  // a press elsewhere takes the focus away
  h.move(on_bubble);
  h.frame(page);
  ctrl_c();
  EXPECT_EQ(h.clipboard(), "скопируй меня");
  // Tab reaches the bubble and Enter acts like a click (a text bubble copies).
  h.clipboard().clear();
  // Takes the pointer off the bubble, so the copy can come only from the keyboard focus and not
  // from hovering.
  h.move({880, 600});
  h.frame(page);
  h.tap(ImGuiKey_Tab, page);
  h.tap(ImGuiKey_Enter, page);
  EXPECT_EQ(h.clipboard(), "скопируй меня");
}

// [SECTION] screenshots

Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

// A history with every kind of row.
void sample_history(Room& room, const std::string& sticker) {
  std::int64_t seq = 0;
  // Numbers the posts s1, s2 and so on, in step with seq. The returned reference is meant to be
  // used before the next call, since a growing container may move its elements.
  auto add = [&](std::string name, std::string text) -> Post& {
    ++seq;
    room.page.push_back(
        make_post("s" + std::to_string(seq), std::move(name), std::move(text), seq));
    return room.page.back();
  };
  add("bob", "Привет! Как дела? 🙂");
  add("bob",
      "Я тут подумал, что в субботу можно съездить за город, погода обещает быть "
      "хорошей, а в воскресенье отдохнуть дома.");
  Post& r = add("anna", "Давай! Я только за 🎉🎉");
  // Points at the second post by its generated id, so inserting a post before it would make the
  // quote refer to another one.
  r.reply = Quote{"s2", "bob", "Я тут подумал, что в субботу можно съездить за город"};
  // One reaction comes from bob alone and one includes anna, which gives a chip without the user's
  // own vote and one with it.
  r.reactions = {{"👍", {"bob"}}, {"❤️", {"bob", "anna"}}};
  add("anna", "😀");
  add("bob", sticker);
  Post& f = add("bob", "Маршрут.pdf");
  f.file = FileInfo{"f1", "Маршрут.pdf", 1536000};
  Post& v = add("anna", "Голосовое сообщение.wav");
  v.file = FileInfo{"f2", "Голосовое сообщение.wav", 48000};
  v.voice_ms = 7300;
  Post& fw = add("bob", "Смотри, что пишут");
  fw.forward = "lena";
  Post& e = add("anna", "Исправленный текст");
  e.revision = 1;
  Post& c = add("bob", "Фото с прошлой поездки");
  c.file = FileInfo{"f3", "photo.jpg", 20480};
  // Text that cannot be decoded as an image, to show how the row looks when its preview fails.
  c.preview = "not a picture";
  Post& many = add("bob", "Реакции");
  // Twelve keys are more than the ten that fit into a row at the widest wrap of 610, so the chips
  // have to break into a second row.
  const char* keys[] = {"😀", "😂", "😍", "👍", "🔥", "🎉", "😢", "😮", "🙏", "💯", "👀", "🤝"};
  for (const char* k : keys)
    many.reactions[k] = {"anna"};
  Post& bad = add("bob", "Странное время и файл без имени");
  // A time outside the calendar's range, for which the time text is empty.
  bad.time = std::numeric_limits<std::int64_t>::max();
  Post& nameless = add("bob", "");
  nameless.file = FileInfo{"f4", "", 0};
  Post& unknown = add("bob", "\xF3\xA0\x80\x80");  // a 4-byte key the catalogue lacks
  (void)unknown;
  add("anna", "Последнее сообщение 👋");
  // The mark ends one short of the newest post: with 15 posts it is 14, so anna's earlier messages
  // show as read and her last one does not.
  room.read_marks["bob"][0] = seq - 1;
  room.cards["bob"].display = "Боб Петров";
  room.cards["bob"].color = Rgb{236, 120, 72};
}

TEST(MessageScreens, SampleHistoryInBothThemesAndSizes) {
  const std::string sticker = sticker_key();
  // Two sizes by two themes give four rounds, each with its own harness, folder and session, so no
  // cache, scroll position or theme carries over.
  for (Vec2 size : {Vec2{1136, 754}, Vec2{900, 620}}) {
    for (bool light : {false, true}) {
      SCOPED_TRACE(std::to_string(int(size.x)) + (light ? " light" : " dark"));
      test::GuiHarness h(size);
      install_fonts(h.ctx());
      TempFolder folder;
      TestClient client("anna", folder);
      DesktopState desktop = new_desktop_state(std::move(client.state));
      client.push(
          members_message("d:anna:bob", "bob", {member_value("anna"), member_value("bob")}));
      poll_server_messages(desktop.session_state, std::nullopt);
      const ChatTarget chat = *find_room_key(desktop.session_state, "d:anna:bob");
      open_chat(desktop, chat);
      Room& room = *find_room(desktop.session_state, chat);
      room.history_pending = false;
      sample_history(room, sticker);
      if (light) desktop.session_state.settings.theme = light_theme();
      // Draws the whole desktop and not just the list, from 37 points below the top, so the
      // pictures include the sidebar and the rest of the window.
      const test::Page page = [&](GuiContext& ctx) {
        apply_desktop_theme(desktop, ctx);
        fill_rect(window_painter(ctx), {0, 0, size.x, size.y}, 0, sidebar_color());
        (void)desktop_entry(desktop, ctx, {0, 37, size.x, size.y});
      };
      h.focus(true);
      // Thirty steps of 50 ms are 1.5 s on both clocks, which lets opening animations end before
      // the picture is taken.
      for (int i = 0; i < 30; ++i) {
        client.clock->advance(50ms);
        h.advance(0.05);
        h.frame(page);
      }
      const std::string name =
          std::string("messages_") + (light ? "light_" : "dark_") + std::to_string(int(size.x));
      h.screenshot(name);
      const Image img = h.read_pixels();
      // Own bubbles (accent tint) lie on the right half, others' (panel) on the left.
      const Color tint = accent_tint_color(), panel = panel_color();
      // Allows a difference below 10 in each channel.
      auto near = [](Color a, Color b) {
        return std::abs(int(a.r) - int(b.r)) < 10 && std::abs(int(a.g) - int(b.g)) < 10 &&
               std::abs(int(a.b) - int(b.b)) < 10;
      };
      // Splits the window at 65 percent: for 1136 that is x 738. The left part is counted from 30
      // percent, 341, to keep the sidebar's pixels out.
      const float mid = size.x * 0.65f;
      (void)tint;
      (void)panel;
      EXPECT_GT(test::count_pixels(img, {mid, 100, size.x, size.y},
                                   [&](Color c) { return near(c, tint); }),
                500);
      EXPECT_GT(test::count_pixels(img, {size.x * 0.3f, 100, mid, size.y},
                                   [&](Color c) { return near(c, panel); }),
                500);
      // The start of the history, scrolled to the top.
      h.move({size.x * 0.7f, size.y / 2});
      // Six wheel steps, each in its own frame, carry the list to its oldest rows.
      for (int i = 0; i < 6; ++i) {
        h.wheel({0, 40});
        h.advance(0.05);
        h.frame(page);
      }
      h.settle(page, 30, 0.05);
      h.screenshot(name + "_top");
      const Image top = h.read_pixels();
      EXPECT_GT(test::count_pixels(top, {mid, 100, size.x, size.y},
                                   [&](Color c) { return near(c, tint); }),
                500);
      // The newest is in view and its receipt went out.
      const auto seen = client.take_sent_of("seen");
      // Exactly one receipt for the whole round: scrolling back to old messages must not send
      // another.
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0]["mid"], room.page.back().mid);
    }
  }
}

// Every history request starts the list at the end of the new page, in the
// same scroll area: the toolkit's windows do not pile up, one a request.
TEST_F(MessageList, HistoryRequestsReuseOneScrollAreaThatStartsAtTheEnd) {
  // Sixty rows are far more than 620 points can show, so there is something to scroll.
  for (int i = 1; i <= 60; ++i)
    add(make_post("m" + std::to_string(i), "bob", "сообщение " + std::to_string(i), i));
  // Finds the list's scroll areas by a part of their window names. The toolkit keeps every window
  // ever created, so one that was left behind is found as well.
  const auto lists = [] {
    std::vector<ImGuiWindow*> found;
    for (ImGuiWindow* w : GImGui->Windows)
      if (std::string_view(w->Name).find("messages\x1f") != std::string_view::npos)
        found.push_back(w);
    return found;
  };
  // Demands exactly one area and a real scroll range, so a list too short to scroll cannot pass.
  // The one-point tolerance absorbs rounding.
  const auto at_end = [&] {
    const auto found = lists();
    return found.size() == 1 && found[0]->ScrollMax.y > 0 &&
           found[0]->Scroll.y >= found[0]->ScrollMax.y - 1;
  };
  settle();
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_TRUE(at_end()) << "a list opens at its end";
  // Taken once the list has settled, as the baseline for the total at the end.
  const int windows = GImGui->Windows.Size;

  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    // True for i = 0, 50, 100 and 150. The wheel moves the list off its end, and the check after
    // it makes sure that it did, so the jump back is really tested.
    if (i % 50 == 0) {  // scrolled up: the next page still starts at its end
      h.move({450, 300});
      h.wheel({0, 30});
      h.frame(page);
      h.frame(page);
      ASSERT_FALSE(at_end()) << "the wheel did not scroll";
    }
    // Alternates between an empty third argument and "before", so consecutive requests differ and
    // each one has to reset the list.
    ASSERT_TRUE(request_page(desktop, chat, false, i % 2 ? "before" : "", 0));
    room().history_pending = false;  // as if its page had come
    client.take_sent();
    h.frame(page);
    h.frame(page);
    ASSERT_EQ(lists().size(), 1u) << "the request left a scroll area behind";
    ASSERT_TRUE(at_end()) << "the new page did not start at its end";
  }
  EXPECT_EQ(lists().size(), 1u);
  // Counts all windows, so one left behind under another name is noticed too.
  EXPECT_EQ(GImGui->Windows.Size, windows) << "windows were left behind by the requests";
}

}  // namespace
}  // namespace lumeko
