// Child processes and the running program: its file and id, in-memory files
// that can be sealed against change, and a program started from an open
// descriptor without being waited for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumeko::os {

// The running program's file (from /proc/self/exe); none when unknown.
std::optional<std::filesystem::path> program_file();
std::uint32_t process_id();

// A new anonymous in-memory file open for reading and writing that can be
// sealed; -1 on failure. Closed on exec.
int new_sealable_memory_file(const char* name);
// Rewinds the file and seals it: from now on nobody can write, grow or
// shrink it.
bool seal_memory_file(int fd);

// Runs the program held open by program_fd with the argument vector (the
// first is the name it sees) in the working folder, detached: the new process
// is not this one's child, and nothing of it is kept. False when it could not
// be started (the folder missing, the file not executable, ...).
bool start_detached(int program_fd, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_dir);

}  // namespace lumeko::os
