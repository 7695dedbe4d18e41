// Game detection's reading of /proc on any contents: a process folder made
// from the input (its command line and stat text, and the system's stat
// text), listed and timed as the game detection reads the real one.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/processes.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(text.data(), std::streamsize(text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  const std::string cmdline(in.text(in.bytes((std::size_t{in.byte()} << 2) | (in.byte() & 3))));
  const std::string stat(in.text(in.bytes(in.byte() * 2)));
  const std::string system_stat(in.rest_text());
  (void)os::parse_start_ticks(stat);
  (void)os::parse_boot_time(system_stat);
  (void)os::final_component(cmdline);
  // One folder for the whole run, rewritten for each input, removed at exit.
  struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("lumeko-proc-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path / "4242"); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  const std::filesystem::path& root = folder.path;
  write_file(root / "4242" / "cmdline", cmdline);
  write_file(root / "4242" / "stat", stat);
  write_file(root / "stat", system_stat);
  const os::ProcFolder proc{root};
  for (const os::ProcessEntry& p : os::list_processes(proc)) {
    if (p.pid != 4242) __builtin_trap();
    (void)os::process_file_path(p.pid, p.first_arg, proc);
  }
  (void)os::process_start_time(4242, proc);
  return 0;
}
