// The receive path's playout buffers stepped by a hand clock: the playout
// delay and how it adapts, trimming, the speaker limit, resampling to the
// output rate, gains and speech marks.
#include <gtest/gtest.h>

#include "session/audio.h"

namespace lumeko {
namespace {

using std::chrono::milliseconds;

// Builds a frame of one repeated value; 960 samples are 20 ms at 48 kHz. The tests push such
// frames into a Mixer at chosen times and read back buffer sizes and samples. A non-zero value
// lets them tell speech from the silence put in front as playout delay.
std::vector<std::int16_t> frame(std::int16_t value, std::size_t n = 960) {
  return std::vector<std::int16_t>(n, value);
}

// Measures the playout delay in samples, which works while the pushed audio itself does not begin
// with zeros.
std::size_t leading_zeros(const std::deque<float>& buffer) {
  std::size_t n = 0;
  while (n < buffer.size() && buffer[n] == 0.0f)
    ++n;
  return n;
}

// Time moves only through after(), so gaps between frames are exact. Draining erases the buffer
// but keeps the slot's timing, which is how the next push is recognised as following an underrun.
struct Playout {
  Mixer mixer;
  AudioInstant now = std::chrono::steady_clock::now();
  std::uint32_t rate = 48000;

  void push(std::uint8_t slot = 1, std::int16_t value = 1000, std::size_t n = 960) {
    push_peer_samples(mixer, slot, frame(value, n), rate, 1.0f, now);
  }
  void after(milliseconds ms) { now += ms; }
  // Indexing creates a missing entry, so tests for absence use contains() on the map instead.
  std::deque<float>& buffer(std::uint8_t slot = 1) { return mixer.peer_buffers[slot]; }
  // What the playback callback does once a buffer has run dry.
  void drain(std::uint8_t slot = 1) { mixer.peer_buffers.erase(slot); }
  std::uint32_t target(std::uint8_t slot = 1) { return mixer.peer_timing[slot].target_ms; }
};

TEST(SessionPlayout, EachUnderrunStartsTenMillisecondsLaterUpToOneHundred) {
  Playout p;
  // In samples at 48 kHz: 2400 is 50 ms, each step of 480 adds 10 ms, and 4800 is the 100 ms
  // ceiling. The first push has no earlier buffer and starts at 50 ms.
  const std::size_t expected[] = {2400, 2880, 3360, 3840, 4320, 4800, 4800, 4800};
  for (std::size_t start : expected) {
    p.push();
    EXPECT_EQ(leading_zeros(p.buffer()), start);
    EXPECT_EQ(p.buffer().size(), start + 960);
    p.drain();
    p.after(milliseconds(20));
  }
}

TEST(SessionPlayout, FramesArrivingWhileBufferedLowerTheTargetToFifty) {
  Playout p;
  for (int i = 0; i < 3; ++i) {  // three underruns: 80 ms
    p.push();
    p.drain();
    p.after(milliseconds(20));
  }
  p.push();
  ASSERT_EQ(p.target(), 80u);
  // Nothing is drained here, so each frame finds audio waiting and takes 1 ms off: 30 frames bring
  // 80 down to 50.
  for (std::uint32_t want = 79; want >= 50; --want) {
    p.after(milliseconds(20));
    p.push();
    EXPECT_EQ(p.target(), want);
  }
  // Further frames in time do not push the target below its floor of 50.
  for (int i = 0; i < 5; ++i) {
    p.after(milliseconds(20));
    p.push();
    EXPECT_EQ(p.target(), 50u);
  }
}

TEST(SessionPlayout, PauseResetsTheTarget) {
  struct Case {
    int gap_ms;
    std::uint32_t target;
  };
  // The limit is strict: after 251 ms the target returns to 50, while 250 ms still counts as an
  // underrun and raises 60 to 70. A frame at the same instant as the last leaves 60 as it is.
  for (const Case c : {Case{300, 50}, Case{251, 50}, Case{250, 70}, Case{0, 60}}) {
    Playout p;
    p.push();
    p.drain();
    p.after(milliseconds(20));
    p.push();  // one underrun: 60 ms
    p.drain();
    p.after(milliseconds(c.gap_ms));
    p.push();
    EXPECT_EQ(p.target(), c.target) << c.gap_ms << " ms";
    EXPECT_EQ(leading_zeros(p.buffer()), c.target * 48) << c.gap_ms << " ms";
  }
}

TEST(SessionPlayout, BufferPastAQuarterSecondIsTrimmedToItsNewest4000) {
  Playout p;
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 13; ++i) {
    // Every frame has its own value, so the last sample shows which frame is newest.
    p.push(1, static_cast<std::int16_t>(100 + i));
    sizes.push_back(p.buffer().size());
  }
  // 2400 + 960 k up to 12960; the push after that keeps 4000 and adds a frame.
  EXPECT_EQ(sizes[10], 12960u);
  // The length is checked before the frame is added. Push 11 finds exactly 12000 samples and
  // passes; push 12 finds 12960, cuts to 4000 and adds 960.
  EXPECT_EQ(sizes[11], 4960u);
  EXPECT_EQ(sizes[12], 5920u);
  EXPECT_FLOAT_EQ(p.buffer().back(), 112 / 32768.0f);
  EXPECT_EQ(leading_zeros(p.buffer()), 0u) << "the delay's silence went with the oldest samples";
}

TEST(SessionPlayout, SeventeenthSpeakerIsDroppedWhileSixteenPlay) {
  Playout p;
  for (std::uint8_t slot = 1; slot <= 16; ++slot)
    p.push(slot);
  p.push(17);
  EXPECT_FALSE(p.mixer.peer_buffers.contains(17));
  // A refused speaker leaves no timing behind either, so it starts fresh once there is room.
  EXPECT_FALSE(p.mixer.peer_timing.contains(17));
  p.push(16);  // a playing slot still gets its frames
  // The delay of 2400 is inserted once, and the second frame follows the first directly.
  EXPECT_EQ(p.buffer(16).size(), 2400u + 2 * 960);
  p.drain(3);
  p.push(17);
  EXPECT_TRUE(p.mixer.peer_buffers.contains(17)) << "heard as soon as a buffer drained";
}

TEST(SessionPlayout, OtherOutputRatesResampleTheFrame) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
    std::size_t zeros;
  };
  // The delay stays 50 ms at each output rate, such as 2205 samples at 44.1 kHz. Both 960 and 1920
  // input samples are accepted; at 44.1 kHz they become 882 and 1764.
  for (const Case c : {Case{44100, 960, 2205}, Case{44100, 1920, 2205}, Case{16000, 960, 800},
                       Case{96000, 960, 4800}}) {
    Playout p;
    p.rate = c.rate;
    p.push(1, 1000, c.samples);
    EXPECT_EQ(p.buffer().size() - leading_zeros(p.buffer()), c.samples * c.rate / 48000)
        << c.rate << " Hz";
    EXPECT_EQ(leading_zeros(p.buffer()), c.zeros);
  }
  // 44.1 kHz: output j reads input j * 48000 / 44100, linearly between neighbours.
  Playout ramp;
  ramp.rate = 44100;
  std::vector<std::int16_t> rising(960);
  for (std::size_t i = 0; i < rising.size(); ++i)
    rising[i] = static_cast<std::int16_t>(i * 10);
  push_peer_samples(ramp.mixer, 1, rising, 44100, 1.0f, ramp.now);
  const std::deque<float>& b = ramp.buffer();
  // The ramp's first sample is itself zero, so leading_zeros would count one too many; the size
  // and a fixed offset are used instead.
  ASSERT_EQ(b.size(), 2205u + 882u);
  // Output 7 reads position 7.619, between the inputs 70 and 80, which gives about 76.19 before
  // scaling. Picking the nearest sample would give 80.
  const float t = 7.0f * 48000.0f / 44100.0f;
  EXPECT_FLOAT_EQ(b[2205 + 7], t * 10.0f / 32768.0f);
}

TEST(SessionPlayout, FramesOfOtherLengthsAreIgnored) {
  Playout p;
  // These lie around and between the two accepted lengths; a refused frame creates neither a
  // buffer nor timing.
  for (std::size_t n : {0u, 480u, 959u, 961u, 2880u})
    p.push(1, 1000, n);
  EXPECT_TRUE(p.mixer.peer_buffers.empty());
  EXPECT_TRUE(p.mixer.peer_timing.empty());
}

// [SECTION] decoding, gains and marks

class FixedDecoder final : public PeerDecoder {
 public:
  explicit FixedDecoder(std::int16_t value) : value_(value) {}
  // Ignores the packet's content except for its first byte: 0xEE yields a full frame of silence,
  // which differs from the empty result for a wrong packet size.
  std::vector<std::int16_t> decode(std::span<const std::uint8_t> packet) override {
    if (packet.size() != 80) return {};
    return std::vector<std::int16_t>(960, packet[0] == 0xEE ? std::int16_t{0} : value_);
  }

 private:
  std::int16_t value_;
};

// Drives the whole receive step with a fake decoder, so the sample values are known in advance.
// The default 8192 becomes 0.25 after division by 32768.
struct Receiver {
  explicit Receiver(std::int16_t value = 8192) {
    voice.mixer = std::make_shared<Mixer>();
    // The clock reads this object's own time through a captured pointer, so a Receiver must stay
    // where it was built.
    voice.clock = [this] { return now; };
    voice.state =
        new_voice_session("g:team", [value] { return std::make_unique<FixedDecoder>(value); });
    for (std::uint8_t slot = 1; slot <= 32; ++slot)
      voice.state.slots[slot] = SlotGain{true, 1.0f};
  }
  // Each record is one slot byte followed by an 80-byte packet, so two slots give 162 bytes.
  std::vector<std::uint8_t> records(std::initializer_list<std::uint8_t> slots,
                                    std::uint8_t fill = 1) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t slot : slots) {
      out.push_back(slot);
      out.insert(out.end(), 80, fill);
    }
    return out;
  }
  // Looks the slot up without creating it, so a check cannot add a buffer; a slot with none reads
  // as empty.
  std::deque<float> heard(std::uint8_t slot) {
    auto found = voice.mixer->peer_buffers.find(slot);
    return found == voice.mixer->peer_buffers.end() ? std::deque<float>{} : found->second;
  }

  AudioInstant now = std::chrono::steady_clock::now();
  SharedVoice voice;
};

TEST(SessionPlayout, GainsAreCappedAtTwoAndZeroOnlyMarksSpeech) {
  struct Case {
    float gain;
    bool plays;
    float sample;
  };
  // A gain of 2.5 is cut to 2, so 0.25 plays as 0.5. At zero no buffer is made, yet the slot is
  // still marked as speaking.
  for (const Case c : {Case{1.0f, true, 0.25f}, Case{2.5f, true, 0.5f}, Case{2.0f, true, 0.5f},
                       Case{0.5f, true, 0.125f}, Case{0.0f, false, 0}}) {
    Receiver r;
    r.voice.state.slots[4].gain = c.gain;
    receive_voice_item(r.voice, "g:team", r.records({4}));
    EXPECT_TRUE(r.voice.state.speaking.contains(4)) << c.gain;
    EXPECT_EQ(r.heard(4).empty(), !c.plays) << c.gain;
    if (c.plays) {
      EXPECT_FLOAT_EQ(r.heard(4).back(), c.sample) << c.gain;
    }
  }
}

TEST(SessionPlayout, SpeechIsMarkedAboveAnRmsOf130) {
  // For a constant signal the RMS equals the absolute value, so 130 lies exactly on the limit and
  // is not marked, while 131 and -131 are.
  for (const auto& [value, marked] : std::vector<std::pair<std::int16_t, bool>>{
           {130, false}, {131, true}, {-131, true}, {0, false}}) {
    Receiver r(value);
    receive_voice_item(r.voice, "g:team", r.records({2}));
    EXPECT_EQ(r.voice.state.speaking.contains(2), marked) << value;
    EXPECT_FALSE(r.heard(2).empty()) << "played either way";
  }
}

TEST(SessionPlayout, ForeignSlotsAndRoomsAreSkipped) {
  Receiver r;
  r.voice.state.slots[5].enabled = false;
  // The receiver fills slots 1 to 32, so 0, 33 and 40 are foreign, and 5 is switched off. Skipping
  // must still step over the whole record, or 3 and 7 would be misread.
  receive_voice_item(r.voice, "g:team", r.records({0, 40, 5, 3, 33, 7}));
  EXPECT_EQ(r.voice.mixer->peer_buffers.size(), 2u);
  EXPECT_FALSE(r.heard(3).empty());
  EXPECT_FALSE(r.heard(7).empty()) << "records after skipped ones still count";

  Receiver other;
  // One name is shorter and one longer than the bound room, so a match on a shared beginning would
  // be caught.
  receive_voice_item(other.voice, "g:tea", other.records({3}));
  receive_voice_item(other.voice, "g:teams", other.records({3}));
  EXPECT_TRUE(other.voice.mixer->peer_buffers.empty());

  Receiver unbound;  // before the session code binds a room
  unbound.voice.state.room.clear();
  receive_voice_item(unbound.voice, "", unbound.records({3}));
  // With no room bound, enabled slots are not enough for anything to play.
  receive_voice_item(unbound.voice, "g:team", unbound.records({3}));
  EXPECT_TRUE(unbound.voice.mixer->peer_buffers.empty());
}

TEST(SessionPlayout, UndecodablePacketsPlayNothing) {
  Receiver r;
  receive_voice_item(r.voice, "g:team", r.records({3}, 0xEE));  // decodes to silence: plays
  EXPECT_FALSE(r.voice.state.speaking.contains(3));
  Receiver broken;
  // Replacing the factory after construction works because the decoders are made when a slot's
  // packet arrives.
  broken.voice.state.make_decoder = [] {
    struct Broken final : PeerDecoder {
      std::vector<std::int16_t> decode(std::span<const std::uint8_t>) override { return {}; }
    };
    return std::make_unique<Broken>();
  };
  receive_voice_item(broken.voice, "g:team", broken.records({3}));
  // An empty decode result creates no buffer and no speech mark, unlike decoded silence, which is
  // buffered.
  EXPECT_TRUE(broken.voice.mixer->peer_buffers.empty());
  EXPECT_FALSE(broken.voice.state.speaking.contains(3));
}

}  // namespace
}  // namespace lumeko
