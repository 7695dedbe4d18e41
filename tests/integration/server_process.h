// Starts lumeko-test-server as a child process on an ephemeral loopback port
// and reads the endpoint and update key it prints; stops it when dropped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace lumeko::testing_support {

class ServerProcess {
 public:
  // Extra arguments follow "--listen 127.0.0.1:0 --state <folder>".
  explicit ServerProcess(const std::filesystem::path& state, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {LUMEKO_TEST_SERVER, "--listen", "127.0.0.1:0", "--state",
                                     state.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
    if (pid_ <= 0) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string buffer;
    while ((endpoint_.empty() || update_key_.empty()) &&
           std::chrono::steady_clock::now() < give_up) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char chunk[512];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = buffer.find('\n')) != std::string::npos;) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line.rfind("endpoint ", 0) == 0) endpoint_ = line.substr(9);
        if (line.rfind("update-key ", 0) == 0) update_key_ = line.substr(11);
      }
    }
  }
  ~ServerProcess() { stop(); }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  bool ready() const { return !endpoint_.empty() && !update_key_.empty(); }
  const std::string& endpoint() const { return endpoint_; }
  const std::string& update_key() const { return update_key_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string endpoint_;
  std::string update_key_;
};

}  // namespace lumeko::testing_support
