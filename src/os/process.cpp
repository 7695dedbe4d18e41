#include "os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "os/fd.h"

extern char** environ;

namespace lumeko::os {

std::optional<std::filesystem::path> program_file() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || std::size_t(n) >= sizeof buffer) return std::nullopt;
  return std::filesystem::path(std::string(buffer, std::size_t(n)));
}

std::uint32_t process_id() {
  return std::uint32_t(::getpid());
}

int new_sealable_memory_file(const char* name) {
  return ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

bool seal_memory_file(int fd) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  return ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) == 0;
}

namespace {

// Between fork and exec only async-signal-safe calls.
[[noreturn]] void report_and_exit(int pipe_fd) {
  const int error = errno;
  (void)!::write(pipe_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

bool start_detached(int program_fd, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_dir) {
  if (arguments.empty()) return false;
  std::vector<char*> argv;
  for (const auto& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string folder = working_dir.string();

  // The write end closes on exec: an empty read means the program started.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  UniqueFd reader(fds[0]), writer(fds[1]);

  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    // The middle process only forks again and ends, so the program is
    // adopted by init and never becomes this process's child.
    const pid_t program = ::fork();
    if (program < 0) report_and_exit(writer.get());
    if (program > 0) ::_exit(0);
    ::setsid();
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.c_str()) != 0) report_and_exit(writer.get());
    // A script reads itself through /dev/fd/N, so its descriptor stays open
    // across this one exec.
    const int flags = ::fcntl(program_fd, F_GETFD);
    if (flags < 0 || ::fcntl(program_fd, F_SETFD, flags & ~FD_CLOEXEC) != 0)
      report_and_exit(writer.get());
    ::fexecve(program_fd, argv.data(), environ);
    report_and_exit(writer.get());
  }
  writer.close();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int error = 0;
  ssize_t n;
  while ((n = ::read(reader.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lumeko::os
