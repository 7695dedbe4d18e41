// The "game-presence" thread: a scan of the running processes every 5 s
// against the detectable rules, reporting a newly found game (with its running
// time and, when its rule has none, its program's icon) and the end of the one
// reported. It shares only the two channels of its link with the UI thread.
#include <pthread.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "os/exe_icon.h"
#include "profile/image_import.h"
#include "session/activity.h"

namespace lumeko {

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string full_lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace

// ASCII letters are compared case-blind byte by byte first, so common names need no conversion.
// Unicode lowering runs just for a rule with non-ASCII characters: "ИГРА.exe" matches "игра.exe",
// while a Kelvin sign in a process name does not match a plain "k" in an ASCII rule.
bool exe_name_matches(std::string_view name, std::string_view exe) {
  if (name.size() == exe.size() &&
      std::equal(name.begin(), name.end(), exe.begin(),
                 [](char a, char b) { return ascii_lower(a) == ascii_lower(b); }))
    return true;
  if (is_ascii(exe)) return false;
  return full_lower(name) == full_lower(exe);
}

// The lowest rule index wins, whatever the order of the processes. Once a match is held, later
// processes are tried against lower indexes alone: after a hit on rule 3, just rules 0 to 2 are
// compared, so a second process of rule 3 cannot replace the first. No match gives none.
std::optional<GameHit> find_running_game(const std::vector<Rule>& rules,
                                         const std::vector<os::ProcessEntry>& processes) {
  std::optional<GameHit> best;
  for (const os::ProcessEntry& p : processes) {
    const std::size_t limit = best ? best->rule : rules.size();
    for (std::size_t i = 0; i < limit; ++i) {
      const std::string* path = nullptr;
      // Both names are tried for one rule before the next rule, so a first argument matching rule
      // 0 beats an executable matching rule 2. The path that matched is kept, because the icon is
      // looked up from it.
      if (!p.exe.empty() && exe_name_matches(os::final_component(p.exe), rules[i].exe))
        path = &p.exe;
      else if (!p.first_arg.empty() &&
               exe_name_matches(os::final_component(p.first_arg), rules[i].exe))
        path = &p.first_arg;
      if (!path) continue;
      best = GameHit{i, p.pid, *path};
      break;
    }
    // Nothing can beat rule 0, so the remaining processes are skipped.
    if (best && best->rule == 0) break;
  }
  return best;
}

// An unknown start, or one not before `now` (the clock may have been set back), counts as 0, which
// also keeps the cast below from wrapping a negative difference. With start 1000 and now 1090 the
// result is 90, capped at max_game_seconds.
std::uint64_t elapsed_seconds(std::optional<std::int64_t> start, std::int64_t now) {
  if (!start || now <= *start) return 0;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(now - *start), max_game_seconds);
}

// A failure to read the icon or to compress it gives an empty string, so the game is still
// reported, without a picture.
std::string program_icon(std::uint32_t pid, const std::string& path) {
  auto pixels = os::read_exe_icon(os::process_file_path(pid, path));
  if (!pixels) return {};
  auto jpeg = recompress_image({os::exe_icon_side, os::exe_icon_side, std::move(*pixels)}, "game");
  return jpeg ? *jpeg : std::string();
}

// Returns the running time and fills `game.icon` when the rule brought none. `unix_now` and `icon`
// of the probe may be left empty, and the system clock and program_icon then stand in;
// `start_time` is called without a check and must be set.
std::uint64_t read_game_process(const GameProbe& probe, const GameHit& hit, Activity& game) {
  const std::int64_t now =
      probe.unix_now
          ? probe.unix_now()
          : std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
  const std::uint64_t elapsed = elapsed_seconds(probe.start_time(hit.pid), now);
  if (game.icon.empty())
    game.icon = probe.icon ? probe.icon(hit.pid, hit.path) : program_icon(hit.pid, hit.path);
  return elapsed;
}

// `mutex` guards `stop`, `finished` and `results`. The `thread` handle is outside that rule: the
// owning DetectionThread alone sets and joins it.
struct DetectionLink {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;      // the UI side let go
  bool finished = false;  // the thread body returned
  // In order of discovery: a value is a newly found game, an empty optional is the end of the
  // reported one.
  std::deque<std::optional<TimedActivity>> results;
  std::thread thread;
};

namespace {

void game_presence_loop(const std::vector<Rule>& rules, const GameProbe& probe,
                        const PresenceClock& clock, DetectionLink& link) {
  // The rule and pid last reported. A game restarted under another pid differs here and is
  // reported anew; after an end `reporting` is false, so even an equal pair is reported again.
  std::optional<std::pair<std::size_t, std::uint32_t>> last;
  bool reporting = false;
  for (;;) {
    const auto hit = find_running_game(rules, probe.processes());
    // The outer optional says whether there is anything to report; the inner one is the report
    // itself, empty for "the game ended".
    std::optional<std::optional<TimedActivity>> report;
    if (hit) {
      if (!reporting || last != std::pair{hit->rule, hit->pid}) {
        Activity game = rules[hit->rule].game;
        const std::uint64_t elapsed = read_game_process(probe, *hit, game);
        report =
            std::optional<TimedActivity>(new_timed_activity(std::move(game), clock(), elapsed));
        last = std::pair{hit->rule, hit->pid};
        reporting = true;
      }
    } else if (reporting) {
      report = std::optional<TimedActivity>();
      reporting = false;
    }
    // The scan and the icon reading above run without the lock, so the UI thread does not wait for
    // them. `stop` is checked before queuing, so a result found while stopping is dropped.
    std::unique_lock lock(link.mutex);
    if (link.stop) return;
    if (report) link.results.push_back(std::move(*report));
    // The predicate absorbs spurious wakeups. A stop ends the wait at once and a timeout starts
    // the next scan, so the period runs from the end of one scan to the start of the next.
    if (link.wake.wait_for(lock, probe.period, [&] { return link.stop; })) return;
  }
}

}  // namespace

DetectionThread::DetectionThread(std::vector<Rule> rules, GameProbe probe, PresenceClock clock)
    : link_(std::make_shared<DetectionLink>()) {
  try {
    // The thread holds a plain pointer to the link, which stays valid because the destructor joins
    // before giving up `link_`. The rules, probe and clock are moved in and belong to the thread.
    link_->thread = std::thread([link = link_.get(), rules = std::move(rules),
                                 probe = std::move(probe), clock = std::move(clock)] {
      pthread_setname_np(pthread_self(), "game-presence");
      game_presence_loop(rules, probe, clock, *link);
      std::lock_guard lock(link->mutex);
      link->finished = true;
    });
  } catch (const std::system_error&) {
    // Without a thread the object stays usable: started() is false, finished() is true and
    // take_results() is empty.
    link_.reset();
  }
}

DetectionThread::~DetectionThread() {
  if (!link_) return;
  // The join needs the stop first, or the loop would go on scanning; it can still last as long as
  // a scan in progress.
  stop();
  if (link_->thread.joinable()) link_->thread.join();
}

bool DetectionThread::started() const {
  return link_ != nullptr;
}

// Asks the thread to end without waiting for it. The flag is set under the mutex, so the change
// cannot slip between the loop's check and its wait.
void DetectionThread::stop() {
  if (!link_) return;
  std::lock_guard lock(link_->mutex);
  link_->stop = true;
  link_->wake.notify_all();
}

bool DetectionThread::finished() const {
  if (!link_) return true;
  std::lock_guard lock(link_->mutex);
  return link_->finished;
}

std::vector<std::optional<TimedActivity>> DetectionThread::take_results() {
  std::vector<std::optional<TimedActivity>> out;
  if (!link_) return out;
  std::lock_guard lock(link_->mutex);
  for (auto& r : link_->results)
    out.push_back(std::move(r));
  // Moving the values out leaves emptied entries in the deque, so they are removed under the same
  // lock, or the next call would return them again.
  link_->results.clear();
  return out;
}

}  // namespace lumeko
