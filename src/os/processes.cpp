/*
 * Reads process facts out of a /proc-shaped folder, through small helpers that turn a failure into
 * an empty result. The listing walks the numbered folders, takes the executable link and the
 * command line of each, and sorts what is left by id. The start time is worked out separately,
 * from the process's own stat text and the system-wide one, by two parsers that touch no files.
 * Nothing is cached between calls, so a process may end between any two reads.
 */
#include "os/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "os/fd.h"

namespace lumeko::os {

namespace {

namespace fs = std::filesystem;

// The command line of a Windows path holds at most 32,767 UTF-16 units, each
// at most 3 bytes of UTF-8.
constexpr std::size_t max_cmdline_bytes = 3 * 32768 + 4096;
constexpr std::size_t max_stat_bytes = 8192;

// A small file of /proc, read whole up to a limit; none when it cannot be
// opened (the process ended or is not ours to read).
std::optional<std::string> read_small(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  UniqueFd owner(fd);
  std::string out;
  char buffer[4096];
  // The last read may overshoot the limit by up to 4095 bytes; the resize after the loop cuts that
  // off, so longer files come back truncated without a sign.
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

// readlink cuts a long target without saying so, so a result that fills the buffer counts as
// possibly cut and is read again at twice the size, from 4096 up to 65536 bytes. A failure or a
// still longer target gives an empty string.
std::string read_link(const fs::path& path) {
  std::string out(4096, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), out.data(), out.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < out.size()) {
      out.resize(static_cast<std::size_t>(n));
      return out;
    }
    if (out.size() >= 65536) return {};
    out.resize(out.size() * 2);
  }
}

// The whole text must be the number: "12a", an empty text and a value too large for T give none.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> pid_of(std::string_view name) {
  if (name.empty() || name.size() > 10) return std::nullopt;
  for (char c : name)
    if (c < '0' || c > '9') return std::nullopt;
  auto pid = parse_number<std::uint64_t>(name);
  // Ten digits can exceed 32 bits: 9999999999 parses as 64 bits and is refused here.
  if (!pid || *pid == 0 || *pid > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*pid);
}

// argv[1] of a NUL-separated command line; empty when it is missing or cut.
std::string first_argument(std::string_view cmdline) {
  const std::size_t end0 = cmdline.find('\0');
  if (end0 == std::string_view::npos) return {};
  const std::string_view rest = cmdline.substr(end0 + 1);
  const std::size_t end1 = rest.find('\0');
  if (end1 == std::string_view::npos) return {};
  return std::string(rest.substr(0, end1));
}

}  // namespace

std::vector<ProcessEntry> list_processes(const ProcFolder& proc) {
  std::vector<ProcessEntry> out;
  DIR* dir = ::opendir(proc.root.c_str());
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    const auto pid = pid_of(entry->d_name);
    if (!pid) continue;
    const fs::path folder = proc.root / entry->d_name;
    ProcessEntry p;
    p.pid = *pid;
    p.exe = read_link(folder / "exe");
    // A kernel thread has an empty command line; one that ended has none.
    auto cmdline = read_small(folder / "cmdline", max_cmdline_bytes);
    if (!cmdline) continue;
    p.first_arg = first_argument(*cmdline);
    // Either fact is enough to keep a process, so one whose executable link cannot be read still
    // appears through its argument.
    if (p.exe.empty() && p.first_arg.empty()) continue;
    out.push_back(std::move(p));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return out;
}

std::optional<std::uint64_t> parse_start_ticks(std::string_view stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After ")": field 3 (state) onwards; the start time is field 22.
  std::string_view rest = stat.substr(close + 1);
  // In "7 (a b) S 1 ..." counting resumes after the bracket, so the first token, "S", becomes
  // field 3.
  int field = 2;
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ')
      rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t end = std::min(rest.find(' '), rest.size());
    ++field;
    std::string_view token = rest.substr(0, end);
    if (field == 22) {
      while (!token.empty() && token.back() == '\n')
        token.remove_suffix(1);
      return parse_number<std::uint64_t>(token);
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_boot_time(std::string_view proc_stat) {
  std::size_t at = 0;
  while (at < proc_stat.size()) {
    std::size_t end = proc_stat.find('\n', at);
    if (end == std::string_view::npos) end = proc_stat.size();
    const std::string_view line = proc_stat.substr(at, end - at);
    if (line.starts_with("btime ")) return parse_number<std::int64_t>(line.substr(6));
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::int64_t> process_start_time(std::uint32_t pid, const ProcFolder& proc) {
  const auto stat = read_small(proc.root / std::to_string(pid) / "stat", max_stat_bytes);
  if (!stat) return std::nullopt;
  const auto ticks = parse_start_ticks(*stat);
  // The interrupt counters ahead of "btime" can run long, hence the much larger limit.
  const auto boot_stat = read_small(proc.root / "stat", 1 << 20);
  if (!ticks || !boot_stat) return std::nullopt;
  const auto boot = parse_boot_time(*boot_stat);
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (!boot || per_second <= 0) return std::nullopt;
  // With a boot time of 1000, 250 ticks at 100 per second give 1000 + 2 = 1002; the part second is
  // dropped.
  return *boot + static_cast<std::int64_t>(*ticks / static_cast<std::uint64_t>(per_second));
}

fs::path process_file_path(std::uint32_t pid, std::string_view path, const ProcFolder& proc) {
  const fs::path p(path);
  if (p.is_absolute()) return p;
  return proc.root / std::to_string(pid) / "cwd" / p;
}

std::string_view final_component(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace lumeko::os
