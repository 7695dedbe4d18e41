// The voice message file and its playback: the size rule and the header
// against a golden header, and a clip played through the engine's mixer on a
// stepped virtual speaker: how long each speed plays, progress and speed
// after the end, and damaged clips refused before anything plays.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "audio/engine.h"
#include "audio/note.h"
#include "audio/recording.h"
#include "audio/virtual_device.h"

namespace lumeko::audio {
namespace {

// A 400 ms file's header as bytes, written out by hand.
constexpr std::array<std::uint8_t, 44> kGolden400 = {
    'R',  'I',  'F',  'F',  0x24, 0x4B, 0x00, 0x00,  // 19,200 + 36
    'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',   //
    0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,  // 16, PCM, mono
    0xC0, 0x5D, 0x00, 0x00, 0x80, 0xBB, 0x00, 0x00,  // 24000 Hz, 48000 bytes/s
    0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',   // align 2, 16 bits
    0x00, 0x4B, 0x00, 0x00,                          // 19,200 data bytes
};

// A valid length lies between 400 ms and 120000 ms and is a multiple of 20 ms. The size is 44
// header bytes plus 48 bytes per millisecond, so 400 ms gives 44 + 19200 = 19244. It is reported
// for refused lengths too, while the header is returned for valid ones alone.
TEST(AudioNote, SizeRuleAndGoldenHeader) {
  struct Case {
    std::uint64_t ms;
    bool valid;
    std::uint64_t size;
  };
  for (const Case& c : {Case{0, false, 44}, Case{380, false, 18284}, Case{390, false, 18764},
                        Case{400, true, 19244}, Case{410, false, 19724}, Case{420, true, 20204},
                        Case{120000, true, 5760044}, Case{120020, false, 5761004}}) {
    const VoiceNoteSize s = voice_note_size(c.ms);
    EXPECT_EQ(s.valid, c.valid) << c.ms;
    EXPECT_EQ(s.size, c.size) << c.ms;
    EXPECT_EQ(voice_note_header(c.ms).has_value(), c.valid) << c.ms;
  }
  ASSERT_TRUE(voice_note_header(400));
  EXPECT_EQ(*voice_note_header(400), kGolden400);
  // The longest: 5,760,000 data bytes.
  const VoiceNoteHeader longest = *voice_note_header(120000);
  // The bytes are put together low byte first. They promote to int, and the top byte is zero for
  // this length, so the shift by 24 cannot overflow.
  EXPECT_EQ(longest[40] | longest[41] << 8 | longest[42] << 16 | longest[43] << 24, 5760000);
  // The RIFF size field counts what follows its own eight bytes: the remaining 36 header bytes and
  // the data.
  EXPECT_EQ(longest[4] | longest[5] << 8 | longest[6] << 16 | longest[7] << 24, 5760036);
}

// Builds a clip in which every sample has the same value. For a length the size rule refuses there
// is no header to copy, and the first 44 bytes stay zero. The default 16384 is half of full scale,
// which play_out() can tell from silence.
std::vector<std::uint8_t> clip_of(std::uint64_t ms, std::int16_t sample = 16384) {
  std::vector<std::uint8_t> out(kGolden400.size() + ms * kVoiceNoteBytesPerMs);
  const auto header = voice_note_header(ms);
  if (header) std::memcpy(out.data(), header->data(), header->size());
  for (std::size_t at = kVoiceNoteHeaderBytes; at + 1 < out.size(); at += 2) {
    // Samples are little-endian, so 16384 (0x4000) is stored as 0x00, 0x40.
    out[at] = static_cast<std::uint8_t>(sample & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
  }
  return out;
}

// Takes its bytes by value, so a caller can pass a named vector and use it again afterwards.
std::shared_ptr<const std::vector<std::uint8_t>> shared(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

// The virtual speaker moves only when a test steps it, so progress and frame counts come out the
// same on every run.
struct VoicePlayback : ::testing::Test {
  VoicePlayback() {
    VirtualDeviceSpec speaker;
    speaker.name = "Динамики";
    speaker.config = {48000, 2, SampleFormat::f32};
    world.add_device(speaker);
    engine = new_device_engine(world.layer());
  }
  // Steps the speaker until the clip has ended (bounded); the frames in which
  // the clip was heard.
  std::size_t play_out() {
    // The bound of 200 rounds turns a clip that never ends into a failed expectation instead of a
    // hang.
    for (int i = 0; i < 200 && voice_playback_progress(*engine); ++i) {
      const auto before = voice_playback_progress(*engine);
      world.step("Динамики", false, 1);
      const auto after = voice_playback_progress(*engine);
      // After the step that ends the clip there is no progress to compare, so that round is
      // skipped.
      if (before && after) {
        EXPECT_GE(*after, *before) << "progress went back";
        EXPECT_LE(*after, 1.0f);
      }
    }
    const auto played = world.played("Динамики");
    if (played.empty()) return 0;
    std::size_t heard = 0;
    // Samples are interleaved stereo, so a stride of two reads the left channel. The clip plays at
    // 16384 / 32768 = 0.5 and silence is 0, which puts the threshold of 0.25 halfway between them.
    for (std::size_t f = 0; f + 1 < played.back().samples.size(); f += 2)
      if (played.back().samples[f] > 0.25f) ++heard;
    return heard;
  }
  // Members are destroyed in reverse order, so the engine goes before the world whose layer it was
  // given.
  VirtualAudio world{VirtualAudio::Pacing::stepped};
  std::unique_ptr<DeviceEngine> engine;
};

TEST_F(VoicePlayback, EachSpeedPlaysTheClipInItsShareOfTheTime) {
  struct Case {
    int cycles;
    std::uint64_t speed;
    std::size_t frames;  // at 48 kHz
  };
  // 400 ms: 19,200 frames at 1x, 12,800 at 1.5x, 9,600 (200 ms) at 2x; a
  // fourth step comes round to 1x.
  for (const Case& c :
       {Case{0, 2, 19200}, Case{1, 3, 12800}, Case{2, 4, 9600}, Case{3, 2, 19200}}) {
    SCOPED_TRACE(c.cycles);
    // A new engine for each case, so no clip or speed is left over from the one before.
    engine = new_device_engine(world.layer());
    ASSERT_EQ(start_voice_playback(*engine, shared(clip_of(400)), 400), std::nullopt);
    // The comparison fails for an empty result as well, so it shows both that a clip is playing
    // and that it has not moved yet.
    EXPECT_EQ(voice_playback_progress(*engine), 0.0f);
    // The steps go 2, 3, 4 and back to 2, in halves of normal speed.
    for (int i = 0; i < c.cycles; ++i)
      cycle_voice_playback_speed(*engine);
    EXPECT_EQ(voice_playback_speed(*engine), c.speed);
    EXPECT_EQ(play_out(), c.frames);
    EXPECT_EQ(voice_playback_progress(*engine), std::nullopt) << "the clip did not end";
    EXPECT_EQ(voice_playback_speed(*engine), 2u) << "1x once nothing plays";
    cycle_voice_playback_speed(*engine);
    EXPECT_EQ(voice_playback_speed(*engine), 2u) << "nothing to speed up";
  }
}

TEST_F(VoicePlayback, StopEndsTheClipAndANewOneReplacesIt) {
  ASSERT_EQ(start_voice_playback(*engine, shared(clip_of(400)), 400), std::nullopt);
  // Leaves the first clip at 1.5x and, with the next line, partly played. Without that the checks
  // for progress 0 and speed 2 on the new clip would prove nothing.
  cycle_voice_playback_speed(*engine);
  world.step("Динамики", false, 4);
  ASSERT_TRUE(voice_playback_progress(*engine));
  EXPECT_GT(*voice_playback_progress(*engine), 0.0f);
  ASSERT_EQ(start_voice_playback(*engine, shared(clip_of(1000)), 1000), std::nullopt);
  EXPECT_EQ(voice_playback_progress(*engine), 0.0f) << "the new clip starts at its beginning";
  EXPECT_EQ(voice_playback_speed(*engine), 2u) << "and at 1x";
  stop_voice_playback(*engine);
  EXPECT_EQ(voice_playback_progress(*engine), std::nullopt);
  stop_voice_playback(*engine);  // nothing plays: nothing happens
}

TEST_F(VoicePlayback, DamagedClipsAreRefusedAndNothingPlays) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> clip;
    std::uint64_t ms;
  };
  // Bytes 24 and 25 are the low half of the sample rate. 0x1F40 is 8000, and the upper two bytes
  // are already zero.
  std::vector<std::uint8_t> at_8000 = clip_of(400);
  at_8000[24] = 0x40;  // 8000 Hz
  at_8000[25] = 0x1F;
  std::vector<std::uint8_t> short_one = clip_of(400);
  short_one.pop_back();
  std::vector<std::uint8_t> long_one = clip_of(400);
  long_one.push_back(0);
  std::vector<std::uint8_t> not_riff = clip_of(400);
  not_riff[0] = 'X';
  std::vector<std::uint8_t> stereo = clip_of(400);
  // Byte 22 is the low byte of the channel count.
  stereo[22] = 2;
  // Each entry breaks one thing or a few. The 420 ms entry is a good 400 ms clip whose 19244 bytes
  // do not match the announced 20204. The 410 ms and 380 ms clips have the right size for their
  // length, but the length itself is refused. The bare header has the 44 bytes that 0 ms calls
  // for, and 0 ms is too short.
  const Case cases[] = {
      {"header says 8000 Hz", at_8000, 400},
      {"one byte short", short_one, 400},
      {"one byte long", long_one, 400},
      {"not RIFF", not_riff, 400},
      {"two channels", stereo, 400},
      {"announced 420 ms", clip_of(400), 420},
      {"410 ms, no whole step", clip_of(410), 410},
      {"under 400 ms", clip_of(380), 380},
      {"empty", {}, 400},
      {"header only", std::vector<std::uint8_t>(kGolden400.begin(), kGolden400.end()), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_voice_playback(*engine, shared(c.clip), c.ms),
              std::string("Повреждённое голосовое сообщение"))
        << c.name;
    EXPECT_EQ(voice_playback_progress(*engine), std::nullopt) << c.name;
  }
  // A null clip is answered with the same text as a damaged one.
  EXPECT_EQ(start_voice_playback(*engine, nullptr, 400),
            std::string("Повреждённое голосовое сообщение"));
  // A damaged clip is refused before the mixer is touched: the playing clip
  // goes on.
  ASSERT_EQ(start_voice_playback(*engine, shared(clip_of(400)), 400), std::nullopt);
  // A returned text means refusal, so true is the failure expected here.
  EXPECT_TRUE(start_voice_playback(*engine, shared(short_one), 400));
  EXPECT_TRUE(voice_playback_progress(*engine)) << "the playing clip was dropped";
}

TEST(AudioNotePlayback, AnOutputThatDoesNotOpenGivesItsText) {
  VirtualAudio world{VirtualAudio::Pacing::stepped};
  VirtualDeviceSpec speaker;
  speaker.name = "Динамики";
  speaker.play_error = "Динамики заняты";
  world.add_device(speaker);
  auto engine = new_device_engine(world.layer());
  // The device's own text reaches the caller unchanged, and the clip does not stay behind as
  // playing.
  EXPECT_EQ(start_voice_playback(*engine, shared(clip_of(400)), 400),
            std::string("Динамики заняты"));
  EXPECT_EQ(voice_playback_progress(*engine), std::nullopt);
}

}  // namespace
}  // namespace lumeko::audio
