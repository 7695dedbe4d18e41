// A stand-in game for the detection tests: copies of it run under the names of
// games. It prints "ready" and then waits to be stopped.
#include <unistd.h>

#include <cstdio>

int main() {
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;)
    pause();
}
