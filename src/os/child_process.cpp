// Children started with posix_spawn and joined by close-on-exec pipes, so that
// no other child inherits an end and a closed pipe is seen as closed.
#include "os/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace lumeko::os {

namespace {

// Resetting the variable makes a second call on it harmless, which the error paths and release()
// rely on.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Normal exits keep their code; a child ended by SIGKILL gives 128 + 9 = 137.
int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess ChildProcess::start(const SpawnRequest& request) {
  ChildProcess child;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if ((request.input_pipe && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0) {
    // Taken before the closes, which may change errno. Ends that were never opened are still -1
    // and are skipped.
    child.error_ = std::strerror(errno);
    close_fd(in[0]);
    close_fd(in[1]);
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.input_pipe)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Has to come last: the dup2 actions above need the pipe ends, which are themselves numbered 3
  // or higher as a rule, still open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own signal mask and dispositions, not whatever this thread has.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals survive exec, so without these two settings the child would
  // inherit them.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string program = request.program.string();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : request.arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Takes the path as given, without a PATH search, and returns the error number instead of
  // setting errno.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copies of the child's ends. While it held out[1], reading out[0]
  // would never reach end of file.
  close_fd(in[0]);
  close_fd(out[1]);
  if (rc != 0) {
    child.error_ = std::strerror(rc);
    close_fd(in[1]);
    close_fd(out[0]);
    return child;
  }
  if (request.nice_increment > 0) {
    // -1 is a valid niceness, so only errno can tell a failure. Failing to change the niceness
    // does not fail the start.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, id_t(pid));
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, id_t(pid), now + request.nice_increment);
  }
  child.pid_ = pid;
  child.in_ = in[1];
  child.out_ = out[0];
  return child;
}

ChildProcess::~ChildProcess() {
  release();
}

// The source is left with -1 everywhere, so its destructor neither closes the pipes nor kills the
// child that has moved here.
ChildProcess::ChildProcess(ChildProcess&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      in_(std::exchange(o.in_, -1)),
      out_(std::exchange(o.out_, -1)),
      status_(std::exchange(o.status_, std::nullopt)),
      error_(std::move(o.error_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& o) noexcept {
  if (this != &o) {
    // The child held so far is killed and reaped before its fields are overwritten.
    release();
    pid_ = std::exchange(o.pid_, -1);
    in_ = std::exchange(o.in_, -1);
    out_ = std::exchange(o.out_, -1);
    status_ = std::exchange(o.status_, std::nullopt);
    error_ = std::move(o.error_);
  }
  return *this;
}

int ChildProcess::take_input() {
  return std::exchange(in_, -1);
}

int ChildProcess::take_output() {
  return std::exchange(out_, -1);
}

std::optional<int> ChildProcess::try_wait() {
  // A reaped pid may be given to a new process, so it is not waited for again. A pid of -1 would
  // make waitpid reap any child of this process.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  // pid_ stays set, so after this status_, not running(), tells that the child has ended.
  if (got == pid_) status_ = status_code(status);
  return status_;
}

// Polls with pauses of 1, 2, 4, 8, 16 and then 20 ms. The status is looked at before the deadline,
// so even a zero limit checks once; the last pause may overrun the limit a little.
std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (auto s = try_wait()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

void ChildProcess::kill_and_wait() {
  // Without the status_ test the signal could hit an unrelated process that was given the reaped
  // pid.
  if (pid_ > 0 && !status_) {
    (void)::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status_code(status);
  }
}

void ChildProcess::release() {
  close_fd(in_);
  close_fd(out_);
  kill_and_wait();
  pid_ = -1;
}

}  // namespace lumeko::os
