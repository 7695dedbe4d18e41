// FFmpeg's command lines as whole argument vectors (capture of a screen or a
// monitor with each encoder, the test source of the probe, the decoder), the
// missing program and the unplugged monitor, the desktop-duplication rule, the
// monitor order, the encoder probe's order, limits and settling, and the size
// text of attachments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <thread>

#include "media/ffmpeg.h"

namespace lumeko {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Each expected vector of this file begins with these options. -nostdin stops FFmpeg from taking
// commands from standard input, which matters most for the decoder, whose video arrives on that
// same pipe.
const Args kBase = {"-nostdin", "-hide_banner", "-loglevel", "error", "-filter_threads", "2"};

// Appends the parts in the given order and keeps repeats, so a test can state a long command in
// pieces and still compare it as one flat vector, where the position of each argument counts.
Args joined(std::initializer_list<Args> parts) {
  Args out;
  for (const Args& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A program folder with media/ffmpeg (an empty regular file) beside "lumeko".
class FfmpegFolder : public ::testing::Test {
 protected:
  // The folder name holds the process id and the test's name, so tests run in parallel processes
  // do not touch each other's files. Whatever an earlier process with the same id left behind is
  // removed before the folder is built.
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("media-ffmpeg-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "media");
    // An empty file is enough, because the tests on this fixture only build commands or answer
    // probes from a script. None of them starts the program.
    std::ofstream(root / "media" / "ffmpeg") << "";
    env.program_file = root / "lumeko";
    env.display = ":7";
    // The function reads the member when it is called, not when it is set up. A test may therefore
    // change monitors after SetUp and the next command is built against the changed list.
    env.monitors = [this] { return monitors; };
    env.screen_size = [] { return std::string("1920x1080"); };
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  // The second monitor stands directly to the right of the first: its left edge 1920 is the first
  // one's width. A capture of it must carry that offset.
  std::vector<MonitorRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  CaptureEnvironment env;
};

// repeat-headers=1 writes the parameter sets again before each key frame, which a viewer needs to
// start in mid-stream. scenecut=0 keeps x264 from adding key frames at scene changes, so their
// spacing follows -g alone.
const Args kX264 = {"-c:v",         "libx264",
                    "-threads:v",   "3",
                    "-preset",      "ultrafast",
                    "-tune",        "zerolatency",
                    "-x264-params", "repeat-headers=1:scenecut=0"};

// The frame rate is also the group length: 30 frames at 30 fps, or 60 at 60 fps, give one key
// frame a second. -bf 0 rules out B-frames, which would hold pictures back for reordering. The
// stream leaves as bare H.264 on standard output.
Args output(std::string fps, std::string rate, std::string max) {
  return {"-g",       fps,    "-bf",      "0",    "-b:v",           rate,
          "-maxrate", max,    "-bufsize", "900k", "-flush_packets", "1",
          "-f",       "h264", "pipe:1"};
}

// The table pins three profiles: quality 0 is 854x480 at 30 fps, 1 is 1280x720 at 30 and 2 is
// 1280x720 at 60. Each has its own bit rates. Software encoding is given yuv420p and the hardware
// encoders nv12, and only the encoder's own block of options differs beyond that.
TEST_F(FfmpegFolder, CaptureCommandsAreWholeArgumentVectors) {
  struct Case {
    const char* name;
    bool test_source;
    VideoQuality quality;
    VideoEncoder encoder;
    bool duplication;
    // Without a value the expected grab starts at 0,0 with 1920x1080. With one, the rectangle's
    // position and size go into -grab_x, -grab_y and -video_size.
    std::optional<MonitorRect> monitor;
    Args expected;
  };
  // The offsets are passed even when they are 0. These options describe the input, so they must
  // stand before -i; after it FFmpeg would apply them to the output.
  const Args grab_primary_30 = {"-f",          "x11grab",   "-draw_mouse", "1",       "-framerate",
                                "30",          "-grab_x",   "0",           "-grab_y", "0",
                                "-video_size", "1920x1080", "-i",          ":7"};
  // With duplication the scaling step depends on the encoder. nvenc takes the frames straight from
  // scale_d3d11, qsv needs hwdownload and a second format=nv12 to bring them into main memory, and
  // amf scales with its own vpp_amf. Header spacing for amf follows the frame rate, 30 or 60, in
  // step with -g.
  const Case cases[] = {
      {"720p30 libx264, primary screen", false, 1, VideoEncoder::libx264, false, std::nullopt,
       joined({kBase,
               grab_primary_30,
               {"-vf", "scale=1280:720:flags=fast_bilinear,setsar=1,format=yuv420p", "-an",
                "-fps_mode", "passthrough"},
               kX264,
               output("30", "1500k", "2M")})},
      {"480p30 libx264, second monitor", false, 0, VideoEncoder::libx264, false,
       MonitorRect{1920, 0, 1280, 1024},
       joined({kBase,
               {"-f", "x11grab", "-draw_mouse", "1", "-framerate", "30", "-grab_x", "1920",
                "-grab_y", "0", "-video_size", "1280x1024", "-i", ":7", "-vf",
                "scale=854:480:flags=fast_bilinear,setsar=1,format=yuv420p", "-an", "-fps_mode",
                "passthrough"},
               kX264,
               output("30", "550k", "750k")})},
      {"720p60 nvenc", false, 2, VideoEncoder::h264_nvenc, false, std::nullopt,
       joined({kBase,
               {"-f",
                "x11grab",
                "-draw_mouse",
                "1",
                "-framerate",
                "60",
                "-grab_x",
                "0",
                "-grab_y",
                "0",
                "-video_size",
                "1920x1080",
                "-i",
                ":7",
                "-vf",
                "scale=1280:720:flags=fast_bilinear,setsar=1,format=nv12",
                "-an",
                "-fps_mode",
                "passthrough",
                "-c:v",
                "h264_nvenc",
                "-preset",
                "p2",
                "-tune",
                "ll",
                "-zerolatency",
                "1",
                "-delay",
                "0"},
               output("60", "2600k", "3300k")})},
      {"quality above 2 is 2, qsv", false, 9, VideoEncoder::h264_qsv, false, std::nullopt,
       joined({kBase,
               {"-f",
                "x11grab",
                "-draw_mouse",
                "1",
                "-framerate",
                "60",
                "-grab_x",
                "0",
                "-grab_y",
                "0",
                "-video_size",
                "1920x1080",
                "-i",
                ":7",
                "-vf",
                "scale=1280:720:flags=fast_bilinear,setsar=1,format=nv12",
                "-an",
                "-fps_mode",
                "passthrough",
                "-c:v",
                "h264_qsv",
                "-preset",
                "veryfast",
                "-async_depth",
                "1",
                "-look_ahead",
                "0",
                "-repeat_pps",
                "1"},
               output("60", "2600k", "3300k")})},
      {"amf keeps its header spacing", false, 1, VideoEncoder::h264_amf, false, std::nullopt,
       joined({kBase,
               grab_primary_30,
               {"-vf", "scale=1280:720:flags=fast_bilinear,setsar=1,format=nv12", "-an",
                "-fps_mode", "passthrough", "-c:v", "h264_amf", "-usage", "lowlatency", "-quality",
                "speed", "-rc", "vbr_latency", "-async_depth", "2", "-header_spacing", "30"},
               output("30", "1500k", "2M")})},
      {"duplication with nvenc scales a larger screen", false, 2, VideoEncoder::h264_nvenc, true,
       std::nullopt,
       joined({kBase,
               {"-f", "lavfi", "-i", "ddagrab=output_idx=0:framerate=60:draw_mouse=1", "-vf",
                "scale_d3d11=width=1280:height=720:format=nv12,setsar=1", "-an", "-fps_mode",
                "passthrough", "-c:v", "h264_nvenc", "-preset", "p2", "-tune", "ll", "-zerolatency",
                "1", "-delay", "0"},
               output("60", "2600k", "3300k")})},
      {"duplication with qsv downloads", false, 1, VideoEncoder::h264_qsv, true, std::nullopt,
       joined({kBase,
               {"-f", "lavfi", "-i", "ddagrab=output_idx=0:framerate=30:draw_mouse=1", "-vf",
                "scale_d3d11=width=1280:height=720:format=nv12,hwdownload,format=nv12,setsar=1",
                "-an", "-fps_mode", "passthrough", "-c:v", "h264_qsv", "-preset", "veryfast",
                "-async_depth", "1", "-look_ahead", "0", "-repeat_pps", "1"},
               output("30", "1500k", "2M")})},
      {"duplication with amf", false, 1, VideoEncoder::h264_amf, true, std::nullopt,
       joined({kBase,
               {"-f",          "lavfi",
                "-i",          "ddagrab=output_idx=0:framerate=30:draw_mouse=1",
                "-vf",         "vpp_amf=w=1280:h=720:format=nv12,setsar=1",
                "-an",         "-fps_mode",
                "passthrough", "-c:v",
                "h264_amf",    "-usage",
                "lowlatency",  "-quality",
                "speed",       "-rc",
                "vbr_latency", "-async_depth",
                "2",           "-header_spacing",
                "30"},
               output("30", "1500k", "2M")})},
      {"probe: six test frames into nvenc", true, 2, VideoEncoder::h264_nvenc, false, std::nullopt,
       joined({kBase,
               {"-f",         "lavfi",
                "-i",         "testsrc2=size=1920x1080:rate=60",
                "-frames:v",  "6",
                "-vf",        "scale=1280:720:flags=fast_bilinear,setsar=1,format=nv12",
                "-an",        "-r",
                "60",         "-fps_mode",
                "cfr",        "-c:v",
                "h264_nvenc", "-preset",
                "p2",         "-tune",
                "ll",         "-zerolatency",
                "1",          "-delay",
                "0"},
               output("60", "2600k", "3300k")})},
      {"probe: six test frames into amf, a header every second", true, 2, VideoEncoder::h264_amf,
       false, std::nullopt,
       joined({kBase,
               {"-f",          "lavfi",
                "-i",          "testsrc2=size=1920x1080:rate=60",
                "-frames:v",   "6",
                "-vf",         "scale=1280:720:flags=fast_bilinear,setsar=1,format=nv12",
                "-an",         "-r",
                "60",          "-fps_mode",
                "cfr",         "-c:v",
                "h264_amf",    "-usage",
                "lowlatency",  "-quality",
                "speed",       "-rc",
                "vbr_latency", "-async_depth",
                "2",           "-header_spacing",
                "60"},
               output("60", "2600k", "3300k")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The frame limit is "6" for the test source, which would otherwise run without end, and empty
    // for a capture. An empty limit must leave -frames:v out altogether, as the capture vectors
    // show.
    auto command = build_capture_command(env, c.test_source, c.quality, c.encoder,
                                         c.test_source ? "6" : "", c.duplication, c.monitor);
    // The result holds either a command or an error text, so it is checked before the first
    // dereference. A failure here leaves the whole test, and the trace names the case.
    ASSERT_TRUE(command) << command.error();
    EXPECT_EQ(command->program, root / "media" / "ffmpeg");
    // A capture gets its pictures from the screen or from a generated source, never from the
    // parent process. The decoder is the one that asks for an input pipe.
    EXPECT_FALSE(command->input_pipe);
    // A positive increment lowers the child's priority, so encoding gives way to other work. The
    // exact value is left open on purpose of the comparison: any number above 0 passes.
    EXPECT_GT(command->nice_increment, 0);
    // Comparing whole vectors also catches an option that is added, lost or moved to the other
    // side of -i, which a search for single options would miss.
    EXPECT_EQ(command->arguments, c.expected);
  }
}

// Qualities 1 and 2 both produce 1280x720, so a screen of that size needs no scaler and the filter
// shrinks to setsar=1. The 1920x1080 screen of the table above gets scale_d3d11 for the same
// encoder.
TEST_F(FfmpegFolder, DuplicationKeepsTheScreenWhenItIsTheProfileSize) {
  env.screen_size = [] { return std::string("1280x720"); };
  for (VideoQuality q : {1, 2}) {
    auto command =
        build_capture_command(env, false, q, VideoEncoder::h264_nvenc, "", true, std::nullopt);
    ASSERT_TRUE(command);
    const Args& a = command->arguments;
    const auto vf = std::find(a.begin(), a.end(), "-vf");
    // The next line reads the element after -vf, so the search must have found it; with a missing
    // option that read would go past the end.
    ASSERT_NE(vf, a.end());
    EXPECT_EQ(*(vf + 1), "setsar=1");
  }
}

// A monitor placed to the left of or above the primary one has negative coordinates. They must
// reach the command as they are, neither cut to 0 nor made positive.
TEST_F(FfmpegFolder, MonitorOffsetsKeepTheirSign) {
  // The rectangle has to be among the connected monitors first, or the build would fail as for an
  // unplugged screen and never reach the offsets.
  monitors.push_back({-1920, -200, 1920, 1080});
  auto command = build_capture_command(env, false, 1, VideoEncoder::libx264, "", false,
                                       MonitorRect{-1920, -200, 1920, 1080});
  ASSERT_TRUE(command);
  const Args& a = command->arguments;
  const auto x = std::find(a.begin(), a.end(), "-grab_x");
  ASSERT_NE(x, a.end());
  EXPECT_EQ(*(x + 1), "-1920");
  // Counting from -grab_x, +1 is its value, +2 is -grab_y and +3 is the value of that. The check
  // relies on the two options standing next to each other.
  EXPECT_EQ(*(x + 3), "-200");
}

// Options before -i belong to the decoder and those after it to the output, which is why -threads
// and -threads:v differ. Naming h264 as the input format spares FFmpeg from guessing it. The
// output is bare yuv420p at 1280x720, so each picture has the same size, 1280 * 720 * 3 / 2 =
// 1382400 bytes, and the reader can cut the stream by length.
TEST_F(FfmpegFolder, DecoderCommandReadsItsInputPipe) {
  auto command = build_decoder_command(env);
  ASSERT_TRUE(command);
  EXPECT_TRUE(command->input_pipe);
  // "-analyzeduration" "0" would mean FFmpeg's default of 5 s before the first
  // picture; 1 microsecond is the smallest that means itself.
  EXPECT_EQ(command->arguments,
            joined({kBase,
                    {"-protocol_whitelist",
                     "pipe",
                     "-probesize",
                     "32768",
                     "-analyzeduration",
                     "1",
                     "-flags",
                     "low_delay",
                     "-threads",
                     "2",
                     "-f",
                     "h264",
                     "-i",
                     "pipe:0",
                     "-an",
                     "-vf",
                     "scale=1280:720:flags=fast_bilinear:out_range=tv:out_color_matrix=bt601",
                     "-fps_mode",
                     "passthrough",
                     "-pix_fmt",
                     "yuv420p",
                     "-threads:v",
                     "1",
                     "-f",
                     "rawvideo",
                     "pipe:1"}}));
}

TEST_F(FfmpegFolder, FailuresNameTheirCause) {
  // An unplugged monitor.
  auto gone = build_capture_command(env, false, 1, VideoEncoder::libx264, "", false,
                                    MonitorRect{1920, 0, 1280, 1000});
  // The requested rectangle differs from the connected 1280x1024 monitor only in its height of
  // 1000. Position alone is not enough for a match: a monitor whose resolution has changed counts
  // as gone.
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "Экран отключён. Выберите источник заново");
  // No FFmpeg, or a folder in its place.
  fs::remove(root / "media" / "ffmpeg");
  // The first pass finds nothing at the path and the second a folder. Both must give the same
  // text, so a check for mere existence would not do.
  for (bool folder : {false, true}) {
    if (folder) fs::create_directories(root / "media" / "ffmpeg");
    auto missing = build_decoder_command(env);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Нет media/ffmpeg. Установите полную версию Lumeko");
    // The capture path fails for the same reason even though the screen and monitor data are still
    // good.
    EXPECT_FALSE(
        build_capture_command(env, false, 1, VideoEncoder::libx264, "", false, std::nullopt));
  }
  // The program's own path unknown: the system's text, unchanged.
  env.program_file = Result<fs::path>::failure("No such file or directory");
  // The failure lies in finding the program's folder, before media/ffmpeg can be looked for, so
  // the text about a missing FFmpeg must not replace it.
  auto unknown = ffmpeg_command(env);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "No such file or directory");
}

// Each side must be a whole number from 1 to 16384, with a plus sign allowed. A missing side, a
// bare sign, a minus, a trailing space or a missing x is refused. The twenty-digit number does not
// fit 64 bits and must be refused too, not wrapped into range.
TEST(MediaDuplication, SizeTextsAndQualities) {
  struct Case {
    const char* size;
    bool expected;
  };
  const Case cases[] = {
      {"1920x1080", true},   {"+1920x+1080", true}, {"16384x16384", true},
      {"0x1080", false},     {"16385x900", false},  {"x", false},
      {"1920x", false},      {"+x1", false},        {"-1x5", false},
      {"1920x1080 ", false}, {"19201080", false},   {"99999999999999999999x1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Encoder and quality are held at values that allow duplication, so the size text alone
    // decides the result.
    EXPECT_EQ(can_use_desktop_duplication(VideoEncoder::h264_nvenc, 1, c.size), c.expected);
  }
  // Here the size is good and the other two conditions decide: quality 0 refuses even with nvenc,
  // and libx264 refuses even at quality 2.
  EXPECT_FALSE(can_use_desktop_duplication(VideoEncoder::h264_nvenc, 0, "1920x1080"));
  EXPECT_FALSE(can_use_desktop_duplication(VideoEncoder::libx264, 2, "1920x1080"));
  EXPECT_TRUE(can_use_desktop_duplication(VideoEncoder::h264_qsv, 2, "1920x1080"));
}

// The unit is chosen from the byte count before rounding. 1048575 is still below 1024 * 1024, so
// it prints as 1024.0 of the smaller unit, and one byte more gives 1.0 of the larger. There is no
// unit above that, so the largest 64-bit value shows as 2^64 / 2^20 = 17592186044416.0.
TEST(MediaSizes, BytesThenOneDecimalOfKibibytesOrMebibytes) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Б"},
      {1023, "1023 Б"},
      {1024, "1.0 КБ"},
      {1536, "1.5 КБ"},
      {299990, "293.0 КБ"},  // 292.96: rounded, not cut to 292
      {1048575, "1024.0 КБ"},
      {1048576, "1.0 МБ"},
      {26214400, "25.0 МБ"},
      {std::numeric_limits<std::uint64_t>::max(), "17592186044416.0 МБ"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_file_size(c.bytes), c.text) << c.bytes;
}

TEST(MediaMonitors, PrimaryFirstThenByPosition) {
  // The monitor at 0,0 counts as primary and goes first although two others have a smaller x. The
  // rest go by x and then by y: the two at -1280 are told apart by 0 and 200, and 1920 comes last.
  std::vector<MonitorRect> m = {
      {1920, 0, 1920, 1080}, {0, 0, 2560, 1440}, {-1280, 200, 1280, 1024}, {-1280, 0, 1280, 200}};
  sort_monitors(m);
  EXPECT_EQ(m, (std::vector<MonitorRect>{{0, 0, 2560, 1440},
                                         {-1280, 0, 1280, 200},
                                         {-1280, 200, 1280, 1024},
                                         {1920, 0, 1920, 1080}}));
}

// [SECTION] encoder probe

// Probe runs scripted by encoder, with the encoders asked in order.
struct ScriptedProbe {
  // Keyed by FFmpeg's encoder name. An encoder that is not listed gets a default ProbeRun.
  std::map<std::string, ProbeRun> outcome;
  std::vector<std::string> asked;
  std::vector<std::chrono::milliseconds> limits;
  // The returned function holds a pointer to this object, which must outlive it. Runners made by
  // repeated calls write to the same two logs.
  ProbeRunner runner() {
    return [this](const FfmpegCommand& c, std::chrono::milliseconds limit) {
      // The runner is told only the command, so the encoder is recognised by the argument after
      // -c:v. Without that option an empty name is logged, which no expected list contains.
      const auto cv = std::find(c.arguments.begin(), c.arguments.end(), "-c:v");
      const std::string name = cv == c.arguments.end() ? "" : *(cv + 1);
      asked.push_back(name);
      limits.push_back(limit);
      // A probe has to encode the generated picture and never the user's screen. EXPECT is used
      // because ASSERT cannot return from a function with a result.
      EXPECT_NE(
          std::find(c.arguments.begin(), c.arguments.end(), "testsrc2=size=1920x1080:rate=60"),
          c.arguments.end());
      auto found = outcome.find(name);
      return found == outcome.end() ? ProbeRun{} : found->second;
    };
  }
};

// The encoders are asked in the order nvenc, amf, qsv, and the first that works ends the search.
// libx264 is never asked; it is what remains when the others fail.
TEST_F(FfmpegFolder, ProbeOrderLimitsAndSettling) {
  const ProbeRun works{0, false, 4096};
  const ProbeRun fails_fast{1, false, 0};
  // No exit code exists, because the process had not ended when the limit was reached. That is a
  // different outcome from a failure: a slow moment may have caused it.
  const ProbeRun hangs{std::nullopt, true, 0};
  // Exit code 0 without a byte of output still counts as a failure, so the next encoder is tried.
  const ProbeRun says_nothing{0, false, 0};
  struct Case {
    const char* name;
    std::map<std::string, ProbeRun> outcome;
    VideoEncoder chosen;
    std::vector<std::string> asked;
    // Empty when the choice must not be remembered. One hung probe is enough for that, even though
    // libx264 is used for the current share.
    std::optional<VideoEncoder> settled;
  };
  const Case cases[] = {
      {"nvenc works",
       {{"h264_nvenc", works}},
       VideoEncoder::h264_nvenc,
       {"h264_nvenc"},
       VideoEncoder::h264_nvenc},
      {"amf works after nvenc fails",
       {{"h264_nvenc", fails_fast}, {"h264_amf", works}, {"h264_qsv", works}},
       VideoEncoder::h264_amf,
       {"h264_nvenc", "h264_amf"},
       VideoEncoder::h264_amf},
      {"qsv works after nvenc and amf fail",
       {{"h264_nvenc", fails_fast}, {"h264_amf", says_nothing}, {"h264_qsv", works}},
       VideoEncoder::h264_qsv,
       {"h264_nvenc", "h264_amf", "h264_qsv"},
       VideoEncoder::h264_qsv},
      {"all fail quickly: libx264 for the run",
       {{"h264_nvenc", fails_fast}, {"h264_amf", fails_fast}, {"h264_qsv", says_nothing}},
       VideoEncoder::libx264,
       {"h264_nvenc", "h264_amf", "h264_qsv"},
       VideoEncoder::libx264},
      {"a hung probe leaves the choice open",
       {{"h264_nvenc", fails_fast}, {"h264_amf", hangs}, {"h264_qsv", fails_fast}},
       VideoEncoder::libx264,
       {"h264_nvenc", "h264_amf", "h264_qsv"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new choice for each case, since a settled one would answer from memory and ask nothing.
    EncoderChoice choice;
    ScriptedProbe probe;
    probe.outcome = c.outcome;
    EXPECT_EQ(choice.choose(env, probe.runner()), c.chosen);
    EXPECT_EQ(probe.asked, c.asked);
    // The limit holds for each probe and not for the whole search: three hung encoders could take
    // 3 * 1650 = 4950 ms.
    for (auto limit : probe.limits)
      EXPECT_EQ(limit, std::chrono::milliseconds(1650));
    EXPECT_EQ(choice.settled(), c.settled);
    // A second share probes again only while nothing settled.
    probe.asked.clear();
    (void)choice.choose(env, probe.runner());
    // This holds for a settled libx264 as well: after three quick failures the second call asks
    // nobody.
    EXPECT_EQ(probe.asked.empty(), c.settled.has_value());
  }
}

// Without the program there is no command to run, so the runner is never called and the share
// falls back to libx264.
TEST_F(FfmpegFolder, ProbeStopsWhenNoCommandCanBeBuilt) {
  fs::remove(root / "media" / "ffmpeg");
  EncoderChoice choice;
  ScriptedProbe probe;
  EXPECT_EQ(choice.choose(env, probe.runner()), VideoEncoder::libx264);
  EXPECT_TRUE(probe.asked.empty());
}

TEST_F(FfmpegFolder, SharesStartingTogetherShareOneProbe) {
  EncoderChoice choice;
  // Atomic, because if the choice failed to hold the other threads back, several probes would
  // count at once.
  std::atomic<int> runs{0};
  ProbeRunner slow = [&](const FfmpegCommand&, std::chrono::milliseconds) {
    ++runs;
    // The pause keeps the first probe running while the other threads arrive, so they really have
    // to wait for its result.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ProbeRun{0, false, 10};
  };
  std::vector<std::thread> shares;
  // Sized before the threads start and not resized after, so each thread writes its own element
  // without a lock. The joins below come before the first read.
  std::vector<VideoEncoder> got(4);
  for (int i = 0; i < 4; ++i)
    shares.emplace_back([&, i] { got[i] = choice.choose(env, slow); });
  for (auto& t : shares)
    t.join();
  // The first encoder asked already works, so one run is the total for all four calls.
  EXPECT_EQ(runs.load(), 1);
  for (VideoEncoder e : got)
    EXPECT_EQ(e, VideoEncoder::h264_nvenc);
}

// Whether this machine shows any device a hardware encoder could use: an
// NVIDIA card's control node or a render node of the kernel's DRM.
bool has_encoder_devices() {
  // With an error code, a missing /dev/dri yields an iterator that is already at its end instead
  // of an exception, and the answer is simply false.
  std::error_code ec;
  if (fs::exists("/dev/nvidiactl", ec)) return true;
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// The real FFmpeg of this machine. Each hardware encoder's probe ends by
// itself (given all the time a loaded machine needs) and tells whether that
// encoder works here; without any encoder device none can. The choice over the
// real probes takes the first that works and settles on it, or libx264, which
// always encodes.
TEST(MediaProbeProcess, TheChoiceFollowsWhatThisMachinesFfmpegCanDo) {
  if (!fs::is_regular_file("/usr/bin/ffmpeg")) GTEST_SKIP() << "no /usr/bin/ffmpeg";
  // Far above the 1650 ms of a normal probe, so a slow start is not mistaken for a hang.
  constexpr std::chrono::milliseconds loaded_machine_limit{60000};
  CaptureEnvironment env;
  const fs::path root = fs::temp_directory_path() / ("media-probe-" + std::to_string(::getpid()));
  fs::create_directories(root / "media");
  fs::create_symlink("/usr/bin/ffmpeg", root / "media" / "ffmpeg");
  env.program_file = root / "lumeko";
  const bool devices = has_encoder_devices();
  std::optional<VideoEncoder> first_working;
  for (VideoEncoder e : kProbeOrder) {
    auto command = build_capture_command(env, true, 2, e, kProbeFrames, false, std::nullopt);
    ASSERT_TRUE(command);
    const ProbeRun run = run_probe_process(*command, loaded_machine_limit);
    EXPECT_FALSE(run.limit_reached) << encoder_name(e);
    // The same rule as in the scripted cases: exit code 0 and some output. A run without an exit
    // code compares unequal to 0 and so does not count as working.
    const bool works = run.exit_code == 0 && run.output_bytes > 0;
    // The check goes one way only. A device may be present and still not encode, so nothing is
    // demanded when one is found.
    if (!devices) {
      EXPECT_FALSE(works) << encoder_name(e) << " works without an encoder device";
    }
    // The loop goes on after the first success, so the remaining encoders are still checked for
    // ending by themselves.
    if (works && !first_working) first_working = e;
  }
  const VideoEncoder expected = first_working.value_or(VideoEncoder::libx264);

  EncoderChoice choice;
  // Checks the limit that the choice asks for, then runs with the longer one. Otherwise a loaded
  // machine could reach the limit and leave the choice unsettled.
  const ProbeRunner patient = [&](const FfmpegCommand& command, std::chrono::milliseconds limit) {
    EXPECT_EQ(limit, kProbeLimit);
    return run_probe_process(command, loaded_machine_limit);
  };
  EXPECT_EQ(choice.choose(env, patient), expected);
  EXPECT_EQ(choice.settled(), expected);

  // The choice never probes its fallback, so that it really encodes is shown here separately.
  auto x264 = build_capture_command(env, true, 2, VideoEncoder::libx264, "6", false, std::nullopt);
  ASSERT_TRUE(x264);
  const ProbeRun run = run_probe_process(*x264, loaded_machine_limit);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_GT(run.output_bytes, 0u);
  // Removing the tree deletes the link itself and does not follow it to the system's FFmpeg.
  fs::remove_all(root);
}

}  // namespace
}  // namespace lumeko
