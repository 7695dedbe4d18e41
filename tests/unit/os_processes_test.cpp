// The process list from a /proc folder: start times parsed after the last ")"
// of the stat text (names with blanks and brackets), the boot time, the list
// itself on a made-up folder (kernel threads, ended processes and foreign
// entries left out, executables and first arguments read whole), and paths
// inside a process's view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/processes.h"

namespace lumeko::os {
namespace {

namespace fs = std::filesystem;

// The stat text of a process whose fields from the third on are 3, 4, ...,
// except field 22 (the start time).
std::string stat_text(std::string_view name, std::string_view start) {
  std::string s = "4242 (" + std::string(name) + ")";
  for (int field = 3; field <= 52; ++field)
    s += " " + (field == 22 ? std::string(start) : std::to_string(field));
  return s + "\n";
}

TEST(OsProcesses, StartTicksAreField22AfterTheLastBracket) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> ticks;
  };
  const Case cases[] = {
      {stat_text("bash", "123456"), 123456},
      {stat_text("League of Legends.exe", "77"), 77},
      {stat_text("a) 1 2 3 (b", "99"), 99},  // brackets and numbers in the name
      {stat_text(") ) )", "5"), 5},          // only closing brackets
      {stat_text("Игра: Ведьмак 3 ", "18446744073709551615"), 18446744073709551615u},
      {stat_text("tab\tname", "8"), 8},
      {"4242 (x) S 1 2 3\n", std::nullopt},  // too few fields
      {stat_text("x", "-1"), std::nullopt},  // not a count
      {stat_text("x", "18446744073709551616"), std::nullopt},
      {stat_text("x", "12x"), std::nullopt},
      {"4242 no brackets S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_start_ticks(c.text), c.ticks);
  }
  // The field just before the end of the text, without a line end.
  std::string cut = "1 (x)";
  for (int f = 3; f <= 22; ++f)
    cut += " " + std::to_string(f);
  EXPECT_EQ(parse_start_ticks(cut), 22u);
}

TEST(OsProcesses, BootTimeIsTheBtimeLine) {
  EXPECT_EQ(parse_boot_time("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000);
  EXPECT_EQ(parse_boot_time("btime 42"), 42);
  EXPECT_EQ(parse_boot_time("xbtime 5\nbtimes 6\n"), std::nullopt);
  EXPECT_EQ(parse_boot_time("btime \n"), std::nullopt);
  EXPECT_EQ(parse_boot_time(""), std::nullopt);
}

TEST(OsProcesses, FinalComponentTakesEitherSeparator) {
  EXPECT_EQ(final_component("/opt/games/CS2.EXE"), "CS2.EXE");
  EXPECT_EQ(final_component("C:\\Riot Games\\League of Legends.exe"), "League of Legends.exe");
  EXPECT_EQ(final_component("Z:\\home/anna\\Ведьмак.exe"), "Ведьмак.exe");
  EXPECT_EQ(final_component("game.exe"), "game.exe");
  EXPECT_EQ(final_component("dir/"), "");
}

class FakeProc : public ::testing::Test {
 protected:
  FakeProc() {
    root = fs::temp_directory_path() /
           ("lumeko-proc-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root);
    write(root / "stat", "cpu 1 2 3\nbtime 1700000000\n");
  }
  ~FakeProc() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void write(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  // A process folder; an empty exe leaves the link out, no cmdline leaves the file out.
  void process(std::uint32_t pid, std::string exe, std::optional<std::string> cmdline,
               std::optional<std::string> stat = std::nullopt) {
    const fs::path dir = root / std::to_string(pid);
    fs::create_directories(dir);
    if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
    if (cmdline) write(dir / "cmdline", *cmdline);
    if (stat) write(dir / "stat", *stat);
  }
  ProcFolder proc() const { return {root}; }

  fs::path root;
};

TEST_F(FakeProc, ListReadsExecutablesAndFirstArgumentsInIdOrder) {
  using namespace std::string_literals;
  process(900, "/usr/bin/wine64-preloader",
          "wine64-preloader\0C:\\Program Files\\Riot Games\\League of Legends.exe\0--flag\0"s);
  process(12, "/opt/games/CS2.EXE", "/opt/games/CS2.EXE\0"s);
  process(3, "", ""s);                        // a kernel thread: nothing to read
  process(4, "/usr/bin/gone", std::nullopt);  // ended between the listing and the read
  process(77, "", "wine\0Z:\\games\\Ведьмак 3.exe\0-x\0"s);        // exe not ours to read
  process(78, "/usr/bin/env", "/usr/bin/env\0cut-off-argument"s);  // no final NUL
  fs::create_directories(root / "self");                           // not a process id
  fs::create_directories(root / "0123x");
  fs::create_directories(root / "99999999999");  // beyond 32 bits
  const std::string long_arg(70000, 'a');
  process(5, "/bin/sh", "/bin/sh\0"s + long_arg + "\0"s);

  const auto list = list_processes(proc());
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].pid, 5u);
  EXPECT_EQ(list[0].first_arg, long_arg) << "long arguments are read whole";
  EXPECT_EQ(list[1].pid, 12u);
  EXPECT_EQ(list[1].exe, "/opt/games/CS2.EXE");
  EXPECT_EQ(list[1].first_arg, "");
  EXPECT_EQ(list[2].pid, 77u);
  EXPECT_EQ(list[2].exe, "");
  EXPECT_EQ(list[2].first_arg, "Z:\\games\\Ведьмак 3.exe");
  EXPECT_EQ(list[3].pid, 78u);
  EXPECT_EQ(list[3].first_arg, "") << "a cut argument is no argument";
  EXPECT_EQ(list[4].pid, 900u);
  EXPECT_EQ(list[4].exe, "/usr/bin/wine64-preloader");
  EXPECT_EQ(list[4].first_arg, "C:\\Program Files\\Riot Games\\League of Legends.exe");

  EXPECT_TRUE(list_processes(ProcFolder{root / "missing"}).empty());
}

TEST_F(FakeProc, StartTimeIsBootTimePlusTicks) {
  const long hz = ::sysconf(_SC_CLK_TCK);
  ASSERT_GT(hz, 0);
  process(10, "/x", std::string("/x\0", 3),
          stat_text("My (Game) 2.exe", std::to_string(3600 * hz + hz / 2)));
  process(11, "/x", std::string("/x\0", 3), "11 (broken");
  process(12, "/x", std::string("/x\0", 3));
  EXPECT_EQ(process_start_time(10, proc()), 1700000000 + 3600);
  EXPECT_EQ(process_start_time(11, proc()), std::nullopt);
  EXPECT_EQ(process_start_time(12, proc()), std::nullopt) << "no stat: ended";
  EXPECT_EQ(process_start_time(13, proc()), std::nullopt);
  write(root / "stat", "cpu 1\n");
  EXPECT_EQ(process_start_time(10, proc()), std::nullopt) << "no boot time";
}

TEST_F(FakeProc, RelativePathsAreTakenFromTheWorkingFolder) {
  EXPECT_EQ(process_file_path(7, "/abs/game.exe", proc()), fs::path("/abs/game.exe"));
  EXPECT_EQ(process_file_path(7, "game.exe", proc()), root / "7" / "cwd" / "game.exe");
}

}  // namespace
}  // namespace lumeko::os
