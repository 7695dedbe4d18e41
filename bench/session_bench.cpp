// Applying sealed "chat" messages of an eight-member group through the
// per-frame dispatch. Run by hand: build/main/bench/session_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "records/json.h"
#include "session/session.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// Group derives ann's identity path from this text and Session passes it to start_session(), so
// both must use the same value. The session's connection is made of queues, and nothing here
// connects to the address.
inline constexpr std::string_view endpoint = "127.0.0.1:1#bench";

// Eight members with real keys in a temporary folder: ann is the reader, and bob, at index 1,
// seals the texts.
struct Group {
  Group() {
    std::string templ = (fs::temp_directory_path() / "lumeko-bench-XXXXXX").string();
    // mkdtemp() replaces the X characters in place, so `templ` holds the real folder name
    // afterwards.
    if (mkdtemp(templ.data())) root = templ;
    fs::create_directories(root / "home");
    store = os::key_store(os::UserFolders{.home = root / "home", .local_app_data = {}});
    const std::vector<std::string> names = {"ann", "bob", "cid", "dan", "eve", "fay", "gus", "hal"};
    fs::create_directories(root / "data");
    for (const auto& name : names) {
      // The reader's identity is the one its session loads.
      const auto path = name == "ann"
                            ? e2e::identity_path(root / "data" / settings_file_name(endpoint, name))
                            : root / "data" / (name + ".keys");
      auto id = e2e::load_identity(path, name, store);
      Member m;
      m.name = name;
      m.bundle = id->bundle;
      m.online = true;
      members.push_back(m);
      // Pushed in step with `members`, so an index means the same person in both lists.
      identities.push_back(std::move(*id));
    }
    // Texts sealed by bob for everyone, once he has pinned their keys.
    (void)e2e::pin_first_seen_keys(identities[1], "g:bench", members);
    for (int i = 0; i < 64; ++i) {
      auto sealed = e2e::seal_text(identities[1], members, "g:bench", 0, std::nullopt,
                                   "Сообщение номер " + std::to_string(i) + " для всей группы");
      if (!sealed) std::abort();
      texts.push_back(*sealed);
    }
  }
  ~Group() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root, ec);
  }
  fs::path root;
  os::KeyStore store;
  std::vector<Member> members;
  std::vector<e2e::Identity> identities;
  std::vector<std::string> texts;
};

Group& group() {
  // Built on first use and shared by the benchmarks, so keys and sealed texts are made once. Its
  // folder is removed at normal exit; std::abort() would leave it behind.
  static Group g;
  return g;
}

// A session for ann with queues in place of the network: `feed` supplies what the server would
// send, and `sent` holds the other end of the outgoing queue.
struct Session {
  explicit Session(Group& g) {
    // 65536 places are enough for the member list and 10,000 chats at once. push() ignores a
    // refused item, and a lost chat would keep the dispatch loop from reaching its count.
    auto [out_sender, out_receiver] = make_queue<WireItem>(1 << 16);
    auto [in_sender, in_receiver] = make_queue<WireItem>(1 << 16);
    sent = std::move(out_receiver);
    feed = std::move(in_sender);
    SessionSetup setup;
    setup.user_name = "ann";
    setup.endpoint = std::string(endpoint);
    setup.connection.outgoing = std::move(out_sender);
    setup.connection.incoming = std::move(in_receiver);
    setup.data_dir = g.root / "data";
    setup.key_store = g.store;
    state = start_session(std::move(setup));
    nlohmann::json list = nlohmann::json::array();
    for (const Member& m : g.members)
      list.push_back({{"name", m.name},
                      {"bundle", m.bundle},
                      {"id", 0},
                      {"online", true},
                      {"host", false},
                      {"voice", false},
                      {"muted", false}});
    push(json::write({{"t", "members"},
                      {"room", "g:bench"},
                      {"name", "bench"},
                      {"list", list},
                      {"channels", {"general"}}}));
    // Applies the member list now, so the room and its members' bundles are delivered before the
    // first chat.
    poll_server_messages(state, std::nullopt);
  }
  void push(std::string text) {
    WireItem item = std::move(text);
    (void)feed.try_send(item);
  }
  WireReceiver sent;
  WireSender feed;
  SessionState state;
};

// Ids and sequence numbers differ for each message, while the sealed texts repeat: with 64 texts,
// message 64 has id "m64", sequence number 65 and text 0 again.
std::vector<std::string> chat_texts(Group& g, int count) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    out.push_back(json::write({{"t", "chat"},
                               {"room", "g:bench"},
                               {"name", "bob"},
                               {"mid", "m" + std::to_string(i)},
                               {"seq", i + 1},
                               {"ch", 0},
                               {"text", g.texts[static_cast<std::size_t>(i) % g.texts.size()]},
                               {"time", 1700000000000 + i}}));
  return out;
}

// The last message was opened and verified: the run measured real work.
bool opened(const SessionState& state) {
  const ChatTarget* key = find_room_key(state, "g:bench");
  if (!key) return false;
  const Room& room = state.rooms.at(*key);
  return room.last_post && room.last_post->sealed;
}

// 10,000 messages fed in frames of at most 512.
void BM_Dispatch10000SealedChats(benchmark::State& bench) {
  Group& g = group();
  const auto texts = chat_texts(g, 10000);
  for (auto _ : bench) {
    bench.PauseTiming();
    // A fresh session for each iteration, so no message has been applied before. Building it and
    // filling its queue are not timed.
    Session s(g);
    for (const auto& t : texts)
      s.push(t);
    bench.ResumeTiming();
    std::size_t applied = 0;
    // One call is one frame, so 10,000 messages take at least 20: 19 full ones make 9,728, and 272
    // remain.
    while (applied < texts.size())
      applied += poll_server_messages(s.state, std::nullopt);
    benchmark::DoNotOptimize(applied);
    bench.PauseTiming();
    if (!opened(s.state)) std::abort();
    // The session is destroyed at the end of the iteration, after timing resumes. Clearing the
    // rooms here keeps the cost of freeing their posts out of the result.
    s.state.rooms.clear();
    bench.ResumeTiming();
  }
  bench.SetItemsProcessed(bench.iterations() * 10000);
}
BENCHMARK(BM_Dispatch10000SealedChats)->Unit(benchmark::kMillisecond);

// Frames of the given 512 messages, one frame an iteration.
void run_frames(benchmark::State& bench, const std::vector<std::string>& texts, bool sealed) {
  Session s(group());
  for (auto _ : bench) {
    bench.PauseTiming();
    for (const auto& t : texts)
      s.push(t);
    bench.ResumeTiming();
    // A single call per iteration, so `texts` must fit into one frame or the rest would pile up in
    // the queue.
    benchmark::DoNotOptimize(poll_server_messages(s.state, std::nullopt));
  }
  // Plain chats skip this check because their posts are not sealed.
  if (sealed && !opened(s.state)) std::abort();
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(texts.size()));
}

// One full frame of 512 sealed messages.
void BM_FrameOf512SealedChats(benchmark::State& bench) {
  run_frames(bench, chat_texts(group(), 512), true);
}
BENCHMARK(BM_FrameOf512SealedChats)->Unit(benchmark::kMillisecond);

// The same frame with plain texts: what the dispatch costs besides opening.
void BM_FrameOf512PlainChats(benchmark::State& bench) {
  auto texts = chat_texts(group(), 512);
  // Only the text is replaced; ids, sequence numbers and the other fields stay as in the sealed
  // run, so the two results can be compared.
  for (auto& t : texts) {
    auto value = json::parse(t);
    (*value)["text"] = "Сообщение для всей группы";
    t = json::write(*value);
  }
  run_frames(bench, texts, false);
}
BENCHMARK(BM_FrameOf512PlainChats)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumeko

BENCHMARK_MAIN();
