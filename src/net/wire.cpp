/*
 * Translates between queue items and the plaintexts of frames. On the way out plan_frames checks
 * an item and works out where to cut it; on the way in FrameAssembler::accept turns plaintexts
 * back into items, holding a partly received text in its buffer between calls. Both directions
 * apply the same may_fragment test, so a change there alters what is sent in pieces and what is
 * accepted in pieces alike.
 */
#include "net/wire.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "records/json.h"

namespace lumeko {

WireChannel new_wire_channel() {
  auto [sender, receiver] = make_queue<WireItem>(queue_slots);
  return {std::move(sender), std::move(receiver)};
}

// The span borrows from the item. A binary item without bytes yields an empty span, which
// plan_frames then refuses.
std::span<const std::uint8_t> payload_of(const WireItem& item) {
  if (const auto* text = std::get_if<std::string>(&item)) return as_bytes(*text);
  const auto& bytes = std::get<BinaryItem>(item).bytes;
  if (!bytes) return {};
  return *bytes;
}

WireItem make_binary_item(std::span<const std::uint8_t> payload) {
  auto bytes = std::make_shared<Bytes>();
  bytes->reserve(payload.size() + 1);
  bytes->push_back(wire::binary_marker);
  bytes->insert(bytes->end(), payload.begin(), payload.end());
  return BinaryItem{std::move(bytes)};
}

bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      // A set top bit means that one of the eight bytes is not ASCII. The code below then goes on
      // byte by byte from the same i.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // none of them may lead a character.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong forms
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // no overlong forms
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // Must precede the reads below, which would otherwise run past the end of a truncated
    // character.
    if (i + len > n) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

namespace {

constexpr std::string_view too_large = "message too large";

}  // namespace

// Each type is tested before its value is read, because get_ref throws on a mismatch. Any missing
// or differently typed part simply gives false.
bool may_fragment(std::string_view text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return false;
  auto t = value->find("t");
  if (t == value->end() || !t->is_string()) return false;
  const auto& kind = t->get_ref<const std::string&>();
  if (kind != "ok" && kind != "card") return false;
  auto card = value->find("card");
  if (card == value->end() || !card->is_object()) return false;
  auto avatar = card->find("avatar");
  if (avatar == card->end() || !avatar->is_string()) return false;
  return avatar->get_ref<const std::string&>().starts_with("ani:");
}

Result<WireItem> decode_payload(std::span<const std::uint8_t> plaintext) {
  if (!plaintext.empty() && plaintext.front() == wire::binary_marker)
    return WireItem{BinaryItem{std::make_shared<const Bytes>(plaintext.begin(), plaintext.end())}};
  // An empty plaintext would become an empty text here; accept() returns on keepalives before it
  // gets this far.
  std::string text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  if (!valid_utf8(text)) return Result<WireItem>::failure("invalid utf-8");
  return WireItem{std::move(text)};
}

Result<FramePlan> plan_frames(const WireItem& item) {
  const auto payload = payload_of(item);
  const std::size_t size = payload.size();
  if (const auto* text = std::get_if<std::string>(&item)) {
    // A text starting with 0xFE or 0xFF would be taken for a marker: texts must be UTF-8.
    if (!valid_utf8(*text)) return Result<FramePlan>::failure("invalid utf-8");
  } else if (size == 0 || payload.front() != wire::binary_marker) {
    return Result<FramePlan>::failure("invalid binary item");
  }
  if (size > wire::max_message) return Result<FramePlan>::failure(std::string(too_large));
  FramePlan plan;
  // Zero fragments and offset 0 mean one ordinary frame holding the whole payload.
  if (size <= wire::max_plaintext) return plan;
  if (!is_text(item) || !may_fragment(std::get<std::string>(item)))
    return Result<FramePlan>::failure(std::string(too_large));
  // With 24000-byte plaintexts and 23999-byte pieces, a text of 50000 bytes takes two fragments:
  // 50000 and then 26001 bytes remain, both at least 24001, and the last frame starts at 47998
  // with 2002 bytes. At least 2 bytes are left over after a cut, so the last frame can't be
  // mistaken for a keepalive.
  while (size - plan.last_offset >= wire::max_plaintext + 1) {
    ++plan.fragments;
    plan.last_offset += wire::fragment_piece;
  }
  return plan;
}

std::optional<std::string_view> check_frame_length(std::size_t n) {
  if (n < wire::min_frame || n > wire::max_frame) return "invalid length";
  return std::nullopt;
}

// A non-empty buffer_ is the only sign that a fragmented text is under way. The next plaintext
// that is neither empty nor a fragment is then taken as its last piece, even one starting with
// 0xFF, which the UTF-8 check rejects.
FrameAssembler::Step FrameAssembler::accept(std::span<const std::uint8_t> plaintext) {
  Step step;
  const std::size_t n = plaintext.size();
  if (n > wire::max_plaintext) {
    step.error = too_large;
    return step;
  }
  if (n == 0) return step;  // keepalive, also between fragments
  if (plaintext.front() == wire::fragment_marker) {
    // Only the last piece may be short, so a fragment must fill its plaintext. Testing the buffer
    // before appending bounds its growth.
    if (n != wire::max_plaintext || buffer_.size() > wire::max_reassembly_before_piece) {
      step.error = "invalid fragment";
      return step;
    }
    buffer_.append(reinterpret_cast<const char*>(plaintext.data()) + 1, n - 1);
    return step;
  }
  if (buffer_.empty()) {
    auto item = decode_payload(plaintext);
    if (!item) {
      step.error = item.error();
    } else {
      step.item = std::move(*item);
    }
    return step;
  }
  // The last piece of a fragmented text.
  if (buffer_.size() + n > wire::max_message) {
    step.error = "oversized profile";
    return step;
  }
  buffer_.append(reinterpret_cast<const char*>(plaintext.data()), n);
  std::string text;
  // Empties buffer_ whatever the checks below decide. They run on the joined text because a cut
  // may fall inside a multi-byte character.
  text.swap(buffer_);
  if (!valid_utf8(text)) {
    step.error = "invalid utf-8";
  } else if (!may_fragment(text)) {
    step.error = "unexpected fragmented message";
  } else {
    step.item = WireItem{std::move(text)};
  }
  return step;
}

bool send_command(WireSender& outgoing, nlohmann::json value) {
  WireItem item{json::write(value)};
  return outgoing.try_send(item) == SendStatus::sent;
}

std::string sanitize_server_error(std::string_view text) {
  static constexpr std::array<std::string_view, 6> markers = {"сервер", "endpoint", "postgres",
                                                              "://",    ":47821",   "tcp:"};
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lowered;
  unicode.toUTF8String(lowered);
  // Searches the whole text, so a marker beyond the cut still brings the generic sentence.
  for (auto marker : markers)
    if (lowered.find(marker) != std::string::npos) return std::string(generic_server_error);
  // Cut after the first 180 scalar values.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  int32_t offset = 0;
  for (std::size_t count = 0; count < server_error_limit && offset < length; ++count) {
    UChar32 c;
    // Moves offset past one whole character, or past an ill-formed sequence, so the cut never
    // splits a valid character. 180 Cyrillic letters, for instance, keep 360 bytes.
    U8_NEXT(s, offset, length, c);
    (void)c;
  }
  return std::string(text.substr(0, static_cast<std::size_t>(offset)));
}

}  // namespace lumeko
