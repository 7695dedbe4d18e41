#include "tests/support/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace lumeko::testing_support {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// [SECTION] the watcher of the test's process groups

// One message to the watcher; a pipe writes it whole (far below PIPE_BUF).
struct GroupNotice {
  std::int32_t op;
  std::int32_t group;
};
constexpr std::int32_t kWatch = 1;
constexpr std::int32_t kForget = 2;
constexpr int kMaxGroups = 4096;

// The watcher's body, in a process forked from a test that may have threads:
// only async-signal-safe calls, no allocation.
[[noreturn]] void watch_groups(int from_test) {
  pid_t groups[kMaxGroups];
  int count = 0;
  for (;;) {
    GroupNotice notice{};
    const ssize_t got = ::read(from_test, &notice, sizeof notice);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof notice)) break;  // the test process ended
    if (notice.op == kWatch && count < kMaxGroups) {
      groups[count++] = notice.group;
    } else if (notice.op == kForget) {
      for (int i = 0; i < count; ++i) {
        if (groups[i] == notice.group) {
          groups[i] = groups[--count];
          break;
        }
      }
    }
  }
  for (int i = 0; i < count; ++i)
    ::kill(-groups[i], SIGKILL);
  ::_exit(0);
}

// Started with the first child and kept for the whole test process: the
// process-wide object is the point, since it must see that process end.
class GroupWatcher {
 public:
  GroupWatcher() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Out of the test's group, deaf to the signals that end a test run.
      ::setpgid(0, 0);
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGTERM, SIG_IGN);
      ::signal(SIGHUP, SIG_IGN);
      const int keep = fds[0];
      if (keep > 0) ::close_range(0, static_cast<unsigned>(keep - 1), 0);
      ::close_range(static_cast<unsigned>(keep + 1), ~0u, 0);
      watch_groups(keep);
    }
    ::close(fds[0]);
    if (pid < 0) {
      ::close(fds[1]);
      return;
    }
    // Also here, before anything else runs: a watcher that has not yet been
    // scheduled would otherwise still be in the test's group, and a signal to
    // that group would end it before it could end what it watches.
    ::setpgid(pid, pid);
    pid_ = pid;
    to_watcher_ = fds[1];
  }
  ~GroupWatcher() {
    if (to_watcher_ >= 0) ::close(to_watcher_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  GroupWatcher(const GroupWatcher&) = delete;
  GroupWatcher& operator=(const GroupWatcher&) = delete;

  void send(std::int32_t op, pid_t group) {
    std::lock_guard lock(mutex_);
    if (to_watcher_ < 0) return;
    const GroupNotice notice{op, static_cast<std::int32_t>(group)};
    while (::write(to_watcher_, &notice, sizeof notice) < 0 && errno == EINTR) {
    }
  }

 private:
  std::mutex mutex_;
  int to_watcher_ = -1;
  pid_t pid_ = -1;
};

GroupWatcher& group_watcher() {
  static GroupWatcher watcher;
  return watcher;
}

// [SECTION] waiting

// Waits until the child has ended, leaving it a zombie: while it is one, its
// process and group numbers cannot go to another process.
bool ended(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    if (Clock::now() >= deadline) return false;
    ::usleep(5000);
  }
}

// Ends what the ended child left in its group, then collects its status.
int collect(pid_t pid) {
  ::kill(-pid, SIGKILL);
  group_watcher().send(kForget, pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// [SECTION] Child

Child Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   ErrorOutput errors) {
  Child c;
  if (argv.empty()) return c;
  group_watcher();  // before the pipes below exist, so that it holds none of them
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return c;
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]), ::close(out[1]);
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

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until the exec.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the test ended before the line above
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    if (errors == ErrorOutput::discard) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDERR_FILENO);
    } else if (errors == ErrorOutput::with_stdout) {
      ::dup2(out[1], STDERR_FILENO);
    }
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  if (pid < 0) {
    ::close(out[0]), ::close(in[1]);
    return c;
  }
  // Also here: the exec must not come before the group exists.
  ::setpgid(pid, pid);
  group_watcher().send(kWatch, pid);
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
  if (out_ >= 0) ::close(out_);
  close_input();
  out_ = -1;
}

void Child::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

std::optional<std::string> Child::read_line(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    if (out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[512];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(out_);
      out_ = -1;
      continue;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> Child::wait_for(const std::string& prefix, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto line = read_line(milliseconds(remaining_ms(deadline)));
    if (!line) return std::nullopt;
    if (line->rfind(prefix, 0) == 0) return line;
    if (Clock::now() >= deadline) return std::nullopt;
  }
}

std::string Child::read_all(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string all;
  while (auto line = read_line(milliseconds(remaining_ms(deadline)))) {
    all += *line;
    all += '\n';
    if (Clock::now() >= deadline) break;
  }
  if (out_ < 0) {
    all += buffer_;  // a last line without its newline
    buffer_.clear();
  }
  return all;
}

void Child::write_line(const std::string& line) {
  if (in_ < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(in_, text.data(), text.size());
}

bool Child::exited() const {
  return pid_ > 0 && lumeko::testing_support::ended(pid_, Clock::now());
}

int Child::wait_exit(milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (!ended(pid_, Clock::now() + timeout)) return -1;
  const int status = collect(pid_);
  pid_ = -1;
  return status;
}

int Child::stop(milliseconds grace) {
  if (pid_ <= 0) return -1;
  if (::kill(-pid_, SIGTERM) != 0) ::kill(pid_, SIGTERM);
  if (!ended(pid_, Clock::now() + grace)) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
  }
  const int status = collect(pid_);
  pid_ = -1;
  return status;
}

// [SECTION] programs the tests use

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  Child c = Child::start(argv, env, ErrorOutput::discard);
  RunResult r;
  if (!c.running()) return r;
  c.close_input();
  r.output = c.read_all(timeout);
  r.status = c.wait_exit(milliseconds(remaining_ms(deadline)));
  return r;  // a child still running is stopped here
}

std::optional<XServer> start_xvfb(int width, int height) {
  // Xvfb picks a free display number and writes it to the given descriptor,
  // which is the child's stdout here. Without -noreset it resets when its last
  // client leaves, and refuses connections meanwhile: a program starting just
  // then (a loaded machine makes the reset long) would find no X server.
  XServer x;
  x.process = Child::start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                            std::to_string(width) + "x" + std::to_string(height) + "x24",
                            "-nolisten", "tcp", "-noreset"});
  auto number = x.process.read_line(milliseconds(30000));
  if (!number || number->empty()) return std::nullopt;
  x.display = ":" + *number;
  return x;
}

std::optional<Bus> start_bus() {
  Bus b;
  b.process = Child::start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
  auto address = b.process.read_line(milliseconds(30000));
  if (!address || address->empty()) return std::nullopt;
  b.address = *address;
  return b;
}

std::string display_shell(const std::string& display, const std::string& command) {
  std::string out = run({"/bin/sh", "-c", command}, {"DISPLAY=" + display}).output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

std::vector<pid_t> child_processes_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    // Read with plain calls: a process that has just ended fails the read
    // (ESRCH), which a stream would turn into an exception.
    const std::string path = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) continue;
    text[got] = '\0';
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (open == nullptr || close == nullptr || close < open || close[1] == '\0') continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(close + 2, "%c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && state != 'Z' && std::string(open + 1, close) == name)
      found.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  ::closedir(proc);
  return found;
}

}  // namespace lumeko::testing_support
