// The updater's schedule with a hand-moved clock: when jobs start, how their
// outcomes set the next due time, what force, busy, a ready update and a new
// endpoint do, and the status the badge and the window read.
#include <gtest/gtest.h>

#include "tests/support/updater_fake_services.h"
#include "updater/limits.h"
#include "updater/state.h"

namespace lumeko {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeUpdaterServices;

const std::string kEndpointA = "127.0.0.1:47821#" + std::string(64, '1');
const std::string kEndpointB = "127.0.0.1:47822#" + std::string(64, '2');

ReadyUpdate ready_for(std::string version) {
  return {Release{std::move(version), 10, std::string(64, 'a'), std::string(128, 'b')},
          "/tmp/updates/Lumeko-Setup.exe"};
}

struct Schedule : ::testing::Test {
  UpdaterState state;
  FakeUpdaterServices services;

  void tick(bool busy = false, bool force = false, const std::string& endpoint = kEndpointA) {
    updater_tick(state, services, endpoint, busy, force);
  }
  // Finishes the newest job with an outcome; the next tick collects it.
  void finish(CheckOutcome outcome) {
    ASSERT_FALSE(services.checks.empty());
    ASSERT_TRUE(services.checks.back().reply.send(std::move(outcome)));
  }
  UpdaterPhase phase() const { return updater_status(state).phase; }
};

TEST_F(Schedule, WaitAfterEachOutcome) {
  // Each row: the outcome of a first job, the random byte drawn after it, and
  // the wait until the next job starts on its own (exactly then, not earlier).
  struct Case {
    const char* what;
    std::optional<CheckOutcome> outcome;  // none: the job ended without one
    std::uint8_t random;
    std::chrono::seconds wait;
    UpdaterPhase phase;
  };
  const Case cases[] = {
      {"up to date", CheckOutcome(UpToDate{}), 200, 14400s, UpdaterPhase::up_to_date},
      {"failed, r = 0", CheckOutcome(CheckFailed{"x"}), 0, 900s, UpdaterPhase::failed},
      {"failed, r = 255", CheckOutcome(CheckFailed{"x"}), 255, 1155s, UpdaterPhase::failed},
      {"slot closed", std::nullopt, 17, 917s, UpdaterPhase::failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    state = UpdaterState{};
    services = FakeUpdaterServices{};
    services.random_bytes = {c.random};
    tick();
    ASSERT_EQ(services.checks.size(), 1u);
    EXPECT_EQ(services.checks[0].endpoint, kEndpointA);
    EXPECT_EQ(phase(), UpdaterPhase::checking);
    if (c.outcome)
      finish(*c.outcome);
    else
      services.checks[0].reply = ReplySender<CheckOutcome>();  // dropped without a value
    tick();
    EXPECT_FALSE(state.job);
    EXPECT_EQ(phase(), c.phase);
    if (!c.outcome) {
      EXPECT_EQ(updater_status(state).failure, "Проверка прервана");
    }
    services.advance(c.wait - 1ms);
    tick();
    EXPECT_EQ(services.checks.size(), 1u) << "too early";
    services.advance(1ms);
    tick();
    EXPECT_EQ(services.checks.size(), 2u) << "not on time";
  }
}

TEST_F(Schedule, ForceBusyReadyAndCheckAgain) {
  tick(/*busy=*/true, /*force=*/true);
  EXPECT_TRUE(services.checks.empty()) << "busy holds back even a forced check";
  EXPECT_EQ(phase(), UpdaterPhase::postponed);

  tick();
  finish(UpToDate{});
  tick();
  tick(false, true);  // force ends the four-hour wait
  ASSERT_EQ(services.checks.size(), 2u);
  finish(CheckFailed{"Нет связи"});
  tick();
  EXPECT_EQ(updater_status(state).failure, "Нет связи");
  check_again(state);  // the window's action: due at once, the text gone
  EXPECT_EQ(phase(), UpdaterPhase::postponed);
  tick(/*busy=*/true);
  EXPECT_EQ(services.checks.size(), 2u);
  tick();
  ASSERT_EQ(services.checks.size(), 3u);

  finish(ready_for("1.0.5"));
  tick();
  ASSERT_TRUE(state.ready_update);
  EXPECT_EQ(phase(), UpdaterPhase::ready);
  EXPECT_EQ(updater_status(state).release.version, "1.0.5");
  services.advance(100000s);
  tick(false, true);
  EXPECT_EQ(services.checks.size(), 3u) << "nothing is checked while an installer waits";
}

TEST_F(Schedule, EndpointChangeWhileAJobRuns) {
  tick();
  ASSERT_EQ(services.checks.size(), 1u);
  // Another endpoint: the running job is left alone and nothing new starts.
  tick(false, true, kEndpointB);
  tick(false, false, kEndpointB);
  EXPECT_EQ(services.checks.size(), 1u);
  EXPECT_EQ(state.endpoint, kEndpointA);
  // Its outcome is applied, then the new endpoint starts over: due at once.
  finish(ready_for("1.0.7"));
  tick(false, false, kEndpointB);
  ASSERT_EQ(services.checks.size(), 2u);
  EXPECT_EQ(services.checks[1].endpoint, kEndpointB);
  EXPECT_FALSE(state.ready_update);
  // A ready update of B is dropped by going back to A.
  finish(ready_for("1.0.7"));
  tick(false, false, kEndpointB);
  ASSERT_TRUE(state.ready_update);
  tick(false, false, kEndpointA);
  EXPECT_FALSE(state.ready_update);
  EXPECT_EQ(services.checks.size(), 3u);
}

TEST_F(Schedule, UnparsableEndpointStartsNothingAndSaysSo) {
  tick(false, true, "not an endpoint");
  EXPECT_TRUE(services.checks.empty());
  const UpdaterStatus s = updater_status(state);
  EXPECT_EQ(s.phase, UpdaterPhase::failed);
  EXPECT_EQ(s.failure, "Не удалось проверить обновления. Попробуйте позже.");
}

TEST_F(Schedule, OpenWindowPollsWhileAJobRuns) {
  tick();
  tick();
  EXPECT_TRUE(services.redraws.empty());
  state.window_open = true;
  tick();
  ASSERT_EQ(services.redraws.size(), 1u);
  EXPECT_DOUBLE_EQ(services.redraws[0], 0.150);
}

TEST_F(Schedule, StatusOfARunningJob) {
  tick();
  UpdateProgress& p = *services.checks[0].progress;
  EXPECT_EQ(state.job_progress.get(), &p);
  struct Case {
    std::uint64_t done, total, retry;
    UpdaterPhase phase;
    std::uint64_t shown_done;
  };
  const Case cases[] = {
      {0, 0, 0, UpdaterPhase::checking, 0},
      {5242880, 10485760, 0, UpdaterPhase::downloading, 5242880},
      {20, 10, 0, UpdaterPhase::downloading, 10},  // never above the total
      {0, 0, 1, UpdaterPhase::retrying, 0},        // before the size is known
      {31200, 100000, 3, UpdaterPhase::retrying, 31200},
  };
  for (const auto& c : cases) {
    p.done_bytes = c.done;
    p.total_bytes = c.total;
    p.retry_number = c.retry;
    const UpdaterStatus s = updater_status(state);
    EXPECT_EQ(s.phase, c.phase) << c.done << "/" << c.total << " retry " << c.retry;
    if (c.phase == UpdaterPhase::checking) continue;
    EXPECT_EQ(s.done, c.shown_done);
    EXPECT_EQ(s.total, c.total);
    EXPECT_EQ(s.retry, c.retry);
  }
  // Every job gets a fresh record.
  finish(CheckFailed{"x"});
  tick();
  tick(false, true);
  ASSERT_EQ(services.checks.size(), 2u);
  EXPECT_NE(services.checks[1].progress.get(), &p);
  EXPECT_EQ(services.checks[1].progress->done_bytes.load(), 0u);
}

}  // namespace
}  // namespace lumeko
