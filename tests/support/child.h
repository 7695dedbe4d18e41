// A child process of a test, owned by one object. It ends with its owner, and
// it ends with the test process too: whatever way that process goes (a failed
// assertion, an exit from a library, a time-out kill), the child and everything
// it started die with it.
//
// How: each child leads a process group of its own and is killed by the kernel
// when the thread that started it ends (PR_SET_PDEATHSIG), and a small watcher
// process, started with the first child, kills every group still registered
// when the test process's end closes the watcher's pipe. Start children from a
// thread that lives as long as they do (the test's main thread).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumeko::testing_support {

// Where a child's stderr goes.
enum class ErrorOutput : unsigned char { inherit, discard, with_stdout };

class Child {
 public:
  // How long stop() waits after SIGTERM before it kills the group.
  static constexpr std::chrono::milliseconds kStopGrace{3000};

  Child() = default;
  // Starts argv[0] (a path) with the environment plus `env` ("NAME=value"); its
  // stdout is read through read_line(), and write_line() feeds its stdin. Its
  // stderr goes to the test's, to /dev/null or into its stdout. A child that
  // could not start is not running().
  static Child start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                     ErrorOutput errors = ErrorOutput::inherit);
  ~Child();
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const { return pid_ > 0; }
  // The child ended by itself and waits to be collected (by stop() or
  // wait_exit()); false for one not started or already collected.
  bool exited() const;
  pid_t pid() const { return pid_; }
  // The next line of output, or none when the timeout passed or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Lines until one starts with `prefix`; that one, or none once `timeout`
  // passed (also while other lines keep coming) or the output ended.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::milliseconds timeout);
  // The child closed its output and every line of it was read.
  bool output_ended() const { return out_ < 0 && buffer_.find('\n') == std::string::npos; }
  // All output until the child closes it or `timeout` passed.
  std::string read_all(std::chrono::milliseconds timeout);
  void write_line(const std::string& line);
  // Closes the child's stdin.
  void close_input();
  // Sends SIGTERM to the child's group and waits up to `grace`, then kills the
  // group; returns the exit status (128 + signal when a signal ended it), or -1.
  int stop(std::chrono::milliseconds grace = kStopGrace);
  // Waits for the child to end by itself; -1 on timeout. What it left running
  // in its group is killed.
  int wait_exit(std::chrono::milliseconds timeout);

 private:
  void release();
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string buffer_;
};

// Runs a program to its end (at most `timeout`, then it is killed) and returns
// its exit status and its stdout (stderr is dropped). The status is -1 when it
// did not end in time.
struct RunResult {
  int status = -1;
  std::string output;
};
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));

// Runs a command line of the test's own (fixed texts, no outside input) with
// /bin/sh on the display, bounded like run(); its output without the trailing
// blanks. The display goes in through the environment, so the line may start
// with a shell keyword.
std::string display_shell(const std::string& display, const std::string& command);

struct XServer {
  Child process;
  std::string display;  // ":N"
};
// A private Xvfb server on a display number it chooses itself.
std::optional<XServer> start_xvfb(int width = 1024, int height = 768);

struct Bus {
  Child process;
  std::string address;
};
// A private D-Bus session bus.
std::optional<Bus> start_bus();

// The children of `parent` named `name` (the kernel's command name) that have
// not ended, from /proc. A process that ends while it is read is left out.
std::vector<pid_t> child_processes_named(pid_t parent, const std::string& name);

}  // namespace lumeko::testing_support
