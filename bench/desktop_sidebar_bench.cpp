// CPU time of one frame of the sidebar (backdrop, rail, list panel, chat list
// and profile card; input, layout and painting into the toolkit's draw lists,
// no GL driver) with 10 and with 1,000 direct chats: the chat list builds only
// the rows in view, so both should cost about the same.
// Run by hand:  bench/desktop_sidebar_bench
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>

#include "desktop/desktop.h"
#include "desktop/sidebar/sidebar.h"
#include "gui/paint.h"
#include "tests/support/session_fixture.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using testing_support::member_value;
using testing_support::members_message;

constexpr Vec2 kWindow{1136, 754};

void BM_SidebarFrame(benchmark::State& state) {
  GuiContext ctx;
  install_fonts(ctx);
  testing_support::TempFolder folder;
  testing_support::TestClient client("anna", folder);
  const auto rooms = static_cast<int>(state.range(0));
  for (int i = 0; i < rooms; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "friend%04d", i);
    client.apply(members_message(direct_room_id("anna", name), name,
                                 {member_value("anna"), member_value(name, {}, i % 3 == 0)}));
  }
  DesktopState desktop = new_desktop_state(std::move(client.state));
  // A still backdrop, as on an idle desktop.
  desktop.session_state.settings.theme.animation = false;
  double time = 1;
  std::size_t rows = 0;
  auto frame = [&] {
    FrameInput input;
    time += 1.0;
    input.time = time;
    input.screen_size = kWindow;
    begin_frame(ctx, input);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kWindow.x, kWindow.y));
    ImGui::Begin("lumeko-root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings);
    apply_desktop_theme(desktop, ctx);
    rows = sidebar(desktop, ctx, {0, 37, kWindow.x, kWindow.y}).rows_built;
    ImGui::End();
    (void)end_frame(ctx);
  };
  for (int i = 0; i < 10; ++i)
    frame();
  for (auto _ : state)
    frame();
  state.counters["rooms"] = double(desktop.session_state.rooms.size());
  state.counters["rows_built"] = double(rows);
}
BENCHMARK(BM_SidebarFrame)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
