// The session's per-frame application of server messages on any input: one
// message a line, applied in order to a fresh signed-in session, then the
// timed rules. The session's requests go to a queue nobody reads; when it is
// full, sending fails, as on a stalled connection.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "records/json.h"
#include "session/session.h"
#include "tests/support/fake_audio.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// The process's own folder for the account files, removed at its end.
struct Folder {
  Folder() {
    std::string templ = (fs::temp_directory_path() / "lumeko-fuzz-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) root = templ;
    fs::create_directories(root / "home");
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

SessionState fresh_session(const Folder& folder, WireSender out, WireReceiver in) {
  SessionSetup setup;
  setup.user_name = "ann";
  setup.endpoint =
      "127.0.0.1:47821#00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  setup.connection.outgoing = std::move(out);
  setup.connection.incoming = std::move(in);
  setup.data_dir = folder.root / "data";
  setup.key_store =
      os::key_store(os::UserFolders{.home = folder.root / "home", .local_app_data = {}});
  setup.audio = std::make_unique<testing_support::FakeAudioEngine>();
  const Instant start = Instant{} + std::chrono::hours(1);
  setup.clock = [start] { return start; };
  return start_session(std::move(setup));
}

}  // namespace
}  // namespace lumeko

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  static const Folder folder;
  auto [out_sender, out_receiver] = make_queue<WireItem>(queue_slots);
  auto [in_sender, in_receiver] = make_queue<WireItem>(queue_slots);
  SessionState state = fresh_session(folder, std::move(out_sender), std::move(in_receiver));
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    Result<nlohmann::json> message = json::parse(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (message) apply_server_message(state, std::move(*message), std::nullopt);
  }
  run_timed_rules(state);
  return 0;
}
