// Child processes for the X tests: a private Xvfb server, a private D-Bus bus and
// the test tray host and notification service, each ended by its own owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumeko::testing {

class Child {
 public:
  Child() = default;
  // Starts argv[0] (a path) with the environment plus `env` ("NAME=value"); its
  // stdout is read through read_line(), and write_line() feeds its stdin.
  static Child start(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});
  ~Child();
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The next line of output, or none when the timeout passed or the output ended.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Lines until one starts with `prefix`; that one, or none.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::milliseconds timeout);
  void write_line(const std::string& line);
  // Sends SIGTERM and waits; returns the exit status (or -1).
  int stop();
  // Waits for the child to end by itself; -1 on timeout.
  int wait_exit(std::chrono::milliseconds timeout);

 private:
  void release();
  pid_t pid_ = -1;
  int out_ = -1, in_ = -1;
  std::string buffer_;
};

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
std::optional<Bus> start_bus();

// Path of a program built beside the tests.
std::string support_program(const std::string& name);

}  // namespace lumeko::testing
