// The signed-in desktop at rest, beside the sign-in screen:
// - CPU time of one idle frame of our code (input, layout, painting into the
//   toolkit's draw lists; no GL driver), the desktop with 40 chats against the
//   sign-in card;
// - resident memory of the real program after 60 s idle, signed in (against a
//   local test server) and signed out.
// Run by hand:  bench/desktop_bench
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/bench_support.h"
#include "desktop/desktop.h"
#include "gui/paint.h"
#include "lumeko_build/endpoint.h"
#include "net/network.h"
#include "os/data_dir.h"
#include "records/encoding.h"
#include "shell/login_screen.h"
#include "shell/saved_signin.h"
#include "tests/support/session_fixture.h"
#include "tests/support/tray/test_processes.h"
#include "tests/support/updater_fake_services.h"
#include "tests/unit/shell_fake_services.h"
#include "ui/ui.h"

namespace lumeko {
namespace {

using bench::BenchScreen;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::member_value;
using testing_support::members_message;

constexpr Vec2 kWindow{1136, 754};

// One frame the way the program runs it: the full-window panel, then the page.
void frame(GuiContext& ctx, double& time, const std::function<void()>& page) {
  FrameInput input;
  time += 1.0;  // an idle redraw: nothing moves, nothing was typed
  input.time = time;
  input.screen_size = kWindow;
  begin_frame(ctx, input);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(kWindow.x, kWindow.y));
  ImGui::Begin("lumeko-root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                   ImGuiWindowFlags_NoSavedSettings);
  page();
  ImGui::End();
  (void)end_frame(ctx);
}

void BM_IdleDesktopFrame(benchmark::State& state) {
  GuiContext ctx;
  install_fonts(ctx);
  testing_support::TempFolder folder;
  testing_support::TestClient client("anna", folder);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "friend" + std::to_string(i);
    client.push(members_message(direct_room_id("anna", name), name,
                                {member_value("anna"), member_value(name)}));
  }
  DesktopState desktop = new_desktop_state(std::move(client.state));
  double time = 1;
  auto page = [&] {
    apply_desktop_theme(desktop, ctx);
    fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
    (void)desktop_entry(desktop, ctx, {0, 37, kWindow.x, kWindow.y});
  };
  for (int i = 0; i < 10; ++i)
    frame(ctx, time, page);
  for (auto _ : state)
    frame(ctx, time, page);
}
BENCHMARK(BM_IdleDesktopFrame)->Unit(benchmark::kMicrosecond);

void BM_IdleSignInFrame(benchmark::State& state) {
  GuiContext ctx;
  install_fonts(ctx);
  AppState app;
  app.login.endpoint_text = test::kGoodEndpoint;
  app.login_effect = Theme{};
  app.login_effect->animation = false;  // a still backdrop, as an idle desktop is
  app.started = Clock::now() - 10s;
  BenchScreen screen(true);  // with a tray
  double time = 1;
  auto page = [&] {
    set_ui_colors(*app.login_effect);
    apply_theme_style(ctx, false);
    fill_rect(window_painter(ctx), {0, 0, kWindow.x, kWindow.y}, 0, sidebar_color());
    login_screen(ctx, app, screen, std::nullopt, false);
  };
  for (int i = 0; i < 10; ++i)
    frame(ctx, time, page);
  for (auto _ : state)
    frame(ctx, time, page);
}
BENCHMARK(BM_IdleSignInFrame)->Unit(benchmark::kMicrosecond);

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// arg 1: signed in through a saved sign-in whose device key the server knows;
// arg 0: the sign-in card.
void BM_ResidentMemoryAfter60sIdle(benchmark::State& state) {
  const bool signed_in = state.range(0) == 1;
  auto x = lumeko::testing::start_xvfb(1600, 1000);
  if (!x) {
    state.SkipWithError("no Xvfb");
    return;
  }
  std::string templ = (fs::temp_directory_path() / "lumeko-desktop-bench-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return;
  const fs::path root = templ, server_state = root / "server";
  fs::create_directories(server_state);
  fs::copy_file(fs::path(LUMEKO_E2E_STATE) / "server.key", server_state / "server.key");
  std::ofstream(root / "seed.json") << R"([{"name": "anna", "password": "anna-password"}])";
  // The device key of the saved sign-in, known to the server.
  DeviceKey secret{};
  randombytes_buf(secret.data(), secret.size());
  std::array<std::uint8_t, 32> device{};
  crypto_scalarmult_base(device.data(), secret.data());
  std::ofstream(server_state / "devices.json") << R"({"anna": [")" << to_hex(device) << "\"]}";
  fs::permissions(server_state / "devices.json", fs::perms::owner_read | fs::perms::owner_write);
  os::UserFolders folders{.home = root, .local_app_data = root};
  (void)os::make_private_dirs(os::data_dir(folders));
  const std::string endpoint(kDefaultEndpoint);
  if (auto key = parse_endpoint(endpoint); key && signed_in) {
    (void)save_saved_signin(folders, key->server_key, "anna", secret);
    write_rules_marker(folders, endpoint, "anna");
  }
  testing::Child server =
      testing::Child::start({LUMEKO_TEST_SERVER, "--listen", "127.0.0.1:47931", "--state",
                             server_state.string(), "--seed", (root / "seed.json").string()});
  if (!server.wait_for("endpoint ", 10s)) {
    state.SkipWithError("no test server");
    return;
  }
  long kib = 0;
  for (auto _ : state) {
    testing::Child app = testing::Child::start(
        {LUMEKO_E2E_PROGRAM},
        {"DISPLAY=" + x->display, "LOCALAPPDATA=" + root.string(), "HOME=" + root.string()});
    std::this_thread::sleep_for(60s);
    kib = resident_kib(app.pid());
    app.stop();
  }
  // Only a started desktop writes the sign-in look.
  const bool desktop_started = fs::exists(os::data_dir(folders) / "login-effect.json");
  server.stop();
  x->process.stop();
  fs::remove_all(root);
  if (desktop_started != signed_in) state.SkipWithError("not in the state measured");
  state.counters["rss_MiB"] = double(kib) / 1024.0;
}
BENCHMARK(BM_ResidentMemoryAfter60sIdle)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
