/*
 * Pins the Base64 and hex codecs in both directions, including what the decoders must refuse.
 * Decoding is strict: text that a lenient decoder would repair or skip over gives an error
 * instead. The Base64 variant decides whether padding is required or forbidden.
 */
#include <gtest/gtest.h>

#include "records/encoding.h"

namespace lumeko {
namespace {

// RFC 4648 section 10 test vectors.
TEST(Base64, Rfc4648VectorsRoundTrip) {
  // Lengths 0 to 6 cover each remainder modulo 3, and so no padding, one "=" and two.
  const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                 {"f", "Zg=="},
                                                                 {"fo", "Zm8="},
                                                                 {"foo", "Zm9v"},
                                                                 {"foob", "Zm9vYg=="},
                                                                 {"fooba", "Zm9vYmE="},
                                                                 {"foobar", "Zm9vYmFy"}};
  for (auto [plain, coded] : cases) {
    EXPECT_EQ(to_base64(as_bytes(plain)), coded);
    auto back = from_base64(coded);
    ASSERT_TRUE(back) << coded;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
  EXPECT_EQ(to_base64(as_bytes("fo"), Base64::standard_unpadded), "Zm8");
}

TEST(Base64, RefusesMalformedText) {
  // In "Zm9=" the last character stands for 61, binary 111101, whose two low bits belong to no
  // byte. They must be zero, as in "Zm8=", so that each byte string has one spelling.
  const std::pair<std::string_view, Base64> bad[] = {
      {"Zm8", Base64::standard},            // missing padding
      {"Zm8=", Base64::standard_unpadded},  // padding where none is allowed
      {"Zm 9v", Base64::standard},          // white space
      {"Zm9v!", Base64::standard},          // outside the alphabet
      {"Zm9=", Base64::standard},           // stray bits in the last character
      {"-_8=", Base64::standard},           // URL alphabet in standard text
  };
  for (auto [text, variant] : bad)
    EXPECT_FALSE(from_base64(text, variant)) << text;
}

TEST(Hex, CodesBothCasesAndRefusesOddOrForeignDigits) {
  const std::uint8_t raw[] = {0x00, 0xab, 0xff, 0x10};
  EXPECT_EQ(to_hex(raw), "00abff10");
  auto back = from_hex("00ABff10");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, Bytes(std::begin(raw), std::end(raw)));
  EXPECT_FALSE(from_hex("abc"));
  EXPECT_FALSE(from_hex("0g"));
  EXPECT_FALSE(from_hex(" 0"));
  // The template argument counts bytes, so exactly four digits are needed; six valid digits are
  // still refused.
  EXPECT_TRUE((fixed_from_hex<2>("beef")));
  EXPECT_FALSE((fixed_from_hex<2>("beefee")));
}

}  // namespace
}  // namespace lumeko
