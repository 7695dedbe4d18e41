// Tools of the end-to-end tests that drive the real program under a private
// Xvfb: waiting for a state, the display with its window manager, the test
// server as a child, and one program window read and driven through xdotool
// and ImageMagick's import.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child.h"

namespace lumeko::testing_support {

using namespace std::chrono_literals;

// Size of the program's main window at its first start.
inline constexpr float kWindowWidth = 1136, kWindowHeight = 754;
// Height of the window's own title bar above the screens.
inline constexpr float kTitleBarHeight = 37;

struct Rgb8 {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};
// The night theme's main colours and the snow theme's.
inline constexpr Rgb8 kBackground{0x11, 0x17, 0x24}, kSidebar{0x0C, 0x11, 0x1B},
    kAccent{0x74, 0xAD, 0xFF};
inline constexpr Rgb8 kSnowBackground{0xF0, 0xF4, 0xFB}, kSnowAccent{0x2D, 0x63, 0xD0};

// Every channel within the tolerance.
bool near(Rgb8 a, Rgb8 b, int tolerance);

// Polls the condition every 100 ms until it holds or the limit passes; the
// last answer counts.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = 60000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

// The whole file as text (empty when it cannot be read).
std::string read_all(const std::filesystem::path& path);

// A fresh private folder under the temporary folder, removed with its owner.
class TestRoot {
 public:
  explicit TestRoot(const std::string& prefix);
  ~TestRoot();
  TestRoot(const TestRoot&) = delete;
  TestRoot& operator=(const TestRoot&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A private Xvfb with openbox running on it.
class TestDisplay {
 public:
  // False when Xvfb or the window manager did not come up.
  bool start(int width = 1600, int height = 1000);
  void stop();
  const std::string& name() const { return x_.display; }
  std::string shell(const std::string& command) const;

 private:
  XServer x_;
  Child wm_;
};

// lumeko-test-server on a loopback address with a state folder of its own
// (the build's server key copied in) and the accounts of a seed file. Its
// output is read all the time on a thread of its own and kept for wait_for:
// the server prints a line for every post, and once a pipe that nobody reads
// is full, its next line would stop the whole server. From start() until it
// is destroyed it holds a lock on its listen address in the temporary folder,
// so that tests of other runs (whose program copies have the same port built
// in) wait for it instead of reaching the wrong server.
class TestServer {
 public:
  struct Account {
    std::string name, password;
    // More fields of the account's seed entry, as JSON members ("activities": true).
    std::string more = {};
  };
  TestServer() = default;
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  // `program` and `key_folder` are the build's server and its key folder.
  bool start(const std::string& program, const std::filesystem::path& key_folder,
             const std::filesystem::path& root, const std::string& listen,
             const std::vector<Account>& accounts, std::vector<std::string> extra_args = {});
  // Starts it again on the same state (after stop()).
  bool restart();
  void stop();
  bool running() { return process_.running(); }
  // The next line the server printed that starts with the prefix; the lines
  // before it are used up.
  std::optional<std::string> wait_for(const std::string& prefix,
                                      std::chrono::milliseconds limit = 20000ms);
  const std::string& endpoint() const { return endpoint_; }
  const std::filesystem::path& state() const { return state_; }
  // The process (its output belongs to the reading thread while it runs).
  Child& process() { return process_; }

 private:
  void read_output();
  void stop_reading();

  std::vector<std::string> command_;
  std::filesystem::path state_;
  std::string endpoint_;
  Child process_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool reading_ = false, ended_ = false;
  int lock_ = -1;
};

// One program's main window on a display: started, read and driven.
class ProgramWindow {
 public:
  // Starts the program with the environment and waits for its main window
  // (not the docked tray icon of the same name). Empty text when it came up,
  // else what went wrong.
  std::string start(const std::string& display, const std::string& program,
                    const std::vector<std::string>& env, std::chrono::milliseconds limit = 60000ms);
  void stop();
  bool running() { return app_.running(); }
  Child& process() { return app_; }
  const std::string& display() const { return display_; }
  const std::string& id() const { return window_; }
  std::string shell(const std::string& command) const;
  bool viewable() const;

  void move(float x, float y) const;
  void click(float x, float y, int button = 1) const;
  // Types the text; characters the keyboard map lacks are put on spare keys
  // first (xdotool otherwise remaps one key per character while it types, and
  // the program may read a key after its map changed back).
  void type(const std::string& text, int delay_ms = 20) const;
  void key(const std::string& names) const;
  void map_keysyms(const std::string& text) const;
  // Mouse wheel notches at a point: up or down.
  void scroll(float x, float y, int notches, bool down = true) const;

  Rgb8 pixel(int x, int y) const;
  // The pixels of a rectangle, row by row.
  std::vector<Rgb8> strip(int x, int y, int w, int h) const;
  // How many pixels of the rectangle pass the test.
  int count(int x, int y, int w, int h, const std::function<bool(Rgb8)>& test) const;
  // How many pixels of the rectangle differ from the colour by more than the
  // tolerance in a channel.
  int ink(int x, int y, int w, int h, Rgb8 ground, int tolerance = 0) const;
  // A digest of the rectangle's pixels: equal digests, equal pictures.
  std::string digest(int x, int y, int w, int h) const;
  // Saves the window as <screenshot folder>/<name>.png.
  void screenshot(const std::filesystem::path& folder, const std::string& name) const;

  // Signs in on the sign-in card (accepting the rules on their page) and
  // waits for the desktop; empty text when it showed, else what went wrong.
  // The greeting a sign-in may open over the desktop (the tour or the notes)
  // is closed with Escape unless asked to stay; then either shows.
  std::string sign_in_on_card(const std::string& name, const std::string& password,
                              Rgb8 background = kBackground, Rgb8 accent = kAccent,
                              bool keep_greeting = false) const;
  // Creates the account on the sign-up card ("Регистрация", name, password
  // twice, "Создать аккаунт"), accepts the rules and waits for the desktop
  // (closing the tour that greets the new account); empty text when it
  // showed, else what went wrong.
  std::string sign_up_on_card(const std::string& name, const std::string& password) const;
  // The selection pill of "Личные" on the rail (the home page shows the
  // theme's landscape like the sign-in page).
  bool desktop_shown(Rgb8 accent = kAccent) const;
  // The same pill under a dialog's backdrop (black at alpha 180).
  bool dialog_over_desktop(Rgb8 accent = kAccent) const;
  // Waits for the desktop after a sign-in and closes the greeting over it
  // with Escape; empty text when the desktop shows, else what went wrong.
  std::string close_greeting(Rgb8 accent = kAccent) const;
  // Answers the system's file dialog of the title (zenity on this display)
  // with the path in its location bar and Return until it closes; empty text
  // when it closed, else what went wrong.
  std::string choose_in_file_dialog(const std::string& title,
                                    const std::filesystem::path& file) const;
  // With a chat open and the night theme: the settings window from the
  // sidebar's gear, its appearance page, the open chat as the one whose
  // background is set, "Своё фото" answered with the picture file, and
  // "Сохранить". `shot` is called with a name at the pages worth a picture.
  // Empty text when the window closed with the picture chosen, else what went wrong.
  std::string set_chat_photo_background(
      const std::filesystem::path& photo,
      const std::function<void(const std::string&)>& shot = {}) const;

 private:
  std::string display_, window_;
  Child app_;
};

// Puts the text's characters that the display's keyboard map lacks on spare
// keys (keys without symbols first, then keys of earlier texts' characters
// that this text does not need), so that xdotool types them as they are.
void map_keysyms(const std::string& display, const std::string& text);

// One person of a test with several programs: a display of its own, the
// program's window there and the person's private folder (LOCALAPPDATA and
// HOME). Screenshots are named <prefix><shot>.png in the screenshot folder.
class TestPerson : public ProgramWindow {
 public:
  TestPerson(std::string name, std::filesystem::path folder, std::filesystem::path screenshots,
             std::string prefix);

  const std::string& name() const { return name_; }
  const std::filesystem::path& folder() const { return folder_; }
  const TestDisplay& test_display() const { return display_; }
  // Empty text when the display came up, else what went wrong.
  std::string start_display();
  // Starts the program on the person's display with the folder and `env`;
  // empty text when its window showed, else what went wrong.
  std::string start_program(const std::string& program, const std::vector<std::string>& env = {});
  // Ends the program, then the display.
  void stop();
  void screenshot(const std::string& shot) const;
  // Opens the first chat of the direct chats' list and waits for its
  // composer; empty text when it showed, else what went wrong.
  std::string open_first_chat() const;

 private:
  std::string name_;
  std::filesystem::path folder_, screenshots_;
  std::string prefix_;
  TestDisplay display_;
};

// The test tray host on the display, moved clear of the program's window to
// the bottom right; a stopped child when it did not come up.
Child start_tray_host(const std::string& display);
// The test notification service on the session bus; a stopped child when it
// did not come up.
Child start_notify_service(const std::string& bus_address);

// How many times the texts occur, as UTF-8 or as UTF-16LE, in the writable
// memory of a process of this user (its heap, stacks and data); -1 when the
// memory cannot be read.
int copies_in_memory(int pid, const std::vector<std::string>& texts);

// Runs of anything but the ground colour along a strip: [first, end) offsets.
std::vector<std::pair<int, int>> runs(const std::vector<Rgb8>& px, Rgb8 ground = kBackground);

}  // namespace lumeko::testing_support
