// Sealing and opening a 2000-character text for 1, 8 and 32 recipients, and
// our age layer against Debian's age program on the same 1 MiB input. Prints
// the time ratios at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "e2e/e2e.h"

// Times sealing and opening through the project's own functions, then the same 1 MiB job done by
// the age layer and by the age program as a child process. The rooms, the 1 MiB data and the
// scratch folder are function-local statics, built by the first caller and shared by later ones.
// RatioReporter notes the time of each reported run and prints the ratios in Finalize, after the
// runs. main deletes the scratch folder last, because the child processes read and write there.
extern char** environ;

namespace lumeko::e2e {
namespace {

namespace fs = std::filesystem;

// The vectors run in parallel: names[i], bundles[i] and members[i] belong to people[i].
struct Room {
  fs::path folder;
  std::vector<Identity> people;  // people[0] sends
  std::vector<std::string> names, bundles;
  std::vector<Member> members;
  std::string id;
};

// mkdtemp replaces the X characters inside templ itself, so it needs a writable buffer, and the
// finished path is read back from the same string.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string templ = (fs::temp_directory_path() / "lumeko-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return fs::path(templ);
  }();
  return dir;
}

// The library may enter a benchmark function several times while it looks for an iteration count,
// so a room is built once per size and kept. Inserting into a std::map leaves references to its
// elements valid, so a caller may hold its room while others are added.
Room& room_of(std::size_t size) {
  static std::map<std::size_t, Room> rooms;
  auto [it, fresh] = rooms.try_emplace(size);
  Room& room = it->second;
  if (!fresh) return room;
  room.folder = scratch() / ("room" + std::to_string(size));
  fs::create_directories(room.folder);
  os::KeyStore store{scratch() / ".lumeko"};
  for (std::size_t i = 0; i < size; ++i) {
    std::string name = "user" + std::to_string(i);
    room.people.push_back(*load_identity(room.folder / (name + ".keys"), name, store));
    room.names.push_back(name);
    room.bundles.push_back(room.people.back().bundle);
  }
  for (std::size_t i = 0; i < size; ++i)
    room.members.push_back(Member{.bundle = room.bundles[i], .name = room.names[i]});
  // Sizes 8 and 32 give "g:bench8" and "g:bench32"; size 1 is replaced on the next line.
  room.id = size == 2 ? "d:user0:user1" : "g:bench" + std::to_string(size);
  if (size == 1) room.id = "g:alone";
  // Runs only after the member list is complete, so that each person is given the whole room,
  // themselves included.
  for (Identity& person : room.people)
    pin_first_seen_keys(person, room.id, room.members);
  return room;
}

// Every seventh character is a space: 285 spaces and 1715 two-byte letters, so the 2000 characters
// are 3715 bytes in UTF-8.
std::string text_2000() {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += (i % 7 == 6) ? " " : "ж";
  return text;
}

void BM_Seal(benchmark::State& state) {
  Room& room = room_of(static_cast<std::size_t>(state.range(0)));
  // The sender is a copy, made with the text before the loop, so neither is part of the timing.
  std::optional<Identity> sender = room.people[0];
  std::string text = text_2000();
  for (auto _ : state) {
    auto out = seal_text(sender, room.members, room.id, 0, std::nullopt, text);
    if (!out) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Seal)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_Open(benchmark::State& state) {
  Room& room = room_of(static_cast<std::size_t>(state.range(0)));
  std::optional<Identity> sender = room.people[0];
  auto sealed = seal_text(sender, room.members, room.id, 0, std::nullopt, text_2000());
  // The last recipient tries every stanza before its own.
  const Identity& reader = room.people.back();
  // The room and channel repeat the values given to seal_text, and the name is that of people[0],
  // who sealed the text. In a room of one, the reader is the sender.
  nlohmann::json message = {{"text", *sealed}, {"name", "user0"}, {"room", room.id}, {"ch", 0}};
  for (auto _ : state) {
    auto text = unseal_text(reader, message);
    if (!text) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_Open)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- 1 MiB

struct MiB {
  age::Identity identity = age::generate_identity();
  Bytes plain = Bytes(1 << 20);
  Bytes sealed;
  fs::path key_file = scratch() / "age.key";
  fs::path plain_file = scratch() / "plain";
  fs::path sealed_file = scratch() / "sealed.age";
  // The members are initialised before this body runs, so the key and the buffer already exist.
  // Each file is written through a temporary stream that closes at the end of its statement, so
  // the data is flushed before a child process opens the file.
  MiB() {
    randombytes_buf(plain.data(), plain.size());
    age::Recipient r = age::recipient_of(identity);
    sealed = *age::encrypt(std::span(&r, 1), plain);
    std::ofstream(key_file) << std::string_view(age::identity_text(identity)) << "\n";
    std::ofstream(plain_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()),
               static_cast<std::streamsize>(plain.size()));
    std::ofstream(sealed_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()),
               static_cast<std::streamsize>(sealed.size()));
  }
  std::string recipient() const { return age::recipient_text(age::recipient_of(identity)); }
};

MiB& mib() {
  static MiB data;
  return data;
}

// Runs a program and waits for it to end. Gives its exit code, or -1 if it could not be started or
// was ended by a signal. posix_spawn does not search PATH, so args[0] must be a path. The
// arguments are taken by value because argv needs writable pointers, which stay valid until the
// return.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_OursEncrypt1MiB(benchmark::State& state) {
  age::Recipient r = age::recipient_of(mib().identity);
  for (auto _ : state)
    benchmark::DoNotOptimize(age::encrypt(std::span(&r, 1), mib().plain));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_OursEncrypt1MiB)->Unit(benchmark::kMillisecond);

void BM_OursDecrypt1MiB(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = 0;
    // The plaintext arrives in chunks; their sizes must add up to 1,048,576 bytes.
    age::decrypt(mib().identity, mib().sealed, [&](auto chunk) { total += chunk.size(); });
    if (total != mib().plain.size()) state.SkipWithError("short");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_OursDecrypt1MiB)->Unit(benchmark::kMillisecond);

// The age program, including its start-up: that is what a caller would pay.
void BM_AgeProgramEncrypt1MiB(benchmark::State& state) {
  fs::path out = scratch() / "out.age";
  for (auto _ : state) {
    // Makes each run create its output anew; on the first pass there is nothing to remove, which
    // is not an error.
    fs::remove(out);
    if (run({"/usr/bin/age", "-r", mib().recipient(), "-o", out.string(),
             mib().plain_file.string()}) != 0) {
      state.SkipWithError("age failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_AgeProgramEncrypt1MiB)->Unit(benchmark::kMillisecond);

void BM_AgeProgramDecrypt1MiB(benchmark::State& state) {
  fs::path out = scratch() / "out.plain";
  for (auto _ : state) {
    fs::remove(out);
    if (run({"/usr/bin/age", "-d", "-i", mib().key_file.string(), "-o", out.string(),
             mib().sealed_file.string()}) != 0) {
      state.SkipWithError("age failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_AgeProgramDecrypt1MiB)->Unit(benchmark::kMillisecond);

// The program's start-up alone (an empty input), to tell it from the work.
void BM_AgeProgramEncryptEmpty(benchmark::State& state) {
  fs::path empty = scratch() / "empty";
  // Opening the stream for writing is enough to create the file with zero length.
  std::ofstream{empty};
  fs::path out = scratch() / "empty.age";
  for (auto _ : state) {
    fs::remove(out);
    run({"/usr/bin/age", "-r", mib().recipient(), "-o", out.string(), empty.string()});
  }
}
BENCHMARK(BM_AgeProgramEncryptEmpty)->Unit(benchmark::kMillisecond);

void BM_AgeProgramDecryptEmpty(benchmark::State& state) {
  // Static, so the sealed empty input is made once even if the function is entered again with
  // another iteration count.
  static const fs::path sealed = [] {
    age::Recipient r = age::recipient_of(mib().identity);
    fs::path p = scratch() / "empty-sealed.age";
    Bytes bytes = *age::encrypt(std::span(&r, 1), {});
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  fs::path out = scratch() / "empty.plain";
  for (auto _ : state) {
    fs::remove(out);
    run({"/usr/bin/age", "-d", "-i", mib().key_file.string(), "-o", out.string(), sealed.string()});
  }
}
BENCHMARK(BM_AgeProgramDecryptEmpty)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // With --benchmark_repetitions the medians are compared.
    auto time = [&](std::string name) {
      auto median = times_.find(name + "_median");
      if (median != times_.end()) return median->second;
      auto plain = times_.find(name);
      return plain != times_.end() ? plain->second : 0.0;
    };
    auto ratio = [&](const char* ours, const char* theirs) {
      // A benchmark left out by a filter has time 0; its ratio is skipped, which also avoids
      // dividing by zero. With 12 ms for ours and 16 ms for theirs the line ends in 0.750, so
      // below 1 ours is faster.
      if (time(ours) == 0 || time(theirs) == 0) return;
      std::printf("%s / %s = %.3f\n", ours, theirs, time(ours) / time(theirs));
    };
    ratio("BM_OursEncrypt1MiB", "BM_AgeProgramEncrypt1MiB");
    ratio("BM_OursDecrypt1MiB", "BM_AgeProgramDecrypt1MiB");
    // The program's own start-up, for reading the two ratios above.
    std::printf("age start-up with an empty input: %.2f ms encrypting, %.2f ms decrypting\n",
                time("BM_AgeProgramEncryptEmpty"), time("BM_AgeProgramDecryptEmpty"));
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace
}  // namespace lumeko::e2e

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumeko::e2e::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Must follow the runs, and creates the folder first if no benchmark had asked for it.
  std::filesystem::remove_all(lumeko::e2e::scratch());
}
