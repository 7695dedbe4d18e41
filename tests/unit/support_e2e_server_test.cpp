// The end-to-end tests' server keeps serving however much it prints: a
// stand-in that writes far more than a pipe holds before it goes on must get
// through while the test reads nothing, and its lines stay in order for
// wait_for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/e2e.h"

namespace lumeko::testing_support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Called as the server is, "--listen L --state DIR --seed FILE": it prints its
// endpoint, 20000 post lines (over 2 MB), marks that it got past them and
// prints a last line, then waits to be stopped.
constexpr const char* kLoudServer = R"(#!/bin/sh
echo "endpoint 127.0.0.1:1#00"
i=0
while [ $i -lt 20000 ]; do
  echo "post g:team bob $i ................................................................................................."
  i=$((i + 1))
done
: > "$4/past-the-posts"
echo "last line"
exec sleep 600
)";

TEST(TestServerOutput, AServerPrintingMoreThanAPipeHoldsGoesOnWhileNobodyReads) {
  TestRoot root("lumeko-server-output");
  ASSERT_FALSE(root.path().empty());
  const fs::path program = root.path() / "loud-server", keys = root.path() / "keys";
  std::ofstream(program) << kLoudServer;
  ::chmod(program.c_str(), 0700);
  fs::create_directories(keys);
  std::ofstream(keys / "server.key") << "key";

  TestServer server;
  ASSERT_TRUE(server.start(program.string(), keys, root.path(), "127.0.0.1:1", {{"a", "b"}}))
      << "the stand-in printed no endpoint";
  EXPECT_EQ(server.endpoint(), "127.0.0.1:1#00");
  EXPECT_TRUE(eventually([&] { return fs::exists(server.state() / "past-the-posts"); }, 30000ms))
      << "the server stopped at a full pipe";
  // Nothing was lost: the first post, then the last line after all of them.
  const auto first = server.wait_for("post ", 5000ms);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("post g:team bob 0 ")) << *first;
  EXPECT_TRUE(server.wait_for("last line", 5000ms));
  EXPECT_FALSE(server.wait_for("post ", 200ms)) << "a line came twice";

  // Stopped, it starts again on the same state and is read afresh.
  server.stop();
  EXPECT_FALSE(server.running());
  fs::remove(server.state() / "past-the-posts");
  ASSERT_TRUE(server.restart());
  EXPECT_TRUE(eventually([&] { return fs::exists(server.state() / "past-the-posts"); }, 30000ms));
  EXPECT_TRUE(server.wait_for("last line", 5000ms));
}

}  // namespace
}  // namespace lumeko::testing_support
