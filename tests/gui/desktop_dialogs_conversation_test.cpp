// The conversation's dialogs drawn offscreen over the real desktop with a
// real session over plain queues: every one of them in the dark and a light
// theme with its screenshot and the pixels that show its parts, and the
// keyboard and pointer routes through them (the edit field's Enter, a click
// on a destination, the details' rows and buttons, the tour's pages).
// Screenshots: <build>/screenshots/conversation_*.png.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "desktop/dialogs/edit.h"
#include "gui/paint.h"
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

// The size the harness draws at and the size the layout helpers centre dialogs in. The management
// panel test clicks at absolute coordinates measured for exactly this size, so changing it here
// means measuring those again.
constexpr Vec2 kWindow{1136, 754};
// Both ids must match the rooms the fixture's constructor pushes: room() looks the target up with
// at(), which throws for a chat the session has not received.
const ChatTarget kBob{"d:anna:bob", "bob", false, false};
const ChatTarget kClub{"g:клуб", "клуб", true, true};

// Sets only three colours and leaves the rest of Theme at its defaults. The dark look is a plain
// Theme{}.
Theme light_theme() {
  Theme t;
  t.bg = {244, 246, 251};
  t.sidebar = {230, 234, 242};
  t.accent = {47, 111, 235};
  return t;
}

// Compares each channel on its own, and the bound is strict: with the default tolerance a
// difference of 23 passes and 24 fails. It serves text and icons, whose anti-aliased edges rarely
// hit the exact colour; flat fills are compared with ==.
bool near(Color a, Color b, int tolerance = 24) {
  return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
         std::abs(a.b - b.b) < tolerance;
}

class ConversationDialogScreen : public ::testing::Test {
 protected:
  // Leaves every test with two rooms, anna as the owner of the club and an empty outbox. The order
  // matters: fonts before the first frame, both rooms pushed before settle() lets the session read
  // them, and the card last because its room must exist by then.
  ConversationDialogScreen()
      : h(kWindow),
        client("anna", folder),
        bob("bob", bob_folder),
        carol("carol", carol_folder),
        dan("dan", dan_folder) {
    install_fonts(h.ctx());
    // From here on the session lives in the desktop. The client is kept only for its clock and
    // queues, which is why anna's key is read from desktop.session_state below, while the other
    // three still hold their own state.
    desktop = new_desktop_state(std::move(client.state));
    // The greeting has been seen: no dialog opens by itself.
    desktop.session_state.settings.tour_seen = true;
    // The tour test expects this same value to be written back when the notes are closed.
    desktop.session_state.settings.last_version = "1.0.4";
    // One frame of the application. The theme is applied before sidebar_color() is read for the
    // fill. The desktop's rectangle runs from y = 37 to the bottom edge, so it is 717 high and the
    // strip above it shows only the fill.
    page = [this](GuiContext& ctx) {
      apply_desktop_theme(desktop, ctx);
      fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
      (void)desktop_entry(desktop, ctx, {0, 37, kWindow.x, kWindow.y});
    };
    const std::string anna_key = desktop.session_state.identity->bundle;
    // Every member has a key, so that texts can be sealed for the rooms.
    client.push(members_message(kBob.room, "bob",
                                {member_value("anna", anna_key),
                                 member_value("bob", bob.state.identity->bundle, true, 2)}));
    // The order of the channels gives their numbers in sent messages: "общий" is 0, which the
    // rename expects, and "Новости" is 1, which the forward expects.
    nlohmann::json club =
        members_message(kClub.room, "клуб",
                        {member_value("anna", anna_key),
                         member_value("carol", carol.state.identity->bundle, true, 2),
                         member_value("dan", dan.state.identity->bundle, false, 3)},
                        {"общий", "Новости"});
    club["owner"] = "anna";
    club["mods"] = {"dan"};
    club["banned"] = {"eve"};
    // The first entry of the list is anna, as she is the first member passed above.
    club["list"][0]["host"] = true;
    client.push(club);
    settle();
    // Drops whatever the session sent while starting, so that a test counts only the messages it
    // caused itself.
    client.take_sent();
    Card anna;
    anna.display = "Анна";
    anna.color = {236, 120, 72};
    room(kClub).cards["anna"] = anna;  // the profile shows a member with a card
  }
  // Twelve steps of 50 ms make 0.6 s on two separate clocks, the session's and the GUI's. They
  // move together and a frame follows each step, so pushed messages are handled, dialogs get laid
  // out and fades end before anything is checked.
  void settle() {
    for (int i = 0; i < 12; ++i) {
      client.clock->advance(50ms);
      h.advance(0.05);
      h.frame(page);
    }
  }
  Room& room(const ChatTarget& chat) { return desktop.session_state.rooms.at(chat); }
  // The top left corner of the content of a centred dialog: a 401 wide one would start at 568 -
  // 200.5 = 367.5. The size is asked of the desktop in its present state, so call this once the
  // dialog's subject is set.
  Vec2 origin(DialogKind kind) {
    const Vec2 size = dialog_content_size(desktop, kind, kWindow);
    return {kWindow.x / 2 - size.x / 2, kWindow.y / 2 - size.y / 2};
  }
  Rect content(DialogKind kind) {
    return Rect::from_size(origin(kind), dialog_content_size(desktop, kind, kWindow));
  }
  // Appends to bob's chat under the fixed id "m1", which the edit and forward targets refer to. A
  // second call adds a second post with that id, so a test that loops clears the page first.
  void own_post(const std::string& text) {
    Post post;
    post.mid = "m1";
    post.name = "anna";
    post.text = text;
    room(kBob).page.push_back(post);
  }
  // The target is filled by hand, as choosing a message would be a test of its own. The empty last
  // field is the time of sending: nothing awaits confirmation yet, so the field starts unlocked.
  void open_edit(const std::string& text) {
    open_chat(desktop, kBob);
    own_post(text);
    desktop.edit_target = EditTarget{kBob, "m1", 0, text, std::nullopt};
    open_dialog(desktop, DialogKind::edit_message);
    settle();
  }

  // Members are built in this order and destroyed in reverse: each folder must exist before the
  // client that uses it and outlive it, and the desktop goes before the GUI harness it draws with.
  test::GuiHarness h;
  TempFolder folder, bob_folder, carol_folder, dan_folder;
  TestClient client, bob, carol, dan;
  DesktopState desktop;
  test::Page page;
};

// Every dialog of the conversation, in both looks.
class ConversationDialogLooks : public ConversationDialogScreen {
 protected:
  // Runs all cases on one desktop, one after another, so posts and targets left by a case are
  // still there in the next. The theme goes both into the settings, from which each frame applies
  // it, and into the UI colours, which the expectations read.
  void every_dialog(const std::string& look, const Theme& theme) {
    desktop.session_state.settings.theme = theme;
    set_ui_colors(theme);
    // The setup opens the dialog; the check gets the finished picture and the dialog's content
    // rectangle, from which its sample points are measured.
    struct Case {
      std::string name;
      DialogKind kind;
      std::function<void()> setup;
      std::function<void(const Image&, const Rect&)> check;
    };
    const auto count = [](const Image& img, Rect r, std::function<bool(Color)> f) {
      return test::count_pixels(img, r, f);
    };
    const std::vector<Case> cases = {
        {"details_person", DialogKind::chat_details,
         [&] {
           open_chat(desktop, kBob);
           open_dialog(desktop, DialogKind::chat_details);
         },
         [&](const Image& img, const Rect& c) {
           // The header card's tint, no management button, and the full-width
           // leave button in the danger colour.
           EXPECT_EQ(test::pixel_of(img, int(c.left + 150), int(c.top + 135)),
                     mix(panel_color(), accent_tint_color(), 0.55f));
           // Five pixels from the left edge: in the group's details this spot belongs to the
           // management button, so the danger tint here shows that the leave button takes the
           // whole width.
           EXPECT_EQ(test::pixel_of(img, int(c.left + 5), int(c.bottom - 22)),
                     mix(background_color(), danger_color(), 0.08f));
           EXPECT_GT(count(img, {c.left + 100, c.bottom - 44, c.right, c.bottom},
                           [](Color x) { return near(x, danger_color()); }),
                     40);
         }},
        {"details_group", DialogKind::chat_details,
         [&] {
           open_chat(desktop, kClub);
           open_dialog(desktop, DialogKind::chat_details);
         },
         [&](const Image& img, const Rect& c) {
           // "Добавить фото" in its tinted area, the management button and the
           // role badges in the accent.
           EXPECT_EQ(test::pixel_of(img, int(c.left + 240), int(c.top + 100)), accent_tint_color());
           // The same row in a group, sampled further right, because the management button takes
           // its left part.
           EXPECT_EQ(test::pixel_of(img, int(c.left + 250), int(c.bottom - 22)),
                     mix(background_color(), danger_color(), 0.08f));
           // The member rows begin 195 below the top, and the area ends above the row of buttons,
           // so only the badges can supply these pixels.
           EXPECT_GT(count(img, {c.right - 130, c.top + 195, c.right - 30, c.bottom - 60},
                           [](Color x) { return x == accent_tint_color(); }),
                     1000);
         }},
        {"edit", DialogKind::edit_message, [&] { open_edit("Текст до правки"); },
         [&](const Image& img, const Rect& c) {
           // A point of the field well below its single line of text, so it shows the bare fill.
           EXPECT_EQ(test::pixel_of(img, int(c.left + 200), int(c.top + 160)), panel_color());
           EXPECT_GT(count(img, {c.left + 150, c.top + 228, c.right, c.top + 273},
                           [](Color x) { return x == accent_color(); }),
                     3000)
               << "the primary save button";
           EXPECT_GT(count(img, {c.left + 12, c.top + 59, c.right - 12, c.top + 85},
                           [](Color x) { return near(x, text_color(), 40); }),
                     30)
               << "the text in the field";
         }},
        {"forward", DialogKind::forward,
         [&] {
           open_chat(desktop, kBob);
           own_post("переслать");
           desktop.forward_target = ForwardTarget{kBob, "m1"};
           open_dialog(desktop, DialogKind::forward);
         },
         [&](const Image& img, const Rect& c) {
           // Three rows of destinations, each with its send icon in the accent.
           for (int i = 0; i < 3; ++i) {
             // The first row starts 96 below the top and the others follow at the row height plus
             // the style's spacing. With a spacing of 8, for instance, the tops would be 96, 145
             // and 194.
             const float top = c.top + 47 + 49 + float(i) * (41 + ImGui::GetStyle().ItemSpacing.y);
             EXPECT_EQ(test::pixel_of(img, int(c.left + 10), int(top + 20)), panel_color()) << i;
             EXPECT_GT(count(img, {c.right - 14 - 32, top + 8, c.right - 14 - 8, top + 33},
                             [](Color x) { return near(x, accent_color()); }),
                       10)
                 << i;
           }
         }},
        {"manage", DialogKind::group_admin,
         [&] {
           open_chat(desktop, kClub);
           open_dialog(desktop, DialogKind::group_admin);
         },
         [&](const Image& img, const Rect& c) {
           EXPECT_GT(count(img, {c.left, c.top + 47, c.right, c.bottom},
                           [](Color x) { return x != background_color(); }),
                     5000);
         }},
        {"whats_new", DialogKind::whats_new, [&] { open_dialog(desktop, DialogKind::whats_new); },
         [&](const Image& img, const Rect& c) {
           // Samples the right end of each card, clear of its text, at 78, 147, 216, 285 and 354
           // below the top.
           for (int i = 0; i < 5; ++i)
             EXPECT_EQ(test::pixel_of(img, int(c.right - 4), int(c.top + 47 + 69 * i + 31)),
                       panel_color())
                 << i;
           EXPECT_EQ(test::pixel_of(img, int(c.left + 30), int(c.bottom - 10)), accent_color());
         }},
    };
    // The tour adds one case per page. Its lambdas take p by value, since they run after the loop
    // that counts it has ended.
    std::vector<Case> all = cases;
    for (std::uint64_t p = 0; p < 4; ++p)
      all.push_back(
          {"tour_" + std::to_string(p), DialogKind::tour,
           [&, p] {
             open_dialog(desktop, DialogKind::tour);
             // Set after opening, so that the wanted page holds whatever page the dialog starts
             // on.
             desktop.tour_page = p;
           },
           [&, p](const Image& img, const Rect& c) {
             const float cx = c.center().x, y = c.top + 47 + 283;
             // The page's dot in the accent, the others in the divider colour.
             for (std::uint64_t i = 0; i < 4; ++i) {
               // The four dots lie at -24, -8, 8 and 24 from the centre line.
               const Color dot = test::pixel_of(img, int(cx - 24 + 16 * float(i)), int(y));
               EXPECT_TRUE(near(dot, i == p ? accent_color() : divider_color(), 30)) << i;
             }
             // The disc in the background colour over the landscape band.
             EXPECT_EQ(test::pixel_of(img, int(cx + 25), int(c.top + 47 + 53)), background_color());
             EXPECT_NE(test::pixel_of(img, int(c.left + 5), int(c.top + 47 + 100)),
                       background_color());
             // The button that leads on is in the accent on all four pages, the last included.
             EXPECT_EQ(test::pixel_of(img, int(c.right - 10), int(c.top + 47 + 340)),
                       accent_color());
           }});
    for (const Case& c : all) {
      SCOPED_TRACE(look + " " + c.name);
      if (desktop.dialog != DialogKind::none) close_dialog(desktop);
      // Set again before the frames below, so that a tour does not open by itself between two
      // cases.
      desktop.session_state.settings.tour_seen = true;
      settle();
      c.setup();
      settle();
      // The check measures from this kind's rectangle and would be meaningless over another
      // dialog. A failure leaves the function, so the remaining cases do not run.
      ASSERT_EQ(desktop.dialog, c.kind);
      const std::string shot = "conversation_" + look + "_" + c.name;
      h.screenshot(shot);
      const Image img = h.read_pixels();
      // The backdrop darkens the sidebar; the title is written.
      const Rect area = content(c.kind);
      EXPECT_GT(test::count_pixels(img, {area.left, area.top, area.left + 300, area.top + 28},
                                   [](Color x) { return x != background_color(); }),
                20)
          << shot;
      c.check(img, area);
    }
    close_dialog(desktop);
  }
};

TEST_F(ConversationDialogLooks, Dark) {
  every_dialog("dark", Theme{});
}
TEST_F(ConversationDialogLooks, Light) {
  every_dialog("light", light_theme());
}

TEST_F(ConversationDialogScreen, EditEnterSavesWithoutALineBreakAndUnlocksAfterTheWait) {
  struct Case {
    const char* name;
    int modifier;  // ImGuiKey, 0: none
    bool saves;
  } cases[] = {
      {"Enter", 0, true},
      {"Shift+Enter", ImGuiMod_Shift, true},
      {"Ctrl+Enter", ImGuiMod_Ctrl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // open_edit() appends the post "m1" each time round.
    room(kBob).page.clear();
    open_edit("привет");
    ASSERT_EQ(desktop.dialog, DialogKind::edit_message);
    // Moves the caret behind the text, so that the typed word is appended wherever the focus had
    // put it.
    h.tap(ImGuiKey_End, page);
    h.type(" мир", page);
    EXPECT_EQ(desktop.edit_target->text, "привет мир") << "the field took the focus";
    // Held across the tap and released before the next frames, so that it cannot reach the
    // following case.
    if (c.modifier) h.key(c.modifier, true);
    h.tap(ImGuiKey_Enter, page);
    if (c.modifier) h.key(c.modifier, false);
    settle();
    EXPECT_EQ(desktop.edit_target->text, "привет мир") << "no line break";
    // Taking the messages also empties the queue, so each round counts only its own.
    const auto sent = client.take_sent_of("edit");
    ASSERT_EQ(sent.size(), c.saves ? 1u : 0u);
    EXPECT_EQ(desktop.edit_target->sent_at.has_value(), c.saves);
    if (c.saves) {
      // Locked: typing changes nothing; after just over 8 s it unlocks.
      h.type("!", page);
      EXPECT_EQ(desktop.edit_target->text, "привет мир");
      // The wait is measured on the session's clock, so it can jump without frames; the first
      // frame of settle() then notices that the time is over.
      client.clock->advance(8100ms);
      settle();
      EXPECT_FALSE(desktop.edit_target->sent_at);
      EXPECT_EQ(desktop.dialog_error, kEditUnconfirmedText);
      h.screenshot(std::string("conversation_edit_unlocked"));
    }
    close_dialog(desktop);
    settle();
  }
}

TEST_F(ConversationDialogScreen, ForwardClickOnADestinationSendsAndCloses) {
  open_chat(desktop, kBob);
  own_post("переслать это");
  desktop.forward_target = ForwardTarget{kBob, "m1"};
  open_dialog(desktop, DialogKind::forward);
  settle();
  // Typed without a click, so the filter must have the focus already. The lower case also shows
  // that "Новости" is found whatever the case.
  h.type("новости", page);
  settle();
  const Rect c = content(DialogKind::forward);
  h.screenshot("conversation_forward_filtered");
  // The filter leaves the channel in the first row: 96 below the top, and 20 more to its middle.
  h.click({c.left + 100, c.top + 47 + 49 + 20}, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  const auto sent = client.take_sent_of("forward");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["dest"], kClub.room);
  EXPECT_EQ(sent[0]["ch"], 1);
}

TEST_F(ConversationDialogScreen, DetailsRowsAndButtonsOpenTheirDialogs) {
  open_chat(desktop, kClub);
  // The points are functions because the dialog's rectangle is only known once it is open.
  struct Case {
    const char* name;
    std::function<Vec2(const Rect&)> where;
    DialogKind opens;
  } cases[] = {
      {"own member row",
       [](const Rect& c) {
         return Vec2{c.left + 100, c.top + 195 + 30};
       },
       DialogKind::profile},
      {"management",
       [](const Rect& c) {
         return Vec2{c.left + 80, c.bottom - 22};
       },
       DialogKind::group_admin},
      {"leave",
       [](const Rect& c) {
         return Vec2{c.right - 60, c.bottom - 22};
       },
       DialogKind::confirm_remove},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The previous case left the dialog it had opened on screen.
    if (desktop.dialog != DialogKind::none) close_dialog(desktop);
    open_dialog(desktop, DialogKind::chat_details);
    settle();
    h.click(k.where(content(DialogKind::chat_details)), page);
    settle();
    EXPECT_EQ(desktop.dialog, k.opens);
    if (k.opens == DialogKind::profile) {
      EXPECT_EQ(desktop.profile_target, "anna");
    }
  }
}

TEST_F(ConversationDialogScreen, ManagementPanelClosesWhenTheManagerFlagGoes) {
  open_chat(desktop, kClub);
  open_dialog(desktop, DialogKind::group_admin);
  settle();
  ASSERT_EQ(desktop.dialog, DialogKind::group_admin);
  // Changed directly in the room while the panel is open: no input follows, so the panel has to
  // notice it while drawing.
  room(kClub).manager = false;
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::none);
}

TEST_F(ConversationDialogScreen, ManagementPanelRenamesTheChannelAndKicksAMemberByPointer) {
  open_chat(desktop, kClub);
  open_dialog(desktop, DialogKind::group_admin);
  settle();
  h.screenshot("conversation_manage_owner");
  // The owner's cards, each in its frame: access, the channel's (its name
  // field and "Переименовать"), then carol's and dan's moderation cards.
  const Rect access{368, 106, 762, 294};
  EXPECT_GT(test::count_pixels(h.read_pixels(), access, [](Color c) { return c == panel_color(); }),
            30000)
      << "the access card has no frame";
  h.click({565, 410}, page);
  h.type("игры", page);
  h.click({474, 460}, page);
  settle();
  auto sent = client.take_sent_of("moderate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "rename");
  EXPECT_EQ(sent[0]["label"], "игры");
  EXPECT_EQ(sent[0]["ch"], 0);
  EXPECT_EQ(desktop.dialog_input, "") << "emptied once queued";
  // Down to carol's card: "Исключить" arms the confirmation.
  h.move({565, 600});
  // The wheel acts on what lies under the pointer, hence the move first. The coordinates below
  // hold only for this scroll distance.
  h.wheel({0, -3});
  settle();
  h.click({458, 477}, page);
  settle();
  // The pending action is kept as the action and the name. The first click only stores it; nothing
  // is sent until the confirmation.
  EXPECT_EQ(desktop.moderation_pending, "kick:carol");
  EXPECT_TRUE(client.take_sent_of("moderate").empty());
  h.screenshot("conversation_manage_armed");
  h.click({512, 523}, page);  // "Подтвердить исключение"
  settle();
  sent = client.take_sent_of("moderate");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["action"], "kick");
  EXPECT_EQ(sent[0]["name"], "carol");
  EXPECT_EQ(desktop.moderation_pending, "");
}

TEST_F(ConversationDialogScreen, TourByKeyboardAndPointerEndsSeenOnce) {
  desktop.session_state.settings.tour_seen = false;
  open_dialog(desktop, DialogKind::tour);
  settle();
  const Rect c = content(DialogKind::tour);
  // Both buttons keep their places on every page, so the same two points serve the whole tour.
  const Vec2 next{c.right - 60, c.top + 47 + 327}, back{c.left + 60, c.top + 47 + 327};
  h.click(next, page);
  settle();
  EXPECT_EQ(desktop.tour_page, 1u);
  h.click(back, page);
  settle();
  EXPECT_EQ(desktop.tour_page, 0u);
  // Three steps reach the last page, from 0 to 3; only a fourth click ends the tour.
  for (int i = 0; i < 3; ++i) {
    h.click(next, page);
    settle();
  }
  EXPECT_EQ(desktop.tour_page, 3u);
  h.click(next, page);  // "Начать общение"
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_TRUE(desktop.session_state.settings.tour_seen);
  EXPECT_EQ(desktop.session_state.settings.last_version, "1.0.4");
  // Escape closes the notes and counts as seen.
  desktop.session_state.settings.last_version = "1.0.3";
  // The older version set just before makes the write visible: without it the value would be right
  // even if closing stored nothing.
  open_dialog(desktop, DialogKind::whats_new);
  settle();
  h.tap(ImGuiKey_Escape, page);
  settle();
  EXPECT_EQ(desktop.dialog, DialogKind::none);
  EXPECT_EQ(desktop.session_state.settings.last_version, "1.0.4");
}

}  // namespace
}  // namespace lumeko
