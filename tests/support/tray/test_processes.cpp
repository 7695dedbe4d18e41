#include "tests/support/tray/test_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace lumeko::testing {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

Child Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Child c;
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) return c;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]);
    return c;
  }
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& extra : env) {
      if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0)
        replaced = true;
    }
    if (!replaced) env_strings.push_back(entry);
  }
  for (const std::string& extra : env)
    env_strings.push_back(extra);
  std::vector<char*> args, envp;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env_strings)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(in[0]);
  if (pid < 0) {
    close(out[0]), close(in[1]);
    return c;
  }
  c.pid_ = pid;
  c.out_ = out[0];
  c.in_ = in[1];
  return c;
}

Child::~Child() {
  if (pid_ > 0) stop();
  release();
}

Child::Child(Child&& o) noexcept
    : pid_(o.pid_), out_(o.out_), in_(o.in_), buffer_(std::move(o.buffer_)) {
  o.pid_ = -1, o.out_ = -1, o.in_ = -1;
}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    if (pid_ > 0) stop();
    release();
    pid_ = o.pid_, out_ = o.out_, in_ = o.in_, buffer_ = std::move(o.buffer_);
    o.pid_ = -1, o.out_ = -1, o.in_ = -1;
  }
  return *this;
}

void Child::release() {
  if (out_ >= 0) close(out_);
  if (in_ >= 0) close(in_);
  out_ = in_ = -1;
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char buf[512];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      continue;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Child::wait_for(const std::string& prefix,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (auto line = read_line(std::chrono::milliseconds(remaining_ms(deadline)))) {
    if (line->rfind(prefix, 0) == 0) return line;
  }
  return std::nullopt;
}

void Child::write_line(const std::string& line) {
  if (in_ < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = write(in_, text.data(), text.size());
}

int Child::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return -1;
    usleep(5000);
  }
}

int Child::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = wait_exit(std::chrono::milliseconds(3000));
  if (status == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    status = wait_exit(std::chrono::milliseconds(3000));
  }
  return status;
}

std::optional<XServer> start_xvfb(int width, int height) {
  // Xvfb picks a free display number and writes it to the given descriptor,
  // which is the child's stdout here.
  XServer x;
  x.process = Child::start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                            std::to_string(width) + "x" + std::to_string(height) + "x24",
                            "-nolisten", "tcp"});
  auto number = x.process.read_line(std::chrono::milliseconds(10000));
  if (!number || number->empty()) return std::nullopt;
  x.display = ":" + *number;
  return x;
}

std::optional<Bus> start_bus() {
  Bus b;
  b.process = Child::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  auto address = b.process.read_line(std::chrono::milliseconds(10000));
  if (!address || address->empty()) return std::nullopt;
  b.address = *address;
  return b;
}

std::string support_program(const std::string& name) {
  return std::string(LUMEKO_TRAY_SUPPORT_DIR) + "/" + name;
}

}  // namespace lumeko::testing
