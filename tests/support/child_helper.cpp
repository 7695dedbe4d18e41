// A stand-in for a test process, for the tests of the child helper: it starts
// a shell that starts a sleeper of its own, prints
// "started <shell pid> <sleeper pid>" and then waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "tests/support/child.h"

int main() {
  using lumeko::testing_support::Child;
  Child shell = Child::start({"/bin/sh", "-c", "sleep 600 & echo $!; exec sleep 600"});
  const auto sleeper = shell.read_line(std::chrono::seconds(30));
  if (!shell.running() || !sleeper) return 1;
  std::printf("started %d %s\n", static_cast<int>(shell.pid()), sleeper->c_str());
  std::fflush(stdout);
  for (;;)
    pause();
}
