// Key texts and the encrypt/decrypt round trip of our age layer.
#include <gtest/gtest.h>

#include "e2e/age.h"

namespace lumeko::age {
namespace {

// A fixed text, so the encoder is compared with a known string and not only with what the parser
// made of its own output.
constexpr std::string_view kKitIdentity =
    "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast to unsigned char.
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(AgeTexts, IdentityAndRecipientRoundTrip) {
  auto id = parse_identity(kKitIdentity);
  ASSERT_TRUE(id);
  EXPECT_EQ(std::string_view(identity_text(*id)), kKitIdentity);
  EXPECT_TRUE(parse_identity(lower(kKitIdentity))) << "one case throughout is fine";
  std::string recipient = recipient_text(recipient_of(*id));
  EXPECT_TRUE(recipient.starts_with("age1"));
  // The length is 4 for "age1", 52 for the 32 key bytes in groups of five bits (256 / 5, rounded
  // up) and 6 for the checksum.
  EXPECT_EQ(recipient.size(), 62u);
  auto back = parse_recipient(recipient);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, recipient_of(*id));
}

TEST(AgeTexts, MalformedTextsAreRefused) {
  std::string recipient = recipient_text(recipient_of(generate_identity()));
  std::string mixed = recipient;
  mixed[10] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[10])));
  // Position 10 may hold a digit, which has no upper case. A capital Q at position 5 then makes
  // the text mixed.
  if (mixed == recipient) mixed[5] = 'Q';
  std::string checksum = recipient;
  // Both q and p are in the alphabet, so the text stays readable and only the checksum is wrong.
  checksum.back() = checksum.back() == 'q' ? 'p' : 'q';
  std::string bad_char = recipient;
  bad_char[8] = 'b';  // not in the bech32 alphabet
  // This text and the next carry a correct checksum, so their length is the only reason to refuse
  // them.
  std::string short_data = bech32_encode("age", Bytes(31, 7));
  std::string long_data = bech32_encode("age", Bytes(33, 7));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"mixed case", mixed},
      {"checksum", checksum},
      {"character outside the alphabet", bad_char},
      {"31 bytes", short_data},
      {"33 bytes", long_data},
      {"identity text as recipient", std::string(kKitIdentity)},
      {"other prefix", bech32_encode("agf", Bytes(32, 7))},
      {"no separator", "agexxxxxxxxxxxxx"},
      {"empty", ""},
      {"space inside", recipient.substr(0, 20) + " " + recipient.substr(21)},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(parse_recipient(c.text)) << c.name;
  EXPECT_FALSE(parse_identity(recipient));
  // The text ends in 0, so putting Q there changes one checksum character and keeps the length.
  EXPECT_FALSE(parse_identity(std::string(kKitIdentity.substr(0, kKitIdentity.size() - 1)) + "Q"));
}

TEST(AgeTexts, Bech32ReferenceStrings) {
  // Valid strings of the bech32 reference list (BIP 173).
  for (std::string_view s :
       {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
        "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"}) {
    EXPECT_TRUE(bech32_decode(s)) << s;
  }
  // These fail in different ways: the first has no separator, the second has nothing before it,
  // x1b4n0q5v uses b, which is outside the alphabet, and li1dgmt3 has five characters where the
  // checksum needs six.
  for (std::string_view s : {"pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v", "li1dgmt3", "A1G7SGD8",
                             "10a06t8", "1qzzfhee"}) {
    EXPECT_FALSE(bech32_decode(s)) << s;
  }
  auto decoded = bech32_decode("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->hrp, "abcdef");
}

// Offset of the payload: just after the "--- MAC" line.
std::size_t payload_start(const Bytes& file) {
  std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  // The inner search stops at the newline before the dashes, so + 1 steps onto the MAC line. The
  // outer search then finds the newline that ends it, and the last + 1 gives the first payload
  // byte.
  return text.find('\n', text.find("\n--- ") + 1) + 1;
}

// Chunks delivered before a failure stay in the result, so a caller that cares about failure has
// to pass error.
Bytes opened(const Identity& id, const Bytes& ciphertext, Error* error = nullptr) {
  Bytes out;
  Error e = decrypt(id, ciphertext, [&](std::span<const std::uint8_t> c) {
    out.insert(out.end(), c.begin(), c.end());
  });
  if (error) *error = e;
  return out;
}

TEST(AgeRoundTrip, SizesAroundTheChunkBoundary) {
  Identity a = generate_identity(), b = generate_identity();
  std::vector<Recipient> both = {recipient_of(a), recipient_of(b)};
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize - 1, kChunkSize,
                           kChunkSize + 1, 2 * kChunkSize, 2 * kChunkSize + 5}) {
    Bytes plain(size);
    // Mixing in the higher byte makes neighbouring blocks of 256 bytes differ, which a plain
    // counter would not.
    for (std::size_t i = 0; i < size; ++i)
      plain[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    auto sealed = encrypt(both, plain);
    ASSERT_TRUE(sealed);
    // Empty input still takes one chunk. Otherwise the division rounds up: kChunkSize + 1 needs
    // two chunks, and so does exactly 2 * kChunkSize.
    std::size_t chunks = size == 0 ? 1 : (size + kChunkSize - 1) / kChunkSize;
    // The payload is a 16-byte nonce, the plaintext and a 16-byte tag for each chunk, so one byte
    // of input gives 16 + 1 + 16 = 33.
    EXPECT_EQ(sealed->size() - payload_start(*sealed), 16 + size + 16 * chunks)
        << "no empty final chunk after a full one";
    for (const Identity* id : {&a, &b}) {
      Error e;
      EXPECT_EQ(opened(*id, *sealed, &e), plain) << size;
      EXPECT_EQ(e, Error::none);
    }
    Error e;
    // An identity outside the recipient list gets an error of its own, so a caller can tell a
    // wrong key from a damaged file.
    opened(generate_identity(), *sealed, &e);
    EXPECT_EQ(e, Error::no_match);
  }
}

TEST(AgeRoundTrip, RefusesLowOrderRecipientsAndEmptyLists) {
  Recipient zero{};
  EXPECT_FALSE(encrypt(std::span(&zero, 1), as_bytes("x")));
  EXPECT_FALSE(encrypt({}, as_bytes("x")));
}

TEST(AgeRoundTrip, ReaderNeedsAnOpenHeader) {
  Identity a = generate_identity();
  Recipient r = recipient_of(a);
  auto sealed = *encrypt(std::span(&r, 1), as_bytes("hello"));
  Reader reader(source_of(sealed));
  std::span<const std::uint8_t> chunk;
  // Reading too early is refused but does not spoil the reader: the open that follows still
  // succeeds.
  EXPECT_EQ(reader.next(chunk), Error::header);
  ASSERT_EQ(reader.open(a), Error::none);
  EXPECT_EQ(reader.open(a), Error::header) << "one header per stream";
  ASSERT_EQ(reader.next(chunk), Error::none);
  EXPECT_EQ(std::string(chunk.begin(), chunk.end()), "hello");
  // The end of the stream is reported as success with an empty chunk, so a reading loop has to
  // stop on emptiness and not wait for an error.
  EXPECT_EQ(reader.next(chunk), Error::none);
  EXPECT_TRUE(chunk.empty());
}

}  // namespace
}  // namespace lumeko::age
