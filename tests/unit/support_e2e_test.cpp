// The end-to-end tests' tools. Their server keeps serving however much it
// prints: a stand-in that writes far more than a pipe holds before it goes on
// must get through while the test reads nothing, and its lines stay in order
// for wait_for. Texts typed one after another on a display keep the keys the
// earlier ones mapped for characters the later ones need.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

// Xlib last: its macros (None, Bool) would clash with the headers above.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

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

// The keycode that types the character on the display now, 0 when none does.
int keycode_of(const std::string& display, char32_t c) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (!dpy) return -1;
  const int code = XKeysymToKeycode(dpy, KeySym(0x1000000 | c));
  XCloseDisplay(dpy);
  return code;
}

TEST(TypedTexts, KeepTheKeysOfCharactersStillWanted) {
  auto x = start_xvfb();
  ASSERT_TRUE(x) << "no Xvfb";
  // A client that stays, as the program and the window manager do: a server
  // whose last client leaves starts afresh with its own keyboard map.
  Display* stays = XOpenDisplay(x->display.c_str());
  ASSERT_NE(stays, nullptr);
  // "Привет" first; then "Цитирую" needs its и, т and р again and brings Ц, у and ю.
  map_keysyms(x->display, "Привет");
  const int i = keycode_of(x->display, U'и'), t = keycode_of(x->display, U'т'),
            r = keycode_of(x->display, U'р');
  ASSERT_GT(i, 0);
  ASSERT_GT(t, 0);
  ASSERT_GT(r, 0);
  map_keysyms(x->display, "Цитирую");
  EXPECT_EQ(keycode_of(x->display, U'и'), i);
  EXPECT_EQ(keycode_of(x->display, U'т'), t);
  EXPECT_EQ(keycode_of(x->display, U'р'), r);
  std::vector<int> fresh;
  for (char32_t c : {U'Ц', U'у', U'ю'}) {
    const int code = keycode_of(x->display, c);
    EXPECT_GT(code, 0) << "a character of the second text has no key";
    fresh.push_back(code);
  }
  for (int code : fresh)
    EXPECT_TRUE(code != i && code != t && code != r) << "a wanted key was taken over";
  XCloseDisplay(stays);
  x->process.stop();
}

}  // namespace
}  // namespace lumeko::testing_support
