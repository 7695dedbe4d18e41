// The update download's kept files on any contents: a partial or installer
// file of the input's bytes checked against a size and digest (as a resumed
// download checks what an earlier run left), and the partial files' names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "os/fd.h"
#include "tests/fuzz/fuzz_input.h"
#include "updater/release.h"
#include "updater/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumeko;
  fuzz::Input in(data, size);
  const std::string name(in.text(in.bytes(in.byte() % 96)));
  if (is_partial_file_name(name) && partial_file_name(name.substr(7, 64)) != name) __builtin_trap();
  const std::string digest(in.text(in.bytes(64)));
  const std::uint64_t declared = in.byte() * 97u;
  const auto bytes = in.rest();
  struct Folder {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("lumeko-update-fuzz-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  const auto file = folder.path / "kept.part";
  {
    os::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0 || ::write(fd.get(), bytes.data(), bytes.size()) != ssize_t(bytes.size()))
      return 0;
  }
  for (const std::uint64_t want : {declared, std::uint64_t(bytes.size())}) {
    const auto checked = read_update_file(file, want, digest);
    if (const bool* ok = std::get_if<bool>(&checked); ok && *ok && want != bytes.size())
      __builtin_trap();  // a file of another length never passes
  }
  return 0;
}
