// The running processes, read from /proc: for each its id, the path of its
// executable and its first argument (a Windows program under a compatibility
// layer shows its ".exe" path there), and on request its start time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeko::os {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string exe;        // target of /proc/PID/exe; empty when it cannot be read
  std::string first_arg;  // argv[1]; empty when there is none
};

// The folder the process list is read from: "/proc" outside tests.
struct ProcFolder {
  std::filesystem::path root = "/proc";
};

// Every process whose entry could be read, in ascending id order. Processes
// that end while they are read are left out.
std::vector<ProcessEntry> list_processes(const ProcFolder& proc = {});

// When the process started, in whole seconds since 1970-01-01 (UTC); none
// when it has ended or its entry cannot be parsed.
std::optional<std::int64_t> process_start_time(std::uint32_t pid, const ProcFolder& proc = {});

// The file a path names inside the process's view: a relative first argument
// is taken from the process's working folder.
std::filesystem::path process_file_path(std::uint32_t pid, std::string_view path,
                                        const ProcFolder& proc = {});

// The last component of a path, after the last "/" or "\".
std::string_view final_component(std::string_view path);

// The start time from the text of /proc/PID/stat (field 22, clock ticks since
// boot) and the boot time from /proc/stat ("btime"). The command name in the
// second field may hold blanks and brackets, so fields are counted after the
// last ")".
std::optional<std::uint64_t> parse_start_ticks(std::string_view stat);
std::optional<std::int64_t> parse_boot_time(std::string_view proc_stat);

}  // namespace lumeko::os
