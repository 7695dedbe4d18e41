// Child processes joined to this one by pipes: started from an argument vector
// with posix_spawn (never a shell), standard input a pipe or /dev/null,
// standard output a pipe, standard error /dev/null. The owner kills and reaps
// the child when it is dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumeko::os {

struct SpawnRequest {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // after the program's own name
  bool input_pipe = false;             // false: standard input is /dev/null
  int nice_increment = 0;              // added to the child's scheduling niceness
};

class ChildProcess {
 public:
  ChildProcess() = default;
  // A child that could not be started is not running(); error() tells why.
  static ChildProcess start(const SpawnRequest& request);
  ~ChildProcess();
  ChildProcess(ChildProcess&& o) noexcept;
  ChildProcess& operator=(ChildProcess&& o) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }
  // The pipe ends; the caller owns what it takes (-1 when there is none).
  int take_input();
  int take_output();
  // The exit status once the child has ended (128 + signal for a signal),
  // none while it runs. Reaps it.
  std::optional<int> try_wait();
  // Waits up to `limit` for the child to end by itself.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // SIGKILL, then waits for it; errors are ignored.
  void kill_and_wait();

 private:
  void release();
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::optional<int> status_;
  std::string error_;
};

}  // namespace lumeko::os
