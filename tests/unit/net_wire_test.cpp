/*
 * Exercises the wire layer from both ends: plan_frames decides how an item is cut into frames,
 * while decode_payload and FrameAssembler turn received bytes back into items. A payload holds at
 * most 24000 bytes; an animated card text may reach 120000 by travelling as marked fragments
 * followed by one unmarked rest. Planning and reassembly are tested with the same sizes, so a
 * changed limit has to change in both places. The last tests cover commands queued for sending and
 * the rewriting of server error texts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/wire.h"

namespace lumeko {
namespace {

Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// A card text that may travel in fragments, padded to exactly `size` bytes.
std::string card_text(std::size_t size, std::string_view t = "card") {
  std::string head = R"({"card":{"avatar":"ani:)";
  std::string tail = R"("},"t":")" + std::string(t) + R"("})";
  // The JSON around the filler takes 37 bytes with the default t, so a size of 24001 gets 23964
  // fillers. A smaller size than the fixed parts would wrap the unsigned subtraction and ask for
  // an enormous string.
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

Bytes fragment_plaintext(std::string_view piece) {
  // The marker fills the whole buffer first and the piece then overwrites all but byte 0, so a
  // piece of 23999 bytes becomes a frame of exactly 24000.
  Bytes b(piece.size() + 1, wire::fragment_marker);
  std::copy(piece.begin(), piece.end(), b.begin() + 1);
  return b;
}

// Two conditions must hold together: t is the string "card" or "ok", and card.avatar is a string
// that starts with "ani:", with nothing needed after the colon. Wrong types, a top-level array and
// trailing text give false rather than an exception.
TEST(Wire, MayFragmentOnlyAnimatedProfileCards) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {R"({"t":"card","card":{"avatar":"ani:x"}})", true},
      {R"({"t":"ok","card":{"avatar":"ani:"}})", true},
      {R"({"t":"chat","card":{"avatar":"ani:x"}})", false},
      {R"({"t":"card","card":{"avatar":"png:x"}})", false},
      {R"({"t":"card","card":{"avatar":"ani"}})", false},
      {R"({"t":"card","card":{"avatar":5}})", false},
      {R"({"t":"card","avatar":"ani:x"})", false},
      {R"({"t":["card"],"card":{"avatar":"ani:x"}})", false},
      {R"([{"t":"card"}])", false},
      {"not json", false},
      {R"({"t":"card","card":{"avatar":"ani:x"}} trailing)", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_fragment(c.text), c.expected) << c.text;
  // Nesting beyond the JSON layer's limit is refused whatever the rest says.
  std::string deep = R"({"t":"card","card":{"avatar":"ani:x"},"x":)" + std::string(127, '[') +
                     std::string(127, ']') + "}";
  // The outer object and 127 arrays make 128 levels. The text is valid JSON and meets both card
  // conditions, so depth alone can be the reason for refusal.
  EXPECT_FALSE(may_fragment(deep));
}

TEST(Wire, PlanFramesFollowsTheSizeRules) {
  const auto text = [](std::size_t n) { return WireItem{std::string(n, 'x')}; };
  // The item gains a marker byte in front, so n - 1 bytes are passed to get a payload of n; n must
  // be at least 1.
  const auto binary = [](std::size_t n) { return make_binary_item(Bytes(n - 1, 7)); };
  const struct {
    const char* name;
    WireItem item;
    bool ok;
    // Counts only the marked frames; the closing unmarked one comes on top. For 48000 bytes, one
    // fragment would leave 24001, still too long, so two fragments carry 47998 and leave 2.
    std::size_t fragments;
    std::size_t last_size;
  } cases[] = {
      {"keepalive", WireItem{}, true, 0, 0},
      {"text of 24000", text(24000), true, 0, 24000},
      {"plain text of 24001", text(24001), false, 0, 0},
      {"card of 24001", WireItem{card_text(24001)}, true, 1, 2},
      {"card of 47999", WireItem{card_text(47999)}, true, 1, 24000},
      {"card of 48000", WireItem{card_text(48000)}, true, 2, 2},
      {"card of 48001", WireItem{card_text(48001)}, true, 2, 3},
      {"card of 120000", WireItem{card_text(120000)}, true, 5, 5},
      {"card of 120001", WireItem{card_text(120001)}, false, 0, 0},
      {"binary of 1", binary(1), true, 0, 1},
      {"binary of 24000", binary(24000), true, 0, 24000},
      {"binary of 24001", binary(24001), false, 0, 0},
      {"text that is not UTF-8", WireItem{std::string("\xFE{}")}, false, 0, 0},
      {"binary without its marker", WireItem{BinaryItem{std::make_shared<Bytes>(Bytes{1})}}, false,
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = plan_frames(c.item);
    ASSERT_EQ(plan.ok(), c.ok) << plan.error();
    if (!c.ok) continue;
    EXPECT_EQ(plan->fragments, c.fragments);
    // The last frame runs from last_offset to the end of the payload. Without fragments the offset
    // is 0 and the last frame is the whole payload.
    EXPECT_EQ(payload_of(c.item).size() - plan->last_offset, c.last_size);
    EXPECT_EQ(plan->last_offset, c.fragments * wire::fragment_piece);
  }
  EXPECT_EQ(plan_frames(text(24001)).error(), "message too large");
}

TEST(Wire, FrameLengthLimits) {
  // The result is an optional error, so true here means refused. Accepted lengths run from 16 to
  // 24016, which is 16 more than the largest payload.
  for (std::size_t n : {0u, 15u, 24017u, 65535u})
    EXPECT_TRUE(check_frame_length(n)) << n;
  for (std::size_t n : {16u, 17u, 24016u})
    EXPECT_FALSE(check_frame_length(n)) << n;
  EXPECT_EQ(*check_frame_length(15), "invalid length");
}

TEST(Wire, DecodePayloadAndBinaryItems) {
  auto one = make_binary_item({});
  ASSERT_FALSE(is_text(one));
  EXPECT_EQ(*std::get<BinaryItem>(one).bytes, Bytes{0xFF});

  // A leading 0xFF selects a binary item, so the bytes after it need not be UTF-8. The marker
  // stays in the stored bytes and is not stripped.
  auto binary = decode_payload(Bytes{0xFF, 0xFE, 0x00});
  ASSERT_TRUE(binary.ok());
  EXPECT_EQ(*std::get<BinaryItem>(*binary).bytes, (Bytes{0xFF, 0xFE, 0x00}));

  auto text = decode_payload(bytes_of("{\"t\":\"привет\"}"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(std::get<std::string>(*text), "{\"t\":\"привет\"}");

  // 0xC3 opens a two-byte sequence but 0x28 is no continuation byte, and without a leading 0xFF
  // the payload has to be valid text.
  EXPECT_FALSE(decode_payload(bytes_of("\xC3\x28")).ok());
}

TEST(Wire, Utf8Validation) {
  const struct {
    // Held as std::string so that a case can contain a zero byte; that case passes its length of
    // 3, since a plain literal would end at the zero.
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii text that is longer than eight bytes", true},
      {"Ёж 🦊 中", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFE", false},
      {"\xFF", false},
      {"abc\xE2\x82", false},  // cut short
      {"\x80", false},         // lone continuation
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Wire, AssemblerDeliversTextsBinariesAndSkipsKeepalives) {
  FrameAssembler a;
  EXPECT_FALSE(a.accept({}).item);
  EXPECT_TRUE(a.accept({}).error.empty());
  auto text = a.accept(bytes_of("{\"t\":\"pong\"}"));
  ASSERT_TRUE(text.item);
  EXPECT_EQ(std::get<std::string>(*text.item), "{\"t\":\"pong\"}");
  auto binary = a.accept(Bytes{0xFF});
  ASSERT_TRUE(binary.item);
  EXPECT_FALSE(is_text(*binary.item));
  EXPECT_EQ(a.accept(bytes_of("\xC3\x28")).error, "invalid utf-8");
  // The bytes are valid UTF-8, so only the size can cause this error. It also shows that the
  // assembler still judges new frames after an earlier error.
  EXPECT_EQ(a.accept(Bytes(24001, 'x')).error, "message too large");
}

TEST(Wire, AssemblerReassemblesFragmentsWithKeepalivesBetween) {
  // These sizes need 1, 2 and 5 fragments, with 2, 2 and 5 bytes left for the last frame.
  for (std::size_t size : {24001u, 48000u, 120000u}) {
    SCOPED_TRACE(size);
    const std::string text = card_text(size);
    auto plan = plan_frames(WireItem{text});
    ASSERT_TRUE(plan.ok());
    FrameAssembler a;
    for (std::size_t k = 0; k < plan->fragments; ++k) {
      auto piece = fragment_plaintext(std::string_view(text).substr(k * 23999, 23999));
      ASSERT_EQ(piece.size(), 24000u);
      auto step = a.accept(piece);
      ASSERT_TRUE(step.error.empty()) << step.error;
      ASSERT_FALSE(step.item);
      EXPECT_FALSE(a.accept({}).item);  // a keepalive changes nothing
    }
    // The missing marker is what ends the text: this frame is joined to the held pieces and the
    // whole comes out as one item.
    auto last = a.accept(bytes_of(std::string_view(text).substr(plan->last_offset)));
    ASSERT_TRUE(last.item) << last.error;
    EXPECT_EQ(std::get<std::string>(*last.item), text);
    EXPECT_EQ(a.buffered(), 0u);
  }
}

TEST(Wire, AssemblerRefusesBadFragments) {
  const std::string piece(23999, 'a');
  // Each call builds a fresh assembler already holding count full pieces, so an error in one case
  // cannot influence the next.
  const auto with_fragments = [&](int count) {
    auto a = std::make_unique<FrameAssembler>();
    for (int i = 0; i < count; ++i)
      EXPECT_TRUE(a->accept(fragment_plaintext(piece)).error.empty());
    return a;
  };
  // A fragment must be exactly 24000 bytes.
  EXPECT_EQ(with_fragments(0)->accept(fragment_plaintext(std::string(23998, 'a'))).error,
            "invalid fragment");
  // A sixth fragment: five pieces of 23999 bytes are already held.
  auto five = with_fragments(5);
  // Markers are not kept, so five frames of 24000 bytes count as 119995 buffered bytes.
  EXPECT_EQ(five->buffered(), 5u * 23999);
  EXPECT_EQ(five->accept(fragment_plaintext(piece)).error, "invalid fragment");
  // The whole text may not pass 120000 bytes: 119995 + 6.
  EXPECT_EQ(with_fragments(5)->accept(Bytes(6, 'a')).error, "oversized profile");
  // Reassembled text that is not an animated card.
  EXPECT_EQ(with_fragments(1)->accept(bytes_of("aa")).error, "unexpected fragmented message");
  // A binary item while fragments wait is the last piece, and not UTF-8.
  EXPECT_EQ(with_fragments(1)->accept(Bytes{0xFF, 1}).error, "invalid utf-8");
}

TEST(Wire, SendCommandWritesSortedCompactJsonWithoutWaiting) {
  auto [sender, receiver] = new_wire_channel();
  nlohmann::json request;
  request["t"] = "seen";
  request["room"] = "g:1";
  request["mid"] = 7;
  request["nested"] = {{"z", 1}, {"a", {{"y", true}, {"b", nullptr}}}};
  request["text"] = "Привет";
  ASSERT_TRUE(send_command(sender, request));
  std::optional<WireItem> got;
  ASSERT_EQ(receiver.try_take(got), TakeStatus::item);
  EXPECT_EQ(
      std::get<std::string>(*got),
      R"({"mid":7,"nested":{"a":{"b":null,"y":true},"z":1},"room":"g:1","t":"seen","text":"Привет"})");
}

TEST(Wire, SendCommandFailsAtOnceWhenFullOrClosed) {
  auto [sender, receiver] = new_wire_channel();
  // Nothing takes items while the queue fills, and everything runs on one thread, so a send that
  // waited for room would hang the test.
  for (std::size_t i = 0; i < queue_slots; ++i)
    ASSERT_TRUE(send_command(sender, {{"t", "x"}, {"i", i}})) << i;
  EXPECT_FALSE(send_command(sender, {{"t", "overflow"}}));
  EXPECT_EQ(receiver.size(), queue_slots);
  std::optional<WireItem> got;
  ASSERT_EQ(receiver.try_take(got), TakeStatus::item);
  // The oldest command comes out first, and the refused one has not displaced it. Taking it frees
  // the one slot that the next send uses.
  EXPECT_EQ(std::get<std::string>(*got), R"({"i":0,"t":"x"})");
  EXPECT_TRUE(send_command(sender, {{"t", "next"}}));
  receiver.close();
  EXPECT_FALSE(send_command(sender, {{"t", "after close"}}));
}

TEST(Wire, SanitizeServerError) {
  const std::string generic(generic_server_error);
  // Matching ignores case, as "TCP:" and "Tcp:" show, and a hit replaces the whole message instead
  // of cutting out a part. Near misses such as "tcp" without a colon pass unchanged, and an empty
  // message stays empty.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"Неверный пароль", "Неверный пароль"},
      {"СЕРВЕР недоступен", generic},
      {"Внутренняя ошибка Сервера", generic},
      {"see https://example.org", generic},
      {"connect 10.0.0.1:47821 failed", generic},
      {"TCP: reset", generic},
      {"Tcp:x", generic},
      {"PostgreSQL said no", generic},
      {"bad EndPoint", generic},
      {"port 47821 alone is fine", "port 47821 alone is fine"},
      {"tcp alone is fine", "tcp alone is fine"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sanitize_server_error(c.in), c.out) << c.in;

  // The cut counts scalar values and keeps the case.
  std::string long_text;
  for (int i = 0; i < 100; ++i)
    long_text += "Жd";  // 200 scalars, 300 bytes
  const std::string cut = sanitize_server_error(long_text);
  // The limit is 180 scalar values, which is 90 pairs of 3 bytes, or 270 bytes. Counting bytes
  // instead would keep only 60 pairs.
  EXPECT_EQ(cut, long_text.substr(0, 90 * 3));
  std::string exact;
  for (int i = 0; i < 180; ++i)
    exact += "🦊";
  // 180 foxes take 720 bytes but sit exactly on the limit, so nothing is cut; the added x is
  // scalar 181 and is dropped.
  EXPECT_EQ(sanitize_server_error(exact), exact);
  EXPECT_EQ(sanitize_server_error(exact + "x"), exact);
}

}  // namespace
}  // namespace lumeko
