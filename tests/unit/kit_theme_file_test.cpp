/*
 * Checks that a theme can be written to a file and read back, and that refused input or a failed
 * write leaves the old state alone. Reading and writing return an optional error text, where no
 * value means success, and reading fills in a theme passed by the caller. The ThemeFile fixture
 * gives a test its own folder, makes input files there and reads results back as raw bytes.
 * ThemeDialogs builds on it: a shell script stands in for the dialog program, a job is started
 * with it, and the job is polled with the theme until it reports a result.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kit/theme_file.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;

// Tests compare these texts whole with the returned error. kNotATheme goes with text that lacks
// the expected JSON shape, kUnsupported with a well-shaped file whose value is not accepted: font
// "18" as a string gives the first, font 23.5 the second.
constexpr const char* kNotATheme = "Выберите файл темы Lumeko";
constexpr const char* kUnsupported = "Неподдерживаемая версия или параметры темы";
constexpr const char* kTooLarge = "Файл темы больше 8 КБ";
constexpr const char* kReadFailed = "Не удалось прочитать тему";
constexpr const char* kWriteFailed = "Не удалось сохранить тему";

// The default theme's export, byte for byte.
constexpr std::string_view kGolden = R"({
  "lumeko_theme": 1,
  "accent": [
    116,
    173,
    255
  ],
  "bg": [
    17,
    23,
    36
  ],
  "sidebar": [
    12,
    17,
    27
  ],
  "compact": false,
  "font": 16.0,
  "bubble_opacity": 96.0,
  "landscape": true,
  "scene": null,
  "wall_color": null,
  "intensity": 25.0,
  "animation": true,
  "particles": false,
  "particle_count": 32.0,
  "particle_speed": 32.0,
  "particle_alpha": 40.0,
  "particle_shape": 0
})";

// A valid file in compact form with some keys replaced or removed.
std::string style_text(std::string_view replace_key = {}, std::string_view value = {}) {
  // Apart from the version, the values differ from the defaults in kGolden (font 18 against 16,
  // compact true against false), so a field the import forgot to set shows up. The order is also
  // that of the array form in ImportChecksInOrder.
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"lumeko_theme", "1"},        {"accent", "[1,2,3]"},    {"bg", "[240,242,246]"},
      {"sidebar", "[255,255,255]"}, {"compact", "true"},      {"font", "18"},
      {"bubble_opacity", "80"},     {"landscape", "false"},   {"scene", "\"scene:tide\""},
      {"wall_color", "[9,8,7]"},    {"intensity", "60"},      {"animation", "false"},
      {"particles", "true"},        {"particle_count", "10"}, {"particle_speed", "20"},
      {"particle_alpha", "30"},     {"particle_shape", "2"},
  };
  std::string out = "{";
  for (auto [k, v] : keys) {
    std::string_view shown = v;
    // An empty replace_key matches nothing and leaves the file complete. So does a misspelled one,
    // without any error, so a new case must name a key from the table.
    if (k == replace_key) {
      if (value == "<absent>") continue;
      shown = value;
    }
    // The comma depends on what was written, not on the position in the table. With lumeko_theme
    // absent, out is still "{" when accent comes, and no stray comma follows the brace.
    if (out.size() > 1) out += ",";
    out += "\"" + std::string(k) + "\":" + std::string(shown);
  }
  return out + "}";
}

class ThemeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() /
           ("lumeko-theme-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string file(std::string_view bytes, const char* name = "t.json") {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path. Opening truncates, so a second call with the same name replaces the
    // earlier file.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Imports bytes into a default theme; returns the error or "" and the theme.
  std::pair<std::string, Theme> import(std::string_view bytes) {
    // A fresh theme for each import lets the caller compare the result with Theme{} to see whether
    // anything was touched.
    Theme t;
    auto err = read_theme_file(file(bytes), t);
    return {err.value_or(""), t};
  }
  fs::path dir_;
};

TEST_F(ThemeFile, ImportChecksInOrder) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // "" when accepted
  };
  // Rows with insert(1, ...) put their text right after the opening brace. The repeated font has
  // the same value, 18, as the regular one, so the repetition itself is what gets refused. Numbers
  // can fail in two ways: version 2 is unsupported while 256 is not a theme, and likewise particle
  // shape 3 against -1.
  const Case cases[] = {
      {"complete file", style_text(), ""},
      {"empty file", "", kNotATheme},
      {"blanks only", " \n\t ", kNotATheme},
      {"byte-order mark", "\xEF\xBB\xBF" + style_text(), kNotATheme},
      {"blanks around", "\n  " + style_text() + "\r\n ", ""},
      {"text after", style_text() + "x", kNotATheme},
      {"not UTF-8", style_text("scene", "\"scene:\xff\""), kNotATheme},
      {"version 2", style_text("lumeko_theme", "2"), kUnsupported},
      {"version 0", style_text("lumeko_theme", "0"), kUnsupported},
      {"version 256", style_text("lumeko_theme", "256"), kNotATheme},
      {"version 1.0", style_text("lumeko_theme", "1.0"), kNotATheme},
      {"version text", style_text("lumeko_theme", "\"1\""), kNotATheme},
      {"version missing", style_text("lumeko_theme", "<absent>"), kNotATheme},
      {"extra key", style_text().insert(1, "\"gif\":true,"), kNotATheme},
      {"repeated key", style_text().insert(1, "\"font\":18,"), kNotATheme},
      {"font 23", style_text("font", "23"), ""},
      {"font 13", style_text("font", "13"), ""},
      {"font 23.5", style_text("font", "23.5"), kUnsupported},
      {"font 12.9", style_text("font", "12.9"), kUnsupported},
      {"font as text", style_text("font", "\"18\""), kNotATheme},
      {"font too large for f32", style_text("font", "1e39"), kNotATheme},
      {"opacity 71", style_text("bubble_opacity", "71"), kUnsupported},
      {"particle count 0", style_text("particle_count", "0"), ""},
      {"particle count 88.5", style_text("particle_count", "88.5"), kUnsupported},
      {"particle speed 7", style_text("particle_speed", "7"), kUnsupported},
      {"particle alpha 86", style_text("particle_alpha", "86"), kUnsupported},
      {"particle shape 3", style_text("particle_shape", "3"), kUnsupported},
      {"particle shape -1", style_text("particle_shape", "-1"), kNotATheme},
      {"scene none", style_text("scene", "\"scene:none\""), ""},
      {"scene capitalised", style_text("scene", "\"scene:Alpine\""), kUnsupported},
      {"scene bare", style_text("scene", "\"scene:\""), kUnsupported},
      {"scene animated picture", style_text("scene", "\"gif:AAAA\""), kUnsupported},
      {"scene picture", style_text("scene", "\"iVBORw0KGgo=\""), kUnsupported},
      {"scene null", style_text("scene", "null"), ""},
      {"intensity 95", style_text("intensity", "95"), ""},
      {"intensity 95.5", style_text("intensity", "95.5"), kUnsupported},
      {"intensity -1", style_text("intensity", "-1"), kUnsupported},
      {"colour out of range", style_text("accent", "[1,2,256]"), kNotATheme},
      {"colour too short", style_text("accent", "[1,2]"), kNotATheme},
      {"array form",
       "[1,[1,2,3],[4,5,6],[7,8,9],false,16,96,true,null,null,null,true,false,32,32,40,0]", ""},
      {"array form short",
       "[1,[1,2,3],[4,5,6],[7,8,9],false,16,96,true,null,null,null,true,false,32,32,40]",
       kNotATheme},
      {"array form long",
       "[1,[1,2,3],[4,5,6],[7,8,9],false,16,96,true,null,null,null,true,false,32,32,40,0,0]",
       kNotATheme},
      {"an array of something else", "[]", kNotATheme},
  };
  for (const auto& c : cases) {
    auto [err, theme] = import(c.text);
    EXPECT_EQ(err, c.error) << c.what;
    // Looks at the first character of the expected text, so the unchanged-theme check runs only
    // for rows that expect an error.
    if (*c.error) {
      EXPECT_EQ(theme, Theme{}) << c.what << ": a refused file changes nothing";
    }
  }
}

TEST_F(ThemeFile, SizeLimitIsExact) {
  const std::string base = style_text();
  // Blanks after the JSON are accepted, so padding reaches the limit without making the file
  // invalid. The base must stay under 8192 bytes, or the unsigned subtraction wraps round to a
  // huge length.
  const std::string at_limit = base + std::string(8192 - base.size(), ' ');
  ASSERT_EQ(at_limit.size(), 8192u);
  EXPECT_EQ(import(at_limit).first, "");
  // One more blank would still parse, so this error can only come from the size. The megabyte of
  // blanks below would otherwise be kNotATheme, like the "blanks only" row above, which shows that
  // size is judged before content.
  EXPECT_EQ(import(at_limit + " ").first, kTooLarge);
  EXPECT_EQ(import(std::string(1 << 20, ' ')).first, kTooLarge);
  // 8193 bytes whose first 8192 would be a valid file is still too large.
  EXPECT_EQ(import(base + std::string(8192 - base.size(), ' ') + "x").first, kTooLarge);
}

TEST_F(ThemeFile, AppliesValuesAndKeepsTheRest) {
  Theme t;
  // These three fields have no key in the file. They are set before the import and compared with
  // the copy afterwards, so an import that started from a default theme instead of the caller's
  // would be caught.
  t.gif = false;
  t.mascot = false;
  t.room_walls["g:1"] = wallpaper_from_string("scene:snow");
  const Theme before = t;
  ASSERT_FALSE(read_theme_file(file(style_text()), t).has_value());
  EXPECT_EQ(t.accent, (Rgb{1, 2, 3}));
  EXPECT_EQ(t.bg, (Rgb{240, 242, 246}));
  EXPECT_EQ(t.sidebar, (Rgb{255, 255, 255}));
  EXPECT_TRUE(t.compact);
  EXPECT_EQ(t.font, 18);
  EXPECT_EQ(t.bubble_opacity, 80);
  EXPECT_FALSE(t.landscape);
  EXPECT_EQ(t.wallpaper.text(), "scene:tide");
  EXPECT_EQ(t.wall_color, (Rgb{9, 8, 7}));
  EXPECT_EQ(t.intensity, 60);
  EXPECT_FALSE(t.animation);
  EXPECT_TRUE(t.particles);
  EXPECT_EQ(t.particle_count, 10);
  EXPECT_EQ(t.particle_speed, 20);
  EXPECT_EQ(t.particle_alpha, 30);
  EXPECT_EQ(t.particle_shape, 2u);
  EXPECT_EQ(t.gif, before.gif);
  EXPECT_EQ(t.mascot, before.mascot);
  EXPECT_EQ(t.room_walls, before.room_walls);
}

// The tint travels with the intensity.
TEST_F(ThemeFile, TintFollowsIntensity) {
  struct Case {
    const char* what;
    std::string text;
    std::optional<Rgb> wall;
    float intensity;
    std::string wallpaper;
  };
  // The starting values differ from those in style_text (33 against 60, city against tide), so
  // each row can tell a kept value from an imported one.
  Theme start;
  start.wall_color = Rgb{50, 60, 70};
  start.intensity = 33;
  start.wallpaper = wallpaper_from_string("scene:city");
  std::string no_optional = style_text("scene", "<absent>");
  {
    // Remove wall_color and intensity as well.
    const std::string a = ",\"wall_color\":[9,8,7]", b = ",\"intensity\":60";
    // style_text can drop one key only, so the other two are cut out by hand. Each piece starts
    // with its comma to keep the JSON valid, and must match the generated text exactly: if find
    // fails, erase throws.
    no_optional.erase(no_optional.find(a), a.size());
    no_optional.erase(no_optional.find(b), b.size());
  }
  // Intensity decides for both fields. When it has a number, the tint is taken over too, and a
  // null tint clears the old one. When it is null or absent, both old values stay, even if the
  // file has a tint. The scene follows its own key.
  const Case cases[] = {
      {"all three absent", no_optional, Rgb{50, 60, 70}, 33, "scene:city"},
      {"intensity with a null tint removes the tint", style_text("wall_color", "null"),
       std::nullopt, 60, "scene:tide"},
      {"tint without intensity is ignored", style_text("intensity", "null"), Rgb{50, 60, 70}, 33,
       "scene:tide"},
      {"tint without intensity key is ignored", style_text("intensity", "<absent>"),
       Rgb{50, 60, 70}, 33, "scene:tide"},
  };
  for (const auto& c : cases) {
    Theme t = start;
    ASSERT_FALSE(read_theme_file(file(c.text), t).has_value()) << c.what;
    EXPECT_EQ(t.wall_color, c.wall) << c.what;
    EXPECT_EQ(t.intensity, c.intensity) << c.what;
    EXPECT_EQ(t.wallpaper.text(), c.wallpaper) << c.what;
  }
}

TEST_F(ThemeFile, GoldenExport) {
  const std::string path = (dir_ / "Lumeko.theme.json").string();
  // The comparison is exact, so key order, two-space indentation, the ".0" on whole floats and the
  // missing final newline all count.
  ASSERT_FALSE(write_theme_file(path, Theme{}).has_value());
  EXPECT_EQ(contents(path), kGolden);
}

TEST_F(ThemeFile, ExportImportRoundTrip) {
  struct Case {
    const char* what;
    std::string wallpaper;
    std::optional<Rgb> wall;
    std::string wallpaper_after;  // on a theme whose background was "scene:pines"
  };
  // Only scenes travel. A picture or an empty background leaves the importing theme on
  // "scene:pines", while "scene:none" counts as a scene and replaces it.
  const Case cases[] = {
      {"scene and tint", "scene:orbit", Rgb{1, 2, 3}, "scene:orbit"},
      {"no scene, no tint", "scene:none", std::nullopt, "scene:none"},
      {"a picture is not exported", "iVBORw0KGgoAAAANSUhEUg==", Rgb{4, 5, 6}, "scene:pines"},
      {"empty background", "", std::nullopt, "scene:pines"},
  };
  for (const auto& c : cases) {
    Theme out;
    out.accent = {200, 10, 20};
    out.bg = {250, 250, 250};
    out.font = 13.5f;
    out.bubble_opacity = 72;
    // 0.1 has no exact binary form. The export must print the short "0.1", not a longer expansion,
    // and reading it must give back the identical float. The comma in the searched text below
    // proves that the number ends there.
    out.intensity = 0.1f;
    out.particle_shape = 1;
    out.wallpaper = wallpaper_from_string(c.wallpaper);
    out.wall_color = c.wall;
    const std::string path = (dir_ / "round.json").string();
    ASSERT_FALSE(write_theme_file(path, out).has_value()) << c.what;
    const std::string text = contents(path);
    EXPECT_NE(text.find("\"intensity\": 0.1,"), std::string::npos) << c.what;
    EXPECT_NE(text.find("\"font\": 13.5,"), std::string::npos) << c.what;

    Theme in;
    in.wallpaper = wallpaper_from_string("scene:pines");
    // Preset so that the rows without a tint have something to clear. On a default theme the tint
    // is empty already and the check would prove nothing.
    in.wall_color = Rgb{7, 7, 7};
    ASSERT_FALSE(read_theme_file(path, in).has_value()) << c.what;
    EXPECT_EQ(in.accent, out.accent) << c.what;
    EXPECT_EQ(in.bg, out.bg) << c.what;
    EXPECT_EQ(in.font, out.font) << c.what;
    EXPECT_EQ(in.intensity, out.intensity) << c.what;
    EXPECT_EQ(in.particle_shape, out.particle_shape) << c.what;
    EXPECT_EQ(in.wall_color, c.wall) << c.what << ": the tint's absence travels too";
    EXPECT_EQ(in.wallpaper.text(), c.wallpaper_after) << c.what;
  }
}

TEST_F(ThemeFile, FileErrors) {
  Theme t;
  EXPECT_EQ(read_theme_file((dir_ / "missing.json").string(), t), kReadFailed);
  EXPECT_EQ(read_theme_file(dir_.string(), t), kReadFailed);  // a folder
  const std::string fifo = (dir_ / "pipe").string();
  // Opening a pipe in blocking mode waits for the other end, which would hang the test. Reading is
  // expected to give the same error as an empty file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_theme_file(fifo, t), kNotATheme) << "a pipe with no writer never blocks";
  EXPECT_EQ(t, Theme{});
  EXPECT_EQ(write_theme_file(fifo, t), kWriteFailed) << "a pipe with no reader never blocks";
  // Missing parent folders are an error; the export does not create them.
  EXPECT_EQ(write_theme_file((dir_ / "no" / "such" / "dir.json").string(), t), kWriteFailed);
  // An existing file is replaced whole, keeping its mode; through a link, the
  // file it names.
  const std::string path = file(std::string(20000, 'x'));
  // 0640 is neither the usual 0644 of a new file nor the 0600 of a private temporary one, so a
  // mode lost in the replacement shows. The old 20000 bytes are longer than the export, so
  // leftovers would show as well.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_FALSE(write_theme_file(path, t).has_value());
  EXPECT_EQ(contents(path), kGolden);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  const std::string link = (dir_ / "link.json").string();
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // Emptied first, so the golden text found afterwards must have come through the link and not
  // from the earlier write.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  ASSERT_FALSE(write_theme_file(link, t).has_value());
  EXPECT_EQ(contents(path), kGolden);
  // lstat looks at the link itself, where stat would follow it. This shows that the link was not
  // swapped for a plain file.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// An export that runs out of room (here: the process's file size limit) leaves
// the file it would have replaced as it was, and no temporary beside it.
TEST_F(ThemeFile, AFailedExportKeepsTheOldFile) {
  const std::string old_text(20000, 'x');
  const std::string path = file(old_text);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Once ignored, the
  // write just fails and the export can report it.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit drops, so the process may raise it again without special rights. The 64
  // bytes are far less than an export needs.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked only after limit and signal handler are restored, because the limit
  // covers the whole process, including files the test framework may write.
  const auto result = write_theme_file(path, Theme{});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, kWriteFailed);
  EXPECT_EQ(contents(path), old_text);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{std::filesystem::path(path).filename().string()});
}

TEST(ThemeScenes, UnknownSceneTable) {
  // Matching is exact: a capital letter, a trailing blank, a missing or a doubled prefix all make
  // a scene unknown, while "scene:none" is a known one.
  const std::pair<const char*, bool> cases[] = {
      {"scene:none", false},
      {"scene:alpine", false},
      {"scene:orbit", false},
      {"scene:pines", false},
      {"scene:Alpine", true},
      {"scene:", true},
      {"", true},
      {"gif:scene:alpine", true},
      {"scene:alpine ", true},
      {"scene:moon", true},
      {"alpine", true},
  };
  for (auto [text, unknown] : cases)
    EXPECT_EQ(is_unknown_scene(text), unknown) << text;
}

// The dialogs run through a stand-in program that answers like zenity.
class ThemeDialogs : public ThemeFile {
 protected:
  ThemeDialogHost host(const std::string& body) {
    // The counter gives each script its own name (dialog1, dialog2), so a test can prepare several
    // hosts without overwriting a script that is still running.
    const fs::path p = dir_ / ("dialog" + std::to_string(++scripts_));
    // The file must be closed before it is run, since starting a program that is still open for
    // writing can fail. The temporary stream sees to that.
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    chmod(p.c_str(), 0700);
    return {p.string(), {}};
  }
  int scripts_ = 0;
  // Starting a job takes no theme; it is handed over here, with each poll, for the export to write
  // or the import to change. After 500 polls with 5 ms pauses, about 2.5 seconds, the job counts
  // as stuck and the test fails instead of hanging.
  static ThemeJobDone finish(ThemeFileJob& job, Theme& t) {
    for (int i = 0; i < 500; ++i) {
      if (auto done = poll_theme_job(job, t)) return *done;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the job never finished";
    return {};
  }
};

TEST_F(ThemeDialogs, CancelChangesNothing) {
  for (bool exporting : {true, false}) {
    ThemeFileJob job;
    Theme t;
    t.font = 20;
    const Theme before = t;
    // A dialog that exits with 1 and prints nothing stands for the user cancelling. That is not an
    // error: the job ends without one and the theme stays as it was.
    const auto h = host("exit 1");
    exporting ? start_theme_export(job, h) : start_theme_import(job, h);
    EXPECT_TRUE(theme_job_busy(job));
    EXPECT_FALSE(finish(job, t).error.has_value());
    EXPECT_FALSE(theme_job_busy(job));
    EXPECT_EQ(t, before);
  }
}

TEST_F(ThemeDialogs, ExportThenImportThroughDialogs) {
  // The blank and the Cyrillic letters check that the printed path is taken whole. The quotes in
  // the script keep the shell from splitting it.
  const std::string path = (dir_ / "Моя тема.json").string();
  Theme mine;
  mine.accent = {11, 22, 33};
  ThemeFileJob job;
  start_theme_export(job, host("echo '" + path + "'"));
  EXPECT_FALSE(finish(job, mine).error.has_value());
  EXPECT_EQ(contents(path).substr(0, 2), "{\n");

  Theme other;
  start_theme_import(job, host("echo '" + path + "'"));
  // Had this start replaced the running job, the import would end in an error and not with the
  // accent of the exported theme.
  start_theme_import(job, host("echo /nowhere"));  // ignored: a job is running
  EXPECT_FALSE(finish(job, other).error.has_value());
  EXPECT_EQ(other.accent, mine.accent);

  // The same job object can be started again once its result has been collected.
  start_theme_import(job, host("echo /nowhere/at/all.json"));
  EXPECT_EQ(finish(job, other).error, kReadFailed);
}

TEST_F(ThemeDialogs, MissingDialogProgramIsReported) {
  ThemeFileJob job;
  Theme t;
  // No such program exists in the fresh folder. A failed start must not pass for a cancelled
  // dialog, so an export reports kWriteFailed.
  start_theme_export(job, {(dir_ / "no-zenity").string(), {}});
  EXPECT_EQ(finish(job, t).error, kWriteFailed);
}

}  // namespace
}  // namespace lumeko
