// Starts lumeko-test-server as a child process on an ephemeral loopback port
// and reads the endpoint and update key it prints; stops it when dropped (and
// it ends with the test process however that ends).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace lumeko::testing_support {

class ServerProcess {
 public:
  // How long the server may take to listen and print its texts.
  static constexpr std::chrono::milliseconds kStartLimit{60000};

  // Extra arguments follow "--listen 127.0.0.1:0 --state <folder>".
  explicit ServerProcess(const std::filesystem::path& state, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {LUMEKO_TEST_SERVER, "--listen", "127.0.0.1:0", "--state",
                                     state.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = Child::start(args);
    const auto give_up = std::chrono::steady_clock::now() + kStartLimit;
    while (process_.running() && (endpoint_.empty() || update_key_.empty())) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      const auto line = process_.read_line(left);
      if (!line) break;
      if (line->rfind("endpoint ", 0) == 0) endpoint_ = line->substr(9);
      if (line->rfind("update-key ", 0) == 0) update_key_ = line->substr(11);
    }
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  void stop() { process_.stop(); }
  // The server's next output line that starts with `prefix` (earlier lines
  // are passed over); none once the limit passed.
  std::optional<std::string> wait_for(const std::string& prefix,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return process_.wait_for(prefix, limit);
  }

  bool ready() const { return !endpoint_.empty() && !update_key_.empty(); }
  const std::string& endpoint() const { return endpoint_; }
  const std::string& update_key() const { return update_key_; }

 private:
  Child process_;
  std::string endpoint_;
  std::string update_key_;
};

}  // namespace lumeko::testing_support
