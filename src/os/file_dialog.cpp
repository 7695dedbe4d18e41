/*
 * Runs an external file chooser on a thread of its own and keeps its answer for a caller that
 * polls. The constructor builds the arguments and starts the thread, which spawns the program,
 * collects the paths it prints, reaps it, stores the answer and then calls wake. One mutex guards
 * the pid, the closing flag and the answer, so the destructor can either prevent the start or
 * signal the running program. The destructor then joins the thread, so wake, which runs on it,
 * must not destroy the dialog.
 */
#include "os/file_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace lumeko {

// The thread uses this through a plain pointer; the join in the destructor keeps it alive long
// enough.
struct FileDialog::Shared {
  std::mutex mutex;
  pid_t pid = -1;  // the running dialog program, -1 once it has been reaped
  bool closing = false;
  std::optional<FileDialogAnswer> answer;
  std::thread thread;
};

namespace {

// Starts the program with stdout on a pipe; returns the pid and the pipe's
// reading end, or -1.
pid_t spawn_with_output(const std::vector<std::string>& args, int* read_fd) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of started programs; the copy that becomes stdout does
  // not inherit the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // The pointers borrow from args, which must stay unchanged until the spawn returns.
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the writing end, the reader would never see the end of the output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  *read_fd = fds[0];
  return pid;
}

FileDialogAnswer run_dialog(FileDialog::Shared& shared, const std::vector<std::string>& args,
                            bool multiple) {
  int fd = -1;
  pid_t pid;
  {
    // Held from the closing test until the pid is stored, so the destructor cannot slip in between
    // and miss a program just started.
    std::lock_guard lock(shared.mutex);
    if (shared.closing) return {FileDialogAnswer::Outcome::cancelled, {}, {}};
    pid = spawn_with_output(args, &fd);
    if (pid < 0) return {FileDialogAnswer::Outcome::failed, {}, {}};
    shared.pid = pid;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      // Output beyond the limit is still read but dropped, so that the program does not block on a
      // full pipe.
      if (out.size() < 65536) out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  // Wait for the end without reaping, so that the pid cannot be reused while
  // the destructor may still send it a signal.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    // The pid must be cleared before waitpid below releases it; from then on the destructor sends
    // no signal.
    std::lock_guard lock(shared.mutex);
    shared.pid = -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal, such as the destructor's SIGTERM, counts as cancelled, as does exit code 1.
  if (!WIFEXITED(status)) return {FileDialogAnswer::Outcome::cancelled, {}, {}};
  const int code = WEXITSTATUS(status);
  if (code == 1) return {FileDialogAnswer::Outcome::cancelled, {}, {}};
  if (code != 0) return {FileDialogAnswer::Outcome::failed, {}, {}};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  // One path a line (several only when the dialog allowed them); an empty
  // line or a NUL is no usable answer.
  if (out.empty() || out.find('\0') != std::string::npos)
    return {FileDialogAnswer::Outcome::failed, {}, {}};
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (;;) {
    // "/a\n/b" gives two paths, while "/a\n\n/b" fails as a whole.
    const std::size_t end = out.find('\n', start);
    std::string line =
        out.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.empty()) return {FileDialogAnswer::Outcome::failed, {}, {}};
    paths.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A line break inside a single chosen name also looks like two paths; failing is better than
  // returning half a name.
  if (paths.size() > 1 && !multiple) return {FileDialogAnswer::Outcome::failed, {}, {}};
  FileDialogAnswer answer{FileDialogAnswer::Outcome::chosen, paths.front(), {}};
  answer.paths = std::move(paths);
  return answer;
}

}  // namespace

// Each element reaches the program as one argument without a shell, so titles and names need no
// quoting.
std::vector<std::string> file_dialog_arguments(const std::string& program,
                                               const FileDialogRequest& request) {
  std::vector<std::string> args{program, "--file-selection"};
  if (request.mode == FileDialogRequest::Mode::save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
    if (!request.suggested_name.empty()) args.push_back("--filename=" + request.suggested_name);
  } else if (request.multiple) {
    // One path a line: "|", the program's own separator, may be part of a name.
    args.push_back("--multiple");
    args.push_back("--separator=\n");
  }
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (!request.patterns.empty()) {
    // The name "Images" with *.png and *.jpg becomes "Images | *.png *.jpg".
    std::string filter = request.filter_name.empty() ? std::string() : request.filter_name + " |";
    for (const std::string& p : request.patterns)
      filter += " " + p;
    args.push_back("--file-filter=" + filter);
  }
  return args;
}

FileDialog::FileDialog(FileDialogRequest request, std::function<void()> wake, std::string program)
    : shared_(std::make_shared<Shared>()) {
  std::vector<std::string> args = file_dialog_arguments(program, request);
  const bool multiple = request.mode == FileDialogRequest::Mode::open && request.multiple;
  shared_->thread =
      std::thread([s = shared_.get(), args = std::move(args), wake = std::move(wake), multiple] {
        FileDialogAnswer answer = run_dialog(*s, args, multiple);
        {
          // The lock ends before wake is called, so wake may itself call poll.
          std::lock_guard lock(s->mutex);
          s->answer = std::move(answer);
        }
        if (wake) wake();
      });
}

FileDialog::~FileDialog() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    // Ending the program closes its end of the pipe, which releases the thread from read and lets
    // the join finish.
    if (shared_->pid > 0) kill(shared_->pid, SIGTERM);
  }
  if (shared_->thread.joinable()) shared_->thread.join();
}

std::string safe_suggested_name(std::string_view name, std::string_view fallback) {
  // Without its separators the name is one component; leading dots go, so
  // that it is neither "." nor ".." nor hidden.
  std::string out;
  // Bytes from 0x80 up pass, so UTF-8 names survive. "../a:b.txt " becomes "ab.txt".
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  // Dots are counted after the filtering, which can bring them to the front: "?.x" has become ".x"
  // by now.
  std::size_t dots = 0;
  while (dots < out.size() && out[dots] == '.')
    ++dots;
  out.erase(0, dots);
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  if (out.empty()) return std::string(fallback);
  return out;
}

// Empty until the thread has finished; afterwards each call returns a copy of the same answer.
std::optional<FileDialogAnswer> FileDialog::poll() {
  std::lock_guard lock(shared_->mutex);
  return shared_->answer;
}

}  // namespace lumeko
