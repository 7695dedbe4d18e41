// The message list's CPU cost of one frame (the toolkit's frame included, no
// GL driver): a room of 100, 1,000 and 10,000 posts of every kind (texts,
// replies, reactions, stickers, files, voice notes, long Cyrillic and emoji
// texts) resting at its end, and scrolling by the wheel every frame. The row
// cache is filled before timing; the counters show that no frame lays a post
// out again for the cache, and how many rows were painted.
// Run by hand: build/bench/desktop_conversation_messages_bench
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "desktop/conversation/messages.h"
#include "desktop/desktop.h"
#include "desktop/dialogs/dialogs.h"
#include "emoji/emoji.h"
#include "session/session.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using testing_support::member_value;
using testing_support::members_message;
using testing_support::TempFolder;
using testing_support::TestClient;

constexpr Vec2 kWindow{1136, 754};

std::string sticker_key() {
  for (const EmojiRecord& r : category_records(emoji_catalog(), 11))
    if (r.key.size() == 4) return std::string(r.key);
  return {};
}

void fill_room(Room& room, int n) {
  const std::string sticker = sticker_key();
  const std::string long_text =
      "Длинное сообщение на русском языке, которое переносится на несколько строк, с эмодзи "
      "😀🎉👍 и ещё немного текста, чтобы строк было побольше. Съешь же ещё этих мягких "
      "французских булок да выпей чаю.";
  for (int i = 0; i < n; ++i) {
    Post p;
    p.mid = "m" + std::to_string(i);
    p.seq = i + 1;
    p.time = 1700000000000 + std::int64_t(i) * 60000;
    p.name = i % 3 ? "bob" : "anna";
    switch (i % 8) {
      case 0:
        p.text = "Привет, как дела? 🙂";
        break;
      case 1:
        p.text = long_text;
        break;
      case 2:
        p.text = "Ответ на это";
        p.reply = Quote{"m0", "anna", "Привет, как дела?"};
        break;
      case 3:
        p.text = "С реакциями";
        p.reactions = {{"👍", {"anna", "bob"}}, {"😂", {"bob"}}, {"🔥", {"anna"}}};
        break;
      case 4:
        p.text = sticker;
        break;
      case 5:
        p.text = "Документ.pdf";
        p.file = FileInfo{"f" + std::to_string(i), "Документ.pdf", 123456};
        break;
      case 6:
        p.text = "Голосовое сообщение.wav";
        p.file = FileInfo{"v" + std::to_string(i), "Голосовое сообщение.wav", 48000};
        p.voice_ms = 4200;
        break;
      case 7:
        p.text = "😀😀😀";
        break;
    }
    room.page.push_back(std::move(p));
  }
}

struct ListFixture {
  explicit ListFixture(int posts) : client("anna", folder) {
    install_fonts(ctx);
    desktop = new_desktop_state(std::move(client.state));
    client.push(members_message("d:anna:bob", "bob", {member_value("anna"), member_value("bob")}));
    poll_server_messages(desktop.session_state, std::nullopt);
    chat = *find_room_key(desktop.session_state, "d:anna:bob");
    open_chat(desktop, chat);
    Room& room = *find_room(desktop.session_state, chat);
    room.history_pending = false;
    fill_room(room, posts);
  }
  RowPassStats frame(bool scroll) {
    FrameInput input;
    time += 1.0 / 60;
    input.time = time;
    input.screen_size = kWindow;
    if (scroll) {
      InputEvent move;
      move.pos = {700, 400};
      input.events.push_back(move);
      InputEvent wheel;
      wheel.kind = InputEvent::Kind::Wheel;
      wheel.pos = {0, down ? -1.0f : 1.0f};
      input.events.push_back(wheel);
      if (++steps % 400 == 0) down = !down;
    }
    begin_frame(ctx, input);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWindow.x, kWindow.y));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    apply_desktop_theme(desktop, ctx);
    const RowPassStats s =
        message_area_pass(desktop, ctx, {341, 37, kWindow.x, kWindow.y}, chat, 101, kWindow.y);
    ImGui::End();
    (void)end_frame(ctx);
    return s;
  }
  GuiContext ctx;
  TempFolder folder;
  TestClient client;
  DesktopState desktop;
  ChatTarget chat;
  double time = 1;
  int steps = 0;
  bool down = false;
};

void run(benchmark::State& state, bool scroll) {
  ListFixture f(int(state.range(0)));
  for (int i = 0; i < 5; ++i)
    f.frame(false);  // the cache fills, the list settles at its end
  // One sweep of the scrolled range first, so that the font atlas already
  // holds every glyph and size the rows show (it grows once per new glyph).
  if (scroll)
    for (int i = 0; i < 800; ++i)
      f.frame(true);
  RowPassStats total;
  std::size_t frames = 0;
  for (auto _ : state) {
    const RowPassStats s = f.frame(scroll);
    total.cache_layouts += s.cache_layouts;
    total.painted += s.painted;
    ++frames;
  }
  state.counters["cache_layouts"] = double(total.cache_layouts);
  state.counters["rows_painted"] = double(total.painted) / double(std::max<std::size_t>(frames, 1));
}

void BM_MessageListFrameAtEnd(benchmark::State& state) {
  run(state, false);
}
void BM_MessageListFrameScrolling(benchmark::State& state) {
  run(state, true);
}
BENCHMARK(BM_MessageListFrameAtEnd)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageListFrameScrolling)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
